/*
 * Tests how shipped and user spell-check dictionaries are listed and looked up. SetUp packs a
 * temporary dist folder into a blob with tools::pack_folder and builds an AssetTable over that
 * blob. The user folder sits below the data folder and exists only once a test writes into it.
 * Lookups go through lookup_dictionary_file with both sources, and listings through
 * list_user_dictionaries. Together the tests pin down three things: user files take precedence one
 * file at a time, only one path shape is answered, and folder names must pass is_dictionary_name.
 */
#include "dictionaries.h"

#include <gmock/gmock.h>

#include "app_state.h"
#include "asset_packer.h"
#include "assets.h"
#include "commands.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::write_file;

class DictionariesTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        auto dist = folder() / "dist";
        // The start page that the asset table falls back to for unknown keys, as the xx_XX request
        // below notes, so a lookup must not pass it off as a dictionary.
        write_file(dist / "index.html", "\xEF\xBB\xBF  <!DOCTYPE html><title>start</title>");
        write_file(dist / "dictionaries" / "manifest.json", R"(["en_US", "es_ES"])");
        write_file(dist / "dictionaries" / "en_US" / "en_US.aff", "SET UTF-8\n");
        write_file(dist / "dictionaries" / "en_US" / "en_US.dic", "1\nhello\n");
        write_file(dist / "dictionaries" / "en_US" / "hyph_en_US.dic", "UTF-8\n");
        write_file(dist / "dictionaries" / "en_US" / "en_US.json", "{}");
        // A shipped file that is itself a page must not pass for a dictionary.
        write_file(dist / "dictionaries" / "zz_ZZ" / "zz_ZZ.dic", "\n\t<HTML><body>");
        // The packed index is copied field by field into AssetEntry records for the AssetTable.
        // Both the records and the blob are fixture members, so whatever the table reads from them
        // stays alive for the whole test.
        m_packed = tools::pack_folder(dist);
        for (auto const& entry : m_packed.index)
            m_entries.push_back({ entry.key, entry.offset, entry.compressed_size, entry.size });
        m_assets.emplace(m_entries, m_packed.blob);
        // Nothing creates this folder here; the first test relies on it being absent.
        m_user = folder() / "data" / "app.velorazedi.lite" / "dictionaries";
    }

    // Serves each request from the shipped assets and the user folder together, the same way the
    // app would.
    std::optional<DictionaryFile> lookup(std::string_view request) { return lookup_dictionary_file(*m_assets, m_user, request); }

    tools::PackedAssets m_packed;
    std::vector<AssetEntry> m_entries;
    std::optional<AssetTable> m_assets;
    fs::path m_user;
};

TEST_F(DictionariesTest, ListsNothingWithoutAUserFolder)
{
    // A missing folder and an empty path both give the same two empty arrays rather than an error.
    EXPECT_EQ(list_user_dictionaries(m_user), (Json { { "valid", Json::array() }, { "skipped", Json::array() } }));
    EXPECT_EQ(list_user_dictionaries({}), (Json { { "valid", Json::array() }, { "skipped", Json::array() } }));
}

TEST_F(DictionariesTest, SortsUsableFoldersFromTheOthers)
{
    // Writes <stem>.aff and <stem>.dic into one user folder; the .dic content defaults to
    // non-empty.
    auto both = [this](std::string const& folder, std::string const& stem, std::string const& dic = "words") {
        write_file(m_user / folder / (stem + ".aff"), "SET UTF-8");
        write_file(m_user / folder / (stem + ".dic"), dic);
    };
    both("ru_RU", "ru_RU");
    both("pt_BR", "pt_BR");
    both("de_DE", "de_DE");
    both("de_de", "de_DE");           // files named after another folder
    both("fr_FR", "fr_fr");           // case differs
    both("it_IT", "it_IT", "");       // empty .dic
    both("en US", "en US");           // space in the name
    // 65 characters is one past the name limit that DictionaryNameTest checks, so this folder is
    // skipped while the 64-character one is valid.
    both(std::string(65, 'a'), std::string(65, 'a'));
    both(std::string(64, 'b'), std::string(64, 'b'));
    both("sv-SE_x", "sv-SE_x");
    write_file(m_user / "nl_NL" / "nl_NL.aff", "SET UTF-8");
    // nl_NL has its .aff, but its .dic is a folder, so it lands in skipped.
    fs::create_directories(m_user / "nl_NL" / "nl_NL.dic"); // a folder, not a file
    // A plain file at the top level is in neither list: only folders are judged.
    write_file(m_user / "loose.aff", "not a folder");

    auto listed = list_user_dictionaries(m_user);
    // Both arrays are sorted byte by byte. The 64 'b's come before "de_DE", and "de_DE" before
    // "pt_BR". Among the skipped, the 65 'a's come first, then "de_de" after the valid "de_DE".
    EXPECT_EQ(listed["valid"], (Json { std::string(64, 'b'), "de_DE", "pt_BR", "ru_RU", "sv-SE_x" }));
    EXPECT_EQ(listed["skipped"], (Json { std::string(65, 'a'), "de_de", "en US", "fr_FR", "it_IT", "nl_NL" }));
}

TEST_F(DictionariesTest, TheCommandReadsTheUserDataFolder)
{
    CommandTable table;
    register_dictionaries_commands(table);
    AppState state;
    // The command finds the user folder as data_folder/dictionaries, the same path the fixture's
    // m_user points at.
    state.data_folder = folder() / "data" / "app.velorazedi.lite";
    write_file(m_user / "de_DE" / "de_DE.aff", "a");
    write_file(m_user / "de_DE" / "de_DE.dic", "d");
    test::FakeWindow window;
    test::FakeApp app;
    Context context { state, window, app };
    auto const* command = table.find("list_user_dictionaries");
    ASSERT_TRUE(command);
    // An empty argument object is enough; the answer has the same valid/skipped shape as calling
    // list_user_dictionaries directly.
    EXPECT_EQ(command->handler(Json::object(), context), (Json { { "valid", { "de_DE" } }, { "skipped", Json::array() } }));
}

TEST_F(DictionariesTest, LooksUpTheUserCopyFirstThenTheShippedOne)
{
    auto shipped = lookup("dictionaries/en_US/en_US.aff");
    ASSERT_TRUE(shipped);
    EXPECT_EQ(shipped->bytes, "SET UTF-8\n");
    // Dictionary files are served as opaque bytes whatever their extension.
    EXPECT_EQ(shipped->content_type, "application/octet-stream");
    // The file name need not repeat the folder name for a lookup; hyph_en_US.dic inside en_US is
    // found.
    EXPECT_EQ(lookup("dictionaries/en_US/hyph_en_US.dic")->bytes, "UTF-8\n");

    // Once a user copy of one file exists, that file is answered from the user folder.
    write_file(m_user / "en_US" / "en_US.aff", "SET ISO8859-1\n");
    EXPECT_EQ(lookup("dictionaries/en_US/en_US.aff")->bytes, "SET ISO8859-1\n");
    // The user's folder replaces the shipped one file by file.
    EXPECT_EQ(lookup("dictionaries/en_US/en_US.dic")->bytes, "1\nhello\n");

    // A folder that only the user has is also served.
    write_file(m_user / "de_DE" / "de_DE.dic", "user only");
    EXPECT_EQ(lookup("dictionaries/de_DE/de_DE.dic")->bytes, "user only");
}

TEST_F(DictionariesTest, AnswersNothingForOtherPaths)
{
    // Files that are reachable only through a nested or top-level path; every request below must
    // miss them.
    write_file(m_user / "en_US" / "sub" / "en_US.dic", "nested");
    write_file(m_user / "x.dic", "top level");
    // Only dictionaries/<name>/<name>.aff or .dic is answered. That means lower-case extensions,
    // exact case in the prefix, no leading slash, no "..", no nesting and names that pass the name
    // rule. Escaped separators are not decoded.
    for (std::string_view request : {
             "dictionaries/xx_XX/xx_XX.dic", // the asset table would answer its start page
             "dictionaries/zz_ZZ/zz_ZZ.dic", // a page among the assets
             "dictionaries/en_US/en_US.json", "dictionaries/en_US/../x.dic", "dictionaries/en_US/sub/en_US.dic",
             "dictionaries/en_US/en_US.AFF", "dictionaries/en_US/.dic", "dictionaries/en_US/a.b.dic", "dictionaries/en US/en_US.aff",
             "dictionaries/en_US", "dictionaries//en_US.aff", "dictionaries/manifest.json", "Dictionaries/en_US/en_US.aff",
             "/dictionaries/en_US/en_US.aff", "dictionaries/..%2Fx.dic" }) {
        EXPECT_FALSE(lookup(request)) << request;
    }
    std::string const long_name(65, 'a');
    // A 65-character name is refused whether it is the folder or the file stem.
    EXPECT_FALSE(lookup("dictionaries/" + long_name + "/en_US.aff"));
    EXPECT_FALSE(lookup("dictionaries/en_US/" + long_name + ".aff"));
}

// The cases show the rule: 1 to 64 characters, each an ASCII letter, a digit, '_' or '-'. Spaces,
// dots, slashes, backslashes and non-ASCII characters fail.
TEST(DictionaryNameTest, FollowsTheNameRule)
{
    for (std::string_view name : { "en_US", "a", "sr-Latn", "0", "A_b-9" })
        EXPECT_TRUE(is_dictionary_name(name)) << name;
    for (std::string_view name : { "", "en US", "en.US", "é", "en/US", "en\\US" })
        EXPECT_FALSE(is_dictionary_name(name)) << name;
    EXPECT_TRUE(is_dictionary_name(std::string(64, 'x')));
    EXPECT_FALSE(is_dictionary_name(std::string(65, 'x')));
}

} // namespace
} // namespace vz
