#pragma once

#include <map>
#include <set>
#include <string>

#include <pugixml.hpp>

#include "editor_bin.h"

// The look of spreadsheet cells in OpenDocument: the table-cell styles' fonts, fills, borders and
// alignment as the model's cell look ("cellStyles" entries, the members xlsx cells have), and back.
namespace x2t::odf_cells {

// What one style:style element sets itself. A property the style switches off ("bold": false)
// is kept so that it overrides its parent; `resolved` drops those once the chain is merged.
Carried own_look(const pugi::xml_node& style, const std::map<std::string, std::string>& fonts);

// `child` over `parent`, member by member (borders side by side).
void merge_look(Carried& parent, const Carried& child);

// The merged look without the members that only switch something off.
Carried resolved(Carried look);

// The property elements of a table-cell style showing `look`, in the order the format wants
// them; fonts it names are added to `fonts`. "" for an empty look.
std::string look_properties(const Carried& look, std::set<std::string>& fonts);

}  // namespace x2t::odf_cells
