/*
 * Validates, repairs and trims UTF-8 through one decoder, sequence_length, which accepts only
 * shortest-form sequences of Unicode scalar values. is_valid_utf8 walks the text one sequence at a
 * time. utf8_lossy copies good sequences and writes U+FFFD for each bad byte, then resumes at the
 * next byte. cut_utf8 does not decode; it only backs off continuation bytes.
 */
#include "utf8.h"

namespace vz {

namespace {

// Length of the well-formed sequence at the start of text, or 0 when there is none.
std::size_t sequence_length(std::string_view text)
{
    // Reads the first byte without a size check, so text must not be empty; both loops below only
    // call this on non-empty views.
    auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80)
        return 1;
    std::size_t length;
    char32_t minimum;
    if ((byte & 0xE0) == 0xC0)
        length = 2, minimum = 0x80;
    else if ((byte & 0xF0) == 0xE0)
        length = 3, minimum = 0x800;
    else if ((byte & 0xF8) == 0xF0)
        length = 4, minimum = 0x10000;
    else
        return 0;
    if (length > text.size())
        return 0;
    // Keeps the payload bits of the lead byte: 0x7F >> 2 is 0x1F (five bits) for two bytes, 0x0F
    // for three, 0x07 for four.
    char32_t code = byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past Unicode (F4 90 80 80
    // gives 0x110000) and surrogates (ED A0 80 gives 0xD800).
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool is_valid_utf8(std::string_view text)
{
    while (!text.empty()) {
        auto length = sequence_length(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        auto length = sequence_length(bytes);
        // Only one byte is dropped per failure, so E2 82 41 becomes two U+FFFD followed by "A": E2
        // fails on 41, the lone 82 fails as a lead byte, and 41 is then copied.
        if (length == 0) {
            text.append("\xEF\xBF\xBD");
            length = 1;
        } else {
            text.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return text;
}

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    // text[end] is the first byte left out, and it is in range because text is longer than
    // max_bytes; for "aé" (61 C3 A9) with max_bytes 2, A9 is a continuation byte and the result is
    // "a".
    std::size_t end = max_bytes;
    // Step back over continuation bytes so the cut lands before the character they belong to.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace vz
