// The operations that move many bytes at once against the one-byte operations they stand for.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "entry/progress.h"
#include "io/byte_runs.h"
#include "io/input_reader.h"
#include "io/output_writer.h"
#include "io/spill_store.h"
#include "support/harness.h"

namespace ztk::test {
namespace {

// Bytes that sit on both sides of every limit the runs are tested against.
rc::Gen<uint8_t> edgyByte() {
    return rc::gen::weightedOneOf<uint8_t>({{3, rc::gen::arbitrary<uint8_t>()},
                                            {2, rc::gen::element<uint8_t>(0x00, 0x01, 0x13, 0x14, 0x1F, 0x20, 0x2A,
                                                                          0x2E, 0x7F, 0x80, 0xFF)},
                                            {4, rc::gen::inRange<uint8_t>(0x20, 0x7F)}});
}

// --- runs of bytes, eight at a time

struct RunKind {
    const char *name;
    ByteWord (*marks)(ByteWord);
    bool (*ends)(uint8_t);
};

const RunKind RUN_KINDS[] = {
    {"below 0x14", [](ByteWord w) { return bytesBelow(w, 0x14); }, [](uint8_t b) { return b < 0x14; }},
    {"below 0x14 or high", [](ByteWord w) { return bytesBelow(w, 0x14) | highBytes(w); },
     [](uint8_t b) { return b < 0x14 || b >= 0x80; }},
    {"not plain text",
     [](ByteWord w) { return bytesBelow(w, 0x20) | highBytes(w) | bytesEqual(w, '*') | bytesEqual(w, '.'); },
     [](uint8_t b) { return b < 0x20 || b >= 0x80 || b == '*' || b == '.'; }},
    {"below 0x80 or zero", [](ByteWord w) { return bytesBelow(w, 0x80) | bytesEqual(w, 0); },
     [](uint8_t b) { return b < 0x80; }},
    {"the main loop's: below 0x20 or high, asterisk or full stop in two tests",
     [](ByteWord w) { return bytesBelowOrHigh(w, 0x20) | bytesEqualEither(w, '*', '.'); },
     [](uint8_t b) { return b < 0x20 || b >= 0x80 || b == '*' || b == '.'; }},
    {"below 0x14 or high, in one test", [](ByteWord w) { return bytesBelowOrHigh(w, 0x14); },
     [](uint8_t b) { return b < 0x14 || b >= 0x80; }},
};

TEST(ByteRuns, MarksAreExactByteByByte) {
    // A byte below the limit right under one above it must not mark that one (no borrow).
    struct Case {
        std::vector<uint8_t> bytes;
        uint8_t limit;
        std::vector<bool> marked;
    };
    const Case cases[] = {
        {{0x00, 0x14, 0x13, 0x15, 0x80, 0xFF, 0x7F, 0x14}, 0x14, {true, false, true, false, false, false, false, false}},
        {{0x1F, 0x20, 0x00, 0x00, 0x21, 0x9F, 0x1F, 0x01}, 0x20, {true, false, true, true, false, false, true, true}},
        {{0x7F, 0x80, 0x00, 0x81, 0x7F, 0x7F, 0x00, 0xFF}, 0x80, {true, false, true, false, true, true, true, false}},
    };
    for (const Case &c : cases) {
        const ByteWord marks = bytesBelow(loadWord(c.bytes.data()), c.limit);
        uint8_t places[8];
        storeWord(places, marks);
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(places[i] == 0x80, c.marked[i]) << "limit " << +c.limit << " byte " << i;
    }
}

RC_GTEST_PROP(ByteRuns, LeadingAndTrailingRunsMatchAByteLoop, ()) {
    const auto bytes = *rc::gen::container<std::vector<uint8_t>>(*rc::gen::inRange<std::size_t>(0, 50), edgyByte());
    for (const RunKind &kind : RUN_KINDS) {
        std::size_t leading = 0, trailing = 0;
        while (leading < bytes.size() && !kind.ends(bytes[leading])) ++leading;
        while (trailing < bytes.size() && !kind.ends(bytes[bytes.size() - 1 - trailing])) ++trailing;
        RC_ASSERT(leadingRun(bytes.data(), bytes.size(), kind.marks) == leading);
        RC_ASSERT(trailingRun(bytes.data() + bytes.size(), bytes.size(), kind.marks) == trailing);
    }
}

RC_GTEST_PROP(ByteRuns, CopyReversedReversesAnyLength, ()) {
    const auto bytes = *rc::gen::container<std::vector<uint8_t>>(*rc::gen::inRange<std::size_t>(0, 40), rc::gen::arbitrary<uint8_t>());
    std::vector<uint8_t> out(bytes.size());
    copyReversed(out.data(), bytes.data() + bytes.size(), bytes.size());
    RC_ASSERT(out == std::vector<uint8_t>(bytes.rbegin(), bytes.rend()));
}

// landed holds what expected holds (0xA5 past its end) at every place outside [from, to).
bool samePlacesOutside(const std::vector<uint8_t> &landed, const std::vector<uint8_t> &expected, std::size_t from,
                       std::size_t to) {
    for (std::size_t i = 0; i < landed.size(); ++i)
        if ((i < from || i >= to) && landed[i] != (i < expected.size() ? expected[i] : 0xA5)) return false;
    return true;
}

RC_GTEST_PROP(ByteRuns, CopyingATrailingRunWritesTheRunReversedAndNothingPastIt, ()) {
    const auto bytes = *rc::gen::container<std::vector<uint8_t>>(*rc::gen::inRange<std::size_t>(0, 50), edgyByte());
    for (const RunKind &kind : RUN_KINDS) {
        const std::size_t run = trailingRun(bytes.data() + bytes.size(), bytes.size(), kind.marks);
        // Places past the run are read again by the callers: they must keep what they held.
        std::vector<uint8_t> out(bytes.size() + 8, 0xA5), expected = out;
        copyReversed(expected.data(), bytes.data() + bytes.size(), run);
        RC_ASSERT(copyTrailingRun(out.data(), bytes.data() + bytes.size(), bytes.size(), kind.marks) == run);
        RC_ASSERT(out == expected);
        // Landing a whole word may change the eight places past the run, and nothing further.
        std::vector<uint8_t> landed(bytes.size() + 16, 0xA5);
        RC_ASSERT(copyTrailingRun<Landing::WordPastRun>(landed.data(), bytes.data() + bytes.size(), bytes.size(),
                                                         kind.marks) == run);
        RC_ASSERT(samePlacesOutside(landed, expected, run, run + 8));
    }
}

RC_GTEST_PROP(ByteRuns, CopyingALeadingRunWritesTheRunAndNothingPastIt, ()) {
    const auto bytes = *rc::gen::container<std::vector<uint8_t>>(*rc::gen::inRange<std::size_t>(0, 50), edgyByte());
    for (const RunKind &kind : RUN_KINDS) {
        const std::size_t run = leadingRun(bytes.data(), bytes.size(), kind.marks);
        std::vector<uint8_t> out(bytes.size() + 8, 0xA5), expected = out;
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(run), expected.begin());
        RC_ASSERT(copyLeadingRun(out.data(), bytes.data(), bytes.size(), kind.marks) == run);
        RC_ASSERT(out == expected);
        std::vector<uint8_t> landed(bytes.size() + 16, 0xA5);
        RC_ASSERT(copyLeadingRun<Landing::WordPastRun>(landed.data(), bytes.data(), bytes.size(), kind.marks) == run);
        RC_ASSERT(samePlacesOutside(landed, expected, run, run + 8));
    }
}

// --- pairs of a lead byte and a tag, eight at a time

#if defined(ZTK_BYTE_VECTORS_SSE2) || defined(ZTK_BYTE_VECTORS_NEON)
// taggedPairs pair by pair.
TaggedPairs taggedPairsOneByOne(const uint8_t *bytes, uint8_t tag) {
    TaggedPairs expected{8, 0};
    for (std::size_t k = 0; k < 8; ++k) {
        const uint8_t first = bytes[2 * k], second = bytes[2 * k + 1];
        if (expected.count == 8 && (first < 0x80 || (second & 0x7F) != tag)) expected.count = k;
        expected.lows |= static_cast<uint64_t>(first & 0x7F) << 8 * k;
    }
    return expected;
}

void expectTaggedPairsOneByOne(const uint8_t *bytes, uint8_t tag, const std::string &what) {
    const TaggedPairs expected = taggedPairsOneByOne(bytes, tag), got = taggedPairs(loadVector(bytes), everyByte(tag));
    EXPECT_EQ(got.count, expected.count) << what;
    EXPECT_EQ(got.lows, expected.lows) << what;
}

TEST(TaggedPairs, EveryByteAtEveryPlaceAndAlignmentMatchesPairByPair) {
    // Pairs that all hold, with one byte changed: each value at each of the sixteen places, the
    // vector read at every alignment; the tags at the edges of their range.
    std::vector<uint8_t> area(2 * VECTOR_BYTES);
    for (const uint8_t tag : {0x00, 0x02, 0x1F, 0x7F})
        for (std::size_t align = 0; align < VECTOR_BYTES; ++align)
            for (std::size_t place = 0; place < VECTOR_BYTES; ++place)
                for (unsigned value = 0; value < 0x100; ++value) {
                    uint8_t *bytes = area.data() + align;
                    for (std::size_t i = 0; i < VECTOR_BYTES; i += 2) {
                        bytes[i] = static_cast<uint8_t>(0x80 | (0x41 + i));
                        bytes[i + 1] = static_cast<uint8_t>(i % 4 == 0 ? tag : tag | 0x80);
                    }
                    bytes[place] = static_cast<uint8_t>(value);
                    expectTaggedPairsOneByOne(bytes, tag,
                                              "tag " + std::to_string(tag) + " align " + std::to_string(align) +
                                                  " place " + std::to_string(place) + " value " + std::to_string(value));
                    if (::testing::Test::HasFailure()) return;
                }
}

RC_GTEST_PROP(TaggedPairs, AnyBytesMatchPairByPair, ()) {
    const auto tag = *rc::gen::inRange<uint8_t>(0, 0x80);
    // Mostly pairs that hold, so that the first that does not stands anywhere.
    const auto held = *rc::gen::inRange<std::size_t>(0, 9);
    auto bytes = *rc::gen::container<std::vector<uint8_t>>(VECTOR_BYTES, edgyByte());
    for (std::size_t k = 0; k < held; ++k) {
        bytes[2 * k] |= 0x80;
        bytes[2 * k + 1] = static_cast<uint8_t>((bytes[2 * k + 1] & 0x80) | tag);
    }
    const TaggedPairs expected = taggedPairsOneByOne(bytes.data(), tag), got = taggedPairs(loadVector(bytes.data()), everyByte(tag));
    RC_ASSERT(got.count == expected.count);
    RC_ASSERT(got.lows == expected.lows);
}
#endif

// --- the reader: giving back many bytes, and taking runs of them

// Everything a reader still delivers, read byte by byte.
std::vector<int> drain(ConversionState &st) {
    std::vector<int> bytes;
    for (int b = readByte(st); b >= 0; b = readByte(st)) bytes.push_back(b);
    return bytes;
}

RC_GTEST_PROP(BulkReader, GivingBackManyIsGivingBackEachLastFirst, ()) {
    const auto input = *rc::gen::container<std::string>(*rc::gen::inRange<std::size_t>(1, 3000), rc::gen::arbitrary<char>());
    const auto bufferSize = *rc::gen::element<uint16_t>(512, 8192);
    Harness bulk(input, FAMILY_WRD, 0, bufferSize), single(input, FAMILY_WRD, 0, bufferSize);
    const int rounds = *rc::gen::inRange(1, 8);
    for (int r = 0; r < rounds; ++r) {
        // Some reading, then a give-back that may pass the stack and reach the overflow block.
        const int reads = *rc::gen::inRange(0, 50);
        for (int i = 0; i < reads; ++i) RC_ASSERT(readByte(bulk.st) == readByte(single.st));
        const auto given = *rc::gen::container<std::vector<uint8_t>>(
            *rc::gen::weightedOneOf<std::size_t>({{4, rc::gen::inRange<std::size_t>(0, 20)},
                                                  {1, rc::gen::inRange<std::size_t>(500, 2500)}}),
            rc::gen::arbitrary<uint8_t>());
        pushBackBytes(bulk.st, given.data(), static_cast<int>(given.size()));
        for (std::size_t i = given.size(); i > 0; --i) pushBack(single.st, given[i - 1]);
        // A byte pushed on its own lands in front of what was given back.
        if (*rc::gen::inRange(0, 3) == 0) {
            const auto b = *rc::gen::arbitrary<uint8_t>();
            pushBack(bulk.st, b);
            pushBack(single.st, b);
        }
        RC_ASSERT(bulk.st.pushBackDepth == single.st.pushBackDepth);
    }
    RC_ASSERT(drain(bulk.st) == drain(single.st));
    RC_ASSERT(bulk.st.firstStatus == single.st.firstStatus);
    // Pushed-back bytes are not counted for progress.
    RC_ASSERT(bulk.st.byteAccumulator == single.st.byteAccumulator);
}

// Consuming n bytes of a run is what n reads of one byte do, up to and across the refill that
// the run leaves to those reads.
RC_GTEST_PROP(BulkReader, ConsumingARunIsReadingItsBytes, ()) {
    const auto input = *rc::gen::container<std::string>(*rc::gen::inRange<std::size_t>(0, 3000), rc::gen::arbitrary<char>());
    Harness bulk(input, FAMILY_WRD, 0, 512), single(input, FAMILY_WRD, 0, 512);
    const int steps = *rc::gen::inRange(1, 60);
    for (int step = 0; step < steps; ++step) {
        if (*rc::gen::inRange(0, 4) == 0) {
            const auto b = *rc::gen::arbitrary<uint8_t>();
            pushBack(bulk.st, b);
            pushBack(single.st, b);
        }
        const InputWindow run = inputWindow(bulk.st);
        const std::size_t n = *rc::gen::inRange<std::size_t>(0, run.size() + 1);
        for (std::size_t i = 0; i < n; ++i) {
            uint8_t b = 0;
            RC_ASSERT(readInput(single.st, &b, 1) == 1);
            RC_ASSERT(b == run.at(i));
        }
        consumeInput(bulk.st, n);
        uint8_t a = 0, b = 0;
        const int got = readInput(bulk.st, &a, 1);
        RC_ASSERT(got == readInput(single.st, &b, 1));
        if (got == 1) RC_ASSERT(a == b);
    }
    RC_ASSERT(drain(bulk.st) == drain(single.st));
}

// Bytes given back and settled in front of the input are read (with readInput, which counts
// nothing) as they would be from the stack; a replaced waiting byte reads as if given back so.
RC_GTEST_PROP(BulkReader, SettledAndReplacedBytesReadAsGivenBack, ()) {
    const auto input = *rc::gen::container<std::string>(*rc::gen::inRange<std::size_t>(0, 2000), rc::gen::arbitrary<char>());
    Harness bulk(input, FAMILY_WRD, 0, 512), single(input, FAMILY_WRD, 0, 512);
    const int steps = *rc::gen::inRange(1, 40);
    for (int step = 0; step < steps; ++step) {
        const int reads = *rc::gen::inRange(0, 30);
        std::vector<uint8_t> taken;
        for (int i = 0; i < reads; ++i) {
            uint8_t a = 0, b = 0;
            const int got = readInput(bulk.st, &a, 1);
            RC_ASSERT(got == readInput(single.st, &b, 1));
            if (got != 1) break;
            RC_ASSERT(a == b);
            taken.push_back(a);
        }
        const auto back = *rc::gen::inRange<std::size_t>(0, std::min<std::size_t>(taken.size(), 20) + 1);
        pushBackBytes(bulk.st, taken.data() + taken.size() - back, static_cast<int>(back));
        pushBackBytes(single.st, taken.data() + taken.size() - back, static_cast<int>(back));
        const bool settled = settleGivenBack(bulk.st, *rc::gen::inRange<std::size_t>(0, 21));
        RC_ASSERT(settled == (bulk.st.pushBackDepth == 0));
        const InputWindow window = inputWindow(bulk.st);
        if (!window.empty() && *rc::gen::inRange(0, 2) == 0) {
            // The byte at k changed: as reading up to it and giving all back with it changed.
            const auto k = *rc::gen::inRange<std::size_t>(0, window.size());
            const auto value = *rc::gen::arbitrary<uint8_t>();
            std::vector<uint8_t> upTo(k + 1);
            RC_ASSERT(readInput(single.st, upTo.data(), static_cast<int>(k + 1)) == static_cast<int>(k + 1));
            upTo[k] = value;
            pushBackBytes(single.st, upTo.data(), static_cast<int>(k + 1));
            replaceWaitingByte(bulk.st, k, value);
        }
    }
    std::vector<uint8_t> a(4000), b(4000);
    const int got = readInput(bulk.st, a.data(), 4000);
    RC_ASSERT(got == readInput(single.st, b.data(), 4000));
    RC_ASSERT(a == b);
}

// --- the writer: appending and taking back within the current buffer

RC_GTEST_PROP(BulkWriter, MatchesByteByByteWritesAndTakeBacks, ()) {
    const auto bufferSize = *rc::gen::element<uint16_t>(64, 512);
    Harness bulk("", FAMILY_WRD, 0, bufferSize), single("", FAMILY_WRD, 0, bufferSize);
    const int steps = *rc::gen::inRange(1, 200);
    for (int step = 0; step < steps; ++step) {
        switch (*rc::gen::inRange(0, 4)) {
        case 0: {
            const auto bytes = *rc::gen::container<std::vector<uint8_t>>(*rc::gen::inRange<std::size_t>(0, 200),
                                                                        rc::gen::arbitrary<uint8_t>());
            writeAll(bulk.st, bytes.data(), bytes.size());
            for (uint8_t b : bytes) writeByte(single.st, b);
            break;
        }
        case 1: {
            // A short run put together in a word.
            const auto bytes = *rc::gen::container<std::vector<uint8_t>>(*rc::gen::inRange<std::size_t>(0, 9),
                                                                        rc::gen::arbitrary<uint8_t>());
            ByteWord word = 0;
            for (std::size_t i = 0; i < bytes.size(); ++i) word |= atPlace(bytes[i], static_cast<unsigned>(i));
            writeAllOf(bulk.st, word, bytes.size());
            for (uint8_t b : bytes) writeByte(single.st, b);
            break;
        }
        case 2: {
            // What stands in the current buffer is what take-backs would answer, last first.
            const std::span<uint8_t> held = currentBufferBytes(bulk.st);
            const std::size_t n = *rc::gen::inRange<std::size_t>(0, held.size() + 1);
            RC_ASSERT(peekLastByte(bulk.st) == (held.empty() ? -1 : held.back()));
            for (std::size_t i = 0; i < n; ++i) RC_ASSERT(unwriteByte(single.st) == held[held.size() - 1 - i]);
            dropLastBytes(bulk.st, n);
            break;
        }
        default: {
            const int n = *rc::gen::inRange(0, 3 * bufferSize);
            for (int i = 0; i < n; ++i) RC_ASSERT(unwriteByte(bulk.st) == unwriteByte(single.st));
        }
        }
        RC_ASSERT(bulk.st.bytesWritten == single.st.bytesWritten);
        RC_ASSERT(bulk.st.bytesTakenBack == single.st.bytesTakenBack);
    }
    RC_ASSERT(bulk.output() == single.output());
}

// --- the spill store: pushing and popping many bytes

std::size_t spillFileCount(const Harness &h) {
    const auto names = h.dir().entries();
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [](const std::string &n) { return n.rfind("JX", 0) == 0; }));
}

RC_GTEST_PROP(BulkSpill, MatchesPushesAndPopsOfOneByte, ()) {
    const auto size = *rc::gen::element<uint16_t>(64, 1024, 2048);
    Harness bulk(""), single("");
    // Chunks in files only, in memory and then files, or in memory only.
    bulk.st.hooks.spillMemory = single.st.hooks.spillMemory = *rc::gen::element<std::size_t>(0, 2048, DEFAULT_SPILL_MEMORY);
    const int16_t b = spillCreate(bulk.st, size), s = spillCreate(single.st, size);
    std::size_t depth = 0;  // bytes on the block
    const int rounds = *rc::gen::inRange(1, 20);
    for (int r = 0; r < rounds; ++r) {
        const auto bytes = *rc::gen::container<std::vector<uint8_t>>(*rc::gen::inRange<std::size_t>(0, 3000),
                                                                    rc::gen::arbitrary<uint8_t>());
        spillPushBytes(bulk.st, bytes.data(), bytes.size(), b);
        for (uint8_t byte : bytes) spillPush(single.st, byte, s);
        depth += bytes.size();
        RC_ASSERT(bulk.st.spillTable[0]->chunksStored == single.st.spillTable[0]->chunksStored);
        RC_ASSERT(spillFileCount(bulk) == spillFileCount(single));
        // Pops: in memory as far as that goes, then one that may bring a chunk back.
        std::size_t pops = *rc::gen::inRange<std::size_t>(0, depth + 2);
        while (pops > 0) {
            uint8_t popped[300];
            const std::size_t n = spillPopInMemory(bulk.st, popped, std::min(pops, sizeof popped), b);
            for (std::size_t i = 0; i < n; ++i) RC_ASSERT(static_cast<int>(popped[i]) == spillPop(single.st, s));
            pops -= n;
            depth -= n;
            if (n == 0) {
                RC_ASSERT(spillPop(bulk.st, b) == spillPop(single.st, s));
                --pops;
                if (depth > 0) --depth;
            }
        }
        RC_ASSERT(bulk.st.spillTable[0]->chunksStored == single.st.spillTable[0]->chunksStored);
    }
    for (int byte = spillPop(bulk.st, b); byte >= 0; byte = spillPop(bulk.st, b)) RC_ASSERT(byte == spillPop(single.st, s));
    RC_ASSERT(spillPop(single.st, s) == -1);
    spillClose(bulk.st, b);
    spillClose(single.st, s);
    RC_ASSERT(spillFileCount(bulk) == 0);
}

// --- progress: many bytes counted at once

thread_local std::vector<int> reported;
int16_t note(int16_t percent) {
    reported.push_back(percent);
    return 0;
}

RC_GTEST_PROP(BulkProgress, CountingManyIsCountingEach, ()) {
    const auto fileSize = *rc::gen::inRange<uint32_t>(0, 7000000);
    ConversionState bulk, single;
    bulk.progressCallback = single.progressCallback = note;
    reported.clear();
    startProgress(bulk, fileSize);
    startProgress(single, fileSize);
    std::vector<int> bulkSeen;
    const int rounds = *rc::gen::inRange(1, 30);
    std::vector<int> counts;
    for (int r = 0; r < rounds; ++r) counts.push_back(*rc::gen::inRange(0, 20000));
    reported.clear();
    for (int n : counts) advanceProgressByBytes(bulk, n);
    bulkSeen.swap(reported);
    for (int n : counts)
        for (int i = 0; i < n; ++i) advanceProgress(single, 1);
    RC_ASSERT(bulkSeen == reported);
    RC_ASSERT(bulk.byteAccumulator == single.byteAccumulator);
    RC_ASSERT(bulk.stepCount == single.stepCount);
}

}  // namespace
}  // namespace ztk::test
