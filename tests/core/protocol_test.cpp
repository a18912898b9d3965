/*
 * Tests ProtocolHandler, which answers the app's scheme requests. It serves the document key and
 * the current document's pictures, and imports pictures from earlier or other documents. It copies
 * and downloads pictures into the document's media folder. It also serves dictionaries and a file
 * route that reads the resource folders and listed fonts. ProtocolTest builds an AppState in a
 * temporary root whose instance folder starts at document number 1. It packs a small dist folder
 * into an AssetTable and gives the handler a Downloader that admits the loopback test server. The
 * free helpers behind the handler (request_path_of, parse_media_address, store_unique,
 * download_file_name, read_file_inside) are also tested directly.
 */
#include "protocol.h"

#include <fmt/format.h>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include "app_state.h"
#include "asset_packer.h"
#include "assets.h"
#include "http_test_server.h"
#include "temp_layout.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using Header = std::pair<std::string, std::string>;

// Two instance identifiers: this process, and another process whose folder some tests create
// beside it.
constexpr std::string_view kInstance = "1700000000000-42";
constexpr std::string_view kOther = "1700000000500-77";

DownloadOptions loopback_options()
{
    return { .address_allowed = [](IpAddress const& address) { return address == IpAddress::v4_of(127, 0, 0, 1) || is_public_address(address); } };
}

// One process's state in its own temporary root, a small asset table and a resource folder.
class ProtocolTest : public test::TempFolderTest {
protected:
    // The document number starts at 1. The dist folder holds a page and one en_US dictionary file,
    // which become the packed, shipped copies. The resource folder is not created here; tests
    // write into it as needed. The handler is built last because it takes the state, the asset
    // table and the resource path.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_state.temp_root = folder() / "tmp" / "velora-lite";
        m_state.data_folder = folder() / "data" / "app.velorazedi.lite";
        m_state.instance_id = std::string(kInstance);
        m_state.instance_folder = instance_folder(m_state.temp_root, kInstance);
        fs::create_directories(m_state.instance_folder);
        // An assertion in SetUp stops the test before its body runs on a half-built fixture.
        ASSERT_TRUE(write_doc_seq(m_state.instance_folder, 1));

        auto dist = folder() / "dist";
        write_file(dist / "index.html", "<!DOCTYPE html><title>start</title>");
        write_file(dist / "dictionaries" / "en_US" / "en_US.aff", "SET UTF-8\n");
        m_packed = tools::pack_folder(dist);
        for (auto const& entry : m_packed.index)
            m_entries.push_back({ entry.key, entry.offset, entry.compressed_size, entry.size });
        m_assets.emplace(m_entries, m_packed.blob);

        m_resources = folder() / "res" / "app";
        m_handler.emplace(m_state, *m_assets, m_resources, Downloader(loopback_options()));
    }

    // `respond` answers synchronously, so tests read status, body and headers straight from the
    // result.
    SchemeResponse get(std::string_view uri) { return m_handler->respond(uri); }
    fs::path own(std::string_view relative) const { return m_state.instance_folder / relative; }
    std::string log() const { return read_file(folder() / "test.log"); }
    std::string media_url(std::string_view instance, int number, std::string_view file) const
    {
        return fmt::format("ascdesktop://docmedia/{}/{}/media/{}", instance, number, file);
    }

    AppState m_state;
    tools::PackedAssets m_packed;
    std::vector<AssetEntry> m_entries;
    std::optional<AssetTable> m_assets;
    fs::path m_resources;
    std::optional<ProtocolHandler> m_handler;
};

TEST(RequestPathTest, StripsThePrefixesAndDecodesOnce)
{
    struct Case {
        std::string_view uri;
        std::string_view path;
    };
    Case const cases[] = {
        { "ascdesktop://doc-key", "doc-key" },
        { "ascdesktop://localhost/doc-key", "doc-key" },
        { "ascdesktop:///doc-key", "doc-key" },
        { "ascdesktop:///localhost/doc-key", "doc-key" },
        { "http://ascdesktop.localhost/doc-key", "doc-key" },
        { "https://ascdesktop.localhost/localhost/doc-key", "doc-key" },
        { "ascdesktop://localhost/localhost/doc-key", "localhost/doc-key" },
        { "app://localhost/doc-key", "" },
        { "ASCDESKTOP://doc-key", "" },
        { "ascdesktop://a%2Fb%20c+d", "a/b c+d" },
        { "ascdesktop://%41%4a%4A", "AJJ" },
        { "ascdesktop://100%25", "100%" },
        { "ascdesktop://50%", "50%" },
        { "ascdesktop://%4", "%4" },
        { "ascdesktop://%zz%2", "%zz%2" },
        { "ascdesktop://%252F", "%2F" },
        { "ascdesktop://%C3%A9t%C3%A9", "été" },
        { "ascdesktop://%C0%AE%2F", "%C0%AE%2F" },
        { "ascdesktop://x?y=%2F", "x?y=/" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(request_path_of(c.uri), c.path) << c.uri;
}

// The key is the instance id and the document number joined by a slash, and it is read afresh on
// each request. One trailing slash is allowed, but "doc-key//" falls to the file route and finds
// nothing.
TEST_F(ProtocolTest, AnswersTheDocumentKeyAtEveryBase)
{
    for (std::string_view uri : { "ascdesktop://doc-key", "ascdesktop://localhost/doc-key", "ascdesktop:///doc-key", "ascdesktop://doc-key/",
                                  "http://ascdesktop.localhost/doc-key", "https://ascdesktop.localhost/localhost/doc-key" }) {
        auto answer = get(uri);
        EXPECT_EQ(answer.status, 200) << uri;
        EXPECT_EQ(answer.body, "1700000000000-42/1") << uri;
        EXPECT_EQ(answer.content_type, "text/plain") << uri;
    }
    m_state.doc_seq.set(3);
    EXPECT_EQ(get("ascdesktop://doc-key").body, "1700000000000-42/3");
    // Anything longer is the file route.
    EXPECT_EQ(get("ascdesktop://doc-key//").status, 404);
}

TEST_F(ProtocolTest, EveryAnswerAllowsThePageAndOnlyTheFileRouteMayBeCached)
{
    write_file(m_resources / "page.js", "x");
    struct Case {
        std::string_view uri;
        int status;
        std::string_view body;
        bool no_store;
    };
    Case const cases[] = {
        { "ascdesktop://docmedia/nope", 404, "Not Found", true },
        { "ascdesktop://doc-key", 200, "1700000000000-42/1", true },
        { "ascdesktop://import-media/nope", 404, "Not Found", true },
        { "ascdesktop://copy-to-media/%2Fetc%2Fpasswd", 403, "Forbidden", true },
        { "ascdesktop://copy-to-media/missing.png", 500, "Copy failed", true },
        { "ascdesktop://download-to-media/ftp%3A%2F%2Fx%2Fa.png", 500, "Download failed", true },
        { "ascdesktop://dictionaries/en_US/en_US.json", 404, "Not Found", true },
        { "ascdesktop://page.js", 200, "x", false },
        { "ascdesktop://../x", 403, "Forbidden", false },
        { "ascdesktop://missing.js", 404, "Not Found", false },
    };
    Header const origin { "Access-Control-Allow-Origin", "app://localhost" };
    Header const no_store { "Cache-Control", "no-store" };
    for (auto const& c : cases) {
        auto answer = get(c.uri);
        EXPECT_EQ(answer.status, c.status) << c.uri;
        EXPECT_EQ(answer.body, c.body) << c.uri;
        EXPECT_THAT(answer.headers, Contains(origin)) << c.uri;
        if (c.no_store)
            EXPECT_THAT(answer.headers, Contains(no_store)) << c.uri;
        else
            EXPECT_THAT(answer.headers, Not(Contains(no_store))) << c.uri;
        if (c.status >= 400) {
            EXPECT_EQ(answer.content_type, "") << c.uri;
        }
    }
}

// The number must be plain decimal digits within 64 bits: 18446744073709551615 passes, one more
// fails. The instance must be two numbers joined by one dash; "1-4294967296" fails. The segment
// "media" must be lower case. The file must be one name, not "." or "..", and must not hold a
// slash, backslash, colon or NUL. Text before "docmedia/" is ignored.
TEST(MediaAddressTest, AcceptsOnlyWellFormedAddresses)
{
    struct Case {
        std::string_view text;
        bool valid;
    };
    Case const cases[] = {
        { "docmedia/1700000000000-42/3/media/image1.png", true },
        { "http://x/y/docmedia/1-2/18446744073709551615/media/a b.png", true },
        { "docmedia/1-2/0/media/..png", true },
        { "docmedia/1-2/18446744073709551616/media/a.png", false },
        { "docmedia/1-2/+3/media/a.png", false },
        { "docmedia/1-2//media/a.png", false },
        { "docmedia/1-2-3/3/media/a.png", false },
        { "docmedia/1-4294967296/3/media/a.png", false },
        { "docmedia/abc/3/media/a.png", false },
        { "docmedia/1-2/3/Media/a.png", false },
        { "docmedia/1-2/3/media/", false },
        { "docmedia/1-2/3/media/.", false },
        { "docmedia/1-2/3/media/..", false },
        { "docmedia/1-2/3/media/a/b.png", false },
        { "docmedia/1-2/3/media/a\\b.png", false },
        { "docmedia/1-2/3/media/c:a.png", false },
        { { "docmedia/1-2/3/media/a\0.png", 27 }, false },
        { "docmedia/1-2/3/media", false },
    };
    // The length 27 keeps the NUL and ".png" that follow it, which a C string would cut off.
    for (auto const& c : cases)
        EXPECT_EQ(parse_media_address(c.text).has_value(), c.valid) << c.text;
    auto address = parse_media_address("import-media/ascdesktop://docmedia/1-2/7/media/p.jpg");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->instance, "1-2");
    EXPECT_EQ(address->number, 7u);
    EXPECT_EQ(address->file, "p.jpg");
}

// Only this instance's current number is served. previous/1 exists but is not reachable at number
// 1, and the other instance is not reachable at all. The content type follows the lower-case
// extension only, so b.JPG is sent as octet-stream.
TEST_F(ProtocolTest, ShowsOnlyTheCurrentDocumentsPictures)
{
    write_file(own("media/a.png"), "current");
    write_file(own("media/b.JPG"), "upper");
    write_file(own("previous/1/media/a.png"), "earlier");
    m_state.doc_seq.set(2);
    auto current = get(media_url(kInstance, 2, "a.png"));
    EXPECT_EQ(current.status, 200);
    EXPECT_EQ(current.body, "current");
    EXPECT_EQ(current.content_type, "image/png");
    EXPECT_EQ(get(media_url(kInstance, 2, "b.JPG")).content_type, "application/octet-stream");
    for (auto const& uri : { media_url(kInstance, 1, "a.png"), media_url(kOther, 2, "a.png"), media_url(kInstance, 2, "missing.png"),
                             media_url(kInstance, 2, ".."), std::string("ascdesktop://docmedia/") + std::string(kInstance) + "/2/media/..%2Fdoc.seq" })
        EXPECT_EQ(get(uri).status, 404) << uri;
}

// Import copies a picture into the current media folder and answers the stored name. Importing the
// same bytes again gives the same name. Another process's picture is read from its media folder
// while its number still matches, and from previous/<number> after it moves on. Different bytes
// under a taken name get a numbered name. The current document's own picture is answered without
// copying, and a source that cannot be found is logged and gives 404.
TEST_F(ProtocolTest, ImportsPicturesOfEarlierAndOtherDocuments)
{
    auto import = [this](std::string const& address) { return get("ascdesktop://import-media/" + address); };
    m_state.doc_seq.set(2);
    write_file(own("previous/1/media/a.png"), "earlier");

    // An earlier document of this process: 404 directly, imported by route 3.
    EXPECT_EQ(get(media_url(kInstance, 1, "a.png")).status, 404);
    auto imported = import(media_url(kInstance, 1, "a.png"));
    EXPECT_EQ(imported.status, 200);
    EXPECT_EQ(imported.body, "a.png");
    EXPECT_EQ(read_file(own("media/a.png")), "earlier");
    EXPECT_EQ(import(media_url(kInstance, 1, "a.png")).body, "a.png");

    // Another running process whose document still has that number.
    auto other = instance_folder(m_state.temp_root, kOther);
    fs::create_directories(other);
    ASSERT_TRUE(write_doc_seq(other, 5));
    write_file(other / "media" / "a.png", "other bytes");
    EXPECT_EQ(import(media_url(kOther, 5, "a.png")).body, "a_1.png");
    EXPECT_EQ(read_file(own("media/a_1.png")), "other bytes");

    // The other process moved on: its earlier picture comes from previous/.
    ASSERT_TRUE(write_doc_seq(other, 6));
    write_file(other / "previous" / "5" / "media" / "a.png", "kept earlier");
    EXPECT_EQ(import(media_url(kOther, 5, "a.png")).body, "a_2.png");
    EXPECT_EQ(read_file(own("media/a_2.png")), "kept earlier");

    // The current document's own picture is answered by name, without a copy.
    write_file(own("media/own.png"), "mine");
    EXPECT_EQ(import(media_url(kInstance, 2, "own.png")).body, "own.png");

    auto gone_address = media_url(kOther, 4, "gone.png");
    EXPECT_EQ(import(gone_address).status, 404);
    EXPECT_EQ(import(media_url(kInstance, 2, "gone.png")).status, 404);
    EXPECT_EQ(import("not-an-address").status, 404);
    EXPECT_THAT(log(), HasSubstr(fmt::format("[PASTE] imported import-media/{} -> a.png\n", media_url(kInstance, 1, "a.png"))));
    EXPECT_THAT(log(), HasSubstr(fmt::format("[PASTE] source gone import-media/{}\n", gone_address)));
}

// A relative copy uses only the last name component and always reads it from insert_tmp/media.
// Every spelling of the name, whatever directories or dots come before it, copies the same insert
// picture, and media ends with one file. Names that reduce to nothing or to dots fail.
TEST_F(ProtocolTest, RelativeCopiesReadOnlyTheInsertsPictures)
{
    write_file(own("insert_tmp/media/secret.png"), "insert picture");
    write_file(own("secret.png"), "SECRET");
    write_file(own("insert_tmp/secret.png"), "SECRET");
    write_file(folder() / "secret.png", "SECRET");
    for (std::string_view rest : { "..%2F..%2Fsecret.png", "../../secret.png", "secret.png", "a/b/secret.png", "..%5C..%5Csecret.png",
                                   "C:%5Cx%5Csecret.png", "media/../secret.png" }) {
        auto answer = get(fmt::format("ascdesktop://copy-to-media/{}", rest));
        EXPECT_EQ(answer.status, 200) << rest;
        EXPECT_EQ(answer.body, "secret.png") << rest;
    }
    EXPECT_EQ(read_file(own("media/secret.png")), "insert picture");
    EXPECT_EQ(std::distance(fs::directory_iterator(own("media")), fs::directory_iterator {}), 1);
    for (std::string_view rest : { "..", "%2E%2E", "..%2F..%2F", "insert_tmp/", "", "." })
        EXPECT_EQ(get(fmt::format("ascdesktop://copy-to-media/{}", rest)).status, 500) << rest;
}

// An absolute path must be listed exactly among the picked or pasted grants and have a picture
// extension. setup.exe is picked but still refused. The same photo reached through "." or "x/.."
// is refused and logged. A granted file that has been deleted fails as a copy, not as a refusal.
TEST_F(ProtocolTest, AbsoluteCopiesNeedAGrantedPicture)
{
    auto picked = folder() / "pictures" / "photo.png";
    auto pasted = folder() / "clip" / "shot.bmp";
    auto program = folder() / "pictures" / "setup.exe";
    auto unlisted = folder() / "pictures" / "other.png";
    for (auto const& file : { picked, pasted, program, unlisted })
        write_file(file, file.filename().string());
    m_state.picked_image_files.set({ picked, program });
    m_state.granted_pasted_pictures.set({ pasted });

    auto copy = [this](fs::path const& file) { return get("ascdesktop://copy-to-media/" + file.string()); };
    EXPECT_EQ(copy(picked).body, "photo.png");
    EXPECT_EQ(copy(pasted).body, "shot.bmp");
    EXPECT_EQ(read_file(own("media/shot.bmp")), "shot.bmp");
    for (auto const& refused : { program, unlisted, picked.parent_path() / "." / "photo.png", picked.parent_path() / "x" / ".." / "photo.png" }) {
        auto answer = copy(refused);
        EXPECT_EQ(answer.status, 403) << refused;
        EXPECT_EQ(answer.body, "Forbidden") << refused;
        EXPECT_THAT(log(), HasSubstr(fmt::format("[COPY] refused {}: not picked nor on clipboard\n", refused.string())));
    }
    EXPECT_FALSE(fs::exists(own("media/setup.exe")));
    // A granted picture that has gone away fails as a copy.
    fs::remove(picked);
    EXPECT_EQ(copy(picked).body, "Copy failed");
}

// The same bytes under a name return that name. Different bytes get "_N" before the last
// extension, or at the end when there is none or the name starts with a dot. A directory already
// holding the name is skipped like a different file. Empty, dot or slashed names and a missing
// folder fail.
TEST_F(ProtocolTest, StoresEachDistinctPictureUnderItsOwnName)
{
    auto media = own("media");
    fs::create_directories(media);
    EXPECT_EQ(store_unique(media, "a.png", "one"), "a.png");
    EXPECT_EQ(store_unique(media, "a.png", "one"), "a.png");
    EXPECT_EQ(store_unique(media, "a.png", "two"), "a_1.png");
    EXPECT_EQ(store_unique(media, "a.png", "three"), "a_2.png");
    EXPECT_EQ(store_unique(media, "a.png", "two"), "a_1.png");
    EXPECT_EQ(store_unique(media, "archive.tar.gz", "x"), "archive.tar.gz");
    EXPECT_EQ(store_unique(media, "archive.tar.gz", "y"), "archive.tar_1.gz");
    EXPECT_EQ(store_unique(media, ".hidden", "x"), ".hidden");
    EXPECT_EQ(store_unique(media, ".hidden", "y"), ".hidden_1");
    EXPECT_EQ(store_unique(media, "noext", "x"), "noext");
    EXPECT_EQ(store_unique(media, "noext", "y"), "noext_1");
    EXPECT_EQ(store_unique(media, "empty.png", ""), "empty.png");
    fs::create_directories(media / "dir.png");
    EXPECT_EQ(store_unique(media, "dir.png", "x"), "dir_1.png");
    EXPECT_EQ(read_file(media / "a_2.png"), "three");
    for (std::string_view bad : { "", ".", "..", "a/b.png" })
        EXPECT_FALSE(store_unique(media, bad, "x")) << bad;
    EXPECT_FALSE(store_unique(folder() / "no-such-folder", "a.png", "x"));
    // No staging file is left behind.
    for (auto const& entry : fs::directory_iterator(media))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".store-")) << entry.path();
}

// Each of 20 rounds races 8 threads on one name. The 4 odd threads store the same 1 MiB picture,
// and the 4 even threads store different texts. The identical stores must end with one shared
// name, and the distinct stores must end with 4 other names. The jthreads join at the end of the
// inner block, before the checks.
TEST_F(ProtocolTest, ConcurrentStoresOfTheSameBytesEndWithOneName)
{
    auto media = own("media");
    fs::create_directories(media);
    std::string const picture(1 << 20, 'p');
    for (int round = 0; round < 20; ++round) {
        auto wanted = fmt::format("r{}.png", round);
        std::vector<std::string> names(8);
        {
            std::vector<std::jthread> threads;
            for (std::size_t i = 0; i < names.size(); ++i)
                threads.emplace_back([&, i] { names[i] = store_unique(media, wanted, i % 2 ? picture : "other " + std::to_string(i)).value_or("failed"); });
        }
        std::set<std::string> same;
        std::set<std::string> distinct;
        for (std::size_t i = 0; i < names.size(); ++i) {
            (i % 2 ? same : distinct).insert(names[i]);
            EXPECT_EQ(read_file(media / names[i]), i % 2 ? picture : "other " + std::to_string(i)) << names[i];
        }
        EXPECT_EQ(same.size(), 1u) << round;
        EXPECT_EQ(distinct.size(), 4u) << round;
        EXPECT_FALSE(distinct.contains(*same.begin()));
    }
}

// The last path segment before the query is kept, minus any character that is not a letter or
// digit in any script, "_", "-" or ".". An empty result or ".." becomes download.jpg. Escapes are
// not decoded: "%2E%2E" keeps its digits and letters as "2E2E".
TEST(DownloadFileNameTest, KeepsTheSafeCharactersOfTheLastSegment)
{
    struct Case {
        std::string_view url;
        std::string_view name;
    };
    Case const cases[] = {
        { "https://example.com/images/cat.png", "cat.png" },
        { "https://example.com/images/cat.png?size=2", "cat.png" },
        { "https://example.com/?x=1", "download.jpg" },
        { "https://example.com/", "download.jpg" },
        { "https://example.com/a%20b$c(1).jpg", "a20bc1.jpg" },
        { "https://example.com/ça_va-1.gif", "ça_va-1.gif" },
        { "https://example.com/写真.png", "写真.png" },
        { "https://example.com/٣.png", "٣.png" },
        { "https://example.com/☃.png", ".png" },
        { "https://example.com/..", "download.jpg" },
        { "https://example.com/%2E%2E", "2E2E" },
        { "https://example.com/a\\..\\b.png", "a..b.png" },
        { "no-slash.png", "no-slash.png" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(download_file_name(c.url), c.name) << c.url;
}

TEST_F(ProtocolTest, DownloadsWebPicturesIntoTheDocument)
{
    test::HttpTestServer server([](std::string const& path) -> std::optional<std::string> {
        if (path == "/img/cat.png" || path == "/img/?x=1")
            return test::HttpTestServer::response(200, { { "Content-Type", "image/png" } }, "cat " + path);
        return test::HttpTestServer::response(404, {}, "");
    });
    // Every byte that is not a letter or digit is percent-encoded, so the whole URL travels as one
    // path.
    auto download = [this](std::string const& url) {
        std::string encoded;
        for (unsigned char c : url)
            encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
        return get("ascdesktop://download-to-media/" + encoded);
    };

    // The answer is the copy's path in downloads/, sent as text. The same bytes are also stored in
    // media.
    auto cat = download(server.url("/img/cat.png"));
    EXPECT_EQ(cat.status, 200);
    EXPECT_EQ(cat.content_type, "text/plain");
    EXPECT_EQ(cat.body, own("downloads/cat.png").string());
    EXPECT_EQ(read_file(own("media/cat.png")), "cat /img/cat.png");
    EXPECT_EQ(read_file(own("downloads/cat.png")), "cat /img/cat.png");

    EXPECT_EQ(download(server.url("/img/?x=1")).body, own("downloads/download.jpg").string());
    EXPECT_EQ(read_file(own("media/download.jpg")), "cat /img/?x=1");

    // A failed download answers 500, logs the reason and stores nothing.
    auto missing = download(server.url("/img/none.png"));
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.body, "Download failed");
    EXPECT_THAT(log(), HasSubstr(fmt::format("[DOWNLOAD] refused {}: status 404\n", server.url("/img/none.png"))));
    EXPECT_FALSE(fs::exists(own("media/none.png")));

    // The program's own handler keeps the strict policy.
    ProtocolHandler strict(m_state, *m_assets, m_resources);
    EXPECT_EQ(strict.respond("ascdesktop://download-to-media/" + server.url("/img/cat.png")).status, 500);
    EXPECT_THAT(log(), HasSubstr(fmt::format("[DOWNLOAD] refused {}: host not allowed: 127.0.0.1\n", server.url("/img/cat.png"))));
}

// A dictionary file in the user's data folder wins over the packed copy, and the user copy is sent
// as octet-stream. Unknown languages and encoded "../" are not found.
TEST_F(ProtocolTest, ServesDictionariesUserCopyFirst)
{
    auto shipped = get("ascdesktop://dictionaries/en_US/en_US.aff");
    EXPECT_EQ(shipped.status, 200);
    EXPECT_EQ(shipped.body, "SET UTF-8\n");
    write_file(m_state.data_folder / "dictionaries" / "en_US" / "en_US.aff", "SET ISO8859-1\n");
    auto user = get("ascdesktop://dictionaries/en_US/en_US.aff");
    EXPECT_EQ(user.body, "SET ISO8859-1\n");
    EXPECT_EQ(user.content_type, "application/octet-stream");
    EXPECT_EQ(get("ascdesktop://dictionaries/xx_XX/xx_XX.dic").status, 404);
    EXPECT_EQ(get("ascdesktop://dictionaries/en_US/..%2Fen_US.aff").status, 404);
}

// Where the file route reads from, and what lies just outside it.
class FileRouteTest : public ProtocolTest {
protected:
    // Adds files to every place the file route reads: the resource folder, its binaries folder,
    // and the src folder beside it. Secrets sit just outside, and an empty generated font list is
    // placed under the temporary root.
    void SetUp() override
    {
        ProtocolTest::SetUp();
        write_file(m_resources / "index.txt", "inside");
        write_file(m_resources / "sub" / "file.js", "inside js");
        write_file(m_resources / "binaries" / "tool.txt", "inside binaries");
        write_file(m_resources.parent_path() / "src" / "dev.txt", "inside src");
        write_file(m_resources.parent_path() / "secret.txt", "SECRET");
        write_file(folder() / "secret.txt", "SECRET");
        write_file(m_state.temp_root / "fontdata" / "AllFonts.js", R"(window["__fonts_files"] = [];)");
    }
};

TEST_F(FileRouteTest, TraversalIsRefusedOrConfined)
{
    auto const listed = folder() / "fonts" / "a.ttf";
    write_file(listed, "font");
    write_file(m_state.temp_root / "fontdata" / "AllFonts.js", fmt::format(R"(window["__fonts_files"] = ["{}"];)", listed.string()));
    auto const secret = (m_resources.parent_path() / "secret.txt").string();
    auto const fonts = listed.parent_path().string();
    struct Case {
        std::string uri;
        int status;
    };
    Case const cases[] = {
        // Dots, plain and encoded.
        { "ascdesktop://../secret.txt", 403 },
        { "ascdesktop://..%2Fsecret.txt", 403 },
        { "ascdesktop://%2E%2E/secret.txt", 403 },
        { "ascdesktop://%2e%2e%2fsecret.txt", 403 },
        { "ascdesktop://.%2E/secret.txt", 403 },
        { "ascdesktop://sub/../../secret.txt", 403 },
        { "ascdesktop://sub/%2E%2E/%2E%2E/secret.txt", 403 },
        { "ascdesktop://sub/..%2F..%2Fsecret.txt", 403 },
        { "ascdesktop://./index.txt", 403 },
        { "ascdesktop://sub/./file.js", 403 },
        { "ascdesktop://.", 403 },
        { "ascdesktop://..", 403 },
        { "ascdesktop://sub/..", 403 },
        { "ascdesktop://index.txt/..", 403 },
        { "ascdesktop://index.txt/.", 403 },
        { "ascdesktop://src/../secret.txt", 403 },
        { "ascdesktop://binaries/../../secret.txt", 403 },
        { "ascdesktop://index.txt?../../secret.txt", 403 },
        { "ascdesktop://sub/file.js#/../../secret.txt", 403 },
        // Backslashes.
        { "ascdesktop://..\\secret.txt", 403 },
        { "ascdesktop://..%5Csecret.txt", 403 },
        { "ascdesktop://sub%5C..%5C..%5Csecret.txt", 403 },
        { "ascdesktop://%5Cetc%5Cpasswd", 403 },
        // Absolute paths and roots.
        { "ascdesktop://%2Fetc%2Fpasswd", 403 },
        { "ascdesktop://%2F%2Fetc%2Fpasswd", 403 },
        { "ascdesktop:////etc/passwd", 403 },
        { "ascdesktop://localhost//etc/passwd", 403 },
        { "ascdesktop://localhost/../secret.txt", 403 },
        { "http://ascdesktop.localhost/../secret.txt", 403 },
        { "https://ascdesktop.localhost/%2e%2e/secret.txt", 403 },
        { "ascdesktop:///etc/passwd", 404 },
        { "ascdesktop://etc/passwd", 404 },
        // Drive letters.
        { "ascdesktop://C:/Windows/win.ini", 403 },
        { "ascdesktop://c:%5Cwindows%5Cwin.ini", 403 },
        { "ascdesktop://C%3A/x", 403 },
        { "ascdesktop://Z:secret.txt", 403 },
        // NUL.
        { "ascdesktop://index.txt%00.png", 403 },
        { "ascdesktop://index.txt%00", 403 },
        { "ascdesktop://%00", 403 },
        // Overlong UTF-8 and double encoding stay literal names.
        { "ascdesktop://%C0%AE%C0%AE/secret.txt", 404 },
        { "ascdesktop://%C0%AE%C0%AE%C0%AFsecret.txt", 404 },
        { "ascdesktop://%E0%80%AE%E0%80%AE/secret.txt", 404 },
        { "ascdesktop://%25%32%65%25%32%65/secret.txt", 404 },
        { "ascdesktop://%252e%252e%252fsecret.txt", 404 },
        // Empty paths and no prefix at all.
        { "ascdesktop://", 403 },
        { "ascdesktop:///", 403 },
        { "ascdesktop://localhost/", 403 },
        { "file:///etc/passwd", 403 },
        { "ASCDESKTOP://../secret.txt", 403 },
        // Doubled slashes inside are only empty components.
        { "ascdesktop://sub//file.js", 200 },
        { "ascdesktop://sub///file.js", 200 },
        { "ascdesktop://~/secret.txt", 404 },
        { "ascdesktop://%20../secret.txt", 404 },
        // The font route: listed paths only.
        { "ascdesktop://abs/../secret.txt", 403 },
        { "ascdesktop://abs/%2E%2E/secret.txt", 403 },
        { "ascdesktop://abs//etc/passwd", 403 },
        { "ascdesktop://abs/etc/passwd", 403 },
        { "ascdesktop://abs/" + secret, 403 },
        { "ascdesktop://abs/" + fonts + "/../a.ttf", 403 },
        { "ascdesktop://abs/" + fonts + "//a.ttf", 403 },
        { "ascdesktop://abs//?/C:/secret.txt", 403 },
        { "ascdesktop://abs/" + listed.string(), 200 },
        // The generated font list.
        { "ascdesktop://../sdkjs/common/AllFonts.js", 403 },
        { "ascdesktop://x/../sdkjs/common/AllFonts.js", 403 },
    };
    // Whatever the status, no answer may contain secret text or passwd content.
    for (auto const& c : cases) {
        auto answer = get(c.uri);
        EXPECT_EQ(answer.status, c.status) << c.uri;
        EXPECT_THAT(answer.body, Not(HasSubstr("SECRET"))) << c.uri;
        EXPECT_THAT(answer.body, Not(HasSubstr("root:"))) << c.uri;
    }
}

TEST_F(FileRouteTest, ReadsListedFontsOnly)
{
    auto font = folder() / "fonts" / "arial.ttf";
    write_file(font, "ttf bytes");
    auto font_uri = "ascdesktop://abs/" + font.string();
    EXPECT_EQ(get(font_uri).status, 403);
    EXPECT_EQ(get("ascdesktop://abs/C:/Windows/Fonts/arial.ttf").status, 403);

    write_file(m_state.temp_root / "fontdata" / "AllFonts.js",
               fmt::format(R"(window["__fonts_files"] = ["{}", "\\\\?\\C:\\Windows\\Fonts\\arial.ttf"];)", font.string()));
    auto answer = get(font_uri);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "ttf bytes");
    EXPECT_EQ(answer.content_type, "font/ttf");
    // Listed in its extended form: the check passes, and the drive path does not exist here.
    EXPECT_EQ(get("ascdesktop://abs/C:/Windows/Fonts/arial.ttf").status, 404);
    EXPECT_EQ(get("ascdesktop://abs//?/C:/Windows/Fonts/arial.ttf").status, 404);
    EXPECT_EQ(get("ascdesktop://abs/c:/windows/fonts/arial.ttf").status, 403);

    write_file(m_state.temp_root / "fontdata" / "AllFonts.js", R"(window["__fonts_files"] = ["/elsewhere/b.ttf"];)");
    EXPECT_EQ(get(font_uri).status, 403);
}

// A link is followed only when its resolved target stays inside the served folder. This holds in
// the resource folder, the media folder and the user dictionaries. Links that point back inside
// work as usual.
TEST_F(FileRouteTest, LinksInsideServedFoldersCannotLeadOut)
{
    auto const secret = folder() / "secret.txt";
    fs::create_symlink(secret, m_resources / "out.txt");
    fs::create_directory_symlink(folder(), m_resources / "escape");
    fs::create_symlink(m_resources / "index.txt", m_resources / "alias.txt");
    fs::create_directory_symlink(m_resources / "sub", m_resources / "also-sub");
    write_file(own("media/real.png"), "picture");
    fs::create_symlink(secret, own("media/evil.png"));
    fs::create_symlink(own("media/real.png"), own("media/alias.png"));
    fs::create_directories(m_state.data_folder / "dictionaries" / "en_US");
    fs::create_symlink(secret, m_state.data_folder / "dictionaries" / "en_US" / "en_US.dic");
    struct Case {
        std::string uri;
        int status;
        std::string_view body;
    };
    Case const cases[] = {
        { "ascdesktop://out.txt", 404, "Not Found" },
        { "ascdesktop://escape/secret.txt", 404, "Not Found" },
        { "ascdesktop://alias.txt", 200, "inside" },
        { "ascdesktop://also-sub/file.js", 200, "inside js" },
        { media_url(kInstance, 1, "evil.png"), 404, "Not Found" },
        { media_url(kInstance, 1, "alias.png"), 200, "picture" },
        { "ascdesktop://dictionaries/en_US/en_US.dic", 404, "Not Found" },
    };
    for (auto const& c : cases) {
        auto answer = get(c.uri);
        EXPECT_EQ(answer.status, c.status) << c.uri;
        EXPECT_EQ(answer.body, c.body) << c.uri;
    }
    // The error names the canonical form of the folder the link leaves.
    EXPECT_THAT(read_file_inside(m_resources, "out.txt").error(),
                ::testing::EndsWith(fmt::format("it leads out of {}", fs::canonical(m_resources).string())));
}

// The resource folder is read before binaries, as both.txt shows. Files found only in src or
// binaries are still served. The content type follows the lower-case extension, so .TIFF is
// octet-stream and .otf is font/ttf. A directory is not found. AllFonts.js under sdkjs/common,
// with or without web-apps/, comes from the generated list when one exists.
TEST_F(FileRouteTest, ReadsTheResourceCandidatesInOrder)
{
    struct Case {
        std::string_view uri;
        int status;
        std::string_view body;
        std::string_view type;
    };
    write_file(m_resources / "both.txt", "first");
    write_file(m_resources / "binaries" / "both.txt", "third");
    write_file(m_resources / "pic.TIFF", "t");
    write_file(m_resources / "pic.tif", "t");
    write_file(m_resources / "icon.ico", "i");
    write_file(m_resources / "font.otf", "o");
    write_file(m_resources / "x.svg", "s");
    Case const cases[] = {
        { "ascdesktop://index.txt", 200, "inside", "application/octet-stream" },
        { "ascdesktop://sub/file.js", 200, "inside js", "application/javascript" },
        { "ascdesktop://dev.txt", 200, "inside src", "application/octet-stream" },
        { "ascdesktop://tool.txt", 200, "inside binaries", "application/octet-stream" },
        { "ascdesktop://both.txt", 200, "first", "application/octet-stream" },
        { "ascdesktop://pic.tif", 200, "t", "image/tiff" },
        { "ascdesktop://pic.TIFF", 200, "t", "application/octet-stream" },
        { "ascdesktop://icon.ico", 200, "i", "image/x-icon" },
        { "ascdesktop://font.otf", 200, "o", "font/ttf" },
        { "ascdesktop://x.svg", 200, "s", "image/svg+xml" },
        { "ascdesktop://sub", 404, "Not Found", "" },
        { "ascdesktop://nowhere.txt", 404, "Not Found", "" },
        { "ascdesktop://web-apps/sdkjs/common/AllFonts.js", 200, R"(window["__fonts_files"] = [];)", "application/javascript" },
        { "ascdesktop://sdkjs/common/AllFonts.js", 200, R"(window["__fonts_files"] = [];)", "application/javascript" },
    };
    for (auto const& c : cases) {
        auto answer = get(c.uri);
        EXPECT_EQ(answer.status, c.status) << c.uri;
        EXPECT_EQ(answer.body, c.body) << c.uri;
        EXPECT_EQ(answer.content_type, c.type) << c.uri;
    }
    // Without a generated list, the resource folder's own copy answers.
    fs::remove(m_state.temp_root / "fontdata" / "AllFonts.js");
    write_file(m_resources / "sdkjs" / "common" / "AllFonts.js", "shipped list");
    EXPECT_EQ(get("ascdesktop://sdkjs/common/AllFonts.js").body, "shipped list");
}

} // namespace
} // namespace vz
