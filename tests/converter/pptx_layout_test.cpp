// Slide layouts and placeholders: what placeholder text inherits from the master and the layout,
// and the layouts of a package written from scratch.
#include "pptx_fixtures.h"
#include "support.h"

namespace x2t_test {
namespace {

using json = nlohmann::json;

// Prepended to every XML part the fixture builds, so each part opens with a standalone UTF-8
// declaration.
const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Namespace declarations for the DrawingML, relationship and PresentationML prefixes, put on the
// root element of the master, layout, slide and presentation parts; the theme declares its own
// single namespace instead.
const char* kNs = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
                  R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
                  R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";

// Builds a relationships part from (type, target) pairs. Ids are numbered rId1, rId2 and so on in
// the order given, so the order of entries must match the r:id values the parts use. For example,
// presentation.xml.rels lists the master first (rId1) and the slide second (rId2), as
// sldMasterIdLst and sldIdLst expect. An empty list gives an empty Relationships element.
std::string rels(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out = std::string(kHeader) + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    int n = 0;
    // The short type is appended to the officeDocument relationships namespace, so "slideLayout"
    // becomes that namespace plus "/slideLayout".
    for (const auto& [type, target] : entries)
        out += "<Relationship Id=\"rId" + std::to_string(++n) + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
               type + "\" Target=\"" + target + "\"/>";
    return out + "</Relationships>";
}

// Wraps shapes in the common slide data every master, layout and slide needs: a root group whose
// id is 1 and whose name is empty, followed by the given shapes.
std::string tree(const std::string& shapes) {
    return R"(<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>)" + shapes +
           "</p:spTree></p:cSld>";
}

// One placeholder shape. ph goes into nvPr, frame into spPr and list into lstStyle. An empty frame
// leaves spPr without xfrm, so the shape's position must come from its layout or master. Empty
// paragraphs become a single empty a:p, so txBody still holds the one paragraph the schema
// requires.
std::string placeholder(const std::string& ph, const std::string& frame, const std::string& list, const std::string& paragraphs) {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"P\"/><p:cNvSpPr/><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:spPr>" + frame +
           "</p:spPr><p:txBody><a:bodyPr/><a:lstStyle>" + list + "</a:lstStyle>" +
           (paragraphs.empty() ? "<a:p/>" : paragraphs) + "</p:txBody></p:sp>";
}

// A frame in EMU. The model reports points, at 12700 EMU to the point, so xfrm(254000, 127000,
// 5080000, 635000) reads back as x 20, y 10, width 400, height 50.
std::string xfrm(int x, int y, int cx, int cy) {
    return "<a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" + std::to_string(cx) +
           "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm>";
}

// One slide on a layout on a master: the master says title 40 pt in the heading font, body levels
// 30 and 22 pt in the scheme's text colour; the layout makes its title 50 pt and centred; the
// slide's own list style makes one box's first level 12 pt.
std::string inheriting_deck() {
    // The master's title frame is deliberately small; the layout replaces it for the title, while
    // the body keeps the master's frame. The clrMap maps tx1 to dk1, which is how the body's
    // schemeClr tx1 resolves to the theme's 112233. Sizes are in hundredths of a point: 4000 is 40
    // pt. "+mj-lt" names the theme's major Latin font.
    std::string master = std::string(kHeader) + "<p:sldMaster " + kNs + ">" +
        tree(placeholder(R"(<p:ph type="title"/>)", xfrm(100, 200, 300, 400), "", "") +
             placeholder(R"(<p:ph type="body" idx="1"/>)", xfrm(127000, 1270000, 6350000, 2540000), "", "")) +
        R"(<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" )"
        R"(accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>)"
        R"(<p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz="4000"><a:latin typeface="+mj-lt"/></a:defRPr></a:lvl1pPr></p:titleStyle>)"
        R"(<p:bodyStyle><a:lvl1pPr><a:defRPr sz="3000"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill></a:defRPr></a:lvl1pPr>)"
        R"(<a:lvl2pPr><a:defRPr sz="2200"/></a:lvl2pPr></p:bodyStyle></p:txStyles></p:sldMaster>)";
    // The layout has only a title placeholder. The body therefore has nothing at layout level to
    // inherit from, and falls through to the master for both its frame and its text style.
    std::string layout = std::string(kHeader) + "<p:sldLayout " + kNs + R"( type="obj">)" +
        tree(placeholder(R"(<p:ph type="title"/>)", xfrm(254000, 127000, 5080000, 635000),
                         R"(<a:lvl1pPr algn="ctr"><a:defRPr sz="5000"/></a:lvl1pPr>)", "")) +
        "</p:sldLayout>";
    // Only dk1, lt1 and the two font faces are defined, which is all the assertions below read
    // from the theme.
    std::string theme = std::string(kHeader) + R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="T"><a:themeElements>)"
        R"(<a:clrScheme name="T"><a:dk1><a:srgbClr val="112233"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1></a:clrScheme>)"
        R"(<a:fontScheme name="T"><a:majorFont><a:latin typeface="Heading Face"/></a:majorFont><a:minorFont><a:latin typeface="Body Face"/></a:minorFont></a:fontScheme>)"
        R"(</a:themeElements></a:theme>)";
    // Three placeholders. The title has no frame or list style. Two share idx="1" and carry no
    // type: the first has two paragraphs, the second at lvl="1" (zero-based, so the master's
    // lvl2pPr applies); the second has its own frame and a list style that sets only the first
    // level's size.
    std::string slide = std::string(kHeader) + "<p:sld " + kNs + ">" +
        tree(placeholder(R"(<p:ph type="title"/>)", "", "", "<a:p><a:r><a:t>Heading</a:t></a:r></a:p>") +
             placeholder(R"(<p:ph idx="1"/>)", "", "",
                         R"(<a:p><a:r><a:t>Point</a:t></a:r></a:p><a:p><a:pPr lvl="1"/><a:r><a:t>Detail</a:t></a:r></a:p>)") +
             placeholder(R"(<p:ph idx="1"/>)", xfrm(0, 0, 1270000, 1270000), R"(<a:lvl1pPr><a:defRPr sz="1200"/></a:lvl1pPr>)",
                         "<a:p><a:r><a:t>Small</a:t></a:r></a:p>")) +
        "</p:sld>";
    // Default entries cover .rels and other .xml parts. Every PresentationML part needs its own
    // Override, or it would be typed as plain application/xml.
    std::string types = std::string(kHeader) + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>)"
        R"(<Override PartName="/ppt/slides/slide1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>)"
        R"(<Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/>)"
        R"(<Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"/>)"
        R"(<Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/></Types>)";
    // The master id 2147483648 and the slide id 256 are the lowest values the format allows for
    // those lists. defaultTextStyle sets 16 pt, and the tests expect placeholders to take the
    // master's sizes over it.
    std::string main = std::string(kHeader) + "<p:presentation " + kNs + ">" +
        R"(<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst><p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>)"
        R"(<p:sldSz cx="9144000" cy="5143500"/><p:defaultTextStyle><a:lvl1pPr><a:defRPr sz="1600"/></a:lvl1pPr></p:defaultTextStyle></p:presentation>)";
    // Relationship targets are relative to the folder of the part that owns the .rels file, hence
    // the "../" in the slide, layout and master relationships.
    return make_zip({{"[Content_Types].xml", types},
                     {"_rels/.rels", rels({{"officeDocument", "ppt/presentation.xml"}})},
                     {"ppt/presentation.xml", main},
                     {"ppt/_rels/presentation.xml.rels", rels({{"slideMaster", "slideMasters/slideMaster1.xml"}, {"slide", "slides/slide1.xml"}})},
                     {"ppt/slides/slide1.xml", slide},
                     {"ppt/slides/_rels/slide1.xml.rels", rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"}})},
                     {"ppt/slideLayouts/slideLayout1.xml", layout},
                     {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels({{"slideMaster", "../slideMasters/slideMaster1.xml"}})},
                     {"ppt/slideMasters/slideMaster1.xml", master},
                     {"ppt/slideMasters/_rels/slideMaster1.xml.rels", rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"}, {"theme", "../theme/theme1.xml"}})},
                     {"ppt/theme/theme1.xml", theme}});
}

using SlideLayouts = ConverterTest;

// Opens the deck in the editor model and checks each paragraph's "base" properties, the ones it
// inherits rather than sets itself, together with the placeholder frames.
TEST_F(SlideLayouts, PlaceholderTextInheritsFromMasterLayoutAndItsOwnListStyle) {
    write(path("deck.pptx"), inheriting_deck());
    convert_ok(path("deck.pptx"), path("open/Editor.bin"), 8192);
    // The three placeholders come back in document order: the title, the two-paragraph body, then
    // the small box.
    json shapes = model(path("open/Editor.bin"), "PPTY")["slides"][0]["shapes"];
    ASSERT_EQ(shapes.size(), 3u);
    // base lists only the properties a case checks. Anything it leaves out is not asserted for
    // that paragraph.
    struct Case {
        int shape, paragraph;
        json base;
    };
    // Case 2/0 takes 12 pt from its own list style, but still gets the master's colour, because
    // its list style sets only the size.
    for (const Case& c : {
             // master title style, the layout's size and alignment, the theme's heading font
             Case{0, 0, {{"size", 50}, {"font", "Heading Face"}, {"align", "center"}}},
             // master body style through the colour map; second level its own size
             Case{1, 0, {{"size", 30}, {"color", "112233"}}},
             Case{1, 1, {{"size", 22}}},
             // the shape's own list style wins over the master
             Case{2, 0, {{"size", 12}, {"color", "112233"}}},
         }) {
        // Failures are labelled "shape/paragraph", for example "1/1".
        SCOPED_TRACE(std::to_string(c.shape) + "/" + std::to_string(c.paragraph));
        json base = shapes[c.shape]["paragraphs"][c.paragraph]["base"];
        // base is a non-const json, so a missing key reads as null and fails against the expected
        // value instead of throwing.
        for (auto it = c.base.begin(); it != c.base.end(); ++it) EXPECT_EQ(base[it.key()], it.value()) << it.key();
    }
    // The slide's second shape has only idx="1", yet it reports "body", from the master
    // placeholder with the same index.
    EXPECT_EQ(shapes[0]["placeholder"], "title");
    EXPECT_EQ(shapes[1]["placeholder"], "body");
    // Frames: the title's from its layout, the body's from the master (no layout placeholder).
    EXPECT_EQ(shapes[0]["x"], 20);
    // 635000 / 12700 = 50, the layout's height, not the master's 400 EMU.
    EXPECT_EQ(shapes[0]["height"], 50);
    // 1270000 / 12700 = 100, taken from the master because the layout has no body.
    EXPECT_EQ(shapes[1]["y"], 100);
    // 6350000 / 12700 = 500.
    EXPECT_EQ(shapes[1]["width"], 500);
}

// Edits one run of the inherited-style body and saves. The saved slide must carry the new text but
// none of the 30 pt the model showed as inherited.
TEST_F(SlideLayouts, InheritedTextIsNeverWrittenAsTheSlidesOwn) {
    write(path("deck.pptx"), inheriting_deck());
    convert_ok(path("deck.pptx"), path("open/Editor.bin"), 8192);
    json m = model(path("open/Editor.bin"), "PPTY");
    m["slides"][0]["shapes"][1]["paragraphs"][0]["runs"][0]["text"] = "Changed";
    // The editor format is the "PPTY;v1;" header followed by the JSON model.
    write(path("edit/Editor.bin"), "PPTY;v1;" + m.dump());
    convert_ok(path("edit/Editor.bin"), path("out.pptx"), 129);
    // package_parts maps each part name in the zip to its content.
    std::string slide = package_parts(read(path("out.pptx")))["ppt/slides/slide1.xml"];
    EXPECT_NE(slide.find("Changed"), std::string::npos);
    // sz="3000" is the master's first body level. Finding it on the slide would mean inherited
    // properties had been copied into the slide's own runs.
    EXPECT_EQ(slide.find("sz=\"3000\""), std::string::npos) << slide;
}

// A new presentation's title slide and a slide on each built-in layout keep their placeholders
// and layouts through a package written from scratch.
TEST_F(SlideLayouts, FreshPackagesWriteRealLayoutsForTheirPlaceholders) {
    // "-create-blank" writes a new presentation; the model must then show its title slide's two
    // placeholders.
    ASSERT_EQ(run_args({"-create-blank", path("blank.pptx").string()}).exit_code, 0);
    convert_ok(path("blank.pptx"), path("blank/Editor.bin"), 8192);
    json blank = model(path("blank/Editor.bin"), "PPTY")["slides"][0]["shapes"];
    ASSERT_EQ(blank.size(), 2u);
    EXPECT_EQ(blank[0]["placeholder"], "ctrTitle");
    EXPECT_EQ(blank[0]["paragraphs"][0]["base"]["size"], 44);
    EXPECT_EQ(blank[0]["paragraphs"][0]["base"]["align"], "center");
    EXPECT_EQ(blank[1]["placeholder"], "subTitle");
    EXPECT_EQ(blank[1]["paragraphs"][0]["base"]["size"], 24);
    // A placeholder with only prompt text has no runs in the model.
    EXPECT_EQ(blank[0]["paragraphs"][0]["runs"].size(), 0u) << "a prompt is never content";

    // Three slides on named layouts. The second names no layout, so its layout must be chosen from
    // its title and body placeholders. Its title has no runs.
    write(path("s/Editor.bin"), R"(PPTY;v1;{"kind":"slide","slides":[
        {"layout":"titleOnly","shapes":[{"type":"text","placeholder":"title","x":36,"y":24,"width":648,"height":69,"paragraphs":[{"type":"p","runs":[{"text":"Only"}]}]}]},
        {"shapes":[{"type":"text","placeholder":"title","x":36,"y":24,"width":648,"height":69,"paragraphs":[{"type":"p","runs":[]}]},
                   {"type":"text","placeholder":"body","x":36,"y":109,"width":648,"height":263,"paragraphs":[{"type":"p","runs":[{"text":"Body"}]}]}]},
        {"layout":"blank","shapes":[]}]})");
    convert_ok(path("s/Editor.bin"), path("s.pptx"), 129);
    auto parts = package_parts(read(path("s.pptx")));
    struct Case {
        const char* slide;
        const char* layout_name;
    };
    // Each slide must link to a layout part whose name matches; the second slide's expected "Title
    // and Content" follows from its placeholders.
    for (const Case& c : {Case{"slide1", "Title Only"}, Case{"slide2", "Title and Content"}, Case{"slide3", "Blank"}}) {
        std::string rel = parts[std::string("ppt/slides/_rels/") + c.slide + ".xml.rels"];
        auto at = rel.find("slideLayouts/");
        ASSERT_NE(at, std::string::npos) << c.slide;
        // Cuts the target from "slideLayouts/" to the closing quote and prefixes "ppt/". For
        // example, Target="../slideLayouts/slideLayout2.xml" gives
        // ppt/slideLayouts/slideLayout2.xml. Only the first layout target in the rels is read.
        std::string layout = parts["ppt/" + rel.substr(at, rel.find('"', at) - at)];
        EXPECT_NE(layout.find(std::string("name=\"") + c.layout_name + "\""), std::string::npos) << c.slide;
    }
    // The body placeholder is written by index alone, with no type attribute.
    EXPECT_NE(parts["ppt/slides/slide2.xml"].find("<p:ph idx=\"1\"/>"), std::string::npos);
    convert_ok(path("s.pptx"), path("back/Editor.bin"), 8192);
    json back = model(path("back/Editor.bin"), "PPTY")["slides"];
    EXPECT_EQ(back[0]["shapes"][0]["placeholder"], "title");
    EXPECT_EQ(back[0]["shapes"][0]["paragraphs"][0]["base"]["size"], 44);
    // The body's first level reads back at 28 pt from the written layout and master, and not from
    // its own properties.
    EXPECT_EQ(back[1]["shapes"][1]["paragraphs"][0]["base"]["size"], 28);
    EXPECT_EQ(back[1]["shapes"][1]["x"], 36);
}

}  // namespace
}  // namespace x2t_test

namespace x2t_test {
namespace {

using SlideParts = ConverterTest;

// Notes, hidden slides and transitions of a package written from scratch come back as they were.
TEST_F(SlideParts, NotesHiddenSlidesAndTransitionsSurviveAFreshPackage) {
    // The notes contain a line break, "<" and "&", which must be escaped in XML and come back
    // unchanged. The third slide sets nothing.
    write(path("s/Editor.bin"), R"(PPTY;v1;{"kind":"slide","slides":[
        {"notes":"Open with the numbers\nthen <ask> & wait","transition":{"type":"fade","duration":1000},"shapes":[]},
        {"hidden":true,"transition":{"type":"push","duration":500,"dir":"u"},"shapes":[]},
        {"shapes":[]}]})");
    convert_ok(path("s/Editor.bin"), path("s.pptx"), 129);
    auto parts = package_parts(read(path("s.pptx")));
    // One slide with notes is enough for the package to get a notes master, listed in
    // presentation.xml.
    EXPECT_TRUE(parts.contains("ppt/notesMasters/notesMaster1.xml"));
    EXPECT_NE(parts["ppt/presentation.xml"].find("notesMasterIdLst"), std::string::npos);
    // A hidden slide is written with show="0" on its root element.
    EXPECT_NE(parts["ppt/slides/slide2.xml"].find("show=\"0\""), std::string::npos);
    EXPECT_FALSE(parts.contains("ppt/notesSlides/notesSlide2.xml")) << "no notes, no notes slide";
    convert_ok(path("s.pptx"), path("back/Editor.bin"), 8192);
    json slides = model(path("back/Editor.bin"), "PPTY")["slides"];
    EXPECT_EQ(slides[0]["notes"], "Open with the numbers\nthen <ask> & wait");
    // The transition is compared as a whole object, so no extra members may appear on reading.
    EXPECT_EQ(slides[0]["transition"], json::parse(R"({"type":"fade","duration":1000})"));
    EXPECT_EQ(slides[1]["hidden"], true);
    EXPECT_EQ(slides[1]["transition"], json::parse(R"({"type":"push","duration":500,"dir":"u"})"));
    // Unset features must be absent on reading, not present with default values.
    EXPECT_FALSE(slides[2].contains("notes") || slides[2].contains("hidden") || slides[2].contains("transition"));
}

// In a kept package the notes slide a slide has is rewritten, a slide without one gets a new one
// on the package's notes master, and a slide hidden in the editor is hidden in the file.
TEST_F(SlideParts, NotesAndHidingAreSavedIntoAKeptPackage) {
    // had_master marks the deck whose fixture already has speaker notes and a notes master; the
    // other deck has neither.
    struct Case {
        const char* name;
        std::string deck;
        bool had_master;
    };
    // Both decks come from the two-slide presentation; only the first adds notes().
    for (const Case& c : {Case{"with notes", presentation(notes()), true}, Case{"without notes", presentation({}), false}}) {
        SCOPED_TRACE(c.name);
        write(path("deck.pptx"), c.deck);
        convert_ok(path("deck.pptx"), path("open/Editor.bin"), 8192);
        json m = model(path("open/Editor.bin"), "PPTY");
        if (c.had_master) {
            EXPECT_EQ(m["slides"][0]["notes"], "Say hello first");
        }
        m["slides"][0]["notes"] = "Say hello, then sit";
        m["slides"][1]["notes"] = "Thank everyone";
        m["slides"][1]["hidden"] = true;
        write(path("open/Editor.bin"), "PPTY;v1;" + m.dump());  // beside its pictures
        convert_ok(path("open/Editor.bin"), path("out.pptx"), 129);
        // before is read from the deck bytes in memory, so it is unaffected by the files the
        // conversions overwrite.
        auto before = package_parts(c.deck), after = package_parts(read(path("out.pptx")));
        int masters = 0;
        // Counts notes master parts. Their .rels files end in ".rels", not ".xml", so they are
        // left out. Each bool adds 0 or 1.
        for (const auto& [name, bytes] : after) masters += name.starts_with("ppt/notesMasters/") && name.ends_with(".xml");
        // Exactly one notes master: the kept one is reused, or a single new one is made for both
        // slides.
        EXPECT_EQ(masters, 1);
        if (c.had_master) {
            // The kept notes master must be byte-identical.
            EXPECT_EQ(after["ppt/notesMasters/notesMaster1.xml"], before["ppt/notesMasters/notesMaster1.xml"]);
        }
        // Notes live in their own part, so changing them must leave the slide part byte-identical.
        EXPECT_EQ(after["ppt/slides/slide1.xml"], before["ppt/slides/slide1.xml"]) << "notes change no slide";
        EXPECT_NE(after["ppt/slides/slide2.xml"].find("show=\"0\""), std::string::npos);
        convert_ok(path("out.pptx"), path("back/Editor.bin"), 8192);
        json back = model(path("back/Editor.bin"), "PPTY")["slides"];
        EXPECT_EQ(back[0]["notes"], "Say hello, then sit");
        EXPECT_EQ(back[1]["notes"], "Thank everyone");
        EXPECT_EQ(back[1]["hidden"], true);
        // Saving notes and hiding must leave slide 2's shapes as the model had them.
        EXPECT_EQ(back[1]["shapes"], m["slides"][1]["shapes"]);
        // Clears the model folders so the second case starts without files from the first; the
        // package files are simply overwritten.
        std::filesystem::remove_all(path("open"));
        std::filesystem::remove_all(path("back"));
    }
}

// Shapes of preset geometries keep their look through a fresh package, and an edited look in a
// kept package changes only what the editor changed.
TEST_F(SlideParts, ShapesKeepTheirGeometryFillOutlineAndRotation) {
    // An ellipse with fill, outline and 30° rotation; a line with zero height; and an arrow with
    // explicit "none" fill and a half-point outline.
    write(path("s/Editor.bin"), R"(PPTY;v1;{"kind":"slide","slides":[{"shapes":[
        {"type":"text","geometry":"ellipse","fill":"4472C4","outline":{"color":"2F528F","width":1},"rotation":30,"x":100,"y":50,"width":200,"height":100,
         "paragraphs":[{"type":"p","align":"center","runs":[{"text":"Inside"}]}]},
        {"type":"text","geometry":"line","outline":{"color":"000000","width":2},"x":10,"y":300,"width":300,"height":0,"paragraphs":[{"type":"p","runs":[]}]},
        {"type":"text","geometry":"rightArrow","fill":"none","outline":{"color":"FF0000","width":0.5},"x":400,"y":200,"width":120,"height":60,"paragraphs":[{"type":"p","runs":[]}]}]}]})");
    convert_ok(path("s/Editor.bin"), path("s.pptx"), 129);
    convert_ok(path("s/Editor.bin"), path("s.pdf"), 513);
    EXPECT_NE(pdf_text(path("s.pdf")).find("Inside"), std::string::npos);
    convert_ok(path("s.pptx"), path("back/Editor.bin"), 8192);
    json shapes = model(path("back/Editor.bin"), "PPTY")["slides"][0]["shapes"];
    // substr(8) skips the 8-character "PPTY;v1;" header so the sent JSON can be parsed.
    json sent = json::parse(read(path("s/Editor.bin")).substr(8))["slides"][0]["shapes"];
    ASSERT_EQ(shapes.size(), 3u);
    // value(member, json()) yields null when a member is absent, so a member absent when sent must
    // also be absent when read.
    for (std::size_t i = 0; i < 3; ++i)
        for (const char* member : {"geometry", "fill", "outline", "rotation", "x", "y", "width", "height"})
            EXPECT_EQ(shapes[i].value(member, json()), sent[i].value(member, json())) << i << " " << member;

    write(path("deck.pptx"), presentation({}));
    convert_ok(path("deck.pptx"), path("open/Editor.bin"), 8192);
    json m = model(path("open/Editor.bin"), "PPTY");
    json& box = m["slides"][0]["shapes"][0];
    // The kept text box fills with a scheme colour with modifiers, which the model leaves out
    // instead of approximating.
    EXPECT_FALSE(box.contains("fill")) << "a scheme colour with modifiers is not modelled";
    box["fill"] = "FF0000";
    box["rotation"] = 45;
    write(path("open/Editor.bin"), "PPTY;v1;" + m.dump());
    convert_ok(path("open/Editor.bin"), path("out.pptx"), 129);
    std::string slide = package_parts(read(path("out.pptx")))["ppt/slides/slide1.xml"];
    EXPECT_NE(slide.find("<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"), std::string::npos) << slide;
    // Rotation is written in 60000ths of a degree: 45 × 60000 = 2700000.
    EXPECT_NE(slide.find("rot=\"2700000\""), std::string::npos);
    // spAutoFit comes from the kept shape and must survive a changed fill and rotation.
    EXPECT_NE(slide.find("<a:spAutoFit/>"), std::string::npos) << "the rest of the shape stays";
    EXPECT_EQ(slide.find("lumMod"), std::string::npos) << "the old fill is gone";
    convert_ok(path("out.pptx"), path("again/Editor.bin"), 8192);
    json again = model(path("again/Editor.bin"), "PPTY")["slides"][0]["shapes"][0];
    EXPECT_EQ(again["fill"], "FF0000");
    EXPECT_EQ(again["rotation"], 45);
}

// List levels and bullets: written from the model, read back the same; a kept paragraph changes
// only its level and bullet; the body placeholders of a fresh package hand down a bullet.
TEST_F(SlideParts, ListLevelsAndBulletsSurviveSaving) {
    // Four paragraphs: one with no level or bullet, a second-level numbering starting at 3, a
    // third level with no bullet, and a first level with a dash character.
    write(path("s/Editor.bin"), R"(PPTY;v1;{"kind":"slide","slides":[{"layout":"titleContent","shapes":[
        {"type":"text","placeholder":"body","x":36,"y":109,"width":648,"height":263,"paragraphs":[
          {"type":"p","runs":[{"text":"Inherited"}]},
          {"type":"p","level":1,"bullet":{"auto":"arabicPeriod","start":3},"runs":[{"text":"Numbered"}]},
          {"type":"p","level":2,"bullet":"none","runs":[{"text":"Plain"}]},
          {"type":"p","bullet":{"char":"-"},"runs":[{"text":"Dash"}]}]}]}]})");
    convert_ok(path("s/Editor.bin"), path("s.pptx"), 129);
    convert_ok(path("s.pptx"), path("back/Editor.bin"), 8192);
    json paragraphs = model(path("back/Editor.bin"), "PPTY")["slides"][0]["shapes"][0]["paragraphs"];
    json sent = json::parse(read(path("s/Editor.bin")).substr(8))["slides"][0]["shapes"][0]["paragraphs"];
    // Level and bullet must come back exactly as sent, including being absent on the first
    // paragraph.
    for (std::size_t i = 0; i < 4; ++i)
        for (const char* member : {"level", "bullet"}) EXPECT_EQ(paragraphs[i].value(member, json()), sent[i].value(member, json())) << i << member;
    // The first paragraph's bullet is inherited as the bullet character from the layout's body, so
    // it shows only under base.
    EXPECT_EQ(paragraphs[0]["base"]["bullet"], json::parse(R"({"char":"\u2022"})"));
    // The second level's inherited size is 24 pt, against 28 pt for the first.
    EXPECT_EQ(paragraphs[1]["base"]["size"], 24) << "the second level's size";

    // In a kept package: the text box's paragraph (marL, indent, buNone) becomes a numbered second level.
    write(path("deck.pptx"), presentation({}));
    convert_ok(path("deck.pptx"), path("open/Editor.bin"), 8192);
    json m = model(path("open/Editor.bin"), "PPTY");
    json& p = m["slides"][0]["shapes"][0]["paragraphs"][0];
    // The kept paragraph is read with buNone as bullet "none".
    EXPECT_EQ(p["bullet"], "none");
    p["level"] = 1;
    p["bullet"] = json::parse(R"({"auto":"arabicPeriod"})");
    write(path("open/Editor.bin"), "PPTY;v1;" + m.dump());
    convert_ok(path("open/Editor.bin"), path("out.pptx"), 129);
    std::string slide = package_parts(read(path("out.pptx")))["ppt/slides/slide1.xml"];
    // The rewritten pPr ends with the level and the autonumber bullet, while its other attributes
    // keep their place before lvl.
    EXPECT_NE(slide.find(R"(lvl="1"><a:buAutoNum type="arabicPeriod"/></a:pPr>)"), std::string::npos) << slide;
    EXPECT_NE(slide.find(R"(<a:pPr marL="0" indent="0")"), std::string::npos) << "the rest of the properties stay";
    // The old buNone must be replaced, not left beside the new bullet.
    EXPECT_EQ(slide.find("buNone"), std::string::npos);
}

}  // namespace
}  // namespace x2t_test
