#pragma once

#include <string>

// Packages in the style of other producers, one kind of content each, for the lossless tests.
namespace x2t_test {

// A word-processing package with Word's markup: mc:Ignorable, w14 attributes, rsids, and a header,
// footer, footnote, comment, hyperlink, simple and complex fields, content controls, a text box,
// an equation, a numbered list, a table with merged cells, a picture, settings, theme, custom XML
// and document properties.
std::string word_markup_docx();

// Builds a word-processing package from its document body, with footnotes (for the note-lines
// repair) and the parts around them; with a picture part, image1.png, related as rId11.
enum class WithPicture { No, Yes };
std::string docx_with_body(const std::string& body, WithPicture picture = WithPicture::No);

}  // namespace x2t_test
