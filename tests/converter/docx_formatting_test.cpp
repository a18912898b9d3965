// Styles, paragraph properties and lists of word documents: read into the model, written back
// over the kept package and into fresh packages.
#include <regex>
#include <tuple>

#include "support.h"

namespace x2t_test {
namespace {

using json = nlohmann::json;

// XML declaration put before every part built in this file.
constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// WordprocessingML namespace declaration, pasted into each part's root element.
constexpr const char* kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// Wraps relationship entries in a package relationships part; an empty string gives a part with no
// relationships, as sectioned_docx uses.
std::string rels(const std::string& entries) {
    return std::string(kHead) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           entries + "</Relationships>";
}

// One relationship whose type is the given suffix of the office relationships namespace, e.g.
// "styles" gives .../relationships/styles.
std::string rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
           type + "\" Target=\"" + target + "\"/>";
}

// Sizes here are half-points and spacing and indents twentieths of a point, so sz 24 reads as 12
// pt and after 160 as 8 pt. An auto line of 259 is 259/240 ≈ 1.079 lines. TableGrid is a table
// style, there to check what lands under paragraph styles.
const char* kStyles =
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Liberation Serif" w:hAnsi="Liberation Serif"/><w:sz w:val="24"/></w:rPr></w:rPrDefault>)"
    R"(<w:pPrDefault><w:pPr><w:spacing w:after="160" w:line="259" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Kop1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/>)"
    R"(<w:pPr><w:keepNext/><w:pageBreakBefore/><w:spacing w:before="480" w:after="0"/><w:jc w:val="center"/></w:pPr>)"
    R"(<w:rPr><w:b/><w:color w:val="2f5496"/><w:sz w:val="32"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Quote"><w:name w:val="Quote"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:ind w:left="864" w:right="864" w:hanging="144"/></w:pPr><w:rPr><w:i/><w:b w:val="0"/></w:rPr></w:style>)"
    R"(<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/><w:rPr><w:b/><w:highlight w:val="yellow"/></w:rPr></w:style>)"
    R"(<w:style w:type="table" w:styleId="TableGrid"><w:name w:val="Table Grid"/></w:style>)";

// Abstract 4 is a one-level bullet in Symbol, abstract 7 a two-level decimal then letter list. num
// 1 uses 4 as is; num 2 uses 7 with level 0 restarted at 10. The trailing numIdMacAtCleanup marks
// where new nums must be placed.
const char* kNumbering =
    R"(<w:abstractNum w:abstractNumId="4"><w:multiLevelType w:val="hybridMultilevel"/>)"
    R"(<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val="&#8226;"/><w:lvlJc w:val="left"/>)"
    R"(<w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr><w:rPr><w:rFonts w:ascii="Symbol" w:hAnsi="Symbol" w:hint="default"/></w:rPr></w:lvl></w:abstractNum>)"
    R"(<w:abstractNum w:abstractNumId="7"><w:multiLevelType w:val="multilevel"/>)"
    R"(<w:lvl w:ilvl="0"><w:start w:val="3"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="360" w:hanging="360"/></w:pPr></w:lvl>)"
    R"(<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/><w:lvlText w:val="%1.%2"/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="1"><w:abstractNumId w:val="4"/></w:num>)"
    R"(<w:num w:numId="2"><w:abstractNumId w:val="7"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="10"/></w:lvlOverride></w:num>)"
    R"(<w:numIdMacAtCleanup w:val="2"/>)";

// Five paragraphs the tests address by index: 0 a Kop1 heading, 1 a Quote with its own spacing and
// an indent given as w:start, 2 a bullet, 3 a second-level item of list 2 with double spacing, 4
// plain text. The final sectPr is an A4 page with one-inch margins.
const char* kBody =
    R"(<w:p><w:pPr><w:pStyle w:val="Kop1"/></w:pPr><w:r><w:t>Chapter</w:t></w:r></w:p>)"
    R"(<w:p><w:pPr><w:pStyle w:val="Quote"/><w:keepLines/><w:widowControl w:val="0"/><w:spacing w:before="100" w:line="360" w:lineRule="exact"/><w:ind w:start="1440" w:firstLine="288"/></w:pPr>)"
    R"(<w:r><w:rPr><w:rStyle w:val="Strong"/></w:rPr><w:t>Quoted</w:t></w:r></w:p>)"
    R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>Bullet</w:t></w:r></w:p>)"
    R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="1"/><w:numId w:val="2"/></w:numPr><w:spacing w:line="480" w:lineRule="auto"/></w:pPr><w:r><w:t>Sub item</w:t></w:r></w:p>)"
    R"(<w:p><w:r><w:t>Plain</w:t></w:r></w:p>)"
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr>)";

// Document, styles and numbering parts, linked from the document's relationships as rId1 and rId2.
// Later tests compare saved parts against a new call to this, so each call must give the same
// parts.
std::string formatted_docx() {
    return make_zip({
        {"[Content_Types].xml",
         std::string(kHead) + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                              R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                              R"(<Default Extension="xml" ContentType="application/xml"/>)"
                              R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
                              R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
                              R"(<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/></Types>)"},
        {"_rels/.rels", rels(rel("rId1", "officeDocument", "word/document.xml"))},
        {"word/_rels/document.xml.rels", rels(rel("rId1", "styles", "styles.xml") + rel("rId2", "numbering", "numbering.xml"))},
        {"word/document.xml", std::string(kHead) + "<w:document " + kW + "><w:body>" + kBody + "</w:body></w:document>"},
        {"word/styles.xml", std::string(kHead) + "<w:styles " + kW + ">" + kStyles + "</w:styles>"},
        {"word/numbering.xml", std::string(kHead) + "<w:numbering " + kW + ">" + kNumbering + "</w:numbering>"},
    });
}

// Builds the editor's file from a model: the DOCY;v1; prefix, then compact JSON.
std::string editor_bin(const json& model) { return "DOCY;v1;" + model.dump(); }

using DocxFormatting = ConverterTest;

TEST_F(DocxFormatting, OpeningGivesStylesListsAndParagraphProperties) {
    write(path("f.docx"), formatted_docx());
    convert_ok(path("f.docx"), path("open/Editor.bin"), 8192);
    json m = model(path("open/Editor.bin"), "DOCY");

    const json& styles = m["styles"];
    EXPECT_EQ(styles["defaults"], json::parse(R"({"run":{"font":"Liberation Serif","size":12},"para":{"after":8,"line":1.079}})"));
    // For Kop1, before 480 becomes 24 and sz 32 becomes 16. The lowercase color comes back
    // uppercase, and the name "heading 1" maps to the canonical id Heading1.
    EXPECT_EQ(styles["paragraph"]["Kop1"], json::parse(R"({"name":"heading 1","basedOn":"Normal","next":"Normal","canonical":"Heading1",
        "run":{"bold":true,"color":"2F5496","size":16},
        "para":{"keepNext":true,"pageBreakBefore":true,"before":24,"after":0,"align":"center"}})"));
    // An explicit b val=0 is kept as bold false, not dropped.
    EXPECT_EQ(styles["paragraph"]["Quote"]["run"], json::parse(R"({"bold":false,"italic":true})"));
    // 864/20 = 43.2 on both sides, and hanging 144 comes back as a negative first line of -7.2.
    EXPECT_EQ(styles["paragraph"]["Quote"]["para"], json::parse(R"({"left":43.2,"right":43.2,"firstLine":-7.2})"));
    EXPECT_EQ(styles["paragraph"]["Normal"]["canonical"], "Normal");
    EXPECT_EQ(styles["character"]["Strong"]["run"], json::parse(R"({"bold":true,"highlight":"yellow"})"));
    // TableGrid is a table style, so it is not listed under paragraph styles.
    EXPECT_FALSE(styles["paragraph"].contains("TableGrid"));

    const json& numbering = m["numbering"];
    // left 720 and hanging 360 become 36 and 18. The &#8226; reference reads as U+2022, and the
    // font comes from the level's rFonts.
    EXPECT_EQ(numbering["abstract"]["4"]["levels"][0],
              json::parse(R"({"start":1,"fmt":"bullet","text":"\u2022","align":"left","left":36,"hanging":18,"font":"Symbol"})"));
    EXPECT_EQ(numbering["abstract"]["7"]["levels"][1]["text"], "%1.%2");
    // A startOverride is kept under overrides, keyed by its level as a string.
    EXPECT_EQ(numbering["nums"]["2"], json::parse(R"({"abstract":"7","overrides":{"0":{"start":10}}})"));

    const json& body = m["body"];
    // A null style_id or props means the paragraph must not have that member at all.
    struct Case {
        int index;
        const char* style_id;
        const char* props;
    };
    for (const Case& c : {Case{0, "Kop1", nullptr},
                          Case{1, "Quote", R"({"keepLines":true,"widowControl":false,"before":5,"lineExact":18,"left":72,"firstLine":14.4})"},
                          Case{2, nullptr, R"({"num":{"id":"1","lvl":0}})"},
                          Case{3, nullptr, R"({"num":{"id":"2","lvl":1},"line":2})"},
                          Case{4, nullptr, nullptr}}) {
        const json& p = body[c.index];
        if (c.style_id) EXPECT_EQ(p["styleId"], c.style_id) << c.index;
        else EXPECT_FALSE(p.contains("styleId")) << c.index;
        if (c.props) EXPECT_EQ(p["props"], json::parse(c.props)) << c.index;
        else EXPECT_FALSE(p.contains("props")) << c.index;
    }
    // Beside its styleId, a paragraph carries the canonical style name under style.
    EXPECT_EQ(body[0]["style"], "Heading1");
    EXPECT_EQ(body[1]["runs"][0]["charStyle"], "Strong");
}

// Props that differ from the read ones only in number spelling and member order must still leave
// the body, numbering and styles as they were in the source package.
TEST_F(DocxFormatting, NumbersWrittenAsIntegersStillKeepUnchangedParagraphsAsRead) {
    write(path("f.docx"), formatted_docx());
    convert_ok(path("f.docx"), path("open/Editor.bin"), 8192);
    // An editor writes 5.0 as 5 and may order members its own way.
    json m = model(path("open/Editor.bin"), "DOCY");
    json props = m["body"][1]["props"];
    json reordered = json::object();
    for (auto it = props.rbegin(); it != props.rend(); ++it) reordered[it.key()] = it.value();
    m["body"][1]["props"] = reordered;
    write(path("open/Editor.bin"), editor_bin(m));
    convert_ok(path("open/Editor.bin"), path("saved.docx"), 65);
    auto before = package_parts(formatted_docx()), after = package_parts(read(path("saved.docx")));
    // Compares from <w:body> on, leaving out the declaration and the root element's namespace
    // list.
    auto body = [](const std::string& part) { return part.substr(part.find("<w:body>")); };
    EXPECT_EQ(body(after["word/document.xml"]), body(before["word/document.xml"]));
    EXPECT_EQ(after["word/numbering.xml"], before["word/numbering.xml"]);
    EXPECT_EQ(after["word/styles.xml"], before["word/styles.xml"]);
}

TEST_F(DocxFormatting, EditedPropertiesAndNewListsAreWrittenOverTheKeptPackage) {
    write(path("f.docx"), formatted_docx());
    convert_ok(path("f.docx"), path("open/Editor.bin"), 8192);
    json m = model(path("open/Editor.bin"), "DOCY");
    // A new numbered list, put on the plain paragraph; the quote loses its exact line height and
    // hanging indent, gains a page break; the bullet moves to level 2.
    m["numbering"]["abstract"]["8"] = json::parse(R"J({"levels":[{"fmt":"lowerRoman","text":"%1)","start":1,"left":36,"hanging":18}]})J");
    m["numbering"]["nums"]["3"] = json::parse(R"({"abstract":"8"})");
    // The plain paragraph, index 4, joins new list 3 and gets after 0.
    m["body"][4]["props"] = json::parse(R"({"num":{"id":"3","lvl":0},"after":0})");
    // The quote's props drop lineExact, widowControl false and the positive first line; a
    // firstLine of -18 stands for a hanging indent of 18 pt.
    m["body"][1]["props"] = json::parse(R"({"keepLines":true,"pageBreakBefore":true,"before":5,"left":72,"firstLine":-18})");
    m["body"][2]["props"]["num"]["lvl"] = 2;
    m["body"][1]["runs"][0]["highlight"] = "green";
    write(path("open/Editor.bin"), editor_bin(m));
    convert_ok(path("open/Editor.bin"), path("saved.docx"), 65);

    auto parts = package_parts(read(path("saved.docx")));
    const std::string& doc = parts["word/document.xml"];
    // A newly numbered paragraph gets numPr and then spacing, and its run text is written with
    // xml:space="preserve".
    EXPECT_NE(doc.find(R"(<w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="3"/></w:numPr><w:spacing w:after="0"/></w:pPr><w:r><w:t xml:space="preserve">Plain</w:t>)"), std::string::npos) << doc;
    // Points go back to twips: before 5 → 100, left 72 → 1440 written as w:left instead of the
    // source's w:start, firstLine -18 → hanging 360. With the exact line gone, only before stays
    // in spacing.
    EXPECT_NE(doc.find(R"(<w:pStyle w:val="Quote"/><w:keepLines/><w:pageBreakBefore/><w:spacing w:before="100"/><w:ind w:left="1440" w:hanging="360"/>)"), std::string::npos) << doc;
    EXPECT_NE(doc.find(R"(<w:ilvl w:val="2"/><w:numId w:val="1"/>)"), std::string::npos) << doc;
    // A highlight added to a run that has a character style is written after rStyle.
    EXPECT_NE(doc.find(R"(<w:rPr><w:rStyle w:val="Strong"/><w:highlight w:val="green"/></w:rPr>)"), std::string::npos) << doc;
    // The untouched paragraphs stay as read.
    EXPECT_NE(doc.find(R"(<w:p><w:pPr><w:pStyle w:val="Kop1"/></w:pPr><w:r><w:t>Chapter</w:t></w:r></w:p>)"), std::string::npos);

    // The kept definitions stay byte for byte; the new ones come in their places.
    const std::string& numbering = parts["word/numbering.xml"];
    std::size_t added_abstract = numbering.find(R"(<w:abstractNum w:abstractNumId="8">)");
    std::size_t first_num = numbering.find(R"(<w:num w:numId="1">)");
    std::size_t added_num = numbering.find(R"(<w:num w:numId="3"><w:abstractNumId w:val="8"/></w:num>)");
    std::size_t cleanup = numbering.find("<w:numIdMacAtCleanup");
    ASSERT_NE(added_abstract, std::string::npos) << numbering;
    ASSERT_NE(added_num, std::string::npos) << numbering;
    // WordprocessingML puts abstractNum elements before the num elements and numIdMacAtCleanup
    // after them, so the additions must land in those places.
    EXPECT_LT(added_abstract, first_num);
    EXPECT_LT(added_num, cleanup);
    // Cutting the two additions out must give back the source numbering part exactly. The
    // non-greedy .*? ends each match at its own closing tag.
    std::string without_added = std::regex_replace(
        numbering, std::regex(R"(<w:abstractNum w:abstractNumId="8">.*?</w:abstractNum>|<w:num w:numId="3">.*?</w:num>)"), "");
    EXPECT_EQ(without_added, package_parts(formatted_docx())["word/numbering.xml"]);

    // Reading the saved file again gives the edited props back as set, so twips and points
    // round-trip for these values.
    convert_ok(path("saved.docx"), path("re/Editor.bin"), 8192);
    json again = model(path("re/Editor.bin"), "DOCY");
    EXPECT_EQ(again["body"][4]["props"], json::parse(R"({"num":{"id":"3","lvl":0},"after":0})"));
    EXPECT_EQ(again["body"][1]["props"], json::parse(R"({"keepLines":true,"pageBreakBefore":true,"before":5,"left":72,"firstLine":-18})"));
    EXPECT_EQ(again["numbering"]["abstract"]["8"]["levels"][0]["fmt"], "lowerRoman");
}

// A model without a source package. Level 1 of abstract 1 has no start or indents, num 5 restarts
// level 0 at 4, and paragraph 2 names a style id the new styles part will not define.
TEST_F(DocxFormatting, AFreshPackageGetsItsListsAndStyleIds) {
    write(path("w/Editor.bin"), R"(DOCY;v1;{"kind":"word",
        "numbering":{"abstract":{"1":{"levels":[{"fmt":"bullet","text":"\u2022","font":"Symbol"},{"fmt":"decimal","text":"%1.%2"}]}},
                     "nums":{"5":{"abstract":"1","overrides":{"0":{"start":4}}}}},
        "body":[{"type":"p","runs":[{"text":"one","highlight":"yellow"}],"props":{"num":{"id":"5","lvl":1},"keepNext":true,"line":1.5}},
                {"type":"p","style":"Heading2","styleId":"Heading2","runs":[{"text":"two"}]},
                {"type":"p","styleId":"Missing","runs":[{"text":"three"}]}]})");
    convert_ok(path("w/Editor.bin"), path("w.docx"), 65);
    auto parts = package_parts(read(path("w.docx")));
    ASSERT_TRUE(parts.contains("word/numbering.xml"));
    // A numbering part made from nothing must also be linked from the document's relationships and
    // declared in the content types.
    EXPECT_NE(parts["word/_rels/document.xml.rels"].find("relationships/numbering\" Target=\"numbering.xml\""), std::string::npos);
    EXPECT_NE(parts["[Content_Types].xml"].find("/word/numbering.xml"), std::string::npos);
    EXPECT_NE(parts["word/numbering.xml"].find(R"(<w:lvlOverride w:ilvl="0"><w:startOverride w:val="4"/></w:lvlOverride>)"), std::string::npos);
    // A style id the fresh styles part does not define is not written.
    EXPECT_EQ(parts["word/document.xml"].find("Missing"), std::string::npos);

    convert_ok(path("w.docx"), path("w2/Editor.bin"), 8192);
    json m = model(path("w2/Editor.bin"), "DOCY");
    EXPECT_EQ(m["body"][0]["props"], json::parse(R"({"num":{"id":"5","lvl":1},"keepNext":true,"line":1.5})"));
    EXPECT_NE(parts["word/document.xml"].find(R"(<w:rPr><w:highlight w:val="yellow"/></w:rPr><w:t xml:space="preserve">one</w:t>)"), std::string::npos);
    EXPECT_EQ(m["body"][0]["runs"][0]["highlight"], "yellow");
    // The style Heading2 survives the round trip, unlike the undefined id Missing.
    EXPECT_EQ(m["body"][1]["style"], "Heading2");
    EXPECT_EQ(m["numbering"]["abstract"]["1"]["levels"][1]["text"], "%1.%2");
    EXPECT_EQ(m["numbering"]["nums"]["5"]["overrides"]["0"]["start"], 4);
}

// An opaque run's xml is written into the paragraph verbatim and read back as an opaque run with
// the same xml.
TEST_F(DocxFormatting, APageBreakFromTheEditorIsWrittenAndReadBack) {
    write(path("w/Editor.bin"), R"(DOCY;v1;{"kind":"word","body":[
        {"type":"p","runs":[{"text":"before"},{"type":"opaque","xml":"<w:r><w:br w:type=\"page\"/></w:r>","text":""}]},
        {"type":"p","runs":[{"text":"after"}]}]})");
    convert_ok(path("w/Editor.bin"), path("w.docx"), 65);
    std::string doc = package_parts(read(path("w.docx")))["word/document.xml"];
    EXPECT_NE(doc.find(R"(<w:t xml:space="preserve">before</w:t></w:r><w:r><w:br w:type="page"/></w:r></w:p>)"), std::string::npos) << doc;
    convert_ok(path("w.docx"), path("w2/Editor.bin"), 8192);
    json m = model(path("w2/Editor.bin"), "DOCY");
    EXPECT_EQ(m["body"][0]["runs"][1]["type"], "opaque");
    EXPECT_EQ(m["body"][0]["runs"][1]["xml"], R"(<w:r><w:br w:type="page"/></w:r>)");
}

// List 2 counts 1. Wash, 1.a) Rinse, 2. Dry. num 3 shares abstract 2 but restarts level 0 at 5, so
// its item shows 5. The page break in Dry's paragraph puts Restarted on page 2, and
// pageBreakBefore puts Own page on page 3.
TEST_F(DocxFormatting, ThePdfShowsListMarkersAndBreaksPagesWhereTheEditorDoes) {
    write(path("w/Editor.bin"), R"J(DOCY;v1;{"kind":"word",
        "numbering":{"abstract":{"1":{"levels":[{"fmt":"bullet","text":"\uf0b7","left":36,"hanging":18}]},
                                 "2":{"levels":[{"fmt":"decimal","text":"%1.","left":36,"hanging":18},{"fmt":"lowerLetter","text":"%1.%2)","left":72,"hanging":36}]}},
                     "nums":{"1":{"abstract":"1"},"2":{"abstract":"2"},"3":{"abstract":"2","overrides":{"0":{"start":5}}}}},
        "body":[{"type":"p","style":"Heading1","runs":[{"text":"Plan"}]},
                {"type":"p","props":{"num":{"id":"1","lvl":0}},"runs":[{"text":"Milk"}]},
                {"type":"p","props":{"num":{"id":"2","lvl":0}},"runs":[{"text":"Wash"}]},
                {"type":"p","props":{"num":{"id":"2","lvl":1}},"runs":[{"text":"Rinse"}]},
                {"type":"p","props":{"num":{"id":"2","lvl":0}},"runs":[{"text":"Dry"},{"type":"opaque","xml":"<w:r><w:br w:type=\"page\"/></w:r>","text":""}]},
                {"type":"p","props":{"num":{"id":"3","lvl":0}},"runs":[{"text":"Restarted"}]},
                {"type":"p","props":{"pageBreakBefore":true},"runs":[{"text":"Own page"}]}]})J");
    convert_ok(path("w/Editor.bin"), path("w.pdf"), 513);
    std::string text = pdf_text(path("w.pdf"));
    std::vector<std::string> pages;
    // Splits the extracted text at form feeds, one piece per page. When no feed remains, find
    // gives npos and min turns it into the text's end; e.g. "a\fb" gives pages a and b.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\f', start), text.size());
        pages.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_GE(pages.size(), 3u) << text;
    auto has = [](const std::string& page, const std::string& line) { return std::regex_search(page, std::regex(line)); };
    // The bullet is U+F0B7 in the model, yet the extracted text must show U+2022.
    EXPECT_TRUE(has(pages[0], "\u2022\\s+Milk")) << pages[0];
    EXPECT_TRUE(has(pages[0], "1\\.\\s+Wash")) << pages[0];
    // A wide tab gap: text extraction may put the marker and the text apart.
    EXPECT_TRUE(has(pages[0], "1\\.a\\)") && has(pages[0], "Rinse")) << pages[0];
    EXPECT_TRUE(has(pages[0], "2\\.\\s+Dry")) << pages[0];
    EXPECT_TRUE(has(pages[1], "5\\.\\s+Restarted")) << pages[1];
    // Own page must not share page 2 with Restarted.
    EXPECT_FALSE(has(pages[1], "Own page")) << pages[1];
    EXPECT_TRUE(has(pages[2], "Own page")) << pages[2];
}

// One paragraph holds a link through relationship rId5, whose target has an escaped &amp;, then
// plain text, then a link to the bookmark _Toc1.
std::string linked_docx() {
    std::string body = R"(<w:p><w:hyperlink r:id="rId5" w:history="1"><w:r><w:t>site</w:t></w:r></w:hyperlink>)"
                       R"(<w:r><w:t xml:space="preserve"> and </w:t></w:r><w:hyperlink w:anchor="_Toc1"><w:r><w:t>section</w:t></w:r></w:hyperlink></w:p>)";
    return make_zip({
        {"[Content_Types].xml", std::string(kHead) + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                                R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                                R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
        {"_rels/.rels", rels(rel("rId1", "officeDocument", "word/document.xml"))},
        {"word/_rels/document.xml.rels",
         rels(R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.org/a?b=1&amp;c=2" TargetMode="External"/>)")},
        {"word/document.xml", std::string(kHead) + "<w:document " + kW +
                                  " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" + body +
                                  "</w:body></w:document>"},
    });
}

TEST_F(DocxFormatting, HyperlinksTellWhereTheyPoint) {
    write(path("l.docx"), linked_docx());
    convert_ok(path("l.docx"), path("open/Editor.bin"), 8192);
    json runs = model(path("open/Editor.bin"), "DOCY")["body"][0]["runs"];
    ASSERT_EQ(runs.size(), 3u) << runs.dump();
    // The relationship target comes back with &amp; unescaped; an anchor link reads as # followed
    // by the bookmark name.
    EXPECT_EQ(runs[0]["href"], "https://example.org/a?b=1&c=2");
    EXPECT_FALSE(runs[1].contains("href"));
    EXPECT_EQ(runs[2]["href"], "#_Toc1");
}

// The editor makes or changes a link by setting the run's target and dropping its start tag;
// removing one drops both. Saved over the kept package and into a fresh one, each target is a
// real hyperlink again (an external relationship, or a bookmark anchor).
TEST_F(DocxFormatting, LinksMadeOrChangedInTheEditorAreWrittenAsHyperlinks) {
    write(path("l.docx"), linked_docx());
    convert_ok(path("l.docx"), path("open/Editor.bin"), 8192);
    json m = model(path("open/Editor.bin"), "DOCY");
    json& runs = m["body"][0]["runs"];
    ASSERT_EQ(runs.size(), 3u) << runs.dump();
    // The run's target changes: a new href, with link dropped.
    runs[0]["href"] = "https://example.org/new";
    runs[0].erase("link");
    // A plain run gains a link whose target holds & and quotes, to test escaping in the
    // relationships part.
    runs[1]["href"] = "https://example.net/x?a=1&b=\"2\"";
    // Dropping both href and link removes the internal link.
    runs[2].erase("href");
    runs[2].erase("link");
    // The same edits without source, without the paragraph's xml and open, and with a fourth run
    // linking to #_Top.
    json fresh = m;
    fresh.erase("source");
    fresh["body"][0].erase("xml");
    fresh["body"][0].erase("open");
    fresh["body"][0]["runs"].push_back(json{{"text", " top"}, {"href", "#_Top"}});
    struct Case {
        const char* name;
        json model;
        std::vector<json> hrefs;
    };
    // hrefs lists what each run must read back as; nullptr stands for a run with no href.
    for (const Case& c : {Case{"patched", m, {"https://example.org/new", "https://example.net/x?a=1&b=\"2\"", nullptr}},
                          Case{"fresh", fresh, {"https://example.org/new", "https://example.net/x?a=1&b=\"2\"", nullptr, "#_Top"}}}) {
        SCOPED_TRACE(c.name);
        write(path("e/Editor.bin"), editor_bin(c.model));
        convert_ok(path("e/Editor.bin"), path("saved.docx"), 65);
        auto parts = package_parts(read(path("saved.docx")));
        const std::string& rels_part = parts["word/_rels/document.xml.rels"];
        EXPECT_NE(rels_part.find(R"(Target="https://example.org/new" TargetMode="External"/>)"), std::string::npos) << rels_part;
        // In the relationships part, & becomes &amp; and " becomes &quot;.
        EXPECT_NE(rels_part.find(R"(Target="https://example.net/x?a=1&amp;b=&quot;2&quot;" TargetMode="External"/>)"), std::string::npos) << rels_part;
        convert_ok(path("saved.docx"), path("again/Editor.bin"), 8192);
        json back = model(path("again/Editor.bin"), "DOCY")["body"][0]["runs"];
        ASSERT_EQ(back.size(), c.hrefs.size()) << back.dump();
        for (std::size_t i = 0; i < back.size(); ++i)
            EXPECT_EQ(back[i].contains("href") ? back[i]["href"] : json(nullptr), c.hrefs[i]) << back.dump();
    }
}

TEST_F(DocxFormatting, HeadersAndFootersAreReadWithTheirPageFields) {
    auto part = [](const char* root, const std::string& content) {
        return std::string(kHead) + "<w:" + root + " " + kW + ">" + content + "</w:" + root + ">";
    };
    // PAGE is a simple field and NUMPAGES a begin/separate/end field with a cached 9. Both must
    // read as {PAGE} and {NUMPAGES}, with the cached digits left out.
    std::string footer = part("ftr", R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:t xml:space="preserve">Page </w:t></w:r><w:fldSimple w:instr=" PAGE "><w:r><w:t>1</w:t></w:r></w:fldSimple>)"
                                     R"(<w:r><w:t xml:space="preserve"> of </w:t></w:r><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> NUMPAGES </w:instrText></w:r>)"
                                     R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>9</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)");
    // The section names a default and a first header and a default footer. titlePg reads as
    // titlePage true.
    std::string body = R"(<w:p><w:r><w:t>Body</w:t></w:r></w:p><w:sectPr><w:headerReference w:type="default" r:id="rId2"/><w:headerReference w:type="first" r:id="rId3"/>)"
                       R"(<w:footerReference w:type="default" r:id="rId4"/><w:titlePg/></w:sectPr>)";
    std::string type = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    write(path("h.docx"), make_zip({
        {"[Content_Types].xml", std::string(kHead) + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                                R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                                R"(<Override PartName="/word/document.xml" ContentType=")" + type + R"(document.main+xml"/>)"
                                R"(<Override PartName="/word/header1.xml" ContentType=")" + type + R"(header+xml"/>)"
                                R"(<Override PartName="/word/header2.xml" ContentType=")" + type + R"(header+xml"/>)"
                                R"(<Override PartName="/word/footer1.xml" ContentType=")" + type + R"(footer+xml"/></Types>)"},
        {"_rels/.rels", rels(rel("rId1", "officeDocument", "word/document.xml"))},
        {"word/_rels/document.xml.rels", rels(rel("rId2", "header", "header1.xml") + rel("rId3", "header", "header2.xml") + rel("rId4", "footer", "footer1.xml"))},
        {"word/document.xml", std::string(kHead) + "<w:document " + kW +
                                  " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" + body + "</w:body></w:document>"},
        {"word/header1.xml", part("hdr", R"(<w:p><w:pPr><w:jc w:val="right"/></w:pPr><w:r><w:t>Annual report</w:t></w:r></w:p>)")},
        {"word/header2.xml", part("hdr", R"(<w:p><w:r><w:t>Cover</w:t></w:r></w:p><w:p/>)")},
        {"word/footer1.xml", footer},
    }));
    convert_ok(path("h.docx"), path("open/Editor.bin"), 8192);
    json hf = model(path("open/Editor.bin"), "DOCY")["headerFooter"];
    // Which part each set came from, so that a save rewrites only the edited ones.
    for (auto [kind, type, part] : {std::tuple{"headers", "default", "word/header1.xml"}, std::tuple{"headers", "first", "word/header2.xml"},
                                    std::tuple{"footers", "default", "word/footer1.xml"}})
        EXPECT_EQ(hf["parts"][kind][type]["part"], part) << kind << " " << type;
    // The part names are checked above and then removed, so the rest can be compared as one
    // object. header2's empty paragraph reads as empty text aligned left, as Cover does without a
    // jc.
    hf.erase("parts");
    EXPECT_EQ(hf, json::parse(R"({
        "headers":{"default":[{"text":"Annual report","align":"right"}],"first":[{"text":"Cover","align":"left"},{"text":"","align":"left"}]},
        "footers":{"default":[{"text":"Page {PAGE} of {NUMPAGES}","align":"center"}]},
        "titlePage":true})"));
    // The parts stay as they were when the document is saved.
    convert_ok(path("open/Editor.bin"), path("saved.docx"), 65);
    // Saving an unchanged model must leave each header and footer part byte for byte as read.
    auto before = package_parts(read(path("h.docx"))), after = package_parts(read(path("saved.docx")));
    for (const char* name : {"word/header1.xml", "word/header2.xml", "word/footer1.xml"}) EXPECT_EQ(after[name], before[name]) << name;
}

}  // namespace
// The first paragraph's sectPr ends a landscape letter-size section with header rId7 and narrow
// margins. The final sectPr is an A4 portrait section that starts on a new page. The rels part is
// empty, so rId7 names no relationship.
std::string sectioned_docx() {
    std::string body =
        R"(<w:p><w:pPr><w:sectPr><w:headerReference w:type="default" r:id="rId7"/><w:pgSz w:w="15840" w:h="12240" w:orient="landscape"/>)"
        R"(<w:pgMar w:top="720" w:right="1080" w:bottom="720" w:left="1080" w:header="360" w:footer="360" w:gutter="0"/><w:cols w:space="720"/></w:sectPr></w:pPr>)"
        R"(<w:r><w:t>Wide</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:t>Tall</w:t></w:r></w:p>)"
        R"(<w:sectPr><w:type w:val="nextPage"/><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr>)";
    return make_zip({
        {"[Content_Types].xml", std::string(kHead) + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                                R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                                R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
        {"_rels/.rels", rels(rel("rId1", "officeDocument", "word/document.xml"))},
        {"word/_rels/document.xml.rels", rels("")},
        {"word/document.xml", std::string(kHead) + "<w:document " + kW +
                                  " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" + body +
                                  "</w:body></w:document>"},
    });
}

TEST_F(DocxFormatting, SectionPagesAreReadAndTheirChangesWrittenOverTheKeptSections) {
    write(path("s.docx"), sectioned_docx());
    convert_ok(path("s.docx"), path("open/Editor.bin"), 8192);
    json m = model(path("open/Editor.bin"), "DOCY");
    // 15840 and 12240 twips give 792 and 612; margins of 720, 1080 and 360 give 36, 54 and 18.
    // Only a paragraph that ends a section carries section.
    EXPECT_EQ(m["body"][0]["section"], json::parse(R"({"width":792,"height":612,"orient":"landscape",
        "margin":{"top":36,"right":54,"bottom":36,"left":54,"header":18,"footer":18}})"));
    EXPECT_FALSE(m["body"][1].contains("section"));

    // Unchanged, the document's body is written back as read.
    convert_ok(path("open/Editor.bin"), path("same.docx"), 65);
    auto body = [](const std::string& part) { return part.substr(part.find("<w:body>")); };
    // Unchanged, the model writes the body back as read.
    EXPECT_EQ(body(package_parts(read(path("same.docx")))["word/document.xml"]), body(package_parts(sectioned_docx())["word/document.xml"]));

    // The first section turned to portrait A5 with wider margins; the last one to landscape.
    m["body"][0]["section"] = json::parse(R"({"width":419.5,"height":595.3,"margin":{"top":50,"right":60,"bottom":50,"left":60,"header":18,"footer":18}})");
    // page stands for the final section: 841.9 × 595.3 pt is 16838 × 11906 twips.
    m["page"] = json::parse(R"({"width":841.9,"height":595.3,"margin":{"top":72,"right":72,"bottom":72,"left":72}})");
    write(path("open/Editor.bin"), editor_bin(m));
    convert_ok(path("open/Editor.bin"), path("saved.docx"), 65);
    const std::string doc = package_parts(read(path("saved.docx")))["word/document.xml"];
    // The kept sectPr keeps its header reference, header and footer distances and cols. The size
    // becomes 419.5 × 20 = 8390 by 595.3 × 20 = 11906 with no orient, and margins of 50 and 60
    // become 1000 and 1200.
    EXPECT_NE(doc.find(R"(<w:sectPr><w:headerReference w:type="default" r:id="rId7"/><w:pgSz w:w="8390" w:h="11906"/>)"
                       R"(<w:pgMar w:top="1000" w:right="1200" w:bottom="1000" w:left="1200" w:header="360" w:footer="360" w:gutter="0"/><w:cols w:space="720"/></w:sectPr>)"),
              std::string::npos) << doc;
    // orient landscape is written for the wider-than-tall page, although the model gives no
    // orient.
    EXPECT_NE(doc.find(R"(<w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/>)"), std::string::npos) << doc;
    // The final section keeps its nextPage type.
    EXPECT_NE(doc.find(R"(<w:type w:val="nextPage"/>)"), std::string::npos) << doc;

    convert_ok(path("saved.docx"), path("re/Editor.bin"), 8192);
    json again = model(path("re/Editor.bin"), "DOCY");
    EXPECT_EQ(again["body"][0]["section"], m["body"][0]["section"]);
    // 841.9 pt survives the trip through twips and back.
    EXPECT_EQ(again["page"]["width"], 841.9);
}

}  // namespace x2t_test
