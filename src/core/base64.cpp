/*
 * Encodes bytes to padded base64 and decodes base64 back, choosing at run time between scalar
 * loops and AVX2 loops. Both directions size the output once through uninitialized_string. The
 * AVX2 routine then takes as much input as it can, and a scalar loop continues at the same offset.
 * The encoder then writes the one or two leftover bytes with '=' padding, while the decoder
 * handles the last padded group apart. Each AVX2 routine answers how many input bytes it consumed,
 * always a whole number of groups, so the scalar code's output position follows from that count.
 */
#include "base64.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>
#include <immintrin.h>
#include <sys/mman.h>

namespace vz {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each of the 64 alphabet characters to its six-bit value and every other byte to -1, so '='
// also reads as -1 and is caught by the same check as any stray character.
constexpr std::array<std::int8_t, 256> make_decode_table()
{
    std::array<std::int8_t, 256> table {};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kDecode = make_decode_table();

// Scalar encoding of whole groups of three bytes; answers how many bytes it consumed.
std::size_t encode_scalar(unsigned char const* in, std::size_t length, char* out)
{
    std::size_t i = 0;
    // Example: 7 bytes run two rounds, consuming 6 and writing 8 characters; the seventh byte is
    // left for the padded tail in base64_encode.
    for (; i + 3 <= length; i += 3, out += 4) {
        std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out[0] = kAlphabet[(v >> 18) & 63];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = kAlphabet[(v >> 6) & 63];
        out[3] = kAlphabet[v & 63];
    }
    return i;
}

[[gnu::target("avx2")]] __m256i encode_reshuffle(__m256i input)
{
    __m256i in = _mm256_shuffle_epi8(input, _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1, 14, 15, 13, 14, 11, 12,
                                                            10, 11, 8, 9, 7, 8, 5, 6, 4, 5));
    __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00));
    __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0));
    __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(t1, t3);
}

[[gnu::target("avx2")]] __m256i encode_translate(__m256i in)
{
    __m256i lut = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4, -4, -4, -4, -4, -4, -4, -4,
                                   -4, -4, -19, -16, 0, 0);
    __m256i indices = _mm256_subs_epu8(in, _mm256_set1_epi8(51));
    __m256i mask = _mm256_cmpgt_epi8(in, _mm256_set1_epi8(25));
    indices = _mm256_sub_epi8(indices, mask);
    return _mm256_add_epi8(in, _mm256_shuffle_epi8(lut, indices));
}

// Encodes 24 input bytes into 32 characters per step. The load starts 4 bytes before the group,
// so two groups go through the scalar path first and the loop needs 4 spare bytes after a group.
[[gnu::target("avx2")]] std::size_t encode_avx2(unsigned char const* in, std::size_t length, char* out)
{
    // Example: for 100 bytes the scalar pass takes 6, then the loop encodes the groups at 6, 30
    // and 54 and stops at 78, because one more load would read up to byte 106; base64_encode
    // finishes the last 22 bytes.
    std::size_t done = encode_scalar(in, std::min<std::size_t>(length, 6), out);
    std::size_t written = done / 3 * 4;
    // done >= 4 fails when the input is shorter than 6 bytes, which keeps the load from starting
    // before the buffer; the second bound keeps its last byte, at done + 28, inside the input.
    while (done >= 4 && done + 28 <= length) {
        __m256i block = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(in + done - 4));
        // The 32 characters always fit: done + 28 <= length means at least 24 more input bytes
        // remain, and so at least 32 more output characters.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), encode_translate(encode_reshuffle(block)));
        done += 24;
        written += 32;
    }
    return done;
}

[[gnu::target("avx2")]] __m256i decode_reshuffle(__m256i in)
{
    __m256i merged = _mm256_maddubs_epi16(in, _mm256_set1_epi32(0x01400140));
    __m256i out = _mm256_madd_epi16(merged, _mm256_set1_epi32(0x00011000));
    out = _mm256_shuffle_epi8(out, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14,
                                                    13, 12, -1, -1, -1, -1));
    return _mm256_permutevar8x32_epi32(out, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1));
}

// Decodes 32 characters into 24 bytes per step; stops at the first block holding anything but
// the 64 alphabet characters and leaves it to the scalar decoder, which names the position.
// Each store writes 32 bytes, so it keeps a margin before the end of the output.
[[gnu::target("avx2")]] std::size_t decode_avx2(char const* in, std::size_t length, unsigned char* out)
{
    __m256i const lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                                            0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    __m256i const lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                                            0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    __m256i const lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65, -65, -71, -71, 0,
                                              0, 0, 0, 0, 0, 0, 0);
    __m256i const mask_2f = _mm256_set1_epi8(0x2f);
    std::size_t done = 0;
    // Requiring 64 characters left, not 32, keeps every 32-byte store inside the output: with done
    // + 64 <= length the store ends at least 16 bytes before length / 4 * 3, more than the two
    // bytes padding can remove. It also never reaches the last group, where padding lives.
    while (done + 64 <= length) {
        __m256i text = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(in + done));
        __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask_2f);
        __m256i lo_nibbles = _mm256_and_si256(text, mask_2f);
        __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
        __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
        // A nonzero overlap of the two lookups marks a character outside the alphabet somewhere in
        // these 32, and the whole block is left to the scalar loop.
        if (!_mm256_testz_si256(lo, hi))
            break;
        __m256i eq_2f = _mm256_cmpeq_epi8(text, mask_2f);
        __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(eq_2f, hi_nibbles));
        // Only 24 of the 32 stored bytes are output; the bytes past them are overwritten by the
        // next store or by the scalar loop, which starts at the returned offset.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done / 4 * 3), decode_reshuffle(_mm256_add_epi8(text, roll)));
        done += 32;
    }
    return done;
}

bool has_avx2()
{
    // The CPU check runs once, on the first call, and its answer is reused by every later encode
    // and decode.
    static bool const available = __builtin_cpu_supports("avx2");
    return available;
}

} // namespace

namespace {

// Sized without filling: every byte is written by the coder, and zeroing half a gigabyte first
// would cost as much as the coding itself.
std::string uninitialized_string(std::size_t size)
{
    std::string out;
    // The size is captured: g++ 12 hands the callback the capacity rather than the size asked for.
    out.resize_and_overwrite(size, [size](char* data, std::size_t) {
        // A fresh buffer of hundreds of megabytes costs more in page faults than in coding; huge
        // pages take one fault per 2 MiB instead of one per 4 KiB.
        constexpr std::uintptr_t kHugePage = 2u << 20;
        // Only buffers of at least 8 MiB are advised. begin rounds the start up and end rounds the
        // end down to 2 MiB boundaries, so only whole huge pages inside the buffer are marked.
        // Example: a 9 MiB buffer starting 1 MiB past a boundary gets the 8 MiB from the next
        // boundary on.
        if (size >= 4 * kHugePage) {
            auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
            auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
            if (end > begin)
                ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        }
        // Returning size makes it the string's length; its bytes stay unwritten until the coder
        // fills them.
        return size;
    });
    return out;
}

} // namespace

std::string base64_encode(std::span<unsigned char const> bytes)
{
    // Every 3 input bytes, or the part of a group left at the end, give 4 characters: 10 bytes
    // need (10 + 2) / 3 * 4 = 16.
    auto out = uninitialized_string((bytes.size() + 2) / 3 * 4);
    auto const* in = bytes.data();
    // Without AVX2 the scalar loop below starts at 0 and does every whole group.
    std::size_t done = has_avx2() ? encode_avx2(in, bytes.size(), out.data()) : 0;
    // done stays a multiple of 3 after both passes, so done / 3 * 4 is where the characters
    // written so far end.
    done += encode_scalar(in + done, bytes.size() - done, out.data() + done / 3 * 4);
    char* tail = out.data() + done / 3 * 4;
    std::size_t rest = bytes.size() - done;
    // One leftover byte gives two characters and '=='; two give three characters and '='. With 10
    // bytes, done is 9 and rest is 1, so the output ends in '=='.
    if (rest == 1) {
        std::uint32_t v = in[done] << 16;
        tail[0] = kAlphabet[(v >> 18) & 63];
        tail[1] = kAlphabet[(v >> 12) & 63];
        tail[2] = '=';
        tail[3] = '=';
    } else if (rest == 2) {
        std::uint32_t v = (in[done] << 16) | (in[done + 1] << 8);
        tail[0] = kAlphabet[(v >> 18) & 63];
        tail[1] = kAlphabet[(v >> 12) & 63];
        tail[2] = kAlphabet[(v >> 6) & 63];
        tail[3] = '=';
    }
    return out;
}

std::string base64_encode(std::string_view bytes)
{
    return base64_encode(std::span(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size()));
}

Result<std::string> base64_decode(std::string_view text)
{
    // Only lengths divisible by 4 pass, so unpadded base64 is refused before any decoding.
    if (text.size() % 4 != 0)
        return fail(fmt::format("invalid base64: the length {} is not a multiple of 4", text.size()));
    std::size_t padding = 0;
    // Non-empty text here has at least four characters, so text[size - 2] exists; a second '='
    // before the last one gives padding 2.
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;

    // Example: an 8-character text ending in one '=' decodes to 8 / 4 * 3 - 1 = 5 bytes.
    auto out = uninitialized_string(text.size() / 4 * 3 - padding);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    std::size_t done = has_avx2() ? decode_avx2(text.data(), text.size(), bytes) : 0;

    auto bad = [&](std::size_t position) {
        return fail(fmt::format("invalid base64: unexpected character at position {}", position));
    };
    // The padded last group is kept out of the main loop, where its '=' would read as -1. Text
    // without padding runs the loop to the end; empty text runs nothing and returns an empty
    // string.
    std::size_t const body_end = text.size() - (padding ? 4 : 0);
    // The loop resumes where decode_avx2 stopped, so a block the vector path rejected is checked
    // here one character at a time, and the error names the first bad position in the whole text.
    for (std::size_t i = done; i < body_end; i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            auto digit = kDecode[static_cast<unsigned char>(text[i + k])];
            if (digit < 0)
                return bad(i + k);
            v = (v << 6) | static_cast<std::uint32_t>(digit);
        }
        auto* o = bytes + i / 4 * 3;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
    }
    if (padding) {
        std::size_t i = body_end;
        std::uint32_t v = 0;
        // Padding 1 leaves three digits, 18 bits: v >> 10 and v >> 2 give the two bytes, dropping
        // 2 low bits. Padding 2 leaves two digits, 12 bits: v >> 4 gives the single byte, dropping
        // 4.
        std::size_t digits = 4 - padding;
        for (std::size_t k = 0; k < digits; ++k) {
            auto digit = kDecode[static_cast<unsigned char>(text[i + k])];
            if (digit < 0)
                return bad(i + k);
            v = (v << 6) | static_cast<std::uint32_t>(digit);
        }
        auto* o = bytes + i / 4 * 3;
        if (padding == 1) {
            o[0] = static_cast<unsigned char>(v >> 10);
            o[1] = static_cast<unsigned char>(v >> 2);
        } else {
            o[0] = static_cast<unsigned char>(v >> 4);
        }
    }
    return out;
}

} // namespace vz
