// Rich Text: what each construct reads as, a round trip of the model through RTF, and hostile files.
#include <cstdlib>

#include "support.h"

namespace x2t_test {
namespace {

using namespace std::string_literals;

using nlohmann::json;

struct ReadCase {
    const char* name;
    std::string rtf;
    // The expected body is compared after without_carried, so it lists only visible members.
    json body;  // the expected body, without carried members
};

// p passes to word_paragraph, which leaves out style or align when the argument is null; t sets
// "text" on a copy of the format object.
json p(json runs, const char* style = nullptr, const char* align = nullptr) { return word_paragraph(std::move(runs), style, align); }
json t(const char* text, json format = json::object()) { return text_run(text, std::move(format)); }

// A table cell is an object whose "blocks" list holds its paragraphs and other blocks.
json cell(std::vector<json> blocks) { return {{"blocks", blocks}}; }

// Column widths are given in points. In the Tables case, the \cellx boundaries 1440 and 4320 twips
// give widths 1440/20 = 72 and (4320-1440)/20 = 144.
json table(std::vector<double> widths, std::vector<json> rows) {
    return {{"type", "table"}, {"colWidths", widths}, {"rows", rows}};
}

std::vector<ReadCase> read_cases() {
    // Font 0 has charset 0, font 1 has charset 204, and font 2 has no charset but carries an
    // alternate name in a \falt group. The cases read the font name from the main entry.
    const std::string fonts = R"({\fonttbl{\f0\froman\fcharset0 Times New Roman;}{\f1\fswiss\fcharset204 Arial Cyr;})"
                              R"({\f2\fnil Liberation Serif{\*\falt Times};}})";
    // The colour table's first entry is empty, so \cf2 selects red 0, green 128, blue 255, which
    // the model writes as "0080FF".
    const std::string colors = R"({\colortbl;\red255\green0\blue0;\red0\green128\blue255;})";
    return {
        {"CharacterFormatting",
         R"({\rtf1\ansi\deff0)" + fonts + colors +
             R"(\pard Plain {\b bold}{\i\ul both}{\strike gone}\b0 {\fs28\f2\cf2 blue 14}\par})",
         json::array({p({t("Plain "), t("bold", {{"bold", true}}), t("both", {{"italic", true}, {"underline", true}}),
                         t("gone", {{"strike", true}}),
                         t("blue 14", {{"font", "Liberation Serif"}, {"size", 14}, {"color", "0080FF"}})})})},
        {"StylesAndAlignment",
         R"({\rtf1{\stylesheet{\s0 Normal;}{\s1\b heading 1;}{\s2 Title;}{\s3 Quote;}})"
         R"(\pard\s1\qc Head\par\pard\s2 Big\par\pard\s3\qr Unknown style\par\pard\qj Just\par})",
         json::array({p({t("Head")}, "Heading1", "center"), p({t("Big")}, "Title"),
                      p({t("Unknown style")}, nullptr, "right"), p({t("Just")}, nullptr, "justify")})},
        {"UnicodeWithFallbacks",
         R"({\rtf1\ansi\uc1 caf\u233?\uc2 \u26085\'93\'fa!\uc1 \u-10179?\u-8704?\par})",
         json::array({p({t("caf\xC3\xA9\xE6\x97\xA5!\xF0\x9F\x98\x80")})})},
        {"CodePages",
         R"({\rtf1\ansi\ansicpg1251)" + fonts +
             R"(\pard\'cf\'f0\'e8\'e2\'e5\'f2 {\f0 \'93x\'94}\par})",
         json::array({p({t("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "), t("\xE2\x80\x9Cx\xE2\x80\x9D", {{"font", "Times New Roman"}})})})},
        {"FontCharsetDecidesTheCodePage",
         R"({\rtf1\ansi\ansicpg1252)" + fonts + R"(\pard{\f1 \'e0}\par})",
         json::array({p({t("\xD0\xB0", {{"font", "Arial Cyr"}})})})},
        {"SymbolsAndBreaks",
         R"({\rtf1 a\tab b\line c\~d\emdash e\{\}\\\par})",
         json::array({p({t("a\tb\nc\xC2\xA0" "d\xE2\x80\x94" "e{}\\")})})},
        {"ListMarkersStayVisible",
         R"({\rtf1{\*\listtable{\list{\listlevel{\leveltext\'02\'00.;}}}}\pard{\listtext 1.\tab}First\par)"
         R"(\pard{\listtext\f0 \'95\tab}Second\par})",
         json::array({p({t("1.\tFirst")}), p({t("\xE2\x80\xA2\tSecond")})})},
        {"FieldsShowTheirResultAndUnknownDestinationsAreSkipped",
         R"({\rtf1{\info{\title Hidden}{\author Me}}{\*\generator Gen;}{\*\unknownthing junk})"
         R"(\pard See {\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt here}}.\par})",
         json::array({p({t("See here.")})})},
        {"Tables",
         R"({\rtf1\pard Before\par\trowd\cellx1440\cellx4320\pard\intbl A1\cell\pard\intbl B1\par B1b\cell\row)"
         R"(\trowd\cellx1440\cellx4320\pard\intbl A2\cell\pard\intbl\cell\row\pard After\par})",
         json::array({p({t("Before")}),
                      table({72, 144}, {json::array({cell({p({t("A1")})}), cell({p({t("B1")}), p({t("B1b")})})}),
                                        json::array({cell({p({t("A2")})}), cell({p(json::array())})})}),
                      p({t("After")})})},
    };
}

// gtest finds PrintTo by argument-dependent lookup and prints a failing case by its name rather
// than dumping the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class RtfReading : public ConverterTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RtfReading, ReadsTheConstructIntoTheModel) {
    const ReadCase& c = GetParam();
    write(path("in.rtf"), c.rtf);
    convert_ok(path("in.rtf"), path("out/Editor.bin"), 8192);
    // without_carried removes the source-tracking members, so the comparison covers only what each
    // construct reads as.
    json doc = without_carried(model(path("out/Editor.bin"), "DOCY"));
    EXPECT_EQ(doc["body"], c.body) << doc["body"].dump();
}

// The test names come from the case names, so each name must be unique and contain only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RtfReading, ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

using Rtf = ConverterTest;

TEST_F(Rtf, PicturesAreReadWithTheirSizeAndWrittenBack) {
    std::string png = tiny_png(40), hex;
    // The PNG bytes are hex-encoded with lowercase digits, high nibble first, to form the \pict
    // data.
    for (unsigned char c : png) {
        hex += "0123456789abcdef"[c >> 4];
        hex += "0123456789abcdef"[c & 15];
    }
    // \picw and \pich give the 2 x 2 pixel size, while \picwgoal1440 and \pichgoal720 are twips,
    // giving 72 x 36 in the model. The \nonshppict metafile must not become a third run.
    write(path("in.rtf"), R"({\rtf1\pard Pic {\*\shppict{\pict\pngblip\picw2\pich2\picwgoal1440\pichgoal720 )" + hex +
                              R"(}}{\nonshppict{\pict\wmetafile8 0102}}\par})");
    convert_ok(path("in.rtf"), path("out/Editor.bin"), 8192);
    json body = model(path("out/Editor.bin"), "DOCY")["body"];
    ASSERT_EQ(body[0]["runs"].size(), 2u) << body.dump();
    EXPECT_EQ(body[0]["runs"][1], (json{{"picture", "image.png"}, {"width", 72}, {"height", 36}}));
    // The image is stored under media/ beside Editor.bin with its bytes unchanged.
    EXPECT_EQ(read(path("out/media/image.png")), png);

    convert_ok(path("out/Editor.bin"), path("back.rtf"), 68);
    convert_ok(path("back.rtf"), path("again/Editor.bin"), 8192);
    // A round trip through RTF must give an equal body and the same image bytes.
    EXPECT_EQ(model(path("again/Editor.bin"), "DOCY")["body"], body);
    EXPECT_EQ(read(path("again/media/image.png")), png);
}

TEST_F(Rtf, EveryConstructOfTheModelSurvivesARoundTrip) {
    json doc = {
        {"kind", "word"},
        {"page", {{"width", 612}, {"height", 792}, {"margin", {{"top", 36}, {"right", 54}, {"bottom", 36}, {"left", 54}}}}},
        {"body",
         {p({t("Title text")}, "Title", "center"),
          p({t("Heading")}, "Heading2"),
          p({t("plain "), t("bold", {{"bold", true}}), t("it", {{"italic", true}, {"underline", true}, {"strike", true}}),
             t(" sized", {{"font", "Liberation Mono"}, {"size", 15.5}, {"color", "1F3864"}})},
            nullptr, "justify"),
          p({t("special {braces} \\ back\ttab\nline \xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5 \xF0\x9F\x98\x80")}, nullptr, "right"),
          table({100, 200.5}, {json::array({cell({p({t("a")})}), cell({p({t("b", {{"bold", true}})}), p({t("c")})})})}),
          p(json::array())}},
    };
    // Values such as size 15.5 and width 200.5 must pass through RTF's integer half-point and twip
    // units and come back equal.
    write(path("w/Editor.bin"), "DOCY;v1;" + doc.dump());
    convert_ok(path("w/Editor.bin"), path("doc.rtf"), 68);
    convert_ok(path("doc.rtf"), path("back/Editor.bin"), 8192);
    json back = without_carried(model(path("back/Editor.bin"), "DOCY"));
    // The page size and margins are compared separately from the body, since they are written
    // outside it.
    EXPECT_EQ(back["page"], doc["page"]);
    EXPECT_EQ(back["body"], doc["body"]) << back["body"].dump();
}

// Lists of the file's list table: a bullet list, and a numbered one whose first level starts at 4
// through its override. The \listtext markers stand in for readers without lists; a \pntext marker
// of a paragraph in no list stays its text.
TEST_F(Rtf, ListsAreReadAsListsAndWrittenBackAsLists) {
    // \fi-360\li720 in twips gives hanging 18 and left 36, and \li1440 gives left 72. \ls2's
    // override restarts its first level at 4. The \ls7 paragraph refers to no override, so it
    // stays plain text with its marker.
    write(path("in.rtf"),
          R"({\rtf1\ansi\deff0{\fonttbl{\f0 Times;}{\f1\fcharset2 Symbol;}})"
          R"({\*\listtable{\list\listtemplateid7{\listlevel\levelnfc23\leveljc0\levelstartat1{\leveltext\'01\u-3913 ?;}{\levelnumbers;}\f1\fi-360\li720}{\listname ;}\listid10})"
          R"({\list{\listlevel\levelnfc0\levelstartat1{\leveltext\leveltemplateid5\'02\'00.;}{\levelnumbers\'01;}\fi-360\li720})"
          R"({\listlevel\levelnfc4\levelstartat1{\leveltext\'03\'00.\'01;}{\levelnumbers\'01\'03;}\fi-360\li1440}\listid20}})"
          R"({\*\listoverridetable{\listoverride\listid10\listoverridecount0\ls1}{\listoverride\listid20\listoverridecount1{\lfolevel\listoverridestartat\levelstartat4}\ls2}})"
          "\n" R"({\listtext\f1 \'b7\tab}\pard\ls1\ilvl0 Bullet\par{\listtext 4.\tab}\pard\ls2 Four\par{\listtext 4.a\tab}\pard\ls2\ilvl1 Sub\par)"
          R"({\pntext 5)\tab}{\*\pn\pnlvlbody}\pard Legacy\par{\listtext 9.\tab}\pard\ls7 Unknown list\par})");
    convert_ok(path("in.rtf"), path("out/Editor.bin"), 8192);
    json doc = without_carried(model(path("out/Editor.bin"), "DOCY"));
    // Builds a list paragraph; id is the \ls override number written as a string, and lvl comes
    // from \ilvl.
    auto listed = [](const char* text, const char* id, int lvl) {
        json para = p({t(text)});
        para["props"] = {{"num", {{"id", id}, {"lvl", lvl}}}};
        return para;
    };
    EXPECT_EQ(doc["body"], json::array({listed("Bullet", "1", 0), listed("Four", "2", 0), listed("Sub", "2", 1), p({t("5)\tLegacy")}),
                                        p({t("9.\tUnknown list")})}))
        << doc["body"].dump();
    // Abstract definitions are keyed by \listid and numbering instances by \ls; an instance's
    // overrides are keyed by level.
    EXPECT_EQ(doc["numbering"], json::parse(R"({"abstract":{
        "10":{"levels":[{"fmt":"bullet","align":"left","start":1,"font":"Symbol","hanging":18,"left":36,"text":"\uf0b7"}]},
        "20":{"levels":[{"fmt":"decimal","start":1,"hanging":18,"left":36,"text":"%1."},{"fmt":"lowerLetter","start":1,"hanging":18,"left":72,"text":"%1.%2"}]}},
        "nums":{"1":{"abstract":"10"},"2":{"abstract":"20","overrides":{"0":{"start":4}}}}})"));

    convert_ok(path("out/Editor.bin"), path("back.rtf"), 68);
    convert_ok(path("back.rtf"), path("again/Editor.bin"), 8192);
    json again = without_carried(model(path("again/Editor.bin"), "DOCY"));
    EXPECT_EQ(again["body"], doc["body"]) << again["body"].dump();
    EXPECT_EQ(again["numbering"], doc["numbering"]);

    // Another program numbers the list we wrote: 4 by the override, then the second level.
    if (fs::exists("/usr/bin/soffice")) {
        // soffice keeps its profile inside the test directory and writes back.txt into txt/.
        std::string command = "cd '" + m_dir.string() + "' && /usr/bin/soffice -env:UserInstallation=file://" + m_dir.string() +
                              "/profile --headless --convert-to txt:Text --outdir txt back.rtf >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::string text = read(path("txt/back.txt"));
        EXPECT_NE(text.find("4. Four"), std::string::npos) << text;
        EXPECT_NE(text.find("4.a Sub"), std::string::npos) << text;
    }
}

TEST_F(Rtf, HeadersAndFootersRideAlongIntoRtfTargets) {
    write(path("in.rtf"), R"({\rtf1{\header\pard\qc Page head\par}{\footerf{\field{\*\fldinst PAGE}}\par}\pard Body\par})");
    convert_ok(path("in.rtf"), path("out/Editor.bin"), 8192);
    json doc = model(path("out/Editor.bin"), "DOCY");
    // Header and footer never appear in the body model; only "Body" does.
    EXPECT_EQ(without_carried(doc)["body"], json::array({p({t("Body")})}));
    convert_ok(path("out/Editor.bin"), path("back.rtf"), 68);
    std::string back = read(path("back.rtf"));
    // The header and footer groups must reappear in the written RTF byte for byte, including the
    // PAGE field.
    EXPECT_NE(back.find(R"({\header\pard\qc Page head\par})"), std::string::npos) << back;
    EXPECT_NE(back.find(R"({\footerf{\field{\*\fldinst PAGE}}\par})"), std::string::npos) << back;
}

TEST_F(Rtf, HostileFilesFailWithAClearReason) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\\rtf1 never closed \\par", "not balanced"},
        {"{\\rtf1 {\\b open}\\par", "not balanced"},
        {"{\\rtf1 closed twice}}", "goes on after"},
        {"{\\rtf1 a}{\\rtf1 b}", "goes on after"},
        {"{\\rtf1 " + std::string(100000, '{') + "deep" + std::string(100000, '}') + "}", "nests groups more than 512"},
    };
    // Each bad file must exit with code 1, name its reason on stderr and leave no Editor.bin
    // behind.
    for (const auto& [rtf, reason] : cases) {
        write(path("bad.rtf"), rtf);
        RunResult r = convert(path("bad.rtf"), path("out/Editor.bin"), 8192);
        EXPECT_EQ(r.exit_code, 1) << reason;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out/Editor.bin")));
    }
    // Deep but within the bound, and padding after the last group, are fine.
    write(path("deep.rtf"), "{\\rtf1 " + std::string(500, '{') + "deep" + std::string(500, '}') + "}\r\n\0"s);
    convert_ok(path("deep.rtf"), path("deep/Editor.bin"), 8192);
    // Nesting 500 deep reads as a single paragraph "deep", under the 512 bound.
    EXPECT_EQ(without_carried(model(path("deep/Editor.bin"), "DOCY"))["body"], json::array({p({t("deep")})}));
}

TEST_F(Rtf, OnlyWordDocumentsAreWrittenAsRtf) {
    // A spreadsheet model; converting it to RTF must fail with a message rather than write a file.
    write(path("w/Editor.bin"), R"(XLSY;v1;{"kind":"cell","sheets":[{"name":"S","cells":[]}]})");
    RunResult r = convert(path("w/Editor.bin"), path("out.rtf"), 68);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot be written as rtf"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace x2t_test
