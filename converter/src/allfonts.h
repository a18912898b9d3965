#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common.h"

namespace x2t {

// One font face as font_selection.bin records it (see converter/README.md for the byte layout).
struct FontFace {
    std::string family;
    std::string path;
    std::uint32_t face_index = 0;
    bool bold = false;
    bool italic = false;
    bool fixed_pitch = false;
    std::uint16_t weight = 400;     // OpenType scale
    std::uint16_t width_class = 5;  // 1..9
    std::int16_t family_class = 0;
    std::uint8_t panose[10] = {};
    std::uint32_t unicode_ranges[4] = {};
    std::uint32_t code_page_ranges[2] = {};
    std::int16_t avg_width = 0, ascent = 0, descent = 0, line_gap = 0, x_height = 0, cap_height = 0;
    std::uint16_t units_per_em = 0;
};

struct FontList {
    std::vector<std::string> files;
    // Per family: name, then file index and face index for regular, italic, bold, bold italic.
    struct Family {
        std::string name;
        int file[4] = {-1, -1, -1, -1};
        int face[4] = {0, 0, 0, 0};
    };
    std::vector<Family> families;
    std::vector<FontFace> faces;
};

// The machine's fonts (through fontconfig) plus those in `fonts_folder`.
Result<FontList> collect_fonts(const std::filesystem::path& fonts_folder);
std::string font_selection_bin(const FontList& list);
std::string all_fonts_js(const FontList& list, const std::string& selection_bin);

// -create-allfonts: writes <folder>/AllFonts.js and <folder>/font_selection.bin.
Result<void> create_allfonts(const std::filesystem::path& folder, const std::filesystem::path& fonts_folder);

}  // namespace x2t
