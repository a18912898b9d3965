/*
 * Builds three Office Open XML packages in memory: a word-processing document, a workbook and a
 * presentation. Each is returned as the bytes of a ZIP archive made by make_zip. Every builder
 * writes its XML parts as literal text and lists them together with [Content_Types].xml, the
 * package relationships in _rels/.rels and each main part's own relationships, all made by the
 * local rels helper. The parts carry details a reader can only resolve through those relationships
 * and shared parts, such as style ids, shared strings, shared formulas and slide order. No state
 * is kept between calls, so each call builds its package anew.
 */
#include "fixtures.h"

#include "support.h"

namespace x2t_test {
namespace {

// Common prefix of relationship types. rels appends "/" and the short type, so "image" becomes
// this prefix followed by "/image".
const char* kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Turns (Id, Type, Target) triples into a relationships part, in the order given. Values are
// pasted in without XML escaping, so they must not hold quotes, & or <. An empty list yields an
// empty Relationships element.
std::string rels(const std::vector<std::tuple<std::string, std::string, std::string>>& entries) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, type, target] : entries)
        out += "<Relationship Id=\"" + id + "\" Type=\"" + kRels + "/" + type + "\" Target=\"" + target + "\"/>";
    return out + "</Relationships>";
}

}  // namespace

// Word-processing package whose document part covers split runs, direct run formatting, a
// hyperlink, tracked changes, an inline picture and a table.
std::string docx_fixture() {
    // The PNG default is written in upper case to match the picture's .PNG extension.
    std::string types =
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="PNG" ContentType="image/png"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
        R"(</Types>)";
    // The style ids differ from the style names. Paragraphs cite the ids Titel and berschrift1,
    // while the names Title and heading 1 appear only here.
    std::string styles =
        R"(<?xml version="1.0" encoding="UTF-8"?><w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
        R"(<w:style w:type="paragraph" w:styleId="berschrift1"><w:name w:val="heading 1"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Titel"><w:name w:val="Title"/></w:style></w:styles>)";
    // The title is split into two runs with different w:rsidR values. Bold appears as a bare w:b,
    // as w:val="1" and as w:val="0". w:sz counts half-points, so 28 is 14 pt. The drawing extent
    // is in EMUs at 12700 per point, so 1270000 by 635000 is 100 by 50 pt. gridCol and page sizes
    // are in twips, so 2880 is two inches and 12240 by 15840 is 8.5 by 11 inches. Cell A2 holds
    // two paragraphs and B2 an empty one.
    std::string document =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
        R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
        R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
        R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body>)"
        R"(<w:p><w:pPr><w:pStyle w:val="Titel"/></w:pPr><w:r w:rsidR="001"><w:t>Quarterly </w:t></w:r>)"
        R"(<w:r w:rsidR="002"><w:t>report</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:pStyle w:val="berschrift1"/><w:jc w:val="center"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>Summary</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:jc w:val="both"/></w:pPr><w:r><w:t xml:space="preserve">Plain </w:t></w:r>)"
        R"(<w:r><w:rPr><w:b w:val="1"/><w:i/></w:rPr><w:t>strong</w:t></w:r>)"
        R"(<w:r><w:rPr><w:u w:val="single"/></w:rPr><w:t>under</w:t></w:r>)"
        R"(<w:r><w:rPr><w:strike/></w:rPr><w:t>gone</w:t></w:r>)"
        R"(<w:r><w:rPr><w:b w:val="0"/><w:rFonts w:ascii="Liberation Serif" w:hAnsi="Liberation Serif"/><w:color w:val="1f3864"/><w:sz w:val="28"/></w:rPr><w:t>styled</w:t></w:r>)"
        R"(<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>)"
        R"(<w:p><w:hyperlink r:id="rId9"><w:r><w:t xml:space="preserve">link text </w:t></w:r></w:hyperlink>)"
        R"(<w:del w:id="1"><w:r><w:delText>deleted</w:delText></w:r></w:del><w:ins w:id="2"><w:r><w:t>inserted</w:t></w:r></w:ins></w:p>)"
        R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="1270000" cy="635000"/><wp:docPr id="1" name="P"/>)"
        R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>)"
        R"(<pic:blipFill><a:blip r:embed="rId5"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)"
        R"(<w:tbl><w:tblGrid><w:gridCol w:w="2880"/><w:gridCol w:w="2880"/></w:tblGrid>)"
        R"(<w:tr><w:tc><w:p><w:r><w:t>A1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>B1</w:t></w:r></w:p></w:tc></w:tr>)"
        R"(<w:tr><w:tc><w:p><w:r><w:t>A2 first</w:t></w:r></w:p><w:p><w:r><w:rPr><w:i/></w:rPr><w:t>A2 second</w:t></w:r></w:p></w:tc>)"
        R"(<w:tc><w:p/></w:tc></w:tr></w:tbl>)"
        R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1080" w:bottom="1440" w:left="1080" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>)"
        R"(</w:body></w:document>)";
    // The package relationship points at word/document.xml. The document's own relationships
    // resolve relative to word/, so styles.xml and media/image1.PNG name word/styles.xml and
    // word/media/image1.PNG; the picture is the one embedded through rId5.
    return make_zip({{"[Content_Types].xml", types},
                     {"_rels/.rels", rels({{"rId1", "officeDocument", "word/document.xml"}})},
                     {"word/document.xml", document},
                     {"word/_rels/document.xml.rels",
                      rels({{"rId1", "styles", "styles.xml"},
                            {"rId5", "image", "media/image1.PNG"}}) },
                     {"word/styles.xml", styles},
                     {"word/media/image1.PNG", tiny_png(10)}});
}

// Spreadsheet package with two sheets, shared and inline strings, each scalar cell type, plain and
// shared formulas, and column ranges.
std::string xlsx_fixture() {
    std::string types =
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
        R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
        R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
        R"(</Types>)";
    // The workbook uses an x: prefix for the main namespace and rel: for relationships. activeTab
    // is zero-based, so 1 selects the second sheet, Other, whose sheetId 7 does not follow its
    // position.
    std::string workbook =
        R"(<?xml version="1.0" encoding="UTF-8"?><x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<x:bookViews><x:workbookView activeTab="1"/></x:bookViews><x:sheets>)"
        R"(<x:sheet name="Data" sheetId="1" rel:id="rId1"/><x:sheet name="Other" sheetId="7" rel:id="rId2"/></x:sheets></x:workbook>)";
    // Shared strings by index: 0 is Name, 1 is "Rich text" split into a plain run and a bold run,
    // and 2 is Total. Cells with t="s" store these indexes.
    std::string strings =
        R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<si><t>Name</t></si><si><r><t>Rich</t></r><r><rPr><b/></rPr><t xml:space="preserve"> text</t></r></si><si><t>Total</t></si></sst>)";
    // Column widths cover column 1, columns 3 and 4, and columns 5 through 16384, the last column
    // a sheet can have; column 2 has no entry. B3 holds a shared formula over B3:B4, and B4 takes
    // it with relative references moved down one row, giving A4*2+$A$1 while $A$1 stays fixed.
    // D4's formula text is escaped as &amp;. Row 5 is absent, and row 6's cells have no r
    // attribute, so their columns follow from their order.
    std::string sheet1 =
        R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<cols><col min="1" max="1" width="20" customWidth="1"/><col min="3" max="4" width="10" customWidth="1"/>)"
        R"(<col min="5" max="16384" width="9"/></cols><sheetData>)"
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>inline</t></is></c></row>)"
        R"(<row r="2"><c r="A2"><v>12.5</v></c><c r="B2" t="b"><v>1</v></c><c r="C2" t="e"><v>#DIV/0!</v></c><c r="D2" s="3"/></row>)"
        R"(<row r="3"><c r="A3"><f>SUM(A1:A2)</f><v>12.5</v></c><c r="B3"><f t="shared" ref="B3:B4" si="0">A3*2+$A$1</f><v>25</v></c></row>)"
        R"(<row r="4"><c r="A4" t="s"><v>2</v></c><c r="B4"><f t="shared" si="0"/><v>50</v></c>)"
        R"(<c r="D4" t="str"><f>"x"&amp;"y"</f><v>xy</v></c></row>)"
        R"(<row r="6"><c t="s"><v>0</v></c><c><v>7</v></c></row>)"
        R"(</sheetData></worksheet>)";
    // The second sheet starts at row 2 and holds only B2.
    std::string sheet2 =
        R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<sheetData><row r="2"><c r="B2" t="inlineStr"><is><t>second sheet</t></is></c></row></sheetData></worksheet>)";
    // The package relationship targets the workbook with a leading slash, an absolute part name,
    // while the other fixtures use relative targets. The workbook's own relationships resolve
    // relative to xl/.
    return make_zip({{"[Content_Types].xml", types},
                     {"_rels/.rels", rels({{"rId1", "officeDocument", "/xl/workbook.xml"}})},
                     {"xl/workbook.xml", workbook},
                     {"xl/_rels/workbook.xml.rels",
                      rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                            {"rId2", "worksheet", "worksheets/sheet2.xml"},
                            {"rId3", "sharedStrings", "sharedStrings.xml"}})},
                     {"xl/sharedStrings.xml", strings},
                     {"xl/worksheets/sheet1.xml", sheet1},
                     {"xl/worksheets/sheet2.xml", sheet2}});
}

// Presentation package with two slides stored in the reverse of their file names' order, a shared
// layout, placeholders, formatted text, pictures and a scaled group.
std::string pptx_fixture() {
    // Namespace declarations shared by the presentation, the layout and both slides.
    std::string ns = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
                     R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
                     R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
    std::string types =
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>)"
        R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>)"
        R"(</Types>)";
    // The slide list names rId3 before rId2, and the relationships map rId3 to slides/slide2.xml,
    // so slide2.xml is shown first. The slide size, 9144000 by 6858000 EMUs, is 10 by 7.5 inches.
    std::string presentation = R"(<?xml version="1.0" encoding="UTF-8"?><p:presentation )" + ns +
                               R"(><p:sldIdLst><p:sldId id="256" r:id="rId3"/><p:sldId id="257" r:id="rId2"/></p:sldIdLst>)"
                               R"(<p:sldSz cx="9144000" cy="6858000"/></p:presentation>)";
    // Opening of every shape tree, up to its group properties. Callers append shapes and the
    // closing tags.
    std::string tree_start = R"(<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>)";
    // The layout positions a title placeholder. The first slide's ctrTitle placeholder has an
    // empty spPr, so it gives no position of its own.
    std::string layout = R"(<?xml version="1.0" encoding="UTF-8"?><p:sldLayout )" + ns + ">" + tree_start +
                         R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="Title"/><p:cNvSpPr/><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr>)"
                         R"(<p:spPr><a:xfrm><a:off x="457200" y="254000"/><a:ext cx="8229600" cy="762000"/></a:xfrm></p:spPr></p:sp>)"
                         R"(</p:spTree></p:cSld></p:sldLayout>)";
    // Stored as slide2.xml. sz is in hundredths of a point, so 2400 is 24 pt. The strike-through
    // runs sit on both sides of an a:br line break. The picture locks its aspect ratio and embeds
    // rId2, which in slide2.xml's relationships is photo.png.
    std::string first = R"(<?xml version="1.0" encoding="UTF-8"?><p:sld )" + ns + ">" + tree_start +
        R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="Title 1"/><p:cNvSpPr/><p:nvPr><p:ph type="ctrTitle"/></p:nvPr></p:nvSpPr><p:spPr/>)"
        R"(<p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang="en-US"/><a:t>Welcome</a:t></a:r></a:p></p:txBody></p:sp>)"
        R"(<p:sp><p:nvSpPr><p:cNvPr id="3" name="Box"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>)"
        R"(<p:spPr><a:xfrm><a:off x="508000" y="1270000"/><a:ext cx="5080000" cy="2540000"/></a:xfrm></p:spPr>)"
        R"(<p:txBody><a:bodyPr/><a:p><a:pPr algn="ctr"/><a:r><a:rPr lang="en-US" b="1" sz="2400"/><a:t>Bold </a:t></a:r>)"
        R"(<a:r><a:rPr lang="en-US" i="1" u="sng"><a:solidFill><a:srgbClr val="ff0000"/></a:solidFill><a:latin typeface="Liberation Sans"/></a:rPr><a:t>red</a:t></a:r></a:p>)"
        R"(<a:p><a:r><a:rPr lang="en-US" strike="sngStrike"/><a:t>line1</a:t></a:r><a:br><a:rPr lang="en-US" strike="sngStrike"/></a:br>)"
        R"(<a:r><a:rPr lang="en-US" strike="sngStrike"/><a:t>line2</a:t></a:r></a:p></p:txBody></p:sp>)"
        R"(<p:pic><p:nvPicPr><p:cNvPr id="4" name="Pic"/><p:cNvPicPr><a:picLocks noChangeAspect="1"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="rId2"/></p:blipFill>)"
        R"(<p:spPr><a:xfrm><a:off x="6350000" y="3810000"/><a:ext cx="1270000" cy="1270000"/></a:xfrm></p:spPr></p:pic>)"
        R"(</p:spTree></p:cSld></p:sld>)";
    // Stored as slide1.xml. The group maps its child space, chExt 5080000 by 2540000, onto its ext
    // 2540000 by 1270000, a factor of one half. The child at 2540000, 1270000 lands at 1270000 +
    // 1270000 = 2540000 and 1270000 + 635000 = 1905000, sized 1270000 by 317500. Its picture also
    // embeds rId2, which here is logo.png.
    std::string second = R"(<?xml version="1.0" encoding="UTF-8"?><p:sld )" + ns + ">" + tree_start +
        R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="5" name="Group"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>)"
        R"(<a:off x="1270000" y="1270000"/><a:ext cx="2540000" cy="1270000"/><a:chOff x="0" y="0"/><a:chExt cx="5080000" cy="2540000"/></a:xfrm></p:grpSpPr>)"
        R"(<p:sp><p:nvSpPr><p:cNvPr id="6" name="In group"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>)"
        R"(<p:spPr><a:xfrm><a:off x="2540000" y="1270000"/><a:ext cx="2540000" cy="635000"/></a:xfrm></p:spPr>)"
        R"(<p:txBody><a:bodyPr/><a:p><a:pPr algn="r"/><a:r><a:rPr lang="en-US"/><a:t>grouped</a:t></a:r></a:p></p:txBody></p:sp></p:grpSp>)"
        R"(<p:pic><p:nvPicPr><p:cNvPr id="7" name="Pic"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="rId2"/></p:blipFill>)"
        R"(<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="635000" cy="635000"/></a:xfrm></p:spPr></p:pic>)"
        R"(</p:spTree></p:cSld></p:sld>)";
    // Relationship ids belong to their part, so the same rId2 names a different picture in each
    // slide's relationships. Both slides share slideLayout1.xml.
    return make_zip({{"[Content_Types].xml", types},
                     {"_rels/.rels", rels({{"rId1", "officeDocument", "ppt/presentation.xml"}})},
                     {"ppt/presentation.xml", presentation},
                     {"ppt/_rels/presentation.xml.rels",
                      rels({{"rId2", "slide", "slides/slide1.xml"}, {"rId3", "slide", "slides/slide2.xml"}})},
                     {"ppt/slides/slide2.xml", first},
                     {"ppt/slides/_rels/slide2.xml.rels",
                      rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                            {"rId2", "image", "../media/photo.png"}})},
                     {"ppt/slides/slide1.xml", second},
                     {"ppt/slides/_rels/slide1.xml.rels",
                      rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                            {"rId2", "image", "../media/logo.png"}})},
                     {"ppt/slideLayouts/slideLayout1.xml", layout},
                     {"ppt/media/photo.png", tiny_png(50)},
                     {"ppt/media/logo.png", tiny_png(200)}});
}

}  // namespace x2t_test
