/*
 * Exercises the clipboard commands end to end through a Dispatcher whose context holds a scripted
 * FakeClipboard, inline executors and a temporary instance folder. Each test sets the fake's
 * optional flavours, runs one command by name, and checks both the JSON answer and the lines added
 * to test.log, which records each decision the commands take. Image reads are traced along two
 * routes: copying a picture file named in the clipboard's file list into the media folder, or
 * encoding the raw RGBA pixels as a PNG that decode_png reads back. Grant tests check that only
 * paths present in the file list are recorded in AppState.
 */
#include "clipboard.h"

#include <future>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <zlib.h>

#include "app_state.h"
#include "commands.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Whatever the test puts on it; a missing flavour reads as an error, like an empty clipboard.
class FakeClipboard final : public Clipboard {
public:
    // An unset optional makes the matching read fail with "nothing of that kind"; an empty string
    // is still a value, which the HTML test uses to reach the "empty" log line.
    std::optional<std::string> text_value;
    std::optional<std::string> html_value;
    std::optional<std::vector<std::string>> files;
    std::optional<ClipboardImage> picture;
    // Checked before any value, so while set every read throws, even for flavours that hold data.
    bool throws = false;
    std::shared_future<void> file_list_gate; // when valid, the file list waits for it

    Result<std::string> text() override { return answer(text_value); }
    Result<std::string> html() override { return answer(html_value); }
    Result<std::vector<std::string>> file_list() override
    {
        // Only the file list can block; a promise left unfulfilled keeps the calling thread here,
        // which the timeout test uses for a clipboard owner that never answers.
        if (file_list_gate.valid())
            file_list_gate.wait();
        return answer(files);
    }
    Result<ClipboardImage> image() override { return answer(picture); }

private:
    // Shared by every flavour: throw if asked to, fail for an unset optional, otherwise return the
    // held value.
    template<typename T>
    Result<T> answer(std::optional<T> const& value)
    {
        if (throws)
            throw std::runtime_error("the clipboard owner went away");
        if (!value)
            return fail("nothing of that kind");
        return *value;
    }
};

// Pixel i in row order gets red i and green 2·i, both truncated to a byte, blue 200 and alpha 255;
// for 3×2 that is 24 bytes, the sixth pixel being (5, 10, 200, 255). Distinct pixels let the PNG
// round trip catch reordered or shifted rows.
ClipboardImage solid_image(std::uint32_t width, std::uint32_t height)
{
    ClipboardImage image { width, height, {} };
    for (std::uint32_t i = 0; i < width * height; ++i)
        image.rgba.insert(image.rgba.end(), { std::uint8_t(i), std::uint8_t(2 * i), 200, 255 });
    return image;
}

// Casting each char to uint8_t first keeps bytes above 127 from sign-extending into the high bits;
// bytes 00 00 01 2C at the offset give 300.
std::uint32_t big_endian(std::string const& bytes, std::size_t at)
{
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16
        | std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
}

// Reads back a PNG as written here (one IDAT, filter 0 rows): its size and RGBA pixels.
ClipboardImage decode_png(std::string const& png)
{
    // The eight-byte PNG signature must lead the file before any chunk is read.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    ClipboardImage image;
    std::string packed;
    // Each chunk is a four-byte length, a four-byte type, the data and a four-byte CRC, so twelve
    // bytes plus the length; the loop stops once fewer than twelve bytes remain.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        auto length = big_endian(png, at);
        auto type = png.substr(at + 4, 4);
        // The CRC covers type and data, hence length + 4 bytes starting at the type, and is
        // compared with the stored value just after the data.
        auto crc = crc32(0, reinterpret_cast<Bytef const*>(png.data() + at + 4), length + 4);
        EXPECT_EQ(big_endian(png, at + 8 + length), crc) << type;
        if (type == "IHDR") {
            image.width = big_endian(png, at + 8);
            image.height = big_endian(png, at + 12);
            // IHDR holds width and height in its first eight data bytes; the next two are bit
            // depth and colour type.
            EXPECT_EQ(png.substr(at + 16, 2), std::string("\x08\x06", 2)) << "8-bit RGBA";
        } else if (type == "IDAT") {
            // IDAT data is gathered first because one zlib stream may be split over several chunks
            // and is inflated only once complete.
            packed += png.substr(at + 8, length);
        }
        at += 12 + length;
    }
    // Each inflated row is one filter byte plus four bytes per pixel, so a 3×2 image inflates to
    // (3·4+1)·2 = 26 bytes.
    std::string raw((std::size_t(image.width) * 4 + 1) * image.height, '\0');
    uLongf raw_size = raw.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<Bytef const*>(packed.data()), packed.size()), Z_OK);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        auto row = raw.substr(y * (image.width * 4 + 1), image.width * 4 + 1);
        // Only filter type 0 is handled, which leaves the row bytes as they are, so any other
        // filter byte fails the test.
        EXPECT_EQ(row[0], '\0');
        image.rgba.insert(image.rgba.end(), row.begin() + 1, row.end());
    }
    return image;
}

class ClipboardTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // The instance folder must exist before any command runs; the media folder below it is
        // left for the commands to create.
        m_state.instance_folder = folder() / "instance";
        fs::create_directories(m_state.instance_folder);
        register_clipboard_commands(m_table);
    }

    // Runs one command with inline executors, so the answer is ready on return. Clipboard commands
    // report trouble as null or false, never as an error, so an error fails here and becomes the
    // string "failed" so the caller's comparison fails too.
    Json run(std::string const& command, Json args = Json::object())
    {
        auto answer = m_dispatcher.run({ command, std::move(args) });
        EXPECT_TRUE(answer.has_value()) << command << ": no clipboard command may fail";
        return answer.value_or(Json("failed"));
    }

    // The log only grows within a test, so later checks match any line written since SetUp.
    std::string log() { return test::read_file(folder() / "test.log"); }
    fs::path media() { return m_state.instance_folder / "media"; }

    FakeClipboard m_clipboard;
    AppState m_state;
    CommandTable m_table;
    test::FakeWindow m_window;
    test::FakeApp m_app;
    test::InlineExecutor m_inline;
    // Declared after every member it is given, so all of them are constructed before it.
    Dispatcher m_dispatcher { m_table, { .state = m_state, .window = m_window, .app = m_app, .clipboard = &m_clipboard }, m_inline, m_inline };
};

TEST_F(ClipboardTest, TextAndHtmlAreAnsweredOrNull)
{
    // With nothing set, the text read fails and the command answers null rather than an error.
    EXPECT_EQ(run("read_clipboard_text"), Json(nullptr));
    // The clipboard's diagnostics go to standard error, never to standard output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("read_clipboard_html"), Json(nullptr));
    auto out = testing::internal::GetCapturedStdout();
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("[clipboard] html: none (nothing of that kind)\n"));
    EXPECT_THAT(out, ::testing::Not(HasSubstr("[clipboard]")));
    EXPECT_THAT(log(), HasSubstr("[clipboard] html: none (nothing of that kind)\n"));

    m_clipboard.text_value = "plain words";
    m_clipboard.html_value = "";
    EXPECT_EQ(run("read_clipboard_text"), Json("plain words"));
    // An empty HTML string counts as no HTML: the answer is null and the log says "empty" instead
    // of a byte count.
    EXPECT_EQ(run("read_clipboard_html"), Json(nullptr));
    EXPECT_THAT(log(), HasSubstr("[clipboard] html: empty\n"));

    // A copy made inside an editor is answered like any other HTML; only the log tells them apart.
    for (auto [html, tagged] : { std::pair { R"(<p class="docData;AAAA">x</p>)", true }, std::pair { "<b>bold</b>", false } }) {
        m_clipboard.html_value = html;
        EXPECT_EQ(run("read_clipboard_html"), Json(html));
        EXPECT_THAT(log(), HasSubstr(fmt::format("[clipboard] html: {} bytes, sdkjs_binary={}\n", std::string_view(html).size(), tagged)));
    }
}

TEST_F(ClipboardTest, ACopiedPictureFileIsStoredUnderAClipboardNameWithItsExtensionLowered)
{
    auto document = folder() / "report.docx";
    auto photo = folder() / "PHOTO.JPG";
    test::write_file(document, "PK");
    test::write_file(photo, "jpeg bytes");
    // The picture entry ends in CR LF, which is stripped before its extension is checked and the
    // file is copied, while the file_list log line shows the entries as received.
    m_clipboard.files = std::vector<std::string> { document.string(), photo.string() + "\r\n" };
    // Pixel data is offered too, so the absence of any get_image line shows a usable file takes
    // precedence over the image data.
    m_clipboard.picture = solid_image(1, 1);

    auto name = run("read_clipboard_image");
    ASSERT_TRUE(name.is_string());
    // Copied files are named clipboard_file_ plus digits with the source extension lowered, here
    // JPG to jpg; size 10 below is the length of "jpeg bytes".
    EXPECT_THAT(name.get<std::string>(), MatchesRegex("clipboard_file_[0-9]+\\.jpg"));
    EXPECT_EQ(test::read_file(media() / name.get<std::string>()), "jpeg bytes");
    auto text = log();
    EXPECT_THAT(text, HasSubstr("[clipboard] read start (wayland_display="));
    EXPECT_THAT(text, HasSubstr(fmt::format("[clipboard] file_list OK: 2 files: [\"{}\", \"{}\r\n\"]\n", document.string(), photo.string())));
    EXPECT_THAT(text, HasSubstr(fmt::format("[clipboard] checking {} -> ext_match=false\n", document.string())));
    EXPECT_THAT(text, HasSubstr(fmt::format("[clipboard] checking {} -> ext_match=true\n", photo.string())));
    EXPECT_THAT(text, HasSubstr(fmt::format("[clipboard] selected source: {} (exists=true, size=10)\n", photo.string())));
    EXPECT_THAT(text, HasSubstr(fmt::format("[clipboard] media_dir: {}\n", media().string())));
    EXPECT_THAT(text, HasSubstr("[clipboard] copy OK: 10 bytes written\n"));
    EXPECT_THAT(text, HasSubstr(fmt::format("[clipboard] result: dest_name={}, dest_exists=true, dest_size=10\n", name.get<std::string>())));
    EXPECT_THAT(text, Not(HasSubstr("get_image")));
}

TEST_F(ClipboardTest, WithoutAUsablePictureFileTheImageDataBecomesAPng)
{
    auto tiff = folder() / "scan.tiff";
    test::write_file(tiff, "tiff");
    struct Case {
        char const* name;
        std::optional<std::vector<std::string>> files;
        char const* log_line;
    };
    // Each case leaves the file route without a usable picture: no list at all, a list holding
    // only a TIFF, whose extension does not match, or a listed picture missing on disk, whose copy
    // fails; each then falls back to the pixel data.
    for (auto const& c : { Case { "no file list", std::nullopt, "[clipboard] file_list failed: nothing of that kind\n" },
                           Case { "only a TIFF", std::vector { tiff.string() }, "[clipboard] no image file found in file_list\n" },
                           Case { "a listed picture that is gone", std::vector { (folder() / "gone.png").string() }, "[clipboard] copy FAILED: " } }) {
        m_clipboard.files = c.files;
        m_clipboard.picture = solid_image(3, 2);
        auto name = run("read_clipboard_image");
        ASSERT_TRUE(name.is_string()) << c.name;
        // PNG fallbacks are named clipboard_ plus digits, without the _file part of copied files.
        EXPECT_THAT(name.get<std::string>(), MatchesRegex("clipboard_[0-9]+\\.png")) << c.name;
        auto stored = decode_png(test::read_file(media() / name.get<std::string>()));
        EXPECT_EQ(stored.width, 3u);
        EXPECT_EQ(stored.height, 2u);
        // The stored pixels must equal the fake's 24 bytes exactly, row for row.
        EXPECT_EQ(stored.rgba, m_clipboard.picture->rgba) << c.name;
        auto text = log();
        EXPECT_THAT(text, HasSubstr(c.log_line)) << c.name;
        EXPECT_THAT(text, HasSubstr("[clipboard] file_list returned None, trying get_image\n[clipboard] get_image OK: 3x2\n"));
        EXPECT_THAT(text, HasSubstr(fmt::format("[clipboard] Saved clipboard image to {}\n", (media() / name.get<std::string>()).string())));
    }
}

TEST_F(ClipboardTest, NoPictureAShortPixelBufferOrNoMediaFolderGiveNull)
{
    EXPECT_EQ(run("read_clipboard_image"), Json(nullptr));
    EXPECT_THAT(log(), HasSubstr("[clipboard] get_image failed: nothing of that kind\n"));

    m_clipboard.picture = solid_image(4, 4);
    // A 4×4 picture needs 64 bytes; one short makes the command refuse the buffer and answer null.
    m_clipboard.picture->rgba.resize(4 * 4 * 4 - 1);
    EXPECT_EQ(run("read_clipboard_image"), Json(nullptr));
    EXPECT_THAT(log(), HasSubstr("[clipboard] Failed to create image buffer\n"));

    // A file where the media folder belongs stops both the file copy and the image data.
    auto photo = folder() / "a.png";
    test::write_file(photo, "png");
    m_clipboard.files = std::vector { photo.string() };
    m_clipboard.picture = solid_image(1, 1);
    // Putting a plain file where the media folder goes makes creating that folder fail.
    fs::remove_all(media());
    test::write_file(media(), "not a folder");
    EXPECT_EQ(run("read_clipboard_image"), Json(nullptr));
    auto text = log();
    auto first = text.find("[clipboard] Failed to create media dir: ");
    ASSERT_NE(first, std::string::npos);
    // Searching again from just past the first hit shows the message was logged twice, once by
    // each route.
    EXPECT_NE(text.find("[clipboard] Failed to create media dir: ", first + 1), std::string::npos);
}

TEST_F(ClipboardTest, OnlyAPictureReallyOnTheClipboardIsGranted)
{
    // The first entry has a doubled separator, so a request can match it without being the same
    // string.
    m_clipboard.files = std::vector<std::string> { "/home/ana/Pictures//Beach.PNG", "/home/ana/scan.tiff", "/home/ana/notes.docx" };
    struct Case {
        char const* path;
        bool granted;
    };
    // Requests with single slashes and with backslashes both match the doubled-slash entry and the
    // listed TIFF is granted; the listed .docx, an unlisted picture and a relative path are
    // refused.
    for (auto const& c : { Case { "/home/ana/Pictures/Beach.PNG", true }, Case { "\\home\\ana\\Pictures\\Beach.PNG", true },
                           Case { "/home/ana/scan.tiff", true }, Case { "/home/ana/notes.docx", false }, Case { "/home/ana/other.png", false },
                           Case { "home/ana/Pictures/Beach.PNG", false } })
        EXPECT_EQ(run("grant_pasted_image", { { "path", c.path } }), Json(c.granted)) << c.path;
    auto granted = m_state.granted_pasted_pictures.get();
    // Each granted path is stored in the form it was requested, backslashes included; refused ones
    // are not stored.
    EXPECT_EQ(granted, (std::vector<fs::path> { "/home/ana/Pictures/Beach.PNG", "\\home\\ana\\Pictures\\Beach.PNG", "/home/ana/scan.tiff" }));
}

TEST_F(ClipboardTest, AFileListThatNeverComesGrantsNothingAfterTwoSeconds)
{
    // The gate opens only after the command has answered, so the file-list read never returns in
    // time and the grant answers false after its timeout.
    std::promise<void> gate;
    m_clipboard.file_list_gate = gate.get_future().share();
    m_clipboard.files = std::vector<std::string> { "/a.png" };
    EXPECT_EQ(run("grant_pasted_image", { { "path", "/a.png" } }), Json(false));
    EXPECT_THAT(log(), HasSubstr("[COPY] clipboard file list timed out\n"));
    EXPECT_TRUE(m_state.granted_pasted_pictures.get().empty());
    // Lets the abandoned reader finish before the fake goes away.
    gate.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(ClipboardTest, ClipboardWorkThatFailsAbnormallyAnswersNullOrFalse)
{
    m_clipboard.throws = true;
    // Each command catches the exception, logs its text under the command's own name and answers
    // null.
    for (auto const& [command, fallback] : { std::pair { "read_clipboard_text", Json(nullptr) }, std::pair { "read_clipboard_html", Json(nullptr) },
                                             std::pair { "read_clipboard_image", Json(nullptr) } }) {
        EXPECT_EQ(run(command), fallback) << command;
        EXPECT_THAT(log(), HasSubstr(fmt::format("[clipboard] {} task failed: the clipboard owner went away\n", command)));
    }
    // The file list of a grant is read on a thread of its own; its failure is an empty list.
    EXPECT_EQ(run("grant_pasted_image", { { "path", "/a.png" } }), Json(false));
}

TEST(ClipboardTextTest, EditorCopyTagsAreFoundAnywhereInTheHtml)
{
    // Each known tag is found when embedded inside an attribute with more text after it.
    for (auto tag : kEditorCopyTags)
        EXPECT_TRUE(contains_editor_copy_tag(fmt::format("<div class='x {}abc'></div>", tag))) << tag;
    // The bare word without its trailing semicolon is not a tag, so ordinary class names do not
    // match.
    EXPECT_FALSE(contains_editor_copy_tag("<div class=\"docData\">no semicolon</div>"));
}

class ClipboardPngTest : public test::TempFolderTest {};

TEST_F(ClipboardPngTest, RefusesPicturesWithoutPixels)
{
    auto file = folder() / "empty.png";
    // Width 0 means no pixels, and a 2×2 picture needs 16 bytes where 15 are given; both are
    // refused before anything is written, so no file exists afterwards.
    EXPECT_FALSE(write_rgba_png(file, 0, 5, {}));
    EXPECT_FALSE(write_rgba_png(file, 2, 2, std::vector<std::uint8_t>(15)));
    EXPECT_FALSE(fs::exists(file));
}

} // namespace
} // namespace vz
