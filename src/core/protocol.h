#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "file_read.h"
#include "protocol_limits.h"
#include "result.h"
#include "scheme_response.h"
#include "text.h"

namespace vz {

using std::filesystem::path;

class AssetTable;
struct AppState;

// The `ascdesktop` scheme: document pictures, fonts, the font list, dictionaries, and copies of
// pictures into the open document's media folder.

// The request path of a scheme URL: the first matching prefix and a leading "localhost/" removed,
// then percent-decoded (the undecoded text when the decoded bytes are not UTF-8).
std::string request_path_of(std::string_view uri);

// docmedia/<instance>/<n>/media/<file>, found anywhere in a path.
struct MediaAddress {
    std::string instance;
    std::uint64_t number = 0;
    std::string file;
};
std::optional<MediaAddress> parse_media_address(std::string_view text);

std::string_view media_content_type(std::string_view file_name);
std::string_view file_route_content_type(std::string_view file_name);

// The file name a download is stored under, from the last segment of its URL.
std::string download_file_name(std::string_view url);

// Stores bytes in a folder under the wanted name, or <stem>_1<ext>, <stem>_2<ext>, ...; a file
// with the same bytes already there is reused. Each name is claimed by linking a complete file in
// without replacing, so concurrent stores never overwrite each other and never see half a file.
Result<std::string> store_unique(path const& folder, std::string_view wanted, std::string_view bytes);

class ProtocolHandler {
public:
    ProtocolHandler(AppState& state, AssetTable const& assets, path resource_folder, Downloader downloader = Downloader {});

    // The whole answer to one request; never waits for the page.
    SchemeResponse respond(std::string_view uri);

private:
    SchemeResponse document_media(std::string_view request);
    SchemeResponse import_media(std::string_view request);
    SchemeResponse copy_to_media(std::string_view rest);
    SchemeResponse download_to_media(std::string_view url);
    SchemeResponse dictionary(std::string_view request);
    SchemeResponse file_route(std::string_view request);

    AppState& m_state;
    AssetTable const& m_assets;
    path m_resource_folder;
    Downloader m_downloader;
    FontAllowList m_fonts;
};

} // namespace vz
