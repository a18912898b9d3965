#include "base64.h"

#include <array>
#include <fmt/format.h>

namespace vz {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> make_decode_table()
{
    std::array<signed char, 256> table {};
    table.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return table;
}

constexpr auto kDecode = make_decode_table();

} // namespace

std::string encode_base64(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back(kAlphabet[group & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t group = byte(i) << 16;
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.append("==");
    } else if (rest == 2) {
        std::uint32_t group = (byte(i) << 16) | (byte(i + 1) << 8);
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

Result<std::string> decode_base64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return fail(fmt::format("Invalid base64: the length {} is not a multiple of 4", text.size()));
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t padding = 0;
        if (last) {
            if (text[i + 3] == '=')
                padding = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            if (k >= 4 - padding) {
                group <<= 6;
                continue;
            }
            auto value = kDecode[static_cast<unsigned char>(text[i + k])];
            if (value < 0)
                return fail(fmt::format("Invalid base64: unexpected character at offset {}", i + k));
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Bits that padding drops must be zero, or two texts would decode to the same bytes.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
            return fail(fmt::format("Invalid base64: trailing bits before the padding at offset {}", i));
        out.push_back(static_cast<char>((group >> 16) & 0xFF));
        if (padding < 2)
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<char>(group & 0xFF));
    }
    return out;
}

} // namespace vz
