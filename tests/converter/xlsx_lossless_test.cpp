// Workbooks through the real x2t: what opening gives the cell editor, what saving over the kept
// package changes (only what was edited), what other programs make of the result, and the
// warnings of conversions that still lose something.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "support.h"
#include "xlsx_fixtures.h"
#include "zip_package.h"

namespace x2t_test {
namespace {

using nlohmann::json;

// Scans the cells of sheet `sheet` in order and returns the first whose "ref" equals `ref`, by
// reference, so a test can edit the model in place. When nothing matches it records a non-fatal
// gtest failure and returns a function-local static json instead, so the caller's indexing and
// expectations still run against an empty value rather than stopping the test.
json& cell(json& model, std::size_t sheet, const std::string& ref) {
    for (json& c : model["sheets"][sheet]["cells"])
        if (c["ref"] == ref) return c;
    ADD_FAILURE() << "no cell " << ref;
    static json none;
    return none;
}

// Adds the open-then-save round trip on top of ConverterTest. Call open before save: save writes
// over the open/Editor.bin that open produced and converts that same file back, so whatever
// opening left in the open folder is what saving starts from.
class XlsxLossless : public ConverterTest {
protected:
    // Opens `fixture` into open/Editor.bin and gives its model.
    json open(const std::string& fixture) {
        // Every open rewrites source.xlsx and open/Editor.bin, so a second open in the same test
        // replaces the first model entirely.
        write(path("source.xlsx"), fixture);
        convert_ok(path("source.xlsx"), path("open/Editor.bin"), 8192);
        return model(path("open/Editor.bin"), "XLSY");
    }
    // Saves an edited model as saved.xlsx; the parts of the result.
    std::map<std::string, std::string> save(const json& edited) {
        // Writes the model back in the same "XLSY;v1;" plus JSON form that model() reads,
        // truncating the file open produced. The temporary stream is flushed and closed at the end
        // of this full expression, before convert_ok reads the file.
        std::ofstream(path("open/Editor.bin"), std::ios::binary) << "XLSY;v1;" << edited.dump();
        convert_ok(path("open/Editor.bin"), path("saved.xlsx"), 257);
        // Splits the saved zip into a map from part name to bytes, so tests can compare single
        // parts and check which parts exist.
        return package_parts(read(path("saved.xlsx")));
    }
};

TEST_F(XlsxLossless, OpeningGivesEveryCellWithItsStyleAndTheWorkbookDateSystem) {
    json m = open(xlsx_1904_fixture());
    EXPECT_EQ(m["date1904"], true);
    EXPECT_EQ(cell(m, 0, "B1")["style"], 3);
    EXPECT_EQ(cell(m, 0, "B2")["formula"], "B1+30");

    m = open(xlsx_style_only_fixture());
    // A workbook on the default date system has no date1904 key at all, rather than a false one.
    EXPECT_FALSE(m.contains("date1904"));
    json& styled = cell(m, 0, "B1");
    EXPECT_EQ(styled["style"], 2);
    // A cell that has a style but no value still reaches the model, carrying only its style; the
    // count of 5 includes these style-only cells.
    EXPECT_FALSE(styled.contains("value"));
    EXPECT_EQ(cell(m, 0, "A3")["style"], 2);
    EXPECT_EQ(m["sheets"][0]["cells"].size(), 5u);

    m = open(xlsx_shared_formula_fixture());
    // Dependents show their own formula, moved relative to the master.
    EXPECT_EQ(cell(m, 0, "B3")["formula"], "A3*2+$A$1");
    EXPECT_EQ(cell(m, 0, "D4")["formula"], "SUM($A$1:A4)");
    // C1 is the first cell of an array formula; its range reference is kept as written rather than
    // moved like a shared formula.
    EXPECT_EQ(cell(m, 0, "C1")["formula"], "A1:A2*10");

    m = open(xlsx_rich_text_fixture());
    // Formatted and inline strings reach the model as their plain text only.
    EXPECT_EQ(cell(m, 0, "A2")["value"], "Red and plain");
    EXPECT_EQ(cell(m, 0, "A3")["value"], "東京");
    EXPECT_EQ(cell(m, 0, "A4")["value"], "inline rich");
}

TEST_F(XlsxLossless, NumbersWrittenWithSpacesAreNumbers) {
    // A1 has no t attribute and B1 has an explicit t="n"; both values carry a leading or trailing
    // space inside <v>.
    std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
                        R"(<row r="1"><c r="A1"><v> 41</v></c><c r="B1" t="n"><v>2.5 </v></c></row></sheetData></worksheet>)";
    // A minimal package with content types, the root relationship, a workbook, its relationships
    // and one sheet. It has no styles or shared strings part, and convert_ok still expects opening
    // to succeed.
    write(path("spaces.xlsx"),
          make_zip({{"[Content_Types].xml",
                     R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/>)"
                     R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)"},
                    {"_rels/.rels", R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
                    {"xl/workbook.xml", R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="s"/></sheets></workbook>)"},
                    {"xl/_rels/workbook.xml.rels", R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="s" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="s.xml"/></Relationships>)"},
                    {"xl/s.xml", sheet}}));
    convert_ok(path("spaces.xlsx"), path("o/Editor.bin"), 8192);
    json m = model(path("o/Editor.bin"), "XLSY");
    // The spaces are trimmed on open, and the cell stays numeric instead of turning into text.
    EXPECT_EQ(cell(m, 0, "A1")["value"], "41");
    EXPECT_EQ(cell(m, 0, "A1")["type"], "n");
    EXPECT_EQ(cell(m, 0, "B1")["value"], "2.5");
    convert_ok(path("o/Editor.bin"), path("s.csv"), 260);
    // Writing the model to CSV puts a UTF-8 byte order mark first, then the trimmed numbers
    // unquoted and comma separated, in one newline-ended row.
    EXPECT_EQ(read(path("s.csv")), "\xEF\xBB\xBF" "41,2.5\n");
}

TEST_F(XlsxLossless, OneEditedCellIsTheOnlyDifference) {
    const std::string original = xlsx_busy_fixture();
    json m = open(original);
    cell(m, 0, "B2")["value"] = "1300";
    auto before = package_parts(original), after = save(m);

    // Same number of parts: saving neither adds nor drops a part.
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before) {
        // The edited sheet is checked as a whole below; every other part must come back byte for
        // byte.
        if (name == "xl/worksheets/sheet1.xml") continue;
        EXPECT_EQ(after[name], bytes) << name << " changed";
    }
    // The expected sheet is the original bytes with only B2's value swapped, so attribute order,
    // whitespace and every other cell must match exactly.
    std::string expected = before["xl/worksheets/sheet1.xml"];
    std::string was = R"(<c r="B2"><v>1200</v></c>)";
    // Without this guard a missing fragment would make find return npos, and replace would throw
    // std::out_of_range instead of failing cleanly.
    ASSERT_NE(expected.find(was), std::string::npos);
    expected.replace(expected.find(was), was.size(), R"(<c r="B2"><v>1300</v></c>)");
    EXPECT_EQ(after["xl/worksheets/sheet1.xml"], expected);
}

// What a cell becomes when its shared formula group changes: the group's master may stay a master,
// and dependents point at it only while it still holds the group's formula.
TEST_F(XlsxLossless, SharedFormulasStayExactOrBecomeTheirOwnFormula) {
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        std::vector<std::string> present;  // markup in the saved sheet
        // Markup that must not appear anywhere in the saved sheet.
        std::vector<std::string> absent;
    };
    // In the second case the master B1 gets a formula of its own, so group si="0" disappears. Each
    // former dependent is written with its own shifted formula, for example B4 becomes A4*2+$A$1,
    // while the separate group si="1" over D3:D4 stays shared. Changing only a cached value, or
    // giving one dependent its own formula, leaves the remaining cells pointing at the master.
    const std::vector<Case> cases = {
        {"master's cached value changed",
         [](json& m) { cell(m, 0, "B1")["value"] = "4"; },
         {R"(<c r="B1"><f t="shared" ref="B1:B4" si="0">A1*2+$A$1</f><v>4</v></c>)",
          R"(<c r="B2"><f t="shared" si="0"/><v>5</v></c>)"},
         {}},
        {"master's formula changed",
         [](json& m) { cell(m, 0, "B1")["formula"] = "A1*3"; },
         {R"(<c r="B1"><f>A1*3</f><v>3</v></c>)", R"(<c r="B2"><f>A2*2+$A$1</f><v>5</v></c>)",
          R"(<c r="B4"><f>A4*2+$A$1</f><v>9</v></c>)", R"(<f t="shared" ref="D3:D4" si="1">)", R"(<f t="shared" si="1"/>)"},
         {R"(si="0")"}},
        {"dependent given its own formula",
         [](json& m) { cell(m, 0, "B3")["formula"] = "A3"; },
         {R"(<c r="B3"><f>A3</f><v>7</v></c>)", R"(<c r="B2"><f t="shared" si="0"/><v>5</v></c>)"},
         {}},
        {"array formula's first cell recomputed",
         [](json& m) { cell(m, 0, "C1")["value"] = "11"; },
         {R"(<c r="C1"><f t="array" ref="C1:C2">A1:A2*10</f><v>11</v></c>)"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh open of the fixture, so no case sees another case's edits.
        const std::string original = xlsx_shared_formula_fixture();
        json m = open(original);
        c.edit(m);
        auto saved = save(m);
        const std::string& sheet = saved["xl/worksheets/sheet1.xml"];
        // On failure the whole sheet is printed, to show what was written instead.
        for (const auto& markup : c.present) EXPECT_NE(sheet.find(markup), std::string::npos) << markup << "\n" << sheet;
        for (const auto& markup : c.absent) EXPECT_EQ(sheet.find(markup), std::string::npos) << markup << "\n" << sheet;
        // Cells only gained or kept formulas in place, so the calculation chain stays valid.
        EXPECT_EQ(saved["xl/calcChain.xml"], package_parts(original)["xl/calcChain.xml"]);
    }
}

TEST_F(XlsxLossless, NewTextIsAppendedToTheSharedStringsAndFormatsStay) {
    const std::string original = xlsx_rich_text_fixture();
    json m = open(original);
    cell(m, 0, "A1")["value"] = "Changed";
    // B4 is new text "Plain", which already exists in the shared strings, so it should reuse that
    // entry rather than add a second one.
    m["sheets"][0]["cells"].push_back({{"ref", "B4"}, {"value", "Plain"}, {"type", "s"}});
    auto saved = save(m);
    std::string strings = saved["xl/sharedStrings.xml"];
    std::string was = package_parts(original)["xl/sharedStrings.xml"];
    // The old strings stay in place, so formatted ones keep their index and their runs.
    std::string items = was.substr(was.find("<si>"), was.rfind("</sst>") - was.find("<si>"));
    EXPECT_NE(strings.find(items + "<si><t>Changed</t></si></sst>"), std::string::npos) << strings;
    // The original holds three strings, at indices 0 to 2. Adding "Changed" makes 4, and the
    // reused "Plain" adds nothing.
    EXPECT_NE(strings.find(R"(uniqueCount="4")"), std::string::npos) << strings;
    const std::string& sheet = saved["xl/worksheets/sheet1.xml"];
    // A1 now points at index 3, the appended item.
    EXPECT_NE(sheet.find(R"(<c r="A1" t="s"><v>3</v></c>)"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(R"(<c r="B4" t="s"><v>0</v></c>)"), std::string::npos) << "an existing plain string is reused";
    // A2's index 1 is unchanged, so its formatted runs still apply to it.
    EXPECT_NE(sheet.find(R"(<c r="A2" t="s"><v>1</v></c>)"), std::string::npos);
}

TEST_F(XlsxLossless, SheetsRenamedAddedRemovedAndReorderedInTheWorkbook) {
    const std::string original = xlsx_busy_fixture();
    json m = open(original);
    json second = m["sheets"][1];
    // The name has 41 characters. The workbook keeps only its first 31 characters, not bytes, even
    // though each Cyrillic letter takes two bytes in UTF-8.
    m["sheets"][0]["name"] = "Сводка по расходам за первый квартал года";  // 41 characters
    // Overwriting position 1 removes the original second sheet and puts a new sheet, with one text
    // cell, in its place.
    m["sheets"][1] = {{"name", "Added"}, {"cells", json::array({{{"ref", "A1"}, {"value", "new"}, {"type", "s"}}})}};
    m["active"] = 1;
    auto saved = save(m);
    auto before = package_parts(original);

    const std::string& workbook = saved["xl/workbook.xml"];
    EXPECT_NE(workbook.find(R"(<sheet name="Сводка по расходам за первый кв" sheetId="1" r:id="rId1"/>)"),
              std::string::npos) << workbook;
    // The new sheet gets sheetId 3. Only the beginning of its relationship id is checked.
    EXPECT_NE(workbook.find(R"(<sheet name="Added" sheetId="3" r:id="rId)"), std::string::npos) << workbook;
    EXPECT_NE(workbook.find(R"(activeTab="1")"), std::string::npos);
    // The workbook-level name is written unchanged and still refers to Summary.
    EXPECT_NE(workbook.find(R"(<definedName name="Rate">Summary!$B$3</definedName>)"), std::string::npos);
    EXPECT_FALSE(saved.contains("xl/worksheets/sheet2.xml")) << "the removed sheet's part leaves";
    EXPECT_FALSE(saved.contains("xl/calcChain.xml"));
    // A rename only changes workbook.xml; the sheet's own part and the media stay byte-identical.
    EXPECT_EQ(saved["xl/worksheets/sheet1.xml"], before["xl/worksheets/sheet1.xml"]);
    EXPECT_EQ(saved["xl/media/image1.png"], before["xl/media/image1.png"]);

    // The new sheet is a part of its own, related and typed, and reads back.
    convert_ok(path("saved.xlsx"), path("again/Editor.bin"), 8192);
    json again = model(path("again/Editor.bin"), "XLSY");
    ASSERT_EQ(again["sheets"].size(), 2u);
    EXPECT_EQ(again["sheets"][1]["name"], "Added");
    EXPECT_EQ(cell(again, 1, "A1")["value"], "new");
    EXPECT_EQ(again["active"], 1);
}

TEST_F(XlsxLossless, NamesLocalToASheetFollowItWhenSheetsMoveOrGo) {
    // The fixture's filter name is local to its first sheet, "Summary"; "Rate" belongs to the workbook.
    const std::string filter = R"(name="_xlnm._FilterDatabase")";
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        const char* local_id;  // nullptr: the local name is gone
    };
    // localSheetId follows the sheet's position. When the sheets are swapped, or "First" is
    // inserted, Summary moves to position 1. When the other sheet is removed, Summary stays at 0.
    // When Summary itself is removed, the local name goes away.
    const std::vector<Case> cases = {
        {"sheets swapped", [](json& m) { std::swap(m["sheets"][0], m["sheets"][1]); }, "1"},
        {"a sheet put before it", [](json& m) {
             m["sheets"].insert(m["sheets"].begin(), json{{"name", "First"}, {"cells", json::array()}});
         }, "1"},
        {"its sheet removed", [](json& m) { m["sheets"].erase(0); }, nullptr},
        {"the other sheet removed", [](json& m) { m["sheets"].erase(1); }, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json m = open(xlsx_busy_fixture());
        c.edit(m);
        std::string workbook = save(m)["xl/workbook.xml"];
        // Rate is expected unchanged in every case, including the one that removes Summary.
        EXPECT_NE(workbook.find(R"(<definedName name="Rate">Summary!$B$3</definedName>)"), std::string::npos) << workbook;
        if (!c.local_id) {
            EXPECT_EQ(workbook.find(filter), std::string::npos) << workbook;
            continue;
        }
        // Apart from its index, the local name keeps hidden="1" and its range.
        EXPECT_NE(workbook.find(filter + " localSheetId=\"" + c.local_id + "\" hidden=\"1\">Summary!$A$1:$B$3</definedName>"),
                  std::string::npos) << workbook;
    }
}

// Runs LibreOffice headless with a private profile in `folder`; the exit code.
int soffice(const fs::path& folder, const std::string& args) {
    // The command changes into `folder`, so the relative file names in `args`, the converted
    // outputs and soffice.log all land there. HOME and UserInstallation both point into `folder`,
    // so each run uses a profile of its own.
    std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                          "' soffice --headless --norestore -env:UserInstallation=file://" + (folder / "profile").string() +
                          " " + args + " >soffice.log 2>&1";
    // std::system returns the shell's status; callers only compare it with 0, which means success.
    return std::system(command.c_str());
}

TEST_F(XlsxLossless, WhatWeWriteOpensInLibreOfficeWithItsValuesAndFormulas) {
    // Saved over a kept package after an edit, and a new workbook written from the model alone.
    json m = open(xlsx_busy_fixture());
    cell(m, 0, "B2")["value"] = "1300";
    // The model carries cached values, so B5 is written exactly as given. LibreOffice's CSV then
    // shows 1650.5, that is 1300 plus Food's 350.5.
    cell(m, 0, "B5")["value"] = "1650.5";  // as the editor recomputes it
    save(m);
    fs::create_directories(path("lo"));
    fs::copy_file(path("saved.xlsx"), path("lo/kept.xlsx"));
    // This workbook has no kept package: it lives in its own folder and is written from the model
    // JSON alone.
    write(path("new/Editor.bin"), R"J(XLSY;v1;{"kind":"cell","sheets":[{"name":"Plan","cells":[
        {"ref":"A1","value":"Item","type":"s"},{"ref":"B1","value":"2","type":"n"},{"ref":"B2","value":"3","type":"n"},
        {"ref":"B3","formula":"SUM(B1:B2)","value":"5","type":"n"},{"ref":"C1","value":"TRUE","type":"b"}]}]})J");
    convert_ok(path("new/Editor.bin"), path("lo/new.xlsx"), 257);

    ASSERT_EQ(soffice(path("lo"), "--convert-to csv kept.xlsx new.xlsx"), 0)
        << "LibreOffice (installed by scripts/install-deps.sh) must read what we write";
    // The rows come from the values stored in the saved file, including TRUE and #N/A in the Site
    // row.
    EXPECT_EQ(read(path("lo/kept.csv")), "Item,Amount,\nRent,1300,\nFood,350.5,\nSite,TRUE,#N/A\nTotal,1650.5,\n");
    // B3 shows its cached 5, C1 the boolean TRUE, and the empty cells come out as empty fields.
    EXPECT_EQ(read(path("lo/new.csv")), "Item,2,TRUE\n,3,\n,5,\n");

    ASSERT_EQ(soffice(path("lo"), "--convert-to fods new.xlsx"), 0);
    std::string flat = read(path("lo/new.fods"));
    // The flat ODF output shows that B3 was stored as a real SUM formula and not only as its
    // value.
    EXPECT_NE(flat.find(R"J(table:formula="of:=SUM([.B1:.B2])")J"), std::string::npos);
    EXPECT_NE(flat.find(R"(<table:table table:name="Plan")"), std::string::npos);
}

TEST_F(XlsxLossless, ConversionsThatLoseSomethingSayWhatOnePerLine) {
    // This book has two sheets, a formula, a styled cell, a column width and text outside Latin-1,
    // so each CSV warning has something to report.
    write(path("book/Editor.bin"), R"J(XLSY;v1;{"kind":"cell","sheets":[
        {"name":"One","colWidths":{"0":90},"cells":[{"ref":"A1","formula":"1+1","value":"2","type":"n"},
                                                   {"ref":"B1","value":"€ and 中文","type":"s","style":2}]},
        {"name":"Two","cells":[]}]})J");
    write(path("plain/Editor.bin"), R"(XLSY;v1;{"kind":"cell","sheets":[{"name":"Only","cells":[{"ref":"A1","value":"1","type":"n"}]}]})");
    write(path("doc/Editor.bin"), R"(DOCY;v1;{"kind":"word","body":[
        {"type":"p","style":"Heading1","runs":[{"text":"Title","bold":true}]},
        {"type":"table","colWidths":[100],"rows":[[{"blocks":[{"type":"p","runs":[{"text":"cell"}]}]}]]}]})");
    struct Case {
        const char* source;
        const char* target;
        unsigned format;
        TextOptions text;
        std::vector<std::string> warnings;
    };
    // In the windows-1252 case the count of 2 covers 中 and 文; € is part of windows-1252. The plain
    // case has one sheet holding a single number, so it expects no warnings and an empty stderr.
    const std::vector<Case> cases = {
        {"book/Editor.bin", "book.csv", 260, {},
         {"only the active sheet is written to CSV", "formulas are written as their values",
          "cell formatting, column widths and other sheet features are not kept in CSV"}},
        {"book/Editor.bin", "book1252.csv", 260, {44, std::nullopt},
         {"only the active sheet is written to CSV", "formulas are written as their values",
          "cell formatting, column widths and other sheet features are not kept in CSV",
          "2 characters that windows-1252 cannot hold are written as \"?\""}},
        {"doc/Editor.bin", "doc.txt", 69, {},
         {"text formatting and paragraph styles are not kept in plain text",
          "tables are written as lines of tab-separated cells"}},
        {"plain/Editor.bin", "plain.csv", 260, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        RunResult r = convert(path(c.source), path(c.target), c.format, c.text);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string expected;
        // stderr must hold exactly these lines, each starting with "warning: ", in the listed
        // order, with nothing else around them.
        for (const auto& w : c.warnings) expected += "warning: " + w + "\n";
        EXPECT_EQ(r.err, expected);
    }
}

}  // namespace
}  // namespace x2t_test
