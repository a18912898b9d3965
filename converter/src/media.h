#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"

namespace x2t {

// Picture files of a document by their media name (a plain file name inside media/).
struct Media {
    std::map<std::string, std::string> files;
    // For pictures read from a package: media name -> the package part they came from.
    std::map<std::string, std::string> origins;

    const std::string* find(const std::string& name) const {
        auto it = files.find(name);
        return it == files.end() ? nullptr : &it->second;
    }
    // Adds bytes under a name derived from `wanted`, made plain and unique; returns the name used.
    std::string add(std::string_view wanted, std::string bytes);
};

// A media name must stay inside media/: one component, no separators, not "." or "..".
bool is_plain_media_name(std::string_view name);

struct ImageSize {
    int width = 0;   // pixels
    int height = 0;  // pixels
};
enum class ImageKind { Png, Jpeg, Gif, Bmp, Other };
ImageKind image_kind(std::string_view bytes);
std::optional<ImageSize> image_size(std::string_view bytes);

// Natural size in points (96 pixels to the inch) or a fallback when the format is not understood.
void natural_size_points(std::string_view bytes, double& width, double& height);

std::string content_type_for_extension(const std::string& lower_ext);

// Reads the named pictures from a media folder. A picture that is missing or unsafe is left out
// and reported in `missing`: the document itself is still worth writing.
Media load_media(const std::filesystem::path& folder, const std::vector<std::string>& names,
                 std::vector<std::string>& missing);
Result<void> store_media(const std::filesystem::path& folder, const Media& media);

}  // namespace x2t
