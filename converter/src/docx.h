#pragma once

#include <string>

#include "common.h"
#include "editor_bin.h"
#include "media.h"
#include "ooxml.h"

namespace x2t {

// Reads the main document part of a word-processing package; pictures go into `media`.
Result<WordDocument> read_docx(const ooxml::Package& package, const std::string& main_part, Media& media);
// Writes a complete package; pictures the model names but `media` lacks are left out.
Result<std::string> write_docx(const WordDocument& doc, const Media& media);

}  // namespace x2t
