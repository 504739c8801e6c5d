// Runs of bytes of one kind at the start or the end of a stretch, tested sixteen bytes at a time
// where the target has vectors of them, else eight at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "io/byte_vectors.h"

namespace ztk {

// Eight bytes at once. A run is told by marks: a word with the high bit of each byte set that
// ends the run and clear in every other, built from the functions below, each exact byte by byte.
using ByteWord = uint64_t;
constexpr ByteWord EVERY_BYTE = 0x0101010101010101u;
constexpr ByteWord HIGH_BITS = 0x8080808080808080u;

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// Bytes of value 0x80 and above.
constexpr ByteWord highBytes(ByteWord word) { return word & HIGH_BITS; }
// Bytes below limit (1 to 0x80): the low seven bits of a byte plus 0x80 - limit reach its high
// bit exactly when they are at least limit, and never carry into the next byte.
constexpr ByteWord bytesBelow(ByteWord word, uint8_t limit) {
    return ~((word & ~HIGH_BITS) + EVERY_BYTE * static_cast<ByteWord>(0x80 - limit)) & ~word & HIGH_BITS;
}
// Bytes equal to value: the zero bytes of word ^ value.
constexpr ByteWord bytesEqual(ByteWord word, uint8_t value) { return bytesBelow(word ^ (EVERY_BYTE * value), 1); }
// Bytes equal to a or to b, two values that differ in a single bit: with that bit set in every
// byte, both read as the one value.
constexpr ByteWord bytesEqualEither(ByteWord word, uint8_t a, uint8_t b) {
    const auto bit = static_cast<uint8_t>(a ^ b);
    return bytesEqual(word | EVERY_BYTE * bit, static_cast<uint8_t>(a | bit));
}
// Bytes below limit or of 0x80 and above, in one test: bytesBelow without its last step, which
// leaves the high bytes out.
constexpr ByteWord bytesBelowOrHigh(ByteWord word, uint8_t limit) {
    return (word | ~((word & ~HIGH_BITS) + EVERY_BYTE * static_cast<ByteWord>(0x80 - limit))) & HIGH_BITS;
}

// A word with byte at place (0 to 7, in memory order) and zeros elsewhere.
constexpr ByteWord atPlace(uint8_t byte, unsigned place) {
    return static_cast<ByteWord>(byte) << 8 * (std::endian::native == std::endian::little ? place : 7 - place);
}

inline ByteWord loadWord(const uint8_t *bytes) {
    ByteWord word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}
// The count bytes (fewer than eight) at bytes as the first places of a word, or with atEnd as its
// last places; the other places hold 0. Built in registers from two loads that may overlap: a
// word stored byte by byte and read back at once would wait for the stores to drain.
inline ByteWord loadPartialWord(const uint8_t *bytes, std::size_t count, bool atEnd) {
    if (count == 0) return 0;
    ByteWord word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (count >= 4) {
            uint32_t first, last;
            std::memcpy(&first, bytes, sizeof first);
            std::memcpy(&last, bytes + count - 4, sizeof last);
            word = first | static_cast<ByteWord>(last) << 8 * (count - 4);
        } else if (count >= 2) {
            uint16_t first, last;
            std::memcpy(&first, bytes, sizeof first);
            std::memcpy(&last, bytes + count - 2, sizeof last);
            word = first | static_cast<ByteWord>(last) << 8 * (count - 2);
        } else {
            word = bytes[0];
        }
        return atEnd ? word << 8 * (sizeof(ByteWord) - count) : word;
    }
    uint8_t places[sizeof(ByteWord)] = {};
    uint8_t *place = places + (atEnd ? sizeof(ByteWord) - count : 0);
    for (std::size_t i = 0; i < count; ++i) place[i] = bytes[i];
    std::memcpy(&word, places, sizeof word);
    return word;
}
inline void storeWord(uint8_t *bytes, ByteWord word) { std::memcpy(bytes, &word, sizeof word); }
// The first count places (fewer than eight) of a little-endian word into bytes, by two stores
// that may overlap, as loadPartialWord reads them.
inline void storePartialWord(uint8_t *bytes, ByteWord word, std::size_t count) {
    if (count >= 4) {
        const auto first = static_cast<uint32_t>(word), last = static_cast<uint32_t>(word >> 8 * (count - 4));
        std::memcpy(bytes, &first, sizeof first);
        std::memcpy(bytes + count - 4, &last, sizeof last);
    } else if (count >= 2) {
        const auto first = static_cast<uint16_t>(word), last = static_cast<uint16_t>(word >> 8 * (count - 2));
        std::memcpy(bytes, &first, sizeof first);
        std::memcpy(bytes + count - 2, &last, sizeof last);
    } else if (count == 1) {
        bytes[0] = static_cast<uint8_t>(word);
    }
}

// For a word with marks: the unmarked bytes in front of the first marked one, in memory order,
// and behind the last one.
inline std::size_t unmarkedBefore(ByteWord marks) {
    if constexpr (std::endian::native == std::endian::little) return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
}
inline std::size_t unmarkedAfter(ByteWord marks) {
    if constexpr (std::endian::native == std::endian::little) return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

// The eight bytes of word in the opposite order (compilers make one instruction of it).
constexpr ByteWord reversedBytes(ByteWord word) {
    word = (word & 0x00FF00FF00FF00FFu) << 8 | (word >> 8 & 0x00FF00FF00FF00FFu);
    word = (word & 0x0000FFFF0000FFFFu) << 16 | (word >> 16 & 0x0000FFFF0000FFFFu);
    return word << 32 | word >> 32;
}

// How a run is scanned: by words (the portable way, and the one of big-endian targets), or by
// vectors where the target has them and marksOf takes a ByteVector as well as a ByteWord (a
// generic lambda over the tests above does). The stretch left after the vectors, fewer than
// sixteen bytes, goes by words; a stretch of that size alone too. Both ways answer the same.
enum class Scan { Words, Vectors };
constexpr Scan BEST_SCAN = HAVE_BYTE_VECTORS ? Scan::Vectors : Scan::Words;
template <Scan scan, typename Marks>
constexpr bool BY_VECTORS =
    std::conjunction_v<std::bool_constant<scan == Scan::Vectors && HAVE_BYTE_VECTORS>, std::is_invocable<Marks, ByteVector>>;

// out[i] = end[-1 - i] for i below count: the count bytes before end, last first. Vectors of
// sixteen while they last, where the target has them (the words then take fewer than sixteen).
template <Scan scan = BEST_SCAN>
void copyReversed(uint8_t *out, const uint8_t *end, std::size_t count) {
    std::size_t i = 0;
    if constexpr (scan == Scan::Vectors && HAVE_BYTE_VECTORS) {
        for (; i + VECTOR_BYTES <= count; i += VECTOR_BYTES)
            storeVector(out + i, reversedBytes(loadVector(end - i - VECTOR_BYTES)));
        if (i == count) return;
        // The last places as one vector that overlaps the one before, as the words do below.
        if (count >= VECTOR_BYTES) {
            storeVector(out + count - VECTOR_BYTES, reversedBytes(loadVector(end - count)));
            return;
        }
    }
    for (; i + sizeof(ByteWord) <= count; i += sizeof(ByteWord))
        storeWord(out + i, reversedBytes(loadWord(end - i - sizeof(ByteWord))));
    if (i == count) return;
    // The last places as one word that overlaps the one before: it rewrites their same bytes.
    if (count >= sizeof(ByteWord)) {
        storeWord(out + count - sizeof(ByteWord), reversedBytes(loadWord(end - count)));
        return;
    }
    for (; i < count; ++i) out[i] = end[-1 - static_cast<std::ptrdiff_t>(i)];
}

enum class Reading { Forwards, Backwards };

// The length of the run of the count bytes from first on (forwards) or of those before end
// (backwards, end[-1] first): the bytes before the first one that marksOf marks. A zero byte must
// be one it marks, or else the count bounds the answer (the missing places of the last word hold
// zeros). By vectors while sixteen bytes remain; then by words, two whole words a turn while they
// last (long look-backs meet a mark rarely), then one, then the one partial word.
template <Reading way, Scan scan = BEST_SCAN, typename Marks>
std::size_t runLength(const uint8_t *from, std::size_t count, Marks marksOf) {
    constexpr bool back = way == Reading::Backwards;
    constexpr std::size_t WORD = sizeof(ByteWord);
    std::size_t n = 0;
    if constexpr (BY_VECTORS<scan, Marks>) {
        for (; count - n >= VECTOR_BYTES; n += VECTOR_BYTES) {
            const uint64_t bits = markBits(marksOf(loadVector(back ? from - n - VECTOR_BYTES : from + n)));
            if (bits != 0) return n + (back ? placesAfterLastMark(bits) : placesBeforeFirstMark(bits));
        }
    }
    const auto runIn = [](ByteWord marks) { return back ? unmarkedAfter(marks) : unmarkedBefore(marks); };
    const auto wordAt = [from](std::size_t k) { return loadWord(back ? from - k - WORD : from + k); };
    for (; count - n >= 2 * WORD; n += 2 * WORD) {
        const ByteWord nearer = marksOf(wordAt(n)), farther = marksOf(wordAt(n + WORD));
        if ((nearer | farther) == 0) continue;
        return nearer != 0 ? n + runIn(nearer) : n + WORD + runIn(farther);
    }
    for (; count - n >= WORD; n += WORD)
        if (const ByteWord marks = marksOf(wordAt(n)); marks != 0) return n + runIn(marks);
    if (n == count) return n;
    const ByteWord last = back ? loadPartialWord(from - count, count - n, true) : loadPartialWord(from + n, count - n, false);
    const std::size_t run = n + runIn(marksOf(last));
    return run < count ? run : count;
}
template <Scan scan = BEST_SCAN, typename Marks>
std::size_t leadingRun(const uint8_t *first, std::size_t count, Marks marksOf) {
    return runLength<Reading::Forwards, scan>(first, count, marksOf);
}
template <Scan scan = BEST_SCAN, typename Marks>
std::size_t trailingRun(const uint8_t *end, std::size_t count, Marks marksOf) {
    return runLength<Reading::Backwards, scan>(end, count, marksOf);
}

// The run of the count bytes from first on (forwards) or of those before end (backwards, end[-1]
// first), copied into out in the order read, in one pass with the scan; returns its length.
// Whole words (or vectors) of the run go over as such. With Landing::WordPastRun, out has room
// for a word wherever the run may end and what stands past the run does not matter: its last
// word is stored whole, without the branches of a partial store that end at random places.
enum class Landing { Exact, WordPastRun };

// The first run places (fewer than sixteen) of v, in reading order, into out as copyRun lands
// them: the places up to the next word, or up to the run's end.
template <Landing landing>
void landVector(uint8_t *out, ByteVector v, std::size_t run) {
    if constexpr (landing == Landing::WordPastRun) {
        if (run > sizeof(ByteWord))
            storeVector(out, v);
        else
            storeWord(out, lowHalf(v));
    } else if (run >= sizeof(ByteWord)) {
        storeWord(out, lowHalf(v));
        storePartialWord(out + sizeof(ByteWord), highHalf(v), run - sizeof(ByteWord));
    } else {
        storePartialWord(out, lowHalf(v), run);
    }
}

// copyRun by vectors, for count of sixteen or more. The last vector is the one that ends with
// the stretch, overlapping the one before: its places already passed are unmarked, and it stores
// the same bytes over their copies.
template <Reading way, Landing landing, typename Marks>
std::size_t copyRunByVectors(uint8_t *out, const uint8_t *from, std::size_t count, Marks marksOf) {
    constexpr bool back = way == Reading::Backwards;
    // The vector at places at on: true when the run ends in it, with its end in runEnd.
    std::size_t runEnd = 0;
    const auto endsIn = [&](std::size_t at) {
        ByteVector v = loadVector(back ? from - at - VECTOR_BYTES : from + at);
        const uint64_t bits = markBits(marksOf(v));
        if constexpr (back) v = reversedBytes(v);
        if (bits == 0) {
            storeVector(out + at, v);
            return false;
        }
        const std::size_t run = back ? placesAfterLastMark(bits) : placesBeforeFirstMark(bits);
        landVector<landing>(out + at, v, run);
        runEnd = at + run;
        return true;
    };
    std::size_t n = 0;
    for (; count - n >= VECTOR_BYTES; n += VECTOR_BYTES)
        if (endsIn(n)) return runEnd;
    if (n == count || !endsIn(count - VECTOR_BYTES)) return count;
    return runEnd;
}

template <Reading way, Landing landing, Scan scan = BEST_SCAN, typename Marks>
std::size_t copyRun(uint8_t *out, const uint8_t *from, std::size_t count, Marks marksOf) {
    if constexpr (BY_VECTORS<scan, Marks>) {
        if (count >= VECTOR_BYTES) return copyRunByVectors<way, landing>(out, from, count, marksOf);
    }
    constexpr bool back = way == Reading::Backwards;
    const auto runIn = [](ByteWord marks) { return back ? unmarkedAfter(marks) : unmarkedBefore(marks); };
    std::size_t n = 0;
    std::size_t run = 0;
    ByteWord last = 0;  // the word the run ends in
    for (;; n += sizeof(ByteWord)) {
        if (count - n < sizeof(ByteWord)) {
            const std::size_t here = count - n;
            if (here == 0) return n;
            // The missing places hold zeros, which marksOf marks: the run stops within the word.
            last = back ? loadPartialWord(from - count, here, true) : loadPartialWord(from + n, here, false);
            run = runIn(marksOf(last));
            break;
        }
        last = loadWord(back ? from - n - sizeof(ByteWord) : from + n);
        if (const ByteWord marks = marksOf(last); marks != 0) {
            run = runIn(marks);
            break;
        }
        storeWord(out + n, back ? reversedBytes(last) : last);
    }
    if constexpr (landing == Landing::WordPastRun) {
        storeWord(out + n, back ? reversedBytes(last) : last);
    } else if constexpr (std::endian::native == std::endian::little) {
        storePartialWord(out + n, back ? reversedBytes(last) : last, run);
    } else {
        for (std::size_t i = n; i < n + run; ++i) out[i] = back ? from[-1 - static_cast<std::ptrdiff_t>(i)] : from[i];
    }
    return n + run;
}

// leadingRun and a copy of the run into out.
template <Landing landing = Landing::Exact, Scan scan = BEST_SCAN, typename Marks>
std::size_t copyLeadingRun(uint8_t *out, const uint8_t *first, std::size_t count, Marks marksOf) {
    return copyRun<Reading::Forwards, landing, scan>(out, first, count, marksOf);
}
// trailingRun and copyReversed: copies the run of the count bytes before end, last first.
template <Landing landing = Landing::Exact, Scan scan = BEST_SCAN, typename Marks>
std::size_t copyTrailingRun(uint8_t *out, const uint8_t *end, std::size_t count, Marks marksOf) {
    return copyRun<Reading::Backwards, landing, scan>(out, end, count, marksOf);
}

}  // namespace ztk
