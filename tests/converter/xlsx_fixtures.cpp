/*
 * Builds in-memory XLSX packages for the converter tests, shaped like the output of a current
 * spreadsheet program, compatibility namespaces and revision markup included. Each exported
 * fixture fills a Workbook with complete worksheet bodies and, optionally, shared strings, a
 * calculation chain, defined names and extra parts. build() then adds the parts every package here
 * shares: content types, package and workbook relationships, document properties, workbook, theme
 * and styles. It hands them all to make_zip. The style indices used by s= attributes and the rId
 * values used by sheet markup must agree with what kStyles, build() and each fixture's
 * relationship parts define.
 */
#include "xlsx_fixtures.h"

#include <utility>
#include <vector>

#include "support.h"

namespace x2t_test {
namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

// The XML declaration, ending in CRLF. It is put before every XML part build() creates and before
// most fixture parts; the VML part has none.
const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Content-type prefix that override_ callers complete per part. For example, appending "theme+xml"
// gives the theme's content type.
const char* kType = "application/vnd.openxmlformats-officedocument.";

// The namespaces a worksheet of a current spreadsheet program declares, compatibility ones included.
std::string sheet_open() {
    // Returns only the opening tag. Callers append the sheet body and "</worksheet>". The rows'
    // x14ac:dyDescent attributes and kSheetFormat rely on the x14ac prefix declared here.
    return std::string(kHeader) + "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
           "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x14ac xr\" "
           "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
           "xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\" "
           "xr:uid=\"{5E1B7C47-0A4D-4B43-9B0F-1E1D2F3A4B5C}\">";
}

// A type starting with "http" is used as given. Otherwise it is appended to kRel after a slash, so
// "worksheet" becomes kRel + "/worksheet". Targets starting with "http", like the hyperlink in the
// busy fixture, get TargetMode="External".
std::string relationships(const std::vector<std::tuple<std::string, std::string, std::string>>& entries) {
    std::string out = std::string(kHeader) +
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, type, target] : entries) {
        bool external = target.starts_with("http");
        out += "<Relationship Id=\"" + id + "\" Type=\"" + (type.starts_with("http") ? type : kRel + ("/" + type)) +
               "\" Target=\"" + target + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
    }
    return out + "</Relationships>";
}

// The cellXfs indices the fixtures' s= attributes use. 0 is the default. 1 uses the bold font. 2
// uses the solid fill and the border with a thin left and double bottom. 3 uses custom number
// format 164, and 4 uses built-in format 14. The single dxf serves the busy fixture's conditional
// formatting.
const char* kStyles =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="x14ac" xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac">)"
    R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/></numFmts>)"
    R"(<fonts count="2" x14ac:knownFonts="1"><font><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font>)"
    R"(<font><b/><sz val="11"/><color rgb="FFC00000"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font></fonts>)"
    R"(<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)"
    R"(<fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/><bgColor indexed="64"/></patternFill></fill></fills>)"
    R"(<borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border>)"
    R"(<border><left style="thin"><color indexed="64"/></left><right/><top/><bottom style="double"><color auto="1"/></bottom><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="5"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
    R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>)"
    R"(<xf numFmtId="0" fontId="0" fillId="2" borderId="1" xfId="0" applyFill="1" applyBorder="1"/>)"
    R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles><dxfs count="1"><dxf><font><color rgb="FF9C0006"/></font></dxf></dxfs>)"
    R"(<tableStyles count="0" defaultTableStyle="TableStyleMedium2" defaultPivotStyle="PivotStyleLight16"/></styleSheet>)";

// A short theme with complete colour and font schemes but one entry in each format-scheme list.
// build() stores it as xl/theme/theme1.xml.
const char* kTheme =
    R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme"><a:themeElements>)"
    R"(<a:clrScheme name="Office"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>)"
    R"(<a:dk2><a:srgbClr val="44546A"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2><a:accent1><a:srgbClr val="4472C4"/></a:accent1>)"
    R"(<a:accent2><a:srgbClr val="ED7D31"/></a:accent2><a:accent3><a:srgbClr val="A5A5A5"/></a:accent3><a:accent4><a:srgbClr val="FFC000"/></a:accent4>)"
    R"(<a:accent5><a:srgbClr val="5B9BD5"/></a:accent5><a:accent6><a:srgbClr val="70AD47"/></a:accent6><a:hlink><a:srgbClr val="0563C1"/></a:hlink>)"
    R"(<a:folHlink><a:srgbClr val="954F72"/></a:folHlink></a:clrScheme><a:fontScheme name="Office"><a:majorFont><a:latin typeface="Calibri Light"/>)"
    R"(<a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme>)"
    R"(<a:fmtScheme name="Office"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst><a:lnStyleLst><a:ln w="6350"/></a:lnStyleLst>)"
    R"(<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst>)"
    R"(</a:fmtScheme></a:themeElements></a:theme>)";

// Everything build() varies between fixtures. The parts every package shares are added by build()
// itself.
struct Workbook {
    // A whole element put into workbook.xml after <fileVersion>. The 1904 fixture replaces it to
    // add date1904.
    std::string workbook_properties = R"(<workbookPr defaultThemeVersion="166925"/>)";
    std::vector<std::string> sheets;   // worksheet part bodies, each complete
    // A whole <definedNames> element, or empty. It goes between </sheets> and <calcPr>.
    std::string defined_names;
    std::string strings;               // <si> items; empty: no shared strings part
    std::string calc_chain;            // <c> items; empty: no calculation chain
    // Parts beside the workbook's own: (name, bytes, content type or "" for a default).
    std::vector<std::tuple<std::string, std::string, std::string>> extra_parts;
    std::vector<std::string> defaults;  // <Default> elements for binary parts
};

// Sheet i gets relationship rId(i+1), sheet id i+1 and part sheet(i+1).xml. It is named "Summary"
// if first, otherwise "Data n". The counter next continues after the sheets, so theme and styles
// follow them, then shared strings and the calculation chain when present. With two sheets and
// both optional parts, that gives theme rId3, styles rId4, shared strings rId5 and calculation
// chain rId6.
std::string build(const Workbook& book) {
    std::string types = std::string(kHeader) +
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)";
    for (const auto& d : book.defaults) types += d;
    // Part names are written with a leading "/" here, while parts themselves are stored without
    // one.
    auto override_ = [&](const std::string& part, const std::string& type) {
        types += "<Override PartName=\"/" + part + "\" ContentType=\"" + type + "\"/>";
    };
    override_("xl/workbook.xml", std::string(kType) + "spreadsheetml.sheet.main+xml");
    std::vector<std::tuple<std::string, std::string, std::string>> workbook_rels;
    std::string sheets;
    Parts parts;
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        std::string n = std::to_string(i + 1);
        workbook_rels.emplace_back("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
        override_("xl/worksheets/sheet" + n + ".xml", std::string(kType) + "spreadsheetml.worksheet+xml");
        // The busy fixture's defined names and second-sheet formula refer to "Summary", so the
        // first sheet's name must stay as it is.
        sheets += "<sheet name=\"" + std::string(i == 0 ? "Summary" : "Data " + n) + "\" sheetId=\"" + n +
                  "\" r:id=\"rId" + n + "\"/>";
        parts.emplace_back("xl/worksheets/sheet" + n + ".xml", book.sheets[i]);
    }
    std::size_t next = book.sheets.size() + 1;
    auto add_rel = [&](const std::string& type, const std::string& target) {
        workbook_rels.emplace_back("rId" + std::to_string(next++), type, target);
    };
    add_rel("theme", "theme/theme1.xml");
    override_("xl/theme/theme1.xml", std::string(kType) + "theme+xml");
    parts.emplace_back("xl/theme/theme1.xml", std::string(kHeader) + kTheme);
    add_rel("styles", "styles.xml");
    override_("xl/styles.xml", std::string(kType) + "spreadsheetml.styles+xml");
    parts.emplace_back("xl/styles.xml", std::string(kHeader) + kStyles);
    // The shared strings part and its relationship exist only when strings is non-empty. Fixtures
    // without text cells therefore have no such part.
    if (!book.strings.empty()) {
        add_rel("sharedStrings", "sharedStrings.xml");
        override_("xl/sharedStrings.xml", std::string(kType) + "spreadsheetml.sharedStrings+xml");
        parts.emplace_back("xl/sharedStrings.xml", std::string(kHeader) + "<sst xmlns=\"" + kMain +
                                                       "\" count=\"12\" uniqueCount=\"7\">" + book.strings + "</sst>");
    }
    if (!book.calc_chain.empty()) {
        add_rel("calcChain", "calcChain.xml");
        override_("xl/calcChain.xml", std::string(kType) + "spreadsheetml.calcChain+xml");
        parts.emplace_back("xl/calcChain.xml",
                           std::string(kHeader) + "<calcChain xmlns=\"" + kMain + "\">" + book.calc_chain + "</calcChain>");
    }
    // Extra parts get no workbook relationship. They must be reached through relationship parts
    // passed in among them, as the busy fixture does for its sheet and drawing.
    for (const auto& [name, bytes, type] : book.extra_parts) {
        if (!type.empty()) override_(name, type);
        parts.emplace_back(name, bytes);
    }
    override_("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    override_("docProps/app.xml", std::string(kType) + "extended-properties+xml");
    // Closed only after every override_ call, including those for extra parts and document
    // properties.
    types += "</Types>";

    std::string workbook = std::string(kHeader) + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
        "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x15 xr xr6 xr10 xr2\" "
        "xmlns:x15=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main\" "
        "xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\" "
        "xmlns:xr6=\"http://schemas.microsoft.com/office/spreadsheetml/2016/revision6\" "
        "xmlns:xr10=\"http://schemas.microsoft.com/office/spreadsheetml/2016/revision10\" "
        "xmlns:xr2=\"http://schemas.microsoft.com/office/spreadsheetml/2015/revision2\">"
        "<fileVersion appName=\"xl\" lastEdited=\"7\" lowestEdited=\"7\" rupBuild=\"27328\"/>" +
        book.workbook_properties +
        "<xr:revisionPtr revIDLastSave=\"0\" documentId=\"8_{2B1C0E6A-3A76-4B8F-9C65-0F0A0D3E5C11}\" "
        "xr6:coauthVersionLast=\"47\" xr6:coauthVersionMax=\"47\" xr10:uidLastSave=\"{00000000-0000-0000-0000-000000000000}\"/>"
        "<bookViews><workbookView xWindow=\"-120\" yWindow=\"-120\" windowWidth=\"29040\" windowHeight=\"15840\" "
        "xr2:uid=\"{3A0B3C2D-7B1E-4F3A-8D6C-5E4F3A2B1C0D}\"/></bookViews><sheets>" + sheets + "</sheets>" +
        book.defined_names + "<calcPr calcId=\"191029\"/></workbook>";
    // Package-level parts come first. The root relationships point to the workbook, core
    // properties and extended properties under ids that are not in numeric order.
    Parts all = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", relationships({{"rId3", "extended-properties", "docProps/app.xml"},
                                       {"rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                                        "docProps/core.xml"},
                                       {"rId1", "officeDocument", "xl/workbook.xml"}})},
        {"docProps/app.xml", std::string(kHeader) +
             R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" )"
             R"(xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"><Application>Microsoft Excel</Application>)"
             R"(<DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop><Company></Company><AppVersion>16.0300</AppVersion></Properties>)"},
        {"docProps/core.xml", std::string(kHeader) +
             R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
             R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
             R"(xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
             R"(<dc:title>Budget</dc:title><dc:creator>Ana Ruiz</dc:creator><cp:lastModifiedBy>Ana Ruiz</cp:lastModifiedBy>)"
             R"(<dcterms:created xsi:type="dcterms:W3CDTF">2024-03-01T09:12:00Z</dcterms:created>)"
             R"(<dcterms:modified xsi:type="dcterms:W3CDTF">2024-03-04T17:40:21Z</dcterms:modified></cp:coreProperties>)"},
        {"xl/workbook.xml", workbook},
        {"xl/_rels/workbook.xml.rels", relationships(workbook_rels)},
    };
    // Sheets, theme, styles, optional parts and extra parts follow, in the order they were
    // collected.
    all.insert(all.end(), parts.begin(), parts.end());
    return make_zip(all);
}

// Usable only inside a worksheet opened by sheet_open, which declares x14ac.
const char* kSheetFormat = R"(<sheetFormatPr defaultRowHeight="15" x14ac:dyDescent="0.25"/>)";
const char* kMargins = R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)";

// With no inner markup, the view selects A1. The busy fixture passes a frozen pane and its own
// selection instead.
std::string views(const std::string& inner = "") {
    return "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">" +
           (inner.empty() ? std::string("<selection activeCell=\"A1\" sqref=\"A1\"/>") : inner) + "</sheetView></sheetViews>";
}

}  // namespace

// A sheet mostly made of formatting. B1, D1 and A3 carry a style but no value, and A1 is the only
// text cell. Row 3 has a row style and a custom height, and row 4 is hidden. Row 6 has a style but
// no cells, and rows 2 and 5 are absent. Column 1 has a style and width, and column 3 is hidden.
std::string xlsx_style_only_fixture() {
    Workbook book;
    book.strings = "<si><t>Header</t></si>";
    book.sheets = {sheet_open() + R"(<dimension ref="A1:D6"/>)" + views() + kSheetFormat +
        R"(<cols><col min="1" max="1" width="14.7109375" style="2" customWidth="1"/><col min="3" max="3" width="9.140625" hidden="1"/></cols>)"
        R"(<sheetData><row r="1" spans="1:4" x14ac:dyDescent="0.25"><c r="A1" s="1" t="s"><v>0</v></c><c r="B1" s="2"/><c r="D1" s="2"/></row>)"
        R"(<row r="3" spans="1:4" s="2" customFormat="1" ht="24" customHeight="1" x14ac:dyDescent="0.25"><c r="A3" s="2"/></row>)"
        R"(<row r="4" spans="1:4" hidden="1" x14ac:dyDescent="0.25"><c r="B4" s="1"><v>7</v></c></row>)"
        R"(<row r="6" spans="1:4" s="1" customFormat="1" x14ac:dyDescent="0.25"/></sheetData>)" + kMargins + "</worksheet>"};
    return build(book);
}

// B1 is the master of shared group 0 over B1:B4, and B2–B4 carry only si="0". Shifted one row per
// step, B2 reads A2*2+$A$1 = 2*2+1 = 5, matching its cached value. D3 masters SUM($A$1:A3) = 6, so
// D4 is SUM($A$1:A4) = 10. C1 is an array formula over C1:C2, and C2 holds only the cached 20.
std::string xlsx_shared_formula_fixture() {
    Workbook book;
    book.sheets = {sheet_open() + R"(<dimension ref="A1:D4"/>)" + views() + kSheetFormat +
        R"(<sheetData><row r="1" spans="1:4" x14ac:dyDescent="0.25"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" ref="B1:B4" si="0">A1*2+$A$1</f><v>3</v></c>)"
        R"(<c r="C1"><f t="array" ref="C1:C2">A1:A2*10</f><v>10</v></c></row>)"
        R"(<row r="2" spans="1:4" x14ac:dyDescent="0.25"><c r="A2"><v>2</v></c><c r="B2"><f t="shared" si="0"/><v>5</v></c><c r="C2"><v>20</v></c></row>)"
        R"(<row r="3" spans="1:4" x14ac:dyDescent="0.25"><c r="A3"><v>3</v></c><c r="B3"><f t="shared" si="0"/><v>7</v></c>)"
        R"(<c r="D3"><f t="shared" ref="D3:D4" si="1">SUM($A$1:A3)</f><v>6</v></c></row>)"
        R"(<row r="4" spans="1:4" x14ac:dyDescent="0.25"><c r="A4"><v>4</v></c><c r="B4"><f t="shared" si="0"/><v>9</v></c>)"
        R"(<c r="D4"><f t="shared" si="1"/><v>10</v></c></row></sheetData>)" + kMargins + "</worksheet>"};
    // The first entry names sheet 1 and the others give no sheet. C1 is flagged a="1", the array
    // formula's cell.
    book.calc_chain = R"(<c r="B1" i="1"/><c r="B2"/><c r="B3"/><c r="B4"/><c r="C1" a="1"/><c r="D3"/><c r="D4"/>)";
    return build(book);
}

// A date1904 workbook. B1 holds a serial number with custom format 164 (style 3). B2 adds 30 to
// it, and its cached value is B1's plus 30, shown with built-in format 14 (style 4). B3 is a t="d"
// cell whose value is ISO date text, not a serial.
std::string xlsx_1904_fixture() {
    Workbook book;
    book.workbook_properties = R"(<workbookPr date1904="1" defaultThemeVersion="166925"/>)";
    book.strings = "<si><t>Due</t></si>";
    book.sheets = {sheet_open() + R"(<dimension ref="A1:B3"/>)" + views() + kSheetFormat +
        R"(<sheetData><row r="1" spans="1:2" x14ac:dyDescent="0.25"><c r="A1" t="s"><v>0</v></c><c r="B1" s="3"><v>43831</v></c></row>)"
        R"(<row r="2" spans="1:2" x14ac:dyDescent="0.25"><c r="B2" s="4"><f>B1+30</f><v>43861</v></c></row>)"
        R"(<row r="3" spans="1:2" x14ac:dyDescent="0.25"><c r="B3" s="3" t="d"><v>2024-02-29T00:00:00</v></c></row></sheetData>)" +
        kMargins + "</worksheet>"};
    return build(book);
}

// Shared string 0 is plain. String 1 has two runs, a bold coloured one and one whose leading space
// is kept by xml:space. String 2 carries a phonetic run and phonetic properties. A4 uses an inline
// rich string whose first run is italic and second has no run properties.
std::string xlsx_rich_text_fixture() {
    Workbook book;
    book.strings = R"(<si><t>Plain</t></si><si><r><rPr><b/><sz val="11"/><color rgb="FFFF0000"/><rFont val="Calibri"/><family val="2"/><scheme val="minor"/></rPr><t>Red</t></r>)"
                   R"(<r><rPr><sz val="11"/><color theme="1"/><rFont val="Calibri"/><family val="2"/><scheme val="minor"/></rPr><t xml:space="preserve"> and plain</t></r></si>)"
                   R"(<si><t>東京</t><rPh sb="0" eb="2"><t>トウキョウ</t></rPh><phoneticPr fontId="1"/></si>)";
    book.sheets = {sheet_open() + R"(<dimension ref="A1:A4"/>)" + views() + kSheetFormat +
        R"(<sheetData><row r="1" spans="1:1" x14ac:dyDescent="0.25"><c r="A1" t="s"><v>0</v></c></row>)"
        R"(<row r="2" spans="1:1" x14ac:dyDescent="0.25"><c r="A2" t="s"><v>1</v></c></row>)"
        R"(<row r="3" spans="1:1" x14ac:dyDescent="0.25"><c r="A3" t="s"><v>2</v></c></row>)"
        R"(<row r="4" spans="1:1" x14ac:dyDescent="0.25"><c r="A4" t="inlineStr"><is><r><rPr><i/></rPr><t>inline</t></r><r><t xml:space="preserve"> rich</t></r></is></c></row>)"
        R"(</sheetData>)" + kMargins + "</worksheet>"};
    return build(book);
}

std::string xlsx_busy_fixture() {
    Workbook book;
    // Indices 0–4, used in order by A1, B1, A2, A3 and A4.
    book.strings = R"(<si><t>Item</t></si><si><t>Amount</t></si><si><t>Rent</t></si><si><t>Food</t></si><si><t>Site</t></si>)";
    // A hidden, sheet-local filter range matching the autoFilter below, and a workbook name Rate
    // pointing at B3. B5's SUM(B2)+Rate is 1200 + 350.5 = 1550.5, its cached value.
    book.defined_names = R"(<definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">Summary!$A$1:$B$3</definedName>)"
                         R"(<definedName name="Rate">Summary!$B$3</definedName></definedNames>)";
    // Two cells on sheet 1, then A1 on sheet 2.
    book.calc_chain = R"(<c r="A5" i="1"/><c r="B5"/><c r="A1" i="2"/>)";
    // Also covers a tab colour, a frozen first row, a custom row height, boolean, error and
    // string-formula cells, a merge, a list validation and a filter on column B. The rId1–rId4
    // used by hyperlink, pageSetup, drawing and legacyDrawing must match sheet1.xml.rels below.
    // rId5 for the comments is referenced only from that relationship part.
    std::string first = sheet_open() + R"(<sheetPr filterMode="1"><tabColor rgb="FF00B050"/></sheetPr><dimension ref="A1:C5"/>)" +
        views(R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/><selection pane="bottomLeft" activeCell="B3" sqref="B3"/>)") +
        kSheetFormat + R"(<cols><col min="1" max="1" width="20.7109375" customWidth="1"/><col min="2" max="2" width="12" style="2" customWidth="1"/></cols>)"
        R"(<sheetData><row r="1" spans="1:3" x14ac:dyDescent="0.25"><c r="A1" s="1" t="s"><v>0</v></c><c r="B1" s="1" t="s"><v>1</v></c><c r="C1" s="1"/></row>)"
        R"(<row r="2" spans="1:3" x14ac:dyDescent="0.25"><c r="A2" t="s"><v>2</v></c><c r="B2"><v>1200</v></c></row>)"
        R"(<row r="3" spans="1:3" ht="30" customHeight="1" x14ac:dyDescent="0.25"><c r="A3" t="s"><v>3</v></c><c r="B3"><v>350.5</v></c></row>)"
        R"(<row r="4" spans="1:3" x14ac:dyDescent="0.25"><c r="A4" t="s"><v>4</v></c><c r="B4" t="b"><v>1</v></c><c r="C4" t="e"><v>#N/A</v></c></row>)"
        R"(<row r="5" spans="1:3" x14ac:dyDescent="0.25"><c r="A5" t="str"><f>"Total"</f><v>Total</v></c><c r="B5"><f>SUM(B2)+Rate</f><v>1550.5</v></c></row>)"
        R"(</sheetData><autoFilter ref="A1:B3" xr:uid="{1A2B3C4D-0000-4000-8000-000000000001}"><filterColumn colId="1"><customFilters><customFilter operator="greaterThan" val="100"/></customFilters></filterColumn></autoFilter>)"
        R"(<mergeCells count="1"><mergeCell ref="A4:A5"/></mergeCells>)"
        R"(<conditionalFormatting sqref="B2:B3"><cfRule type="cellIs" dxfId="0" priority="1" operator="greaterThan"><formula>1000</formula></cfRule></conditionalFormatting>)"
        R"(<dataValidations count="1"><dataValidation type="list" allowBlank="1" showInputMessage="1" showErrorMessage="1" sqref="A2:A3"><formula1>"Rent,Food,Travel"</formula1></dataValidation></dataValidations>)"
        R"(<hyperlinks><hyperlink ref="A4" r:id="rId1" display="Site" xr:uid="{1A2B3C4D-0000-4000-8000-000000000002}"/></hyperlinks>)" +
        kMargins + R"(<pageSetup paperSize="9" orientation="landscape" r:id="rId2"/><drawing r:id="rId3"/><legacyDrawing r:id="rId4"/></worksheet>)";
    // The second sheet has no tabSelected. Its one formula reads Summary!B5, and 1550.5 / 2 gives
    // the cached 775.25.
    std::string second = sheet_open() + R"(<dimension ref="A1"/>)" +
        R"(<sheetViews><sheetView workbookViewId="0"/></sheetViews>)" + kSheetFormat +
        R"(<sheetData><row r="1" spans="1:1" x14ac:dyDescent="0.25"><c r="A1"><f>Summary!B5/2</f><v>775.25</v></c></row></sheetData>)" +
        kMargins + "</worksheet>";
    book.sheets = {first, second};
    // One comment on B3 with two runs. The second starts with a character reference for a line
    // break.
    std::string comments = std::string(kHeader) + "<comments xmlns=\"" + kMain + "\"><authors><author>Ana Ruiz</author></authors>"
        R"(<commentList><comment ref="B3" authorId="0" shapeId="0"><text><r><rPr><b/><sz val="9"/><rFont val="Tahoma"/></rPr><t>Ana Ruiz:</t></r>)"
        R"(<r><rPr><sz val="9"/><rFont val="Tahoma"/></rPr><t xml:space="preserve">&#10;groceries only</t></r></text></comment></commentList></comments>)";
    // The legacy note shape for the comment. Its zero-based x:Row 2 and x:Column 1 point at B3,
    // the comment's cell. It has no XML declaration.
    std::string vml = R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:x="urn:schemas-microsoft-com:office:excel">)"
        R"(<o:shapelayout v:ext="edit"><o:idmap v:ext="edit" data="1"/></o:shapelayout><v:shape id="_x0000_s1025" type="#_x0000_t202" style="position:absolute;visibility:hidden">)"
        R"(<x:ClientData ObjectType="Note"><x:MoveWithCells/><x:Row>2</x:Row><x:Column>1</x:Column></x:ClientData></v:shape></xml>)";
    // A picture anchored at zero-based column 3, row 1, with its size in EMUs. Its r:embed rId1
    // resolves through drawing1.xml.rels to xl/media/image1.png.
    std::string drawing = std::string(kHeader) +
        R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
        R"(<xdr:oneCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx="952500" cy="952500"/>)"
        R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="Picture 1"/><xdr:cNvPicPr><a:picLocks noChangeAspect="1"/></xdr:cNvPicPr></xdr:nvPicPr>)"
        R"(<xdr:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>)"
        R"(<xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>)";
    // Needed because the PNG, VML and printer-settings parts are added without an Override.
    book.defaults = {R"(<Default Extension="png" ContentType="image/png"/>)",
                     R"(<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>)",
                     R"(<Default Extension="bin" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings"/>)"};
    // Targets are relative to each relationship part's source folder. The printer settings are
    // opaque bytes with an explicit length of 13 because they contain a NUL. tiny_png(77) gives
    // the image a shade of its own.
    book.extra_parts = {
        {"xl/worksheets/_rels/sheet1.xml.rels",
         relationships({{"rId1", "hyperlink", "https://example.org/budget"},
                        {"rId2", "printerSettings", "../printerSettings/printerSettings1.bin"},
                        {"rId3", "drawing", "../drawings/drawing1.xml"},
                        {"rId4", "vmlDrawing", "../drawings/vmlDrawing1.vml"},
                        {"rId5", "comments", "../comments1.xml"}}),
         ""},
        {"xl/printerSettings/printerSettings1.bin", std::string("\x00\x01\x02\x03printer\xff\xfe", 13), ""},
        {"xl/comments1.xml", comments, std::string(kType) + "spreadsheetml.comments+xml"},
        {"xl/drawings/vmlDrawing1.vml", vml, ""},
        {"xl/drawings/drawing1.xml", drawing, std::string(kType) + "drawing+xml"},
        {"xl/drawings/_rels/drawing1.xml.rels", relationships({{"rId1", "image", "../media/image1.png"}}), ""},
        {"xl/media/image1.png", tiny_png(77), ""},
    };
    return build(book);
}

}  // namespace x2t_test
