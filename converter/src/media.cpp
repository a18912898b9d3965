/*
 * Keeps a document's pictures in memory as a map from plain file name to bytes. Media::add cleans
 * a wanted name and makes it unique, unless identical bytes are already stored under it.
 * image_kind and image_size read format signatures and header fields without decoding pixels, and
 * natural_size_points turns pixels into points. load_media fills a Media from a folder and
 * store_media writes it back.
 */
#include "media.h"

#include <cstdlib>
#include <system_error>

namespace x2t {
namespace {

// Big-endian read of four bytes; the caller has already checked that at + 3 is in range. Bytes 00
// 00 01 E0 give 480.
std::uint32_t be32(std::string_view b, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<unsigned char>(b[at + 3]);
}
unsigned be16(std::string_view b, std::size_t at) {
    return (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]);
}
unsigned le16(std::string_view b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
// The result is cast to a signed value, so a field with its top bit set reads negative; image_size
// takes the absolute BMP width and height for that reason.
std::int32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::int32_t>(le16(b, at) | (le16(b, at + 2) << 16));
}

// Control characters, slashes and the colon become underscores, then leading dots go: "../a.png"
// becomes ".._a.png" and then "_a.png". An empty result becomes "image".
std::string sanitise(std::string_view wanted) {
    std::string name;
    for (char c : wanted) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '/' || c == '\\' || c == ':') name += '_';
        else name += c;
    }
    while (!name.empty() && name.front() == '.') name.erase(0, 1);
    if (name.empty()) name = "image";
    return name;
}

}  // namespace

// Rejects without rewriting: empty, ".", "..", any slash and NUL fail, while a colon or a control
// character passes here.
bool is_plain_media_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

// When the cleaned name already holds other bytes, a counter goes before the extension: a second,
// different "photo.png" is stored as "photo_1.png" and a third as "photo_2.png". Identical bytes
// under a taken name return that name and store nothing.
std::string Media::add(std::string_view wanted, std::string bytes) {
    std::string base = sanitise(wanted);
    std::string name = base;
    std::string stem = base, ext;
    if (auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) {
        stem = base.substr(0, dot);
        ext = base.substr(dot);
    }
    for (int n = 1; files.contains(name); ++n) {
        if (files.at(name) == bytes) return name;
        name = stem + "_" + std::to_string(n) + ext;
    }
    files.emplace(name, std::move(bytes));
    return name;
}

ImageKind image_kind(std::string_view b) {
    if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return ImageKind::Png;
    if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return ImageKind::Jpeg;
    if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return ImageKind::Gif;
    if (b.size() >= 2 && b.substr(0, 2) == "BM") return ImageKind::Bmp;
    return ImageKind::Other;
}

std::optional<ImageSize> image_size(std::string_view b) {
    switch (image_kind(b)) {
        case ImageKind::Png:
            if (b.size() >= 24 && b.substr(12, 4) == "IHDR")
                return ImageSize{static_cast<int>(be32(b, 16)), static_cast<int>(be32(b, 20))};
            return std::nullopt;
        case ImageKind::Gif:
            if (b.size() >= 10) return ImageSize{static_cast<int>(le16(b, 6)), static_cast<int>(le16(b, 8))};
            return std::nullopt;
        case ImageKind::Bmp:
            if (b.size() >= 26) return ImageSize{std::abs(le32(b, 18)), std::abs(le32(b, 22))};
            return std::nullopt;
        case ImageKind::Jpeg: {
            // Walk the marker segments up to the first start-of-frame.
            std::size_t at = 2;
            // at + 9 < size keeps every read below in range; the widest is be16 at at + 7, which
            // touches at + 8. Each segment is 0xFF, a code and a two-byte length that counts
            // itself but not the marker, hence at += 2 + length.
            while (at + 9 < b.size()) {
                if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
                unsigned marker = static_cast<unsigned char>(b[at + 1]);
                if (marker == 0xFF) {
                    ++at;
                    continue;
                }
                unsigned length = be16(b, at + 2);
                // Start-of-frame codes run from C0 to CF except C4, C8 and CC. The frame header
                // stores the height at at + 5 before the width at at + 7, hence the swapped order.
                bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
                if (sof) return ImageSize{static_cast<int>(be16(b, at + 7)), static_cast<int>(be16(b, at + 5))};
                if (length < 2) return std::nullopt;
                at += 2 + length;
            }
            return std::nullopt;
        }
        case ImageKind::Other: break;
    }
    return std::nullopt;
}

// 0.75 points per pixel: a 640 × 480 picture gives 480 × 360 points. Unknown formats and zero
// sizes give 96 × 96.
void natural_size_points(std::string_view bytes, double& width, double& height) {
    auto size = image_size(bytes);
    if (size && size->width > 0 && size->height > 0) {
        width = round_points(size->width * 0.75);
        height = round_points(size->height * 0.75);
    } else {
        width = 96;
        height = 96;
    }
}

std::string content_type_for_extension(const std::string& ext) {
    static const std::map<std::string, std::string> kTypes = {
        {"png", "image/png"},   {"jpg", "image/jpeg"},     {"jpeg", "image/jpeg"}, {"jpe", "image/jpeg"},
        {"gif", "image/gif"},   {"bmp", "image/bmp"},      {"tif", "image/tiff"},  {"tiff", "image/tiff"},
        {"svg", "image/svg+xml"}, {"emf", "image/x-emf"}, {"wmf", "image/x-wmf"}, {"webp", "image/webp"},
    };
    auto it = kTypes.find(ext);
    return it == kTypes.end() ? "application/octet-stream" : it->second;
}

Media load_media(const std::filesystem::path& folder, const std::vector<std::string>& names,
                 std::vector<std::string>& missing) {
    Media media;
    for (const std::string& name : names) {
        if (!is_plain_media_name(name)) {
            missing.push_back(name);
            continue;
        }
        auto bytes = read_file(folder / name);
        if (!bytes) {
            missing.push_back(name);
            continue;
        }
        media.files.emplace(name, std::move(*bytes));
    }
    return media;
}

// An empty Media writes nothing and creates no folder. A file that already holds the same bytes is
// left alone. The first failed write ends the call, with earlier files already written.
Result<void> store_media(const std::filesystem::path& folder, const Media& media) {
    if (media.files.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create the media folder " + quoted(folder) + ": " + ec.message());
    for (const auto& [name, bytes] : media.files) {
        std::filesystem::path target = folder / name;
        // Saving into the folder the pictures were read from: the file is already there.
        if (std::filesystem::exists(target, ec)) {
            auto existing = read_file(target);
            if (existing && *existing == bytes) continue;
        }
        if (auto written = write_file_atomic(target, bytes); !written) return fail(written.error());
    }
    return {};
}

}  // namespace x2t
