/*
 * Serves the page's files from a Brotli-compressed blob embedded with a sorted index, for the
 * app's own URL scheme. A request path is normalised into a key, looked up under a few candidate
 * names, with /index.html as the last resort, decompressed and given a content type. HTML
 * responses also carry the configured Content-Security-Policy header. The table only views the
 * index and blob it is given, so both must outlive it.
 */
#include "assets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fmt/format.h>
#include <utility>

#include <brotli/decode.h>

#include "config.h"
#include "log.h"
#include "text.h"

namespace vz {

AssetTable::AssetTable(std::span<AssetEntry const> sorted_index, std::span<unsigned char const> blob)
    : m_index(sorted_index)
    , m_blob(blob)
{
}

// Binary search by key; correct only because the index is sorted by key. An absent key gives
// nullptr.
AssetEntry const* AssetTable::find(std::string_view key) const
{
    auto it = std::ranges::lower_bound(m_index, key, {}, &AssetEntry::key);
    if (it == m_index.end() || it->key != key)
        return nullptr;
    return &*it;
}

std::optional<std::string> AssetTable::read(std::string_view key) const
{
    auto const* entry = find(key);
    if (!entry)
        return std::nullopt;
    return read(*entry);
}

// Refuses an entry whose compressed range runs past the blob. The output is preallocated to the
// recorded size, and the result counts only if the stream decodes to exactly that many bytes; any
// other length, or a damaged stream, gives nullopt.
std::optional<std::string> AssetTable::read(AssetEntry const& entry) const
{
    if (entry.offset + entry.compressed_size > m_blob.size())
        return std::nullopt;
    std::string out(entry.size, '\0');
    std::size_t decoded_size = out.size();
    auto status = BrotliDecoderDecompress(entry.compressed_size, m_blob.data() + entry.offset, &decoded_size,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry.size)
        return std::nullopt;
    return out;
}

// Query and fragment are cut off before decoding, so "/app/page?x=1#top" becomes the key
// "/app/page", and "page" becomes "/page".
std::string normalize_asset_key(std::string_view request_path)
{
    auto key = percent_decode(request_path.substr(0, request_path.find_first_of("?#")));
    if (!key.starts_with('/'))
        key.insert(0, "/");
    return key;
}

std::string_view content_type_for(std::string_view key)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kTypes { {
        { ".html", "text/html" },
        { ".htm", "text/html" },
        { ".js", "application/javascript" },
        { ".mjs", "application/javascript" },
        { ".css", "text/css" },
        { ".json", "application/json" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".gif", "image/gif" },
        { ".svg", "image/svg+xml" },
        { ".ico", "image/x-icon" },
        { ".webp", "image/webp" },
        { ".bmp", "image/bmp" },
        { ".ttf", "font/ttf" },
        { ".otf", "font/otf" },
        { ".woff", "font/woff" },
        { ".woff2", "font/woff2" },
        { ".wasm", "application/wasm" },
        { ".txt", "text/plain" },
        { ".md", "text/markdown" },
        { ".xml", "application/xml" },
        { ".bin", "application/octet-stream" },
        { ".aff", "application/octet-stream" },
        { ".dic", "application/octet-stream" },
        { ".map", "application/json" },
    } };
    // Only the last path segment is searched for a dot, so "/v1.2/app" has no extension and is
    // served as octet-stream. The extension is lowercased first, so ".PNG" matches ".png".
    // "archive.tar.gz" yields ".gz", which is not listed.
    auto slash = key.rfind('/');
    auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    auto extension = lower_ascii(name.substr(dot));
    for (auto const& [suffix, type] : kTypes) {
        if (suffix == extension)
            return type;
    }
    return "application/octet-stream";
}

std::optional<AssetResponse> serve_asset(AssetTable const& table, std::string_view request_path)
{
    auto key = normalize_asset_key(request_path);
    // A folder address names its index page.
    std::string folder_index = key.ends_with('/') ? key + "index.html" : key + "/index.html";
    std::string candidates[] = { key, key + ".html", folder_index };

    AssetEntry const* entry = nullptr;
    for (auto const& candidate : candidates) {
        if ((entry = table.find(candidate)))
            break;
    }
    std::optional<std::string> missing;
    // Any other key falls back to /index.html: it is logged and recorded in missing_key, and
    // served with status 200 by app_scheme_response. Only when /index.html is also absent, or a
    // body fails to decode, is there no response.
    if (!entry) {
        entry = table.find("/index.html");
        if (!entry)
            return std::nullopt;
        missing = key;
        log_line(fmt::format("[ASSET] not found key={} served={}", key, entry->key));
    }
    auto body = table.read(*entry);
    if (!body)
        return std::nullopt;
    // The type comes from the key actually served, so a fallback to /index.html is served as HTML.
    auto type = content_type_for(entry->key);
    return AssetResponse {
        .key = std::string(entry->key),
        .body = std::move(*body),
        .content_type = type,
        .is_html = type == "text/html",
        .missing_key = std::move(missing),
    };
}

SchemeResponse app_scheme_response(AssetTable const& table, std::string_view request_path)
{
    auto served = serve_asset(table, request_path);
    if (!served)
        return { .status = 404, .content_type = "text/plain", .body = "not found" };
    SchemeResponse response { .status = 200, .content_type = std::string(served->content_type), .body = std::move(served->body) };
    // The security policy header is added only to HTML responses.
    if (served->is_html)
        response.headers.emplace_back("Content-Security-Policy", std::string(config::kContentSecurityPolicy));
    return response;
}

} // namespace vz
