#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common.h"

namespace x2t {

// The parameter file the application writes for every run (root element TaskQueueDataConvert).
struct ConvertParams {
    std::filesystem::path file_from;
    std::filesystem::path file_to;
    std::uint32_t format_to = 0;
    std::optional<std::filesystem::path> temp_dir;
    std::optional<std::uint32_t> csv_txt_encoding;
    std::optional<std::uint32_t> csv_delimiter;
    // Members of the PDF layout.
    bool embedded_fonts = false;
    std::optional<std::filesystem::path> font_dir;
    std::optional<std::filesystem::path> all_fonts_path;
    // Accepted for compatibility with other writers of the format; they change nothing here.
    std::optional<std::filesystem::path> theme_dir;
    bool no_base64 = false;
};

Result<ConvertParams> parse_params(std::string_view xml);
Result<ConvertParams> read_params(const std::filesystem::path& path);

}  // namespace x2t
