/*
 * Tests the checks that bound what protocol requests may reach: which IP addresses count as
 * public, which picture paths were granted, which relative paths are plain, and which font files
 * AllFonts.js lists. It also tests the Downloader that fetches web images. The download tests talk
 * to a loopback HttpTestServer that answers by path from `serve_images`. `loopback_options` admits
 * that server's address and otherwise only public ones, while a default Downloader refuses it.
 * Options can also replace name lookup, which lets tests check that the downloader connects only
 * to addresses it checked.
 */
#include "protocol_limits.h"

#include <atomic>
#include <chrono>
#include <fmt/format.h>
#include <thread>

#include <gmock/gmock.h>

#include "http_test_server.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::HttpTestServer;
using ::testing::HasSubstr;

// Each range is probed at its first and last address and at the neighbours just outside.
// IPv4-compatible forms (::a.b.c.d) are refused even for a public IPv4. Mapped (::ffff:),
// translated (::ffff:0:) and 64:ff9b::/96 forms follow their IPv4 address, for example
// 64:ff9b::7f00:1 ends in 127.0.0.1. 64:ff9b:1:: is refused outright. 6to4 (2002:) follows the
// IPv4 in its next 32 bits.
TEST(AddressPolicyTest, RefusesEveryNonPublicRangeAtItsEdges)
{
    struct Case {
        std::string_view address;
        bool is_public;
    };
    Case const cases[] = {
        // IPv4 ranges that are not globally reachable, at their edges.
        { "0.0.0.0", false }, { "0.255.255.255", false }, { "1.0.0.0", true },
        { "9.255.255.255", true }, { "10.0.0.0", false }, { "10.255.255.255", false }, { "11.0.0.0", true },
        { "100.63.255.255", true }, { "100.64.0.0", false }, { "100.100.100.200", false }, { "100.127.255.255", false }, { "100.128.0.0", true },
        { "126.255.255.255", true }, { "127.0.0.0", false }, { "127.0.0.1", false }, { "127.255.255.255", false }, { "128.0.0.0", true },
        { "169.253.255.255", true }, { "169.254.0.0", false }, { "169.254.255.255", false }, { "169.255.0.0", true },
        { "172.15.255.255", true }, { "172.16.0.0", false }, { "172.31.255.255", false }, { "172.32.0.0", true },
        { "191.255.255.255", true }, { "192.0.0.0", false }, { "192.0.0.255", false }, { "192.0.1.0", true },
        { "192.0.2.1", false }, { "192.88.99.1", false }, { "192.88.100.0", true },
        { "192.167.255.255", true }, { "192.168.0.0", false }, { "192.168.255.255", false }, { "192.169.0.0", true },
        { "198.17.255.255", true }, { "198.18.0.0", false }, { "198.19.255.255", false }, { "198.20.0.0", true },
        { "198.51.100.7", false }, { "203.0.113.7", false }, { "203.0.114.0", true },
        { "223.255.255.255", true }, { "224.0.0.0", false }, { "239.255.255.255", false },
        { "240.0.0.0", false }, { "255.255.255.254", false }, { "255.255.255.255", false }, { "8.8.8.8", true },
        // IPv6 ranges that are not globally reachable.
        { "::", false }, { "::1", false }, { "::2", false }, { "::1:0:0", true },
        { "100::1", false }, { "100:0:0:1::1", false }, { "100:0:0:2::1", true },
        { "2001:2::1", false }, { "2001:10::1", false }, { "2001:1ff:ffff::1", false }, { "2001:200::1", true },
        { "2001:1::1", true }, { "2001:1::4", false }, { "2001:3::1", true }, { "2001:4:112::1", true }, { "2001:20::1", true },
        { "2001:db8::1", false }, { "3fff::1", false }, { "3fff:1000::1", true }, { "5f00::1", false },
        { "fbff:ffff::1", true }, { "fc00::", false }, { "fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false },
        { "fe7f:ffff::1", true }, { "fe80::", false }, { "febf::1", false }, { "fec0::1", false }, { "feff:ffff::1", false },
        { "ff00::", false }, { "ff02::1", false }, { "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false },
        { "2606:4700::1111", true },
        // IPv6 forms that carry an IPv4 address are judged by it.
        { "::127.0.0.1", false }, { "::8.8.8.8", false },
        { "::ffff:127.0.0.1", false }, { "::ffff:10.1.2.3", false }, { "::ffff:192.168.1.10", false }, { "::ffff:0.0.0.0", false },
        { "::ffff:255.255.255.255", false }, { "::ffff:100.64.0.1", false }, { "::ffff:8.8.8.8", true },
        { "::ffff:0:10.0.0.1", false }, { "::ffff:0:8.8.8.8", true },
        { "64:ff9b::7f00:1", false }, { "64:ff9b::a00:1", false }, { "64:ff9b::6464:64c8", false }, { "64:ff9b::808:808", true },
        { "64:ff9b:1::808:808", false }, { "64:ff9b:1::a00:1", false },
        { "2002:7f00:1::1", false }, { "2002:a00:1::1", false }, { "2002:c0a8:10a::1", false }, { "2002:808:808::1", true },
        // Teredo: server address, then the client address stored inverted (f5ff:fffe is 10.0.0.1).
        { "2001:0:808:808::f7f7:f7f7", true }, { "2001:0:808:808::f5ff:fffe", false }, { "2001:0:7f00:1::f7f7:f7f7", false },
    };
    // Every case must parse first, so a parse failure stops the test instead of judging a missing
    // address.
    for (auto const& c : cases) {
        auto address = parse_ip_address(c.address);
        ASSERT_TRUE(address) << c.address;
        EXPECT_EQ(is_public_address(*address), c.is_public) << c.address;
    }
    // Host names and shortened IPv4 forms are not addresses.
    EXPECT_FALSE(parse_ip_address("localhost"));
    EXPECT_FALSE(parse_ip_address("10.0.0"));
}

// The granted list is matched by exact path after collapsing repeated slashes. A path with "." or
// ".." components, a trailing slash or no leading slash is refused, even when it names the same
// file. A listed path must also have a picture extension, so setup.exe and a file without an
// extension stay refused.
TEST(PictureGrantTest, NeedsAnExactListedPathWithAPictureExtension)
{
    std::vector<fs::path> const granted { "/home/u/a.png", "/home/u/B.JPEG", "/home/u/setup.exe", "/home/u/noext" };
    struct Case {
        std::string_view path;
        bool granted;
    };
    Case const cases[] = {
        { "/home/u/a.png", true }, { "/home/u//a.png", true }, { "/home/u/B.JPEG", true },
        { "/home/u/setup.exe", false }, { "/home/u/noext", false }, { "/home/u/./a.png", false },
        { "/home/x/../u/a.png", false }, { "/home/u/a.png/", false }, { "/home/u/b.png", false }, { "home/u/a.png", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_granted_picture(fs::path(std::string(c.path)), granted), c.granted) << c.path;

    // The extension test ignores case and looks only at the text after the last dot of the file
    // name.
    for (std::string_view extension : { "png", "JPG", "jpeg", "gif", "bmp", "webp", "Svg", "tif", "tiff", "emf", "WMF" })
        EXPECT_TRUE(is_picture_extension(fmt::format("/x/p.{}", extension))) << extension;
    // ".ico" is not in the set, "p." has an empty extension, "png" has no dot, and ".png.txt" ends
    // in txt.
    for (std::string_view name : { "p.exe", "p.pngx", "p.", "png", ".png.txt", "p.ico" })
        EXPECT_FALSE(is_picture_extension(name)) << name;
}

// Backslashes count as separators, and repeated or trailing separators collapse. A leading
// separator, an empty path, "." or "..", a NUL byte, or a drive such as "C:" in the first
// component is refused. A drive-like component later on ("abs/C:/x.ttf") is accepted.
TEST(PlainRelativePathTest, AcceptsOnlyPlainNameComponents)
{
    struct Case {
        std::string_view text;
        std::optional<std::string_view> path;
    };
    Case const cases[] = {
        { "a/b.js", "a/b.js" }, { "a//b.js", "a/b.js" }, { "a/b/", "a/b" }, { "a\\b", "a/b" }, { "abs/C:/x.ttf", "abs/C:/x.ttf" },
        { "", std::nullopt }, { "/", std::nullopt }, { "//", std::nullopt }, { "/a", std::nullopt }, { "\\a", std::nullopt },
        { "..", std::nullopt }, { "a/../b", std::nullopt }, { "a/./b", std::nullopt }, { ".", std::nullopt }, { "a\\..\\b", std::nullopt },
        { "C:/a", std::nullopt }, { "c:", std::nullopt }, { std::string_view("a\0b", 3), std::nullopt },
    };
    for (auto const& c : cases) {
        auto plain = plain_relative_path(c.text);
        EXPECT_EQ(plain.has_value(), c.path.has_value()) << c.text;
        // The text is compared only when both sides have a path; a mismatch in presence is already
        // reported above.
        if (plain && c.path) {
            EXPECT_EQ(plain->string(), *c.path) << c.text;
        }
    }
}

class FontAllowListTest : public test::TempFolderTest {
protected:
    fs::path list() { return folder() / "fontdata" / "AllFonts.js"; }
};

TEST_F(FontAllowListTest, MatchesTheListedFontsInEveryPathForm)
{
    test::write_file(list(), R"(window["__fonts_infos"] = ["/not/a/file.ttf"];
window["__fonts_files"] = [
"\\\\?\\C:\\Fonts\\a.ttf",
"/usr/share/fonts/quote\"d.ttf",
"/usr/share/fonts/b.otf"
];
window["__other"] = ["/after/the/list.ttf"];)");
    FontAllowList fonts(list());
    struct Case {
        std::string_view requested;
        bool allowed;
    };
    Case const cases[] = {
        { "C:/Fonts/a.ttf", true }, { "/?/C:/Fonts/a.ttf", true }, { "//?/C:/Fonts/a.ttf", true }, { "C:\\Fonts\\a.ttf", true },
        { "c:/fonts/a.ttf", false }, { "/usr/share/fonts/quote\"d.ttf", true }, { "/usr/share/fonts/b.otf", true },
        { "/usr/share/fonts//b.otf", false }, { "/not/a/file.ttf", false }, { "/after/the/list.ttf", false }, { "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(fonts.allowed(c.requested), c.allowed) << c.requested;
}

// The allow-list is built before the file exists, and each call follows what is on disk then. A
// font dropped from a rewritten list is refused on the next call. A missing file, text without the
// array, or a non-array value refuses every font.
TEST_F(FontAllowListTest, FollowsTheListOnDiskAndRefusesWithoutOne)
{
    FontAllowList fonts(list());
    EXPECT_FALSE(fonts.allowed("/f/a.ttf"));
    test::write_file(list(), R"(window["__fonts_files"] = ["/f/a.ttf"];)");
    EXPECT_TRUE(fonts.allowed("/f/a.ttf"));
    // A rebuilt cache with another list: the font that left it is refused at once.
    test::write_file(list(), R"(window["__fonts_files"] = ["/f/b.ttf"];)");
    EXPECT_FALSE(fonts.allowed("/f/a.ttf"));
    EXPECT_TRUE(fonts.allowed("/f/b.ttf"));
    test::write_file(list(), "no list here");
    EXPECT_FALSE(fonts.allowed("/f/b.ttf"));
    test::write_file(list(), R"(window["__fonts_files"] = "no bracket")");
    EXPECT_FALSE(fonts.allowed("/f/b.ttf"));
    fs::remove(list());
    EXPECT_FALSE(fonts.allowed("/f/b.ttf"));
}

// A bracket inside a string does not end the list, and strings after the closing bracket are
// ignored. An unterminated string gives no entries at all rather than a partial list.
TEST(FontListParseTest, ReadsStringsWithEscapesUpToTheClosingBracket)
{
    EXPECT_THAT(parse_font_files(R"(x; window["__fonts_files"] = [ "a\\b", "c]d", "e\"f" ] , "g")"),
                ::testing::ElementsAre("a\\b", "c]d", "e\"f"));
    EXPECT_THAT(parse_font_files(R"(window["__fonts_files"] = ["unterminated)"), ::testing::IsEmpty());
}

// The image server the download tests talk to, on loopback.
std::optional<std::string> serve_images(std::string const& path)
{
    // Wraps a 200 answer, with image/png unless another type is given.
    auto image = [](std::string body, std::string type = "image/png") { return HttpTestServer::response(200, { { "Content-Type", type } }, body); };
    if (path.starts_with("/chain/")) {
        // The text after "/chain/" (7 characters) is a count of redirects still to come. For
        // example, /chain/2 goes to /chain/1, then /chain/0, then the image.
        int left = std::stoi(path.substr(7));
        if (left == 0)
            return image("PNGDATA");
        return HttpTestServer::response(302, { { "Location", fmt::format("/chain/{}", left - 1) } }, "moved");
    }
    if (path.starts_with("/slow/")) {
        // Each hop waits 400 ms and then redirects onward without end, so only a limit on total
        // time can stop the chain.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return HttpTestServer::response(302, { { "Location", fmt::format("/slow/{}", std::stoi(path.substr(6)) + 1) } }, "");
    }
    if (path == "/relative/deep/x")
        return HttpTestServer::response(301, { { "Location", "../../chain/0" } }, "");
    if (path == "/to-private")
        return HttpTestServer::response(302, { { "Location", "http://10.0.0.1/x.png" } }, "");
    if (path == "/to-ftp")
        return HttpTestServer::response(302, { { "Location", "ftp://example.com/x.png" } }, "");
    if (path == "/no-location")
        return HttpTestServer::response(302, {}, "");
    if (path == "/bad-location")
        return HttpTestServer::response(302, { { "Location", "/chain/0\x80" } }, "");
    if (path == "/missing")
        return HttpTestServer::response(404, { { "Content-Type", "image/png" } }, "gone");
    // The media type differs in case and carries a parameter, and is still accepted.
    if (path == "/type/upper")
        return image("I", "Image/PNG; charset=x");
    if (path == "/type/html")
        return image("<html>", "text/html");
    if (path == "/type/bare")
        return image("I", "image/");
    if (path == "/type/none")
        return HttpTestServer::response(200, {}, "I");
    if (path == "/size/limit")
        return image(std::string(kMaxDownloadBytes, 'x'));
    // This body carries a Content-Length, so the size can be refused from the header.
    if (path == "/size/over")
        return image(std::string(kMaxDownloadBytes + 1, 'x'));
    // Written by hand with no Content-Length and "Connection: close", so the size limit can only
    // be enforced while the body is read.
    if (path == "/size/over-unannounced")
        return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: image/png\r\n\r\n" + std::string(kMaxDownloadBytes + 1, 'x');
    // Gives no answer, so the client waits until its own time limit.
    if (path == "/stall")
        return std::nullopt;
    return HttpTestServer::response(404, {}, "");
}

IpAddress const kServerAddress = IpAddress::v4_of(127, 0, 0, 1);

// Admits the loopback server the test started, and nothing else that is not public.
DownloadOptions loopback_options()
{
    return { .address_allowed = [](IpAddress const& address) { return address == kServerAddress || is_public_address(address); } };
}

class DownloadTest : public test::TempFolderTest {
protected:
    // The server is declared before the downloader, so it is listening before any test fetches
    // from it.
    HttpTestServer m_server { serve_images };
    Downloader m_downloader { loopback_options() };
};

// The default policy refuses loopback by address, by "localhost" and by [::1]. The IPv6 forms that
// embed a private IPv4 and the remaining non-public IPv4 ranges are refused too. The server saw no
// request, so the refusal happens before connecting. The same URL works with the loopback options.
TEST_F(DownloadTest, TheShippedPolicyRefusesTheLoopbackServer)
{
    Downloader strict;
    EXPECT_EQ(strict.fetch(m_server.url("/chain/0")), fail(fmt::format("host not allowed: 127.0.0.1")));
    EXPECT_EQ(strict.fetch(m_server.url("/chain/0", "localhost")), fail("host not allowed: localhost"));
    EXPECT_EQ(strict.fetch(m_server.url("/chain/0", "[::1]")), fail("host not allowed: [::1]"));
    // IPv6 forms that lead to a private IPv4 address are refused before any connection.
    for (std::string host : { "[::127.0.0.1]", "[::ffff:127.0.0.1]", "[64:ff9b::7f00:1]", "[64:ff9b::a00:1]", "[2002:7f00:1::1]", "[2002:a00:1::1]",
                              "[64:ff9b:1::a00:1]", "[2001:0:808:808::80ff:fffe]", "100.100.100.200", "198.18.0.1", "192.0.0.8", "0.1.2.3" })
        EXPECT_EQ(strict.fetch(fmt::format("http://{}/x.png", host)), fail(fmt::format("host not allowed: {}", host)));
    EXPECT_TRUE(m_server.seen().empty());
    EXPECT_EQ(m_downloader.fetch(m_server.url("/chain/0")), "PNGDATA");
}

// Only web schemes pass, including in a redirect's location. Text that is not a URL fails with
// some error.
TEST_F(DownloadTest, AllowsOnlyWebSchemes)
{
    EXPECT_EQ(m_downloader.fetch("ftp://example.com/a.png"), fail("scheme not allowed: ftp"));
    EXPECT_EQ(m_downloader.fetch("file:///etc/passwd"), fail("scheme not allowed: file"));
    EXPECT_EQ(m_downloader.fetch(m_server.url("/to-ftp")), fail("scheme not allowed: ftp"));
    EXPECT_FALSE(m_downloader.fetch("not a url").has_value());
}

// /chain/5 needs exactly five redirects and succeeds, while /chain/6 needs a sixth and is refused.
// A relative location is followed. A location with a bad byte is reported like a missing one.
TEST_F(DownloadTest, FollowsFiveRedirectsAndRefusesTheSixth)
{
    EXPECT_EQ(m_downloader.fetch(m_server.url("/chain/5")), "PNGDATA");
    EXPECT_EQ(m_downloader.fetch(m_server.url("/chain/6")), fail("too many redirects"));
    EXPECT_EQ(m_downloader.fetch(m_server.url("/relative/deep/x")), "PNGDATA");
    EXPECT_EQ(m_downloader.fetch(m_server.url("/no-location")), fail("redirect 302 without a location"));
    EXPECT_EQ(m_downloader.fetch(m_server.url("/bad-location")), fail("redirect 302 without a location"));
}

// The redirect's new host is checked like the first one and refused before any connection to it.
TEST_F(DownloadTest, ChecksTheHostOfEveryRedirect)
{
    EXPECT_EQ(m_downloader.fetch(m_server.url("/to-private")), fail("host not allowed: 10.0.0.1"));
}

// A 404 fails with its status even though its type is an image. The type must begin with "image/"
// in any case and name a subtype. A missing header is reported as an empty type.
TEST_F(DownloadTest, AcceptsOnlySuccessfulImageAnswers)
{
    EXPECT_EQ(m_downloader.fetch(m_server.url("/missing")), fail("status 404"));
    EXPECT_EQ(m_downloader.fetch(m_server.url("/type/upper")), "I");
    EXPECT_EQ(m_downloader.fetch(m_server.url("/type/html")), fail("not an image: text/html"));
    EXPECT_EQ(m_downloader.fetch(m_server.url("/type/bare")), fail("not an image: image/"));
    EXPECT_EQ(m_downloader.fetch(m_server.url("/type/none")), fail("not an image: "));
}

// A body of exactly kMaxDownloadBytes passes, and one more byte fails. 52428800 is 50 × 1024 ×
// 1024. The announced and unannounced cases both fail with the same message.
TEST_F(DownloadTest, ReadsAtMostFiftyMebibytes)
{
    auto limit = m_downloader.fetch(m_server.url("/size/limit"));
    ASSERT_TRUE(limit) << limit.error();
    EXPECT_EQ(limit->size(), kMaxDownloadBytes);
    for (auto path : { "/size/over", "/size/over-unannounced" })
        EXPECT_EQ(m_downloader.fetch(m_server.url(path)), fail("response body larger than 52428800 bytes")) << path;
}

// With a 1000 ms budget, a stalled answer times out. The slow chain also times out: three 400 ms
// hops take 1200 ms, well before the five-redirect limit would stop it.
TEST_F(DownloadTest, TheTimeLimitCoversTheWholeDownload)
{
    auto options = loopback_options();
    options.total_time = std::chrono::milliseconds(1000);
    Downloader quick(options);
    auto stalled = quick.fetch(m_server.url("/stall"));
    ASSERT_FALSE(stalled);
    EXPECT_THAT(stalled.error(), HasSubstr("timed out"));
    // Each hop answers in time on its own; together they run past the limit.
    auto slow = quick.fetch(m_server.url("/slow/0"));
    ASSERT_FALSE(slow);
    EXPECT_THAT(slow.error(), HasSubstr("timed out"));
}

TEST_F(DownloadTest, ConnectsOnlyToTheAddressesItChecked)
{
    HttpTestServer server(serve_images, { "127.0.0.1", "127.0.0.2" });
    std::atomic<int> lookups = 0;
    auto options = loopback_options();
    // A name that answers the admitted address first and another one afterwards.
    options.resolve = [&lookups](std::string const& host, std::uint16_t) -> Result<std::vector<IpAddress>> {
        if (host != "rebind.test")
            return fail("Name or service not known");
        return std::vector { lookups++ == 0 ? kServerAddress : IpAddress::v4_of(127, 0, 0, 2) };
    };
    Downloader downloader(options);
    EXPECT_EQ(downloader.fetch(server.url("/chain/1", "rebind.test")), fail("host not allowed: rebind.test"));
    EXPECT_EQ(lookups, 2);
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].local_address, "127.0.0.1");

    // Curl itself never resolves the name: it is unknown to the system.
    lookups = 0;
    EXPECT_EQ(downloader.fetch(server.url("/chain/0", "rebind.test")), "PNGDATA");
    // "other.test" fails with the custom lookup's own error, since the system cannot resolve these
    // names either.
    EXPECT_EQ(downloader.fetch(server.url("/chain/0", "other.test")), fail("Name or service not known"));
    for (auto const& seen : server.seen())
        EXPECT_EQ(seen.local_address, "127.0.0.1");
}

// A host is refused if any returned address is not admitted, even when another one is admitted,
// and also when the lookup returns none. No request reached the server.
TEST_F(DownloadTest, RefusesAHostWithAnyPrivateAddress)
{
    auto options = loopback_options();
    options.resolve = [](std::string const& host, std::uint16_t) -> Result<std::vector<IpAddress>> {
        if (host == "intranet.test")
            return std::vector { *parse_ip_address("192.168.1.10") };
        if (host == "six.test")
            return std::vector { *parse_ip_address("::1") };
        if (host == "mixed.test")
            return std::vector { kServerAddress, *parse_ip_address("10.0.0.7") };
        return std::vector<IpAddress> {};
    };
    Downloader downloader(options);
    for (std::string host : { "intranet.test", "six.test", "mixed.test", "empty.test" })
        EXPECT_EQ(downloader.fetch(m_server.url("/chain/0", host)), fail(fmt::format("host not allowed: {}", host))) << host;
    EXPECT_TRUE(m_server.seen().empty());
}

} // namespace
} // namespace vz
