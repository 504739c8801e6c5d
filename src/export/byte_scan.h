// Word-at-a-time scans of text bytes, each the same as its byte-at-a-time loop.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace ztkf {

inline constexpr uint64_t EACH_BYTE = 0x0101010101010101u;
inline constexpr uint64_t HIGH_BITS = 0x8080808080808080u;

// Any input. The length of the longest prefix of bytes 0x20 to 0x7E: the bytes that are the
// same in every code page and need no decoding. Eight bytes at a time while none of them is
// outside the range, then byte by byte.
inline std::size_t printablePrefix(std::string_view bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        // A byte below 0x20 or above 0x7E sets its high bit in one of the two words; both
        // tests are exact for a byte without its own high bit, and that bit is tested too.
        const uint64_t below = (w - 0x20 * EACH_BYTE) & ~w;
        const uint64_t above = (w + (0x7F - 0x7E) * EACH_BYTE) | w;
        if ((below | above) & HIGH_BITS) break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) - 0x20u < 0x5Fu) ++i;
    return i;
}

// Any input. The length of the longest prefix of bytes 0x20 to 0x7E other than the markup
// characters & < > and ": the bytes that XML text and attribute values hold as they are.
inline std::size_t xmlPlainPrefix(std::string_view bytes) {
    // A zero byte of x sets its high bit here; the test is exact as to whether x has one.
    auto hasZero = [](uint64_t x) { return (x - EACH_BYTE) & ~x & HIGH_BITS; };
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        const uint64_t below = (w - 0x20 * EACH_BYTE) & ~w;
        const uint64_t above = (w + (0x7F - 0x7E) * EACH_BYTE) | w;
        if (((below | above) & HIGH_BITS) || hasZero(w ^ ('&' * EACH_BYTE)) || hasZero(w ^ ('<' * EACH_BYTE)) ||
            hasZero(w ^ ('>' * EACH_BYTE)) || hasZero(w ^ ('"' * EACH_BYTE)))
            break;
    }
    for (; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c - 0x20u >= 0x5Fu || c == '&' || c == '<' || c == '>' || c == '"') break;
    }
    return i;
}

// Any input. True when no byte has its high bit set: UTF-8 that is ASCII only.
inline bool allAscii(std::string_view bytes) {
    std::size_t i = 0;
    uint64_t any = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        any |= w;
    }
    for (; i < bytes.size(); ++i) any |= static_cast<unsigned char>(bytes[i]);
    return (any & HIGH_BITS) == 0;
}

}  // namespace ztkf
