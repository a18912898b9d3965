// Packages opened and saved again come back whole; one edit changes only the edited node.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <set>

#include <pugixml.hpp>

#include "lossless_fixtures.h"
#include "pptx_fixtures.h"
#include "xlsx_fixtures.h"
#include "note_separator.h"
#include "support.h"
#include "zip_package.h"
#include "editor_bin.h"

namespace x2t_test {
namespace {

using nlohmann::json;

// Decides how a part is compared in the round-trip test: names ending in .xml, .rels or .vml get a
// structural census, and every other part, such as a picture, must match byte for byte.
// "[Content_Types].xml" counts as XML by this rule.
bool is_xml_part(const std::string& name) {
    return name.ends_with(".xml") || name.ends_with(".rels") || name.ends_with(".vml");
}

// What an XML part holds: elements counted by namespace and local name, and its text nodes.
struct Census {
    // Keyed "{namespace URI}local name", so w:p with xmlns:w bound to U is counted as "{U}p"
    // whatever prefix a producer chose; the value is how many such elements occur.
    std::map<std::string, int> elements;
    // A multiset because texts repeat and their order is not compared. Attributes are recorded
    // nowhere, so attribute changes pass the census.
    std::multiset<std::string> texts;
    bool operator==(const Census&) const = default;
};

// Walks one element and its descendants depth first, adding each element and each text or CDATA
// node to out. prefixes is taken by value: declarations on this element go into a copy, so they
// reach its children but never its siblings or parent, as XML namespace scoping requires.
void count(const pugi::xml_node& node, std::map<std::string, std::string> prefixes, Census& out) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string name = a.name();
        // A default namespace declaration is stored under the empty prefix, the same key an
        // unprefixed element name looks up below.
        if (name == "xmlns") prefixes[""] = a.value();
        else if (name.starts_with("xmlns:")) prefixes[name.substr(6)] = a.value();
    }
    // Splits the qualified name at the first colon, e.g. "w:t" gives prefix "w" and local name
    // "t", while "body" gives prefix "" and local name "body".
    std::string name = node.name();
    auto colon = name.find(':');
    std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon);
    // operator[] on an undeclared prefix inserts an empty URI, so such an element is counted as
    // "{}" plus its local name instead of failing.
    out.elements["{" + prefixes[prefix] + "}" + name.substr(colon == std::string::npos ? 0 : colon + 1)]++;
    // Comments, processing instructions and other node kinds are skipped, so only elements and
    // character data take part in the comparison.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) count(c, prefixes, out);
        else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out.texts.insert(c.value());
    }
}

// Parses one part and returns its census; a parse failure is reported through EXPECT_TRUE, but the
// function still returns whatever was counted.
Census census(const std::string& xml) {
    Census out;
    pugi::xml_document doc;
    // parse_ws_pcdata_single keeps a whitespace-only text node when it is the only child of its
    // element, so a run text of a single space is still counted and compared.
    EXPECT_TRUE(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single));
    // Starts with an empty prefix map; every binding comes from xmlns attributes met on the way
    // down.
    count(doc.document_element(), {}, out);
    return out;
}

// The lossless rows: one kind of content each, from producers other than ours. Each format adds
// its rows here.
struct LosslessCase {
    // Used as the gtest instance name by the generator in the instantiation below, so it must be a
    // valid test-name identifier.
    const char* name;
    // Produces the package bytes. It receives a scratch directory that only the LibreOffice rows
    // use; the in-memory fixtures ignore it.
    std::function<std::string(const fs::path& scratch)> fixture;
    // Extension given to the source and saved file names.
    const char* extension;
    // The format number passed to convert_ok when Editor.bin is saved back to this kind of
    // package; every row with one extension uses the same number.
    unsigned format;
};

// Declared ahead because the case table below names them before their definitions.
std::string soffice_docx(const fs::path& scratch);
std::string soffice_xlsx(const fs::path& scratch);

std::vector<LosslessCase> lossless_cases() {
    return {
        {"word_markup", [](const fs::path&) { return word_markup_docx(); }, "docx", 65},
        {"word_from_libreoffice", soffice_docx, "docx", 65},
        {"cells_style_only", [](const fs::path&) { return xlsx_style_only_fixture(); }, "xlsx", 257},
        {"cells_shared_formula", [](const fs::path&) { return xlsx_shared_formula_fixture(); }, "xlsx", 257},
        {"cells_1904_dates", [](const fs::path&) { return xlsx_1904_fixture(); }, "xlsx", 257},
        {"cells_rich_text", [](const fs::path&) { return xlsx_rich_text_fixture(); }, "xlsx", 257},
        {"cells_busy_sheet", [](const fs::path&) { return xlsx_busy_fixture(); }, "xlsx", 257},
        {"cells_from_libreoffice", soffice_xlsx, "xlsx", 257},
        {"slides_table", [](const fs::path&) { return presentation(slide_table()); }, "pptx", 129},
        {"slides_grouped_shapes", [](const fs::path&) { return presentation(grouped_shapes()); }, "pptx", 129},
        {"slides_chart", [](const fs::path&) { return presentation(chart()); }, "pptx", 129},
        {"slides_notes", [](const fs::path&) { return presentation(notes()); }, "pptx", 129},
        {"slides_from_libreoffice", soffice_pptx, "pptx", 129},
    };
}

// Lets gtest print a row by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const LosslessCase& c, std::ostream* os) { *os << c.name; }

// Runs LibreOffice headless with a private profile; the exit code.
int soffice(const fs::path& scratch, const std::string& args) {
    // Runs in the scratch directory so the converted file lands there. HOME and a profile under
    // scratch keep repeated runs from sharing or depending on a user profile. All output goes to
    // soffice.log in that directory for inspection after a failure.
    std::string command = "cd '" + scratch.string() + "' && HOME='" + scratch.string() +
                          "' soffice --headless --norestore -env:UserInstallation=file://" + (scratch / "profile").string() +
                          " " + args + " >soffice.log 2>&1";
    // Returns std::system's status; zero means the whole shell chain exited successfully, which is
    // all the callers check.
    return std::system(command.c_str());
}

// A document written by LibreOffice itself, an independent producer: headings, a list, a table,
// a link and a footnote.
std::string soffice_docx(const fs::path& scratch) {
    // Created first because the ofstream below does not create directories.
    fs::create_directories(scratch);
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before LibreOffice reads it.
    std::ofstream(scratch / "source.html")
        << "<html><body><h1>Plan</h1><p>First <b>bold</b> and <a href=\"https://example.org\">a link</a>.</p>"
           "<ol><li>One</li><li>Two</li></ol><table border=\"1\"><tr><td>A</td><td>B</td></tr></table></body></html>";
    // LibreOffice names its output after the input, here source.docx in the scratch directory,
    // which is the name read next.
    EXPECT_EQ(soffice(scratch, "--convert-to docx:\"MS Word 2007 XML\" source.html"), 0)
        << "LibreOffice (installed by scripts/install-deps.sh) must be able to write a docx";
    // If conversion failed, the file is absent and an empty string comes back; the round-trip test
    // then stops at its check against empty input.
    std::ifstream in(scratch / "source.docx", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A workbook written by LibreOffice from a flat spreadsheet: styles, a merged range, a formula,
// a frozen pane, a hidden column, a comment and a second sheet.
std::string soffice_xlsx(const fs::path& scratch) {
    fs::create_directories(scratch);
    // A flat ODF spreadsheet. The collapsed column is the hidden column, the covered cell after a
    // two-column span forms the merged range, and the table:formula attribute carries the formula.
    std::ofstream(scratch / "source.fods") << R"FODS(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:meta><dc:title>Accounts</dc:title><meta:initial-creator>Ana Ruiz</meta:initial-creator></office:meta>
 <office:automatic-styles>
  <style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="1.2in"/></style:style>
  <style:style style:name="co2" style:family="table-column"><style:table-column-properties style:column-width="0.9in"/></style:style>
  <style:style style:name="ro1" style:family="table-row"><style:table-row-properties style:row-height="0.3in" style:use-optimal-row-height="false"/></style:style>
  <style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties fo:background-color="#ffff00"/><style:text-properties fo:font-weight="bold"/></style:style>
 </office:automatic-styles>
 <office:body><office:spreadsheet>
  <table:table table:name="Accounts">
   <table:table-column table:style-name="co1"/><table:table-column table:style-name="co2" table:number-columns-repeated="2"/><table:table-column table:style-name="co2" table:visibility="collapse"/>
   <table:table-row table:style-name="ro1"><table:table-cell table:style-name="ce1" office:value-type="string"><text:p>Item</text:p></table:table-cell><table:table-cell table:style-name="ce1" office:value-type="string"><text:p>Amount</text:p></table:table-cell><table:table-cell table:style-name="ce1"/><table:table-cell office:value-type="float" office:value="9"><text:p>9</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Rent</text:p><office:annotation><dc:creator>Ana</dc:creator><text:p>monthly</text:p></office:annotation></table:table-cell><table:table-cell office:value-type="float" office:value="1200"><text:p>1200</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell table:number-columns-spanned="2" office:value-type="string"><text:p>Merged note</text:p></table:table-cell><table:covered-table-cell/></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Total</text:p></table:table-cell><table:table-cell table:formula="of:=SUM([.B2:.B3])*2" office:value-type="float" office:value="2400"><text:p>2400</text:p></table:table-cell></table:table-row>
  </table:table>
  <table:table table:name="Notes"><table:table-row><table:table-cell office:value-type="date" office:date-value="2024-03-01"><text:p>2024-03-01</text:p></table:table-cell></table:table-row></table:table>
 </office:spreadsheet></office:body>
</office:document>
)FODS";
    // As for the document, the output is named after the input, source.xlsx in scratch.
    EXPECT_EQ(soffice(scratch, "--convert-to xlsx:\"Calc MS Excel 2007 XML\" source.fods"), 0)
        << "LibreOffice (installed by scripts/install-deps.sh) must be able to write an xlsx";
    // Read whole in binary mode; an absent file gives an empty string.
    std::ifstream in(scratch / "source.xlsx", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Combines ConverterTest with one LosslessCase parameter per instantiated row.
class LosslessRoundTrip : public ConverterTest, public ::testing::WithParamInterface<LosslessCase> {};

// The producer's package is opened to Editor.bin, that file is converted to Editor.bin again and
// must not change, and the result is saved back. Every part of the original must then exist in the
// save: binary parts identical, XML parts with the same elements per namespace and the same texts.
// Parts the save adds are not examined.
TEST_P(LosslessRoundTrip, SavingWithoutAnEditKeepsEveryPartAndEveryElement) {
    const LosslessCase& c = GetParam();
    // The producer gets its own scratch directory, apart from the files this test writes.
    const std::string original = c.fixture(path("producer"));
    // An empty package, as a failed LibreOffice run yields, stops the case here.
    ASSERT_FALSE(original.empty());
    const fs::path source = path(std::string("source.") + c.extension);
    write(source, original);
    // 8192 is the format number used for every Editor.bin output in this file.
    convert_ok(source, path("open/Editor.bin"), 8192);
    // Editor.bin -> Editor.bin keeps every carried member.
    convert_ok(path("open/Editor.bin"), path("again/Editor.bin"), 8192);
    // Byte equality means a second open of an already opened model neither drops nor reorders what
    // it carries.
    EXPECT_EQ(read(path("again/Editor.bin")), read(path("open/Editor.bin")));

    const fs::path saved = path(std::string("saved.") + c.extension);
    // Saved with the row's own format number.
    convert_ok(path("again/Editor.bin"), saved, c.format);
    auto before = package_parts(original), after = package_parts(read(saved));
    for (const auto& [name, bytes] : before) {
        // Adds the part name to every failure reported in this iteration.
        SCOPED_TRACE(name);
        auto it = after.find(name);
        // ASSERT ends the whole test at the first missing part, not just this iteration.
        ASSERT_NE(it, after.end()) << "part dropped";
        if (!is_xml_part(name)) {
            EXPECT_EQ(it->second, bytes) << "binary part changed";
            continue;
        }
        // Only namespace-qualified element counts and text nodes are compared, so a changed
        // prefix, attribute order, attribute value or formatting still passes.
        Census was = census(bytes), now = census(it->second);
        EXPECT_EQ(now.elements, was.elements);
        EXPECT_EQ(now.texts, was.texts);
    }
}

// Each instance is named after its row, e.g.
// Producers/LosslessRoundTrip.SavingWithoutAnEditKeepsEveryPartAndEveryElement/cells_busy_sheet.
INSTANTIATE_TEST_SUITE_P(Producers, LosslessRoundTrip, ::testing::ValuesIn(lossless_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

using WordLossless = ConverterTest;

// The paragraph whose text starts with `prefix`, by its index in the body.
std::size_t body_index(const json& model, const std::string& prefix) {
    // Scans body blocks in order and returns the first that qualifies.
    for (std::size_t i = 0; i < model["body"].size(); ++i) {
        const json& b = model["body"][i];
        // A block without "type" counts as a paragraph; a paragraph with no runs, or whose first
        // run has no text, never matches.
        if (b.value("type", "p") == "p" && !b["runs"].empty() && b["runs"][0].value("text", "").starts_with(prefix)) return i;
    }
    // On a miss the failure is recorded and 0 returned, so the calling test goes on with the first
    // block.
    ADD_FAILURE() << "no paragraph starts with " << prefix;
    return 0;
}

void write_model(const fs::path& file, const std::string& signature, const json& model) {
    // Replaces the file with the signature, ";v1;" and compact JSON, e.g. "DOCY;v1;{...}", the
    // same form later tests write by hand.
    std::ofstream(file, std::ios::binary) << signature << ";v1;" << model.dump();
}

// Changes one paragraph of the word_markup_docx fixture and checks the save byte by byte: every
// other part is unchanged, and inside document.xml only that paragraph's span differs.
TEST_F(WordLossless, OneEditedParagraphIsTheOnlyDifference) {
    const std::string original = word_markup_docx();
    write(path("source.docx"), original);
    convert_ok(path("source.docx"), path("open/Editor.bin"), 8192);
    json model = this->model(path("open/Editor.bin"), "DOCY");

    // Shown as Normal, yet its own style, indent and run properties are carried.
    std::size_t quote = body_index(model, "Quoted");
    // The model does not expose this paragraph's own style; a missing "style" reads as Normal
    // here.
    EXPECT_EQ(model["body"][quote].value("style", "Normal"), "Normal");
    // The paragraph's carried markup as read from the source; it is found verbatim in the original
    // document.xml below.
    const std::string old_xml = model["body"][quote]["xml"];
    model["body"][quote]["runs"][0]["text"] = "Edited ";
    // The edit touches two runs: the first run's text and the second run's bold.
    model["body"][quote]["runs"][1]["bold"] = true;
    write_model(path("open/Editor.bin"), "DOCY", model);
    convert_ok(path("open/Editor.bin"), path("saved.docx"), 65);

    auto before = package_parts(original), after = package_parts(read(path("saved.docx")));
    // Checked before the loop because after[name] below inserts an empty entry for any missing
    // name, which would change after's size.
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before)
        if (name != "word/document.xml") {
            EXPECT_EQ(after[name], bytes) << name;
        }
    const std::string& was = before["word/document.xml"];
    const std::string& now = after["word/document.xml"];
    // Offset of the paragraph in the original; everything before and after it must come back
    // verbatim.
    std::size_t at = was.find(old_xml);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(now.substr(0, at), was.substr(0, at)) << "everything before the edited paragraph stays";
    // Example: if was holds 1000 bytes and old_xml is 200 bytes at offset 400, rest is the last
    // 400 bytes. now must end with those 400 bytes, and edited is now from offset 400 up to
    // now.size() - 400.
    std::string rest = was.substr(at + old_xml.size());
    // Guards the subtraction below, which would wrap around in size_t if now were shorter than
    // rest.
    ASSERT_GE(now.size(), rest.size());
    EXPECT_EQ(now.substr(now.size() - rest.size()), rest) << "everything after the edited paragraph stays";
    std::string edited = now.substr(at, now.size() - rest.size() - at);
    // The rewritten paragraph must keep its own style, indent, language, proofing flag and
    // complex-script font while showing the new text.
    for (const char* kept : {"<w:pStyle w:val=\"Quote\"/>", "<w:ind w:left=\"720\"/>", "<w:lang w:val=\"en-GB\"/>",
                             "<w:noProof/>", "Edited ", "<w:rFonts w:cs=\"Arial\"/>"})
        EXPECT_NE(edited.find(kept), std::string::npos) << kept << " in " << edited;
    // The second run became bold: its explicit "off" is gone, the first run's stays off.
    pugi::xml_document p;
    // Wrapping the fragment in an element that binds the w prefix lets pugixml load it; the URI
    // does not matter because lookups below use qualified names.
    ASSERT_TRUE(p.load_string(("<x xmlns:w=\"w\">" + edited + "</x>").c_str()));
    // The wrapper's first child is the edited w:p; only its direct w:r children are taken.
    auto runs = p.document_element().first_child().children("w:r");
    std::vector<pugi::xml_node> list(runs.begin(), runs.end());
    ASSERT_EQ(list.size(), 2u);
    // The first run keeps its explicit "0", so untouched run properties are carried as written.
    EXPECT_STREQ(list[0].child("w:rPr").child("w:b").attribute("w:val").value(), "0");
    EXPECT_TRUE(list[1].child("w:rPr").child("w:b"));
    // A w:b with no w:val means on, the form expected for the edited run.
    EXPECT_FALSE(list[1].child("w:rPr").child("w:b").attribute("w:val"));
}

// A package this converter wrote is reopened: its paragraphs carry no copy of their markup, and
// saving them again reproduces document.xml exactly. An edit still writes the run's properties. A
// paragraph from another producer keeps its copy and fingerprint.
TEST_F(WordLossless, AParagraphWrittenBackExactlyFromTheModelCarriesNoCopyOfItsMarkup) {
    // A package as this converter writes it: every paragraph comes back from the model byte for byte.
    fs::create_directories(path("made"));
    // A model with no source package; the \t in the raw string is a JSON tab escape inside the run
    // text.
    write_model(path("made/Editor.bin"), "DOCY", json::parse(R"({"kind":"word","body":[
        {"type":"p","style":"Heading1","runs":[{"text":"Title & more"}]},
        {"type":"p","align":"center","runs":[{"text":"plain\ttab "},{"text":"bold","bold":true,"size":14}]},
        {"type":"table","colWidths":[100],"rows":[[{"blocks":[{"type":"p","runs":[{"text":"cell"}]}]}]]}]})"));
    convert_ok(path("made/Editor.bin"), path("made.docx"), 65);
    convert_ok(path("made.docx"), path("open/Editor.bin"), 8192);
    json model = this->model(path("open/Editor.bin"), "DOCY");
    // A heading, an aligned paragraph with a bold sized run, and the one paragraph inside the
    // table's single cell.
    std::vector<json> paragraphs = {model["body"][0], model["body"][1], model["body"][2]["rows"][0][0]["blocks"][0]};
    for (const json& p : paragraphs) {
        EXPECT_FALSE(p.contains("xml")) << p.dump();
        EXPECT_FALSE(p.contains("xmlKey")) << p.dump();
    }
    convert_ok(path("open/Editor.bin"), path("saved.docx"), 65);
    // Saving the reopened, unedited model must give the first save's document.xml byte for byte.
    EXPECT_EQ(package_parts(read(path("saved.docx")))["word/document.xml"],
              package_parts(read(path("made.docx")))["word/document.xml"]);

    // An edit still shows, and the carried run properties stay with the run.
    model["body"][1]["runs"][1]["text"] = "strong";
    write_model(path("open/Editor.bin"), "DOCY", model);
    convert_ok(path("open/Editor.bin"), path("edited.docx"), 65);
    const std::string document = package_parts(read(path("edited.docx")))["word/document.xml"];
    // A size of 14 in the model is written as w:sz 28, twice the value. Bold comes before size in
    // the run properties, and the text keeps its spaces through xml:space.
    EXPECT_NE(document.find(R"(<w:r><w:rPr><w:b/><w:sz w:val="28"/></w:rPr><w:t xml:space="preserve">strong</w:t></w:r>)"),
              std::string::npos) << document;

    // Markup of another producer that the writer would not give back keeps its copy and fingerprint.
    write(path("other.docx"), word_markup_docx());
    convert_ok(path("other.docx"), path("other/Editor.bin"), 8192);
    json other = this->model(path("other/Editor.bin"), "DOCY");
    // The same "Quoted" paragraph as in the first word test; here it must keep both "xml" and
    // "xmlKey".
    const json& quoted = other["body"][body_index(other, "Quoted")];
    EXPECT_TRUE(quoted.contains("xml") && quoted.contains("xmlKey")) << quoted.dump();
}

// Fixture pieces with no model type come back as "opaque" nodes that keep their markup and a text
// to show. The hyperlink stays ordinary runs, and explicit-off formatting and complex-script fonts
// add no keys to the runs.
TEST_F(WordLossless, ContentTheModelCannotShowBecomesOpaqueWithItsText) {
    write(path("source.docx"), word_markup_docx());
    convert_ok(path("source.docx"), path("open/Editor.bin"), 8192);
    json model = without_carried(this->model(path("open/Editor.bin"), "DOCY"));
    std::vector<std::string> opaque_texts;
    // Declared as std::function so the lambda can call itself; it visits every object and array in
    // the body, table cells included.
    std::function<void(const json&)> walk = [&](const json& node) {
        if (node.is_object() && node.value("type", "") == "opaque") {
            // Every opaque node must carry non-empty markup.
            EXPECT_FALSE(node["xml"].get<std::string>().empty());
            opaque_texts.push_back(node.value("text", ""));
        }
        if (node.is_object() || node.is_array())
            for (const auto& item : node) walk(item);
    };
    walk(model["body"]);
    // A multiset so each expected text can be checked to occur exactly once.
    std::multiset<std::string> texts(opaque_texts.begin(), opaque_texts.end());
    // Footnote reference, simple field, complex field, block and inline controls, text box,
    // equation, page break.
    for (const char* text : {"1", "1 March 2024", "3", "Client name", "1 April", "Boxed note", "E=mc2", "\n"})
        EXPECT_EQ(texts.count(text), 1u) << text;
    // The hyperlink's text stays editable text.
    std::size_t see = body_index(model, "See ");
    // Run 1 of the "See " paragraph is the hyperlink's text.
    EXPECT_EQ(model["body"][see]["runs"][1]["text"], "the site");
    // Explicit "off" reads as off, and a complex-script font is not the Latin font.
    std::size_t quote = body_index(model, "Quoted");
    // Comparing whole runs with text-only objects proves that no bold, font or other key was
    // added.
    EXPECT_EQ(model["body"][quote]["runs"][0], json::parse(R"({"text":"Quoted "})"));
    EXPECT_EQ(model["body"][quote]["runs"][1], json::parse(R"({"text":"words"})"));
}

// Edits two paragraphs beside opaque content and a hyperlink and deletes a third. The save must
// keep the link, note reference, comment markers and both field forms, and the link must still
// read back as text.
TEST_F(WordLossless, EditingBesideOpaqueContentAndLinksKeepsThem) {
    write(path("source.docx"), word_markup_docx());
    convert_ok(path("source.docx"), path("open/Editor.bin"), 8192);
    json model = this->model(path("open/Editor.bin"), "DOCY");
    std::size_t see = body_index(model, "See ");
    std::size_t printed = body_index(model, "Printed ");
    model["body"][see]["runs"][0]["text"] = "Look at ";
    model["body"][printed]["runs"][0]["text"] = "Issued ";
    // Looks up "The end" after the edits, which leave its text alone, and erases it; the cast
    // gives the iterator offset a signed type.
    model["body"].erase(model["body"].begin() + static_cast<long>(body_index(model, "The end")));
    write_model(path("open/Editor.bin"), "DOCY", model);
    convert_ok(path("open/Editor.bin"), path("saved.docx"), 65);
    convert_ok(path("saved.docx"), path("back/Editor.bin"), 8192);
    std::string document = package_parts(read(path("saved.docx")))["word/document.xml"];
    // The hyperlink with its source relationship id, the footnote reference, the comment range and
    // reference, both field kinds, and the two edits.
    for (const char* kept : {"<w:hyperlink r:id=\"rId9\" w:history=\"1\">", "<w:footnoteReference w:id=\"1\"/>",
                             "<w:commentRangeStart w:id=\"0\"/>", "<w:commentReference w:id=\"0\"/>",
                             "w:fldCharType=\"begin\"", "<w:fldSimple w:instr=", "Look at ", "Issued "})
        EXPECT_NE(document.find(kept), std::string::npos) << kept;
    // The deleted paragraph's text must be gone entirely.
    EXPECT_EQ(document.find("The end."), std::string::npos);
    json back = without_carried(this->model(path("back/Editor.bin"), "DOCY"));
    // see is the index from the first open, used again on the reopened model.
    EXPECT_EQ(back["body"][see]["runs"][1]["text"], "the site");
}

// Replaces the fixture's only picture with a new one. The old media part and its relationship must
// leave, the new picture gets a part and a relationship, other relationships stay, and reopening
// finds the new bytes.
TEST_F(WordLossless, PicturesComeBackToTheirPartAndRemovedOnesLeave) {
    write(path("source.docx"), word_markup_docx());
    convert_ok(path("source.docx"), path("open/Editor.bin"), 8192);
    json model = this->model(path("open/Editor.bin"), "DOCY");
    // The picture is carried once: in media/, not inside the kept package.
    EXPECT_EQ(model["source"]["pictures"], json::parse(R"({"image1.png":"word/media/image1.png"})"));
    // Takes the last block whose first run is a picture; 0 means none was found, so the check
    // below also requires the picture not to be block 0.
    std::size_t pic = 0;
    for (std::size_t i = 0; i < model["body"].size(); ++i)
        if (model["body"][i].contains("runs") && !model["body"][i]["runs"].empty() &&
            model["body"][i]["runs"][0].contains("picture"))
            pic = i;
    ASSERT_NE(pic, 0u);
    // A second picture added, the original removed.
    write(path("open/media/new.png"), tiny_png(99));
    // Replaces the whole run, so it no longer names image1.png.
    model["body"][pic]["runs"][0] = json::parse(R"({"picture":"new.png","width":20,"height":10})");
    write_model(path("open/Editor.bin"), "DOCY", model);
    convert_ok(path("open/Editor.bin"), path("saved.docx"), 65);
    auto parts = package_parts(read(path("saved.docx")));
    EXPECT_FALSE(parts.contains("word/media/image1.png"));
    // A missing part would read as an empty string, so this also checks that the part exists.
    EXPECT_EQ(parts["word/media/new.png"], tiny_png(99));
    const std::string& rels = parts["word/_rels/document.xml.rels"];
    EXPECT_EQ(rels.find("media/image1.png"), std::string::npos);
    EXPECT_NE(rels.find("Target=\"media/new.png\""), std::string::npos);
    // An unrelated relationship must survive the rewrite of the relationships part.
    EXPECT_NE(rels.find("Target=\"footnotes.xml\""), std::string::npos);
    convert_ok(path("saved.docx"), path("back/Editor.bin"), 8192);
    json back = this->model(path("back/Editor.bin"), "DOCY");
    // After reopening, the picture may have another name, but its bytes in back/media must be the
    // new picture's.
    std::string name = back["body"][pic]["runs"][0]["picture"];
    EXPECT_EQ(read(path("back/media/" + name)), tiny_png(99));
}

// One relationship, rId11, is used twice: by a standalone picture in block 0 and by a picture
// inside kept text-box markup in block 1. Deleting only the standalone use must keep the media
// part and relationship; deleting both must remove them.
TEST_F(WordLossless, APictureAlsoShownInsideKeptMarkupStaysWhenItsStandaloneUseIsDeleted) {
    // The same picture relationship stands alone in one paragraph and inside a text box in another.
    const std::string blip = R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic><pic:nvPicPr><pic:cNvPr id="5" name="image1.png"/><pic:cNvPicPr/></pic:nvPicPr>)"
                             R"(<pic:blipFill><a:blip r:embed="rId11"/></pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic>)";
    // Block 0 becomes a picture run; block 1, the alternate-content text box, becomes an opaque
    // run.
    const std::string body =
        R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="127000" cy="127000"/><wp:docPr id="5" name="Picture 5"/>)" + blip +
        R"(</wp:inline></w:drawing></w:r></w:p>)"
        R"(<w:p><w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wp:inline><wp:extent cx="1270000" cy="635000"/><wp:docPr id="2" name="Text Box 2"/>)"
        R"(<a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:wsp><wps:txbx><w:txbxContent><w:p><w:r><w:t>Boxed</w:t></w:r>)"
        R"(<w:r><w:drawing><wp:inline><wp:extent cx="127000" cy="127000"/><wp:docPr id="6" name="Picture 6"/>)" + blip +
        R"(</wp:inline></w:drawing></w:r></w:p></w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:inline></w:drawing></mc:Choice></mc:AlternateContent></w:r></w:p>)";
    struct Case {
        const char* what;
        std::vector<std::size_t> deleted;  // body blocks removed in the editor
        bool part_stays;
    };
    // Indices are erased in the order listed. {1, 0} erases block 1 first, so index 0 still names
    // the standalone picture; erasing 0 first would move the text box to index 0.
    for (const Case& c : {Case{"the standalone picture deleted", {0}, true}, Case{"both deleted", {1, 0}, false}}) {
        SCOPED_TRACE(c.what);
        // Rewritten each iteration, so every case starts from the same package and Editor.bin.
        write(path("source.docx"), docx_with_body(body, WithPicture::Yes));
        convert_ok(path("source.docx"), path("open/Editor.bin"), 8192);
        json model = this->model(path("open/Editor.bin"), "DOCY");
        ASSERT_TRUE(model["body"][0]["runs"][0].contains("picture"));
        ASSERT_EQ(model["body"][1]["runs"][0]["type"], "opaque");
        // json::erase with an index removes that array element and shifts later ones down.
        for (std::size_t i : c.deleted) model["body"].erase(i);
        write_model(path("open/Editor.bin"), "DOCY", model);
        convert_ok(path("open/Editor.bin"), path("saved.docx"), 65);
        auto parts = package_parts(read(path("saved.docx")));
        const std::string& rels = parts["word/_rels/document.xml.rels"];
        EXPECT_EQ(parts.contains("word/media/image1.png"), c.part_stays);
        EXPECT_EQ(rels.find(R"(Id="rId11")") != std::string::npos, c.part_stays) << rels;
        if (c.part_stays) {
            // The kept media part must still hold the source package's picture, tiny_png(30).
            EXPECT_EQ(parts["word/media/image1.png"], tiny_png(30));
        }
        // Every relationship the document uses is there: it opens again with its picture.
        convert_ok(path("saved.docx"), path("again/Editor.bin"), 8192);
    }
}

// A tracked insertion wraps two runs and a smart tag wraps one. Editing a run outside them or
// inside the insertion must keep both wrappers, keep the insertion as one element, and read back
// with the edited text.
TEST_F(WordLossless, TrackedInsertionsAndSmartTagsStayWhenTheirParagraphIsEdited) {
    const std::string ins = R"(<w:ins w:id="7" w:author="Ana Ruiz" w:date="2024-03-01T10:00:00Z">)";
    const std::string tag = R"(<w:smartTag w:uri="urn:schemas-microsoft-com:office:smarttags" w:element="place">)";
    write(path("source.docx"), docx_with_body(
        R"(<w:p><w:r><w:t xml:space="preserve">Meet </w:t></w:r>)" + ins +
        R"(<w:r><w:t xml:space="preserve">us </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">soon </w:t></w:r></w:ins>)"
        R"(<w:r><w:t xml:space="preserve">in </w:t></w:r>)" + tag + R"(<w:r><w:t>Paris</w:t></w:r></w:smartTag></w:p>)"));
    convert_ok(path("source.docx"), path("open/Editor.bin"), 8192);
    // Opened once; each case edits its own copy.
    const json opened = this->model(path("open/Editor.bin"), "DOCY");
    struct Case {
        const char* what;
        // The five runs are, in order, Meet, us, soon (bold), in and Paris, so run 0 lies outside
        // both wrappers and run 1 inside the insertion.
        std::size_t run;  // the run whose text changes
        std::vector<std::string> expected;
    };
    // The expected strings show saved runs gaining xml:space="preserve" even where the source had
    // none, as for Paris.
    const std::vector<Case> cases = {
        {"an edit outside them", 0, {"Hello ", ins, "<w:t xml:space=\"preserve\">us </w:t></w:r><w:r><w:rPr><w:b/></w:rPr>", "</w:ins>",
                                     tag + "<w:r><w:t xml:space=\"preserve\">Paris</w:t></w:r></w:smartTag>"}},
        {"an edit inside the insertion", 1, {ins + "<w:r><w:t xml:space=\"preserve\">Hello </w:t></w:r><w:r><w:rPr><w:b/></w:rPr>", tag}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json model = opened;
        json& runs = model["body"][0]["runs"];
        ASSERT_EQ(runs.size(), 5u) << runs.dump();
        runs[c.run]["text"] = "Hello ";
        write_model(path("open/Editor.bin"), "DOCY", model);
        convert_ok(path("open/Editor.bin"), path("saved.docx"), 65);
        const std::string document = package_parts(read(path("saved.docx")))["word/document.xml"];
        for (const std::string& kept : c.expected) EXPECT_NE(document.find(kept), std::string::npos) << kept << " in " << document;
        // A split insertion would show as one insertion closing right before another opens.
        EXPECT_EQ(document.find("</w:ins><w:ins"), std::string::npos) << "one insertion stays one element";
        // It reads back as the same text.
        convert_ok(path("saved.docx"), path("back/Editor.bin"), 8192);
        json back = this->model(path("back/Editor.bin"), "DOCY");
        std::string text;
        for (const json& r : back["body"][0]["runs"]) text += r.value("text", "");
        // Editing run 0 replaces "Meet "; editing run 1 replaces "us " inside the insertion.
        EXPECT_EQ(text, c.run == 0 ? "Hello us soon in Paris" : "Meet Hello soon in Paris");
    }
}

// The note-separator transform is applied to a package this converter saved, so it must find a
// footnotes part it can rewrite.
TEST_F(WordLossless, TheNoteLinesRepairWorksOnADocumentWeSaved) {
    write(path("source.docx"), docx_with_body(R"(<w:p><w:r><w:t>Text</w:t></w:r><w:r><w:footnoteReference w:id="1"/></w:r></w:p>)"));
    convert_ok(path("source.docx"), path("open/Editor.bin"), 8192);
    convert_ok(path("open/Editor.bin"), path("saved.docx"), 65);
    std::string saved = read(path("saved.docx"));
    ASSERT_TRUE(package_parts(saved).contains("word/footnotes.xml"));
    // The result is optional; its package is empty when none was produced, and result then holds
    // the reason.
    auto removed = vz::transform_note_separators(saved, vz::NoteSeparatorAction::Remove);
    ASSERT_TRUE(removed.has_value());
    ASSERT_TRUE(removed->package.has_value()) << removed->result;
    std::string notes = package_parts(*removed->package)["word/footnotes.xml"];
    // After removal the separator is gone while the numbered footnote remains.
    EXPECT_FALSE(vz::has_separator_element(notes, "w:footnote"));
    EXPECT_TRUE(vz::holds_numbered_note(notes, "w:footnote"));
}

// Notes ride on their references: edits, new notes, deleted and copied references reach the notes
// parts, and a note nobody touched keeps its bytes.
TEST_F(WordLossless, NotesFollowTheirReferencesIntoTheNotesParts) {
    // One paragraph with a footnote reference in run 1; footnotes.xml comes from docx_with_body.
    const std::string original = docx_with_body(
        R"(<w:p><w:r><w:t>Text</w:t></w:r><w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id="1"/></w:r></w:p>)");
    // An opaque run with empty markup and a "note" of the given kind holding one paragraph of
    // text, the form a new note takes in the model.
    auto new_note = [](const char* kind, const char* text) {
        return json{{"type", "opaque"}, {"xml", ""}, {"note", {{"kind", kind}, {"blocks", json::array({{{"type", "p"}, {"runs", json::array({{{"text", text}}})}}})}}}};
    };
    struct Case {
        const char* name;
        std::function<void(json& runs)> edit;
        // Strings the saved document, footnotes and endnotes parts must or must not hold. An empty
        // document_has also means no footnote reference may remain, and its size is the number of
        // note runs expected on reopening.
        std::vector<std::string> document_has, notes_has, notes_lacks, endnotes_has;
        // When true, footnotes.xml must equal the source's byte for byte.
        bool notes_as_read;
    };
    // e.g. "reference copied" pushes a second copy of run 1; the save gives it id 2 and its own
    // note, so the document and notes part both name ids 1 and 2.
    const std::vector<Case> cases = {
        {"unchanged", [](json&) {}, {R"(<w:footnoteReference w:id="1"/>)"}, {}, {}, {}, true},
        {"note edited", [](json& runs) { runs[1]["note"]["blocks"][0]["runs"][1]["text"] = " Changed."; },
         {R"(<w:footnoteReference w:id="1"/>)"}, {R"(<w:footnote w:id="1">)", " Changed.", "<w:separator/>", "<w:continuationSeparator/>", "<w:footnoteRef/>"},
         {" A footnote."}, {}, false},
        {"new footnote", [&](json& runs) { runs.push_back(new_note("footnote", "Added")); },
         {R"(<w:footnoteReference w:id="1"/>)", R"(<w:footnoteReference w:id="2"/>)"},
         {R"(<w:footnote w:id="1">)", " A footnote.", R"(<w:footnote w:id="2">)", "Added", "<w:separator/>"}, {}, {}, false},
        {"reference deleted", [](json& runs) { runs.erase(1); }, {}, {"<w:separator/>", "<w:continuationSeparator/>"},
         {R"(<w:footnote w:id="1">)", " A footnote."}, {}, false},
        {"reference copied", [](json& runs) { runs.push_back(runs[1]); },
         {R"(<w:footnoteReference w:id="1"/>)", R"(<w:footnoteReference w:id="2"/>)"},
         {R"(<w:footnote w:id="1">)", R"(<w:footnote w:id="2">)"}, {}, {}, false},
        {"new endnote", [&](json& runs) { runs.push_back(new_note("endnote", "At the end")); },
         {R"(<w:footnoteReference w:id="1"/>)", R"(<w:endnoteReference w:id="1"/>)"}, {}, {},
         {R"(<w:endnote w:id="1">)", "At the end", "<w:separator/>"}, true},
    };
    write(path("source.docx"), original);
    convert_ok(path("source.docx"), path("open/Editor.bin"), 8192);
    const json opened = this->model(path("open/Editor.bin"), "DOCY");
    ASSERT_EQ(opened["body"][0]["runs"][1]["note"]["kind"], "footnote");
    // The untouched footnotes part, compared with the save in cases flagged notes_as_read.
    const std::string kept_notes = package_parts(original)["word/footnotes.xml"];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json model = opened;
        // Each edit runs on a fresh copy of the opened model, so cases do not build on each other.
        c.edit(model["body"][0]["runs"]);
        write_model(path("open/Editor.bin"), "DOCY", model);
        convert_ok(path("open/Editor.bin"), path("saved.docx"), 65);
        auto parts = package_parts(read(path("saved.docx")));
        // operator[] gives empty strings for absent parts, so a missing footnotes.xml fails the
        // "has" checks.
        const std::string &document = parts["word/document.xml"], &notes = parts["word/footnotes.xml"];
        for (const std::string& s : c.document_has) EXPECT_NE(document.find(s), std::string::npos) << s;
        if (c.document_has.empty()) {
            EXPECT_EQ(document.find("footnoteReference"), std::string::npos);
        }
        if (c.notes_as_read) {
            EXPECT_EQ(notes, kept_notes);
        }
        for (const std::string& s : c.notes_has) EXPECT_NE(notes.find(s), std::string::npos) << s << " in " << notes;
        for (const std::string& s : c.notes_lacks) EXPECT_EQ(notes.find(s), std::string::npos) << s << " in " << notes;
        // endnotes.xml may exist only when an endnote is expected, and must then be related from
        // document.xml and listed in the content types.
        EXPECT_EQ(parts.contains("word/endnotes.xml"), !c.endnotes_has.empty());
        for (const std::string& s : c.endnotes_has) EXPECT_NE(parts["word/endnotes.xml"].find(s), std::string::npos) << s;
        if (!c.endnotes_has.empty()) {
            EXPECT_NE(parts["word/_rels/document.xml.rels"].find("relationships/endnotes\" Target=\"endnotes.xml\""), std::string::npos);
            EXPECT_NE(parts["[Content_Types].xml"].find("/word/endnotes.xml"), std::string::npos);
        }
        // What was saved opens again with its notes on their references.
        convert_ok(path("saved.docx"), path("again/Editor.bin"), 8192);
        json again = this->model(path("again/Editor.bin"), "DOCY");
        std::size_t refs = 0;
        // bool converts to 0 or 1, counting the runs that carry a note.
        for (const json& r : again["body"][0]["runs"]) refs += r.contains("note");
        // e.g. "new footnote" expects two references and so two note runs; "reference deleted"
        // expects none.
        EXPECT_EQ(refs, c.document_has.size());
    }
}

// Headers and footers edited as lines: only the changed parts are rewritten (their paragraph style
// kept), new ones are added and referenced, and the first-page and odd/even switches reach the file.
TEST_F(WordLossless, HeaderAndFooterEditsReachTheirPartsAndNothingElse) {
    // A body of one paragraph; header1, footer1 and settings come from docx_with_body.
    const std::string original = docx_with_body(R"(<w:p><w:r><w:t>Text</w:t></w:r></w:p>)");
    struct Case {
        const char* name;
        // Receives the model's "headerFooter" object, whose headers and footers are keyed by
        // default, first or even, each a list of lines with text and align.
        std::function<void(json& hf)> edit;
        std::vector<std::string> kept;  // parts that stay byte for byte
        std::map<std::string, std::vector<std::string>> has;  // part -> what it holds
    };
    // {PAGE} and {NUMPAGES} in a line become fields, seen in the part as " PAGE " and " NUMPAGES "
    // instructions, with the text around them kept.
    const std::vector<Case> cases = {
        {"unchanged", [](json&) {}, {"word/header1.xml", "word/footer1.xml", "word/settings.xml"}, {}},
        {"header edited", [](json& hf) { hf["headers"]["default"] = json::parse(R"([{"text":"Page {PAGE} of {NUMPAGES}","align":"center"}])"); },
         {"word/footer1.xml", "word/settings.xml"},
         {{"word/header1.xml", {R"(<w:pStyle w:val="Header"/>)", R"(<w:jc w:val="center"/>)", "Page ", " PAGE ", " NUMPAGES "}}}},
        {"first page header added", [](json& hf) {
             // titlePage turns on the first-page header; it is written as w:titlePg in
             // document.xml, and settings.xml stays unchanged.
             hf["titlePage"] = true;
             hf["headers"]["first"] = json::parse(R"([{"text":"Cover","align":"left"}])");
         },
         {"word/header1.xml", "word/footer1.xml", "word/settings.xml"},
         {{"word/header2.xml", {"Cover"}}, {"word/document.xml", {R"(<w:headerReference w:type="first" r:id=")", "<w:titlePg/>"}},
          {"word/_rels/document.xml.rels", {"Target=\"header2.xml\""}}, {"[Content_Types].xml", {"/word/header2.xml"}}}},
        {"odd and even apart", [](json& hf) {
             // evenOdd is a document-wide switch written into settings.xml, just before w:rsids in
             // this package.
             hf["evenOdd"] = true;
             hf["footers"]["even"] = json::parse(R"([{"text":"Even {PAGE}","align":"right"}])");
         },
         {"word/header1.xml", "word/footer1.xml"},
         {{"word/settings.xml", {"<w:evenAndOddHeaders/><w:rsids>"}}, {"word/footer2.xml", {"Even ", R"(<w:jc w:val="right"/>)"}},
          {"word/document.xml", {R"(<w:footerReference w:type="even" r:id=")"}}}},
    };
    write(path("source.docx"), original);
    convert_ok(path("source.docx"), path("open/Editor.bin"), 8192);
    const json opened = this->model(path("open/Editor.bin"), "DOCY");
    auto before = package_parts(original);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json model = opened;
        c.edit(model["headerFooter"]);
        write_model(path("open/Editor.bin"), "DOCY", model);
        convert_ok(path("open/Editor.bin"), path("saved.docx"), 65);
        auto after = package_parts(read(path("saved.docx")));
        // after and before are maps, so a part missing on either side compares as empty.
        for (const std::string& name : c.kept) EXPECT_EQ(after[name], before[name]) << name;
        for (const auto& [name, texts] : c.has)
            for (const std::string& text : texts) EXPECT_NE(after[name].find(text), std::string::npos) << text << " in " << name << ": " << after[name];
        // Opened again, the document shows what was saved.
        convert_ok(path("saved.docx"), path("again/Editor.bin"), 8192);
        // Reopened, the headers, footers and both switches must equal what was written, with a
        // missing switch counting as false.
        json again = this->model(path("again/Editor.bin"), "DOCY")["headerFooter"];
        for (const char* kind : {"headers", "footers"})
            EXPECT_EQ(again[kind], model["headerFooter"][kind]) << kind;
        EXPECT_EQ(again.value("titlePage", false), model["headerFooter"].value("titlePage", false));
        EXPECT_EQ(again.value("evenOdd", false), model["headerFooter"].value("evenOdd", false));
    }
}

// A document with notes and a header written afresh: another program finds both kinds of note with
// their text, and the header.
TEST_F(WordLossless, NotesAndAHeaderOfAFreshPackageOpenInLibreOffice) {
    // Written by hand in Editor.bin's form with no source package: a footnote and an endnote as
    // opaque runs with empty markup, and a default header with a page field.
    write(path("w/Editor.bin"), R"(DOCY;v1;{"kind":"word","body":[{"type":"p","runs":[{"text":"Claim"},
        {"type":"opaque","xml":"","note":{"kind":"footnote","blocks":[{"type":"p","runs":[{"text":"Source of the claim"}]}]}},
        {"text":" and more"},
        {"type":"opaque","xml":"","note":{"kind":"endnote","blocks":[{"type":"p","runs":[{"text":"Closing remark"}]}]}}]}],
        "headerFooter":{"headers":{"default":[{"text":"Top of page {PAGE}","align":"center"}]}}})");
    convert_ok(path("w/Editor.bin"), path("lo/notes.docx"), 65);
    // Converts to flat ODF text so that another program's reading can be inspected as one XML
    // file.
    ASSERT_EQ(soffice(path("lo"), "--convert-to fodt notes.docx"), 0);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path("lo/notes.fodt").c_str()));
    std::map<std::string, std::string> found;
    // Recursive walk of the body; each text:note is recorded under its note class with the text of
    // its body's first paragraph.
    std::function<void(const pugi::xml_node&)> walk = [&](const pugi::xml_node& n) {
        for (pugi::xml_node c : n.children()) {
            if (std::string_view(c.name()) == "text:note")
                found[c.attribute("text:note-class").value()] = c.child("text:note-body").child("text:p").text().get();
            walk(c);
        }
    };
    walk(doc.document_element().child("office:body"));
    // Exactly one footnote and one endnote, each with its own text.
    EXPECT_EQ(found, (std::map<std::string, std::string>{{"endnote", "Closing remark"}, {"footnote", "Source of the claim"}}));
    // The header the editor gave the document, with its page number field.
    pugi::xml_node header = doc.document_element().child("office:master-styles").child("style:master-page").child("style:header");
    // child_value returns only the first text child, the words before the page-number element that
    // the next check expects in the same paragraph.
    EXPECT_EQ(std::string(header.child("text:p").child_value()), "Top of page ");
    EXPECT_TRUE(header.child("text:p").child("text:page-number"));
}

TEST_F(WordLossless, AFreshPackageOpensInLibreOfficeWithItsStructure) {
    // A model with no source package: written afresh, then read by an independent program.
    write(path("w/Editor.bin"), R"(DOCY;v1;{"kind":"word","body":[
        {"type":"p","style":"Heading1","runs":[{"text":"Plan"}]},
        {"type":"p","runs":[{"text":"First "},{"text":"bold","bold":true}]},
        {"type":"p","style":"Heading2","runs":[{"text":"Details"}]},
        {"type":"table","colWidths":[100,100],"rows":[[{"blocks":[{"type":"p","runs":[{"text":"A"}]}]},{"blocks":[{"type":"p","runs":[{"text":"B"}]}]}]]}],
        "properties":{"title":"Plan of record","creator":"Ana Ruiz"}})");
    // The checks below show the writer adds a styles relationship and core properties to a fresh
    // package.
    convert_ok(path("w/Editor.bin"), path("lo/ours.docx"), 65);
    auto parts = package_parts(read(path("lo/ours.docx")));
    EXPECT_NE(parts["word/_rels/document.xml.rels"].find("relationships/styles\" Target=\"styles.xml\""), std::string::npos);
    EXPECT_NE(parts["docProps/core.xml"].find("<dc:creator>Ana Ruiz</dc:creator>"), std::string::npos);
    ASSERT_EQ(soffice(path("lo"), "--convert-to fodt ours.docx"), 0);
    std::string flat = read(path("lo/ours.fodt"));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(flat.c_str()));
    std::vector<std::pair<std::string, std::string>> headings;
    int paragraphs = 0;
    std::function<void(const pugi::xml_node&)> walk = [&](const pugi::xml_node& n) {
        for (pugi::xml_node c : n.children()) {
            // LibreOffice writes headings as text:h with an outline level, so they are not counted
            // among the text:p paragraphs.
            if (std::string_view(c.name()) == "text:h") headings.emplace_back(c.attribute("text:outline-level").value(), c.text().get());
            if (std::string_view(c.name()) == "text:p") ++paragraphs;
            walk(c);
        }
    };
    walk(doc.document_element().child("office:body"));
    EXPECT_EQ(headings, (std::vector<std::pair<std::string, std::string>>{{"1", "Plan"}, {"2", "Details"}}));
    EXPECT_EQ(paragraphs, 3);  // "First bold" and the two cells
    EXPECT_NE(flat.find("<dc:title>Plan of record</dc:title>"), std::string::npos);
}

// A damaged field that never reaches its separator or end must not hide what follows it, while
// the instructions of a whole field stay out of what is shown.
TEST_F(WordLossless, AFieldWithoutItsEndDoesNotHideTheTextAfterIt) {
    // The field has a begin character and an instruction but no separator or end before the
    // paragraph closes.
    write(path("source.docx"),
          docx_with_body(R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>)"
                         R"(<w:r><w:t>Next words</w:t></w:r></w:p><w:p><w:r><w:t>Later paragraph</w:t></w:r></w:p>)"));
    // Format 69 writes the plain text read below.
    convert_ok(path("source.docx"), path("out.txt"), 69);
    std::string text = read(path("out.txt"));
    EXPECT_NE(text.find("Next words"), std::string::npos) << text;
    EXPECT_NE(text.find("Later paragraph"), std::string::npos) << text;
    // The instruction PAGE must not show even though the field never ends.
    EXPECT_EQ(text.find("PAGE"), std::string::npos) << text;
}

// Neither an empty file nor plain text is a zip package. Opening either must fail with exit code
// 1, name the file in the error output and write no Editor.bin.
TEST_F(WordLossless, EmptyOrNonZipDocxFailsWithAReason) {
    // Each pair of C strings is taken by value through the structured binding.
    for (auto [name, bytes] : {std::pair{"empty.docx", ""}, std::pair{"text.docx", "just text, not a package"}}) {
        SCOPED_TRACE(name);
        write(path(name), bytes);
        RunResult r = convert(path(name), path("out/Editor.bin"), 8192);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        // No partial output may be left behind.
        EXPECT_FALSE(fs::exists(path("out/Editor.bin")));
    }
}

// Editor.bin is written by our own JSON writer; it must give what the library gives for every
// kind of value, including escapes, non-ASCII text and broken UTF-8.
TEST(EditorBinJson, WritesWhatTheLibraryWrites) {
    using x2t::Carried;
    // Every byte from 0 to 0x1f, NUL included, each of which JSON must escape.
    std::string control;
    for (char c = 0; c < 0x20; ++c) control += c;
    // Empty containers, null, a bool, a negative integer, the largest unsigned 64-bit value,
    // doubles, escaped characters, control bytes, valid non-ASCII text, invalid UTF-8 of several
    // kinds, one cut off at the end, and a nested object with an empty key.
    const std::vector<Carried> cases = {
        Carried::object(),
        Carried::array(),
        nullptr,
        true,
        -42,
        18446744073709551615ull,
        0.1,
        1e21,
        -2.5,
        "plain",
        "quote \" backslash \\ slash / del \x7f",
        control,
        "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe4\xb8\xad",
        "broken \xc3 here \xff and \xed\xa0\x80 surrogate \xe0\x80\xaf overlong \xf4\x90\x80\x80 end",
        "cut at the end \xe2\x82",
        Carried::parse(R"({"b":[1,{"x":"<w:p>"}],"a":{"":null},"z":[[],{}]})"),
    };
    for (const Carried& value : cases) {
        std::string ours;
        x2t::write_json(ours, value);
        // The reference is the library's compact dump (indent -1) without ASCII escaping, with
        // invalid UTF-8 replaced by U+FFFD instead of throwing.
        EXPECT_EQ(ours, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // Characters to escape at every place within and around the eight-byte steps of the scan.
    for (std::string special : {"\"", "\\", "\n", "\x01", "\xc3\xa9", "\xff"}) {
        // at runs from 0 to 19, with 19 - at filler bytes after, so each string is 20 ASCII bytes
        // plus special. At 7, a two-byte special takes bytes 7 and 8, across the boundary of the
        // first eight-byte step.
        for (std::size_t at = 0; at < 20; ++at) {
            Carried text = std::string(at, 'a') + special + std::string(19 - at, 'b');
            std::string ours;
            x2t::write_json(ours, text);
            EXPECT_EQ(ours, text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << at;
        }
    }
    // write_json must append to what the string already holds and write members in the order the
    // library's dump gives, with invalid UTF-8 nested inside an object.
    Carried ordered = Carried::object();
    ordered["z"] = 1;
    // cases[13] is the string of invalid UTF-8 sequences.
    ordered["a"] = cases[13];
    std::string ours = "prefix;";
    x2t::write_json(ours, ordered);
    std::string expected = "prefix;";
    expected += ordered.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(ours, expected);
}

}  // namespace
}  // namespace x2t_test
