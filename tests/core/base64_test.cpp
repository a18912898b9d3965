#include "base64.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(Base64Test, RoundTripsEveryTailLength)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    Case const cases[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" }, { std::string("\0\xff\xfe", 3), "AP/+" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(encode_base64(c.bytes), c.text);
        EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
    }
}

TEST(Base64Test, DecodingIsStrict)
{
    for (auto const* text : { "Zg", "Zg=", "Zg===", "Z===", "Zm9v\n", "Zm 9", "Zm9-", "Zm_v", "=Zm9", "Zh==", "Zm9=Zm9v" })
        EXPECT_FALSE(decode_base64(text)) << text;
}

} // namespace
} // namespace vz
