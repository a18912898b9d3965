/*
 * Tests base64_encode and base64_decode. The tests use known vectors for every padding case and
 * random round trips over lengths 0 to 299. They also check that malformed input is refused with a
 * message that names the bad length or the position of the first bad character.
 */
#include "base64.h"

#include <random>

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(Base64Test, KnownVectors)
{
    struct Case {
        std::string_view plain;
        std::string_view encoded;
    };
    Case const cases[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" }, { "\xff\xfe\xfd", "//79" }, { "\xfb\xef\xbe", "++++" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(base64_encode(c.plain), c.encoded);
        EXPECT_EQ(base64_decode(c.encoded), std::string(c.plain));
    }
}

TEST(Base64Test, RoundTripsEveryLengthAcrossTheVectorBlocks)
{
    // A fixed seed keeps the random bytes the same on every run.
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 300; ++length) {
        std::string bytes(length, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(random());
        auto encoded = base64_encode(bytes);
        // The padded length is rounded up to whole groups of four: for length 4, (4 + 2) / 3 * 4 =
        // 8.
        ASSERT_EQ(encoded.size(), (length + 2) / 3 * 4);
        auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded) << length;
        ASSERT_EQ(*decoded, bytes) << length;
    }
}

TEST(Base64Test, RefusesMalformedTextNamingThePosition)
{
    std::string long_text(200, 'A');
    long_text[150] = '*';
    struct Case {
        std::string text;
        std::string error;
    };
    // The length is checked before any character, so "Zm9v\n" reports its length of 5. Padding is
    // only allowed at the end, so "Zg==Zm9v" and "Z===" fail at their first "=". The URL-safe "-"
    // and "_" are refused. Positions count bytes: the two-byte é starts at byte 96.
    Case const cases[] = {
        { "Zg=", "invalid base64: the length 3 is not a multiple of 4" },
        { "Zg", "invalid base64: the length 2 is not a multiple of 4" },
        { "Z===", "invalid base64: unexpected character at position 1" },
        { "====", "invalid base64: unexpected character at position 0" },
        { "Zg==Zm9v", "invalid base64: unexpected character at position 2" },
        { "Zm 9", "invalid base64: unexpected character at position 2" },
        { "Zm9v\n", "invalid base64: the length 5 is not a multiple of 4" },
        { "Zm-_", "invalid base64: unexpected character at position 2" },
        { long_text, "invalid base64: unexpected character at position 150" },
        { std::string(96, 'A') + "\xC3\xA9" + "AA", "invalid base64: unexpected character at position 96" },
    };
    for (auto const& c : cases) {
        auto decoded = base64_decode(c.text);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error(), c.error);
    }
}

} // namespace
} // namespace vz
