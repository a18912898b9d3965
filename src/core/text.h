#pragma once

#include <string>
#include <string_view>

namespace vz {

// Without leading and trailing ASCII white space (space, tab, line feed, carriage return, form
// feed, vertical tab).
std::string_view trim_white_space(std::string_view text);

std::string lower_ascii(std::string_view text);

// Every "%" followed by two hex digits becomes that byte; anything else, "+" included, stays.
std::string percent_decode(std::string_view text);

} // namespace vz
