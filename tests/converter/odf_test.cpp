// OpenDocument: what each construct of a text, sheet or slide file reads as, round trips of the
// model through the package and flat forms, saving over the opened package, and broken files.
#include <cstdlib>

#include "support.h"

namespace x2t_test {
namespace {

using nlohmann::json;

// Namespace declarations, each with a leading space, spliced into the root element of every
// hand-built content.xml and styles.xml. The number prefix is not among them, so the data-style
// test inserts its own declaration before using number: elements.
const char* kNs =
    R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
    R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
    R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
    R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")"
    R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")"
    R"( xmlns:xlink="http://www.w3.org/1999/xlink")"
    R"( xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")"
    R"( xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0")";

// Wraps automatic styles and a body into a whole content.xml. body_kind names both the
// office:<kind> element and its closing tag, so text, spreadsheet, presentation and the chart kind
// used in the broken-files test all go through the same way.
std::string content(const std::string& automatic, const std::string& body_kind, const std::string& body) {
    return std::string("<?xml version=\"1.0\"?><office:document-content") + kNs + "><office:automatic-styles>" + automatic +
           "</office:automatic-styles><office:body><office:" + body_kind + ">" + body + "</office:" + body_kind +
           "></office:body></office:document-content>";
}

// Builds a zip with mimetype as the first entry and content.xml second. styles.xml is added only
// when a non-empty string is given, so an empty string means no styles part. The extra entries
// follow in the order passed and are moved out of the by-value vector.
std::string package(const char* mimetype, const std::string& content_xml, const std::string& styles_xml = "",
                    std::vector<std::pair<std::string, std::string>> more = {}) {
    std::vector<std::pair<std::string, std::string>> entries = {{"mimetype", mimetype}, {"content.xml", content_xml}};
    if (!styles_xml.empty()) entries.emplace_back("styles.xml", styles_xml);
    for (auto& e : more) entries.push_back(std::move(e));
    return make_zip(entries);
}

// Media types written into the mimetype entry. OdfLosses compares kSheet against a case's mimetype
// to choose the body kind, the flat target and the save code.
const char* kText = "application/vnd.oasis.opendocument.text";
const char* kSheet = "application/vnd.oasis.opendocument.spreadsheet";
const char* kSlides = "application/vnd.oasis.opendocument.presentation";

// Short forms for building expected paragraphs and runs. A null style or align is passed on
// unchanged, so p(runs) is a paragraph with neither.
json p(json runs, const char* style = nullptr, const char* align = nullptr) { return word_paragraph(std::move(runs), style, align); }
json t(const char* text, json format = json::object()) { return text_run(text, std::move(format)); }

// The model without the members OpenDocument files carry along.
json shown(json model) {
    // Applies without_carried first. Then it walks every object and array, erasing the odf
    // bookkeeping keys at each level before descending, so comparisons see only what the editor
    // shows.
    model = without_carried(std::move(model));
    // std::function lets the lambda call itself recursively. Erasing a key that is absent does
    // nothing, so every object is scrubbed without a check.
    std::function<void(json&)> strip = [&](json& node) {
        if (node.is_object()) {
            for (const char* key : {"odf", "odfKey", "odfSource", "odfList", "odfTable", "odfPage"}) node.erase(key);
            for (auto& [k, v] : node.items()) strip(v);
        } else if (node.is_array()) {
            for (auto& v : node) strip(v);
        }
    };
    strip(model);
    return model;
}

// One reading case. name labels the test, automatic goes inside office:automatic-styles and body
// inside office:text. expected is the model's body array after shown().
struct TextCase {
    const char* name;
    std::string automatic;
    std::string body;
    json expected;
};

std::vector<TextCase> text_cases() {
    // Shared automatic styles. P2 names its parent with the encoded space Heading_20_2, which the
    // Headings case expects to read as Heading2. T2's colour is lower case and its font family
    // quoted; Formatting expects them upper case and unquoted. The L1 number level uses the
    // delimiter x because num-suffix=")" contains the sequence that would end a plain raw string.
    const std::string styles =
        R"(<style:style style:name="P1" style:family="paragraph" style:parent-style-name="Standard"><style:paragraph-properties fo:text-align="center"/></style:style>)"
        R"(<style:style style:name="P2" style:family="paragraph" style:parent-style-name="Heading_20_2"/>)"
        R"(<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold" fo:font-style="italic"/></style:style>)"
        R"(<style:style style:name="T2" style:family="text"><style:text-properties style:text-underline-style="solid" style:text-line-through-style="solid" fo:font-size="14pt" fo:color="#1f3864" fo:font-family="'Liberation Mono'"/></style:style>)"
        R"(<text:list-style style:name="L1"><text:list-level-style-bullet text:level="1" text:bullet-char="-"/>)"
        R"x(<text:list-level-style-number text:level="2" style:num-format="a" style:num-suffix=")"/></text:list-style>)x"
        R"(<text:list-style style:name="L2"><text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="."/></text:list-style>)";
    // Worked expectations for the cases. In WhiteSpace, "  one \n  two" collapses to "one two",
    // text:s c=3 gives three spaces, the tab and line break become \t and \n, and the trailing
    // spaces drop. List markers arrive as their own run ending in a tab, with level 2 of L1
    // counting a), b) and L2 restarting at 1. In Tables, 2in becomes 144 points for each repeated
    // column, the header row reads as an ordinary first row, and the covered cell becomes one
    // empty paragraph. The note shows only its citation; the link, page number and bookmark leave
    // just their text.
    return {
        {"Formatting", styles,
         R"(<text:p text:style-name="P1">Plain <text:span text:style-name="T1">both</text:span><text:span text:style-name="T2">rest</text:span></text:p>)",
         json::array({p({t("Plain "), t("both", {{"bold", true}, {"italic", true}}),
                         t("rest", {{"underline", true}, {"strike", true}, {"size", 14}, {"font", "Liberation Mono"}, {"color", "1F3864"}})},
                        nullptr, "center")})},
        {"Headings", styles,
         R"(<text:h text:outline-level="3">By level</text:h><text:p text:style-name="P2">By style</text:p><text:p text:style-name="Title">Big</text:p>)",
         json::array({p({t("By level")}, "Heading3"), p({t("By style")}, "Heading2"), p({t("Big")}, "Title")})},
        {"WhiteSpace", "",
         "<text:p>  one \n  two<text:s text:c=\"3\"/>three<text:tab/>four<text:line-break/>five  </text:p>",
         json::array({p({t("one two   three\tfour\nfive")})})},
        {"ListsShowTheirMarkers", styles,
         R"(<text:list text:style-name="L1"><text:list-item><text:p>dash</text:p><text:list><text:list-item><text:p>sub</text:p></text:list-item>)"
         R"(<text:list-item><text:p>sub two</text:p></text:list-item></text:list></text:list-item></text:list>)"
         R"(<text:list text:style-name="L2"><text:list-item><text:p>one</text:p></text:list-item><text:list-item><text:p>two</text:p></text:list-item></text:list>)",
         json::array({p({t("-\t"), t("dash")}), p({t("a)\t"), t("sub")}), p({t("b)\t"), t("sub two")}),
                      p({t("1.\t"), t("one")}), p({t("2.\t"), t("two")})})},
        {"Tables", R"(<style:style style:name="C1" style:family="table-column"><style:table-column-properties style:column-width="2in"/></style:style>)",
         R"(<table:table><table:table-column table:style-name="C1" table:number-columns-repeated="2"/>)"
         R"(<table:table-header-rows><table:table-row><table:table-cell><text:p>h1</text:p></table:table-cell><table:table-cell><text:p>h2</text:p></table:table-cell></table:table-row></table:table-header-rows>)"
         R"(<table:table-row><table:table-cell><text:p>a</text:p><text:p>b</text:p></table:table-cell><table:covered-table-cell/></table:table-row></table:table>)",
         json::array({{{"type", "table"},
                       {"colWidths", {144, 144}},
                       {"rows", {{{{"blocks", {p({t("h1")})}}}, {{"blocks", {p({t("h2")})}}}},
                                 {{{"blocks", {p({t("a")}), p({t("b")})}}}, {{"blocks", {p(json::array())}}}}}}}})},
        {"NotesLinksAndFieldsShowTheirText", "",
         R"(<text:p>See<text:note text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>Hidden note</text:p></text:note-body></text:note> )"
         R"(<text:a xlink:href="http://x">link</text:a> page <text:page-number>3</text:page-number><text:bookmark text:name="b"/></text:p>)",
         json::array({p({t("See"), t("1"), t(" link page 3")})})},
    };
}

// Lets the test framework print a failing parameter by its name instead of by its raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Fixture combining the converter helpers with a TextCase parameter.
class OdtReading : public ConverterTest, public ::testing::WithParamInterface<TextCase> {};

// Each case writes a package holding only mimetype and content.xml, opens it into an Editor.bin,
// and compares the body after shown() with the expected array.
TEST_P(OdtReading, ReadsTheConstructIntoTheModel) {
    const TextCase& c = GetParam();
    write(path("in.odt"), package(kText, content(c.automatic, "text", c.body)));
    convert_ok(path("in.odt"), path("out/Editor.bin"), 8192);
    EXPECT_EQ(shown(model(path("out/Editor.bin"), "DOCY"))["body"], c.expected);
}

// The name generator uses each case's name, so names must be unique and made only of letters,
// digits and underscores, as test names require.
INSTANTIATE_TEST_SUITE_P(Cases, OdtReading, ::testing::ValuesIn(text_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

using Odf = ConverterTest;

// A text model touching each feature the writer handles. It has page size and margins in points,
// title and heading styles, and every run format including a fractional size of 15.5. It has a
// paragraph with leading and double spaces, a tab, a newline, characters XML must escape and
// multi-byte UTF-8 next to an inline picture. It also has a table with a fractional column width
// and a two-paragraph cell, and a trailing empty paragraph.
json word_model() {
    return {
        {"kind", "word"},
        {"page", {{"width", 612}, {"height", 792}, {"margin", {{"top", 36}, {"right", 54}, {"bottom", 36}, {"left", 54}}}}},
        {"body",
         {p({t("Title text")}, "Title", "center"),
          p({t("Heading")}, "Heading2"),
          p({t("plain "), t("bold", {{"bold", true}}), t("it", {{"italic", true}, {"underline", true}, {"strike", true}}),
             t(" sized", {{"font", "Liberation Mono"}, {"size", 15.5}, {"color", "1F3864"}})},
            nullptr, "justify"),
          p({t("  lead, two  spaces\ttab\nline <&> \xC3\xA9 \xF0\x9F\x98\x80"), {{"picture", "image.png"}, {"width", 30}, {"height", 20}}},
            nullptr, "right"),
          {{"type", "table"},
           {"colWidths", {100, 200.5}},
           {"rows", {{{{"blocks", {p({t("a")})}}}, {{"blocks", {p({t("b", {{"bold", true}})}), p({t("c")})}}}}}}},
          p(json::array())}},
    };
}

// For each target, the same model and picture are saved into the package or the flat form. The
// result is then opened into its own back- folder, so the two rounds never read each other's
// output.
TEST_F(Odf, TextDocumentsSurviveARoundTripThroughBothForms) {
    for (const char* target : {"doc.odt", "doc.fodt"}) {
        // Written again on every pass so each target starts from the same input, with the DOCY;v1;
        // prefix before the JSON.
        write(path("w/Editor.bin"), "DOCY;v1;" + word_model().dump());
        write(path("w/media/image.png"), tiny_png(9));
        convert_ok(path("w/Editor.bin"), path(target), 67);
        convert_ok(path(target), path(std::string("back-") + target + "/Editor.bin"), 8192);
        json back = shown(model(path(std::string("back-") + target + "/Editor.bin"), "DOCY"));
        json expected = word_model();
        // Page and body must come back equal to the model, not merely similar. The body dump in
        // the message shows where they part.
        EXPECT_EQ(back["page"], expected["page"]) << target;
        EXPECT_EQ(back["body"], expected["body"]) << target << ": " << back["body"].dump();
        // The picture's bytes must come back unchanged from both the package and the flat form.
        EXPECT_EQ(read(path(std::string("back-") + target + "/media/image.png")), tiny_png(9)) << target;
    }
}

TEST_F(Odf, SavingOverTheOpenedPackageKeepsWhatTheModelDoesNotShow) {
    // The running header lives only in styles.xml, which the model has no place for. The test
    // expects that part back byte for byte.
    const std::string styles = std::string("<?xml version=\"1.0\"?><office:document-styles") + kNs +
                               "><office:master-styles><style:master-page style:name=\"Standard\"><style:header><text:p>Running head</text:p>"
                               "</style:header></style:master-page></office:master-styles></office:document-styles>";
    const std::string list = R"(<text:list-style style:name="L1"><text:list-level-style-bullet text:level="1" text:bullet-char="*"/></text:list-style>)";
    // The bookmark in the first paragraph is dropped by the model, so it survives only if the
    // untouched paragraph is copied as read. The second paragraph is the one edited, and the list
    // uses L1 with a "*" bullet.
    const std::string body = R"(<text:p>Kept<text:bookmark text:name="mark"/> as it was</text:p><text:p>Changed here</text:p>)"
                             R"(<text:list text:style-name="L1"><text:list-item><text:p>item</text:p></text:list-item></text:list>)";
    // settings.xml is an extra part the converter is given no use for; it must reappear unchanged.
    write(path("in.odt"), package(kText, content(list, "text", body), styles, {{"settings.xml", "<settings/>"}}));
    convert_ok(path("in.odt"), path("w/Editor.bin"), 8192);
    json doc = model(path("w/Editor.bin"), "DOCY");
    // body[1] is "Changed here". Its first run's text is replaced in the model, which is written
    // back with the DOCY;v1; prefix before saving over the package.
    doc["body"][1]["runs"][0]["text"] = "Changed now";
    write(path("w/Editor.bin"), "DOCY;v1;" + doc.dump());
    convert_ok(path("w/Editor.bin"), path("out.odt"), 67);

    // package_parts splits the written zip into named parts so that each part can be compared on
    // its own.
    auto parts = package_parts(read(path("out.odt")));
    EXPECT_EQ(parts["styles.xml"], styles);
    EXPECT_EQ(parts["settings.xml"], "<settings/>");
    EXPECT_EQ(parts["mimetype"], kText);
    const std::string& out = parts["content.xml"];
    // Found verbatim with its bookmark, the unchanged paragraph was carried over as read.
    EXPECT_NE(out.find(R"(<text:p>Kept<text:bookmark text:name="mark"/> as it was</text:p>)"), std::string::npos) << out;
    EXPECT_NE(out.find("Changed now"), std::string::npos);
    // The list must also come back exactly as read, with no marker text added to its item.
    EXPECT_NE(out.find(R"(<text:list text:style-name="L1"><text:list-item><text:p>item</text:p></text:list-item></text:list>)"), std::string::npos) << out;
    // Opened again, the list shows one marker, not two.
    convert_ok(path("out.odt"), path("again/Editor.bin"), 8192);
    // body[2] holds one "*\t" marker run before the item text. A marker saved into the item as
    // text would show up as a second marker here.
    EXPECT_EQ(shown(model(path("again/Editor.bin"), "DOCY"))["body"][2], p({t("*\t"), t("item")}));
}

TEST_F(Odf, SpreadsheetsReadTypedValuesAndFormulas) {
    // Worked readings. The float's shown text "2,5" is ignored and office:value used. The
    // percentage keeps its fraction 0.25. The noon date-time reads as 45352.5, the .5 being half a
    // day. The row repeated twice, with two empty cells first, yields C2 and C3 both "twice".
    // PT06H reads as 0.25 of a day. The last row, repeated 1048570 times with 1024 empty cells,
    // yields no cells at all.
    const std::string body =
        R"(<table:table table:name="Data"><table:table-column table:number-columns-repeated="3"/>)"
        R"(<table:table-row><table:table-cell office:value-type="float" office:value="2.5"><text:p>2,5</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="percentage" office:value="0.25"><text:p>25%</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="date" office:date-value="2024-03-01T12:00:00"><text:p>1.3.24</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="string"><text:p>twice</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row><table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="time" office:time-value="PT06H00M00S"><text:p>06:00</text:p></table:table-cell>)"
        R"(<table:table-cell table:formula="of:=SUM([.A1:.B1]);[$'Other sheet'.$A$1]" office:value-type="float" office:value="3"><text:p>3</text:p></table:table-cell>)"
        R"(<table:table-cell table:formula="of:=1/0"><text:p>#DIV/0!</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="1024"/></table:table-row></table:table>)"
        R"(<table:table table:name="Other sheet"/>)";
    // Only mimetype and content.xml are packaged, with no automatic styles.
    write(path("in.ods"), package(kSheet, content("", "spreadsheet", body)));
    convert_ok(path("in.ods"), path("out/Editor.bin"), 8192);
    json sheets = shown(model(path("out/Editor.bin"), "XLSY"))["sheets"];
    // The empty table still counts as a sheet; C4's formula refers to it by name.
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0]["name"], "Data");
    EXPECT_EQ(sheets[1]["name"], "Other sheet");
    // Cells are listed row by row, left to right, with empty cells left out. The OpenFormula text
    // is rewritten: the of:= prefix goes, the brackets and leading dots around references go, ';'
    // between arguments becomes ',', and the sheet reference becomes 'Other sheet'!$A$1. D4 has a
    // formula but no value type, so its shown text becomes a value of type e.
    EXPECT_EQ(sheets[0]["cells"],
              json::parse(R"([{"ref":"A1","value":"2.5","type":"n"},{"ref":"B1","value":"0.25","type":"n"},)"
                          R"({"ref":"C1","value":"45352.5","type":"n"},{"ref":"C2","value":"twice","type":"s"},)"
                          R"({"ref":"C3","value":"twice","type":"s"},{"ref":"A4","value":"TRUE","type":"b"},)"
                          R"({"ref":"B4","value":"0.25","type":"n"},)"
                          R"({"ref":"C4","formula":"SUM(A1:B1),'Other sheet'!$A$1","value":"3","type":"n"},)"
                          R"({"ref":"D4","formula":"1/0","value":"#DIV/0!","type":"e"}])"));
}

TEST_F(Odf, FormulasAndSheetsSurviveARoundTripThroughBothForms) {
    // The book exercises what writing must escape or translate back. It has a column width keyed
    // by index, an exponent value kept as written, and a string with quotes, a comma and a
    // newline. It also has a formula whose string literal holds a comma that must not turn into an
    // argument separator, a range on another sheet, and a quoted sheet name with a space.
    json book = json::parse(R"J({"kind":"cell","sheets":[{"name":"My sheet","colWidths":{"1":120},"cells":[
        {"ref":"A1","value":"2","type":"n"},{"ref":"B1","value":"-3.5e-7","type":"n"},
        {"ref":"C1","formula":"SUM(A1:B1)*LOG10(A1)+$A$1","value":"2","type":"n"},
        {"ref":"A3","value":"a \"quoted\", text\nwith a break","type":"s"},{"ref":"D3","value":"FALSE","type":"b"},
        {"ref":"E3","formula":"IF(A1>1,\"x,y\",Two!B2:C3)","value":"x,y","type":"s"}]},
        {"name":"Two","cells":[{"ref":"B2","formula":"'My sheet'!A1&\"!\"","value":"2!","type":"s"}]}]})J");
    // Both forms start from the same Editor.bin and are opened into separate back- folders. The
    // sheets must equal the input exactly; only the read-back side goes through shown(), since the
    // input carries no odf keys.
    for (const char* target : {"book.ods", "book.fods"}) {
        write(path("w/Editor.bin"), "XLSY;v1;" + book.dump());
        convert_ok(path("w/Editor.bin"), path(target), 259);
        convert_ok(path(target), path(std::string("back-") + target + "/Editor.bin"), 8192);
        EXPECT_EQ(shown(model(path(std::string("back-") + target + "/Editor.bin"), "XLSY"))["sheets"], book["sheets"]) << target;
    }
}

// One data-style case. The markup defines a style called N, and in one case a helper style N maps
// to. code is the format code every cell reaching N must show.
struct NumberCase {
    const char* style;  // the data style, named N
    const char* code;   // the format code it reads as
};

// Worked pairs. decimal-places 3 with min-decimal-places 1 gives 0.0##, one fixed and two optional
// digits, and grouping adds #,##0. NP0 is the positive part reached through N's style:map for
// value()>=0, so it becomes the first section and N's own red form the second. A long year is yyyy
// and a plain one yy, and a textual long month is mmmm. truncate-on-overflow false wraps hours in
// [hh], two decimal places on seconds give ss.00, and text-content alone is @.
std::vector<NumberCase> number_cases() {
    return {
        {R"(<number:number-style style:name="N"><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>)", "#,##0.00"},
        {R"(<number:number-style style:name="N"><number:number number:decimal-places="0" number:min-integer-digits="1"/></number:number-style>)", "0"},
        {R"(<number:number-style style:name="N"><number:number number:decimal-places="3" number:min-decimal-places="1" number:min-integer-digits="1"/><number:text> kg</number:text></number:number-style>)", "0.0## \"kg\""},
        {R"(<number:percentage-style style:name="N"><number:number number:decimal-places="1" number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>)", "0.0%"},
        {R"(<number:currency-style style:name="N"><number:currency-symbol number:language="en" number:country="US">$</number:currency-symbol><number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:currency-style>)", "\"$\"#,##0.00"},
        {R"(<number:currency-style style:name="NP0" style:volatile="true"><number:number number:decimal-places="2" number:min-integer-digits="1"/><number:text> </number:text><number:currency-symbol>€</number:currency-symbol></number:currency-style>)"
         R"(<number:currency-style style:name="N"><style:text-properties fo:color="#ff0000"/><number:text>-</number:text><number:number number:decimal-places="2" number:min-integer-digits="1"/><number:text> </number:text><number:currency-symbol>€</number:currency-symbol><style:map style:condition="value()&gt;=0" style:apply-style-name="NP0"/></number:currency-style>)",
         "0.00 \"€\";[Red]-0.00 \"€\""},
        {R"(<number:number-style style:name="N"><number:scientific-number number:decimal-places="2" number:min-integer-digits="1" number:min-exponent-digits="2"/></number:number-style>)", "0.00E+00"},
        {R"(<number:date-style style:name="N"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>)", "yyyy-mm-dd"},
        {R"(<number:date-style style:name="N"><number:day-of-week/><number:text>, </number:text><number:day/><number:text>. </number:text><number:month number:textual="true" number:style="long"/><number:text> </number:text><number:year/></number:date-style>)", "ddd, d. mmmm yy"},
        {R"(<number:time-style style:name="N"><number:hours/><number:text>:</number:text><number:minutes number:style="long"/><number:text> </number:text><number:am-pm/></number:time-style>)", "h:mm AM/PM"},
        {R"(<number:time-style style:name="N" number:truncate-on-overflow="false"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long" number:decimal-places="2"/></number:time-style>)", "[hh]:mm:ss.00"},
        {R"(<number:text-style style:name="N"><number:text-content/></number:text-style>)", "@"},
    };
}

// Fixture combining the converter helpers with a NumberCase parameter.
class OdsNumberFormats : public Odf, public ::testing::WithParamInterface<NumberCase> {};

// The style is reached three ways: the cell's style, its style's parent, the column's default.
TEST_P(OdsNumberFormats, ReadAsTheirCodeAndWrittenBack) {
    const NumberCase& c = GetParam();
    // ce1 names the data style directly; ce2 reaches it only through its parent ce1.
    std::string styles = std::string(c.style) +
                         R"(<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N"/>)"
                         R"(<style:style style:name="ce2" style:family="table-cell" style:parent-style-name="ce1"/>)";
    // Column C carries ce1 as its default cell style, so C1 gets N without a style of its own. D1
    // names a Default style that is not defined here and lies past the three declared columns, so
    // it must get no format.
    std::string body =
        R"(<table:table table:name="S"><table:table-column/><table:table-column/><table:table-column table:default-cell-style-name="ce1"/>)"
        R"(<table:table-row><table:table-cell table:style-name="ce1" office:value-type="float" office:value="0.25"><text:p>x</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="ce2" office:value-type="float" office:value="2"><text:p>x</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="float" office:value="3"><text:p>x</text:p></table:table-cell>)"
        R"(<table:table-cell table:style-name="Default" office:value-type="float" office:value="4"><text:p>x</text:p></table:table-cell></table:table-row></table:table>)";
    std::string doc = content(styles, "spreadsheet", body);
    // The namespace list lacks the number prefix, so its declaration is inserted before
    // xmlns:office. A replace of zero characters is a plain insertion.
    doc.replace(doc.find(" xmlns:office"), 0, R"( xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0")");
    write(path("in.ods"), package(kSheet, doc));
    convert_ok(path("in.ods"), path("out/Editor.bin"), 8192);
    json cells = model(path("out/Editor.bin"), "XLSY")["sheets"][0]["cells"];
    ASSERT_EQ(cells.size(), 4u);
    // The first three cells, one per route, must each read as the code. value() gives an empty
    // string when a cell has no format member, so a missing format fails as a mismatch.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cells[i].value("format", ""), c.code) << cells[i]["ref"];
    EXPECT_FALSE(cells[3].contains("format"));
    // Written from the model into both forms and read back, each route must keep its code and D1
    // must stay without one.
    for (const char* target : {"back.ods", "back.fods"}) {
        convert_ok(path("out/Editor.bin"), path(target), 259);
        convert_ok(path(target), path(std::string("again-") + target + "/Editor.bin"), 8192);
        json again = model(path(std::string("again-") + target + "/Editor.bin"), "XLSY")["sheets"][0]["cells"];
        ASSERT_EQ(again.size(), 4u) << target;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(again[i].value("format", ""), c.code) << target;
        EXPECT_FALSE(again[3].contains("format")) << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OdsNumberFormats, ::testing::ValuesIn(number_cases()));

// A workbook opened from xlsx names its formats through its styles; the ods written shows them.
TEST_F(Odf, FormatsOfAnOpenedWorkbookAreWrittenIntoOds) {
    // Cells refer to formats by index through "style". A3 carries its own 0.00 beside style 2, and
    // its own format must win. Style 0 names General, which reads back as no format at all.
    write(path("w/Editor.bin"), R"(XLSY;v1;{"kind":"cell","formats":["General","0.0%","m/d/yyyy"],"sheets":[{"name":"S","cells":[)"
                                R"({"ref":"A1","value":"0.5","type":"n","style":1},{"ref":"A2","value":"45352","type":"n","style":2},)"
                                R"({"ref":"A3","value":"45352","type":"n","style":2,"format":"0.00"},{"ref":"A4","value":"1","type":"n","style":0}]}]})");
    convert_ok(path("w/Editor.bin"), path("book.ods"), 259);
    convert_ok(path("book.ods"), path("back/Editor.bin"), 8192);
    json cells = model(path("back/Editor.bin"), "XLSY")["sheets"][0]["cells"];
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].value("format", ""), "0.0%");
    EXPECT_EQ(cells[1].value("format", ""), "m/d/yyyy");
    EXPECT_EQ(cells[2].value("format", ""), "0.00");
    EXPECT_FALSE(cells[3].contains("format"));
}

// One cell-look case: the properties become the children of ce1, and look is the cellStyles entry
// A1 is expected to use.
struct LookCase {
    const char* name;
    std::string properties;  // the children of cell style "ce1"
    json look;               // what the cell shows
};

std::vector<LookCase> look_cases() {
    return {
        {"font", R"(<style:text-properties fo:font-weight="bold" fo:font-style="italic" style:text-underline-style="solid" fo:font-size="14pt" fo:color="#c9211e" style:font-name="Mono"/>)",
         {{"bold", true}, {"italic", true}, {"underline", true}, {"size", 14}, {"color", "C9211E"}, {"font", "Liberation Mono"}}},
        {"fill_wrap_valign", R"(<style:table-cell-properties fo:background-color="#ffff00" fo:wrap-option="wrap" style:vertical-align="middle"/>)",
         {{"fill", "FFFF00"}, {"wrap", true}, {"valign", "center"}}},
        {"borders", R"(<style:table-cell-properties fo:border="0.74pt solid #000000" fo:border-top="2.49pt solid #ff0000" fo:border-left="none" fo:border-bottom="0.74pt dashed #0000ff"/>)",
         {{"borders", {{"right", {{"style", "thin"}, {"color", "000000"}}}, {"top", {{"style", "thick"}, {"color", "FF0000"}}},
                       {"bottom", {{"style", "dashed"}, {"color", "0000FF"}}}}}}},
        {"alignment", R"(<style:table-cell-properties style:text-align-source="fix"/><style:paragraph-properties fo:text-align="end"/>)",
         {{"align", "right"}}},
        {"alignment_by_value_type", R"(<style:table-cell-properties style:text-align-source="value-type"/><style:paragraph-properties fo:text-align="end"/>)",
         json::object()},
        {"parent_switched_off", R"(<style:text-properties fo:font-weight="normal" fo:color="#00ff00"/>)", {{"color", "00FF00"}, {"size", 12}}},
    };
}

// Fixture combining the converter helpers with a LookCase parameter.
class OdsCellLooks : public Odf, public ::testing::WithParamInterface<LookCase> {};

// The look comes through the style's parent chain (a common style sets bold and the size) and is
// written back as automatic cell styles, in the package and the flat form.
TEST_P(OdsCellLooks, ReadIntoCellStylesAndWrittenBack) {
    const LookCase& c = GetParam();
    // Default sets 9pt, and Strong, a child of Default, sets bold and 12pt. In every case hung
    // under Default, its 9pt does not appear in the expected look.
    const std::string styles = std::string("<?xml version=\"1.0\"?><office:document-styles") + kNs +
                               R"(><office:font-face-decls><style:font-face style:name="Mono" svg:font-family="'Liberation Mono'"/></office:font-face-decls>)"
                               R"(<office:styles><style:style style:name="Default" style:family="table-cell"><style:text-properties fo:font-size="9pt"/></style:style>)"
                               R"(<style:style style:name="Strong" style:family="table-cell" style:parent-style-name="Default"><style:text-properties fo:font-weight="bold" fo:font-size="12pt"/></style:style>)"
                               "</office:styles></office:document-styles>";
    // Only parent_switched_off hangs ce1 under Strong; every other case hangs it under Default.
    const std::string automatic = R"(<style:style style:name="ce1" style:family="table-cell" style:parent-style-name=")" +
                                  std::string(c.name == std::string("parent_switched_off") ? "Strong" : "Default") + "\">" + c.properties + "</style:style>";
    // B1 uses the common Default style directly and serves as the plain-look reference.
    const std::string body = R"(<table:table table:name="S"><table:table-row><table:table-cell table:style-name="ce1" office:value-type="string"><text:p>x</text:p></table:table-cell>)"
                             R"(<table:table-cell table:style-name="Default" office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell></table:table-row></table:table>)";
    write(path("in.ods"), package(kSheet, content(automatic, "spreadsheet", body), styles));
    // Reads an Editor.bin, checks that there are two cells and that B1 has no style. It returns
    // the cellStyles entry that A1's style indexes, or an empty object when A1 has none, which is
    // what alignment_by_value_type expects.
    auto look_of = [&](const std::string& editor_bin) {
        json doc = model(path(editor_bin), "XLSY");
        json cells = doc["sheets"][0]["cells"];
        EXPECT_EQ(cells.size(), 2u);
        EXPECT_FALSE(cells[1].contains("style")) << "the default style is the plain look";
        return cells[0].contains("style") ? doc["cellStyles"][cells[0]["style"].get<int>()] : json::object();
    };
    convert_ok(path("in.ods"), path("out/Editor.bin"), 8192);
    EXPECT_EQ(look_of("out/Editor.bin"), c.look);
    // The look read from the input is saved into both forms and must read back the same from each.
    for (const char* target : {"back.ods", "back.fods"}) {
        convert_ok(path("out/Editor.bin"), path(target), 259);
        convert_ok(path(target), path(std::string("again-") + target + "/Editor.bin"), 8192);
        EXPECT_EQ(look_of(std::string("again-") + target + "/Editor.bin"), c.look) << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OdsCellLooks, ::testing::ValuesIn(look_cases()), [](const auto& info) { return info.param.name; });

// Saved over the opened package, a workbook keeps every other part byte for byte, an unchanged sheet
// as read, and in a changed sheet the row heights, hidden rows and the cells that did not change.
TEST_F(Odf, SpreadsheetsSavedOverTheirPackageKeepWhatDidNotChange) {
    // The master page's header exists only in styles.xml, which must come back byte for byte.
    const std::string styles = std::string("<?xml version=\"1.0\"?><office:document-styles") + kNs +
                               R"(><office:master-styles><style:master-page style:name="Default"><style:header><text:p>Head</text:p></style:header></style:master-page></office:master-styles></office:document-styles>)";
    // ro1 sets a row height and ce1 a red fill, both only as automatic styles of content.xml. They
    // survive only if the rows and cells that use them are kept.
    const std::string automatic =
        R"(<style:style style:name="ro1" style:family="table-row"><style:table-row-properties style:row-height="1.2cm"/></style:style>)"
        R"(<style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties fo:background-color="#ff0000"/></style:style>)";
    // The space before text:p is whitespace a rebuilt cell would not reproduce. Finding this
    // string in the output shows the unchanged sheet was copied as read.
    const std::string kept_sheet = R"(<table:table table:name="Kept"><table:table-column/><table:table-row><table:table-cell office:value-type="float" office:value="7"> <text:p>7</text:p></table:table-cell></table:table-row></table:table>)";
    // The first row of Edited, whose cells are not edited; it must appear verbatim with its row
    // and cell styles.
    const std::string kept_row = R"(<table:table-row table:style-name="ro1"><table:table-cell table:style-name="ce1" office:value-type="string"><text:p>red</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row>)";
    // Sheet Edited holds, in order, the kept row, a collapsed row holding A2 and B2, and three
    // repeated styled empty rows. The body also carries calculation settings before the sheets and
    // named expressions after them, neither of which the model shows.
    const std::string body = R"(<table:calculation-settings table:automatic-find-labels="false"/>)" + kept_sheet +
                             R"(<table:table table:name="Edited"><table:table-column table:number-columns-repeated="2"/>)" + kept_row +
                             R"(<table:table-row table:style-name="ro1" table:visibility="collapse"><table:table-cell table:style-name="ce1" office:value-type="string"><text:p>hidden</text:p></table:table-cell>)"
                             R"(<table:table-cell office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell></table:table-row>)"
                             R"(<table:table-row table:number-rows-repeated="3" table:style-name="ro1"><table:table-cell table:style-name="ce1" table:number-columns-repeated="2"/></table:table-row></table:table>)"
                             R"(<table:named-expressions><table:named-range table:name="n" table:base-cell-address="$Kept.$A$1" table:cell-range-address="$Kept.$A$1"/></table:named-expressions>)";
    const std::string png = tiny_png(7);
    const std::string manifest = R"(<?xml version="1.0"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/></manifest:manifest>)";
    // Every extra part, including an empty one and a binary thumbnail, must come back byte for
    // byte.
    write(path("in.ods"), package(kSheet, content(automatic, "spreadsheet", body), styles,
                                  {{"settings.xml", "<settings/>"}, {"meta.xml", "<meta/>"}, {"Thumbnails/thumbnail.png", png},
                                   {"Configurations2/accelerator/current.xml", ""}, {"META-INF/manifest.xml", manifest}}));
    convert_ok(path("in.ods"), path("w/Editor.bin"), 8192);
    json doc = model(path("w/Editor.bin"), "XLSY");
    // Edited reads as four cells A1, B1, A2 and B2; the styled empty cells in the repeated rows
    // give none.
    ASSERT_EQ(doc["sheets"][1]["cells"].size(), 4u) << doc.dump();
    doc["sheets"][1]["cells"][3]["value"] = "5";  // B2: 2 -> 5
    // A5 falls in the last of the three repeated rows, so saving must split that run of rows.
    doc["sheets"][1]["cells"].push_back({{"ref", "A5"}, {"value", "new"}, {"type", "s"}});
    write(path("w/Editor.bin"), "XLSY;v1;" + doc.dump());
    convert_ok(path("w/Editor.bin"), path("out.ods"), 259);

    // Both packages are split into parts so each untouched part can be compared with the input.
    auto before = package_parts(read(path("in.ods")));
    auto after = package_parts(read(path("out.ods")));
    for (const char* part : {"styles.xml", "settings.xml", "meta.xml", "Thumbnails/thumbnail.png", "Configurations2/accelerator/current.xml",
                             "META-INF/manifest.xml", "mimetype"})
        EXPECT_EQ(after[part], before[part]) << part;
    const std::string& out = after["content.xml"];
    // Besides the kept pieces, these strings check the split. The first two repeats stay a run of
    // two, written with the style before the repeat count. Row 5 is written on its own with ro1
    // and the new string cell, which carries no cell style.
    for (const std::string& kept : {std::string(R"(<table:calculation-settings table:automatic-find-labels="false"/>)"), kept_sheet, kept_row,
                                    std::string(R"(<table:table-row table:style-name="ro1" table:visibility="collapse"><table:table-cell table:style-name="ce1" office:value-type="string"><text:p>hidden</text:p></table:table-cell>)"),
                                    std::string(R"(<table:table-row table:style-name="ro1" table:number-rows-repeated="2"><table:table-cell table:style-name="ce1" table:number-columns-repeated="2"/></table:table-row>)"),
                                    std::string(R"(<table:table-row table:style-name="ro1"><table:table-cell office:value-type="string"><text:p>new</text:p></table:table-cell>)"),
                                    std::string(R"(<table:named-expressions>)")})
        EXPECT_NE(out.find(kept), std::string::npos) << kept << "\nin: " << out;
    // B2's new value appears as office:value="5" in the rewritten row.
    EXPECT_NE(out.find(R"(office:value="5")"), std::string::npos) << out;

    convert_ok(path("out.ods"), path("again/Editor.bin"), 8192);
    json again = model(path("again/Editor.bin"), "XLSY");
    // Reopened, the sheets and the cell styles equal the edited model, including A5 and the new
    // value.
    EXPECT_EQ(shown(again)["sheets"], shown(doc)["sheets"]);
    EXPECT_EQ(again["cellStyles"], doc["cellStyles"]);
}

// One loss case: the file's mimetype, its automatic styles and body, and the warnings expected, in
// order, on opening and on saving into another form.
struct LossCase {
    const char* name;
    const char* mimetype;
    std::string styles;  // automatic styles of the content
    std::string body;
    std::vector<std::string> warnings;
};

// Only two kinds of loss are expected to be named: a polygon, a shape without text, and a
// drawing-page fill. A bold cell, a data style, a page layout and an ellipse custom shape without
// text produce no warning.
std::vector<LossCase> loss_cases() {
    const std::string cell = R"(<table:table table:name="S"><table:table-row><table:table-cell table:style-name="ce1" office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row></table:table>)";
    // A text box carried by every presentation case, so that each page has something the model
    // keeps.
    const std::string text_frame = R"(<draw:frame svg:x="1cm" svg:y="1cm" svg:width="5cm" svg:height="2cm"><draw:text-box><text:p>Hello</text:p></draw:text-box></draw:frame>)";
    return {
        {"bold_cell", kSheet, R"(<style:style style:name="ce1" style:family="table-cell"><style:text-properties fo:font-weight="bold"/></style:style>)", cell, {}},
        {"number_format_only", kSheet, R"(<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N0"/>)", cell, {}},
        {"layout_and_shapes", kSlides, "",
         R"(<draw:page draw:name="p1" presentation:presentation-page-layout-name="AL1T0">)" + text_frame +
             R"(<draw:custom-shape svg:x="1cm" svg:y="4cm" svg:width="2cm" svg:height="2cm"><draw:enhanced-geometry draw:type="ellipse"/></draw:custom-shape></draw:page>)",
         {}},
        {"unknown_shape", kSlides, "",
         R"(<draw:page draw:name="p1">)" + text_frame +
             R"(<draw:polygon svg:x="1cm" svg:y="4cm" svg:width="2cm" svg:height="2cm" draw:points="0,0 10,10 0,10"/></draw:page>)",
         {"shapes without text are not kept"}},
        {"background", kSlides, R"(<style:style style:name="dp1" style:family="drawing-page"><style:drawing-page-properties draw:fill="solid" draw:fill-color="#336699"/></style:style>)",
         R"(<draw:page draw:name="p1" draw:style-name="dp1">)" + text_frame + "</draw:page>",
         {"master pages that draw something and slide backgrounds are not kept"}},
        {"text_only", kSlides, "", R"(<draw:page draw:name="p1">)" + text_frame + "</draw:page>", {}},
    };
}

// Fixture combining the converter helpers with a LossCase parameter.
class OdfLosses : public Odf, public ::testing::WithParamInterface<LossCase> {};

// Opening says once per kind what other formats do not keep, and so does saving into one of them;
// saving over the file's own package keeps all of it.
TEST_P(OdfLosses, EachKindIsNamedOnOpenAndOnSaveIntoAnotherForm) {
    const LossCase& c = GetParam();
    // The mimetype decides the body kind, the flat target and the save code used below.
    bool sheet = std::string_view(c.mimetype) == kSheet;
    write(path("in.odf"), package(c.mimetype, content(c.styles, sheet ? "spreadsheet" : "presentation", c.body)));
    std::string expected;
    // Each warning is expected once, as its own line prefixed "warning: ", in the listed order.
    for (const auto& w : c.warnings) expected += "warning: " + w + "\n";
    // Opening must succeed with exactly the expected warnings on stderr and nothing else.
    RunResult opened = convert(path("in.odf"), path("out/Editor.bin"), 8192);
    ASSERT_EQ(opened.exit_code, 0) << opened.err;
    EXPECT_EQ(opened.err, expected);
    const char* flat = sheet ? "again.fods" : "again.fodp";
    // Saving into the flat form counts as another form, so the same warnings are expected again.
    RunResult saved = convert(path("out/Editor.bin"), path(flat), sheet ? 259 : 131);
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    EXPECT_EQ(saved.err, expected);
    // Saving into the package form from the same model is expected to be silent.
    RunResult over = convert(path("out/Editor.bin"), path(sheet ? "again.ods" : "again.odp"), sheet ? 259 : 131);
    ASSERT_EQ(over.exit_code, 0) << over.err;
    EXPECT_EQ(over.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, OdfLosses, ::testing::ValuesIn(loss_cases()), [](const auto& info) { return info.param.name; });

TEST_F(Odf, PresentationsSurviveARoundTripThroughBothForms) {
    // The deck covers title placeholders with an empty run list, and a picture. It has preset
    // geometries including a line with only an outline, an explicit "none" fill and a plain filled
    // box, across the title, titleContent and blank layouts. Each must come back unchanged in both
    // forms.
    json deck = json::parse(R"({"kind":"slide","size":{"width":960,"height":540},"slides":[
        {"layout":"title","shapes":[{"type":"text","x":36,"y":30,"width":648,"height":80,"placeholder":"ctrTitle","paragraphs":[{"type":"p","align":"center","runs":[{"text":"Title","bold":true,"size":32}]}]},
                   {"type":"text","x":36,"y":130,"width":648,"height":80,"placeholder":"subTitle","paragraphs":[{"type":"p","runs":[]}]},
                   {"type":"picture","x":100,"y":120,"width":200,"height":150,"picture":"image.png"}]},
        {"layout":"titleContent","shapes":[{"type":"text","x":10,"y":20,"width":300,"height":40,"paragraphs":[{"type":"p","runs":[{"text":"one"}]},{"type":"p","runs":[{"text":"two"}]}]}]},
        {"layout":"blank","shapes":[
            {"type":"text","x":10,"y":20,"width":100,"height":60,"geometry":"ellipse","fill":"FF0000","outline":{"color":"0000FF","width":2},"paragraphs":[{"type":"p","runs":[{"text":"in shape"}]}]},
            {"type":"text","x":200,"y":20,"width":100,"height":50,"geometry":"line","outline":{"color":"000000","width":1},"paragraphs":[{"type":"p","runs":[]}]},
            {"type":"text","x":10,"y":200,"width":100,"height":60,"geometry":"rightArrow","fill":"none","paragraphs":[{"type":"p","runs":[]}]},
            {"type":"text","x":300,"y":200,"width":80,"height":60,"fill":"00FF00","paragraphs":[{"type":"p","runs":[]}]}]}]})");
    // Both forms start from the same model and picture and are opened into separate back- folders.
    for (const char* target : {"deck.odp", "deck.fodp"}) {
        write(path("w/Editor.bin"), "PPTY;v1;" + deck.dump());
        write(path("w/media/image.png"), tiny_png(3));
        convert_ok(path("w/Editor.bin"), path(target), 131);
        convert_ok(path(target), path(std::string("back-") + target + "/Editor.bin"), 8192);
        json back = shown(model(path(std::string("back-") + target + "/Editor.bin"), "PPTY"));
        EXPECT_EQ(back["size"], deck["size"]) << target;
        EXPECT_EQ(back["slides"], deck["slides"]) << target << ": " << back["slides"].dump();
        // The picture's bytes must come back unchanged from each form.
        EXPECT_EQ(read(path(std::string("back-") + target + "/media/image.png")), tiny_png(3));
    }
}

// A presentation written by another program: a master that draws, layouts, a page background,
// placeholders, preset and unknown shapes, notes. Saved over its package after an edit, every other
// part stays byte for byte, the unchanged page as read, and in the edited page all but the edit.
TEST_F(Odf, PresentationsSavedOverTheirPackageKeepLayoutsMastersAndShapes) {
    // The default graphic style fills with 729fcf, which the second page's ellipse, having no
    // style of its own, is expected to take. Layout AL1T1 holds a title and an outline
    // placeholder, and AL2T0 holds none. Master page Logo draws a picture, the kind of master the
    // opening warning names.
    const std::string styles = std::string("<?xml version=\"1.0\"?><office:document-styles") + kNs +
                               R"(><office:styles><style:default-style style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#729fcf" draw:stroke="solid" svg:stroke-color="#3465a4"/></style:default-style>)"
                               R"(<style:presentation-page-layout style:name="AL1T1"><presentation:placeholder presentation:object="title" svg:x="1cm" svg:y="1cm" svg:width="20cm" svg:height="3cm"/>)"
                               R"(<presentation:placeholder presentation:object="outline" svg:x="1cm" svg:y="5cm" svg:width="20cm" svg:height="10cm"/></style:presentation-page-layout>)"
                               R"(<style:presentation-page-layout style:name="AL2T0"/></office:styles>)"
                               R"(<office:master-styles><style:master-page style:name="Logo"><draw:frame svg:x="1cm" svg:y="1cm" svg:width="1cm" svg:height="1cm"><draw:image xlink:href="Pictures/logo.png"/></draw:frame></style:master-page></office:master-styles></office:document-styles>)";
    // dp1 fills the first page's background. gr1 turns the fill off and sets a red 0.1cm stroke,
    // read as 2.83 points (0.1 / 2.54 × 72). gr2 uses a gradient fill.
    const std::string automatic =
        R"(<style:style style:name="dp1" style:family="drawing-page"><style:drawing-page-properties draw:fill="solid" draw:fill-color="#336699"/></style:style>)"
        R"(<style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:fill="none" svg:stroke-color="#ff0000" svg:stroke-width="0.1cm"/></style:style>)"
        R"(<style:style style:name="gr2" style:family="graphic"><style:graphic-properties draw:fill="gradient"/></style:style>)";
    const std::string title = R"(<draw:frame presentation:class="title" svg:x="1cm" svg:y="1cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Heading</text:p></draw:text-box></draw:frame>)";
    // A preset star with gr1's look; it has no text yet reads as a shape with geometry star5.
    const std::string star = R"(<draw:custom-shape draw:style-name="gr1" svg:x="2cm" svg:y="12cm" svg:width="2cm" svg:height="2cm"><draw:enhanced-geometry draw:type="star5"/></draw:custom-shape>)";
    // A polygon, which is expected to read as an opaque shape and to trigger the warning for
    // shapes without text.
    const std::string polygon = R"(<draw:polygon draw:style-name="gr2" svg:x="5cm" svg:y="12cm" svg:width="2cm" svg:height="2cm" svg:viewBox="0 0 10 10" draw:points="0,0 10,10 0,10"/>)";
    // Speaker notes, which are not among the page's shapes but must come back verbatim when saving
    // over.
    const std::string notes = R"(<presentation:notes><draw:frame presentation:class="notes"><draw:text-box><text:p>Say this</text:p></draw:text-box></draw:frame></presentation:notes>)";
    const std::string second = R"(<draw:page draw:name="Second" draw:master-page-name="Logo" presentation:presentation-page-layout-name="AL2T0"><draw:ellipse svg:x="1cm" svg:y="1cm" svg:width="3cm" svg:height="2cm"/></draw:page>)";
    // The first page names dp1, the Logo master and AL1T1. The outline frame between the title and
    // the star is the one the test edits.
    const std::string body = R"(<draw:page draw:name="First" draw:style-name="dp1" draw:master-page-name="Logo" presentation:presentation-page-layout-name="AL1T1">)" + title +
                             R"(<draw:frame presentation:class="outline" svg:x="1cm" svg:y="5cm" svg:width="20cm" svg:height="6cm"><draw:text-box><text:p>Point</text:p></draw:text-box></draw:frame>)" +
                             star + polygon + notes + "</draw:page>" + second;
    write(path("in.odp"), package(kSlides, content(automatic, "presentation", body), styles,
                                  {{"Pictures/logo.png", tiny_png(5)}, {"settings.xml", "<settings/>"}}));
    RunResult opened = convert(path("in.odp"), path("w/Editor.bin"), 8192);
    ASSERT_EQ(opened.exit_code, 0) << opened.err;
    // Both kinds of loss are named once each, the master-and-background warning first.
    EXPECT_EQ(opened.err, "warning: master pages that draw something and slide backgrounds are not kept\nwarning: shapes without text are not kept\n");
    json doc = model(path("w/Editor.bin"), "PPTY");
    json slides = shown(doc)["slides"];
    ASSERT_EQ(slides.size(), 2u);
    // A layout with title and outline placeholders reads as titleContent, and the empty one as
    // blank.
    EXPECT_EQ(slides[0]["layout"], "titleContent");
    EXPECT_EQ(slides[1]["layout"], "blank");
    json shapes = slides[0]["shapes"];
    // The first page reads as four shapes: the title, the outline as body, the star, and the
    // polygon as an opaque shape.
    ASSERT_EQ(shapes.size(), 4u) << shapes.dump();
    EXPECT_EQ(shapes[0]["placeholder"], "title");
    EXPECT_EQ(shapes[1]["placeholder"], "body");
    EXPECT_EQ(shapes[2]["geometry"], "star5");
    EXPECT_EQ(shapes[2]["fill"], "none");
    EXPECT_EQ(shapes[2]["outline"], (json{{"color", "FF0000"}, {"width", 2.83}}));
    EXPECT_EQ(shapes[3]["type"], "opaque");
    EXPECT_EQ(slides[1]["shapes"][0]["geometry"], "ellipse");
    EXPECT_EQ(slides[1]["shapes"][0]["fill"], "729FCF") << "the default graphic style fills it";

    // shapes[1] is the outline placeholder; only its first run's text changes before saving over.
    doc["slides"][0]["shapes"][1]["paragraphs"][0]["runs"][0]["text"] = "Edited point";
    write(path("w/Editor.bin"), "PPTY;v1;" + doc.dump());
    RunResult saved = convert(path("w/Editor.bin"), path("out.odp"), 131);
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    // Saving over its own package names no losses.
    EXPECT_EQ(saved.err, "");
    auto before = package_parts(read(path("in.odp")));
    auto after = package_parts(read(path("out.odp")));
    // Untouched parts, the master's picture included, must come back byte for byte.
    for (const char* part : {"styles.xml", "settings.xml", "Pictures/logo.png", "mimetype"}) EXPECT_EQ(after[part], before[part]) << part;
    const std::string& out = after["content.xml"];
    // The page opening with the title, the star and polygon together, and the notes through the
    // whole second page must all appear as read around the edited outline.
    for (const std::string& kept : {R"(<draw:page draw:name="First" draw:style-name="dp1" draw:master-page-name="Logo" presentation:presentation-page-layout-name="AL1T1">)" + title,
                                    star + polygon, notes + "</draw:page>" + second})
        EXPECT_NE(out.find(kept), std::string::npos) << kept << "\nin: " << out;
    EXPECT_NE(out.find("Edited point"), std::string::npos) << out;
    convert_ok(path("out.odp"), path("again/Editor.bin"), 8192);
    // Reopened, the slides equal the edited model once both sides go through shown().
    EXPECT_EQ(shown(model(path("again/Editor.bin"), "PPTY"))["slides"], shown(doc)["slides"]);
}

TEST_F(Odf, BrokenFilesFailWithAClearReason) {
    // Each case pairs a file name, its bytes and a phrase the error must contain: truncated XML in
    // the package and flat forms, a package without content.xml, a chart body, and a paragraph
    // with 300 nested spans.
    const std::vector<std::tuple<const char*, std::string, const char*>> cases = {
        {"bad.odt", package(kText, "<office:document-content><office:body>"), "not well-formed"},
        {"nocontent.odt", make_zip({{"mimetype", kText}, {"styles.xml", "<x/>"}}), "content.xml"},
        {"chart.odt", package(kText, content("", "chart", "")), "kind the converter does not read"},
        {"deep.odt", package(kText, content("", "text", [] {
             // Builds a paragraph with 300 opening spans followed by 300 closing ones, so the XML
             // is well formed and only its depth is at issue.
             std::string s = "<text:p>";
             for (int i = 0; i < 300; ++i) s += "<text:span>";
             for (int i = 0; i < 300; ++i) s += "</text:span>";
             return s + "</text:p>";
         }())), "nests elements"},
        {"bad.fodt", std::string("<?xml version=\"1.0\"?><office:document") + kNs + "><office:body><office:text>", "not well-formed"},
    };
    // Every case converts to the same out/Editor.bin. It must exit with code 1, name its reason,
    // and leave no output behind, checked after each case.
    for (const auto& [name, bytes, reason] : cases) {
        write(path(name), bytes);
        RunResult r = convert(path(name), path("out/Editor.bin"), 8192);
        EXPECT_EQ(r.exit_code, 1) << name;
        EXPECT_NE(r.err.find(reason), std::string::npos) << name << ": " << r.err;
        EXPECT_FALSE(fs::exists(path("out/Editor.bin")));
    }
}

// Another program reads what we write, when the machine has LibreOffice.
TEST_F(Odf, LibreOfficeReadsTheFilesWeWrite) {
    // Skipped unless soffice is at this fixed path.
    if (!fs::exists("/usr/bin/soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    write(path("w/Editor.bin"), "DOCY;v1;" + word_model().dump());
    write(path("w/media/image.png"), tiny_png(9));
    // The same text model is saved into both doc.odt and doc.rtf, and both are handed to soffice.
    convert_ok(path("w/Editor.bin"), path("doc.odt"), 67);
    convert_ok(path("w/Editor.bin"), path("doc.rtf"), 68);
    // Sheet S holds a number, a formula, a percentage, a date and a negative number with a
    // two-section format. Sheet Looks has one cell whose style 1 is bold, red, yellow-filled and
    // centred.
    write(path("s/Editor.bin"), R"(XLSY;v1;{"kind":"cell","sheets":[{"name":"S","cells":[{"ref":"A1","value":"4","type":"n"},{"ref":"A2","formula":"A1*2","value":"8","type":"n"},)"
                                R"({"ref":"A3","value":"0.25","type":"n","format":"0.0%"},{"ref":"A4","value":"45352","type":"n","format":"yyyy-mm-dd"},)"
                                R"J({"ref":"A5","value":"-2","type":"n","format":"0.00;(0.00)"}]},)J"
                                R"({"name":"Looks","cells":[{"ref":"A1","value":"styled","type":"s","style":1}]}],)"
                                R"("cellStyles":[{},{"bold":true,"color":"C9211E","fill":"FFFF00","align":"center"}]})");
    convert_ok(path("s/Editor.bin"), path("book.ods"), 259);
    // soffice runs three times, each with a profile inside the test folder and its output
    // discarded. The && chain stops at the first failing step, and std::system then returns
    // non-zero.
    std::string command = "cd '" + m_dir.string() + "' && /usr/bin/soffice -env:UserInstallation=file://" + m_dir.string() +
                          "/profile --headless --convert-to txt:Text --outdir txt doc.odt doc.rtf >/dev/null 2>&1 && "
                          "/usr/bin/soffice -env:UserInstallation=file://" + m_dir.string() +
                          "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true' --outdir csv book.ods >/dev/null 2>&1 && "
                          "/usr/bin/soffice -env:UserInstallation=file://" + m_dir.string() +
                          "/profile --headless --convert-to html --outdir html book.ods >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Only txt/doc.txt is checked. It must contain the title, the heading, the run texts and the
    // table cell texts.
    for (const char* txt : {"txt/doc.txt"}) {
        std::string text = read(path(txt));
        for (const char* word : {"Title text", "Heading", "bold", "sized", "lead, two", "a", "c"})
            EXPECT_NE(text.find(word), std::string::npos) << txt << " lacks " << word << ": " << text;
    }
    // In the CSV, the formula shows as 8 and the percentage as 25.0%. The date shows by its
    // yyyy-mm-dd format, and -2 goes through the second section as (2.00).
    EXPECT_EQ(read(path("csv/book.csv")), "4\n8\n25.0%\n2024-03-01\n(2.00)\n");
    // The cell's look: centred on yellow, bold and red.
    std::string html = read(path("html/book.html"));
    // The styled cell must come out centred on a yellow fill, bold and in red.
    EXPECT_NE(html.find(R"(align="center" bgcolor="#FFFF00"><b><font color="#C9211E">styled)"), std::string::npos) << html;
}

}  // namespace
}  // namespace x2t_test
