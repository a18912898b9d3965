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

// Opaque shapes show their box and their visible text.
using PresentationContent = ConverterTest;

TEST_F(PresentationContent, TablesGroupsAndChartsBecomeOpaqueShapesWithTheirBoxAndText) {
    struct Case {
        const char* name;
        Deck deck;
        const char* text;
        double x, y, width, height;
    };
    for (const Case& c : {Case{"table", slide_table(), "Region\nSales\nNorth 12\n", 66, 143.75, 480, 58.4},
                          Case{"group", grouped_shapes(), "Start", 78.74, 236.22, 236.22, 78.74},
                          Case{"chart", chart(), "", 66, 196.85, 393.7, 236.22}}) {
        SCOPED_TRACE(c.name);
        write(path("in/deck.pptx"), presentation(c.deck));
        convert_ok(path("in/deck.pptx"), path("work/Editor.bin"), 8192);
        json shapes = model(path("work/Editor.bin"), "PPTY")["slides"][0]["shapes"];
        ASSERT_EQ(shapes.size(), 2u) << shapes.dump();
        const json& opaque = shapes[1];
        EXPECT_EQ(opaque["type"], "opaque");
        EXPECT_EQ(opaque.value("text", ""), c.text);
        EXPECT_EQ(opaque["x"], c.x);
        EXPECT_EQ(opaque["y"], c.y);
        EXPECT_EQ(opaque["width"], c.width);
        EXPECT_EQ(opaque["height"], c.height);
        // The PDF shows the opaque shape's text in its box.
        if (*c.text) {
            convert_ok(path("work/Editor.bin"), path("out.pdf"), 513);
            EXPECT_NE(pdf_text(path("out.pdf")).find(std::string(c.text).substr(0, 5)), std::string::npos);
        }
    }
}

// Each child of a slide's shape tree, printed the same way for both sides.
std::vector<std::string> shape_tree(const std::string& slide) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(slide.c_str()));
    std::vector<std::string> out;
    for (pugi::xml_node n : doc.document_element().child("p:cSld").child("p:spTree").children()) {
        std::ostringstream s;
        n.print(s, "", pugi::format_raw);
        out.push_back(s.str());
    }
    return out;
}

using PresentationEdits = ConverterTest;

TEST_F(PresentationEdits, OneEditedShapeIsTheOnlyDifference) {
    Deck deck = slide_table();
    deck.slide_shapes = text_box(3, "TextBox 2", "Leave me", 4000000) + deck.slide_shapes;
    write(path("in/deck.pptx"), presentation(deck));
    convert_ok(path("in/deck.pptx"), path("work/Editor.bin"), 8192);
    json doc = model(path("work/Editor.bin"), "PPTY");
    json& run = doc["slides"][0]["shapes"][0]["paragraphs"][0]["runs"][0];
    ASSERT_EQ(run["text"], "First & one");
    run["text"] = "First, edited";
    write(path("work/Editor.bin"), "PPTY;v1;" + doc.dump());
    convert_ok(path("work/Editor.bin"), path("out/deck.pptx"), 129);

    auto before = package_parts(read(path("in/deck.pptx"))), after = package_parts(read(path("out/deck.pptx")));
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, bytes] : before)
        if (name != "ppt/slides/slide1.xml") {
            EXPECT_EQ(after[name], bytes) << name;
        }
    std::vector<std::string> old_tree = shape_tree(before["ppt/slides/slide1.xml"]);
    std::vector<std::string> new_tree = shape_tree(after["ppt/slides/slide1.xml"]);
    ASSERT_EQ(old_tree.size(), new_tree.size());
    for (std::size_t i = 0; i < old_tree.size(); ++i) {
        if (i == 2) {
            // The edited shape keeps its fill, geometry, body and run properties, with the new text.
            EXPECT_NE(new_tree[i].find("First, edited"), std::string::npos) << new_tree[i];
            for (const char* kept : {"lumMod", "spAutoFit", "buNone", "err=\"1\"", "+mn-lt", "endParaRPr"})
                EXPECT_NE(new_tree[i].find(kept), std::string::npos) << kept << " in " << new_tree[i];
        } else {
            EXPECT_EQ(new_tree[i], old_tree[i]) << "shape " << i;
        }
    }
    EXPECT_NE(after["ppt/slides/slide1.xml"].find("p14:creationId"), std::string::npos);
}

TEST_F(PresentationEdits, DeletedAndAddedSlidesAmendTheListRelationshipsAndTypes) {
    write(path("in/deck.pptx"), presentation(notes()));
    convert_ok(path("in/deck.pptx"), path("work/Editor.bin"), 8192);
    json doc = model(path("work/Editor.bin"), "PPTY");
    // The first slide (with the notes) goes; a new slide with one text box comes at the end.
    doc["slides"].erase(0);
    doc["slides"].push_back({{"shapes", {{{"type", "text"}, {"x", 10}, {"y", 10}, {"width", 300}, {"height", 40},
                                          {"paragraphs", {{{"type", "p"}, {"runs", {{{"text", "Brand new"}}}}}}}}}}});
    write(path("work/Editor.bin"), "PPTY;v1;" + doc.dump());
    convert_ok(path("work/Editor.bin"), path("out/deck.pptx"), 129);

    auto after = package_parts(read(path("out/deck.pptx")));
    EXPECT_FALSE(after.contains("ppt/slides/slide1.xml"));
    EXPECT_FALSE(after.contains("ppt/notesSlides/notesSlide1.xml"));
    EXPECT_TRUE(after.contains("ppt/notesMasters/notesMaster1.xml"));
    EXPECT_EQ(after["ppt/slides/slide2.xml"], package_parts(read(path("in/deck.pptx")))["ppt/slides/slide2.xml"]);
    std::string types = after["[Content_Types].xml"], rels = after["ppt/_rels/presentation.xml.rels"];
    EXPECT_EQ(types.find("/ppt/notesSlides/notesSlide1.xml"), std::string::npos);
    EXPECT_EQ(rels.find("\"slides/slide1.xml\""), std::string::npos) << rels;

    // Reopened, the presentation has the kept slide and then the new one, on the package's layout.
    convert_ok(path("out/deck.pptx"), path("again/Editor.bin"), 8192);
    json again = without_carried(model(path("again/Editor.bin"), "PPTY"));
    ASSERT_EQ(again["slides"].size(), 2u);
    EXPECT_NE(again["slides"][0].dump().find("Second"), std::string::npos);
    EXPECT_NE(again["slides"][1].dump().find("Brand new"), std::string::npos);
    std::string new_part;
    for (const auto& [name, bytes] : after)
        if (name.starts_with("ppt/slides/_rels/") && bytes.find("slideLayout1.xml") != std::string::npos &&
            name != "ppt/slides/_rels/slide2.xml.rels")
            new_part = name;
    EXPECT_FALSE(new_part.empty()) << "the new slide has no layout";
}

// The saved package as another office program reads it: LibreOffice turns it into PDF text.
TEST_F(PresentationEdits, WhatWeWriteOpensInLibreOffice) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
    write(path("in/deck.pptx"), presentation(slide_table()));
    convert_ok(path("in/deck.pptx"), path("work/Editor.bin"), 8192);
    json doc = model(path("work/Editor.bin"), "PPTY");
    doc["slides"][0]["shapes"][0]["paragraphs"][0]["runs"][0]["text"] = "Edited here";
    write(path("work/Editor.bin"), "PPTY;v1;" + doc.dump());
    convert_ok(path("work/Editor.bin"), path("out/deck.pptx"), 129);
    std::string command = "cd '" + path("out").string() + "' && HOME='" + m_dir.string() +
                          "' soffice --headless --convert-to pdf deck.pptx >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string text = pdf_text(path("out/deck.pdf"));
    for (const char* shown : {"Edited here", "Region", "North 12", "Second"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
}

}  // namespace
}  // namespace x2t_test
