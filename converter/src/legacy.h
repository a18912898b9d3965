#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"

namespace x2t {

// The old binary formats are read and written through LibreOffice, when it is installed, by way
// of their Office Open XML counterparts.
enum class LegacyKind { None, Doc, Xls, Ppt };

// By the streams of the compound file first (a .doc renamed .xls is still a word document), then
// by the extension (doc, dot, xls, xlt, ppt, pot in any letter case).
LegacyKind legacy_kind(const std::vector<std::string>& entries, std::string_view extension);
LegacyKind legacy_kind_of_extension(std::string_view extension);
// True for a password-protected Office Open XML package, which is stored as a compound file.
bool is_encrypted_package(const std::vector<std::string>& entries);

// "docx", "xlsx" or "pptx".
const char* modern_extension(LegacyKind kind);

struct SofficeRun {
    std::filesystem::path work_folder;  // scratch files; the private profile lives beside them
    std::chrono::seconds time_limit{120};
};

// The limit from VELORA_ZEDI_SOFFICE_TIME_LIMIT (whole seconds, at least 1), else 120 seconds.
std::chrono::seconds soffice_time_limit();

// Converts `source` (never touched: LibreOffice works on a copy) into the format named by
// `to_extension` and answers the converted bytes. `shown_extension` is the extension the user
// knows the file by, for the messages. Fails as a missing program when soffice is not on PATH.
Result<std::string> soffice_convert(const std::filesystem::path& source, std::string_view shown_extension,
                                    std::string_view to_extension, const SofficeRun& run, bool for_saving);

}  // namespace x2t
