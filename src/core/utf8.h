#pragma once

#include <string>
#include <string_view>

namespace vz {

bool is_valid_utf8(std::string_view text);

// UTF-8 text with every invalid byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Longest prefix of at most max_bytes that does not split a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

} // namespace vz
