// Number formats of workbooks through the real x2t: the codes a file's cell formats carry reach the
// editor, and a cell given a format of its own is saved with a cell format that has it, in the
// kept styles part or in a fresh one.
#include <fstream>
#include <map>

#include "support.h"
#include "xlsx_fixtures.h"

namespace x2t_test {
namespace {

using nlohmann::json;

// Scans the first sheet's cells for the given ref and returns a reference into the model, so a
// caller's edits change the model in place. When no cell matches, it records a non-fatal failure
// and returns one static empty json, so the test can go on. Every miss returns that same object,
// so anything written to it stays there for later misses.
json& cell(json& model, const std::string& ref) {
    for (json& c : model["sheets"][0]["cells"])
        if (c["ref"] == ref) return c;
    ADD_FAILURE() << "no cell " << ref;
    static json none;
    return none;
}

// Counts occurrences by moving one character past each hit, so overlapping matches count: "aa" in
// "aaa" gives 2. An empty `what` matches at every position from 0 to text.size(), giving size + 1.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// open and save both go through open/Editor.bin. Each save overwrites what the last open produced,
// and each open after a save writes it again, so a test can alternate them freely.
class XlsxFormats : public ConverterTest {
protected:
    json open(const fs::path& file) {
        // Turns the package into the editor file, which is then parsed as a model tagged "XLSY".
        convert_ok(file, path("open/Editor.bin"), 8192);
        return model(path("open/Editor.bin"), "XLSY");
    }
    std::map<std::string, std::string> save(const json& edited, const std::string& name) {
        // A model built in memory can be saved without any earlier open, so the directory may not
        // exist yet. Without it the ofstream would fail silently and convert_ok would read
        // nothing.
        fs::create_directories(path("open"));
        // The editor file is the "XLSY;v1;" header followed by the JSON dump of the model; this is
        // the same file and tag that open reads back.
        std::ofstream(path("open/Editor.bin"), std::ios::binary) << "XLSY;v1;" << edited.dump();
        convert_ok(path("open/Editor.bin"), path(name), 257);
        // Returns the package split by part name, so the tests can compare single parts byte for
        // byte.
        return package_parts(read(path(name)));
    }
};

TEST_F(XlsxFormats, OpeningGivesTheCodeOfEveryCellFormat) {
    write(path("source.xlsx"), xlsx_1904_fixture());
    json m = open(path("source.xlsx"));
    // `formats` is indexed by cell format: index 3 holds the file's own date code with its escaped
    // hyphens. B1's style 3 therefore shows that date.
    EXPECT_EQ(m["formats"], json::array({"General", "General", "General", "yyyy\\-mm\\-dd", "m/d/yyyy"}));
    EXPECT_EQ(cell(m, "B1")["style"], 3);
}

TEST_F(XlsxFormats, OwnFormatsAmendTheKeptStylesPartOnlyWhenNeeded) {
    write(path("source.xlsx"), xlsx_1904_fixture());
    json m = open(path("source.xlsx"));
    // Parts of the untouched source, kept for byte-for-byte comparison with what later saves
    // write.
    auto original = package_parts(read(path("source.xlsx")));

    // A format its style already has changes nothing.
    json same = m;
    // B1's style 3 already has this code, so the save must reproduce styles.xml unchanged.
    cell(same, "B1")["format"] = "yyyy\\-mm\\-dd";
    EXPECT_EQ(save(same, "same.xlsx")["xl/styles.xml"], original["xl/styles.xml"]);

    // New codes: one built in (percent), one of the file's own (its date, on a cell whose style has
    // another date format: the file's own cell format with that date is taken), one new; two cells of
    // the same style share the new one.
    json edited = m;
    // Trace: B1's built-in percent needs no numFmt and becomes a new cell format with id 10,
    // written as s="5". B2's date already exists as the file's cell format 3, so B2 takes s="3".
    // B3's new code becomes numFmt 165 with cell format 6. C3 asks for the same code from style 3
    // and shares that cell format 6. Five cell formats plus two gives 7.
    cell(edited, "B1")["format"] = "0.00%";
    cell(edited, "B2")["format"] = "yyyy\\-mm\\-dd";
    cell(edited, "B3")["format"] = "#,##0.000 \"kg\"";
    edited["sheets"][0]["cells"].push_back({{"ref", "C3"}, {"value", "2"}, {"type", "n"}, {"style", 3}, {"format", "#,##0.000 \"kg\""}});
    auto parts = save(edited, "saved.xlsx");
    const std::string& styles = parts["xl/styles.xml"];
    EXPECT_NE(styles.find(R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/><numFmt numFmtId="165" formatCode="#,##0.000 &quot;kg&quot;"/></numFmts>)"),
              std::string::npos) << styles;
    EXPECT_NE(styles.find(R"(<cellXfs count="7">)"), std::string::npos) << styles;
    // Eight xf elements in all: the seven cell formats plus one other xf element the part already
    // held. Only B1's cell format uses numFmtId 10.
    EXPECT_EQ(count_of(styles, "<xf "), 1u + 7u);
    EXPECT_EQ(count_of(styles, R"(<xf numFmtId="10")"), 1u);
    // Everything else of the part stays as it was.
    EXPECT_NE(styles.find(R"(<dxfs count="1"><dxf><font><color rgb="FF9C0006"/></font></dxf></dxfs>)"), std::string::npos);
    const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
    EXPECT_NE(sheet.find(R"(<c r="B1" s="5"><v>43831</v></c>)"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(R"(<c r="B2" s="3"><f>B1+30</f>)"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(R"(<c r="B3" s="6" t="s">)"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(R"(<c r="C3" s="6"><v>2</v></c>)"), std::string::npos) << sheet;
    // The percent cell format sits right before the one for 165, so new cell formats are appended
    // in the order the cells first need them. Each sets applyNumberFormat.
    EXPECT_NE(styles.find(R"(<xf numFmtId="10" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/><xf numFmtId="165")"), std::string::npos) << styles;

    json back = open(path("saved.xlsx"));
    // Reopening resolves each cell's style back to its code, and C3 must land on B3's cell format,
    // not a copy of it.
    EXPECT_EQ(back["formats"][cell(back, "B1")["style"].get<int>()], "0.00%");
    EXPECT_EQ(back["formats"][cell(back, "B3")["style"].get<int>()], "#,##0.000 \"kg\"");
    EXPECT_EQ(cell(back, "C3")["style"], cell(back, "B3")["style"]);
}

TEST_F(XlsxFormats, AFreshPackageWritesTheFormatsItsCellsUse) {
    // With no "source" member, save writes a new package from the model alone.
    json m = {{"kind", "cell"}, {"formats", {"General", "0.0"}}, {"sheets", {{{"name", "S"}, {"cells", {
        {{"ref", "A1"}, {"value", "0.25"}, {"type", "n"}, {"format", "0%"}},
        {{"ref", "A2"}, {"value", "45322"}, {"type", "n"}, {"format", "yyyy-mm-dd"}},
        {{"ref", "A3"}, {"value", "3"}, {"type", "n"}, {"style", 1}},
        {{"ref", "A4"}, {"value", "4"}, {"type", "n"}, {"style", 7}}}}}}}};
    auto parts = save(m, "fresh.xlsx");
    const std::string& styles = parts["xl/styles.xml"];
    // 0% is built in, so it gets no numFmt. Only the two custom codes, A2's own and the 0.0 of
    // style 1, are numbered from 164.
    EXPECT_NE(styles.find(R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/><numFmt numFmtId="165" formatCode="0.0"/></numFmts>)"), std::string::npos) << styles;
    // Four cell formats: the model's two plus one for each of A1's and A2's own formats. A4's
    // style 7 points past the two model formats.
    EXPECT_NE(styles.find(R"(<cellXfs count="4">)"), std::string::npos) << styles;
    json back = open(path("fresh.xlsx"));
    std::vector<std::string> shown;
    for (const char* ref : {"A1", "A2", "A3"}) shown.push_back(back["formats"][cell(back, ref)["style"].get<int>()]);
    EXPECT_EQ(shown, (std::vector<std::string>{"0%", "yyyy-mm-dd", "0.0"}));
    // The new package has only four cell formats, so style 7 refers to nothing and the cell reads
    // back without a style.
    EXPECT_FALSE(cell(back, "A4").contains("style")) << "a style index that means nothing here is dropped";
}

// A workbook of one sheet whose worksheet part is `sheet_xml`, with a styles part when one is given.
std::string bare_xlsx(const std::string& sheet_xml, const std::string& styles_xml = "") {
    // Builds the smallest package by hand: content types, the root relationship to the workbook,
    // and one sheet "S" whose relationship "s" points at xl/s.xml. Kept packages therefore hold
    // the worksheet as "xl/s.xml", while new packages use xl/worksheets/sheet1.xml.
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="s" Type=")" + rel +
                       R"(/worksheet" Target="s.xml"/>)";
    std::string types = R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/>)"
                        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
    // The styles relationship and its content-type override are added only with a styles part, so
    // a package without one never mentions styles anywhere.
    if (!styles_xml.empty()) {
        rels += R"(<Relationship Id="st" Type=")" + rel + R"(/styles" Target="styles.xml"/>)";
        types += R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
    }
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml", types + "</Types>"},
        {"_rels/.rels", R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r" Type=")" + rel +
                            R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel + "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"s\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", rels + "</Relationships>"},
        {"xl/s.xml", "<worksheet xmlns=\"" + ns + "\">" + sheet_xml + "</worksheet>"}};
    // The styles part gets the spreadsheet namespace through its styleSheet root, just as the
    // worksheet does.
    if (!styles_xml.empty()) parts.emplace_back("xl/styles.xml", "<styleSheet xmlns=\"" + ns + "\">" + styles_xml + "</styleSheet>");
    return make_zip(parts);
}

TEST_F(XlsxFormats, APackageWithoutStylesGetsAStylesPartForItsFormats) {
    write(path("bare.xlsx"), bare_xlsx(R"(<sheetData><row r="1"><c r="A1"><v>0.5</v></c></row></sheetData>)"));
    json m = open(path("bare.xlsx"));
    // With no styles part there are no cell formats, so the model has no `formats` member at all.
    EXPECT_FALSE(m.contains("formats"));
    cell(m, "A1")["format"] = "0%";
    auto parts = save(m, "saved.xlsx");
    // A package without styles must gain all three pieces together: the part, with the built-in
    // percent id 9, its workbook relationship and its content type.
    EXPECT_NE(parts["xl/styles.xml"].find(R"(<xf numFmtId="9")"), std::string::npos);
    EXPECT_NE(parts["xl/_rels/workbook.xml.rels"].find(R"(Target="styles.xml")"), std::string::npos);
    EXPECT_NE(parts["[Content_Types].xml"].find(R"(PartName="/xl/styles.xml")"), std::string::npos);
    json back = open(path("saved.xlsx"));
    EXPECT_EQ(back["formats"][cell(back, "A1")["style"].get<int>()], "0%");

    // A look alone asks for a styles part too.
    json looked = open(path("bare.xlsx"));
    // A look without any number format also needs a cell format. In a newly created styles part,
    // the default font reads back as Carlito at size 11.
    cell(looked, "A1")["look"] = {{"bold", true}};
    save(looked, "looked.xlsx");
    json again = open(path("looked.xlsx"));
    EXPECT_EQ(again["cellStyles"][cell(again, "A1")["style"].get<int>()], json({{"font", "Carlito"}, {"size", 11}, {"bold", true}}));
}

TEST_F(XlsxFormats, OpeningGivesTheLookOfEveryCellFormatAndTheMergedRanges) {
    write(path("busy.xlsx"), xlsx_busy_fixture());
    json m = open(path("busy.xlsx"));
    // Cell format 0 reads as just the font and size, with no flags.
    const json plain = {{"font", "Calibri"}, {"size", 11}};
    EXPECT_EQ(m["cellStyles"][0], plain);
    // Bold red text; a solid yellow fill with a thin left and a double bottom border (their
    // palette and automatic colours are left to the reader).
    EXPECT_EQ(m["cellStyles"][1], json({{"font", "Calibri"}, {"size", 11}, {"bold", true}, {"color", "C00000"}}));
    EXPECT_EQ(m["cellStyles"][2], json({{"font", "Calibri"}, {"size", 11}, {"fill", "FFFF00"},
                                        {"borders", {{"left", {{"style", "thin"}}}, {"bottom", {{"style", "double"}}}}}}));
    EXPECT_EQ(m["sheets"][0]["merges"], json::array({"A4:A5"}));
    EXPECT_EQ(cell(m, "A1")["style"], 1);
}

// Trace of the four cell formats. 0: font 0 gives Arial 10. 1: b val="0" is not bold; the
// lowercase rgb reads back uppercase; the gray125 pattern gives no fill; the left border "none" is
// dropped, and the right colour loses its alpha "FF". 2: b val="true" is bold, u val="none" is no
// underline, the theme colour is dropped, and the solid fill loses its alpha. 3: a double
// underline counts as underline; the negative size, the non-hex colour and the out-of-range fill
// and border ids are ignored. Fonts without a name or size borrow nothing from font 0.
TEST_F(XlsxFormats, CellFormatLooksFromTheirFontFillBorderAndAlignment) {
    // One cell format per case, in order; the expected look of each.
    const std::string fonts = R"(<fonts><font><sz val="10"/><name val="Arial"/></font>)"
                              R"(<font><b val="0"/><i/><u/><color rgb="1f3864"/></font>)"
                              R"(<font><b val="true"/><u val="none"/><color theme="1"/></font>)"
                              R"(<font><u val="double"/><sz val="-3"/><color rgb="nothex"/></font></fonts>)";
    const std::string fills = R"(<fills><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"><fgColor rgb="FF00FF00"/></patternFill></fill>)"
                              R"(<fill><patternFill patternType="solid"><fgColor rgb="FF00B050"/></patternFill></fill></fills>)";
    const std::string borders = R"(<borders><border/><border><left style="none"/><right style="medium"><color rgb="FF0000FF"/></right><top style="dashed"/></border></borders>)";
    const std::string xfs = R"(<cellXfs>)"
                            R"(<xf fontId="0" fillId="0" borderId="0"/>)"
                            R"(<xf fontId="1" fillId="1" borderId="1"><alignment horizontal="center" vertical="top" wrapText="1"/></xf>)"
                            R"(<xf fontId="2" fillId="2" borderId="0"><alignment horizontal="general" wrapText="0"/></xf>)"
                            R"(<xf fontId="3" fillId="9" borderId="-1"/>)"
                            R"(</cellXfs>)";
    const json expected = json::array({
        {{"font", "Arial"}, {"size", 10}},
        {{"italic", true}, {"underline", true}, {"color", "1F3864"}, {"borders", {{"right", {{"style", "medium"}, {"color", "0000FF"}}}, {"top", {{"style", "dashed"}}}}},
         {"align", "center"}, {"valign", "top"}, {"wrap", true}},
        {{"bold", true}, {"fill", "00B050"}},
        {{"underline", true}},
    });
    // The reversed C3:B2 adds no second entry, and "nonsense" is not a range, so one merge
    // remains.
    write(path("looks.xlsx"), bare_xlsx(R"(<sheetData><row r="1"><c r="A1" s="1"><v>1</v></c></row></sheetData>)"
                                        R"(<mergeCells count="3"><mergeCell ref="B2:C3"/><mergeCell ref="C3:B2"/><mergeCell ref="nonsense"/></mergeCells>)",
                                        fonts + fills + borders + xfs));
    json m = open(path("looks.xlsx"));
    ASSERT_EQ(m["cellStyles"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(m["cellStyles"][i], expected[i]) << "cell format " << i;
    EXPECT_EQ(m["sheets"][0]["merges"], json::array({"B2:C3"})) << "ranges that are not ranges are left out";

    // The merged ranges stay merged in a package written afresh; the kept one keeps them as read.
    m.erase("source");
    auto parts = save(m, "fresh.xlsx");
    EXPECT_NE(parts["xl/worksheets/sheet1.xml"].find(R"(<mergeCells count="1"><mergeCell ref="B2:C3"/></mergeCells>)"), std::string::npos)
        << parts["xl/worksheets/sheet1.xml"];
    EXPECT_EQ(open(path("fresh.xlsx"))["sheets"][0]["merges"], json::array({"B2:C3"}));
}

TEST_F(XlsxFormats, AWorkbookWithOnlyPlainFormatsCarriesNoLooks) {
    // One empty xf and no mergeCells give neither `cellStyles` nor `merges`: plain formats and
    // absent merges leave no members behind.
    write(path("plain.xlsx"), bare_xlsx(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)", R"(<cellXfs><xf/></cellXfs>)"));
    json m = open(path("plain.xlsx"));
    EXPECT_FALSE(m.contains("cellStyles"));
    EXPECT_FALSE(m["sheets"][0].contains("merges"));
}

// Looks set in the editor (a cell's own "look" over its style's) come back as the looks of the cell
// formats they are saved with.
TEST_F(XlsxFormats, OwnLooksAreSavedAsCellFormatsThatShowThem) {
    write(path("source.xlsx"), xlsx_1904_fixture());
    json m = open(path("source.xlsx"));
    auto original = package_parts(read(path("source.xlsx")));
    // [cell, its style, its own look, the look it reads back with]
    const json bold_red = {{"font", "Calibri"}, {"size", 11}, {"bold", true}, {"color", "C00000"}};
    // Trace: D1 and D5 need new fonts. D2 drops style 1's bold but keeps its red, needing a third
    // new font. D3 reuses the file's yellow fill and adds alignment. D4 clears style 2's fill with
    // "" and its thin left border with "none", keeping the double bottom and adding a blue top. D6
    // equals D1, and D7 adds nothing to style 1. Five new cell formats (D1 to D5) take cellXfs
    // from 5 to 10.
    struct Case { const char* ref; int style; json own, expected; };
    const std::vector<Case> cases = {
        {"D1", 0, {{"bold", true}, {"italic", true}}, {{"font", "Calibri"}, {"size", 11}, {"bold", true}, {"italic", true}}},
        {"D2", 1, {{"bold", false}, {"strike", true}, {"size", 14}}, {{"font", "Calibri"}, {"size", 14}, {"strike", true}, {"color", "C00000"}}},
        {"D3", 0, {{"fill", "FFFF00"}, {"align", "center"}, {"valign", "top"}, {"wrap", true}},
         {{"font", "Calibri"}, {"size", 11}, {"fill", "FFFF00"}, {"align", "center"}, {"valign", "top"}, {"wrap", true}}},
        {"D4", 2, {{"fill", ""}, {"borders", {{"left", {{"style", "none"}}}, {"top", {{"style", "medium"}, {"color", "0000FF"}}}}}},
         {{"font", "Calibri"}, {"size", 11}, {"borders", {{"top", {{"style", "medium"}, {"color", "0000FF"}}}, {"bottom", {{"style", "double"}}}}}}},
        {"D5", 0, {{"font", "Liberation Serif"}, {"color", "00B050"}, {"underline", true}},
         {{"font", "Liberation Serif"}, {"size", 11}, {"underline", true}, {"color", "00B050"}}},
        {"D6", 0, {{"bold", true}, {"italic", true}}, {{"font", "Calibri"}, {"size", 11}, {"bold", true}, {"italic", true}}},
        // What its style already shows needs no new cell format.
        {"D7", 1, {{"bold", true}}, bold_red},
    };
    for (const Case& c : cases)
        m["sheets"][0]["cells"].push_back({{"ref", c.ref}, {"value", "x"}, {"type", "s"}, {"style", c.style}, {"look", c.own}});
    auto parts = save(m, "looks.xlsx");
    const std::string& styles = parts["xl/styles.xml"];
    // Fonts D1, D2, D5 are new; the yellow fill is the file's own; two borders are new.
    EXPECT_NE(styles.find(R"(<fonts count="5" x14ac:knownFonts="1">)"), std::string::npos) << styles;
    EXPECT_NE(styles.find(R"(<fills count="3">)"), std::string::npos) << styles;
    EXPECT_NE(styles.find(R"(<borders count="3">)"), std::string::npos) << styles;
    EXPECT_NE(styles.find(R"(<cellXfs count="10">)"), std::string::npos) << styles;
    // The differential formats are carried over untouched.
    EXPECT_NE(styles.find(R"(<dxfs count="1"><dxf><font><color rgb="FF9C0006"/></font></dxf></dxfs>)"), std::string::npos);

    json back = open(path("looks.xlsx"));
    // Each cell's look is read back through its saved cell format, so the check covers the written
    // font, fill, border and alignment.
    for (const Case& c : cases) EXPECT_EQ(back["cellStyles"][cell(back, c.ref)["style"].get<int>()], c.expected) << c.ref;
    EXPECT_EQ(cell(back, "D6")["style"], cell(back, "D1")["style"]) << "equal looks share a cell format";
    EXPECT_EQ(cell(back, "D7")["style"], 1);

    // A look equal to what the style shows leaves the styles part as read.
    json same = open(path("source.xlsx"));
    same["sheets"][0]["cells"].push_back({{"ref", "D7"}, {"value", "x"}, {"type", "s"}, {"style", 1}, {"look", {{"bold", true}}}});
    EXPECT_EQ(save(same, "same.xlsx")["xl/styles.xml"], original["xl/styles.xml"]);
}

TEST_F(XlsxFormats, AFreshPackageWritesTheLooksItsCellsShow) {
    const json looks = json::array({
        {{"bold", true}, {"italic", true}, {"underline", true}, {"strike", true}},
        {{"font", "Liberation Mono"}, {"size", 16}, {"color", "1F3864"}},
        {{"fill", "FFC000"}, {"borders", {{"left", {{"style", "thin"}, {"color", "000000"}}}, {"bottom", {{"style", "thick"}, {"color", "FF0000"}}}}}},
        {{"align", "right"}, {"valign", "center"}, {"wrap", true}},
    });
    // Cells with their own looks, and one whose style's look and own look meet.
    json m = {{"kind", "cell"}, {"cellStyles", {json::object(), {{"bold", true}, {"fill", "00FF00"}}}}, {"sheets", {{{"name", "S"}, {"cells", json::array()}}}}};
    for (std::size_t i = 0; i < looks.size(); ++i)
        m["sheets"][0]["cells"].push_back({{"ref", "A" + std::to_string(i + 1)}, {"value", "1"}, {"type", "n"}, {"look", looks[i]}});
    // An empty "fill" removes style 1's green, while its bold stays and italic is added.
    m["sheets"][0]["cells"].push_back({{"ref", "A9"}, {"value", "2"}, {"type", "n"}, {"style", 1}, {"look", {{"fill", ""}, {"italic", true}}}});
    auto parts = save(m, "fresh.xlsx");
    json back = open(path("fresh.xlsx"));
    const json plain = {{"font", "Carlito"}, {"size", 11}};
    for (std::size_t i = 0; i < looks.size(); ++i) {
        json expected = plain;
        expected.update(looks[i]);
        EXPECT_EQ(back["cellStyles"][cell(back, "A" + std::to_string(i + 1))["style"].get<int>()], expected) << i;
    }
    EXPECT_EQ(back["cellStyles"][cell(back, "A9")["style"].get<int>()], json({{"font", "Carlito"}, {"size", 11}, {"bold", true}, {"italic", true}}));
}

// In each case the part after </sheetData> is compared whole, so mergeCells must land before
// pageMargins and nothing else may move.
TEST_F(XlsxFormats, MergedRangesChangedInTheEditorAreWrittenIntoTheKeptWorksheet) {
    const std::string data = R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)";
    const std::string margins = R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)";
    // [merges in the file, merges in the model, the worksheet after the sheet data]
    const std::vector<std::tuple<std::string, json, std::string>> cases = {
        {R"(<mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells>)", json::array({"A2:B3", "C1:C4"}),
         R"(<mergeCells count="2"><mergeCell ref="A2:B3"/><mergeCell ref="C1:C4"/></mergeCells>)" + margins},
        {R"(<mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells>)", nullptr, margins},
        {"", json::array({"D4:E5"}), R"(<mergeCells count="1"><mergeCell ref="D4:E5"/></mergeCells>)" + margins},
        {R"(<mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells>)", json::array({"A1:B1"}),
         R"(<mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells>)" + margins},
    };
    for (const auto& [in_file, in_model, expected] : cases) {
        write(path("merges.xlsx"), bare_xlsx(data + in_file + margins));
        json m = open(path("merges.xlsx"));
        // A null case stands for a model without merges, which must remove the file's mergeCells.
        if (in_model.is_null()) m["sheets"][0].erase("merges");
        else m["sheets"][0]["merges"] = in_model;
        auto parts = save(m, "saved.xlsx");
        const std::string& sheet = parts["xl/s.xml"];
        // 12 is the length of "</sheetData>", so the substring starts right after it.
        EXPECT_EQ(sheet.substr(sheet.find("</sheetData>") + 12), expected + "</worksheet>") << in_file;
    }
}

TEST_F(XlsxFormats, TheFilterIsReadAndWrittenWithTheRowsItHides) {
    const std::string margins = R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)";
    const std::string data = R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Fruit</t></is></c></row>)"
                             R"(<row r="2" hidden="1"><c r="A2" t="inlineStr"><is><t>pear</t></is></c></row>)"
                             R"(<row r="3"><c r="A3" t="inlineStr"><is><t>fig</t></is></c></row></sheetData>)";
    const std::string filter = R"(<autoFilter ref="A1:A3"><filterColumn colId="0"><filters><filter val="fig"/></filters></filterColumn></autoFilter>)";
    write(path("filter.xlsx"), bare_xlsx(data + filter + margins));
    json m = open(path("filter.xlsx"));
    // Filter columns are keyed by colId as a string. "hidden" holds zero-based row indexes: 1 is
    // row r="2".
    const json as_read = {{"ref", "A1:A3"}, {"columns", {{"0", {{"values", {"fig"}}, {"blanks", false}}}}}, {"hidden", {1}}};
    EXPECT_EQ(m["sheets"][0]["autoFilter"], as_read);
    EXPECT_FALSE(m["sheets"][0].contains("hiddenRows")) << "a row the filter hides is the filter's, or showing its values would leave it hidden";
    auto original = package_parts(read(path("filter.xlsx")));
    // A filter read and saved unchanged must leave the worksheet part byte-identical.
    EXPECT_EQ(save(m, "same.xlsx")["xl/s.xml"], original["xl/s.xml"]) << "an unchanged filter keeps the worksheet as read";

    // [the model's filter, what follows the sheet data, the start tags of rows 2 and 3]
    const std::vector<std::tuple<json, std::string, std::string>> cases = {
        {{{"ref", "A1:A3"}, {"columns", {{"0", {{"values", {"pear"}}, {"blanks", true}}}}}, {"hidden", {2}}},
         R"(<autoFilter ref="A1:A3"><filterColumn colId="0"><filters blank="1"><filter val="pear"/></filters></filterColumn></autoFilter>)" + margins,
         R"(<row r="2"><row r="3" hidden="1">)"},
        {nullptr, margins, R"(<row r="2"><row r="3">)"},
        {{{"ref", "A1:A3"}}, R"(<autoFilter ref="A1:A3"/>)" + margins, R"(<row r="2"><row r="3">)"},
    };
    for (const auto& [model_filter, tail, rows] : cases) {
        json edited = m;
        if (model_filter.is_null()) edited["sheets"][0].erase("autoFilter");
        else edited["sheets"][0]["autoFilter"] = model_filter;
        std::string sheet = save(edited, "saved.xlsx")["xl/s.xml"];
        EXPECT_EQ(sheet.substr(sheet.find("</sheetData>") + 12), tail + "</worksheet>") << model_filter.dump();
        std::string tags;
        for (const char* r : {"<row r=\"2\"", "<row r=\"3\""}) {
            auto at = sheet.find(r);
            // Takes each row's start tag up to and including its '>'; a missing row contributes
            // nothing.
            tags += at == std::string::npos ? "" : sheet.substr(at, sheet.find('>', at) - at + 1);
        }
        EXPECT_EQ(tags, rows) << model_filter.dump();
        // value() gives null when the filter is gone, which matches case 2's nullptr.
        EXPECT_EQ(open(path("saved.xlsx"))["sheets"][0].value("autoFilter", json()), model_filter);
    }

    // Other programs find a filter by a hidden name in the workbook.
    const std::string name = R"(<definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">'S'!$A$1:$A$3</definedName>)";
    // The bare workbook has no defined names, and an unchanged filter must not add one.
    EXPECT_EQ(save(m, "named.xlsx")["xl/workbook.xml"], original["xl/workbook.xml"]) << "an unchanged filter keeps the workbook as read";
    json moved = m;
    // Shrinking the range to A1:A2 must add a definedNames block, holding the hidden filter name,
    // at the end of the workbook.
    moved["sheets"][0]["autoFilter"]["ref"] = "A1:A2";
    const std::string shorter = R"(<definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">'S'!$A$1:$A$2</definedName></definedNames></workbook>)";
    auto named = save(moved, "moved.xlsx");
    EXPECT_NE(named["xl/workbook.xml"].find(shorter), std::string::npos) << named["xl/workbook.xml"];
    // The saved package becomes the new source, so the next saves edit a workbook that already has
    // the name.
    write(path("moved-source.xlsx"), read(path("moved.xlsx")));
    json again = open(path("moved-source.xlsx"));
    again["sheets"][0]["autoFilter"]["ref"] = "A1:A3";
    EXPECT_NE(save(again, "again.xlsx")["xl/workbook.xml"].find(name + "</definedNames>"), std::string::npos) << "the name follows the range";
    again["sheets"][0].erase("autoFilter");
    // Removing the filter must also remove its name.
    EXPECT_EQ(save(again, "gone.xlsx")["xl/workbook.xml"].find("_FilterDatabase"), std::string::npos);

    // A new package writes the filter, hides its rows and names it; a row hidden both ways is written once.
    m.erase("source");
    // In a new package, case 1's filter hides index 2 (row 3), and hiddenRows adds indexes 2 and 5
    // (rows 3 and 6). Row 3 is hidden both ways yet must carry a single row tag, so find and rfind
    // must agree.
    m["sheets"][0]["autoFilter"] = std::get<0>(cases[0]);
    m["sheets"][0]["hiddenRows"] = {2, 5};
    auto parts = save(m, "fresh.xlsx");
    const std::string& fresh = parts["xl/worksheets/sheet1.xml"];
    for (const char* row : {R"(<row r="3" hidden="1">)", R"(<row r="6" hidden="1">)"}) {
        EXPECT_NE(fresh.find(row), std::string::npos) << row;
        EXPECT_EQ(fresh.find(row), fresh.rfind(row)) << row;
    }
    EXPECT_NE(parts["xl/workbook.xml"].find(name), std::string::npos) << parts["xl/workbook.xml"];
    json reopened = open(path("fresh.xlsx"));
    EXPECT_EQ(reopened["sheets"][0]["autoFilter"], std::get<0>(cases[0]));
    // Index 2 lies inside A1:A3 and belongs to the filter again, so only index 5 comes back as a
    // hidden row.
    EXPECT_EQ(reopened["sheets"][0]["hiddenRows"], json::array({5})) << "rows outside the filter's range stay hidden rows";
}

}  // namespace
}  // namespace x2t_test
