// A workbook's rows, columns and panes through the real x2t: custom row heights, default sizes,
// hidden rows and columns and the frozen split reach the cell editor, and what the editor changes
// of them is written back (into the kept worksheet, changing nothing else, or into a new package).
#include <fstream>
#include <map>

#include "support.h"
#include "xlsx_fixtures.h"
#include "zip_package.h"

namespace x2t_test {
namespace {

using nlohmann::json;

const char* kLayoutMembers[] = {"rowHeights", "hiddenRows", "hiddenCols", "frozen", "defaultRowHeight", "defaultColWidth"};

json layout(const json& sheet) {
    json out = json::object();
    for (const char* name : kLayoutMembers)
        if (sheet.contains(name)) out[name] = sheet[name];
    return out;
}

class XlsxLayout : public ConverterTest {
protected:
    json open(const std::string& xlsx, const std::string& name = "source.xlsx") {
        write(path(name), xlsx);
        convert_ok(path(name), path("open/Editor.bin"), 8192);
        return model(path("open/Editor.bin"), "XLSY");
    }
    std::string save(const json& edited, const std::string& name = "saved.xlsx") {
        fs::create_directories(path("open"));
        std::ofstream(path("open/Editor.bin"), std::ios::binary) << "XLSY;v1;" << edited.dump();
        convert_ok(path("open/Editor.bin"), path(name), 257);
        return read(path(name));
    }
};

TEST_F(XlsxLayout, OpeningGivesHeightsHiddenRowsAndColumnsAndTheFrozenSplit) {
    EXPECT_EQ(layout(open(xlsx_style_only_fixture())["sheets"][0]),
              json::parse(R"({"rowHeights": {"2": 24}, "hiddenRows": [3], "hiddenCols": [2]})"));
    EXPECT_EQ(layout(open(xlsx_busy_fixture())["sheets"][0]), json::parse(R"({"rowHeights": {"2": 30}, "frozen": {"rows": 1, "cols": 0}})"));
}

// Each case edits the busy sheet's layout, saves over the kept package and reopens: the model reads
// back as edited, and the worksheet changed only where it says so.
TEST_F(XlsxLayout, LayoutEditsAreWrittenIntoTheKeptWorksheetAndReadBack) {
    struct Case {
        const char* name;
        const char* layout;                 // the sheet's layout members after the edit
        std::vector<std::string> present;   // markup the saved worksheet has
        std::vector<std::string> absent;    // markup it no longer has
    };
    const Case cases[] = {
        {"heights, hidden rows and columns, a new split",
         R"({"rowHeights": {"2": 30, "6": 40.5}, "hiddenRows": [1], "hiddenCols": [2, 3], "frozen": {"rows": 2, "cols": 1}})",
         {R"(<row r="2" spans="1:3" x14ac:dyDescent="0.25" hidden="1">)", R"(<row r="3" spans="1:3" ht="30" customHeight="1" x14ac:dyDescent="0.25">)",
          R"(<row r="7" ht="40.5" customHeight="1"></row>)", R"(<col min="3" max="3" width="12.19047619047619" hidden="1"/><col min="4" max="4" width="12.19047619047619" hidden="1"/>)",
          R"(<sheetView tabSelected="1" workbookViewId="0"><pane xSplit="1" ySplit="2" topLeftCell="B3" activePane="bottomRight" state="frozen"/></sheetView>)",
          R"(<autoFilter ref="A1:B3")", R"(<mergeCell ref="A4:A5"/>)"},
         {R"(<selection pane="bottomLeft")"}},
        {"everything back to the defaults", R"({})",
         {R"(<row r="3" spans="1:3" x14ac:dyDescent="0.25">)", R"(<sheetView tabSelected="1" workbookViewId="0"></sheetView>)"},
         {"customHeight", "<pane", "hidden=\"1\" x14ac"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json m = open(xlsx_busy_fixture());
        json& sheet = m["sheets"][0];
        for (const char* name : kLayoutMembers) sheet.erase(name);
        const json edited = json::parse(c.layout);
        for (const auto& [key, value] : edited.items()) sheet[key] = value;
        std::string saved = save(m);
        std::string xml = package_parts(saved)["xl/worksheets/sheet1.xml"];
        for (const std::string& s : c.present) EXPECT_NE(xml.find(s), std::string::npos) << s << "\nin " << xml;
        for (const std::string& s : c.absent) EXPECT_EQ(xml.find(s), std::string::npos) << s;
        EXPECT_EQ(layout(open(saved, "again.xlsx")["sheets"][0]), edited);
    }
}

TEST_F(XlsxLayout, ANewPackageCarriesTheLayoutAndAnUnchangedOneStaysAsRead) {
    const char* members = R"({"rowHeights": {"0": 28}, "hiddenRows": [2, 3], "hiddenCols": [1], "frozen": {"rows": 1, "cols": 0},
                               "defaultRowHeight": 18, "defaultColWidth": 80})";
    json m = json::parse(R"({"kind": "cell", "sheets": [{"name": "Plan", "cells": [{"ref": "A1", "value": "Head", "type": "s"},
                              {"ref": "A5", "value": "5", "type": "n"}]}]})");
    const json wanted = json::parse(members);
    for (const auto& [key, value] : wanted.items()) m["sheets"][0][key] = value;
    std::string fresh = save(m, "fresh.xlsx");
    EXPECT_EQ(layout(open(fresh, "fresh-again.xlsx")["sheets"][0]), wanted);

    // Opened and saved with nothing changed, the worksheet keeps its bytes.
    const std::string original = xlsx_style_only_fixture();
    std::string same = save(open(original));
    EXPECT_EQ(package_parts(same)["xl/worksheets/sheet1.xml"], package_parts(original)["xl/worksheets/sheet1.xml"]);
}

}  // namespace
}  // namespace x2t_test
