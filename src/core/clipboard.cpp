/*
 * Registers the page's clipboard commands: reading text, HTML or a picture, and granting access to
 * a pasted picture's path. Every handler runs through clipboard_task, which logs any exception and
 * answers a fallback, null for the readers and false for the grant. It reaches the system through
 * clipboard_of, which stands in a clipboard that fails every read when the context has none.
 * Reading a picture first copies a listed picture file into the instance's media folder, and only
 * when that fails saves the raw image data there as a PNG through write_rgba_png. Granting checks
 * the requested path against the file list, read under a two-second limit, and records it in the
 * shared application state.
 */
#include "clipboard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "app_state.h"
#include "commands.h"
#include "log.h"
#include "platform.h"
#include "protocol_limits.h"
#include "temp_layout.h"
#include "utf8.h"

namespace vz {

namespace fs = std::filesystem;

namespace {

// How long grant_pasted_image waits for the clipboard's file list before treating it as empty.
constexpr auto kFileListWait = std::chrono::seconds(2);

// What a program without a window reads: nothing, with a reason.
class NoClipboard final : public Clipboard {
public:
    Result<std::string> text() override { return fail("no system clipboard"); }
    Result<std::string> html() override { return fail("no system clipboard"); }
    Result<std::vector<std::string>> file_list() override { return fail("no system clipboard"); }
    Result<ClipboardImage> image() override { return fail("no system clipboard"); }
};

Clipboard& clipboard_of(Context& context)
{
    // One shared instance answers every context without a clipboard; its reads all fail, so each
    // caller takes its error path.
    static NoClipboard none;
    return context.clipboard ? *context.clipboard : none;
}

// The clipboard work of one command; work that ends abnormally answers the fallback.
template<typename Work>
Json clipboard_task(std::string_view command, Json fallback, Work&& work)
{
    // work must return something convertible to Json; std exceptions and anything else thrown both
    // end in a log line naming the command and the fallback answer.
    try {
        return work();
    } catch (std::exception const& error) {
        log_error_line(fmt::format("[clipboard] {} task failed: {}", command, error.what()));
    } catch (...) {
        log_error_line(fmt::format("[clipboard] {} task failed: unknown error", command));
    }
    return fallback;
}

std::vector<std::string> path_components(std::string_view text)
{
    std::vector<std::string> parts;
    // The root counts as a component of its own, so "/a" and "a" differ.
    if (!text.empty() && (text.front() == '/' || text.front() == '\\'))
        parts.emplace_back("/");
    // Splits on every '/' or '\' and drops empty pieces, so '/a//b\c' gives '/', 'a', 'b', 'c',
    // 'a/b/' gives 'a', 'b', and empty text gives no components.
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = std::min(text.find_first_of("/\\", start), text.size());
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        // Past the last separator end is text.size(), so start becomes size + 1 and the loop
        // stops.
        start = end + 1;
    }
    return parts;
}

bool is_clipboard_image_file(fs::path const& file)
{
    // Only the extension from lowered_extension is matched against kClipboardImageExtensions; the
    // file's contents are not examined.
    return std::ranges::find(kClipboardImageExtensions, lowered_extension(file)) != kClipboardImageExtensions.end();
}

std::string quoted_list(std::vector<std::string> const& paths)
{
    // Builds the log form of a file list, for example "a", "b", each entry passed through
    // utf8_lossy.
    std::string out;
    for (auto const& entry : paths)
        out += fmt::format("{}\"{}\"", out.empty() ? "" : ", ", utf8_lossy(entry));
    return out;
}

Result<void> make_media_folder(fs::path const& media)
{
    // create_directories reports no error when the folder already exists, so later calls succeed
    // too.
    std::error_code error;
    fs::create_directories(media, error);
    if (error)
        return fail(error.message());
    return {};
}

// Steps of a copied picture file: the first listed picture is copied into the media folder.
std::optional<std::string> store_listed_picture(Clipboard& clipboard, fs::path const& media)
{
    // A failed list read, or a list without a picture entry, answers nullopt, and
    // read_clipboard_image then tries the raw image data.
    auto listed = clipboard.file_list();
    if (!listed) {
        log_error_line(fmt::format("[clipboard] file_list failed: {}", listed.error()));
        return std::nullopt;
    }
    log_error_line(fmt::format("[clipboard] file_list OK: {} files: [{}]", listed->size(), quoted_list(*listed)));
    std::optional<fs::path> source;
    for (auto entry : *listed) {
        // Trailing CR and LF are trimmed only from entries that are valid UTF-8; the first entry
        // with a picture extension is taken and the rest are not looked at.
        if (is_valid_utf8(entry)) {
            while (!entry.empty() && (entry.back() == '\r' || entry.back() == '\n'))
                entry.pop_back();
        }
        bool match = is_clipboard_image_file(entry);
        log_error_line(fmt::format("[clipboard] checking {} -> ext_match={}", utf8_lossy(entry), match));
        if (match) {
            source = fs::path(entry);
            break;
        }
    }
    if (!source) {
        log_error_line("[clipboard] no image file found in file_list");
        return std::nullopt;
    }
    std::error_code error;
    // These checks only feed the log line; the copy is attempted whatever they report, and error
    // ends up holding the file_size result.
    bool exists = fs::exists(*source, error);
    auto size = fs::file_size(*source, error);
    log_error_line(fmt::format("[clipboard] selected source: {} (exists={}, size={})", utf8_lossy(source->string()), exists, error ? 0 : size));
    log_error_line(fmt::format("[clipboard] media_dir: {}", media.string()));
    if (auto made = make_media_folder(media); !made) {
        log_error_line(fmt::format("[clipboard] Failed to create media dir: {}", made.error()));
        return std::nullopt;
    }
    // The copy keeps the source's extension, with png when that is empty or not valid UTF-8, and
    // is named from now_ms().
    auto suffix = lowered_extension(*source);
    if (suffix.empty() || !is_valid_utf8(suffix))
        suffix = "png";
    auto name = fmt::format("clipboard_file_{}.{}", now_ms(), suffix);
    auto target = media / name;
    log_error_line(fmt::format("[clipboard] copying {} -> {}", utf8_lossy(source->string()), target.string()));
    // An existing file of the same name is overwritten.
    fs::copy_file(*source, target, fs::copy_options::overwrite_existing, error);
    if (error) {
        log_error_line(fmt::format("[clipboard] copy FAILED: {}", error.message()));
        return std::nullopt;
    }
    // These sizes are only logged; success was decided by copy_file alone.
    auto written = fs::file_size(target, error);
    log_error_line(fmt::format("[clipboard] copy OK: {} bytes written", error ? 0 : written));
    bool target_exists = fs::exists(target, error);
    auto target_size = fs::file_size(target, error);
    log_error_line(fmt::format("[clipboard] result: dest_name={}, dest_exists={}, dest_size={}", name, target_exists, error ? 0 : target_size));
    // Answers the bare file name, relative to the media folder, not a full path.
    return name;
}

// Steps of image data: the pixels become a PNG file in the media folder.
Json store_image_data(Clipboard& clipboard, fs::path const& media)
{
    log_error_line("[clipboard] file_list returned None, trying get_image");
    auto image = clipboard.image();
    if (!image) {
        log_error_line(fmt::format("[clipboard] get_image failed: {}", image.error()));
        return nullptr;
    }
    log_error_line(fmt::format("[clipboard] get_image OK: {}x{}", image->width, image->height));
    if (auto made = make_media_folder(media); !made) {
        log_error_line(fmt::format("[clipboard] Failed to create media dir: {}", made.error()));
        return nullptr;
    }
    auto name = fmt::format("clipboard_{}.png", now_ms());
    // width and height are 32-bit, so their product fits in 64 bits; the check then refuses a
    // product whose four-fold would overflow and any buffer shorter than 4 bytes per pixel.
    // Example: 3 × 2 pixels need 24 bytes, and a longer buffer is cut to its first 24.
    std::uint64_t pixels = std::uint64_t(image->width) * image->height;
    if (pixels > std::numeric_limits<std::uint64_t>::max() / 4 || pixels * 4 > image->rgba.size()) {
        log_error_line("[clipboard] Failed to create image buffer");
        return nullptr;
    }
    auto target = media / name;
    auto written = write_rgba_png(target, image->width, image->height, std::span(image->rgba).first(pixels * 4));
    if (!written) {
        log_error_line(fmt::format("[clipboard] Failed to save PNG: {}", written.error()));
        return nullptr;
    }
    log_error_line(fmt::format("[clipboard] Saved clipboard image to {}", target.string()));
    return name;
}

Json read_clipboard_image(Context& context)
{
    log_error_line(fmt::format("[clipboard] read start (wayland_display={})", std::getenv("WAYLAND_DISPLAY") ? "yes" : "no"));
    auto& clipboard = clipboard_of(context);
    // Both steps store into the media folder under the instance folder, creating it on demand.
    auto media = context.state.instance_folder / "media";
    if (auto name = store_listed_picture(clipboard, media))
        return *name;
    return store_image_data(clipboard, media);
}

Json read_clipboard_html(Context& context)
{
    auto html = clipboard_of(context).html();
    if (!html) {
        log_error_line(fmt::format("[clipboard] html: none ({})", html.error()));
        return nullptr;
    }
    // An empty string counts as no HTML and answers null, like a failed read.
    if (html->empty()) {
        log_error_line("[clipboard] html: empty");
        return nullptr;
    }
    // The editor tag check only goes to the log; the HTML is answered either way.
    log_error_line(fmt::format("[clipboard] html: {} bytes, sdkjs_binary={}", html->size(), contains_editor_copy_tag(*html)));
    return utf8_lossy(*html);
}

Json read_clipboard_text(Context& context)
{
    auto text = clipboard_of(context).text();
    // A failed read answers null; the text is passed through utf8_lossy before it becomes Json.
    return text ? Json(utf8_lossy(*text)) : Json(nullptr);
}

// The file list is read on a thread of its own so that the limit holds even when the read never
// returns; such a thread is left to finish by itself.
std::vector<std::string> file_list_within_limit(Clipboard& clipboard)
{
    // The promise is shared so the detached thread can still set it after this function has
    // returned on a timeout; a value set late is never read.
    auto promise = std::make_shared<std::promise<std::vector<std::string>>>();
    auto answer = promise->get_future();
    std::thread([&clipboard, promise] {
        try {
            auto listed = clipboard.file_list();
            // A failed read and a thrown exception both set an empty list, so the waiting side
            // never receives an exception.
            promise->set_value(listed ? std::move(*listed) : std::vector<std::string>());
        } catch (...) {
            promise->set_value({});
        }
    }).detach();
    if (answer.wait_for(kFileListWait) != std::future_status::ready) {
        log_line("[COPY] clipboard file list timed out");
        return {};
    }
    return answer.get();
}

Json grant_pasted_image(Context& context, std::string const& requested)
{
    bool granted = false;
    // The requested path is granted only when it has the same components as a listed file and
    // itself has a picture extension; each matching listed entry appends it once more.
    for (auto const& listed : file_list_within_limit(clipboard_of(context))) {
        if (!same_path_components(utf8_lossy(listed), requested) || !is_picture_extension(requested))
            continue;
        context.state.granted_pasted_pictures.with([&](std::vector<fs::path>& pasted) { pasted.emplace_back(requested); });
        granted = true;
    }
    // Answers true when at least one listed entry matched, false also after a timeout.
    return granted;
}

} // namespace

bool contains_editor_copy_tag(std::string_view html)
{
    // A plain substring search: any one of the tags anywhere in the HTML counts.
    return std::ranges::any_of(kEditorCopyTags, [html](std::string_view tag) { return html.find(tag) != std::string_view::npos; });
}

bool same_path_components(std::string_view a, std::string_view b)
{
    return path_components(a) == path_components(b);
}

Result<void> write_rgba_png(fs::path const& file, std::uint32_t width, std::uint32_t height, std::span<std::uint8_t const> rgba)
{
    // Zero sizes are refused, and so are sizes above 2^31 - 1, the largest the PNG format allows.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return fail(fmt::format("a picture of {}x{} pixels cannot be stored", width, height));
    // Example: 2 × 2 pixels give 8-byte rows and need at least 16 bytes; bytes past that are
    // ignored.
    std::size_t row = std::size_t(width) * 4;
    if (rgba.size() < row * height)
        return fail("fewer pixels than the picture's size");

    // Each row starts with filter type 0 (none).
    std::vector<std::uint8_t> raw;
    // One filter byte per row is added, so 2 × 2 pixels give 18 raw bytes.
    raw.reserve((row + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + std::ptrdiff_t(y * row), rgba.begin() + std::ptrdiff_t((y + 1) * row));
    }
    // compressBound gives the worst-case size; compress2 writes a zlib stream, which is what IDAT
    // holds, and lowers packed_size to the bytes it used.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return fail("the pixels could not be compressed");
    packed.resize(packed_size);

    // The PNG signature comes first, then each chunk as a big-endian length, its type, its data,
    // and a CRC-32 over type and data.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    auto big_endian = [&png](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<char>((value >> shift) & 0xff));
    };
    auto chunk = [&](std::string_view type, std::span<std::uint8_t const> data) {
        big_endian(static_cast<std::uint32_t>(data.size()));
        auto start = png.size();
        png.append(type);
        png.append(reinterpret_cast<char const*>(data.data()), data.size());
        big_endian(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<Bytef const*>(png.data() + start), static_cast<uInt>(png.size() - start))));
    };
    // Width and height go in big-endian, then bit depth 8, colour type 6 (RGBA), and compression,
    // filter and interlace methods 0.
    std::uint8_t header[13] = { std::uint8_t(width >> 24), std::uint8_t(width >> 16), std::uint8_t(width >> 8), std::uint8_t(width),
                                std::uint8_t(height >> 24), std::uint8_t(height >> 16), std::uint8_t(height >> 8), std::uint8_t(height),
                                8, 6, 0, 0, 0 };
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});

    // The file is opened only after the whole PNG is built in memory, so a compression failure
    // leaves no file behind.
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(file.c_str(), "wb"), &std::fclose);
    if (!out)
        return fail(std::error_code(errno, std::generic_category()).message());
    bool written = std::fwrite(png.data(), 1, png.size(), out.get()) == png.size();
    // release() hands the handle to an explicit fclose so its result can be checked and the
    // unique_ptr does not close it again.
    bool closed = std::fclose(out.release()) == 0;
    if (!written || !closed) {
        std::error_code ignored;
        // A partly written file is removed; a failure to remove it is ignored.
        fs::remove(file, ignored);
        return fail("the file could not be written");
    }
    return {};
}

void register_clipboard_commands(CommandTable& table)
{
    // The three readers take no arguments and answer null both on a failed read and on an
    // exception.
    table.add({
        .name = "read_clipboard_text",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            return clipboard_task("read_clipboard_text", nullptr, [&] { return read_clipboard_text(context); });
        },
    });
    table.add({
        .name = "read_clipboard_html",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            return clipboard_task("read_clipboard_html", nullptr, [&] { return read_clipboard_html(context); });
        },
    });
    table.add({
        .name = "read_clipboard_image",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            return clipboard_task("read_clipboard_image", nullptr, [&] { return read_clipboard_image(context); });
        },
    });
    table.add({
        .name = "grant_pasted_image",
        .args = { { "path", ArgType::String } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            // The Dispatcher checks arguments against this spec before calling a handler, so at()
            // finds a string here.
            auto requested = args.at("path").get<std::string>();
            return clipboard_task("grant_pasted_image", false, [&] { return grant_pasted_image(context, requested); });
        },
    });
}

} // namespace vz
