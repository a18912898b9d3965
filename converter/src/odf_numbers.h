#pragma once

#include <map>
#include <string>

#include <pugixml.hpp>

namespace x2t::odf_numbers {

// The format code of every data style (number:number-style, percentage-, currency-, date-, time-,
// text-style) directly under `container`, by style name; conditional styles (style:map) become
// sections of one code. Adds to `codes`.
void read(const pugi::xml_node& container, std::map<std::string, std::string>& codes);

// Data styles for a format code: the style named `name` (and `name`P0, P1 for the sections a
// condition chooses). "" for General or an empty code.
std::string write(const std::string& code, const std::string& name);

// The cell value type a code shows its number as: "percentage", "currency" or "float".
std::string value_type(const std::string& code);

}  // namespace x2t::odf_numbers
