#pragma once

#include <string>
#include <utility>
#include <vector>

#include "editor_bin.h"
#include "ooxml.h"

// Document properties of every fresh package (word, cell and slide alike): docProps/core.xml with
// the title, authors and dates, and docProps/app.xml.
namespace x2t::ooxml {

// Title, creator, last author and dates of a package's core properties: the document-level
// "properties" member, so that a package written afresh keeps them. Empty when there are none.
Carried read_document_properties(const Package& package);

// The parts an extended-properties list names under one heading ("Worksheets": the sheet names).
struct PartTitles {
    std::string heading;
    std::vector<std::string> titles;
};

// Registers docProps/core.xml and docProps/app.xml with the content types and the package
// relationships, and gives their names and bytes. Carried properties win; a package without dates
// is created and modified now.
std::vector<std::pair<std::string, std::string>> document_properties(ContentTypes& types, RelationshipsWriter& package_rels,
                                                                     const Carried& document_extra,
                                                                     const PartTitles& titles = {});

}  // namespace x2t::ooxml
