/*
 * Builds OOXML presentation packages in memory for the converter tests. presentation() assembles a
 * two-slide deck with content types, root and part relationships, master, layout, theme, core and
 * app properties and one PNG, and zips it with make_zip; the Deck passed in is spliced in, its
 * shapes after slide 1's text box, its relationships into slide 1's or the master's rels, and its
 * parts and content-type overrides after the base ones. slide_table, grouped_shapes, chart, notes
 * and title_layout each return one such Deck, and text_box builds the shape XML the slides share.
 * soffice_pptx instead has LibreOffice write a pptx from a flat ODF presentation.
 */
#include "pptx_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support.h"

namespace x2t_test {
namespace {

// Namespace declarations spliced into every slide, master, layout and notes root; mc:Ignorable
// lets a reader that does not know the p14 namespace skip its elements, such as slide 1's
// creationId extension.
const char* kNs = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
                  R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
                  R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" )"
                  R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
                  R"(xmlns:p14="http://schemas.microsoft.com/office/powerpoint/2010/main" mc:Ignorable="p14")";
// Prefix joined to the short relationship type names passed to rels(), such as "slide" or "theme".
const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Prefix of the presentation content types; callers append a suffix such as "slide+xml".
const char* kPml = "application/vnd.openxmlformats-officedocument.presentationml.";

// Writes a relationships part from (Id, type suffix, Target) triples. Values go in unescaped, so
// they must already be XML-safe, and each Type is kRel followed by the given suffix as plain text.
std::string rels(const std::vector<std::array<std::string, 3>>& entries) {
    std::string out = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      "\r\n" R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& [id, type, target] : entries)
        out += "<Relationship Id=\"" + id + "\" Type=\"" + kRel + type + "\" Target=\"" + target + "\"/>";
    return out + "</Relationships>";
}

// Wraps shapes in the common slide data and its shape tree, whose own group properties take id 1
// and an all-zero transform; the shapes in this file use other ids, starting at 2.
std::string tree(const std::string& shapes) {
    return R"(<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"
           R"(<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>)" +
           shapes + "</p:spTree></p:cSld>";
}

}  // namespace

// Gives a text box with one paragraph and one run; x and the extent are fixed, while id, name,
// text and y vary. Positions and extents are EMUs, 12700 to a point, so x 838200 is 66 pt and the
// box is 4000000 by 600000, about 315 by 47 pt; sz="2000" is hundredths of a point, 20 pt. text
// goes in unescaped, so callers escape it, as slide 1 does with "First &amp; one".
std::string text_box(int id, const std::string& name, const std::string& text, int y) {
    return R"(<p:sp><p:nvSpPr><p:cNvPr id=")" + std::to_string(id) + R"(" name=")" + name +
           R"("/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="838200" y=")" +
           std::to_string(y) + R"("/><a:ext cx="4000000" cy="600000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)"
           R"(<a:solidFill><a:schemeClr val="accent1"><a:lumMod val="20000"/></a:schemeClr></a:solidFill></p:spPr>)"
           R"(<p:txBody><a:bodyPr wrap="square" rtlCol="0"><a:spAutoFit/></a:bodyPr><a:lstStyle/><a:p><a:pPr marL="0" indent="0"><a:buNone/></a:pPr>)"
           R"(<a:r><a:rPr lang="en-GB" sz="2000" dirty="0" err="1"><a:effectLst/><a:latin typeface="+mn-lt"/></a:rPr><a:t>)" + text +
           R"(</a:t></a:r><a:endParaRPr lang="en-GB" sz="2000" dirty="0"/></a:p></p:txBody></p:sp>)";
}

// A two-slide presentation with master, layout, theme, properties and a picture; `deck` adds to
// its first slide.
std::string presentation(const Deck& deck) {
    // Default entries cover parts by extension (png, rels, xml); every other part gets an Override
    // below.
    std::string types = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                        "\r\n" R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                        R"(<Default Extension="png" ContentType="image/png"/><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                        R"(<Default Extension="xml" ContentType="application/xml"/>)";
    // Appends one Override; part is passed without its leading '/', which this adds.
    auto over = [&](const std::string& part, const std::string& type) {
        types += "<Override PartName=\"/" + part + "\" ContentType=\"" + type + "\"/>";
    };
    over("ppt/presentation.xml", std::string(kPml) + "presentation.main+xml");
    over("ppt/slides/slide1.xml", std::string(kPml) + "slide+xml");
    over("ppt/slides/slide2.xml", std::string(kPml) + "slide+xml");
    over("ppt/slideMasters/slideMaster1.xml", std::string(kPml) + "slideMaster+xml");
    over("ppt/slideLayouts/slideLayout1.xml", std::string(kPml) + "slideLayout+xml");
    over("ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
    over("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    over("docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    // Deck overrides follow the base ones, so each part a Deck adds needs its own entry here.
    for (const auto& [part, type] : deck.types) over(part, type);
    types += "</Types>";

    std::string header = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\r\n";
    // The master lists one layout, whose r:id rId1 resolves through the master's rels to
    // slideLayout1.xml; clrMap maps the background and text names onto theme colours.
    std::string master = header + "<p:sldMaster " + kNs + ">" + tree("") +
                         R"(<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" )"
                         R"(accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>)"
                         R"(<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst></p:sldMaster>)";
    // A blank layout with an empty tree that keeps the master's colour mapping.
    std::string layout = header + "<p:sldLayout " + kNs + R"( type="blank" preserve="1">)" + tree("") +
                         R"(<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>)";
    // A full theme: colour scheme, major and minor fonts, and three entries in each format-scheme
    // list.
    std::string theme = header + R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office">)"
                        R"(<a:themeElements><a:clrScheme name="Office"><a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1>)"
                        R"(<a:dk2><a:srgbClr val="44546A"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2><a:accent1><a:srgbClr val="4472C4"/></a:accent1>)"
                        R"(<a:accent2><a:srgbClr val="ED7D31"/></a:accent2><a:accent3><a:srgbClr val="A5A5A5"/></a:accent3><a:accent4><a:srgbClr val="FFC000"/></a:accent4>)"
                        R"(<a:accent5><a:srgbClr val="5B9BD5"/></a:accent5><a:accent6><a:srgbClr val="70AD47"/></a:accent6><a:hlink><a:srgbClr val="0563C1"/></a:hlink>)"
                        R"(<a:folHlink><a:srgbClr val="954F72"/></a:folHlink></a:clrScheme><a:fontScheme name="Office"><a:majorFont><a:latin typeface="Calibri Light"/>)"
                        R"(<a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont>)"
                        R"(</a:fontScheme><a:fmtScheme name="Office"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)"
                        R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst><a:lnStyleLst><a:ln w="6350"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>)"
                        R"(<a:ln w="12700"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="19050"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst>)"
                        R"(<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>)"
                        R"(<a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst>)"
                        R"(</a:fmtScheme></a:themeElements></a:theme>)";
    // Slide 1 holds its text box first and any Deck shapes after it, so Deck shapes must use ids
    // other than 2.
    std::string slide1 = header + "<p:sld " + kNs + ">" + tree(text_box(2, "TextBox 1", "First &amp; one", 500000) + deck.slide_shapes) +
                         R"(<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr><p:extLst><p:ext uri="{BB962C8B-B14F-4D97-AF65-F5344CB8AC3E}">)"
                         R"(<p14:creationId val="1234567890"/></p:ext></p:extLst></p:sld>)";
    // Slide 2 holds its own text box and a picture whose r:embed rId2 resolves through slide 2's
    // rels to ppt/media/image1.png; its offset of 5000000 by 2000000 and extent of 1000000 EMUs
    // put it at about 394 by 157 pt, 79 pt square.
    std::string slide2 = header + "<p:sld " + kNs + ">" +
                         tree(text_box(2, "TextBox 1", "Second", 500000) +
                              R"(<p:pic><p:nvPicPr><p:cNvPr id="4" name="Picture 3" descr="a logo"/><p:cNvPicPr><a:picLocks noChangeAspect="1"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>)"
                              R"(<p:blipFill><a:blip r:embed="rId2"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x="5000000" y="2000000"/>)"
                              R"(<a:ext cx="1000000" cy="1000000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>)") +
                         R"(<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>)";
    // The presentation reaches the master and both slides by r:id through its own rels (rId1,
    // rId2, rId3); the slide size of 12192000 by 6858000 EMUs is 960 by 540 pt.
    std::string main = header + "<p:presentation " + kNs + R"( saveSubsetFonts="1">)"
                       R"(<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>)"
                       R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/></p:sldIdLst>)"
                       R"(<p:sldSz cx="12192000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)";
    // Slide 1 always relates rId1 to the layout and the Deck's relationships are appended, so
    // their ids must differ from rId1, as chart's rId9 and notes' rId5 do.
    std::vector<std::array<std::string, 3>> slide1_rels = {{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"}};
    slide1_rels.insert(slide1_rels.end(), deck.slide_rels.begin(), deck.slide_rels.end());
    // The master relates rId1 to the layout and rId2 to the theme; Deck master relationships
    // follow, as title_layout's rId3 does.
    std::vector<std::array<std::string, 3>> master_rels = {{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                                           {"rId2", "theme", "../theme/theme1.xml"}};
    master_rels.insert(master_rels.end(), deck.master_rels.begin(), deck.master_rels.end());
    // Every part as (name, contents) in the order handed to make_zip, [Content_Types].xml first.
    // Targets resolve from each rels part's folder, so "../slideLayouts/slideLayout1.xml" from
    // ppt/slides/ reaches ppt/slideLayouts/slideLayout1.xml.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", rels({{"rId3", "extended-properties", "docProps/app.xml"},
                              {"rId2", "../package/2006/relationships/metadata/core-properties", "docProps/core.xml"},
                              {"rId1", "officeDocument", "ppt/presentation.xml"}})},
        {"docProps/core.xml", header + R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
                                       R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
                                       R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>Quarter</dc:title><dc:creator>Ana Lima</dc:creator>)"
                                       R"(<dcterms:created xsi:type="dcterms:W3CDTF">2024-03-01T10:00:00Z</dcterms:created></cp:coreProperties>)"},
        {"docProps/app.xml", header + R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Slides>2</Slides></Properties>)"},
        {"ppt/presentation.xml", main},
        {"ppt/_rels/presentation.xml.rels", rels({{"rId1", "slideMaster", "slideMasters/slideMaster1.xml"},
                                                  {"rId2", "slide", "slides/slide1.xml"},
                                                  {"rId3", "slide", "slides/slide2.xml"},
                                                  {"rId4", "theme", "theme/theme1.xml"}})},
        {"ppt/slides/slide1.xml", slide1},
        {"ppt/slides/_rels/slide1.xml.rels", rels(slide1_rels)},
        {"ppt/slides/slide2.xml", slide2},
        {"ppt/slides/_rels/slide2.xml.rels", rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                                   {"rId2", "image", "../media/image1.png"}})},
        {"ppt/slideMasters/slideMaster1.xml", master},
        {"ppt/slideMasters/_rels/slideMaster1.xml.rels", rels(master_rels)},
        {"ppt/slideLayouts/slideLayout1.xml", layout},
        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}})},
        {"ppt/theme/theme1.xml", theme},
        {"ppt/media/image1.png", tiny_png(120)},
    };
    // Deck parts are appended after the base parts, not merged with them.
    entries.insert(entries.end(), deck.parts.begin(), deck.parts.end());
    return make_zip(entries);
}

// Adds a two-column, two-row table to slide 1. Each column is 3048000 EMUs, 240 pt, half the
// frame's 6096000 width; the second row's first cell spans both columns with gridSpan="2" and the
// cell after it is an hMerge placeholder, so every row still holds two a:tc elements. No
// relationships, parts or overrides are needed.
Deck slide_table() {
    return {R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="5" name="Table 4"/><p:cNvGraphicFramePr><a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr>)"
            R"(<p:nvPr><p:extLst><p:ext uri="{D42A27DB-BD31-4B8C-83A1-F6EECF244321}"><p14:modId val="1"/></p:ext></p:extLst></p:nvPr></p:nvGraphicFramePr>)"
            R"(<p:xfrm><a:off x="838200" y="1825625"/><a:ext cx="6096000" cy="741680"/></p:xfrm><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table">)"
            R"(<a:tbl><a:tblPr firstRow="1" bandRow="1"><a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr><a:tblGrid><a:gridCol w="3048000"/><a:gridCol w="3048000"/></a:tblGrid>)"
            R"(<a:tr h="370840"><a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB" dirty="0"/><a:t>Region</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>)"
            R"(<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB" dirty="0"/><a:t>Sales</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc></a:tr>)"
            R"(<a:tr h="370840"><a:tc gridSpan="2"><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB" dirty="0"/><a:t>North 12</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>)"
            R"(<a:tc hMerge="1"><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang="en-GB"/></a:p></a:txBody><a:tcPr/></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>)",
            {}, {}, {}};
}

// Adds a group holding an ellipse with text and an arrow connector. The group's child offset and
// extent equal its own, so child coordinates are slide coordinates unchanged. The oval spans x
// 1000000 to 2000000 and y 3000000 to 4000000; the connector starts at x 2000000, y 3500000, the
// oval's right edge at mid-height, runs 1000000 EMUs right with zero height, and stCxn ties its
// start to id 8, the oval.
Deck grouped_shapes() {
    return {R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="7" name="Group 6"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>)"
            R"(<a:off x="1000000" y="3000000"/><a:ext cx="3000000" cy="1000000"/><a:chOff x="1000000" y="3000000"/><a:chExt cx="3000000" cy="1000000"/></a:xfrm></p:grpSpPr>)"
            R"(<p:sp><p:nvSpPr><p:cNvPr id="8" name="Oval 7"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="1000000" y="3000000"/><a:ext cx="1000000" cy="1000000"/></a:xfrm>)"
            R"(<a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom></p:spPr><p:style><a:lnRef idx="2"><a:schemeClr val="accent1"/></a:lnRef><a:fillRef idx="1"><a:schemeClr val="accent1"/></a:fillRef>)"
            R"(<a:effectRef idx="0"><a:schemeClr val="accent1"/></a:effectRef><a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></p:style>)"
            R"(<p:txBody><a:bodyPr rtlCol="0" anchor="ctr"/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB"/><a:t>Start</a:t></a:r></a:p></p:txBody></p:sp>)"
            R"(<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="9" name="Straight Arrow 8"/><p:cNvCxnSpPr><a:stCxn id="8" idx="6"/></p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr>)"
            R"(<p:spPr><a:xfrm><a:off x="2000000" y="3500000"/><a:ext cx="1000000" cy="0"/></a:xfrm><a:prstGeom prst="straightConnector1"><a:avLst/></a:prstGeom>)"
            R"(<a:ln><a:tailEnd type="triangle"/></a:ln></p:spPr></p:cxnSp></p:grpSp>)",
            {}, {}, {}};
}

// Adds a chart frame to slide 1. The chart part holds a title and one clustered column series with
// two values, 4.3 and 2.5; the series formula names a sheet range, but the values exist only in
// numCache.
Deck chart() {
    std::string chart = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                        R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
                        R"(<c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Sales by year</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:layout/>)"
                        R"(<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:ser><c:idx val="0"/><c:order val="0"/>)"
                        R"(<c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="2"/>)"
                        R"(<c:pt idx="0"><c:v>4.3</c:v></c:pt><c:pt idx="1"><c:v>2.5</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>)"
                        R"(<c:axId val="1"/><c:axId val="2"/></c:barChart><c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:axPos val="b"/><c:crossAx val="2"/></c:catAx>)"
                        R"(<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:axPos val="l"/><c:crossAx val="1"/></c:valAx></c:plotArea></c:chart></c:chartSpace>)";
    // The frame's r:id rId9 is the Deck's slide relationship, whose target "../charts/chart1.xml"
    // from ppt/slides/ resolves to ppt/charts/chart1.xml, the part and Override the Deck adds.
    return {R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="6" name="Chart 5"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>)"
            R"(<p:xfrm><a:off x="838200" y="2500000"/><a:ext cx="5000000" cy="3000000"/></p:xfrm><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">)"
            R"(<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="rId9"/></a:graphicData></a:graphic></p:graphicFrame>)",
            {{"rId9", "chart", "../charts/chart1.xml"}},
            {{"ppt/charts/chart1.xml", chart}},
            {{"ppt/charts/chart1.xml", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"}}};
}

// Adds speaker notes to slide 1 without adding shapes: slide 1 relates rId5 to the notes slide,
// whose rels lead to the notes master and back to slide 1, and the notes master's rels lead to the
// shared theme. The note text sits in a body placeholder with idx 1.
Deck notes() {
    std::string header = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    std::string notes = header + "<p:notes " + kNs + ">" +
                        tree(R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="Notes Placeholder 1"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr><p:nvPr><p:ph type="body" idx="1"/></p:nvPr></p:nvSpPr>)"
                             R"(<p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB"/><a:t>Say hello first</a:t></a:r></a:p></p:txBody></p:sp>)") +
                        "</p:notes>";
    std::string master = header + "<p:notesMaster " + kNs + ">" + tree("") +
                         R"(<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" )"
                         R"(accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/></p:notesMaster>)";
    return {"", {{"rId5", "notesSlide", "../notesSlides/notesSlide1.xml"}},
            {{"ppt/notesSlides/notesSlide1.xml", notes},
             {"ppt/notesSlides/_rels/notesSlide1.xml.rels",
              rels({{"rId1", "notesMaster", "../notesMasters/notesMaster1.xml"}, {"rId2", "slide", "../slides/slide1.xml"}})},
             {"ppt/notesMasters/notesMaster1.xml", master},
             {"ppt/notesMasters/_rels/notesMaster1.xml.rels", rels({{"rId1", "theme", "../theme/theme1.xml"}})}},
            {{"ppt/notesSlides/notesSlide1.xml", std::string(kPml) + "notesSlide+xml"},
             {"ppt/notesMasters/notesMaster1.xml", std::string(kPml) + "notesMaster+xml"}}};
}

// Adds a second layout of type title, related from the master as rId3; its rels point back to the
// master and it gets its own Override. No slide relates to it.
Deck title_layout() {
    std::string layout = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "<p:sldLayout " + std::string(kNs) +
                         R"( type="title" preserve="1">)" + tree("") + "</p:sldLayout>";
    return {"", {}, {{"ppt/slideLayouts/slideLayout2.xml", layout},
                     {"ppt/slideLayouts/_rels/slideLayout2.xml.rels", rels({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}})}},
            {{"ppt/slideLayouts/slideLayout2.xml", std::string(kPml) + "slideLayout+xml"}},
            {{"rId3", "slideLayout", "../slideLayouts/slideLayout2.xml"}}};
}

// Writes a flat ODF presentation into scratch, has LibreOffice convert it to pptx there, and
// returns the pptx bytes. The first page holds a text frame, an ellipse with text, a group of a
// rectangle and a line, a two-column table and speaker notes; the second holds one text frame.
std::string soffice_pptx(const std::filesystem::path& scratch) {
    std::filesystem::create_directories(scratch);
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before soffice reads it.
    std::ofstream(scratch / "source.fodp") << R"FODP(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:meta><dc:title>Plan</dc:title><meta:initial-creator>Ana Ruiz</meta:initial-creator></office:meta>
 <office:body><office:presentation>
  <draw:page draw:name="page1">
   <draw:frame svg:x="2cm" svg:y="1cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Quarter plan</text:p></draw:text-box></draw:frame>
   <draw:custom-shape svg:x="2cm" svg:y="6cm" svg:width="6cm" svg:height="4cm"><text:p>In a shape</text:p><draw:enhanced-geometry draw:type="ellipse"/></draw:custom-shape>
   <draw:g><draw:rect svg:x="10cm" svg:y="6cm" svg:width="3cm" svg:height="2cm"><text:p>Grouped</text:p></draw:rect><draw:line svg:x1="13cm" svg:y1="7cm" svg:x2="16cm" svg:y2="7cm"/></draw:g>
   <draw:frame svg:x="2cm" svg:y="11cm" svg:width="10cm" svg:height="3cm"><table:table><table:table-column table:number-columns-repeated="2"/><table:table-row><table:table-cell><text:p>North</text:p></table:table-cell><table:table-cell><text:p>12</text:p></table:table-cell></table:table-row></table:table></draw:frame>
   <presentation:notes><draw:frame><draw:text-box><text:p>Speak slowly</text:p></draw:text-box></draw:frame></presentation:notes>
  </draw:page>
  <draw:page draw:name="page2"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Second page</text:p></draw:text-box></draw:frame></draw:page>
 </office:presentation></office:body>
</office:document>
)FODP";
    // HOME and -env:UserInstallation keep LibreOffice's profile inside scratch, and --convert-to
    // writes source.pptx into the working directory, scratch, with the named pptx filter; all
    // output goes to soffice.log there.
    std::string command = "cd '" + scratch.string() + "' && HOME='" + scratch.string() +
                          "' soffice --headless --norestore -env:UserInstallation=file://" + (scratch / "profile").string() +
                          " --convert-to pptx:\"Impress MS PowerPoint 2007 XML\" source.fodp >soffice.log 2>&1";
    // EXPECT rather than ASSERT: a failed conversion is recorded, and the function still goes on
    // to read source.pptx.
    EXPECT_EQ(std::system(command.c_str()), 0)
        << "LibreOffice (installed by scripts/install-deps.sh) must be able to write a pptx";
    // Binary mode returns the zip bytes unchanged.
    std::ifstream in(scratch / "source.pptx", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace x2t_test
