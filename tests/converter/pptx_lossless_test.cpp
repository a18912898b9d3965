// Presentations opened and saved through the real x2t: content the model cannot show becomes
// opaque shapes, one edit changes only the edited shape, deleted and new slides amend the package,
// and what we write opens in LibreOffice. (Saving without an edit is a row of the lossless table.)
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include <pugixml.hpp>

#include "pptx_fixtures.h"
#include "support.h"
#include "zip_package.h"

namespace x2t_test {
namespace {

using nlohmann::json;

// Tables and groups are modelled, a chart stays an opaque shape; each shows its box and its text.
using PresentationContent = ConverterTest;

// The visible text of a modelled or opaque shape, paragraphs ended by line breaks.
std::string shape_text(const json& shape) {
    std::string out;
    auto paragraphs = [&out](const json& list) {
        for (const json& p : list) {
            for (const json& r : p.value("runs", json::array())) out += r.value("text", "");
            out += "\n";
        }
    };
    // An opaque shape holds its text as one string and returns it as is, with no paragraph
    // newlines added; a chart with no text gives "".
    if (shape["type"] == "opaque") return shape.value("text", "");
    if (shape.contains("paragraphs")) paragraphs(shape["paragraphs"]);
    // Table cells are read row by row. A cell marked "merged" is covered by its neighbour's span
    // and adds nothing, so a spanned cell's text appears only once.
    for (const json& row : shape.value("rows", json::array()))
        for (const json& cell : row["cells"])
            if (!cell.contains("merged")) paragraphs(cell["paragraphs"]);
    // Group children recurse in tree order, so nested groups flatten into one string.
    for (const json& c : shape.value("children", json::array())) out += shape_text(c);
    return out;
}

TEST_F(PresentationContent, TablesAndGroupsAreModelledAndChartsStayOpaqueWithTheirBoxAndText) {
    struct Case {
        const char* name;
        Deck deck;
        const char* type;
        const char* text;
        // The frame is compared with exact equality against the numbers in the model, so each
        // expected value must match the reader's output to the last digit.
        double x, y, width, height;
    };
    for (const Case& c : {Case{"table", slide_table(), "table", "Region\nSales\nNorth 12\n", 66, 143.75, 480, 58.4},
                          Case{"group", grouped_shapes(), "group", "Start\n", 78.74, 236.22, 236.22, 78.74},
                          Case{"chart", chart(), "opaque", "", 66, 196.85, 393.7, 236.22}}) {
        // All cases share one test body and overwrite the same files, so the trace labels each
        // failure with the case it came from.
        SCOPED_TRACE(c.name);
        write(path("in/deck.pptx"), presentation(c.deck));
        convert_ok(path("in/deck.pptx"), path("work/Editor.bin"), 8192);
        json shapes = model(path("work/Editor.bin"), "PPTY")["slides"][0]["shapes"];
        // Each fixture's first slide holds exactly two shapes, and the shape under test is the
        // second one.
        ASSERT_EQ(shapes.size(), 2u) << shapes.dump();
        const json& shape = shapes[1];
        EXPECT_EQ(shape["type"], c.type);
        EXPECT_EQ(shape_text(shape), c.text);
        EXPECT_EQ(shape["x"], c.x);
        EXPECT_EQ(shape["y"], c.y);
        EXPECT_EQ(shape["width"], c.width);
        EXPECT_EQ(shape["height"], c.height);
        // The PDF shows the shape's text in its box.
        if (*c.text) {
            // Only cases with text are rendered. The PDF check looks for the first five characters
            // of the expected text, for example "Regio" for the table and "Start" for the group.
            convert_ok(path("work/Editor.bin"), path("out.pdf"), 513);
            EXPECT_NE(pdf_text(path("out.pdf")).find(std::string(c.text).substr(0, 5)), std::string::npos);
        }
    }
}

// Each child of a slide's shape tree, printed the same way for both sides.
std::vector<std::string> shape_tree(const std::string& slide) {
    pugi::xml_document doc;
    // If parsing fails, the failure is recorded without stopping the test, and the returned list
    // is empty.
    EXPECT_TRUE(doc.load_string(slide.c_str()));
    std::vector<std::string> out;
    for (pugi::xml_node n : doc.document_element().child("p:cSld").child("p:spTree").children()) {
        std::ostringstream s;
        // format_raw prints each node with no indentation or newlines. Two trees can then be
        // compared child by child as exact strings, so any change to an attribute or to child
        // order shows.
        n.print(s, "", pugi::format_raw);
        out.push_back(s.str());
    }
    return out;
}

using PresentationEdits = ConverterTest;

TEST_F(PresentationEdits, OneEditedShapeIsTheOnlyDifference) {
    Deck deck = slide_table();
    // A text box is added to the front of the table fixture's shapes. The slide then has a shape
    // that the edit never touches, and that shape must come back unchanged.
    deck.slide_shapes = text_box(3, "TextBox 2", "Leave me", 4000000) + deck.slide_shapes;
    write(path("in/deck.pptx"), presentation(deck));
    convert_ok(path("in/deck.pptx"), path("work/Editor.bin"), 8192);
    json doc = model(path("work/Editor.bin"), "PPTY");
    // A reference into doc, so the assignment below changes the model that is then dumped.
    json& run = doc["slides"][0]["shapes"][0]["paragraphs"][0]["runs"][0];
    ASSERT_EQ(run["text"], "First & one");
    run["text"] = "First, edited";
    // The edited model is written back with the same "PPTY;v1;" header that model() checks,
    // replacing the file from the first conversion.
    write(path("work/Editor.bin"), "PPTY;v1;" + doc.dump());
    convert_ok(path("work/Editor.bin"), path("out/deck.pptx"), 129);

    auto before = package_parts(read(path("in/deck.pptx"))), after = package_parts(read(path("out/deck.pptx")));
    // Equal part counts mean that saving neither added nor dropped a part of the package.
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, bytes] : before)
        if (name != "ppt/slides/slide1.xml") {
            // Indexing after with a missing name inserts an empty string, so a missing part shows
            // up as a mismatch rather than a crash.
            EXPECT_EQ(after[name], bytes) << name;
        }
    std::vector<std::string> old_tree = shape_tree(before["ppt/slides/slide1.xml"]);
    std::vector<std::string> new_tree = shape_tree(after["ppt/slides/slide1.xml"]);
    ASSERT_EQ(old_tree.size(), new_tree.size());
    for (std::size_t i = 0; i < old_tree.size(); ++i) {
        // Child 2 of the printed tree is the one the test expects to hold the edited run; every
        // other child must come back as the same string.
        if (i == 2) {
            // The edited shape keeps its fill, geometry, body and run properties, with the new text.
            EXPECT_NE(new_tree[i].find("First, edited"), std::string::npos) << new_tree[i];
            // The listed tokens are markup on the fixture's edited shape: a colour modifier,
            // autofit, a bullet setting, a run attribute, a theme font reference and the
            // end-of-paragraph run properties.
            for (const char* kept : {"lumMod", "spAutoFit", "buNone", "err=\"1\"", "+mn-lt", "endParaRPr"})
                EXPECT_NE(new_tree[i].find(kept), std::string::npos) << kept << " in " << new_tree[i];
        } else {
            EXPECT_EQ(new_tree[i], old_tree[i]) << "shape " << i;
        }
    }
    // The rewritten slide part must still carry its p14:creationId extension.
    EXPECT_NE(after["ppt/slides/slide1.xml"].find("p14:creationId"), std::string::npos);
}

TEST_F(PresentationEdits, DeletedAndAddedSlidesAmendTheListRelationshipsAndTypes) {
    write(path("in/deck.pptx"), presentation(notes()));
    convert_ok(path("in/deck.pptx"), path("work/Editor.bin"), 8192);
    json doc = model(path("work/Editor.bin"), "PPTY");
    // The first slide (with the notes) goes; a new slide with one text box comes at the end.
    doc["slides"].erase(0);
    // The new slide has only shapes, with no layout or carried members, so the writer has no
    // existing part to reuse for it.
    doc["slides"].push_back({{"shapes", {{{"type", "text"}, {"x", 10}, {"y", 10}, {"width", 300}, {"height", 40},
                                          {"paragraphs", {{{"type", "p"}, {"runs", {{{"text", "Brand new"}}}}}}}}}}});
    write(path("work/Editor.bin"), "PPTY;v1;" + doc.dump());
    convert_ok(path("work/Editor.bin"), path("out/deck.pptx"), 129);

    auto after = package_parts(read(path("out/deck.pptx")));
    EXPECT_FALSE(after.contains("ppt/slides/slide1.xml"));
    EXPECT_FALSE(after.contains("ppt/notesSlides/notesSlide1.xml"));
    EXPECT_TRUE(after.contains("ppt/notesMasters/notesMaster1.xml"));
    // The kept slide's XML is identical byte for byte, and its part keeps the name slide2.xml
    // rather than being renumbered.
    EXPECT_EQ(after["ppt/slides/slide2.xml"], package_parts(read(path("in/deck.pptx")))["ppt/slides/slide2.xml"]);
    std::string types = after["[Content_Types].xml"], rels = after["ppt/_rels/presentation.xml.rels"];
    EXPECT_EQ(types.find("/ppt/notesSlides/notesSlide1.xml"), std::string::npos);
    // The surrounding quotes make the search match only a whole Target value, so a name such as
    // slides/slide10.xml would not count as a hit.
    EXPECT_EQ(rels.find("\"slides/slide1.xml\""), std::string::npos) << rels;

    // Reopened, the presentation has the kept slide and then the new one, on the package's layout.
    convert_ok(path("out/deck.pptx"), path("again/Editor.bin"), 8192);
    // without_carried strips the source-tracking members, so the dumps searched below hold only
    // visible content.
    json again = without_carried(model(path("again/Editor.bin"), "PPTY"));
    ASSERT_EQ(again["slides"].size(), 2u);
    EXPECT_NE(again["slides"][0].dump().find("Second"), std::string::npos);
    EXPECT_NE(again["slides"][1].dump().find("Brand new"), std::string::npos);
    // The test does not fix the new slide's part name. It finds the name as the one slide
    // relationships part, other than slide2's, that points at slideLayout1.xml.
    std::string new_part;
    for (const auto& [name, bytes] : after)
        if (name.starts_with("ppt/slides/_rels/") && bytes.find("slideLayout1.xml") != std::string::npos &&
            name != "ppt/slides/_rels/slide2.xml.rels")
            new_part = name;
    EXPECT_FALSE(new_part.empty()) << "the new slide has no layout";
}

// The saved package as another office program reads it: LibreOffice turns it into PDF text.
TEST_F(PresentationEdits, WhatWeWriteOpensInLibreOffice) {
    // command -v returns nonzero when soffice is not on PATH, and the test then skips instead of
    // failing.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
    write(path("in/deck.pptx"), presentation(slide_table()));
    convert_ok(path("in/deck.pptx"), path("work/Editor.bin"), 8192);
    json doc = model(path("work/Editor.bin"), "PPTY");
    doc["slides"][0]["shapes"][0]["paragraphs"][0]["runs"][0]["text"] = "Edited here";
    write(path("work/Editor.bin"), "PPTY;v1;" + doc.dump());
    convert_ok(path("work/Editor.bin"), path("out/deck.pptx"), 129);
    // HOME points at the test's temporary directory, so soffice keeps its profile there; deck.pdf
    // is written next to deck.pptx in out/.
    std::string command = "cd '" + path("out").string() + "' && HOME='" + m_dir.string() +
                          "' soffice --headless --convert-to pdf deck.pptx >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string text = pdf_text(path("out/deck.pdf"));
    // "Second" comes from the deck's second slide, so the check covers both slides as well as the
    // edited text.
    for (const char* shown : {"Edited here", "Region", "North 12", "Second"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
}

// The first slide's shape tree element named `name` (e.g. "p:graphicFrame"), printed.
std::string tree_element(const std::string& slide, const char* name) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(slide.c_str()));
    std::ostringstream s;
    // child(name) takes the first matching element. If there is none, the null node prints nothing
    // and the result is "".
    doc.document_element().child("p:cSld").child("p:spTree").child(name).print(s, "", pugi::format_raw);
    return s.str();
}

TEST_F(PresentationEdits, TableEditsAreWrittenIntoTheTableKeepingItsStyle) {
    write(path("in/deck.pptx"), presentation(slide_table()));
    convert_ok(path("in/deck.pptx"), path("work/Editor.bin"), 8192);
    json doc = model(path("work/Editor.bin"), "PPTY");
    json& table = doc["slides"][0]["shapes"][1];
    ASSERT_EQ(table["rows"].size(), 2u);
    // In the fixture's second row, the first cell spans two columns and the second cell is its
    // horizontal-merge placeholder.
    EXPECT_EQ(table["rows"][1]["cells"][0]["span"], 2);
    EXPECT_EQ(table["rows"][1]["cells"][1]["merged"], "h");
    table["rows"][0]["cells"][1]["paragraphs"][0]["runs"][0]["text"] = "Sales 2024";
    table["rows"][0]["cells"][0]["fill"] = "FFC000";
    // The new row brings its own height and two cells, each with text and a bottom border.
    json row = {{"height", 29.2}, {"cells", json::array()}};
    for (const char* text : {"South", "7"})
        row["cells"].push_back({{"paragraphs", {{{"type", "p"}, {"runs", {{{"text", text}}}}}}},
                                {"borders", {{"b", {{"color", "000000"}, {"width", 1}}}}}});
    table["rows"].push_back(row);
    // The frame grows by the new row's height: 58.4 + 29.2 = 87.6.
    table["height"] = 87.6;
    write(path("work/Editor.bin"), "PPTY;v1;" + doc.dump());
    convert_ok(path("work/Editor.bin"), path("out/deck.pptx"), 129);

    std::string frame = tree_element(package_parts(read(path("out/deck.pptx")))["ppt/slides/slide1.xml"], "p:graphicFrame");
    // After saving, the frame must keep the source's table style id, its p14:modId extension and
    // both merge attributes. It must also contain the new fill and a bottom-border element from
    // the added cells.
    for (const char* kept : {"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", "p14:modId", "gridSpan=\"2\"", "hMerge=\"1\"", "FFC000", "lnB"})
        EXPECT_NE(frame.find(kept), std::string::npos) << kept << " in " << frame;
    convert_ok(path("out/deck.pptx"), path("again/Editor.bin"), 8192);
    json again = model(path("again/Editor.bin"), "PPTY")["slides"][0]["shapes"][1];
    // Reopened, the text runs through both first-row cells, then the spanned cell once, then the
    // two cells of the new row.
    EXPECT_EQ(shape_text(again), "Region\nSales 2024\nNorth 12\nSouth\n7\n");
    EXPECT_EQ(again["rows"][0]["cells"][0]["fill"], "FFC000");
    // rows[2] is the row appended above.
    EXPECT_EQ(again["rows"][2]["cells"][0]["borders"]["b"]["color"], "000000");
    EXPECT_EQ(again["height"], 87.6);
}

TEST_F(PresentationEdits, GroupsMoveWithTheirChildrenAndUngroupedChildrenStayInPlace) {
    write(path("in/deck.pptx"), presentation(grouped_shapes()));
    convert_ok(path("in/deck.pptx"), path("work/Editor.bin"), 8192);
    // read_doc stays const; each case takes its own copy at the top of the loop, so one case's
    // edits never reach the next.
    const json read_doc = model(path("work/Editor.bin"), "PPTY");
    const json group = read_doc["slides"][0]["shapes"][1];
    ASSERT_EQ(group["children"].size(), 2u);
    const json oval = group["children"][0], arrow = group["children"][1];
    EXPECT_EQ(oval["type"], "text");
    EXPECT_EQ(oval["geometry"], "ellipse");
    EXPECT_EQ(arrow["type"], "opaque");
    // Child frames in the model are in slide coordinates: the arrow sits at 157.48 both inside the
    // group and after ungrouping.
    EXPECT_NEAR(arrow["x"].get<double>(), 157.48, 0.01);

    struct Case {
        const char* name;
        std::function<void(json& shapes)> edit;
        std::vector<std::pair<std::string, double>> frames;  // (text or type, x) of the reopened top shapes
    };
    const Case cases[] = {
        {"moved as one",
         [](json& shapes) {
             json& g = shapes[1];
             // The group's frame and each child's frame shift by the same 72, so the group's x
             // goes from 78.74 to 150.74.
             g["x"] = g["x"].get<double>() + 72;
             for (json& c : g["children"]) c["x"] = c["x"].get<double>() + 72;
         },
         {{"text", 66}, {"group", 150.74}}},
        {"ungrouped", [](json& shapes) {
             // The children are copied before the group is erased, because erase would invalidate
             // a reference into it. They are appended after the remaining shape, so the reopened
             // order is first shape, oval, arrow.
             json children = shapes[1]["children"];
             shapes.erase(1);
             for (json& c : children) shapes.push_back(c);
         },
         {{"text", 66}, {"text", 78.74}, {"opaque", 157.48}}},
        {"grouped anew", [](json& shapes) {
             // The new group's frame runs from x 66 and y 39.37 to 314.96 on both axes. That is
             // the old group's right and bottom edge: 78.74 + 236.22 and 236.22 + 78.74.
             json made = {{"type", "group"}, {"x", 66}, {"y", 39.37}, {"width", 248.96}, {"height", 275.59},
                          {"children", {shapes[0], shapes[1]}}};
             shapes = json::array({made});
         },
         {{"group", 66}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json doc = read_doc;
        c.edit(doc["slides"][0]["shapes"]);
        write(path("work/Editor.bin"), "PPTY;v1;" + doc.dump());
        convert_ok(path("work/Editor.bin"), path("out/deck.pptx"), 129);
        // Each case is saved to pptx and read again, so the checks see what the writer produced
        // rather than the edited model.
        convert_ok(path("out/deck.pptx"), path("again/Editor.bin"), 8192);
        json shapes = model(path("again/Editor.bin"), "PPTY")["slides"][0]["shapes"];
        ASSERT_EQ(shapes.size(), c.frames.size()) << shapes.dump();
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_EQ(shapes[i]["type"], c.frames[i].first) << i;
            EXPECT_NEAR(shapes[i]["x"].get<double>(), c.frames[i].second, 0.01) << i;
        }
        // The oval keeps its place relative to the slide, wherever it now stands in the tree.
        std::string text = shapes.dump();
        EXPECT_NE(text.find("Start"), std::string::npos);
        EXPECT_NE(text.find("straightConnector1"), std::string::npos);
    }
}

TEST_F(PresentationEdits, AnotherLayoutPointsTheSlideAtThatLayout) {
    write(path("in/deck.pptx"), presentation(title_layout()));
    convert_ok(path("in/deck.pptx"), path("work/Editor.bin"), 8192);
    json doc = model(path("work/Editor.bin"), "PPTY");
    // The fixture's first slide uses the layout the model calls "blank". Renaming it to "title"
    // must retarget the slide's relationship from slideLayout1.xml to slideLayout2.xml and leave
    // slide2's relationships untouched.
    EXPECT_EQ(doc["slides"][0]["layout"], "blank");
    doc["slides"][0]["layout"] = "title";
    write(path("work/Editor.bin"), "PPTY;v1;" + doc.dump());
    convert_ok(path("work/Editor.bin"), path("out/deck.pptx"), 129);
    auto before = package_parts(read(path("in/deck.pptx"))), after = package_parts(read(path("out/deck.pptx")));
    std::string rels = after["ppt/slides/_rels/slide1.xml.rels"];
    EXPECT_NE(rels.find("slideLayout2.xml"), std::string::npos) << rels;
    EXPECT_EQ(rels.find("slideLayout1.xml"), std::string::npos) << rels;
    EXPECT_EQ(after["ppt/slides/_rels/slide2.xml.rels"], before["ppt/slides/_rels/slide2.xml.rels"]);
    convert_ok(path("out/deck.pptx"), path("again/Editor.bin"), 8192);
    // Reading the saved package again must give the layout name back as "title".
    EXPECT_EQ(model(path("again/Editor.bin"), "PPTY")["slides"][0]["layout"], "title");
}

}  // namespace
}  // namespace x2t_test
