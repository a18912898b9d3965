/*
 * Tests the packed front-end asset table. SetUp writes a small tree of files, packs it with the
 * build-time packer, copies the packer's index into AssetEntry records and builds an AssetTable
 * over those records and the packed blob. The tests check key listing and reading, the rules that
 * map a request path to a key with fallback to /index.html, the fallback log line, content types
 * by extension, and the security policy header on HTML answers.
 */
#include "assets.h"

#include <gmock/gmock.h>

#include "asset_packer.h"
#include "config.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// Packs a small front-end root with the real build-time packer.
class AssetsTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        auto root = folder() / "dist";
        write_file(root / "index.html", "<!DOCTYPE html><title>start</title>");
        write_file(root / "bridge.js", "var bridge = 1;");
        write_file(root / "help.html", "<p>help</p>");
        write_file(root / "docs" / "index.html", "<p>docs</p>");
        // 100000 copies of one byte compress well, which the size check below relies on.
        write_file(root / "fonts" / "Carlito-Regular.ttf", std::string(100000, '\x01'));
        // The space in this name is requested later as %20.
        write_file(root / "a b.txt", "spaced");
        write_file(root / "dictionaries" / "manifest.json", R"(["en_US", "es_ES"])");
        m_packed = tools::pack_folder(root);
        for (auto const& entry : m_packed.index)
            m_entries.push_back({ entry.key, entry.offset, entry.compressed_size, entry.size });
        // The optional lets the table be built only here, after m_entries is complete.
        m_table.emplace(m_entries, m_packed.blob);
    }

    std::optional<AssetResponse> serve(std::string_view path) { return serve_asset(*m_table, path); }

    tools::PackedAssets m_packed;
    std::vector<AssetEntry> m_entries;
    std::optional<AssetTable> m_table;
};

TEST_F(AssetsTest, PackerStoresEveryFileUnderItsSortedKey)
{
    std::vector<std::string_view> keys;
    for (auto const& entry : m_table->entries())
        keys.push_back(entry.key);
    // Keys are sorted bytewise, so "/a b.txt" comes first: a space sorts before any letter.
    EXPECT_THAT(keys, ::testing::ElementsAre("/a b.txt", "/bridge.js", "/dictionaries/manifest.json", "/docs/index.html",
                                             "/fonts/Carlito-Regular.ttf", "/help.html", "/index.html"));
    EXPECT_EQ(m_table->read("/fonts/Carlito-Regular.ttf"), std::string(100000, '\x01'));
    // The packer compresses each file; this one must shrink to under 1000 bytes.
    EXPECT_LT(m_table->find("/fonts/Carlito-Regular.ttf")->compressed_size, 1000u);
    EXPECT_EQ(m_table->read("/nope"), std::nullopt);
}

TEST_F(AssetsTest, ServingRuleWithItsFallbacks)
{
    struct Case {
        std::string_view path;
        std::string_view served_key;
        bool fallback;
    };
    // The query and fragment are dropped, and the leading slash is optional. Percent escapes are
    // decoded, and an extensionless path tries ".html" and then "/index.html". Matching is
    // case-sensitive. An unknown path, a wrong case or a bad escape falls back to /index.html.
    Case const cases[] = {
        { "/bridge.js", "/bridge.js", false },
        { "/", "/index.html", false },
        { "", "/index.html", false },
        { "bridge.js", "/bridge.js", false },
        { "/bridge.js?v=3#top", "/bridge.js", false },
        { "/a%20b.txt", "/a b.txt", false },
        { "/help", "/help.html", false },
        { "/docs", "/docs/index.html", false },
        { "/docs/", "/docs/index.html", false },
        { "/no/such/file.js", "/index.html", true },
        { "/Index.html", "/index.html", true },
        { "/BRIDGE.JS", "/index.html", true },
        { "/bad%zzescape", "/index.html", true },
    };
    for (auto const& c : cases) {
        auto response = serve(c.path);
        ASSERT_TRUE(response) << c.path;
        EXPECT_EQ(response->key, c.served_key) << c.path;
        // missing_key is set only when the fallback was used.
        EXPECT_EQ(response->missing_key.has_value(), c.fallback) << c.path;
        EXPECT_EQ(response->body, *m_table->read(c.served_key)) << c.path;
    }
}

TEST_F(AssetsTest, FallbackIsLogged)
{
    serve("/no/such/file.js");
    // Each fallback writes one line to the log, naming the requested key and the key served.
    EXPECT_EQ(test::read_file(folder() / "test.log"), "[ASSET] not found key=/no/such/file.js served=/index.html\n");
}

TEST_F(AssetsTest, HtmlAnswersCarryTheSecurityPolicy)
{
    auto page = app_scheme_response(*m_table, "/index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_THAT(page.headers, ::testing::Contains(std::pair<std::string, std::string>("Content-Security-Policy",
                                                                                       std::string(config::kContentSecurityPolicy))));
    auto script = app_scheme_response(*m_table, "/bridge.js");
    EXPECT_EQ(script.content_type, "application/javascript");
    // Non-HTML answers carry no extra headers at all.
    EXPECT_TRUE(script.headers.empty());
}

TEST(ContentTypeTest, FollowsTheExtension)
{
    struct Case {
        std::string_view key;
        std::string_view type;
    };
    // The extension is matched without regard to case, as "/a.JS" shows. A dot in a directory name
    // is not an extension, and an unknown extension such as .dic gets application/octet-stream.
    Case const cases[] = {
        { "/index.html", "text/html" }, { "/a.JS", "application/javascript" }, { "/s.css", "text/css" },
        { "/i.png", "image/png" }, { "/i.svg", "image/svg+xml" }, { "/f.ttf", "font/ttf" },
        { "/d/manifest.json", "application/json" }, { "/d/en_US.dic", "application/octet-stream" },
        { "/noext", "application/octet-stream" }, { "/dir.v2/file", "application/octet-stream" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

TEST(ContentSecurityPolicyTest, AllowsWhatThePageNeeds)
{
    std::string_view policy = config::kContentSecurityPolicy;
    // Each directive is checked as a substring, so their order in the policy does not matter.
    for (std::string_view part : { "default-src * 'unsafe-eval' 'unsafe-inline' data: blob: ascdesktop:", "script-src * 'unsafe-eval' 'unsafe-inline'",
                                   "style-src * 'unsafe-inline'" })
        EXPECT_NE(policy.find(part), std::string_view::npos) << part;
}

} // namespace
} // namespace vz
