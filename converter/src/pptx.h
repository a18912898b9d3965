#pragma once

#include <string>

#include "common.h"
#include "editor_bin.h"
#include "media.h"
#include "ooxml.h"

namespace x2t {

Result<SlideDocument> read_pptx(const ooxml::Package& package, const std::string& main_part, Media& media);
Result<std::string> write_pptx(const SlideDocument& doc, const Media& media);

}  // namespace x2t
