#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common.h"
#include "editor_bin.h"
#include "media.h"

namespace x2t {

struct PdfOptions {
    // Extra fonts for rendering (the parameter file's m_sFontDir), besides the system's.
    std::optional<std::filesystem::path> font_dir;
};

// Renders any document kind with cairo and pango; the text stays extractable.
Result<std::string> write_pdf(const Document& doc, const Media& media, const PdfOptions& options);

}  // namespace x2t
