#pragma once

#include <cstdint>
#include <string_view>

#include <pugixml.hpp>

#include "common.h"

// Bounds on what one conversion reads, so that a small hostile file cannot make the converter run
// for minutes or take gigabytes before it answers. Each bound fails the run with its own reason.
namespace x2t {

// One package part after inflating; header sizes are never trusted for this.
inline constexpr std::uint64_t kMaxPartBytes = 256ull << 20;
// All parts inflated in one run together: a package of many parts each just under the part bound.
inline constexpr std::uint64_t kMaxPackageBytes = 1ull << 30;
// Elements in one XML part: a parsed element costs pugixml tens of bytes.
inline constexpr std::uint64_t kMaxXmlElements = 10'000'000;
// Element nesting in one XML part; real documents stay far below it.
inline constexpr int kMaxXmlDepth = 256;
// Pixels of one picture that is decoded (a PDF draws it at four bytes per pixel).
inline constexpr std::uint64_t kMaxPicturePixels = 100'000'000;

// Refuses XML text with more elements than the bound before it is parsed.
Result<void> check_xml_size(std::string_view text, std::string_view part);
// Refuses a parsed tree nested deeper than the bound.
Result<void> check_xml_depth(const pugi::xml_document& doc, std::string_view part);
// Refuses a picture whose header names more pixels than the bound; unknown formats pass.
Result<void> check_picture_pixels(std::string_view bytes, std::string_view name);

}  // namespace x2t
