// -create-allfonts: the font list script and the selection table it documents.
#include <cstring>
#include <set>

#include "common.h"
#include "support.h"

namespace x2t_test {
namespace {

using nlohmann::json;

// The value assigned to window["<name>"] in the script.
json assigned(const std::string& script, const std::string& name) {
    // Parses the text between the marker and the next ";\n" as JSON, so each assignment in the
    // script must end with a semicolon and a newline.
    std::string marker = "window[\"" + name + "\"] = ";
    auto start = script.find(marker);
    EXPECT_NE(start, std::string::npos) << name;
    start += marker.size();
    auto end = script.find(";\n", start);
    return json::parse(script.substr(start, end - start));
}

// Reads the selection table. number(size) takes size bytes little-endian, so bytes 0x2C 0x01 read
// as 300. Running past the end clears ok and returns 0 or empty text without moving at, which lets
// the record loop stop at a short table.
struct Reader {
    const std::string& bytes;
    std::size_t at = 0;
    bool ok = true;
    std::uint64_t number(int size) {
        if (at + size > bytes.size()) return ok = false, 0;
        std::uint64_t v = 0;
        for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        at += size;
        return v;
    }
    // A string is a two-byte length followed by that many bytes.
    std::string text() {
        auto n = number(2);
        if (at + n > bytes.size()) return ok = false, "";
        std::string t = bytes.substr(at, n);
        at += n;
        return t;
    }
};

// Returns the first of these font files that exists, or an empty path so the test can skip.
fs::path some_system_font() {
    for (const char* candidate : {"/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
                                  "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                                  "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})
        if (fs::exists(candidate)) return candidate;
    return {};
}

using AllFonts = ConverterTest;

TEST_F(AllFonts, ListsSystemFontsAndTheFontsFolderConsistently) {
    fs::path font = some_system_font();
    if (font.empty()) GTEST_SKIP() << "no known font file on this machine";
    fs::create_directories(path("fonts"));
    // The space in the copied file's name checks that such a path is listed exactly as it is on
    // disk.
    fs::copy_file(font, path("fonts/Own Font.ttf"));

    RunResult r = run_args({"-create-allfonts", path("cache").string(), path("fonts").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string script = read(path("cache/AllFonts.js"));
    std::string table = read(path("cache/font_selection.bin"));
    EXPECT_EQ(script.find("\"/?/"), std::string::npos);

    json files = assigned(script, "__fonts_files");
    json infos = assigned(script, "__fonts_infos");
    ASSERT_FALSE(files.empty());
    std::set<std::string> listed;
    for (const auto& f : files) {
        EXPECT_TRUE(fs::is_regular_file(f.get<std::string>())) << f;
        listed.insert(f.get<std::string>());
    }
    EXPECT_TRUE(listed.contains(path("fonts/Own Font.ttf").string()));
    // Each family entry holds its name at index 0 and four file indices at 1, 3, 5 and 7, each
    // below the file count; the one at 1 must not be negative.
    for (const auto& info : infos) {
        ASSERT_EQ(info.size(), 9u) << info;
        EXPECT_TRUE(info[0].is_string());
        EXPECT_GE(info[1].get<int>(), 0) << "every family has a regular face: " << info;
        for (int slot = 0; slot < 4; ++slot) EXPECT_LT(info[1 + slot * 2].get<int>(), static_cast<int>(files.size()));
    }
    // The script embeds the binary table as base64, which must match the file byte for byte.
    EXPECT_EQ(assigned(script, "g_fonts_selection_bin").get<std::string>(), x2t::base64_encode(table));

    // The table reads to its end exactly as documented, naming only listed files and families.
    Reader in{table};
    // Header: the magic, then a four-byte version of 1 and a four-byte record count.
    ASSERT_EQ(table.substr(0, 4), "VZFS");
    in.at = 4;
    EXPECT_EQ(in.number(4), 1u);
    auto count = in.number(4);
    std::set<std::string> families;
    for (const auto& info : infos) families.insert(info[0].get<std::string>());
    for (std::uint64_t i = 0; i < count && in.ok; ++i) {
        EXPECT_TRUE(families.contains(in.text()));
        EXPECT_TRUE(listed.contains(in.text()));
        in.number(4);              // face index
        auto flags = in.number(1);
        auto weight = in.number(2);
        // Flag bit 0 must be set exactly when the weight is 600 or more.
        EXPECT_EQ((flags & 1) != 0, weight >= 600);
        // Skips 50 bytes this test does not check, so a record is two strings plus 59 fixed bytes.
        in.at += 2 + 2 + 10 + 16 + 8 + 12;
        EXPECT_GT(in.number(2), 0u) << "units per em";
    }
    EXPECT_TRUE(in.ok);
    // No bytes may follow the last record.
    EXPECT_EQ(in.at, table.size());
}

TEST_F(AllFonts, AMissingFontsFolderStillListsTheSystemFonts) {
    // A fonts folder that does not exist must not fail the run or stop the outputs being written.
    RunResult r = run_args({"-create-allfonts", path("cache").string(), path("no-such-folder").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(path("cache/font_selection.bin")));
    EXPECT_NE(read(path("cache/AllFonts.js")).find("window[\"__fonts_infos\"]"), std::string::npos);
}

}  // namespace
}  // namespace x2t_test
