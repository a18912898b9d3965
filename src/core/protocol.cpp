/*
 * Answers requests of the custom URL scheme. respond strips the scheme prefix, picks one route by
 * the leading segment of the decoded path, and then adds the page-origin header to every answer
 * and a no-store header to every route except plain files. The media routes read pictures of the
 * open document, import pictures from another instance's document, or copy granted pictures into
 * the current instance's media folder. A docmedia address must name the instance and document
 * number that are open now. Downloads go through the injected Downloader and are stored with
 * store_unique. Plain files come from the font allow-list for absolute paths, or from resource
 * folders through read_file_inside.
 */
#include "protocol.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <fmt/format.h>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_state.h"
#include "assets.h"
#include "config.h"
#include "dictionaries.h"
#include "file_ops.h"
#include "log.h"
#include "temp_layout.h"
#include "utf8.h"
#include "x2t_task.h"
#include "text.h"

namespace vz {

namespace fs = std::filesystem;

namespace {

// Of the last component only.
std::string_view extension_of(std::string_view name)
{
    // Cuts the name down to its last path component so that a dot in a folder name is never taken:
    // "a.b/c" gives no extension, and "x/p.png" gives ".png". The extension keeps its dot and its
    // case, so ".PNG" matches none of the lowercase tests of the callers.
    if (auto slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// Turns an errno value into its text through the generic category, for the error messages of
// store_unique.
std::string system_error_text(int code)
{
    return std::generic_category().message(code);
}

// Builds an answer without headers; respond adds the common headers once the route has answered.
SchemeResponse answer(int status, std::string body = {}, std::string content_type = {})
{
    return SchemeResponse { .status = status, .content_type = std::move(content_type), .body = std::move(body), .headers = {} };
}

SchemeResponse text(std::string body)
{
    return answer(200, std::move(body), "text/plain");
}

SchemeResponse forbidden()
{
    return answer(403, "Forbidden");
}

SchemeResponse not_found()
{
    return answer(404, "Not Found");
}

// Decodes one UTF-8 sequence of valid text; advances i.
char32_t next_code_point(std::string_view text, std::size_t& i)
{
    // The lead byte gives the length: below 0x80 it is one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four. The mask keeps only the payload bits, so for length 2 it is 0x3F >> 1 =
    // 0x1F. Each continuation byte adds six bits: "é" (C3 A9) gives (0x03 << 6) | 0x29 = 0xE9.
    auto byte = static_cast<unsigned char>(text[i]);
    int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? byte : byte & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < text.size(); ++k)
        value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    return value;
}

// ASCII is decided by hand, so the answer for ASCII does not depend on any locale.
bool is_unicode_alnum(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // The C.UTF-8 locale of the C library carries the Unicode letter and digit classes.
    static locale_t const utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // The locale is created once on first use and then kept. If it cannot be created, every
    // non-ASCII code point counts as not alphanumeric.
    return utf8 && ::iswalnum_l(static_cast<wint_t>(c), utf8);
}

// Numbers the staging files of store_unique. Together with the process id it gives each staging
// name its own value across threads and across processes that share the folder.
std::atomic<std::uint64_t> g_store_counter { 0 };

} // namespace

// The prefixes are tried in order and the first match wins. A URI with none of them gives an empty
// path, which file_route answers as forbidden. For example, a rest of "localhost/fonts/a%20b.ttf"
// after the prefix gives "fonts/a b.ttf".
std::string request_path_of(std::string_view uri)
{
    // The three-slash form goes first: it would otherwise match the two-slash one and keep a "/".
    static constexpr std::array<std::string_view, 4> prefixes { "ascdesktop:///", "ascdesktop://", "http://ascdesktop.localhost/",
                                                                 "https://ascdesktop.localhost/" };
    std::string_view rest;
    bool matched = false;
    for (auto prefix : prefixes) {
        if (uri.starts_with(prefix)) {
            rest = uri.substr(prefix.size());
            matched = true;
            break;
        }
    }
    if (!matched)
        return {};
    if (rest.starts_with("localhost/"))
        rest.remove_prefix(std::string_view("localhost/").size());
    auto decoded = percent_decode(rest);
    // When the decoded bytes are not UTF-8 (for example "%FF"), the undecoded rest is kept,
    // percent signs included.
    return is_valid_utf8(decoded) ? decoded : std::string(rest);
}

// Splits the text after the first "docmedia/" into three slash-ended parts plus a last part
// holding the rest. For example, "x/docmedia/<id>/7/media/p.png" gives number 7 and file "p.png".
// A file part that still contains a slash, such as "a/b.png", is refused below.
std::optional<MediaAddress> parse_media_address(std::string_view text)
{
    constexpr std::string_view marker = "docmedia/";
    auto at = text.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    auto rest = text.substr(at + marker.size());
    std::array<std::string_view, 4> parts;
    for (std::size_t i = 0; i < 3; ++i) {
        auto slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        parts[i] = rest.substr(0, slash);
        rest.remove_prefix(slash + 1);
    }
    parts[3] = rest;

    if (!parse_instance_id(parts[0]))
        return std::nullopt;
    if (parts[1].empty() || !std::ranges::all_of(parts[1], [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t number = 0;
    // The digit test above rejects empty text and signs; from_chars then rejects numbers that
    // overflow 64 bits, such as "99999999999999999999".
    auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), number);
    if (error != std::errc() || end != parts[1].data() + parts[1].size())
        return std::nullopt;
    if (parts[2] != "media")
        return std::nullopt;
    auto file = parts[3];
    // The explicit four-byte view is needed because a plain literal would end at its NUL, and the
    // NUL would never be searched for.
    if (file.empty() || file == "." || file == ".." || file.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
        return std::nullopt;
    return MediaAddress { std::string(parts[0]), number, std::string(file) };
}

// The type is chosen by the case-sensitive extension of the last component. A missing or unknown
// extension gives application/octet-stream.
std::string_view media_content_type(std::string_view file_name)
{
    auto extension = extension_of(file_name);
    if (extension == ".png")
        return "image/png";
    if (extension == ".jpg" || extension == ".jpeg")
        return "image/jpeg";
    if (extension == ".gif")
        return "image/gif";
    if (extension == ".svg")
        return "image/svg+xml";
    if (extension == ".bmp")
        return "image/bmp";
    if (extension == ".webp")
        return "image/webp";
    return "application/octet-stream";
}

// Adds the types that only the file route serves and then falls back to the picture table. Both
// .ttf and .otf are sent as font/ttf.
std::string_view file_route_content_type(std::string_view file_name)
{
    auto extension = extension_of(file_name);
    if (extension == ".tif" || extension == ".tiff")
        return "image/tiff";
    if (extension == ".ico")
        return "image/x-icon";
    if (extension == ".ttf" || extension == ".otf")
        return "font/ttf";
    if (extension == ".js")
        return "application/javascript";
    return media_content_type(file_name);
}

std::string download_file_name(std::string_view url)
{
    auto slash = url.rfind('/');
    auto last = slash == std::string_view::npos ? url : url.substr(slash + 1);
    last = last.substr(0, last.find('?'));
    std::string name;
    std::size_t i = 0;
    while (i < last.size()) {
        auto start = i;
        char32_t c = next_code_point(last, i);
        if (c == '-' || c == '.' || c == '_' || is_unicode_alnum(c))
            name.append(last.substr(start, i - start));
    }
    // Only dots would name the folder itself or its parent.
    if (name.find_first_not_of('.') == std::string::npos)
        return "download.jpg";
    return name;
}

Result<std::string> store_unique(path const& folder, std::string_view wanted, std::string_view bytes)
{
    // The NUL is found through a two-byte view, since a plain literal would end before it.
    if (wanted.empty() || wanted == "." || wanted == ".." || wanted.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return fail(fmt::format("Cannot store {}: not a file name", wanted));
    // The name is split at its last dot unless that dot is the first character. So ".bashrc" has
    // no extension, and "a.tar.gz" splits into "a.tar" and ".gz", whose next candidate is
    // "a.tar_1.gz".
    auto dot = wanted.rfind('.');
    bool has_extension = dot != std::string_view::npos && dot != 0;
    auto stem = has_extension ? wanted.substr(0, dot) : wanted;
    auto extension = has_extension ? wanted.substr(dot) : std::string_view();

    // The bytes are complete on disk before any name points at them: a concurrent store that finds
    // the name taken compares against the whole file.
    auto staging = folder / fmt::format(".store-{}-{}.tmp", ::getpid(), g_store_counter++);
    // O_EXCL makes the open fail rather than reuse a leftover file of the same name. The umask
    // then narrows the 0644 mode.
    int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(fmt::format("Cannot write {}: {}", staging.string(), system_error_text(errno)));
    std::size_t written = 0;
    // write may take fewer bytes than asked, so the loop resumes at the offset reached. An
    // interrupted call is retried; any other error removes the staging file.
    while (written < bytes.size()) {
        auto put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            int code = errno;
            ::close(fd);
            ::unlink(staging.c_str());
            return fail(fmt::format("Cannot write {}: {}", staging.string(), system_error_text(code)));
        }
        written += static_cast<std::size_t>(put);
    }
    // close can report a late write error, so its failure is handled like a failed write.
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(staging.c_str());
        return fail(fmt::format("Cannot write {}: {}", staging.string(), system_error_text(code)));
    }

    // The placeholder is always replaced. The loop ends only on a successful link, an error other
    // than EEXIST, or an existing file with equal bytes.
    Result<std::string> outcome = fail("");
    for (std::uint64_t number = 0;; ++number) {
        auto name = number == 0 ? std::string(wanted) : fmt::format("{}_{}{}", stem, number, extension);
        auto target = folder / name;
        // link gives the complete staging file a second name and fails with EEXIST instead of
        // replacing, so each name is claimed at most once. For example, with "p.png" and "p_1.png"
        // holding other bytes, the third try claims "p_2.png".
        if (::link(staging.c_str(), target.c_str()) == 0) {
            outcome = name;
            break;
        }
        if (errno != EEXIST) {
            outcome = fail(fmt::format("Cannot write {}: {}", target.string(), system_error_text(errno)));
            break;
        }
        // A taken name is reused only when its whole content equals the new bytes. An entry that
        // cannot be read counts as different, and the next number is tried.
        auto existing = read_regular_file(target);
        if (existing && *existing == bytes) {
            outcome = name;
            break;
        }
    }
    ::unlink(staging.c_str());
    // The staging name is gone by now; a claimed name still holds the bytes through its own link.
    return outcome;
}

// The font allow-list watches the same generated font list that file_route serves, under the temp
// root.
ProtocolHandler::ProtocolHandler(AppState& state, AssetTable const& assets, path resource_folder, Downloader downloader)
    : m_state(state)
    , m_assets(assets)
    , m_resource_folder(std::move(resource_folder))
    , m_downloader(std::move(downloader))
    , m_fonts(state.temp_root / "fontdata" / "AllFonts.js")
{
}

// The copy and download routes receive the text after their prefix, while the other routes receive
// the whole path. Only plain files may be cached; every per-document or generated answer carries
// no-store.
SchemeResponse ProtocolHandler::respond(std::string_view uri)
{
    auto request = request_path_of(uri);
    SchemeResponse response;
    bool no_store = true;
    if (request.starts_with("docmedia/")) {
        response = document_media(request);
    } else if (request == "doc-key" || request == "doc-key/") {
        response = text(document_key(m_state));
    } else if (request.starts_with("import-media/")) {
        response = import_media(request);
    } else if (request.starts_with("copy-to-media/")) {
        response = copy_to_media(std::string_view(request).substr(std::string_view("copy-to-media/").size()));
    } else if (request.starts_with("download-to-media/")) {
        response = download_to_media(std::string_view(request).substr(std::string_view("download-to-media/").size()));
    } else if (request.starts_with("dictionaries/")) {
        response = dictionary(request);
    } else {
        response = file_route(request);
        no_store = false;
    }
    // Added to every answer, errors included.
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(config::kPageOrigin));
    if (no_store)
        response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

// Serves only addresses of the instance and document number that are open now. An older document's
// picture URL therefore gives 404 even when the same file name exists in the media folder.
SchemeResponse ProtocolHandler::document_media(std::string_view request)
{
    auto address = parse_media_address(request);
    if (!address || address->instance != m_state.instance_id || address->number != m_state.doc_seq.get())
        return not_found();
    auto bytes = read_file_inside(m_state.instance_folder / "media", address->file);
    if (!bytes)
        return not_found();
    return answer(200, std::move(*bytes), std::string(media_content_type(address->file)));
}

// Answers with the name under which the addressed picture can now be found in this document's
// media folder. For the open document itself, the name is returned when the file exists, without
// copying. Otherwise the bytes are read from the other instance and stored through store_unique,
// which may add a _N suffix or reuse an equal file.
SchemeResponse ProtocolHandler::import_media(std::string_view request)
{
    auto address = parse_media_address(request.substr(std::string_view("import-media/").size()));
    if (!address)
        return not_found();

    std::optional<std::string> stored;
    auto own_media = m_state.instance_folder / "media";
    if (address->instance == m_state.instance_id && address->number == m_state.doc_seq.get()) {
        std::error_code error;
        if (fs::exists(own_media / address->file, error))
            stored = address->file;
    } else {
        auto folder = instance_folder(m_state.temp_root, address->instance);
        std::optional<std::string> source;
        // The other document may be replaced while we read: its number must hold on both sides.
        if (read_doc_seq(folder) == address->number) {
            auto bytes = read_file_inside(folder / "media", address->file);
            if (bytes && read_doc_seq(folder) == address->number)
                source = std::move(*bytes);
        }
        // Used when the live read failed or the number changed in between: the folder that
        // previous_media_folder gives for that number is read instead.
        if (!source) {
            if (auto bytes = read_file_inside(previous_media_folder(folder, address->number), address->file))
                source = std::move(*bytes);
        }
        if (source) {
            std::error_code error;
            fs::create_directories(own_media, error);
            if (!error) {
                if (auto name = store_unique(own_media, address->file, *source))
                    stored = std::move(*name);
            }
        }
    }
    if (!stored) {
        log_line(fmt::format("[PASTE] source gone {}", request));
        return not_found();
    }
    log_line(fmt::format("[PASTE] imported {} -> {}", request, *stored));
    return text(std::move(*stored));
}

// Copies a picture into the media folder and answers with its new name. An absolute path is taken
// only when the picked-image list or the pasted-picture list holds that exact path and it has a
// picture extension. Any other text names a file of the converted insert's media folder by its
// last component alone, so "a/../b.png" reads insert_tmp/media/b.png.
SchemeResponse ProtocolHandler::copy_to_media(std::string_view rest)
{
    auto media = m_state.instance_folder / "media";
    std::error_code error;
    fs::create_directories(media, error);

    path source;
    if (rest.starts_with('/')) {
        path requested { std::string(rest) };
        // Picked first, then pasted, always in this order; both are released before any file work.
        bool granted = m_state.picked_image_files.with([&](std::vector<path> const& picked) {
            return m_state.granted_pasted_pictures.with([&](std::vector<path> const& pasted) {
                return is_granted_picture(requested, picked) || is_granted_picture(requested, pasted);
            });
        });
        if (!granted) {
            log_line(fmt::format("[COPY] refused {}: not picked nor on clipboard", rest));
            return forbidden();
        }
        source = std::move(requested);
    } else {
        // A relative path can only name a picture of the converted insert.
        auto last = rest.substr(rest.find_last_of("/\\") == std::string_view::npos ? 0 : rest.find_last_of("/\\") + 1);
        if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string_view::npos)
            return answer(500, "Copy failed");
        source = m_state.instance_folder / "insert_tmp" / "media" / std::string(last);
    }

    auto name = copy_into_media(source, media);
    if (!name)
        return answer(500, "Copy failed");
    return text(std::move(*name));
}

// Downloads an image and files it twice: once under a unique name in media, and once in downloads
// under that same name. The answer is the full path of the downloads copy. Every failure is logged
// with its reason, but the page always gets the same 500 text.
SchemeResponse ProtocolHandler::download_to_media(std::string_view url)
{
    auto downloads = m_state.instance_folder / "downloads";
    auto media = m_state.instance_folder / "media";
    std::error_code error;
    fs::create_directories(downloads, error);
    fs::create_directories(media, error);

    auto refuse = [url](std::string const& reason) {
        log_line(fmt::format("[DOWNLOAD] refused {}: {}", url, reason));
        return answer(500, "Download failed");
    };
    auto wanted = download_file_name(url);
    auto bytes = m_downloader.fetch(std::string(url));
    if (!bytes)
        return refuse(bytes.error());
    // The name is claimed in media first, so the downloads copy takes whatever suffix store_unique
    // chose.
    auto name = store_unique(media, wanted, *bytes);
    if (!name)
        return refuse(name.error());
    auto copy = downloads / *name;
    if (auto written = write_file_with_folders(copy, *bytes); !written)
        return refuse(written.error());
    return text(copy.string());
}

// Looks the path up in the bundled assets and in the user's dictionaries folder; that lookup also
// supplies the content type.
SchemeResponse ProtocolHandler::dictionary(std::string_view request)
{
    auto found = lookup_dictionary_file(m_assets, user_dictionaries_folder(m_state.data_folder), request);
    if (!found)
        return not_found();
    return answer(200, std::move(found->bytes), std::move(found->content_type));
}

// Every request must first pass as a plain relative path, the abs/ form included. abs/ requests
// read the absolute path that follows, but only when the font list names it. Other requests take
// the first resource folder that holds the file inside it.
SchemeResponse ProtocolHandler::file_route(std::string_view request)
{
    auto relative = plain_relative_path(request);
    if (!relative)
        return forbidden();

    std::optional<std::string> bytes;
    if (request.starts_with("abs/")) {
        // "abs//usr/share/fonts/a.ttf" passes the relative-path check, because empty components
        // are skipped, and gives "/usr/share/fonts/a.ttf".
        auto absolute = request.substr(4);
        // The converter's extended drive form "/?/C:/..." names the drive path itself.
        if (absolute.size() >= 5 && absolute.starts_with("/?/") && absolute[4] == ':')
            absolute.remove_prefix(3);
        if (!m_fonts.allowed(absolute))
            return forbidden();
        if (auto read = read_regular_file(path(std::string(absolute))))
            bytes = std::move(*read);
    } else {
        constexpr std::string_view font_list = "sdkjs/common/AllFonts.js";
        // Any path ending in the font-list name, whatever folders come before it, gets the list
        // built under the temp root. If that file is missing, the resource folders are tried as
        // for any other file.
        if (request.size() >= font_list.size() && request.ends_with(font_list)) {
            if (auto read = read_regular_file(m_state.temp_root / "fontdata" / "AllFonts.js"))
                bytes = std::move(*read);
        }
        if (!bytes) {
            // The bases are tried in order, and the first that yields the file wins. A file that
            // cannot be read, or that leads out of its base, falls through to the next base.
            for (auto const& base : { m_resource_folder, m_resource_folder / ".." / "src", m_resource_folder / "binaries" }) {
                if (auto read = read_file_inside(base, *relative)) {
                    bytes = std::move(*read);
                    break;
                }
            }
        }
    }
    if (!bytes)
        return not_found();
    // The type is derived from the whole request path, of which file_route_content_type uses only
    // the last component.
    return answer(200, std::move(*bytes), std::string(file_route_content_type(request)));
}

} // namespace vz
