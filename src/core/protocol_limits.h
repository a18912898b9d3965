#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace vz {

using std::filesystem::path;

// What the desktop scheme may read, copy or fetch on behalf of the page.

inline constexpr std::array<std::string_view, 11> kPictureExtensions { "png", "jpg", "jpeg", "gif", "bmp", "webp",
                                                                        "svg", "tif", "tiff", "emf", "wmf" };

// The extension without its dot, in lower case; empty when there is none.
std::string lowered_extension(path const& file);

// The extension, lower-cased, is one of the eleven picture extensions.
bool is_picture_extension(path const& file);

// The path equals a granted path component by component and names a picture.
bool is_granted_picture(path const& file, std::span<path const> granted);

// The path when it has at least one component and every component is a plain name: no root, no
// drive, no "." or "..", no NUL. Backslashes separate components too, as they do on Windows, and
// the empty components of doubled separators are dropped.
std::optional<path> plain_relative_path(std::string_view text);

// The content of folder/relative when the file really opened lies inside the folder: a symbolic
// link placed below the folder cannot lead the read out of it (links above it, in the folder's own
// path, are the installer's business and are followed). "Cannot read <path>: <reason>" otherwise.
Result<std::string> read_file_inside(path const& folder, path const& relative);

// "\" becomes "/", then a leading "//?/" (else "/?/") goes.
std::string normalize_font_path(std::string_view text);

// The strings of the window["__fonts_files"] array of a generated font list, as written.
std::vector<std::string> parse_font_files(std::string_view all_fonts_js);

// The font files the generated font list names: the only absolute paths the scheme reads. Rebuilt
// whenever the list on disk changes; the lock covers the check and the rebuild, so concurrent first
// requests build it once.
class FontAllowList {
public:
    explicit FontAllowList(path all_fonts_js);

    bool allowed(std::string_view requested);

private:
    struct Stamp {
        std::filesystem::file_time_type modified;
        std::uintmax_t size;
        std::uint64_t inode;
        bool operator==(Stamp const&) const = default;
    };

    path m_file;
    std::mutex m_mutex;
    std::optional<Stamp> m_stamp;
    std::set<std::string, std::less<>> m_fonts;
};

// One IPv4 or IPv6 address.
struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes {}; // IPv4 in the first four

    static IpAddress v4_of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
    bool operator==(IpAddress const&) const = default;
};

std::optional<IpAddress> parse_ip_address(std::string_view text);
std::string to_string(IpAddress const& address);

// False for every address the IANA special-purpose registries mark as not globally reachable
// (private, shared, loopback, link-local, documentation, benchmarking, reserved...), for multicast,
// and for IPv6 forms that carry such an IPv4 address (mapped, translated, NAT64, 6to4, Teredo).
bool is_public_address(IpAddress const& address);

using AddressPolicy = std::function<bool(IpAddress const&)>;
// Host (without IPv6 brackets) and port to addresses; the error is the resolver's text.
using Resolver = std::function<Result<std::vector<IpAddress>>(std::string const& host, std::uint16_t port)>;

Result<std::vector<IpAddress>> system_resolve(std::string const& host, std::uint16_t port);

inline constexpr std::size_t kMaxDownloadBytes = 52'428'800;

struct DownloadOptions {
    AddressPolicy address_allowed = is_public_address;
    Resolver resolve = system_resolve;
    std::chrono::milliseconds total_time = std::chrono::seconds(15);
    int max_redirects = 5;
    std::size_t max_body = kMaxDownloadBytes;
};

// Fetches one web image under the download limits. Every hop resolves its host once, checks every
// address, and then connects only to those checked addresses, so a name that resolves differently
// the second time cannot lead the connection anywhere else.
class Downloader {
public:
    explicit Downloader(DownloadOptions options = {});

    // The body, or the reason the download was refused.
    Result<std::string> fetch(std::string const& url) const;

private:
    DownloadOptions m_options;
};

} // namespace vz
