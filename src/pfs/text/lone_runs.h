// Runs of one attributed character each, as attributes that change at every character make them: their checks several pairs at once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "io/byte_runs.h"
#include "io/byte_vectors.h"
#include "pfs/bytes.h"

namespace ztk {

// What a run's attribute byte means to the runs taken in memory, by family: the bits that
// begin attributes, and those that ask for the handler's own steps (an extended character, a
// script byte).
struct RunBits {
    uint8_t attributes;
    uint8_t refused;
};
constexpr uint8_t TYPE3_EXTENDED = 0x40;   // in the attribute byte of TYPE3
constexpr uint8_t GERBIL_EXTENDED = 0x08;  // in the attribute byte of GERBIL
constexpr uint8_t GERBIL_SCRIPT = 0x40;    // GERBIL: a script byte follows the pair
constexpr RunBits WRD_RUN_BITS{0x1F, 0};
constexpr RunBits TYPE3_RUN_BITS{0x1F, TYPE3_EXTENDED};
constexpr RunBits GERBIL_RUN_BITS{0x07, GERBIL_EXTENDED | GERBIL_SCRIPT};

// Whether the pair (x, y) opens a run of one character with exactly one attribute that goes on
// from the run before it (a lead byte below CENTRE_END, no refused bit), and the pair (nx, ny)
// after it ends that run: it is neither a blank nor a lead byte of the same attribute byte (bit
// 0x80 aside). The reference for the checks of several pairs at once below.
template <RunBits family>
constexpr bool loneRunFollows(uint8_t x, uint8_t y, uint8_t nx, uint8_t ny) {
    const auto bits = static_cast<unsigned>(y & family.attributes);
    const bool opens = x >= HIGH_BIT && x != CENTRE_END && bits != 0 && (bits & (bits - 1)) == 0 &&
                       (y & family.refused) == 0;
    const bool goesOn = nx == BLANK || (nx >= HIGH_BIT && ((ny ^ y) & ~HIGH_BIT) == 0);
    return opens && !goesOn;
}

// How many of the four pairs of pairs, from the first on, pass loneRunFollows: pairs is a
// little-endian word of 16-bit lanes (the lead byte low, the attribute byte high), after the four
// pairs that follow them, one pair on. Each test leaves bit 7 of a lane set where it holds; no
// lane borrows from or carries into another.
template <RunBits family>
constexpr std::size_t loneRunsAmongFour(ByteWord pairs, ByteWord after) {
    constexpr ByteWord LANES = 0x0001000100010001u, LOW = 0xFF * LANES, LOW7 = 0x7F * LANES,
                       HIGH = HIGH_BIT * LANES;
    const ByteWord leads = pairs & LOW;
    const ByteWord goOn = leads & (leads + LANES);  // from HIGH_BIT up, and not 0xFF
    const ByteWord bits = pairs >> 8 & family.attributes * LANES;
    const ByteWord lessOne = (bits | HIGH) - LANES;  // bit 7 where bits != 0, bits - 1 below it
    const ByteWord tooMany = (bits & lessOne) | (pairs >> 8 & family.refused * LANES);  // below 0x80
    const ByteWord one = lessOne & ~(tooMany + LOW7);
    // The next lead byte ends the run: with its high bit, by another attribute byte; without,
    // by not being a blank.
    const ByteWord notBlank = ((after & LOW7) ^ BLANK * LANES) + LOW7;
    const ByteWord otherAttribute = ((pairs ^ after) >> 8 & LOW7) + LOW7;
    const ByteWord ends = notBlank ^ ((notBlank ^ otherAttribute) & after);
    return static_cast<std::size_t>(std::countr_zero(~(goOn & one & ends) & HIGH)) / 16;
}

#if defined(ZTK_BYTE_VECTORS_SSE2)
// How many of the eight pairs of pairs (in memory order: the lead byte at the even places), from
// the first on, pass loneRunFollows, with after the eight pairs that follow them, one pair on.
// The tests of the attribute bytes, at the odd places, are shifted onto the even places of their
// lead bytes.
template <RunBits family>
inline std::size_t loneRunsAmongEight(ByteVector pairs, ByteVector after) {
    const __m128i zero = _mm_setzero_si128(), p = pairs.lanes, a = after.lanes;
    const __m128i goOn = _mm_cmplt_epi8(p, _mm_set1_epi8(-1));  // 0x80 to 0xFE
    const __m128i bits = _mm_and_si128(p, _mm_set1_epi8(static_cast<char>(family.attributes)));
    __m128i tooMany = _mm_and_si128(bits, _mm_sub_epi8(bits, _mm_set1_epi8(1)));
    if constexpr (family.refused != 0)
        tooMany = _mm_or_si128(tooMany, _mm_and_si128(p, _mm_set1_epi8(static_cast<char>(family.refused))));
    const __m128i one = _mm_andnot_si128(_mm_cmpeq_epi8(bits, zero), _mm_cmpeq_epi8(tooMany, zero));
    const __m128i sameAttribute =
        _mm_cmpeq_epi8(_mm_and_si128(_mm_xor_si128(p, a), _mm_set1_epi8(static_cast<char>(~HIGH_BIT))), zero);
    const __m128i goesOn = _mm_or_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(static_cast<char>(BLANK))),
                                        _mm_and_si128(_mm_cmplt_epi8(a, zero), _mm_srli_epi16(sameAttribute, 8)));
    const __m128i holds = _mm_andnot_si128(goesOn, _mm_and_si128(goOn, _mm_srli_epi16(one, 8)));
    const auto failed = ~static_cast<unsigned>(_mm_movemask_epi8(holds)) & 0x5555u;
    return static_cast<std::size_t>(std::countr_zero(failed | 0x10000u)) / 2;
}
#endif

}  // namespace ztk
