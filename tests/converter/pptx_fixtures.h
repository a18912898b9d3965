#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Presentations in the style of other producers (mc:Ignorable, p14 extensions, theme, properties,
// a picture), one kind of content each, for the lossless tests.
namespace x2t_test {

struct Deck {
    std::string slide_shapes;                                // further shapes of the first slide
    std::vector<std::array<std::string, 3>> slide_rels;      // (id, type, target) beyond the layout
    std::vector<std::pair<std::string, std::string>> parts;  // further parts
    std::vector<std::pair<std::string, std::string>> types;  // further overrides (part, type)
    std::vector<std::array<std::string, 3>> master_rels;     // further relationships of the master
};

// A two-slide presentation (a text box on each, a picture on the second); `deck` adds to the first.
std::string presentation(const Deck& deck);
// A text box with fill, geometry, body and run properties the model does not show.
std::string text_box(int id, const std::string& name, const std::string& text, int y);

Deck slide_table();     // a table with a merged cell
Deck grouped_shapes();  // an oval and a connector in a group
Deck chart();           // a chart frame and its chart part
Deck notes();           // speaker notes and their master
Deck title_layout();    // a second layout (a title slide) on the master

// A presentation written by LibreOffice from a flat presentation it reads; `scratch` is its folder.
std::string soffice_pptx(const std::filesystem::path& scratch);

}  // namespace x2t_test
