#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "result.h"

namespace vz {

class CommandTable;

// Copied picture files that read_clipboard_image stores; no TIFF, which the web view cannot show.
inline constexpr std::array<std::string_view, 8> kClipboardImageExtensions { "png", "jpg", "jpeg", "gif", "bmp", "svg", "webp", "ico" };

// HTML holding one of these was copied inside an editor, which hides its own format behind them.
inline constexpr std::array<std::string_view, 4> kEditorCopyTags { "docData;", "xslData;", "pptData;", "pdfData;" };

bool contains_editor_copy_tag(std::string_view html);

// Two paths name the same file component by component; "/" and "\" both separate and doubled
// separators count once.
bool same_path_components(std::string_view a, std::string_view b);

// Writes width × height 8-bit RGBA pixels, rows top to bottom, as a PNG file.
Result<void> write_rgba_png(std::filesystem::path const& file, std::uint32_t width, std::uint32_t height,
                            std::span<std::uint8_t const> rgba);

void register_clipboard_commands(CommandTable& table);

} // namespace vz
