// Plain text and CSV in the four encodings and three delimiters, through Editor.bin and back.
#include "support.h"

namespace x2t_test {
namespace {

// Test-side encoders, deliberately independent of the converter's own.
std::u32string code_points(const std::string& utf8) {
    // Decodes well-formed UTF-8 only. The length comes from the leading byte alone and
    // continuation bytes are not checked, so the fixture strings must be valid. For example, "ü"
    // is C3 BC: len is 2, cp starts as 0x03, and (0x03 << 6) | 0x3C gives U+00FC.
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += cp;
        i += len;
    }
    return out;
}

// Encodes fixture text for one converter encoding code. 46 is UTF-8, with the three-byte mark when
// bom is set. 44 is windows-1252. 48 is UTF-16 with the low byte first, and any other code is
// UTF-16 with the high byte first.
std::string encode(const std::string& utf8, unsigned code, bool bom) {
    std::string out;
    if (code == 46) return (bom ? "\xEF\xBB\xBF" : "") + utf8;
    if (code == 44) {
        for (char32_t cp : code_points(utf8)) {
            // Of the code points above U+00FF, only these two map into the 0x80–0x9F range here.
            // Anything else fails the test instead of being encoded.
            if (cp == U'€') out += '\x80';
            else if (cp == U'Ÿ') out += '\x9F';
            else if (cp < 0x100) out += static_cast<char>(cp);
            else ADD_FAILURE() << "fixture text not in windows-1252";
        }
        return out;
    }
    // Appends one 16-bit unit in the byte order chosen by code. The BOM and both surrogates go
    // through here so they share that order.
    auto unit = [&](char16_t u) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        if (code == 48) out += {lo, hi};
        else out += {hi, lo};
    };
    if (bom) unit(0xFEFF);
    for (char32_t cp : code_points(utf8)) {
        // Characters above the BMP become a surrogate pair. For example, U+1F600 minus 0x10000 is
        // 0xF600. 0xF600 >> 10 is 0x3D, giving D83D, and 0xF600 & 0x3FF is 0x200, giving DE00.
        if (cp >= 0x10000) {
            unit(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            unit(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// The codes every TextRoundTrip test runs with. The suite name generator at the end turns each
// into a test-name suffix such as code46.
constexpr unsigned kEncodings[] = {46, 48, 49, 44};

class TextRoundTrip : public ConverterTest, public ::testing::WithParamInterface<unsigned> {};

// The empty line must survive as an empty paragraph, and the final "\n" must not add one, because
// the body size must equal lines.size().
TEST_P(TextRoundTrip, PlainTextKeepsEveryLineAndComesBackByteForByte) {
    const unsigned code = GetParam();
    const std::vector<std::string> lines = {"Grüße aus Köln", "Preis: 5 €", "", "tab\there", "Ÿ last"};
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    // UTF-16 text carries its byte-order mark; UTF-8 and windows-1252 plain text carry none.
    const std::string bytes = encode(text, code, code == 48 || code == 49);
    write(path("doc.txt"), bytes);

    convert_ok(path("doc.txt"), path("open/Editor.bin"), 8192, {code, {}});
    auto m = model(path("open/Editor.bin"), "DOCY");
    ASSERT_EQ(m["body"].size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string got;
        // A paragraph may be split into several runs, so the line text is compared as the
        // concatenation of all run texts.
        for (const auto& run : m["body"][i]["runs"]) got += run["text"].get<std::string>();
        EXPECT_EQ(got, lines[i]) << "line " << i;
    }

    // Saving back with the same encoding must reproduce the input exactly, including whether a
    // byte-order mark is present.
    convert_ok(path("open/Editor.bin"), path("saved.txt"), 69, {code, {}});
    EXPECT_EQ(read(path("saved.txt")), bytes);
}

TEST_P(TextRoundTrip, CsvKeepsCellsWithEachDelimiter) {
    const unsigned code = GetParam();
    // Each delimiter writes its own files, named by delimiter code, so the three passes do not
    // overwrite each other in the shared temporary folder.
    for (auto [delimiter_code, d] : {std::pair{1u, '\t'}, std::pair{2u, ';'}, std::pair{4u, ','}}) {
        SCOPED_TRACE("delimiter code " + std::to_string(delimiter_code));
        const std::string D(1, d);
        // Canonical CSV: quotes only where needed, LF after every row.
        std::string csv = "Name" + D + "\"Ort" + D + "Stadt\"" + D + "Note\n" +
                          "Jörg" + D + "Köln" + D + "\"said \"\"hi\"\"\"\n" +
                          "12.5" + D + "-3" + D + "\"two\nlines\"\n" +
                          "€" + D + D + "end\n";
        // CSV in UTF-8 and UTF-16 carries a byte-order mark.
        const std::string bytes = encode(csv, code, code != 44);
        const std::string name = "table" + std::to_string(delimiter_code);
        write(path(name + ".csv"), bytes);

        convert_ok(path(name + ".csv"), path(name + "/Editor.bin"), 8192, {code, delimiter_code});
        auto m = model(path(name + "/Editor.bin"), "XLSY");
        std::map<std::string, std::pair<std::string, std::string>> cells;
        for (const auto& c : m["sheets"][0]["cells"])
            cells[c["ref"]] = {c["value"].get<std::string>(), c["type"].get<std::string>()};
        // The quoted field B1 keeps the delimiter as text, and C2 turns doubled quotes into single
        // ones. C3 keeps its line break. B4 is empty and so has no cell at all. Only A3 and B3 are
        // typed as numbers.
        const std::map<std::string, std::pair<std::string, std::string>> expected = {
            {"A1", {"Name", "s"}},  {"B1", {"Ort" + D + "Stadt", "s"}}, {"C1", {"Note", "s"}},
            {"A2", {"Jörg", "s"}},  {"B2", {"Köln", "s"}},              {"C2", {"said \"hi\"", "s"}},
            {"A3", {"12.5", "n"}},  {"B3", {"-3", "n"}},                {"C3", {"two\nlines", "s"}},
            {"A4", {"€", "s"}},     {"C4", {"end", "s"}}};
        EXPECT_EQ(cells, expected);

        // Byte-for-byte equality holds only because the input was written in the canonical quoting
        // and line-break form described above.
        convert_ok(path(name + "/Editor.bin"), path(name + "-saved.csv"), 260, {code, delimiter_code});
        EXPECT_EQ(read(path(name + "-saved.csv")), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, TextRoundTrip, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return "code" + std::to_string(info.param); });

using TextEdges = ConverterTest;

TEST_F(TextEdges, Windows1252MapsTheC1RangeAndWritesQuestionMarksForWhatItCannotHold) {
    // Raw windows-1252 bytes with no options beyond the encoding. The expected text shows 0x80 and
    // 0x9F mapped to € and Ÿ, while 0x81 passes through as U+0081.
    write(path("in.txt"), "\x80\x81\x9F\xE9\n");
    convert_ok(path("in.txt"), path("o/Editor.bin"), 8192, {44, {}});
    auto m = model(path("o/Editor.bin"), "DOCY");
    EXPECT_EQ(m["body"][0]["runs"][0]["text"], "€\u0081Ÿé");

    // An Editor.bin written by hand: signature, version, then the JSON model, separated by
    // semicolons.
    write(path("cjk/Editor.bin"),
          R"(DOCY;v1;{"kind":"word","body":[{"type":"p","runs":[{"text":"€ 中文 é"}]}]})");
    convert_ok(path("cjk/Editor.bin"), path("out.txt"), 69, {44, {}});
    // Each of the two CJK characters becomes one "?", and the paragraph ends with "\n".
    EXPECT_EQ(read(path("out.txt")), "\x80 ?? \xE9\n");
}

TEST_F(TextEdges, WithoutTextOptionsTheEncodingIsSniffedAndCsvUsesCommas) {
    // UTF-16 with the high byte first and a byte-order mark, converted with no TextOptions at all.
    write(path("in.csv"), encode("a,b\nc\n", 49, true));
    convert_ok(path("in.csv"), path("o/Editor.bin"), 8192);
    auto cells = model(path("o/Editor.bin"), "XLSY")["sheets"][0]["cells"];
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[1]["value"], "b");
    EXPECT_EQ(cells[2]["ref"], "A2");

    convert_ok(path("o/Editor.bin"), path("plain.csv"), 260);
    // Saving with no options gives UTF-8 with a byte-order mark and commas, not the encoding the
    // file was read in.
    EXPECT_EQ(read(path("plain.csv")), "\xEF\xBB\xBF" "a,b\nc\n");
}

TEST_F(TextEdges, CsvLinesWithoutAFinalBreakAndCrLfBreaksReadTheSame) {
    // A CRLF break and no break after the last row, read with ';' as the delimiter.
    write(path("crlf.csv"), "x;1\r\ny;2");
    convert_ok(path("crlf.csv"), path("o/Editor.bin"), 8192, {46, 2});
    auto cells = model(path("o/Editor.bin"), "XLSY")["sheets"][0]["cells"];
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[3]["ref"], "B2");
    EXPECT_EQ(cells[3]["value"], "2");
}

TEST_F(TextEdges, OnlySpreadsheetsBecomeCsvButEveryKindBecomesText) {
    write(path("w/Editor.bin"), R"(DOCY;v1;{"kind":"word","body":[{"type":"p","runs":[{"text":"hello"}]}]})");
    // A word model cannot be saved as CSV. The run must fail and must leave no output file behind.
    RunResult r = convert(path("w/Editor.bin"), path("w.csv"), 260, {46, 4});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_FALSE(fs::exists(path("w.csv")));

    write(path("s/Editor.bin"),
          R"(PPTY;v1;{"kind":"slide","slides":[{"shapes":[{"type":"text","x":0,"y":0,"width":10,"height":10,)"
          R"("paragraphs":[{"type":"p","runs":[{"text":"slide text"}]}]}]}]})");
    // A slide model's text shapes are written out as plain text lines.
    convert_ok(path("s/Editor.bin"), path("s.txt"), 69, {46, {}});
    EXPECT_EQ(read(path("s.txt")), "slide text\n");
}

}  // namespace
}  // namespace x2t_test
