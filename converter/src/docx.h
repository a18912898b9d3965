#pragma once

#include <string>

#include "common.h"
#include "editor_bin.h"
#include "media.h"
#include "ooxml.h"
#include "package_patch.h"

namespace x2t {

// Reads the main document part of a word-processing package; pictures go into `media`.
Result<WordDocument> read_docx(const ooxml::Package& package, const std::string& main_part, Media& media);
// Writes a complete package; pictures the model names but `media` lacks are left out. With
// `source` (the kept package of the same kind) the package is the source patched.
Result<std::string> write_docx(const WordDocument& doc, const Media& media,
                               const ooxml::SourcePackage* source = nullptr);

}  // namespace x2t
