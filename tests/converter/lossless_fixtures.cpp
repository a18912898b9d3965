/*
 * Builds Word packages in memory for converter tests. part() wraps content in a root element
 * carrying Word's namespace declarations, and relationships() writes a .rels part. package() then
 * assembles a fixed set of parts around a given document part and zips them through make_zip. The
 * parts refer to each other by id: the document relationships give rId6 and rId7 to the header and
 * footer that kSection points at, rId9 to a hyperlink and rId11 to a picture that exists only on
 * request. docx_with_body and word_markup_docx are the two entry points, and both end the body
 * with kSection.
 */
#include "lossless_fixtures.h"

#include "support.h"

namespace x2t_test {
namespace {

// Relationship types given without a colon are appended to this base. Types that contain one, such
// as the core-properties URL, are used whole.
constexpr const char* kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// The XML declaration followed by CRLF. It starts every part built here except the custom XML
// item, which has its own shorter declaration.
constexpr const char* kHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                              "\r\n";
// Word's root declarations, with the namespaces it marks ignorable.
constexpr const char* kWordNs =
    R"(xmlns:wpc="http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
    R"(xmlns:o="urn:schemas-microsoft-com:office:office" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" xmlns:v="urn:schemas-microsoft-com:vml" )"
    R"(xmlns:wp14="http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml" )"
    R"(xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" mc:Ignorable="w14 wp14")";

// Each tuple is id, type and target, written in the order given. Values are inserted without
// escaping, so callers pass text that is already valid XML, as rId9's target does with &amp;.
std::string relationships(const std::vector<std::tuple<std::string, std::string, std::string>>& entries) {
    std::string out = std::string(kHead) +
                      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& [id, type, target] : entries) {
        // For example, the tuple {"rId1", "styles", "styles.xml"} gets Type equal to kRelBase
        // followed by "styles" and Target "styles.xml".
        out += "<Relationship Id=\"" + id + "\" Type=\"" + (type.find(':') == std::string::npos ? kRelBase : "") +
               type + "\" Target=\"" + target + "\"";
        // Any target that starts with "http" is marked external. So rId9's web address is
        // external, while "../customXml/item1.xml" stays a path inside the package.
        if (target.starts_with("http")) out += " TargetMode=\"External\"";
        out += "/>";
    }
    return out + "</Relationships>";
}

// Every root gets the same kWordNs set, which marks w14 and wp14 ignorable. A part that needs
// another prefix declares it itself, as the numbering part does with w15. The closing tag uses
// root up to its first space, so "w:hdr a=\"1\"" closes as </w:hdr>. When there is no space, find
// returns npos and substr keeps the whole name.
std::string part(const std::string& root, const std::string& content) {
    return std::string(kHead) + "<" + root + " " + kWordNs + ">" + content + "</" + root.substr(0, root.find(' ')) + ">";
}

// Footnotes -1 and 0 are the separator and continuation separator. Footnote 1 is the one that
// word_markup_docx references through footnoteReference w:id="1".
std::string notes() {
    return part("w:footnotes",
                R"(<w:footnote w:type="separator" w:id="-1"><w:p><w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr>)"
                R"(<w:r><w:separator/></w:r></w:p></w:footnote><w:footnote w:type="continuationSeparator" w:id="0"><w:p>)"
                R"(<w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>)"
                R"(<w:footnote w:id="1"><w:p w14:paraId="0A1B2C3D" w14:textId="77777777" w:rsidR="00C1"><w:pPr><w:pStyle w:val="FootnoteText"/></w:pPr>)"
                R"(<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteRef/></w:r><w:r><w:t xml:space="preserve"> A footnote.</w:t></w:r></w:p></w:footnote>)");
}

// with_picture adds both the rId11 image relationship and the media file, so any document body
// that embeds rId11 needs it set.
std::string package(const std::string& document, bool with_picture) {
    // The overrides name every XML part written below except the custom XML item and the .rels
    // parts, which fall under the xml and rels defaults. The png default covers the optional
    // image.
    std::string types =
        std::string(kHead) +
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
        R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)"
        R"(<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>)"
        R"(<Override PartName="/word/footnotes.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/>)"
        R"(<Override PartName="/word/comments.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"/>)"
        R"(<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>)"
        R"(<Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>)"
        R"(<Override PartName="/word/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>)"
        R"(<Override PartName="/customXml/itemProps1.xml" ContentType="application/vnd.openxmlformats-officedocument.customXmlProperties+xml"/>)"
        R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
        R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
        R"(</Types>)";
    // Heading1, Quote and ListParagraph are the styles the word_markup_docx body uses, each based
    // on Normal.
    std::string styles = part(
        "w:styles",
        R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme="minorHAnsi" w:hAnsiTheme="minorHAnsi"/><w:lang w:val="en-GB"/></w:rPr></w:rPrDefault></w:docDefaults>)"
        R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Quote"><w:name w:val="Quote"/><w:basedOn w:val="Normal"/><w:rPr><w:i/></w:rPr></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/><w:basedOn w:val="Normal"/></w:style>)");
    // numId 1 maps to abstract list 0, whose single decimal level is shown as "%1." starting at 1.
    // The list paragraphs in word_markup_docx refer to numId 1 at level 0.
    std::string numbering = part(
        "w:numbering",
        R"(<w:abstractNum w:abstractNumId="0" w15:restartNumberingAfterBreak="0" xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml"><w:multiLevelType w:val="hybridMultilevel"/>)"
        R"(<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/><w:lvlJc w:val="left"/></w:lvl></w:abstractNum>)"
        R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)");
    // Comment id 0 pairs with the commentRangeStart, commentRangeEnd and commentReference ids in
    // word_markup_docx.
    std::string comments = part(
        "w:comments",
        R"(<w:comment w:id="0" w:author="Ana Ruiz" w:date="2024-03-01T10:00:00Z" w:initials="AR"><w:p><w:r><w:t>Check this figure.</w:t></w:r></w:p></w:comment>)");
    // The header and footer are reached only through rId6 and rId7, which kSection references.
    std::string header = part("w:hdr", R"(<w:p><w:pPr><w:pStyle w:val="Header"/></w:pPr><w:r><w:t>Company confidential</w:t></w:r></w:p>)");
    // The footer's page number is a simple PAGE field with a cached result of 1.
    std::string footer = part("w:ftr",
                              R"(<w:p><w:r><w:t xml:space="preserve">Page </w:t></w:r><w:fldSimple w:instr=" PAGE "><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p>)");
    // Settings as Word writes them: a zoom, a default tab stop, an rsid list and a compatibility
    // setting.
    std::string settings = part("w:settings",
                                R"(<w:zoom w:percent="120"/><w:defaultTabStop w:val="720"/><w:rsids><w:rsidRoot w:val="00A1"/><w:rsid w:val="00B2"/></w:rsids>)"
                                R"(<w:compat><w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/></w:compat>)");
    // The theme bypasses part() because its root is a:theme in the drawing namespace, not a Word
    // element with Word's declarations.
    std::string theme = std::string(kHead) +
                        R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme"><a:themeElements>)"
                        R"(<a:clrScheme name="Office"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1></a:clrScheme>)"
                        R"(<a:fontScheme name="Office"><a:majorFont><a:latin typeface="Calibri Light"/></a:majorFont><a:minorFont><a:latin typeface="Calibri"/></a:minorFont></a:fontScheme>)"
                        R"(</a:themeElements></a:theme>)";
    // The core and app properties also bypass part(), since each root declares its own namespaces.
    std::string core = std::string(kHead) +
                       R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
                       R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
                       R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>Field report</dc:title><dc:creator>Ana Ruiz</dc:creator>)"
                       R"(<dcterms:created xsi:type="dcterms:W3CDTF">2024-02-28T09:00:00Z</dcterms:created></cp:coreProperties>)";
    std::string app = std::string(kHead) +
                      R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Application>Microsoft Office Word</Application><Pages>1</Pages></Properties>)";
    // rId1 to rId10 are always present. The hyperlink's https target is written as external, and
    // rId10 points out of word/ to the custom XML item.
    std::vector<std::tuple<std::string, std::string, std::string>> document_rels = {
        {"rId1", "styles", "styles.xml"},       {"rId2", "settings", "settings.xml"},
        {"rId3", "numbering", "numbering.xml"}, {"rId4", "footnotes", "footnotes.xml"},
        {"rId5", "comments", "comments.xml"},   {"rId6", "header", "header1.xml"},
        {"rId7", "footer", "footer1.xml"},      {"rId8", "theme", "theme/theme1.xml"},
        {"rId9", "hyperlink", "https://example.org/report?a=1&amp;b=2"},
        {"rId10", "customXml", "../customXml/item1.xml"}};
    // Added last, so the image relationship takes rId11, the id the fixture's picture embeds.
    if (with_picture) document_rels.emplace_back("rId11", "image", "media/image1.png");
    // Each pair is a zip entry name and its content. The root relationships list their ids out of
    // numeric order, and only officeDocument leads to word/document.xml. Core properties need a
    // full type URL because they lie outside kRelBase.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", relationships({{"rId3", "extended-properties", "docProps/app.xml"},
                                       {"rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties", "docProps/core.xml"},
                                       {"rId1", "officeDocument", "word/document.xml"}})},
        {"word/document.xml", document},
        {"word/_rels/document.xml.rels", relationships(document_rels)},
        {"word/styles.xml", styles},
        {"word/settings.xml", settings},
        {"word/numbering.xml", numbering},
        {"word/footnotes.xml", notes()},
        {"word/comments.xml", comments},
        {"word/header1.xml", header},
        {"word/footer1.xml", footer},
        {"word/theme/theme1.xml", theme},
        {"customXml/item1.xml", R"(<?xml version="1.0"?><b:Sources xmlns:b="urn:example:sources"><b:Source>x</b:Source></b:Sources>)"},
        {"customXml/itemProps1.xml", std::string(kHead) + R"(<ds:datastoreItem ds:itemID="{5A1C}" xmlns:ds="http://schemas.openxmlformats.org/officeDocument/2006/customXml"/>)"},
        {"customXml/_rels/item1.xml.rels", relationships({{"rId1", "customXmlProps", "itemProps1.xml"}})},
        {"docProps/core.xml", core},
        {"docProps/app.xml", app},
    };
    // The image file is added only together with its relationship, so the package never holds one
    // without the other.
    if (with_picture) entries.emplace_back("word/media/image1.png", tiny_png(30));
    return make_zip(entries);
}

// Section properties that end each document body. They reference rId6 and rId7, which resolve only
// because package() always writes the header and footer relationships.
constexpr const char* kSection =
    R"(<w:sectPr w:rsidR="00A1"><w:headerReference w:type="default" r:id="rId6"/><w:footerReference w:type="default" r:id="rId7"/>)"
    R"(<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1417" w:right="1417" w:bottom="1134" w:left="1417" w:header="708" w:footer="708" w:gutter="0"/>)"
    R"(<w:cols w:space="708"/><w:docGrid w:linePitch="360"/></w:sectPr>)";

}  // namespace

// Wraps the caller's paragraphs and tables in w:body and appends kSection, so the section
// properties come last. WithPicture::Yes maps to the image flag. The body is inserted as given, so
// it must be well-formed markup that uses prefixes kWordNs declares.
std::string docx_with_body(const std::string& body, WithPicture picture) {
    return package(part("w:document", "<w:body>" + body + kSection + "</w:body>"), picture == WithPicture::Yes);
}

// One fixture that packs many Word constructs into a single document, each tied to a part that
// package() supplies.
std::string word_markup_docx() {
    // Ids here must match other parts: rId9 for the hyperlink, footnote 1, comment 0, numId 1 and
    // rId11 for the picture. "Boxed note" appears twice, once in the drawing's Choice and once in
    // its VML Fallback. The table's first row spans both 3000-wide grid columns with a cell width
    // of 6000. "North" starts a vertical merge that the empty cell in the third row continues.
    std::string body =
        // A heading with Word's ids and rsids; a bookmark around it.
        R"(<w:p w14:paraId="1A2B3C4D" w14:textId="4D3C2B1A" w:rsidR="00A1" w:rsidRDefault="00A1"><w:pPr><w:pStyle w:val="Heading1"/><w:spacing w:before="120"/></w:pPr>)"
        R"(<w:bookmarkStart w:id="0" w:name="_Toc1"/><w:r w:rsidRPr="00B2"><w:t>Findings</w:t></w:r><w:bookmarkEnd w:id="0"/></w:p>)"
        // A style the model does not know, explicit "off" properties, a font for complex scripts only.
        R"(<w:p w:rsidR="00B2"><w:pPr><w:pStyle w:val="Quote"/><w:ind w:left="720"/></w:pPr><w:r><w:rPr><w:rFonts w:cs="Arial"/><w:b w:val="0"/><w:i w:val="false"/><w:lang w:val="en-GB"/></w:rPr><w:t xml:space="preserve">Quoted </w:t></w:r>)"
        R"(<w:r><w:rPr><w:b w:val="off"/><w:noProof/></w:rPr><w:t>words</w:t></w:r></w:p>)"
        // A hyperlink, a footnote reference and a comment.
        R"(<w:p><w:commentRangeStart w:id="0"/><w:r><w:t xml:space="preserve">See </w:t></w:r><w:hyperlink r:id="rId9" w:history="1"><w:r><w:rPr><w:rStyle w:val="Hyperlink"/></w:rPr><w:t>the site</w:t></w:r></w:hyperlink>)"
        R"(<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id="1"/></w:r><w:commentRangeEnd w:id="0"/>)"
        R"(<w:r><w:rPr><w:rStyle w:val="CommentReference"/></w:rPr><w:commentReference w:id="0"/></w:r><w:r><w:t>.</w:t></w:r></w:p>)"
        // Simple and complex fields.
        R"(<w:p><w:r><w:t xml:space="preserve">Printed </w:t></w:r><w:fldSimple w:instr=" DATE \@ &quot;d MMMM yyyy&quot; "><w:r><w:t>1 March 2024</w:t></w:r></w:fldSimple>)"
        R"(<w:r><w:t xml:space="preserve">, page </w:t></w:r><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r>)"
        R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>3</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)"
        // A numbered list.
        R"(<w:p><w:pPr><w:pStyle w:val="ListParagraph"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>First item</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:pStyle w:val="ListParagraph"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>Second item</w:t></w:r></w:p>)"
        // Block and inline content controls.
        R"(<w:sdt><w:sdtPr><w:alias w:val="Client"/><w:tag w:val="client"/><w:id w:val="-1"/></w:sdtPr><w:sdtContent><w:p><w:r><w:t>Client name</w:t></w:r></w:p></w:sdtContent></w:sdt>)"
        R"(<w:p><w:r><w:t xml:space="preserve">Due </w:t></w:r><w:sdt><w:sdtPr><w:date w:fullDate="2024-04-01T00:00:00Z"/></w:sdtPr><w:sdtContent><w:r><w:t>1 April</w:t></w:r></w:sdtContent></w:sdt></w:p>)"
        // A text box as Word writes it, with its fallback.
        R"(<w:p><w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wp:anchor distT="0" distB="0" distL="114300" distR="114300" simplePos="0" relativeHeight="2" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1">)"
        R"(<wp:simplePos x="0" y="0"/><wp:positionH relativeFrom="column"><wp:posOffset>0</wp:posOffset></wp:positionH><wp:positionV relativeFrom="paragraph"><wp:posOffset>0</wp:posOffset></wp:positionV>)"
        R"(<wp:extent cx="1270000" cy="635000"/><wp:wrapSquare wrapText="bothSides"/><wp:docPr id="2" name="Text Box 2"/><a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">)"
        R"(<wps:wsp><wps:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></wps:spPr><wps:txbx><w:txbxContent><w:p><w:r><w:t>Boxed note</w:t></w:r></w:p></w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp>)"
        R"(</a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape style="width:100pt;height:50pt"><v:textbox><w:txbxContent><w:p><w:r><w:t>Boxed note</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>)"
        // An equation.
        R"(<w:p><m:oMathPara><m:oMath><m:r><m:t>E=m</m:t></m:r><m:sSup><m:e><m:r><m:t>c</m:t></m:r></m:e><m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSup></m:oMath></m:oMathPara></w:p>)"
        // A picture.
        R"(<w:p><w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0" wp14:anchorId="3C4D5E6F"><wp:extent cx="1270000" cy="635000"/><wp:docPr id="5" name="Picture 5" descr="Chart of sales"/>)"
        R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic><pic:nvPicPr><pic:cNvPr id="5" name="image1.png"/><pic:cNvPicPr/></pic:nvPicPr>)"
        R"(<pic:blipFill><a:blip r:embed="rId11"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1270000" cy="635000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>)"
        R"(</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)"
        // A table with a merged header and a vertical merge, and a style.
        R"(<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/><w:tblW w:w="0" w:type="auto"/><w:tblLook w:val="04A0" w:firstRow="1" w:lastRow="0" w:firstColumn="1" w:lastColumn="0" w:noHBand="0" w:noVBand="1"/></w:tblPr>)"
        R"(<w:tblGrid><w:gridCol w:w="3000"/><w:gridCol w:w="3000"/></w:tblGrid>)"
        R"(<w:tr w:rsidR="00A1"><w:trPr><w:tblHeader/></w:trPr><w:tc><w:tcPr><w:tcW w:w="6000" w:type="dxa"/><w:gridSpan w:val="2"/><w:shd w:val="clear" w:color="auto" w:fill="D9E2F3"/></w:tcPr><w:p><w:r><w:t>Region</w:t></w:r></w:p></w:tc></w:tr>)"
        R"(<w:tr><w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/><w:vMerge w:val="restart"/></w:tcPr><w:p><w:r><w:t>North</w:t></w:r></w:p></w:tc><w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/></w:tcPr><w:p><w:r><w:t>12</w:t></w:r></w:p></w:tc></w:tr>)"
        R"(<w:tr><w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/><w:vMerge/></w:tcPr><w:p/></w:tc><w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/></w:tcPr><w:p><w:r><w:t>15</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)"
        R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)"
        R"(<w:p w:rsidR="00C1"><w:r><w:t>The end.</w:t></w:r></w:p>)";
    // Same wrapping as docx_with_body, with the picture always on because the body's drawing
    // embeds rId11.
    return package(part("w:document", "<w:body>" + body + kSection + "</w:body>"), true);
}

}  // namespace x2t_test
