#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace vz {

// Standard base64 (RFC 4648 alphabet) with "=" padding.
std::string encode_base64(std::string_view bytes);

// Strict decoding: only the standard alphabet, padding where the standard puts it, nothing else
// (no white space, no missing or extra "=").
Result<std::string> decode_base64(std::string_view text);

// Documents arrive as base64 text; anything longer than this would decode to more than 512 MiB.
inline constexpr std::size_t kMaxDocumentBase64 = 715'827'883;
inline constexpr std::size_t kMaxDocumentBytes = 536'870'912;

// The decoded size a base64 text of this length stands for, as the size messages state it.
inline std::size_t estimated_decoded_size(std::size_t base64_length)
{
    return base64_length / 4 * 3;
}

} // namespace vz
