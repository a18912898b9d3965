// docx, xlsx and pptx into Editor.bin and back: the model a foreign package gives, and that
// writing it out and reading it again changes nothing.
#include <functional>
#include <map>
#include <string_view>

#include <pugixml.hpp>

#include "fixtures.h"
#include "support.h"

namespace x2t_test {
namespace {

using nlohmann::json;

// One package format under test: fixture builds the source package's bytes, extension names both
// the source and the saved file, format is the code passed when saving the model back, signature
// is the prefix model() expects in each Editor.bin, and pictures pairs each media file name with
// the bytes it must hold after opening and again after reopening.
struct PackageCase {
    const char* name;
    std::function<std::string()> fixture;
    const char* extension;
    unsigned format;
    const char* signature;
    const char* expected;  // the model as JSON
    std::vector<std::pair<std::string, std::string>> pictures;  // media name -> bytes
};

// Each expected string is the whole model that opening the fixture must give once passed through
// without_carried, so any further field the opener starts to emit fails its case unless
// without_carried removes it. The xlsx case lists no pictures, so its media folders go unchecked.
std::vector<PackageCase> package_cases() {
    return {
        {"docx", docx_fixture, "docx", 65, "DOCY", R"J({"kind":"word",
          "page":{"width":612,"height":792,"margin":{"top":72,"right":54,"bottom":72,"left":54}},
          "body":[
           {"type":"p","style":"Title","runs":[{"text":"Quarterly report"}]},
           {"type":"p","style":"Heading1","align":"center","runs":[{"text":"Summary","bold":true}]},
           {"type":"p","align":"justify","runs":[{"text":"Plain "},{"text":"strong","bold":true,"italic":true},
             {"text":"under","underline":true},{"text":"gone","strike":true},
             {"text":"styled","font":"Liberation Serif","size":14,"color":"1F3864"},{"text":"a\tb\nc"}]},
           {"type":"p","runs":[{"text":"link text "},{"text":"inserted"}]},
           {"type":"p","runs":[{"picture":"image1.PNG","width":100,"height":50}]},
           {"type":"table","colWidths":[144,144],"rows":[
             [{"blocks":[{"type":"p","runs":[{"text":"A1"}]}]},{"blocks":[{"type":"p","runs":[{"text":"B1"}]}]}],
             [{"blocks":[{"type":"p","runs":[{"text":"A2 first"}]},{"type":"p","runs":[{"text":"A2 second","italic":true}]}]},
              {"blocks":[{"type":"p","runs":[]}]}]]}],
          "styles":{"defaults":{"run":{},"para":{}},"character":{},"paragraph":{
            "Titel":{"name":"Title","canonical":"Title","run":{},"para":{}},
            "berschrift1":{"name":"heading 1","canonical":"Heading1","run":{},"para":{}}}}})J",
         {{"image1.PNG", tiny_png(10)}}},
        {"xlsx", xlsx_fixture, "xlsx", 257, "XLSY", R"J({"kind":"cell","active":1,"sheets":[
          {"name":"Data","colWidths":{"0":105,"2":52.5,"3":52.5},"cells":[
            {"ref":"A1","value":"Name","type":"s"},{"ref":"B1","value":"Rich text","type":"s"},
            {"ref":"C1","value":"inline","type":"s"},
            {"ref":"A2","value":"12.5","type":"n"},{"ref":"B2","value":"TRUE","type":"b"},
            {"ref":"C2","value":"#DIV/0!","type":"e"},{"ref":"D2","style":3,"type":"n"},
            {"ref":"A3","formula":"SUM(A1:A2)","value":"12.5","type":"n"},
            {"ref":"B3","formula":"A3*2+$A$1","value":"25","type":"n"},
            {"ref":"A4","value":"Total","type":"s"},
            {"ref":"B4","formula":"A4*2+$A$1","value":"50","type":"n"},
            {"ref":"D4","formula":"\"x\"&\"y\"","value":"xy","type":"s"},
            {"ref":"A6","value":"Name","type":"s"},{"ref":"B6","value":"7","type":"n"}]},
          {"name":"Other","cells":[{"ref":"B2","value":"second sheet","type":"s"}]}]})J",
         {}},
        {"pptx", pptx_fixture, "pptx", 129, "PPTY", R"J({"kind":"slide","size":{"width":720,"height":540},"slides":[
          {"shapes":[
            {"type":"text","placeholder":"ctrTitle","x":36,"y":20,"width":648,"height":60,"paragraphs":[{"type":"p","runs":[{"text":"Welcome"}]}]},
            {"type":"text","x":40,"y":100,"width":400,"height":200,"paragraphs":[
              {"type":"p","align":"center","runs":[{"text":"Bold ","bold":true,"size":24},
                {"text":"red","italic":true,"underline":true,"font":"Liberation Sans","color":"FF0000"}]},
              {"type":"p","runs":[{"text":"line1\nline2","strike":true}]}]},
            {"type":"picture","x":500,"y":300,"width":100,"height":100,"picture":"photo.png"}]},
          {"shapes":[
            {"type":"group","x":100,"y":100,"width":200,"height":100,"children":[{"type":"text","x":200,"y":150,"width":100,"height":25,"paragraphs":[{"type":"p","align":"right","runs":[{"text":"grouped"}]}]}]},
            {"type":"picture","x":0,"y":0,"width":50,"height":50,"picture":"logo.png","lockAspect":false}]}]})J",
         {{"photo.png", tiny_png(50)}, {"logo.png", tiny_png(200)}}},
    };
}

// Lets googletest print only the case name for a failing parameter instead of a byte dump of the
// whole struct with its expected JSON.
void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

class PackageRoundTrip : public ConverterTest, public ::testing::WithParamInterface<PackageCase> {};

// Opens the fixture into Editor.bin and checks model and media against the case, then saves the
// model in the case's format and opens that again. The reopened model is compared with the first
// opened one rather than with the expected text, so saving and reading back must reproduce exactly
// what the first opening gave.
TEST_P(PackageRoundTrip, OpeningGivesTheModelAndSavingKeepsIt) {
    const PackageCase& c = GetParam();
    const fs::path source = path(std::string("source.") + c.extension);
    write(source, c.fixture());

    // Opening always targets code 8192; the picture checks below read the media from open/media
    // beside the written Editor.bin.
    convert_ok(source, path("open/Editor.bin"), 8192);
    json opened = model(path("open/Editor.bin"), c.signature);
    // dump(1) prints the actual model with one-space indentation on failure, so the difference can
    // be read off directly.
    EXPECT_EQ(without_carried(opened), json::parse(c.expected)) << opened.dump(1);
    for (const auto& [name, bytes] : c.pictures) EXPECT_EQ(read(path("open/media/" + name)), bytes) << name;

    const fs::path saved = path(std::string("saved.") + c.extension);
    // The saved package is written from the opened Editor.bin, and the media must travel with it,
    // since reopen/media is later checked byte for byte.
    convert_ok(path("open/Editor.bin"), saved, c.format);
    convert_ok(saved, path("reopen/Editor.bin"), 8192);
    json reopened = model(path("reopen/Editor.bin"), c.signature);
    EXPECT_EQ(without_carried(reopened), without_carried(opened)) << reopened.dump(1);
    for (const auto& [name, bytes] : c.pictures) EXPECT_EQ(read(path("reopen/media/" + name)), bytes) << name;
}

// Names each instance after its case, giving for example
// Formats/PackageRoundTrip.OpeningGivesTheModelAndSavingKeepsIt/docx; googletest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Formats, PackageRoundTrip, ::testing::ValuesIn(package_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

using PackageWriting = ConverterTest;

// Starts from hand-written models, so it covers input only the editor produces; each model is
// saved, reopened and spot-checked field by field rather than compared whole.
TEST_F(PackageWriting, ModelsFromTheEditorSurviveEveryFormat) {
    // Texts that need escaping, pictures without a size, a picture name that is not a safe part name.
    write(path("w/media/my photo.png"), tiny_png(90));
    // A hand-written Editor.bin is the signature, ";v1;" and the JSON model, with its picture in
    // w/media beside it. The table has no column widths, a cell with no blocks and an empty second
    // row.
    write(path("w/Editor.bin"), R"(DOCY;v1;{"kind":"word","body":[
        {"type":"p","style":"Heading3","runs":[{"text":"<a> & \"b\" ]]>"},{"picture":"my photo.png"}]},
        {"type":"table","colWidths":[],"rows":[[{"blocks":[]},{"blocks":[{"type":"p","runs":[{"text":"x"}]}]}],[]]}]})");
    convert_ok(path("w/Editor.bin"), path("w.docx"), 65);
    convert_ok(path("w.docx"), path("w2/Editor.bin"), 8192);
    json m = model(path("w2/Editor.bin"), "DOCY");
    EXPECT_EQ(m["body"][0]["style"], "Heading3");
    EXPECT_EQ(m["body"][0]["runs"][0]["text"], "<a> & \"b\" ]]>");
    // The picture is looked up by the name the reopened model gives it, since saving may rename
    // "my photo.png"; only its bytes must match.
    std::string picture = m["body"][0]["runs"][1]["picture"];
    EXPECT_EQ(read(path("w2/media/" + picture)), tiny_png(90));
    EXPECT_EQ(m["body"][0]["runs"][1]["width"], 1.5);  // 2 pixels at 96 dpi
    // Only the cell with content is checked, so the empty cell and empty row may be dropped or
    // kept.
    EXPECT_EQ(m["body"][1]["rows"][0][1]["blocks"][0]["runs"][0]["text"], "x");

    // Sheet names holding '/' and ':', a text value with spaces at both ends, a non-numeric value
    // typed "n", and a formula containing '<' with no cached value.
    write(path("c/Editor.bin"), R"(XLSY;v1;{"kind":"cell","sheets":[
        {"name":"A/B:C","cells":[{"ref":"A1","value":" padded ","type":"s"},{"ref":"B1","value":"abc","type":"n"},
                                  {"ref":"C1","formula":"A1&\"<\"","type":"s"}]},
        {"name":"a/b:c","cells":[]}]})");
    convert_ok(path("c/Editor.bin"), path("c.xlsx"), 257);
    convert_ok(path("c.xlsx"), path("c2/Editor.bin"), 8192);
    m = model(path("c2/Editor.bin"), "XLSY");
    // Each '/' and ':' becomes '_', so "A/B:C" turns into "A_B_C".
    EXPECT_EQ(m["sheets"][0]["name"], "A_B_C");
    // The second sheet would also turn into "a_b_c"; rejecting that means names differing only in
    // letter case count as a clash.
    EXPECT_NE(m["sheets"][1]["name"], "a_b_c") << "sheet names must stay unique";
    EXPECT_EQ(m["sheets"][0]["cells"][0]["value"], " padded ");
    // "abc" under type "n" must come back as the same text, neither lost nor turned into a number.
    EXPECT_EQ(m["sheets"][0]["cells"][1]["value"], "abc");
    EXPECT_EQ(m["sheets"][0]["cells"][2]["formula"], "A1&\"<\"");
    // With no value in the source, the reopened formula cell must have no value key at all, not an
    // empty or computed one.
    EXPECT_FALSE(m["sheets"][0]["cells"][2].contains("value"));
}

// Relationship targets of every relationships part that are not in the package.
std::vector<std::string> dangling_relationships(const std::map<std::string, std::string>& parts) {
    // Each entry reads "<rels part> -> <target as written>", so a failure names both the rels part
    // and the target that did not resolve.
    std::vector<std::string> out;
    for (const auto& [name, xml] : parts) {
        auto marker = name.rfind("_rels/");
        // rfind takes the last "_rels/", so a folder of that name higher up the path does not
        // shift the base folder.
        if (marker == std::string::npos || !name.ends_with(".rels")) continue;
        // The base is everything before "_rels/": "ppt/slides/_rels/slide1.xml.rels" gives
        // "ppt/slides/", and the root "_rels/.rels" gives "", so root targets resolve from the
        // package root.
        std::string folder = name.substr(0, marker);
        pugi::xml_document doc;
        // A rels part that fails to parse is skipped, not reported.
        if (!doc.load_string(xml.c_str())) continue;
        for (pugi::xml_node rel : doc.document_element().children("Relationship")) {
            // External targets are not package parts and are not checked.
            if (std::string_view(rel.attribute("TargetMode").value()) == "External") continue;
            std::string target = rel.attribute("Target").value();
            // A target starting with '/' is taken from the package root with the slash dropped,
            // matching keys written as "docProps/core.xml".
            std::string resolved = target.starts_with('/') ? target.substr(1) : folder + target;
            // Collapse "dir/../" left by targets such as "../slideLayouts/x.xml".
            for (std::size_t up; (up = resolved.find("/../")) != std::string::npos;) {
                // Example: "ppt/slides/../slideLayouts/x.xml" finds "/../" at 10 and the previous
                // '/' at 3, so the 10 characters "slides/../" from index 4 are erased, leaving
                // "ppt/slideLayouts/x.xml". In "x/../y" no '/' precedes, so erasing starts at 0
                // and leaves "y".
                std::size_t start = resolved.rfind('/', up - 1);
                resolved.erase(start == std::string::npos ? 0 : start + 1, up + 4 - (start == std::string::npos ? 0 : start + 1));
            }
            // The key must match exactly, including letter case.
            if (!parts.contains(resolved)) out.push_back(name + " -> " + target);
        }
    }
    return out;
}

// Writes a fresh package of each kind from a small model with document properties, then checks
// core and app properties, the parts the kind needs and their content-type entries, the root
// relationships, that no relationship dangles, and that reading the package back returns the
// properties.
TEST_F(PackageWriting, FreshPackagesOfEveryKindAreCompleteAndKeepTheDocumentProperties) {
    const std::string properties =
        R"("properties":{"title":"Plan & budget","creator":"Ana Ruiz","created":"2024-02-28T09:00:00Z"})";
    struct Case {
        const char* kind;
        std::string model;
        unsigned format;
        const char* signature;
        std::vector<const char*> parts;  // besides the document properties
    };
    const std::vector<Case> cases = {
        {"docx", R"({"kind":"word",)" + properties + R"(,"body":[{"type":"p","runs":[{"text":"Shown text"}]}]})", 65, "DOCY",
         {"word/document.xml", "word/styles.xml"}},
        {"xlsx", R"({"kind":"cell",)" + properties + R"(,"sheets":[{"name":"Costs","cells":[{"ref":"A1","value":"Shown text","type":"s"}]}]})",
         257, "XLSY", {"xl/workbook.xml", "xl/styles.xml"}},
        {"pptx", R"({"kind":"slide",)" + properties +
             R"(,"slides":[{"shapes":[{"type":"text","x":36,"y":30,"width":400,"height":80,"paragraphs":[{"type":"p","runs":[{"text":"Shown text"}]}]}]}]})",
         129, "PPTY", {"ppt/presentation.xml", "ppt/presProps.xml", "ppt/viewProps.xml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        fs::create_directories(path(c.kind));
        write(path(c.kind) / "Editor.bin", std::string(c.signature) + ";v1;" + c.model);
        fs::path written = path(std::string("fresh.") + c.kind);
        convert_ok(path(c.kind) / "Editor.bin", written, c.format);
        // package_parts turns the zip into a map from part name to contents, which the checks
        // below index by name.
        auto parts = package_parts(read(written));
        const std::string& core = parts["docProps/core.xml"];
        // The created date is matched from the '>' ending its start tag, so that tag may carry
        // attributes such as xsi:type.
        for (const char* shown : {"<dc:title>Plan &amp; budget</dc:title>", "<dc:creator>Ana Ruiz</dc:creator>",
                                  ">2024-02-28T09:00:00Z</dcterms:created>"})
            EXPECT_NE(core.find(shown), std::string::npos) << shown << " in " << core;
        EXPECT_NE(parts["docProps/app.xml"].find("<Application>"), std::string::npos);
        std::vector<const char*> expected = c.parts;
        // Both property parts are required of every kind, besides the kind's own parts.
        expected.insert(expected.end(), {"docProps/core.xml", "docProps/app.xml"});
        for (const char* part : expected) {
            EXPECT_TRUE(parts.contains(part)) << part;
            // Each part needs an Override in [Content_Types].xml whose PartName is the part name
            // behind a leading '/'.
            EXPECT_NE(parts["[Content_Types].xml"].find(std::string("PartName=\"/") + part + "\""), std::string::npos) << part;
        }
        // The root relationships must reach both property parts by targets relative to the package
        // root.
        EXPECT_NE(parts["_rels/.rels"].find("Target=\"docProps/core.xml\""), std::string::npos);
        EXPECT_NE(parts["_rels/.rels"].find("Target=\"docProps/app.xml\""), std::string::npos);
        // Comparing with an empty vector makes googletest print every dangling "rels -> target" on
        // failure.
        EXPECT_EQ(dangling_relationships(parts), std::vector<std::string>());
        // Read again, the package gives its properties back to the document.
        convert_ok(written, path(c.kind) / "again/Editor.bin", 8192);
        EXPECT_EQ(model(path(c.kind) / "again/Editor.bin", c.signature)["properties"]["creator"], "Ana Ruiz");
    }
    // The presentation's own relationships must reference presProps.xml and viewProps.xml by paths
    // relative to ppt/.
    for (const char* part : {"presProps.xml", "viewProps.xml"})
        EXPECT_NE(package_parts(read(path("fresh.pptx")))["ppt/_rels/presentation.xml.rels"].find(std::string("Target=\"") + part + "\""),
                  std::string::npos) << part;

    // Another office program opens the fresh presentation and shows its text.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
    // HOME points at the test directory so LibreOffice keeps its profile there, and the PDF lands
    // beside fresh.pptx as fresh.pdf. The skip comes after every other check, so a machine without
    // LibreOffice still runs them.
    std::string command = "cd '" + m_dir.string() + "' && HOME='" + m_dir.string() +
                          "' soffice --headless --convert-to pdf fresh.pptx >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_NE(pdf_text(path("fresh.pdf")).find("Shown text"), std::string::npos);
}

// Format code 0 leaves the target to the output's extension; the upper-case ".DOCX" shows the
// match ignores letter case, and the reopened text shows a docx was written.
TEST_F(PackageWriting, TargetFormatZeroIsTakenFromTheExtensionInAnyCase) {
    write(path("w/Editor.bin"), R"(DOCY;v1;{"kind":"word","body":[{"type":"p","runs":[{"text":"upper"}]}]})");
    convert_ok(path("w/Editor.bin"), path("Report.DOCX"), 0);
    convert_ok(path("Report.DOCX"), path("back/Editor.bin"), 8192);
    EXPECT_EQ(model(path("back/Editor.bin"), "DOCY")["body"][0]["runs"][0]["text"], "upper");
}

TEST_F(PackageWriting, BlankDocumentsOpenAsEmptyDocumentsOfTheirKind) {
    for (auto [ext, signature, member] : {std::tuple{"docx", "DOCY", "body"}, std::tuple{"xlsx", "XLSY", "sheets"},
                                          std::tuple{"pptx", "PPTY", "slides"}}) {
        SCOPED_TRACE(ext);
        fs::path blank = path(std::string("blank.") + ext);
        // -create-blank writes a new empty package at the given path; the exit code must be 0
        // before it is opened.
        ASSERT_EQ(run_args({"-create-blank", blank.string()}).exit_code, 0);
        fs::path bin = path(std::string(ext) + "/Editor.bin");
        convert_ok(blank, bin, 8192);
        // A blank package must open with exactly one body block, sheet or slide, whichever member
        // fits its kind.
        EXPECT_EQ(model(bin, signature)[member].size(), 1u);
    }
}

// Runs name pictures that must exist inside the media folder beside Editor.bin: "gone.png" is
// absent, "../secret.png" exists but lies outside that folder, and "/etc/passwd" is absolute.
TEST_F(PackageWriting, PicturesMissingFromMediaOrOutsideItAreLeftOut) {
    write(path("secret.png"), tiny_png(1));
    write(path("w/Editor.bin"), R"(DOCY;v1;{"kind":"word","body":[{"type":"p","runs":[
        {"text":"kept"},{"picture":"gone.png"},{"picture":"../secret.png"},{"picture":"/etc/passwd"}]}]})");
    // The conversion still succeeds; only the absent picture must be named on stderr.
    RunResult r = convert(path("w/Editor.bin"), path("w.docx"), 65);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("gone.png"), std::string::npos);
    convert_ok(path("w.docx"), path("back/Editor.bin"), 8192);
    json runs = model(path("back/Editor.bin"), "DOCY")["body"][0]["runs"];
    // Every picture run is dropped, leaving only the text run.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["text"], "kept");
    // No media folder may appear at all, so nothing from outside media was copied in.
    EXPECT_FALSE(fs::exists(path("back/media")));
}

}  // namespace
}  // namespace x2t_test
