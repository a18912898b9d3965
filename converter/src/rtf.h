#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "editor_bin.h"
#include "media.h"

namespace x2t {

// Groups nest at most this deep; deeper files are refused rather than followed.
inline constexpr std::size_t kMaxRtfDepth = 512;

// Rich Text: text, character and paragraph formatting, list markers, tables, pictures (PNG and
// JPEG), font and colour tables, Unicode with fallbacks and code pages. Headers and footers ride
// along in the document's "rtfHeaders" member and are written back into RTF targets.
Result<WordDocument> read_rtf(std::string_view bytes, Media& media);
std::string write_rtf(const WordDocument& doc, const Media& media, std::vector<std::string>& warnings);

bool looks_like_rtf(std::string_view head);

}  // namespace x2t
