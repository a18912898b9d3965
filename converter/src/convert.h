#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common.h"
#include "params.h"

namespace x2t {

// The application's numeric format codes.
enum class Format : std::uint32_t {
    Unknown = 0,
    Docx = 65,
    Doc = 66,
    Odt = 67,
    Rtf = 68,
    Txt = 69,
    Pptx = 129,
    Ppt = 130,
    Odp = 131,
    Xlsx = 257,
    Xls = 258,
    Ods = 259,
    Csv = 260,
    Pdf = 513,
    EditorBin = 8192,
};

// By extension in any letter case ("DOCX" is docx); "bin" is Editor.bin.
Format format_from_extension(std::string_view extension);
const char* format_name(Format format);

// One run of the parameter file. Warnings (pictures that could not be found) are collected for
// standard error; they do not fail the run.
Result<void> run_conversion(const ConvertParams& params, std::vector<std::string>& warnings);

// Writes an empty document of the kind the target's extension names (docx, xlsx or pptx).
Result<void> create_blank(const std::filesystem::path& target);

}  // namespace x2t
