#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "editor_bin.h"
#include "media.h"

namespace x2t {

// OpenDocument: text (odt), spreadsheets (ods) and presentations (odp), as packages or in their
// flat XML forms (fodt, fods, fodp).
enum class OdfKind { Text, Spreadsheet, Presentation };

struct OdfTarget {
    OdfKind kind = OdfKind::Text;
    bool flat = false;
};

// `bytes` is the package (a ZIP) or, for the flat forms, the XML document.
Result<Document> read_odf(std::string_view bytes, Media& media);

// One warning per kind of content of an opened OpenDocument file that the model does not keep
// (the document's "odfLosses"), each added once; none when the target (its format name, and
// whether it is the flat form) is the file's own package, which keeps them.
void note_odf_losses(const Document& doc, std::string_view target, bool flat, std::vector<std::string>& warnings);
Result<std::string> write_odf(const Document& doc, const Media& media, OdfTarget target,
                              std::vector<std::string>& warnings);

// A flat OpenDocument file: XML whose root is office:document.
bool looks_like_flat_odf(std::string_view head);

// Formulas between OpenFormula ("of:=SUM([.A1:.B2])") and the editors' syntax ("SUM(A1:B2)").
std::string formula_from_openformula(std::string_view formula);
std::string formula_to_openformula(std::string_view formula);

}  // namespace x2t
