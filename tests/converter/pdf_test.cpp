// PDF output: the text of every kind of document can be extracted again.
#include <functional>
#include <tuple>

#include "fixtures.h"
#include "support.h"

namespace x2t_test {
namespace {

// One document kind: the fixture package to open and the strings that must each turn up in the
// PDF's extracted text.
struct PdfCase {
    const char* name;
    std::function<std::string()> fixture;
    const char* extension;
    std::vector<std::string> texts;
};

// Prints only the case name when googletest reports a parameter.
void PrintTo(const PdfCase& c, std::ostream* os) { *os << c.name; }

class PdfOutput : public ConverterTest, public ::testing::WithParamInterface<PdfCase> {};

// Goes from package to Editor.bin with code 8192 and from there to PDF with 513, so the PDF is
// drawn from the model, not straight from the package.
TEST_P(PdfOutput, HoldsTheDocumentsText) {
    const PdfCase& c = GetParam();
    write(path(std::string("source.") + c.extension), c.fixture());
    convert_ok(path(std::string("source.") + c.extension), path("open/Editor.bin"), 8192);
    convert_ok(path("open/Editor.bin"), path("out.pdf"), 513);
    // Every PDF file starts with "%PDF-", so the first five bytes show a PDF was written before
    // any text is extracted.
    EXPECT_EQ(read(path("out.pdf")).substr(0, 5), "%PDF-");
    std::string text = pdf_text(path("out.pdf"));
    // Each string is checked on its own, so one missing string does not hide the others.
    for (const std::string& expected : c.texts) EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PdfOutput,
    ::testing::Values(PdfCase{"word", docx_fixture, "docx", {"Quarterly report", "Summary", "strong", "A2 second", "B1"}},
                      PdfCase{"cell", xlsx_fixture, "xlsx", {"Name", "12.5", "inline", "#DIV/0!", "second sheet"}},
                      PdfCase{"slide", pptx_fixture, "pptx", {"Welcome", "red", "line2", "grouped"}}),
    [](const auto& info) { return std::string(info.param.name); });

using PdfLayout = ConverterTest;

TEST_F(PdfLayout, LongDocumentsFlowOntoFurtherPagesWithoutLosingLines) {
    std::string text;
    for (int i = 1; i <= 150; ++i) text += "Line number " + std::to_string(i) + " of a long plain text document\n";
    write(path("long.txt"), text);
    // A plain-text source converts straight to PDF as well.
    convert_ok(path("long.txt"), path("long.pdf"), 513, {46, {}});
    std::string extracted = pdf_text(path("long.pdf"));
    // Form feeds in pdf_text's output are counted as page breaks, so at least three means the text
    // ran over several pages.
    EXPECT_GE(std::count(extracted.begin(), extracted.end(), '\f'), 3) << "expected several pages";
    // The trailing " of" stops "Line number 1" matching inside "Line number 15" or "Line number
    // 150".
    for (int i : {1, 75, 150}) EXPECT_NE(extracted.find("Line number " + std::to_string(i) + " of"), std::string::npos) << i;
}

// Footnotes sit at the foot of the page that holds their reference, numbered as the file says;
// endnotes follow the text.
TEST_F(PdfLayout, FootnotesGoToTheirPagesFootAndEndnotesAfterTheText) {
    // Builds an opaque inline with empty XML whose note member carries the footnote or endnote
    // body as one paragraph of text.
    auto note = [](const char* kind, const std::string& text) {
        return R"({"type":"opaque","xml":"","note":{"kind":")" + std::string(kind) + R"(","blocks":[{"type":"p","runs":[{"text":")" + text + R"("}]}]}})";
    };
    std::string body;
    for (int i = 1; i <= 90; ++i) {
        // Each filler text ends in a space, so "Filler 5 " cannot match "Filler 50 ".
        body += std::string(i > 1 ? "," : "") + R"({"type":"p","runs":[{"text":"Filler )" + std::to_string(i) + R"( "})";
        if (i == 5 || i == 70) body += "," + note("footnote", "Footnote of line " + std::to_string(i));
        if (i == 20) body += "," + note("endnote", "Endnote of line 20");
        body += "]}";
    }
    // noteNumbering asks for lower-case roman footnote numbers, so the first footnote is labelled
    // "i" and the second "ii".
    write(path("n/Editor.bin"), R"(DOCY;v1;{"kind":"word","noteNumbering":{"footnote":{"fmt":"lowerRoman"}},"body":[)" + body + "]}");
    convert_ok(path("n/Editor.bin"), path("n.pdf"), 513);
    std::vector<std::string> pages;
    std::string text = pdf_text(path("n.pdf"));
    // Splits the text at each form feed; the bound reaches text.size() so the piece after the last
    // form feed, possibly empty, is kept, and min turns a missing form feed into the end of the
    // text.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = std::min(text.find('\f', at), text.size());
        pages.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // Gives the index of the first page holding the needle, or -1 if none does.
    auto page_of = [&](const std::string& needle) {
        for (std::size_t k = 0; k < pages.size(); ++k)
            if (pages[k].find(needle) != std::string::npos) return static_cast<int>(k);
        return -1;
    };
    ASSERT_GE(page_of("Filler 70 "), 1) << "the document needs a second page";
    for (auto [line, note_text, label] : {std::tuple{"Filler 5 ", "Footnote of line 5", "i"}, std::tuple{"Filler 70 ", "Footnote of line 70", "ii"}}) {
        int k = page_of(line);
        EXPECT_EQ(page_of(note_text), k) << note_text;
        const std::string& page = pages[static_cast<std::size_t>(k)];
        // The note must start after the last "Filler " on its page, that is below all the body
        // text there.
        EXPECT_GT(page.find(note_text), page.rfind("Filler ")) << "below the page's text: " << page;
        // The label follows its filler text directly, as in "Filler 5 i".
        EXPECT_NE(page.find(std::string(line) + label), std::string::npos) << "the reference shows its number: " << page;
    }
    int last = page_of("Filler 90");
    // The endnote goes on the page with the last body line, and after that line.
    EXPECT_EQ(page_of("Endnote of line 20"), last);
    EXPECT_GT(pages[static_cast<std::size_t>(last)].find("Endnote of line 20"), pages[static_cast<std::size_t>(last)].find("Filler 90"));
}

// A presentation with no slides must still give a PDF whose extracted text holds nothing but form
// feeds, newlines and spaces.
TEST_F(PdfLayout, EmptyDocumentsStillGiveAValidPage) {
    write(path("s/Editor.bin"), R"(PPTY;v1;{"kind":"slide","slides":[]})");
    convert_ok(path("s/Editor.bin"), path("s.pdf"), 513);
    EXPECT_EQ(read(path("s.pdf")).substr(0, 5), "%PDF-");
    EXPECT_EQ(pdf_text(path("s.pdf")).find_first_not_of("\f\n "), std::string::npos);
}

// Slide text without a size of its own is drawn at the size the slide editor shows (18 pt), or
// at the size its paragraph inherits from its placeholder.
TEST_F(PdfLayout, SlideTextSizesMatchTheEditors) {
    // Pairs a word whose size comes from no run size, or from its paragraph base, with a word
    // given that size directly.
    struct Case {
        const char* plain;
        const char* sized;
    };
    write(path("s/Editor.bin"), R"(PPTY;v1;{"kind":"slide","slides":[{"shapes":[
        {"type":"text","x":20,"y":20,"width":600,"height":300,"paragraphs":[
          {"type":"p","runs":[{"text":"Unsized"}]},
          {"type":"p","runs":[{"text":"Eighteen","size":18}]},
          {"type":"p","base":{"size":40},"runs":[{"text":"Inherited"}]},
          {"type":"p","runs":[{"text":"Forty","size":40}]}]}]}]})");
    convert_ok(path("s/Editor.bin"), path("s.pdf"), 513);
    // Maps each drawn word to its height, so sizes are compared as they came out in the PDF.
    auto heights = pdf_word_heights(path("s.pdf"));
    for (const Case& c : {Case{"Unsized", "Eighteen"}, Case{"Inherited", "Forty"}}) {
        ASSERT_TRUE(heights.contains(c.plain) && heights.contains(c.sized)) << c.plain;
        // Unsized text must match 18 pt text, and text inheriting 40 from its paragraph base must
        // match 40 pt text, each within 0.5.
        EXPECT_NEAR(heights[c.plain], heights[c.sized], 0.5) << c.plain << " against " << c.sized;
    }
    // 40 against 18 is about 2.2 times, so heights over twice as large show both sizes took effect
    // rather than one fallback size.
    EXPECT_GT(heights["Forty"], heights["Eighteen"] * 2);
}

// Slide lists: bullets and numbers counted per level, as the slide editor shows them.
TEST_F(PdfLayout, SlideListsShowTheirBulletsAndNumbers) {
    // The first paragraph gets its '*' bullet from its base, two level-1 paragraphs are numbered
    // in arabic with a period, and the last switches bullets off.
    write(path("s/Editor.bin"), R"(PPTY;v1;{"kind":"slide","slides":[{"shapes":[
        {"type":"text","x":20,"y":20,"width":600,"height":300,"paragraphs":[
          {"type":"p","base":{"bullet":{"char":"*"}},"runs":[{"text":"Starred"}]},
          {"type":"p","level":1,"bullet":{"auto":"arabicPeriod"},"runs":[{"text":"Alpha"}]},
          {"type":"p","level":1,"bullet":{"auto":"arabicPeriod"},"runs":[{"text":"Beta"}]},
          {"type":"p","bullet":"none","runs":[{"text":"Bare"}]}]}]}]})");
    convert_ok(path("s/Editor.bin"), path("s.pdf"), 513);
    std::string text = pdf_text(path("s.pdf"));
    // Numbering starts at 1 for the first level-1 paragraph and counts to 2 for the next.
    for (const char* expected : {"* Starred", "1. Alpha", "2. Beta"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    // No "3." anywhere: the bulletless paragraph must not continue the numbering.
    EXPECT_EQ(text.find("3."), std::string::npos);
}

}  // namespace
}  // namespace x2t_test
