/*
 * Checks the UTF-8 helpers: strict validation, lossy repair that puts a replacement sequence where
 * bytes are bad, and cutting text to a byte limit without splitting a character.
 */
#include "utf8.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(Utf8Test, RejectsMalformedSequences)
{
    EXPECT_TRUE(is_valid_utf8("plain ● text"));
    for (std::string_view bad : { "\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80" })
        EXPECT_FALSE(is_valid_utf8(bad)) << bad.size();
}

TEST(Utf8Test, LossyDecodingReplacesEachBadByte)
{
    EXPECT_EQ(utf8_lossy("ok \xE2\x82\xAC"), "ok \xE2\x82\xAC");
    EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(CutUtf8Test, CutsOnACharacterBoundary)
{
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    std::string const euro = "\xE2\x82\xAC"; // three bytes
    // Since euro is three bytes, "ab" + euro is five bytes: a limit of 4 falls inside the euro and
    // cuts back to "ab", 5 keeps it all, and a limit inside the first character gives an empty
    // string.
    Case const cases[] = {
        { "abc", 3, "abc" },
        { "abcd", 3, "abc" },
        { "ab" + euro, 4, "ab" },
        { "ab" + euro, 5, "ab" + euro },
        { "a" + euro + "b", 3, "a" },
        { euro, 0, "" },
        { "\xF0\x9F\x98\x80z", 3, "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(cut_utf8(c.text, c.limit), c.expected) << c.text << " / " << c.limit;
}

} // namespace
} // namespace vz
