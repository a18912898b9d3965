#pragma once

#include <set>
#include <string>

#include "common.h"
#include "editor_bin.h"
#include "media.h"
#include "ooxml.h"
#include "package_patch.h"

namespace x2t {

Result<SlideDocument> read_pptx(const ooxml::Package& package, const std::string& main_part, Media& media);
// Writes a fresh package, or patches `source` (the package the presentation was opened from):
// slides are the owned parts; everything else comes back byte for byte.
Result<std::string> write_pptx(const SlideDocument& doc, const Media& media,
                               const ooxml::SourcePackage* source = nullptr);
// A new presentation: one title slide with its title and subtitle placeholders.
SlideDocument blank_presentation();
// The slide parts a presentation read from a package owns.
std::set<std::string> pptx_owned_parts(const SlideDocument& doc);

}  // namespace x2t
