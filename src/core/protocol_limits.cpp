/*
 * Provides the checks behind the scheme's file reads and downloads: relative-path parsing, reads
 * confined to a folder by where the opened descriptor leads, a font allow-list that is rebuilt
 * when its file changes, and address rules for downloads. Downloader::fetch handles one hop at a
 * time. It resolves the current host, requires every address to pass address_allowed, pins curl to
 * those addresses and refuses any other socket, then either restarts with a redirect's location or
 * returns the body. The header and body callbacks fill one Hop per request and read a body only
 * for a 2xx image answer of at most max_body bytes.
 */
#include "protocol_limits.h"

#include <charconv>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <memory>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "config.h"
#include "text.h"
#include "file_read.h"

namespace vz {

namespace fs = std::filesystem;

namespace {


// A drive form is a letter followed by a colon, as in "C:" or "c:foo". std::isalpha follows the
// current C locale.
bool is_drive(std::string_view component)
{
    return component.size() >= 2 && std::isalpha(static_cast<unsigned char>(component[0])) && component[1] == ':';
}

} // namespace

// Returns the extension without its dot, lowercased in ASCII. "a/B.PNG" gives "png"; "a." gives
// nothing, since its extension is only the dot.
std::string lowered_extension(path const& file)
{
    auto extension = file.extension().string();
    return extension.size() < 2 ? std::string() : lower_ascii(std::string_view(extension).substr(1));
}

bool is_picture_extension(path const& file)
{
    auto lowered = lowered_extension(file);
    return !lowered.empty() && std::ranges::find(kPictureExtensions, lowered) != kPictureExtensions.end();
}

// Both conditions must hold, so a granted path without a picture extension is still refused. The
// comparison is of whole paths, as std::filesystem compares them.
bool is_granted_picture(path const& file, std::span<path const> granted)
{
    return is_picture_extension(file) && std::ranges::any_of(granted, [&file](path const& listed) { return listed == file; });
}

// Splits on both slash kinds and skips empty components. It refuses ".", "..", NUL, and a
// drive-like first component. For example, "fonts//a\b.ttf" gives fonts/a/b.ttf, while "x/../y"
// and "C:/w" give nothing.
std::optional<path> plain_relative_path(std::string_view text)
{
    if (text.empty() || text.front() == '/' || text.front() == '\\')
        return std::nullopt;
    path result;
    bool first = true;
    std::size_t start = 0;
    // Running while start equals the size lets a trailing separator produce one last empty
    // component, which is skipped.
    while (start <= text.size()) {
        auto end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = text.size();
        auto component = text.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        if (component == "." || component == ".." || component.find('\0') != std::string_view::npos)
            return std::nullopt;
        if (first && is_drive(component))
            return std::nullopt;
        first = false;
        result /= std::string(component);
    }
    if (result.empty())
        return std::nullopt;
    return result;
}

// Accepts the file only when the path its descriptor really reached lies strictly below the
// canonical folder. With root "/r", "/r/a.png" passes, but "/r" itself and "/rx/a.png" fail. The
// bytes are read from the same descriptor that was checked, not from a second open.
Result<std::string> read_file_inside(path const& folder, path const& relative)
{
    auto file = folder / relative;
    auto refuse = [&](std::string_view reason) { return fail(fmt::format("Cannot read {}: {}", file.string(), reason)); };
    std::error_code error;
    auto root = std::filesystem::canonical(folder, error);
    if (error)
        return refuse(error.message());
    auto fd = open_regular_file(file);
    if (!fd)
        return refuse(fd.error());
    // The descriptor's own name is where the open really led, whatever links were on the way.
    auto real = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd->get()), error);
    if (error)
        return refuse(error.message());
    auto inside = real.string(), base = root.string();
    if (!(inside.size() > base.size() && inside.starts_with(base) && (base.ends_with('/') || inside[base.size()] == '/')))
        return refuse(fmt::format("it leads out of {}", base));
    auto bytes = read_rest(*fd);
    if (!bytes)
        return refuse(bytes.error());
    return bytes;
}

// Puts both the listed and the requested paths into one form: backslashes become slashes, then a
// leading "//?/" or "/?/" is dropped. For example, \\?\C:\F\a.ttf gives C:/F/a.ttf.
std::string normalize_font_path(std::string_view text)
{
    std::string out(text);
    std::ranges::replace(out, '\\', '/');
    if (out.starts_with("//?/"))
        out.erase(0, 4);
    else if (out.starts_with("/?/"))
        out.erase(0, 3);
    return out;
}

// Finds the first "[" after the marker and collects its double-quoted strings until the first "]"
// outside a string. A backslash makes the next character literal, so the text
// ["a.ttf","C:\\f.ttf"] gives a.ttf and C:\f.ttf. A missing marker or bracket gives an empty list.
std::vector<std::string> parse_font_files(std::string_view text)
{
    std::vector<std::string> files;
    auto marker = text.find(R"(window["__fonts_files"])");
    if (marker == std::string_view::npos)
        return files;
    auto open = text.find('[', marker + std::string_view(R"(window["__fonts_files"])").size());
    if (open == std::string_view::npos)
        return files;
    bool in_string = false;
    std::string current;
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\' && i + 1 < text.size()) {
                current += text[++i];
            } else if (c == '"') {
                files.push_back(std::move(current));
                current.clear();
                in_string = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == ']') {
            break;
        }
    }
    return files;
}

FontAllowList::FontAllowList(path all_fonts_js)
    : m_file(std::move(all_fonts_js))
{
}

// Compares modification time, size and inode with the values of the last parse, and reparses only
// on a change. The parse runs under the mutex, so concurrent requests share one list. A file that
// cannot be stat-ed or read refuses every path. A failed read leaves the old stamp in place, so a
// changed file is read again on the next call.
bool FontAllowList::allowed(std::string_view requested)
{
    std::error_code error;
    auto modified = fs::last_write_time(m_file, error);
    if (error)
        return false;
    struct stat info {};
    if (::stat(m_file.c_str(), &info) != 0)
        return false;
    // Size and inode join the time: a rebuilt cache is renamed into place, and two writes within
    // one clock tick must not leave a stale list behind.
    Stamp stamp { modified, static_cast<std::uintmax_t>(info.st_size), static_cast<std::uint64_t>(info.st_ino) };

    std::lock_guard lock(m_mutex);
    if (!m_stamp || *m_stamp != stamp) {
        auto text = read_whole_file(m_file);
        if (!text)
            return false;
        m_fonts.clear();
        for (auto const& file : parse_font_files(*text))
            m_fonts.insert(normalize_font_path(file));
        m_stamp = stamp;
    }
    // The request is normalized like the entries, so both "/?/C:/f.ttf" and "C:\f.ttf" match a
    // listed "C:/f.ttf".
    return m_fonts.contains(normalize_font_path(requested));
}

// Fills the first four bytes, where every function here keeps an IPv4 address.
IpAddress IpAddress::v4_of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    IpAddress address;
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
}

// Tries dotted IPv4 first, then IPv6 text; the copy supplies the NUL-terminated string that
// inet_pton needs. Bracketed forms and zone suffixes are not accepted, so "[::1]" and
// "fe80::1%eth0" give nothing.
std::optional<IpAddress> parse_ip_address(std::string_view text)
{
    std::string owned(text);
    IpAddress address;
    if (::inet_pton(AF_INET, owned.c_str(), address.bytes.data()) == 1)
        return address;
    address.v6 = true;
    if (::inet_pton(AF_INET6, owned.c_str(), address.bytes.data()) == 1)
        return address;
    return std::nullopt;
}

// The buffer fits the longest IPv6 text form.
std::string to_string(IpAddress const& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
    return text;
}

namespace {

struct Prefix {
    IpAddress network;
    int bits;

    bool holds(IpAddress const& address) const
    {
        if (address.v6 != network.v6)
            return false;
        for (int bit = 0; bit < bits; ++bit) {
            auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
            if ((address.bytes[bit / 8] & mask) != (network.bytes[bit / 8] & mask))
                return false;
        }
        return true;
    }
};

std::vector<Prefix> prefixes(std::initializer_list<std::string_view> texts)
{
    std::vector<Prefix> out;
    for (auto text : texts) {
        auto slash = text.find('/');
        auto network = parse_ip_address(text.substr(0, slash));
        int bits = 0;
        std::from_chars(text.data() + slash + 1, text.data() + text.size(), bits);
        out.push_back({ *network, bits });
    }
    return out;
}

bool any_holds(std::vector<Prefix> const& table, IpAddress const& address)
{
    return std::ranges::any_of(table, [&](Prefix const& prefix) { return prefix.holds(address); });
}

// The IANA IPv4 special-purpose ranges that are not globally reachable (192.0.0.0/24 as a whole,
// its two anycast addresses included), the retired 6to4 relay range, multicast, and the reserved
// 240.0.0.0/4 with the broadcast address.
std::vector<Prefix> const& refused_v4()
{
    static auto const table = prefixes({ "0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
                                         "192.0.0.0/24", "192.0.2.0/24", "192.88.99.0/24", "192.168.0.0/16", "198.18.0.0/15",
                                         "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/4", "240.0.0.0/4" });
    return table;
}

// The IANA IPv6 special-purpose ranges that are not globally reachable. IPv4-compatible addresses
// (::/96, the loopback and unspecified addresses with them) are retired and refused whole; the
// site-local fec0::/10 goes with the link-local range.
std::vector<Prefix> const& refused_v6()
{
    static auto const table = prefixes({ "::/96", "64:ff9b:1::/48", "100::/64", "100:0:0:1::/64", "2001::/23", "2001:db8::/32", "3fff::/20",
                                         "5f00::/16", "fc00::/7", "fe80::/9", "ff00::/8" });
    return table;
}

// Globally reachable assignments inside the refused 2001::/23.
std::vector<Prefix> const& reachable_v6()
{
    static auto const table = prefixes({ "2001:1::1/128", "2001:1::2/128", "2001:1::3/128", "2001:3::/32", "2001:4:112::/48", "2001:20::/28",
                                         "2001:30::/28" });
    return table;
}

// Reads four bytes from offset as an IPv4 address, each XORed with flip. flip 0xFF undoes Teredo's
// inversion, so stored bytes 3F 57 FE FE give 192.168.1.1.
IpAddress v4_at(IpAddress const& address, std::size_t offset, std::uint8_t flip = 0)
{
    auto const& b = address.bytes;
    return IpAddress::v4_of(b[offset] ^ flip, b[offset + 1] ^ flip, b[offset + 2] ^ flip, b[offset + 3] ^ flip);
}

// The IPv4 addresses an IPv6 address stands for, when it is one of the translation or tunnel forms
// that reach an IPv4 host: IPv4-mapped, IPv4-translated, NAT64 (well-known prefix), 6to4 and
// Teredo (server, and client stored inverted).
std::optional<std::vector<IpAddress>> embedded_v4(IpAddress const& address)
{
    // Mapped, translated and NAT64 addresses keep the IPv4 address in bytes 12 to 15, and 6to4
    // keeps it in bytes 2 to 5. Teredo keeps its server in bytes 4 to 7 and its inverted client in
    // bytes 12 to 15.
    static auto const last_32 = prefixes({ "::ffff:0:0/96", "::ffff:0:0:0/96", "64:ff9b::/96" });
    static auto const six_to_four = prefixes({ "2002::/16" });
    static auto const teredo = prefixes({ "2001::/32" });
    if (any_holds(last_32, address))
        return std::vector { v4_at(address, 12) };
    if (any_holds(six_to_four, address))
        return std::vector { v4_at(address, 2) };
    if (any_holds(teredo, address))
        return std::vector { v4_at(address, 4), v4_at(address, 12, 0xFF) };
    return std::nullopt;
}

} // namespace

bool is_public_address(IpAddress const& address)
{
    if (!address.v6)
        return !any_holds(refused_v4(), address);
    if (auto inner = embedded_v4(address))
        return std::ranges::all_of(*inner, [](IpAddress const& v4) { return is_public_address(v4); });
    if (any_holds(reachable_v6(), address))
        return true;
    return !any_holds(refused_v6(), address);
}

// Asks getaddrinfo for stream addresses of either family and keeps each distinct address once, in
// the order given; other families are skipped. A failed lookup returns the gai_strerror text. A
// successful lookup can still return an empty list, which fetch refuses.
Result<std::vector<IpAddress>> system_resolve(std::string const& host, std::uint16_t port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    auto port_text = std::to_string(port);
    int status = ::getaddrinfo(host.c_str(), port_text.c_str(), &hints, &found);
    if (status != 0)
        return fail(::gai_strerror(status));
    std::vector<IpAddress> addresses;
    for (auto* item = found; item; item = item->ai_next) {
        IpAddress address;
        if (item->ai_family == AF_INET) {
            auto const* in = reinterpret_cast<sockaddr_in const*>(item->ai_addr);
            std::memcpy(address.bytes.data(), &in->sin_addr, 4);
        } else if (item->ai_family == AF_INET6) {
            auto const* in = reinterpret_cast<sockaddr_in6 const*>(item->ai_addr);
            address.v6 = true;
            std::memcpy(address.bytes.data(), &in->sin6_addr, 16);
        } else {
            continue;
        }
        if (std::ranges::find(addresses, address) == addresses.end())
            addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

namespace {

using Clock = std::chrono::steady_clock;

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl_global_init must run before other curl use and must not run concurrently; call_once runs it
// once for all Downloaders.
void init_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Copies a part out of the URL handle and frees curl's string. A part the URL lacks gives nothing.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0)
{
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value)
        return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}


// Allows only tab and printable ASCII. Its callers treat a value with control or non-ASCII bytes
// as absent.
bool is_visible_header_text(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
    });
}

// Looks at the media type before any parameters, trimmed and lowercased. "Image/PNG; charset=x"
// passes, while a bare "image/" does not.
bool is_image_type(std::string_view content_type)
{
    auto essence = lower_ascii(trim_white_space(content_type.substr(0, content_type.find(';'))));
    return essence.starts_with("image/") && essence.size() > 6;
}

// One request and its answer.
struct Hop {
    // Both pointers borrow from fetch for the duration of one transfer.
    DownloadOptions const* options = nullptr;
    std::vector<IpAddress> const* checked = nullptr;
    // Holds the status of the last status line seen, so a 100 Continue gives way to the final
    // status.
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool stopped = false;   // the answer is not one whose body we want
    // Set when the body would exceed max_body; fetch reports it as too large.
    bool too_large = false;

    // Names were lowercased on arrival, so callers pass lowercase names. Of repeated headers, the
    // first wins.
    std::optional<std::string> header(std::string_view name) const
    {
        for (auto const& [key, value] : headers)
            if (key == name)
                return value;
        return std::nullopt;
    }

    std::string content_type() const
    {
        auto value = header("content-type");
        return value && is_visible_header_text(*value) ? *value : std::string();
    }
};

// curl calls this once per header line, CRLF included, and trimming removes the CRLF from values.
// The status is the three characters after the first space, so "HTTP/1.1 302 Found" gives 302.
// Lines without a colon, such as the blank end line, are ignored. Returning the full length lets
// the transfer continue.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* hop = static_cast<Hop*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new answer (after an interim one) starts its own header set.
        hop->headers.clear();
        auto space = line.find(' ');
        if (space != std::string_view::npos)
            hop->status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        return line.size();
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
        hop->headers.emplace_back(lower_ascii(trim_white_space(line.substr(0, colon))), std::string(trim_white_space(line.substr(colon + 1))));
    return line.size();
}

// The status and type are judged once, on the first chunk, while the body is still empty.
// Returning CURL_WRITEFUNC_ERROR ends the transfer, and stopped tells fetch that this end was
// chosen here. The status and headers then decide the outcome; a 302, for example, ends here and
// is followed afterwards.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* hop = static_cast<Hop*>(user);
    std::size_t length = size * count;
    if (hop->body.empty()) {
        // Only a successful image answer has a body worth reading; the others are judged by status
        // and headers after the transfer.
        if (hop->status < 200 || hop->status > 299 || !is_image_type(hop->content_type())) {
            hop->stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    // Counts the bytes already kept plus this chunk. A body of exactly max_body bytes passes, and
    // one byte more fails.
    if (hop->body.size() + length > hop->options->max_body) {
        hop->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    hop->body.append(data, length);
    return length;
}

// The last guard: whatever curl was told, it may only open a connection to an address we checked.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address)
{
    // Only the main connection socket may be opened. The address curl picked must be one resolved
    // and checked for this hop, and it must still pass address_allowed; failing either test
    // refuses the socket, which fails the transfer. SOCK_CLOEXEC keeps the socket out of child
    // processes.
    auto* hop = static_cast<Hop*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKET_BAD;
    IpAddress target;
    if (address->family == AF_INET) {
        std::memcpy(target.bytes.data(), &reinterpret_cast<sockaddr_in const*>(&address->addr)->sin_addr, 4);
    } else if (address->family == AF_INET6) {
        target.v6 = true;
        std::memcpy(target.bytes.data(), &reinterpret_cast<sockaddr_in6 const*>(&address->addr)->sin6_addr, 16);
    } else {
        return CURL_SOCKET_BAD;
    }
    if (std::ranges::find(*hop->checked, target) == hop->checked->end() || !hop->options->address_allowed(target))
        return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string resolve_entry(std::string const& host, std::uint16_t port, std::vector<IpAddress> const& addresses)
{
    std::string entry = fmt::format("{}:{}:", host, port);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0)
            entry += ',';
        entry += addresses[i].v6 ? fmt::format("[{}]", to_string(addresses[i])) : to_string(addresses[i]);
    }
    return entry;
}

} // namespace

Downloader::Downloader(DownloadOptions options)
    : m_options(std::move(options))
{
    init_curl_once();
}

// One deadline covers the whole redirect chain. Each pass checks the current URL, runs a single
// GET with the time left, and then either follows a 3xx location, fails, or returns the body.
Result<std::string> Downloader::fetch(std::string const& url_text) const
{
    auto deadline = Clock::now() + m_options.total_time;
    UrlHandle url(curl_url());
    if (!url)
        return fail("out of memory");
    if (auto parsed = curl_url_set(url.get(), CURLUPART_URL, url_text.c_str(), CURLU_NON_SUPPORT_SCHEME); parsed != CURLUE_OK)
        return fail(curl_url_strerror(parsed));

    int redirects = 0;
    for (;;) {
        // Checked on every pass because a redirect can lead to any scheme.
        // CURLU_NON_SUPPORT_SCHEME lets such URLs parse, so they fail here with the scheme named.
        auto scheme = lower_ascii(url_part(url.get(), CURLUPART_SCHEME).value_or(""));
        if (scheme != "http" && scheme != "https")
            return fail(fmt::format("scheme not allowed: {}", scheme));
        auto host = url_part(url.get(), CURLUPART_HOST);
        if (!host || host->empty())
            return fail("No host name in the URL");
        // CURLU_DEFAULT_PORT supplies the scheme's port when the URL names none, such as 443 for
        // https.
        auto port_text = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
        if (!port_text)
            return fail("No port number in the URL");
        auto port = static_cast<std::uint16_t>(std::strtoul(port_text->c_str(), nullptr, 10));

        // Literal hosts are also passed to resolve and checked the same way; only name hosts get a
        // pinning entry. Brackets are removed first, so "[::1]" is resolved as "::1".
        bool literal = host->starts_with('[') || parse_ip_address(*host).has_value();
        std::string bare_host = host->starts_with('[') ? host->substr(1, host->size() - 2) : *host;
        if (auto zone = bare_host.find('%'); host->starts_with('[') && zone != std::string::npos)
            bare_host.erase(zone);
        auto addresses = m_options.resolve(bare_host, port);
        if (!addresses)
            return fail(addresses.error());
        // An empty answer, or any single address that is not allowed, refuses the whole host. A
        // name with one private address among public ones is therefore refused.
        if (addresses->empty() || !std::ranges::all_of(*addresses, m_options.address_allowed))
            return fail(fmt::format("host not allowed: {}", *host));

        // The time left is recomputed on every pass, so redirects share one total_time budget. A
        // budget used up between hops fails before any connection.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return fail("timed out");

        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl)
            return fail("out of memory");
        Hop hop { .options = &m_options, .checked = &*addresses };
        char error_text[CURL_ERROR_SIZE] = {};
        // A name is pinned to the addresses just checked; curl never asks the resolver itself.
        std::unique_ptr<curl_slist, SlistDeleter> pinned;
        if (!literal)
            pinned.reset(curl_slist_append(nullptr, resolve_entry(*host, port, *addresses).c_str()));
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_CURLU, url.get());
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        // curl never follows redirects itself, so each new location first passes the checks above.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // A proxy would resolve the name itself, out of reach of the address check.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(c, CURLOPT_RESOLVE, pinned.get());
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &hop);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        // This rejects early when the server states a larger length. on_body still counts the
        // bytes of answers that state none.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_options.max_body));
        // Keeps curl from using signals for its timeouts, which matters when several threads
        // fetch.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, fmt::format("{}/{}", config::kProductName, config::kVersion).c_str());
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

        CURLcode result = curl_easy_perform(c);
        // Size failures are reported first, because an abort in on_body also makes
        // curl_easy_perform fail.
        if (hop.too_large || result == CURLE_FILESIZE_EXCEEDED)
            return fail(fmt::format("response body larger than {} bytes", m_options.max_body));
        // An abort chosen in on_body is not an error by itself; the status and type checks below
        // decide the outcome.
        if (result != CURLE_OK && !hop.stopped)
            return fail(error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(result)));

        if (hop.status >= 300 && hop.status <= 399) {
            auto location = hop.header("location");
            if (!location || !is_visible_header_text(*location))
                return fail(fmt::format("redirect {} without a location", hop.status));
            // Setting a possibly relative location on the same handle resolves it against the
            // current URL. The count is checked after parsing, so max_redirects redirects are
            // followed and the next one fails.
            if (auto moved = curl_url_set(url.get(), CURLUPART_URL, location->c_str(), CURLU_NON_SUPPORT_SCHEME); moved != CURLUE_OK)
                return fail(curl_url_strerror(moved));
            if (++redirects > m_options.max_redirects)
                return fail("too many redirects");
            continue;
        }
        if (hop.status < 200 || hop.status > 299)
            return fail(fmt::format("status {}", hop.status));
        // Checked again here because a 2xx answer with an empty body never calls on_body.
        if (!is_image_type(hop.content_type()))
            return fail(fmt::format("not an image: {}", hop.content_type()));
        // An image answer without a body returns an empty string.
        return std::move(hop.body);
    }
}

} // namespace vz
