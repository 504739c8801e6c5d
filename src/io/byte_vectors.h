// Sixteen bytes at once: the byte tests of byte_runs.h on the target's vectors (SSE2, NEON).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// SSE2 is part of every x86-64, so no check at run time is needed. NEON is used on little-endian
// AArch64 only: the place numbers below are the memory order of a little-endian load; a
// big-endian target scans with words.
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define ZTK_BYTE_VECTORS_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define ZTK_BYTE_VECTORS_NEON 1
#endif

namespace ztk {

#if defined(ZTK_BYTE_VECTORS_SSE2) || defined(ZTK_BYTE_VECTORS_NEON)
constexpr bool HAVE_BYTE_VECTORS = true;
#else
constexpr bool HAVE_BYTE_VECTORS = false;
#endif

// Sixteen bytes in one register, place 0 at the lowest address. As with words, a run is told by
// marks: a vector whose bytes that end the run are all ones and every other byte zero (SSE2 looks
// at the high bit alone, but the tests below give whole bytes on both targets).
struct ByteVector {
#if defined(ZTK_BYTE_VECTORS_SSE2)
    __m128i lanes;
#elif defined(ZTK_BYTE_VECTORS_NEON)
    uint8x16_t lanes;
#endif
};
constexpr std::size_t VECTOR_BYTES = 16;

// What taggedPairs finds in eight pairs of places at once, the k-th pair at places 2k and 2k + 1:
// how many of them, from the first on, have a first byte of 0x80 or above and a second byte that
// equals the tag (below 0x80, in every place of tags, as everyByte makes them once for many
// calls) but for its high bit; and the low seven bits of the eight first bytes, as a
// little-endian word (that of the first pair lowest).
struct TaggedPairs {
    std::size_t count;
    uint64_t lows;
};

#if defined(ZTK_BYTE_VECTORS_SSE2)

inline ByteVector loadVector(const uint8_t *bytes) { return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes))}; }
inline void storeVector(uint8_t *bytes, ByteVector v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes), v.lanes); }
inline ByteVector operator|(ByteVector a, ByteVector b) { return {_mm_or_si128(a.lanes, b.lanes)}; }
inline ByteVector operator&(ByteVector a, ByteVector b) { return {_mm_and_si128(a.lanes, b.lanes)}; }

// Bytes of 0x80 and above: their high bit alone, as signed bytes below zero.
inline ByteVector highBytes(ByteVector v) { return {_mm_cmplt_epi8(v.lanes, _mm_setzero_si128())}; }
// Bytes below limit (1 to 0x80): those that limit - 1 taken off, saturating at zero, leaves at
// zero. The vector is read once, where a minimum compared with it again needs a second copy.
inline ByteVector bytesBelow(ByteVector v, uint8_t limit) {
    return {_mm_cmpeq_epi8(_mm_subs_epu8(v.lanes, _mm_set1_epi8(static_cast<char>(limit - 1))), _mm_setzero_si128())};
}
inline ByteVector bytesEqual(ByteVector v, uint8_t value) {
    return {_mm_cmpeq_epi8(v.lanes, _mm_set1_epi8(static_cast<char>(value)))};
}
// Bytes equal to a or to b, two values that differ in a single bit.
inline ByteVector bytesEqualEither(ByteVector v, uint8_t a, uint8_t b) {
    const auto bit = static_cast<uint8_t>(a ^ b);
    return {_mm_cmpeq_epi8(_mm_or_si128(v.lanes, _mm_set1_epi8(static_cast<char>(bit))),
                           _mm_set1_epi8(static_cast<char>(a | bit)))};
}
// Bytes below limit (1 to 0x80) or of 0x80 and above: a signed comparison, where the high bytes
// stand below zero.
inline ByteVector bytesBelowOrHigh(ByteVector v, uint8_t limit) {
    return {_mm_cmplt_epi8(v.lanes, _mm_set1_epi8(static_cast<char>(limit)))};
}

// One bit for each place of marks, place 0 lowest, in as many bits of the answer (1).
constexpr unsigned MARK_BITS_PER_PLACE = 1;
inline uint64_t markBits(ByteVector marks) { return static_cast<uint32_t>(_mm_movemask_epi8(marks.lanes)); }

// The first eight places and the last eight as little-endian words.
inline uint64_t lowHalf(ByteVector v) { return static_cast<uint64_t>(_mm_cvtsi128_si64(v.lanes)); }
inline uint64_t highHalf(ByteVector v) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v.lanes, v.lanes)));
}
inline ByteVector everyByte(uint8_t value) { return {_mm_set1_epi8(static_cast<char>(value))}; }
inline TaggedPairs taggedPairs(ByteVector v, ByteVector tags) {
    const __m128i tagged = _mm_cmpeq_epi8(_mm_and_si128(v.lanes, _mm_set1_epi8(0x7F)), tags.lanes);
    // The second byte's test shifted onto the first byte's place; movemask takes the first
    // byte's high bit.
    const auto held = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(v.lanes, _mm_srli_epi16(tagged, 8))));
    const __m128i firsts = _mm_and_si128(v.lanes, _mm_set1_epi16(0x7F));
    return {static_cast<std::size_t>(std::countr_zero((~held & 0x5555u) | 0x10000u)) / 2,
            static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(firsts, firsts)))};
}

// The sixteen places in the opposite order: bytes swapped in each pair, then the pairs reversed
// (SSE2 has no byte shuffle).
inline ByteVector reversedBytes(ByteVector v) {
    __m128i r = _mm_or_si128(_mm_slli_epi16(v.lanes, 8), _mm_srli_epi16(v.lanes, 8));
    r = _mm_shufflelo_epi16(r, _MM_SHUFFLE(0, 1, 2, 3));
    r = _mm_shufflehi_epi16(r, _MM_SHUFFLE(0, 1, 2, 3));
    return {_mm_shuffle_epi32(r, _MM_SHUFFLE(1, 0, 3, 2))};
}

#elif defined(ZTK_BYTE_VECTORS_NEON)

inline ByteVector loadVector(const uint8_t *bytes) { return {vld1q_u8(bytes)}; }
inline void storeVector(uint8_t *bytes, ByteVector v) { vst1q_u8(bytes, v.lanes); }
inline ByteVector operator|(ByteVector a, ByteVector b) { return {vorrq_u8(a.lanes, b.lanes)}; }
inline ByteVector operator&(ByteVector a, ByteVector b) { return {vandq_u8(a.lanes, b.lanes)}; }

inline ByteVector highBytes(ByteVector v) { return {vcltzq_s8(vreinterpretq_s8_u8(v.lanes))}; }
inline ByteVector bytesBelow(ByteVector v, uint8_t limit) { return {vcltq_u8(v.lanes, vdupq_n_u8(limit))}; }
inline ByteVector bytesEqual(ByteVector v, uint8_t value) { return {vceqq_u8(v.lanes, vdupq_n_u8(value))}; }
inline ByteVector bytesEqualEither(ByteVector v, uint8_t a, uint8_t b) {
    const auto bit = static_cast<uint8_t>(a ^ b);
    return {vceqq_u8(vorrq_u8(v.lanes, vdupq_n_u8(bit)), vdupq_n_u8(static_cast<uint8_t>(a | bit)))};
}
inline ByteVector bytesBelowOrHigh(ByteVector v, uint8_t limit) {
    return {vcltq_s8(vreinterpretq_s8_u8(v.lanes), vdupq_n_s8(static_cast<int8_t>(limit)))};
}

// Four bits for each place: each pair of places narrowed to one byte, keeping four bits of
// each, which NEON does in one instruction where it has no move of the high bits.
constexpr unsigned MARK_BITS_PER_PLACE = 4;
inline uint64_t markBits(ByteVector marks) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(marks.lanes), 4)), 0);
}

inline uint64_t lowHalf(ByteVector v) { return vgetq_lane_u64(vreinterpretq_u64_u8(v.lanes), 0); }
inline uint64_t highHalf(ByteVector v) { return vgetq_lane_u64(vreinterpretq_u64_u8(v.lanes), 1); }
inline ByteVector everyByte(uint8_t value) { return {vdupq_n_u8(value)}; }
inline TaggedPairs taggedPairs(ByteVector v, ByteVector tags) {
    const uint16x8_t pairs = vreinterpretq_u16_u8(v.lanes);
    const uint16x8_t tagged = vreinterpretq_u16_u8(vceqq_u8(vandq_u8(v.lanes, vdupq_n_u8(0x7F)), tags.lanes));
    const uint16x8_t high = vreinterpretq_u16_u8(vcltzq_s8(vreinterpretq_s8_u8(v.lanes)));
    // One byte for each pair: all ones where it holds.
    const uint8x8_t held = vmovn_u16(vandq_u16(high, vshrq_n_u16(tagged, 8)));
    const uint64_t failed = ~vget_lane_u64(vreinterpret_u64_u8(held), 0);
    return {static_cast<std::size_t>(std::countr_zero(failed)) / 8,
            vget_lane_u64(vreinterpret_u64_u8(vmovn_u16(vandq_u16(pairs, vdupq_n_u16(0x7F)))), 0)};
}

inline ByteVector reversedBytes(ByteVector v) {
    const uint8x16_t r = vrev64q_u8(v.lanes);
    return {vextq_u8(r, r, 8)};
}

#else

// Without vectors, declared only: the scans name them in branches that such a target discards.
constexpr unsigned MARK_BITS_PER_PLACE = 0;
ByteVector loadVector(const uint8_t *bytes);
ByteVector bytesEqual(ByteVector v, uint8_t value);
void storeVector(uint8_t *bytes, ByteVector v);
uint64_t markBits(ByteVector marks);
uint64_t lowHalf(ByteVector v);
uint64_t highHalf(ByteVector v);
ByteVector reversedBytes(ByteVector v);
ByteVector everyByte(uint8_t value);
TaggedPairs taggedPairs(ByteVector v, ByteVector tags);
std::size_t placesBeforeFirstMark(uint64_t bits);
std::size_t placesAfterLastMark(uint64_t bits);

#endif

#if defined(ZTK_BYTE_VECTORS_SSE2) || defined(ZTK_BYTE_VECTORS_NEON)
// For the markBits of marks with some place marked: the unmarked places in front of the first
// marked one, and behind the last one.
inline std::size_t placesBeforeFirstMark(uint64_t bits) {
    return static_cast<std::size_t>(std::countr_zero(bits)) / MARK_BITS_PER_PLACE;
}
inline std::size_t placesAfterLastMark(uint64_t bits) {
    constexpr int unused = 64 - static_cast<int>(VECTOR_BYTES * MARK_BITS_PER_PLACE);
    return static_cast<std::size_t>(std::countl_zero(bits) - unused) / MARK_BITS_PER_PLACE;
}
#endif

}  // namespace ztk
