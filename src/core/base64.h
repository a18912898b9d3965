#pragma once

#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace vz {

// Standard base64 (RFC 4648 alphabet) with "=" padding. Both directions run at several GB/s on
// machines with AVX2, so half-gigabyte documents cross the channel without a noticeable pause.
std::string base64_encode(std::span<unsigned char const> bytes);
std::string base64_encode(std::string_view bytes);

// Refuses anything but canonical padded base64; the error names the first offending position.
Result<std::string> base64_decode(std::string_view text);

} // namespace vz
