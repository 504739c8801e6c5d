// The run scans by vectors and by words against a loop over single bytes, exhaustively.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/byte_runs.h"
#include "pfs/bytes.h"

namespace ztk::test {
namespace {

// The tests that mark the ends of runs, each in the word and vector forms the scans take, with
// the byte it stands for. Every primitive appears, alone and in the combinations the code uses.
constexpr auto belowLineBytes = [](auto w) { return bytesBelow(w, FIRST_NON_LINE_BYTE); };
constexpr auto belowLineBytesOrHigh = [](auto w) { return bytesBelowOrHigh(w, FIRST_NON_LINE_BYTE); };
constexpr auto belowOrHighApart = [](auto w) { return bytesBelow(w, 0x14) | highBytes(w); };
constexpr auto belowHalf = [](auto w) { return bytesBelow(w, 0x80); };
constexpr auto recordSeparator = [](auto w) { return bytesEqual(w, 0x1E); };
constexpr auto blankOrComma = [](auto w) { return bytesEqual(w, ' ') | bytesEqual(w, ','); };
constexpr auto asteriskOrStop = [](auto w) { return bytesEqualEither(w, '*', '.') | bytesEqual(w, 0); };

bool notPlainByte(uint8_t b) { return b < 0x20 || b >= 0x80 || b == '*' || b == '.'; }

// Calls check(name, marks, ends) for each kind.
template <typename Check>
void forEachKind(Check check) {
    check("not plain (the main loop's)", notPlain, notPlainByte);
    check("below the line bytes (a read-ahead's)", belowLineBytes, [](uint8_t b) { return b < FIRST_NON_LINE_BYTE; });
    check("below the line bytes or high, in one test", belowLineBytesOrHigh,
          [](uint8_t b) { return b < FIRST_NON_LINE_BYTE || b >= 0x80; });
    check("below 0x14 or high, in two tests", belowOrHighApart, [](uint8_t b) { return b < 0x14 || b >= 0x80; });
    check("below 0x80", belowHalf, [](uint8_t b) { return b < 0x80; });
    check("the record separator, zero marked", [](auto w) { return recordSeparator(w) | bytesEqual(w, 0); },
          [](uint8_t b) { return b == 0x1E || b == 0; });
    check("blank or comma, zero marked", [](auto w) { return blankOrComma(w) | bytesEqual(w, 0); },
          [](uint8_t b) { return b == ' ' || b == ',' || b == 0; });
    check("asterisk or full stop, zero marked", asteriskOrStop, [](uint8_t b) { return b == '*' || b == '.' || b == 0; });
}

// Each byte value at each place of a vector and of a word, among neighbours of every kind: the
// place is marked exactly when the byte ends a run, and the neighbours keep their own marks.
TEST(ByteMarks, EveryByteValueAtEveryPlaceOfWordsAndVectors) {
    forEachKind([](const char *name, auto marks, auto ends) {
        SCOPED_TRACE(name);
        for (int b = 0; b < 256; ++b)
            for (const uint8_t neighbour : {uint8_t{'a'}, uint8_t{0x00}, uint8_t{0x13}, uint8_t{0x14}, uint8_t{0x7F},
                                            uint8_t{0x80}, uint8_t{0xFF}, uint8_t{'.'}, uint8_t{'*'}, uint8_t{0x1E}}) {
                for (unsigned place = 0; place < 8; ++place) {
                    uint8_t bytes[8];
                    std::fill(bytes, bytes + 8, neighbour);
                    bytes[place] = static_cast<uint8_t>(b);
                    uint8_t marked[8];
                    storeWord(marked, marks(loadWord(bytes)));
                    for (unsigned p = 0; p < 8; ++p)
                        ASSERT_EQ(marked[p], ends(bytes[p]) ? 0x80 : 0) << "word, byte " << b << " at place " << place
                                                                         << ", neighbour " << +neighbour << ", place " << p;
                }
                if constexpr (HAVE_BYTE_VECTORS) {
                    for (unsigned place = 0; place < VECTOR_BYTES; ++place) {
                        uint8_t bytes[VECTOR_BYTES];
                        std::fill(bytes, bytes + VECTOR_BYTES, neighbour);
                        bytes[place] = static_cast<uint8_t>(b);
                        uint8_t marked[VECTOR_BYTES];
                        storeVector(marked, marks(loadVector(bytes)));
                        for (unsigned p = 0; p < VECTOR_BYTES; ++p)
                            ASSERT_EQ(marked[p], ends(bytes[p]) ? 0xFF : 0)
                                << "vector, byte " << b << " at place " << place << ", neighbour " << +neighbour
                                << ", place " << p;
                    }
                }
            }
    });
}

// The scans of one stretch, in one way, against the byte loop: the run's length, its copy
// landed exactly (nothing past it changed) and landed with a word past it (nothing further).
template <Scan scan, typename Marks, typename Ends>
void checkStretch(const std::vector<uint8_t> &memory, std::size_t start, std::size_t count, Marks marks, Ends ends) {
    const uint8_t *first = memory.data() + start, *end = first + count;
    std::size_t leading = 0, trailing = 0;
    while (leading < count && !ends(first[leading])) ++leading;
    while (trailing < count && !ends(end[-1 - static_cast<std::ptrdiff_t>(trailing)])) ++trailing;
    ASSERT_EQ(leadingRun<scan>(first, count, marks), leading);
    ASSERT_EQ(trailingRun<scan>(end, count, marks), trailing);

    constexpr uint8_t UNTOUCHED = 0xA5;
    const auto check = [&](std::size_t run, bool back, auto copy) {
        std::vector<uint8_t> expected(count + VECTOR_BYTES, UNTOUCHED);
        for (std::size_t i = 0; i < run; ++i) expected[i] = back ? end[-1 - static_cast<std::ptrdiff_t>(i)] : first[i];
        std::vector<uint8_t> out(expected.size(), UNTOUCHED);
        ASSERT_EQ(copy(out.data(), std::integral_constant<Landing, Landing::Exact>{}), run);
        ASSERT_EQ(out, expected);
        std::vector<uint8_t> landed(expected.size() + sizeof(ByteWord), UNTOUCHED);
        ASSERT_EQ(copy(landed.data(), std::integral_constant<Landing, Landing::WordPastRun>{}), run);
        for (std::size_t i = 0; i < landed.size(); ++i) {
            if (i >= run && i < run + sizeof(ByteWord)) continue;
            ASSERT_EQ(landed[i], i < expected.size() ? expected[i] : UNTOUCHED) << "landed with a word, place " << i;
        }
    };
    check(leading, false, [&](uint8_t *out, auto landing) {
        return copyLeadingRun<decltype(landing)::value, scan>(out, first, count, marks);
    });
    check(trailing, true, [&](uint8_t *out, auto landing) {
        return copyTrailingRun<decltype(landing)::value, scan>(out, end, count, marks);
    });
}

// Stretches of every length up to three vectors and a part, at every alignment, each with one
// byte that may end the run at every place: every byte value comes at every place of some
// stretch in both ways of reading (the value rotates with the length and the alignment), and
// the bytes around it are unmarked ones or any.
TEST(ByteRuns, VectorsAndWordsMatchTheByteLoopAtEveryAlignmentAndLength) {
    constexpr std::size_t LONGEST = 3 * VECTOR_BYTES + 5;
    forEachKind([&](const char *name, auto marks, auto ends) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> unmarked;
        for (int b = 0; b < 256; ++b)
            if (!ends(static_cast<uint8_t>(b))) unmarked.push_back(static_cast<uint8_t>(b));
        std::vector<uint8_t> memory(LONGEST + 2 * VECTOR_BYTES);
        for (std::size_t align = 0; align < VECTOR_BYTES; ++align)
            for (std::size_t count = 0; count <= LONGEST; ++count)
                for (std::size_t place = 0; place <= count; ++place)
                    for (const bool anyAround : {false, true}) {
                        const std::size_t turn = align * 131 + count * 17 + place * 7 + (anyAround ? 101 : 0);
                        for (std::size_t i = 0; i < memory.size(); ++i)
                            memory[i] = anyAround ? static_cast<uint8_t>((turn + i * 73) % 256)
                                                  : unmarked[(turn + i * 5) % unmarked.size()];
                        // place == count: no such byte, the run may take the whole stretch.
                        if (place < count) memory[align + place] = static_cast<uint8_t>(turn % 256);
                        SCOPED_TRACE("alignment " + std::to_string(align) + ", length " + std::to_string(count) +
                                     ", place " + std::to_string(place));
                        checkStretch<Scan::Vectors>(memory, align, count, marks, ends);
                        checkStretch<Scan::Words>(memory, align, count, marks, ends);
                        if (::testing::Test::HasFatalFailure()) return;
                    }
    });
}

// Every byte value as the byte that ends the run at every place of a stretch of two vectors and
// a part: the value alone decides.
TEST(ByteRuns, EveryByteValueEndsTheRunExactlyWhenItIsMarked) {
    constexpr std::size_t COUNT = 2 * VECTOR_BYTES + 3;
    forEachKind([&](const char *name, auto marks, auto ends) {
        SCOPED_TRACE(name);
        uint8_t filler = 0;
        while (ends(filler)) ++filler;
        for (int b = 0; b < 256; ++b)
            for (std::size_t place = 0; place < COUNT; ++place) {
                std::vector<uint8_t> memory(COUNT, filler);
                memory[place] = static_cast<uint8_t>(b);
                SCOPED_TRACE("byte " + std::to_string(b) + " at place " + std::to_string(place));
                checkStretch<Scan::Vectors>(memory, 0, COUNT, marks, ends);
                checkStretch<Scan::Words>(memory, 0, COUNT, marks, ends);
                if (::testing::Test::HasFatalFailure()) return;
            }
    });
}

TEST(ByteRuns, CopyReversedByVectorsAndWordsAtEveryAlignmentAndLength) {
    std::vector<uint8_t> memory(4 * VECTOR_BYTES);
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 37 + 11);
    for (std::size_t align = 0; align < VECTOR_BYTES; ++align)
        for (std::size_t count = 0; align + count <= memory.size(); ++count) {
            const uint8_t *end = memory.data() + align + count;
            std::vector<uint8_t> expected(count + VECTOR_BYTES, 0xA5), byVectors = expected, byWords = expected;
            std::reverse_copy(end - count, end, expected.begin());
            copyReversed<Scan::Vectors>(byVectors.data(), end, count);
            copyReversed<Scan::Words>(byWords.data(), end, count);
            ASSERT_EQ(byVectors, expected) << "alignment " << align << ", length " << count;
            ASSERT_EQ(byWords, expected) << "alignment " << align << ", length " << count;
        }
}

}  // namespace
}  // namespace ztk::test
