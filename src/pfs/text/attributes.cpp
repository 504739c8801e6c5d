// Character attributes: the attribute table, runs of attributed characters, extended characters.
#include "pfs/text/attributes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <span>

#include "io/progress_count.h"
#include "io/input_reader.h"
#include "io/output_writer.h"
#include "pfs/text/commands.h"
#include "pfs/text/control_bytes.h"
#include "pfs/text/lone_runs.h"
#include "pfs/text/text_writes.h"
#include "stream/records.h"
#include "pfs/bytes.h"

namespace ztk {
namespace {

constexpr uint8_t SEQUENCE_END = 0xFF;
constexpr std::size_t MAX_NAME_CHARS = COMMAND_NAME_AREA_SIZE - 1;

struct AttributeEntry {
    uint8_t bit;
    CodeId code;
};

// Each attribute: its begin row, then its end row. The active flags are st.attributeActive,
// by row (begin rows only).
// bit   code
constexpr AttributeEntry attributeTable[] = {
    {0x01, code("BUL")},
    {0x01, code("EUL")},
    {0x02, code("BBT")},
    {0x02, code("EBT")},
    {0x04, code("ITO")},
    {0x04, code("ITF")},
    {0x08, code("SPS")},
    {0x08, code("EPS")},
    {0x10, code("SBS")},
    {0x10, code("EBS")},
};
constexpr std::size_t ATTRIBUTE_ROWS = sizeof attributeTable / sizeof attributeTable[0];
static_assert(ATTRIBUTE_ROWS == 10 && ATTRIBUTE_ROWS == std::tuple_size_v<decltype(DocumentState::attributeActive)>);
// The begin row of each bit is row 2 k for bit 1 << k, its end row the next.
constexpr bool rowsInBitOrder() {
    for (std::size_t row = 0; row < ATTRIBUTE_ROWS; ++row)
        if (attributeTable[row].bit != 1u << (row / 2)) return false;
    return true;
}
static_assert(rowsInBitOrder());
constexpr std::size_t beginRowOf(uint8_t bit) { return 2 * static_cast<std::size_t>(std::countr_zero(bit)); }
// Each row's record, put together once: a run of one character writes two of them.
constexpr auto attributeRecords = [] {
    std::array<ByteWord, ATTRIBUTE_ROWS> records{};
    for (std::size_t row = 0; row < ATTRIBUTE_ROWS; ++row) records[row] = recordWord(attributeTable[row].code);
    return records;
}();

// The begin records (half 0) or the end records (half 1) of the attribute bits of a run, lowest
// bit first, as beginAttribute and endActiveAttributes write them one by one: one block of at
// most five records by bits, stored whole by the runs taken in memory.
constexpr std::size_t RECORD_BLOCK_ROOM = 32;
constexpr std::size_t ATTRIBUTE_BIT_SETS = 32;
static_assert(ATTRIBUTE_ROWS / 2 * RECORD_BYTES <= RECORD_BLOCK_ROOM && ATTRIBUTE_BIT_SETS == 1u << ATTRIBUTE_ROWS / 2);
struct RecordBlocks {
    alignas(RECORD_BLOCK_ROOM) std::array<std::array<uint8_t, RECORD_BLOCK_ROOM>, ATTRIBUTE_BIT_SETS> bytes{};
    std::array<uint8_t, ATTRIBUTE_BIT_SETS> length{};
};
// The byte at place (0 to 7, in memory order) of a word: atPlace read back.
constexpr uint8_t byteAtPlace(ByteWord word, unsigned place) {
    return static_cast<uint8_t>(word >> 8 * (std::endian::native == std::endian::little ? place : 7 - place));
}
constexpr RecordBlocks recordBlocks(std::size_t half) {
    RecordBlocks blocks{};
    for (std::size_t bits = 0; bits < ATTRIBUTE_BIT_SETS; ++bits)
        for (std::size_t row = half; row < ATTRIBUTE_ROWS; row += 2) {
            if ((bits & attributeTable[row].bit) == 0) continue;
            for (unsigned place = 0; place < RECORD_BYTES; ++place)
                blocks.bytes[bits][blocks.length[bits]++] = byteAtPlace(attributeRecords[row], place);
        }
    return blocks;
}
constexpr RecordBlocks beginBlocks = recordBlocks(0), endBlocks = recordBlocks(1);
static_assert(beginBlocks.length[0x11] == 2 * RECORD_BYTES && beginBlocks.bytes[0x11][2] == 'B' &&
              beginBlocks.bytes[0x11][8] == 'S' && endBlocks.bytes[0x04][4] == 'F');

// A run of a single character with at most one attribute, the commonest run where attributes
// change at every character, as two little-endian words: its begin record, the character's place
// (left empty) and its end record. Such a run of bits writes length[bits] bytes, the character at
// place[bits]; length is 0 where more than one bit is set.
struct LoneCharacterRuns {
    std::array<std::array<ByteWord, 2>, ATTRIBUTE_BIT_SETS> words{};
    std::array<uint8_t, ATTRIBUTE_BIT_SETS> length{};
    std::array<uint8_t, ATTRIBUTE_BIT_SETS> place{};  // of the character
};
constexpr LoneCharacterRuns loneCharacterRuns = [] {
    LoneCharacterRuns runs{};
    for (std::size_t bits = 0; bits < ATTRIBUTE_BIT_SETS; ++bits) {
        if ((bits & (bits - 1)) != 0) continue;
        std::array<uint8_t, 2 * sizeof(ByteWord)> bytes{};
        std::size_t n = 0;
        for (std::size_t i = 0; i < beginBlocks.length[bits]; ++i) bytes[n++] = beginBlocks.bytes[bits][i];
        runs.place[bits] = static_cast<uint8_t>(n++);
        for (std::size_t i = 0; i < endBlocks.length[bits]; ++i) bytes[n++] = endBlocks.bytes[bits][i];
        runs.length[bits] = static_cast<uint8_t>(n);
        for (std::size_t w = 0; w < 2; ++w)
            for (unsigned place = 0; place < sizeof(ByteWord); ++place)
                runs.words[bits][w] |= static_cast<ByteWord>(bytes[w * sizeof(ByteWord) + place]) << 8 * place;
    }
    return runs;
}();
static_assert(loneCharacterRuns.length[0] == 1 && loneCharacterRuns.length[0x02] == 2 * RECORD_BYTES + 1 &&
              loneCharacterRuns.length[0x03] == 0 && loneCharacterRuns.place[0x10] == RECORD_BYTES);

// What a command found inside a run is written as: the record started, then the handler.

using text::put;
using text::putByte;

bool isLineByte(const DocumentState &st, uint8_t byte) {
    for (uint8_t end : st.lineEndBytes)
        if (byte == end) return true;
    return false;
}


// Writes back the bytes of the take-back area from place `from` to its end.
StatusCode writeBackFrom(DocumentState &st, std::size_t from) {
    const std::size_t count = TAKE_BACK_AREA_SIZE - from;
    put(st, st.takeBackArea.data() + from, static_cast<int>(count));
    return writeStatus(st);
}

// The run just written holds exactly two asterisks: when the text between them is a command,
// its text is replaced in the output by the command's record.
StatusCode replaceCommandInRun(DocumentState &st, uint8_t *buffer) {
    // The area fills from its end, so the bytes stand in the order in which they were written.
    std::size_t start = TAKE_BACK_AREA_SIZE;
    int asterisks = 0;
    while (asterisks < 2) {
        if (start == 0) return writeBackFrom(st, start);  // too long to take back: leave it as it is
        const int byte = unwriteByte(st);
        if (byte < 0) return writeBackFrom(st, start);
        st.takeBackArea[--start] = static_cast<uint8_t>(byte);
        if (byte == ASTERISK) ++asterisks;
    }
    std::size_t closing = start + 1;
    while (st.takeBackArea[closing] != ASTERISK) ++closing;
    const std::size_t length = closing - start - 1;

    RunCommand found{};
    if (length > MAX_NAME_CHARS) return writeBackFrom(st, start);
    st.commandNameArea.fill(0);
    for (std::size_t i = 0; i < length; ++i) st.commandNameArea[i] = upperCase(st.takeBackArea[start + 1 + i]);
    if (!findRunCommand(st.commandNameArea.data(), length, found)) return writeBackFrom(st, start);

    st.commandNameArea[length] = ASTERISK;
    static constexpr uint8_t recordStart[2] = {ESC, GS};
    put(st, recordStart, 2);
    if (found.code != 0) put(st, reinterpret_cast<const uint8_t *>(codeText(found.code)), 3);
    if (StatusCode s = found.handler(st, st.commandNameArea.data(), buffer); s != ZTKF_OK) return s;
    putByte(st, RS);
    return writeBackFrom(st, closing + 1);
}

// A character that goes on with a run of attribute byte a: a lead byte whose attribute byte matches.
bool goesOnWithRun(uint8_t lead, uint8_t attributeByte, uint8_t a) {
    return (lead & HIGH_BIT) != 0 && (attributeByte & static_cast<uint8_t>(~HIGH_BIT)) == a;
}

// The steps of a run, taken at once while the bytes they read wait in memory, with the effect of
// the run loop's steps one at a time: a blank goes out and one byte is read; a character of the
// run goes out and the next pair is read. next(k) is the k-th of the available bytes in reading
// order. Entry: p holds the pair to look at next. It stops at the pair that ends the run, and
// before a step that would read more than are available, fill the output buffer or reach a
// progress step, all of which the loop's own steps take. Return: the bytes read, which the caller
// consumes; p[0], p[1] hold the pair to look at next; the writer, the progress count, lineColumn,
// attributeChar and asterisks stand where the loop's steps would leave them.
template <typename Next>
std::size_t takeStepsInMemory(DocumentState &st, uint8_t *p, uint8_t a, std::size_t available, Next next,
                              int &asterisks) {
    const auto progressRoom = static_cast<std::size_t>(bytesBeforeStep(st));
    if (progressRoom == 0) return 0;
    std::size_t read = 0;
    uint8_t x = p[0], y = p[1];
    uint8_t character = st.attributeChar;
    const std::size_t written = writeInPlace(st, [&](std::span<uint8_t> space) {
        // One bound for the reads: a step reads at most two bytes and writes one, never more than
        // it reads, so two reads within it keep every step within the bytes available, short of
        // the progress step and short of a full output buffer. A blank that would fit alone is
        // left to the loop's own steps.
        const std::size_t bound = std::min({available, progressRoom - 1, space.size() + 1});
        std::size_t out = 0;
        while (read + 2 <= bound) {
            const bool blank = x == BLANK;
            if (!blank && !goesOnWithRun(x, y, a)) break;
            // Both kinds of step at once, the one taken chosen without a branch: blanks and
            // characters alternate at random.
            const uint8_t first = next(read), second = next(read + 1);
            const uint8_t c = blank ? BLANK : characterOf(x);
            space[out++] = c;
            asterisks += !blank && c == ASTERISK ? 1 : 0;
            character = blank ? character : c;
            x = blank ? y : first;
            y = blank ? first : second;
            read += blank ? 1 : 2;
        }
        return out;
    });
    if (read == 0) return 0;
    advanceProgress(st, static_cast<int>(read));
    st.lineColumn = static_cast<int16_t>(st.lineColumn + static_cast<int>(written));
    st.attributeChar = character;
    p[0] = x;
    p[1] = y;
    return read;
}

// takeStepsInMemory from the pushed-back stack, or from the input buffer when nothing waits there.
// Entry: p holds a blank or a character of the run of attribute byte a, and the run's character
// has no script byte; nothing is taken while the overflow block serves the push-back, or with the
// reference paths on. Return: as takeStepsInMemory, with the reader after the bytes read.
void takeStepsAtOnce(DocumentState &st, uint8_t *p, uint8_t a, int &asterisks) {
    const InputWindow input = inputWindow(st);
    if (input.empty()) return;  // always with the reference paths on
    // Each source read in its own order, so that the steps' loop indexes without a branch.
    const uint8_t *bytes = input.bytes.data();
    const uint8_t *top = bytes + input.size() - 1;  // on the stack the next byte stands last
    const std::size_t read =
        input.stacked
            ? takeStepsInMemory(st, p, a, input.size(), [top](std::size_t k) { return top[-static_cast<std::ptrdiff_t>(k)]; },
                                asterisks)
            : takeStepsInMemory(st, p, a, input.size(), [bytes](std::size_t k) { return bytes[k]; }, asterisks);
    consumeInput(st, read);
}

// Goes on with the run that the pair after this one opens without giving the pair back, as the
// main loop would on its next turn: it reads the lead byte, counts it and dispatches it here,
// where the attribute byte is read and counted.
// Entry: the run's end records written; pair read after it, real of its bytes from the input.
// Taken only when the pair, given back, would come straight back here: it would stay on the
// stack, it opens a run (a lead byte, but not the one that may end centred text), and the loop
// would go on to it with no line start and no end or stop in between; never with the reference
// paths on. Return: true, the lead byte in buffer[0] and commandText[0] and its attribute byte
// in attributeByte, both counted, the reader as after the loop's and the handler's reads; false,
// with nothing changed, when the pair is to be given back.
bool enterFollowingRun(DocumentState &st, const uint8_t *pair, int real, uint8_t *commandText, uint8_t *buffer,
                       uint8_t &attributeByte) {
    if (st.hooks.referencePaths || real != 2 || pair[0] < HIGH_BIT || pair[0] == CENTRE_END || st.lineStartDue != 0 ||
        st.endOfText != 0 || st.stopRequested != 0 || !stackHolds(st, 2))
        return false;
    advanceProgress(st, 1);
    buffer[0] = commandText[0] = pair[0];
    attributeByte = pair[1];
    takenAsSingleReads(st);
    advanceProgress(st, 1);
    return true;
}

// A place among the bytes available, in reading order: in memory order in the input buffer, from
// the top down on the stack. at(p, i) is the i-th byte from p on.
template <bool stacked>
struct Reading {
    static uint8_t at(const uint8_t *p, std::ptrdiff_t i) { return stacked ? p[-i] : p[i]; }
    static const uint8_t *advanced(const uint8_t *p, std::ptrdiff_t n) { return stacked ? p - n : p + n; }
    // The bytes from p up to q.
    static std::ptrdiff_t distance(const uint8_t *p, const uint8_t *q) { return stacked ? p - q : q - p; }
    // Whether p stands past q.
    static bool past(const uint8_t *p, const uint8_t *q) { return stacked ? p < q : p > q; }
    // The eight bytes from the i-th on as a little-endian word, the i-th lowest.
    static ByteWord word(const uint8_t *p, std::ptrdiff_t i) {
        return stacked ? __builtin_bswap64(loadWord(p - i - 7)) : loadWord(p + i);
    }
    // The sixteen bytes from the i-th on in reading order, on targets with vectors.
    static ByteVector pairs(const uint8_t *p, std::ptrdiff_t i) {
        return stacked ? reversedBytes(loadVector(p - i - 15)) : loadVector(p + i);
    }
    // The pairs from the i-th byte on that a check of lone runs at once looks at: four, or
    // eight with vectors.
#if defined(ZTK_BYTE_VECTORS_SSE2)
    static constexpr std::ptrdiff_t PAIRS_AT_ONCE = 8;
    template <RunBits family>
    static std::size_t loneRunsAhead(const uint8_t *p) { return loneRunsAmongEight<family>(pairs(p, 0), pairs(p, 2)); }
#else
    static constexpr std::ptrdiff_t PAIRS_AT_ONCE = 4;
    template <RunBits family>
    static std::size_t loneRunsAhead(const uint8_t *p) { return loneRunsAmongFour<family>(word(p, 0), word(p, 2)); }
#endif
};


// Where takeRunsAtOnce leaves the handler.
enum class RunsTaken {
    None,           // nothing taken: the reader, the writer and the text as they were
    RunWaiting,     // runs written; the lead byte and the attribute byte of the run after them
                    // read and counted, in commandText[0], buffer[0] and attributeByte
    PairGivenBack,  // runs written; the pair after the last one waits in front of the reader,
                    // where its give-back would put it
    RunRefused,     // as RunWaiting, for a run that the runs taken at once were asked for and
                    // did not take: the handler's steps take it
};

// Where takeLoneRuns stops.
struct LoneRuns {
    const uint8_t *in;       // after the attribute byte of the run waiting, or at the pair given back
    uint8_t *written;        // the end of the output
    std::ptrdiff_t runs;     // the runs written
    uint8_t lastCharacter;   // of the last of them
    uint8_t lead, attribute; // the pair of the run waiting, or the pair given back
    bool pairGivenBack;
};

// Writes a run of one character with at most one attribute (bits) at written: two stores of a word
// each, of which the run's length counts. Return: the end of the run.
uint8_t *storeLoneRun(uint8_t *written, uint8_t character, std::size_t bits) {
    storeWord(written, loneCharacterRuns.words[bits][0] | static_cast<ByteWord>(character)
                                                              << 8 * loneCharacterRuns.place[bits]);
    storeWord(written + sizeof(ByteWord), loneCharacterRuns.words[bits][1]);
    return written + loneCharacterRuns.length[bits];
}
// storeLoneRun for the pair (lead, attribute) whose run has exactly one attribute: its length and
// the character's place are the same for every such run.
constexpr std::size_t ONE_BIT_RUN = 2 * RECORD_BYTES + 1;
static_assert(loneCharacterRuns.length[0x01] == ONE_BIT_RUN && loneCharacterRuns.place[0x01] == RECORD_BYTES &&
              loneCharacterRuns.length[0x10] == ONE_BIT_RUN && loneCharacterRuns.place[0x10] == RECORD_BYTES);
// The two words of such runs by the whole attribute byte, so that it indexes them as it stands;
// the character's place holds the lead byte's high bit, which the lead byte taken in cancels.
struct OneBitRunWords {
    std::array<ByteWord, 256> first{}, second{};
};
template <RunBits family>
constexpr OneBitRunWords oneBitRunWords = [] {
    OneBitRunWords words;
    for (std::size_t byte = 0; byte < 256; ++byte) {
        const auto &run = loneCharacterRuns.words[byte & family.attributes];
        words.first[byte] = run[0] | ByteWord{HIGH_BIT} << 8 * RECORD_BYTES;
        words.second[byte] = run[1];
    }
    return words;
}();
template <RunBits family>
void storeOneBitRun(uint8_t *written, uint8_t lead, uint8_t attribute) {
    storeWord(written, oneBitRunWords<family>.first[attribute] ^ ByteWord{lead} << 8 * RECORD_BYTES);
    storeWord(written + sizeof(ByteWord), oneBitRunWords<family>.second[attribute]);
}

// takeRunsInMemory's runs of one character each with at most one attribute, one after the other,
// as attributes that change at every character make them: each a single store of two words.
// Entry: the run of character and bits is such a run, its pair looked at within the bounds
// (in, written), x and y the pair after it, at in. Return: the runs written, up to the first
// that is not such a run, does not go on to another, or meets the bounds; the pair after the
// last run given back, or the next run's pair read (it waits for the caller's steps). The lead
// bytes that go on to a next run lie below goOnBelow after the subtraction of HIGH_BIT.
// Inlined into each caller: with two callers of the input buffer's runs the compiler would call
// it, and the chains of lone runs would pay for the call and the LoneRuns it answers in memory.
template <RunBits family, bool stacked>
[[gnu::always_inline]] inline LoneRuns takeLoneRuns(const uint8_t *in, const uint8_t *lastLook, uint8_t *written,
                                                    const uint8_t *outLimit, uint8_t character, std::size_t bits,
                                                    uint8_t x, uint8_t y, unsigned goOnBelow) {
    using R = Reading<stacked>;
    constexpr std::ptrdiff_t MOST_BYTES = 2 * sizeof(ByteWord);  // a run's two stores
    // The runs after this one that the bounds allow: each looks at the pair two bytes on, and
    // stores two words.
    std::ptrdiff_t more = std::min(R::distance(in, lastLook) / 2, (outLimit - written) / MOST_BYTES);
    const uint8_t *q = in;  // the pair after the run being written
    for (;;) {
        // While the pairs ahead pass the checks of turns below, as many at once (their looks stay
        // within more): the run under way and those of all but the last pair that passes, whose
        // run is then under way. Runs are stored for all the pairs looked at, and those past the
        // last that passes are left out of the output.
        constexpr std::ptrdiff_t N = R::PAIRS_AT_ONCE;
        while (goOnBelow != 0 && more >= N) {
            const auto passed = static_cast<std::ptrdiff_t>(R::template loneRunsAhead<family>(q));
            if (passed == 0) break;
            written = storeLoneRun(written, character, bits);
            for (std::size_t k = 0; k + 1 < N; ++k)
                storeOneBitRun<family>(written + ONE_BIT_RUN * k, R::at(q, static_cast<std::ptrdiff_t>(2 * k)),
                                       R::at(q, static_cast<std::ptrdiff_t>(2 * k + 1)));
            written += static_cast<std::ptrdiff_t>(ONE_BIT_RUN) * (passed - 1);
            character = characterOf(R::at(q, 2 * passed - 2));
            bits = R::at(q, 2 * passed - 1) & family.attributes;
            q = R::advanced(q, 2 * passed);
            x = R::at(q, 0);
            y = R::at(q, 1);
            more -= passed;
            if (passed < N) break;
        }
        written = storeLoneRun(written, character, bits);
        const auto runs = [&] { return R::distance(in, q) / 2 + 1; };
        if (static_cast<unsigned>(x - HIGH_BIT) >= goOnBelow) return {q, written, runs(), character, x, y, true};
        // The pair at q opens the next run: one more such run when the pair after it ends it.
        const auto a = static_cast<uint8_t>(y & ~HIGH_BIT);
        const auto nextBits = static_cast<std::size_t>(a & family.attributes);
        const auto waiting = [&] { return LoneRuns{R::advanced(q, 2), written, runs(), character, x, y, false}; };
        if (more-- == 0 || (a & family.refused) != 0 || loneCharacterRuns.length[nextBits] == 0) return waiting();
        const uint8_t nx = R::at(q, 2), ny = R::at(q, 3);
        if (nx == BLANK || goesOnWithRun(nx, ny, a)) return waiting();
        character = characterOf(x);
        bits = nextBits;
        q = R::advanced(q, 2);
        x = nx;
        y = ny;
    }
}

// Up to eight steps of a run at once from the input buffer, on targets with vectors: the
// characters of the pairs from p on that go on with the run whose attribute byte (high bit
// aside) is in every place of tags, up to the first that does not (a blank, or the pair that ends
// the run). Entry: the sixteen bytes from p on are available, and o has room for eight more
// bytes. Return: the steps taken; p, o, character (the last one written) and asterisks after
// them. Unused on targets without vectors.
[[maybe_unused, gnu::always_inline]] inline std::ptrdiff_t eightSteps(const uint8_t *&p, uint8_t *&o,
                                                                      ByteVector tags, uint8_t &character,
                                                                      int &asterisks) {
    const TaggedPairs steps = taggedPairs(loadVector(p), tags);
    const auto n = static_cast<std::ptrdiff_t>(steps.count);
    if (n == 0) return 0;
    storeWord(o, steps.lows);
    o += n;
    // Asterisks are rare: their marks among the characters taken, summed into the top byte, only
    // where the eight hold any.
    if (ByteWord marks = bytesEqual(steps.lows, ASTERISK); marks != 0) {
        marks &= ~ByteWord{0} >> (64 - 8 * n);
        asterisks += static_cast<int>((marks >> 7) * EVERY_BYTE >> 56);
    }
    character = static_cast<uint8_t>(steps.lows >> (8 * n - 8));
    p += 2 * n;
    return n;
}

// The pair after the runs taken, in lookAhead, given back where the steps would leave it, with
// the reader before it. Left in the input buffer, the pair is read as if given back, but for the
// count of a format block's own reads, which counts the bytes of the input and not those given
// back: a pair that the main loop hands to the dispatcher goes back as the steps put it. A line
// end stays in the buffer too: its handler reads nothing, and the line start after it reads the
// second byte as readInput does, with the same count from the stack or the buffer.
template <bool stacked, DocFamily documentFamily>
void givePairBack(DocumentState &st) {
    if constexpr (!stacked) {
        const ByteClass c = byteClasses(documentFamily)[st.lookAhead[0]];
        if (isSpecial(c) && c != ByteClass::LineEnd) {
            consumeInput(st, st.lookAhead.size());
            pushBackBytes(st, st.lookAhead.data(), static_cast<int>(st.lookAhead.size()));
        }
    }
}

// Where the output buffer has less room than this, takeRunsInMemory stages its runs.
constexpr std::size_t STAGING_ROOM = 256;

// Whole runs of attributed characters, taken at once while their bytes wait in memory, with the
// effect of the handler's steps one at a time: each run's begin records, its characters and the
// blanks inside it, its end records; the pair after it, counted as read; and, when that pair
// opens a run of its own, that run on the same terms, as enterFollowingRun goes on to it. next
// points at the next byte to read, with available bytes from it on in reading order; the
// attribute byte is the first of them unless attributeRead.
// Entry: the lead byte of a run in commandText[0] read and counted, and its attribute byte too
// when attributeRead; no attribute active; not with the reference paths on. lineStartDue,
// endOfText and stopRequested stay as they are while no progress step is taken.
// A run is taken only whole: its attribute byte asks for no extended character and no script
// byte, its bytes and the pair after it stand within the available ones, its output fits in the
// current output buffer without filling it (or in the staging area), its counts stay short of
// the next progress step, and it holds no two asterisks, whose command a run written by the
// handler may turn into a record. Inlined into its caller, whose test of the window it
// follows at every attributed word. Return: what was taken (RunsTaken); the reader, the writer, the progress count,
// lineColumn, attributeChar and lookAhead stand where the handler's steps would leave them.
template <RunBits family, DocFamily documentFamily, bool stacked>
[[gnu::always_inline]] inline RunsTaken takeRunsInMemory(DocumentState &st, uint8_t *commandText, uint8_t *buffer,
                                                         uint8_t &attributeByte, const uint8_t *next,
                                                         std::ptrdiff_t available, bool attributeRead) {
    using R = Reading<stacked>;
    constexpr auto BLOCK = static_cast<std::ptrdiff_t>(RECORD_BLOCK_ROOM);
    const std::ptrdiff_t before = attributeRead ? 0 : 1;  // bytes taken in front of start
    const uint8_t *const start = R::advanced(next, before);
    // Near the end of the output buffer the runs go to a staging area first, written from there
    // across the buffer's end when they are taken, so that the runs there need no steps of their
    // own. The area reaches 16 bytes past its room, as the buffer does.
    std::array<uint8_t, STAGING_ROOM + 16> staging;
    std::span<uint8_t> space = outputSpace(st);
    const bool staged = space.size() < STAGING_ROOM;
    if (staged) space = {staging.data(), STAGING_ROOM};
    // The bounds. A look at the pair at p keeps it within the bytes available, and the counts up
    // to it short of the progress step: they are the bytes up to it, two more for each run that
    // went on (one for every two bytes before p at most), and two for the pair and two that a
    // next run counts again. A step's byte leaves room for the end records and the begin records
    // of a next run.
    const std::ptrdiff_t progressRoom = bytesBeforeStep(st) - before;
    const std::ptrdiff_t lastStepAt = static_cast<std::ptrdiff_t>(space.size()) - 2 * BLOCK - 1;
    if (available - before < 2 || progressRoom < 5 || lastStepAt < 0) return RunsTaken::None;
    const uint8_t *const lastLook = R::advanced(start, std::min(available - before - 2, (progressRoom - 5) / 2));
    uint8_t *const out = space.data();
    uint8_t *const outLimit = out + lastStepAt;
    // Whether the handler would go on to a run that the pair after a run opens, its lead byte
    // aside; looked at only for a lead byte, which plain text after a run rarely is. The lead
    // bytes that go on lie in [HIGH_BIT, CENTRE_END).
    const auto mayGoOn = [&st] { return st.lineStartDue == 0 && st.endOfText == 0 && st.stopRequested == 0; };
    const auto goesOn = [&mayGoOn](uint8_t x) { return x >= HIGH_BIT && x != CENTRE_END && mayGoOn(); };

    // Everything the steps change is held in locals: a store of a byte of output may alias any
    // object whose address has been taken.
    uint8_t lead = commandText[0];
    uint8_t attribute = attributeRead ? attributeByte : R::at(next, 0);
    const uint8_t *in = start;       // the byte after the attribute byte of the run under way
    uint8_t *written = out;          // the end of the output of the runs taken
    std::ptrdiff_t runsTaken = 0;
    std::ptrdiff_t columns = 0;      // the steps of the runs taken
    uint8_t lastCharacter = 0;
    RunsTaken taken = RunsTaken::RunWaiting;
    for (;;) {
        const auto a = static_cast<uint8_t>(attribute & ~HIGH_BIT);
        if ((a & family.refused) != 0) break;
        const auto bits = static_cast<std::size_t>(a & family.attributes);
        if (R::past(in, lastLook) || written > outLimit) break;
        uint8_t x = R::at(in, 0), y = R::at(in, 1);
        uint8_t character = characterOf(lead);
        // A run of one character with at most one attribute (no step, one asterisk at most), and
        // those that follow it straight away.
        const bool lone = std::endian::native == std::endian::little && x != BLANK && !goesOnWithRun(x, y, a) &&
                          loneCharacterRuns.length[bits] != 0;
        if (lone) {
            const LoneRuns chain = takeLoneRuns<family, stacked>(in, lastLook, written, outLimit, character, bits, x, y,
                                                                mayGoOn() ? CENTRE_END - HIGH_BIT : 0);
            written = chain.written;
            runsTaken += chain.runs;
            lastCharacter = chain.lastCharacter;
            lead = chain.lead;
            attribute = chain.attribute;
            in = chain.in;
            if (chain.pairGivenBack) {
                taken = RunsTaken::PairGivenBack;
                break;
            }
            continue;
        }
        const std::ptrdiff_t blockLength = beginBlocks.length[bits];
        const uint8_t *p = in;
        uint8_t *o = written;
        std::memcpy(o, beginBlocks.bytes[bits].data(), RECORD_BLOCK_ROOM);
        o += blockLength;
        uint8_t *const characters = o;  // where the run's characters and blanks go
        *o++ = character;
        int asterisks = character == ASTERISK ? 1 : 0;
        // A step writes one byte for every byte or two it reads: looks that stay as many bytes
        // on as the output has room keep the steps within it.
        const std::ptrdiff_t outputRoom = outLimit - o;
        if (outputRoom < 0) break;
        const uint8_t *const lastStepLook = R::advanced(p, std::min(outputRoom, R::distance(p, lastLook)));
        bool ended = false;  // the steps reached the pair that ends the run, within the bounds
        // The steps eight at a time, from the input buffer: on the stack, which seldom holds a
        // long run, the single steps do. The run's attribute byte in every place for them.
        constexpr bool EIGHT_AT_ONCE = HAVE_BYTE_VECTORS && !stacked;
        [[maybe_unused]] ByteVector tags{};
        if constexpr (EIGHT_AT_ONCE) tags = everyByte(a);
        while (!R::past(p, lastStepLook)) {
            if constexpr (EIGHT_AT_ONCE) {
                // The characters of eight pairs at once while the looks at all of them stay within
                // the bounds, up to the first pair that is no character of the run: a blank, or
                // the pair that ends the run.
                constexpr std::ptrdiff_t PAIRS = 8;
                if (R::distance(p, lastStepLook) >= 2 * (PAIRS - 1)) {
                    if (eightSteps(p, o, tags, character, asterisks) == PAIRS) continue;
                    x = R::at(p, 0);
                    y = R::at(p, 1);
                    if (x != BLANK) {
                        ended = true;
                        break;
                    }
                    *o++ = BLANK;
                    p = R::advanced(p, 1);
                    continue;
                }
            }
            x = R::at(p, 0);
            y = R::at(p, 1);
            if (x == BLANK) {
                *o++ = BLANK;
                p = R::advanced(p, 1);
                continue;
            }
            if (!goesOnWithRun(x, y, a)) {
                ended = true;
                break;
            }
            character = characterOf(x);
            *o++ = character;
            asterisks += character == ASTERISK ? 1 : 0;
            p = R::advanced(p, 2);
        }
        if (!ended || asterisks == 2) break;
        columns += o - characters - 1;  // the first character is no step
        std::memcpy(o, endBlocks.bytes[bits].data(), RECORD_BLOCK_ROOM);
        written = o + blockLength;
        ++runsTaken;
        lastCharacter = character;
        lead = x;
        attribute = y;
        if (!goesOn(x)) {
            in = p;
            taken = RunsTaken::PairGivenBack;
            break;
        }
        in = R::advanced(p, 2);
    }
    if (runsTaken == 0) return RunsTaken::None;
    // The counts: every byte consumed, and the pair after each run taken once more, as read
    // ahead and given back (or counted again by the run it opens).
    const std::ptrdiff_t consumed = before + R::distance(start, in), n = written - out;
    if (staged)
        writeAll(st, staging.data(), static_cast<std::size_t>(n));
    else
        commitOutput(st, static_cast<std::size_t>(n));
    consumeInput(st, static_cast<std::size_t>(consumed));
    advanceProgress(st, static_cast<int>(consumed + 2 * runsTaken));
    st.lineColumn = static_cast<int16_t>(st.lineColumn + static_cast<int>(columns));
    st.attributeChar = lastCharacter;
    if (taken == RunsTaken::PairGivenBack) {
        st.lookAhead = {lead, attribute};
        givePairBack<stacked, documentFamily>(st);
    } else {
        buffer[0] = commandText[0] = lead;
        attributeByte = attribute;
    }
    return taken;
}

// Whether a begin record waits for its end record: the flags of all rows at once (those of the
// end rows stay 0).
bool anyAttributeActive(const DocumentState &st) {
    static_assert(sizeof st.attributeActive == 2 * sizeof(ByteWord) + sizeof(uint32_t));
    ByteWord first, second;
    uint32_t last;
    const auto *flags = reinterpret_cast<const uint8_t *>(st.attributeActive.data());
    std::memcpy(&first, flags, sizeof first);
    std::memcpy(&second, flags + sizeof first, sizeof second);
    std::memcpy(&last, flags + 2 * sizeof first, sizeof last);
    return (first | second | last) != 0;
}

// takeRunsInMemory from the pushed-back stack, or from the input buffer when nothing waits there,
// for a document of the family. Entry: as takeRunsInMemory's; nothing is taken with an
// attribute still active, while the overflow block serves the push-back, or with the reference
// paths on. Return: as takeRunsInMemory. Out of line, so that the steps keep their registers.
template <RunBits family, DocFamily documentFamily>
[[gnu::noinline]] RunsTaken takeRunsOfFamily(DocumentState &st, uint8_t *commandText, uint8_t *buffer,
                                             uint8_t &attributeByte, bool attributeRead) {
    if (anyAttributeActive(st)) return RunsTaken::None;
    const InputWindow input = inputWindow(st);
    if (input.empty()) return RunsTaken::None;  // always with the reference paths on
    const auto available = static_cast<std::ptrdiff_t>(input.size());
    return input.stacked ? takeRunsInMemory<family, documentFamily, true>(st, commandText, buffer, attributeByte,
                                                                          input.bytes.data() + available - 1, available,
                                                                          attributeRead)
                         : takeRunsInMemory<family, documentFamily, false>(st, commandText, buffer, attributeByte,
                                                                           input.bytes.data(), available, attributeRead);
}

// takeRunsOfFamily for the document's family.
RunsTaken takeRunsAtOnce(DocumentState &st, uint8_t *commandText, uint8_t *buffer, uint8_t &attributeByte,
                         bool attributeRead) {
    switch (st.family) {
    case FAMILY_WRD:
        return takeRunsOfFamily<WRD_RUN_BITS, FAMILY_WRD>(st, commandText, buffer, attributeByte, attributeRead);
    case FAMILY_TYPE3:
        return takeRunsOfFamily<TYPE3_RUN_BITS, FAMILY_TYPE3>(st, commandText, buffer, attributeByte, attributeRead);
    case FAMILY_GERBIL:
        return takeRunsOfFamily<GERBIL_RUN_BITS, FAMILY_GERBIL>(st, commandText, buffer, attributeByte, attributeRead);
    }
    return RunsTaken::None;
}

}  // namespace

void beginAttribute(DocumentState &st, uint8_t bit) {
    if (bit == 0 || bit > attributeTable[ATTRIBUTE_ROWS - 1].bit || (bit & (bit - 1)) != 0) return;  // no row
    const std::size_t row = beginRowOf(bit);
    writeAllOf(st, attributeRecords[row], RECORD_BYTES);
    st.attributeActive[row] = 1;
}

void endActiveAttributes(DocumentState &st) {
    for (std::size_t row = 0; row < ATTRIBUTE_ROWS; row += 2)
        if (st.attributeActive[row] != 0) {
            st.attributeActive[row] = 0;
            writeAllOf(st, attributeRecords[row + 1], RECORD_BYTES);
        }
}

StatusCode writeNbrRecord(DocumentState &st) {
    writeRecord(st, code("NBR"));
    return ZTKF_OK;
}

StatusCode extendedCharHandler(DocumentState &st, uint8_t leadByte) {
    const uint8_t partnerBit = st.family == FAMILY_GERBIL ? GERBIL_EXTENDED : TYPE3_EXTENDED;
    writeRecordStart(st, code("UCS"));
    writeHexParam(st, leadByte, 1);
    uint8_t *pair = st.lookAhead.data();
    int real = 0;
    for (;;) {
        real = readInput(st, pair, 2);
        if (real < 0) return ZTKF_READ_FAILED;
        advanceProgress(st, 2);
        ++st.lineColumn;
        if (real < 2) break;  // the input ended: its real bytes go back as they are
        const uint8_t x = pair[0], y = pair[1];
        if (x == SEQUENCE_END) break;
        if (x == END_OF_TEXT) break;
        if (isLineByte(st, x)) {
            // The character runs to the line end, so that line end is a hard one.
            pair[0] = static_cast<uint8_t>(x | HARD_LINE_END);
            break;
        }
        if (st.family == FAMILY_WRD || (x & HIGH_BIT) == 0 || (y & partnerBit) == 0) break;
        writeHexParam(st, x, 1);
    }
    writeRecordEnd(st);
    pushBackBytes(st, pair, real);
    --st.lineColumn;
    return ZTKF_OK;
}

namespace {

// The handler's own steps, the reference for takeRunsAtOnce, from where it left them (taken):
// the run of commandText[0] and attributeByte, or with None that of commandText[0] alone.
// With RunRefused the steps take that run without asking takeRunsAtOnce for it again.
// A write that fails inside a run is answered when the run ends: a look at every step would cost
// a tenth of the steps themselves, and the run ends with the input. Out of line, so that the
// handler's way through takeRunsAtOnce stays short.
[[gnu::noinline]] StatusCode attributeSteps(DocumentState &st, uint8_t *commandText, uint8_t *buffer, RunsTaken taken,
                                            uint8_t attributeByte) {
    if (taken == RunsTaken::None) {
        const int got = readInput(st, &attributeByte, 1);
        if (got < 0) return ZTKF_READ_FAILED;
        advanceProgress(st, 1);
        if (got == 0) {
            // A lead byte at the very end of the input: its character alone.
            putByte(st, characterOf(commandText[0]));
            return writeStatus(st);
        }
    }
    for (;;) {
        // Runs left waiting where they met the end of the output buffer (their last ones staged)
        // or a pair that opens no lone run go on at once.
        while (taken == RunsTaken::RunWaiting) {
            const RunsTaken next = takeRunsAtOnce(st, commandText, buffer, attributeByte, true);
            if (next == RunsTaken::None) break;
            taken = next;
        }
        if (taken == RunsTaken::PairGivenBack) return writeStatus(st);
        const uint8_t lead = commandText[0];
        const uint8_t character = characterOf(lead);
        const uint8_t a = attributeByte & static_cast<uint8_t>(~HIGH_BIT);
        uint8_t bits = 0;
        uint8_t scriptBit = 0;
        bool scripted = false;       // a character with a script byte stands alone in its run
        bool scriptMissing = false;  // its script byte was cut off by the end of the input
        switch (st.family) {
        case FAMILY_WRD:
            bits = a & 0x1F;
            break;
        case FAMILY_TYPE3:
            if ((a & TYPE3_EXTENDED) != 0) {
                if (lead == CENTRE_END) return writeNbrRecord(st);
                return extendedCharHandler(st, lead);
            }
            bits = a & 0x1F;
            break;
        case FAMILY_GERBIL:
            if ((a & GERBIL_EXTENDED) != 0) return extendedCharHandler(st, lead);
            bits = a & 0x07;
            if ((a & GERBIL_SCRIPT) != 0) {
                uint8_t script = 0;
                const int n = readInput(st, &script, 1);
                if (n < 0) return ZTKF_READ_FAILED;
                advanceProgress(st, 1);
                ++st.lineColumn;
                scripted = true;
                scriptMissing = n == 0;
                if (n == 1) scriptBit = (script & 0x02) != 0 ? 0x10 : (script & 0x04) != 0 ? 0x08 : 0;
            }
            break;
        }
        for (uint8_t bit = 0x01; bit <= 0x10; bit = static_cast<uint8_t>(bit << 1))
            if ((bits & bit) != 0) beginAttribute(st, bit);
        if (scriptBit != 0) beginAttribute(st, scriptBit);

        int asterisks = 0;
        st.attributeChar = character;
        putByte(st, character);
        if (character == ASTERISK) ++asterisks;

        uint8_t *p = st.lookAhead.data();  // p[0], p[1]: the pair read after the character
        int real = 0;                      // how many of them came from the input
        bool inputEnded = scriptMissing;   // then the input has ended: nothing to look at
        if (!inputEnded) {
            real = readInput(st, p, 2);
            if (real < 0) return ZTKF_READ_FAILED;
            advanceProgress(st, 2);
            ++st.lineColumn;
            inputEnded = real < 2;
        }
        while (!inputEnded) {
            // Only a pair that goes on with the run, or a blank, is worth a look at what follows.
            if ((p[0] == BLANK || goesOnWithRun(p[0], p[1], a)) && !scripted) takeStepsAtOnce(st, p, a, asterisks);
            if (p[0] == BLANK) {
                putByte(st, BLANK);
                p[0] = p[1];
                const int n = readInput(st, p + 1, 1);
                if (n < 0) return ZTKF_READ_FAILED;
                advanceProgress(st, 1);
                ++st.lineColumn;
                real = 1 + n;
                inputEnded = n == 0;
            } else if (goesOnWithRun(p[0], p[1], a) && !scripted) {
                st.attributeChar = characterOf(p[0]);
                putByte(st, st.attributeChar);
                if (st.attributeChar == ASTERISK) ++asterisks;
                real = readInput(st, p, 2);
                if (real < 0) return ZTKF_READ_FAILED;
                advanceProgress(st, 2);
                ++st.lineColumn;
                inputEnded = real < 2;
            } else {
                break;
            }
        }
        endActiveAttributes(st);
        if (!scriptMissing) --st.lineColumn;  // the look-ahead's count is taken back
        if (asterisks != 2 && enterFollowingRun(st, p, real, commandText, buffer, attributeByte)) {
            taken = takeRunsAtOnce(st, commandText, buffer, attributeByte, true);
            continue;
        }
        pushBackBytes(st, p, real);
        if (asterisks == 2) return replaceCommandInRun(st, buffer);
        return writeStatus(st);
    }
}

}  // namespace

StatusCode attributeHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer) {
    uint8_t attributeByte = 0;
    const RunsTaken taken = takeRunsAtOnce(st, commandText, buffer, attributeByte, false);
    if (taken == RunsTaken::PairGivenBack) return writeStatus(st);
    return attributeSteps(st, commandText, buffer, taken, attributeByte);
}

namespace {

// How far the steps of the word that takeWordInPlace takes may look, in bytes of the input: a few
// words, so that its bounds are set up once for them.
constexpr std::ptrdiff_t WORD_LOOK = 128;
// The output room a run asks for beyond the bytes its steps may look at: its records, its first
// character and the stores past its end.
constexpr std::ptrdiff_t RUN_OUTPUT_ROOM = 2 * RECORD_BLOCK_ROOM + 2 * VECTOR_BYTES;

// Whether the run whose attribute byte is next[0], with available bytes from it on in the input
// buffer, may be takeWordInPlace's. A run of one character that a lead byte follows may go on to
// a chain of such runs, which takeRunsInMemory takes several at once. The pair after the
// attribute byte stands short of the buffer's last byte, which takeRunsInMemory leaves out too.
template <RunBits family>
bool mayBeWordInPlace(const uint8_t *next, std::ptrdiff_t available) {
    const auto a = static_cast<uint8_t>(next[0] & ~HIGH_BIT);
    return available >= 3 && (a & family.refused) == 0 && (next[1] < HIGH_BIT || goesOnWithRun(next[1], next[2], a));
}

// The commonest attributed word, taken from the input buffer ahead of takeRunsInMemory, with its
// effect: a single run whose steps end within WORD_LOOK bytes; the pair after it is given back,
// or, when it opens a run, read as the next run's (which the caller's handler's steps take on).
// The bounds are set up once, as far as the input buffer, the next progress step and the output
// buffer allow: every iteration of the steps starts before stepLimit, and takes at most eight
// pairs of the sixteen bytes it looks at.
// Entry: as dispatchLeadInPlace's for the runs in memory; next points at the attribute byte, with
// available bytes from it on in the input buffer, and mayBeWordInPlace holds; targets with
// vectors only. Return: None, with
// nothing changed, where the run is not such a run (one of a single character before another
// run, one that goes on farther, two asterisks, too little room), which takeRunsInMemory then
// takes on its own terms; otherwise as takeRunsInMemory.
template <RunBits family, DocFamily documentFamily>
[[gnu::always_inline]] inline RunsTaken takeWordInPlace(DocumentState &st, uint8_t *buffer, uint8_t &attributeByte,
                                                        const uint8_t *next, std::ptrdiff_t available) {
    const uint8_t *const start = next + 1;
    const auto a = static_cast<uint8_t>(next[0] & ~HIGH_BIT);
    const std::span<uint8_t> space = outputSpace(st);
    // A look from p before stepLimit reads the sixteen bytes from p on, and the pair where its
    // steps end; the bytes consumed and the pair after the run, counted again, stay short of the
    // progress step.
    const std::ptrdiff_t stepRoom =
        std::min({WORD_LOOK + 1, available - 2 * static_cast<std::ptrdiff_t>(VECTOR_BYTES),
                  static_cast<std::ptrdiff_t>(bytesBeforeStep(st)) - 24,
                  static_cast<std::ptrdiff_t>(space.size()) - RUN_OUTPUT_ROOM});
    if (stepRoom <= 1) return RunsTaken::None;
    const uint8_t *const stepLimit = next + stepRoom;
    const auto bits = static_cast<std::size_t>(a & family.attributes);
    const std::ptrdiff_t blockLength = beginBlocks.length[bits];
    uint8_t *const out = space.data();
    std::memcpy(out, beginBlocks.bytes[bits].data(), RECORD_BLOCK_ROOM);
    uint8_t *o = out + blockLength;
    uint8_t *const characters = o;
    uint8_t character = characterOf(buffer[0]);
    *o++ = character;
    int asterisks = character == ASTERISK ? 1 : 0;
    const ByteVector tags = everyByte(a);
    const uint8_t *p = start;
    uint8_t x = 0, y = 0;
    for (;;) {
        if (p >= stepLimit) return RunsTaken::None;
        if (eightSteps(p, o, tags, character, asterisks) == 8) continue;
        x = p[0];
        y = p[1];
        if (x != BLANK) break;  // the pair that ends the run
        *o++ = BLANK;
        ++p;
    }
    if (asterisks == 2) return RunsTaken::None;
    std::memcpy(o, endBlocks.bytes[bits].data(), RECORD_BLOCK_ROOM);
    const bool goesOn =
        x >= HIGH_BIT && x != CENTRE_END && st.lineStartDue == 0 && st.endOfText == 0 && st.stopRequested == 0;
    // The next run's pair is consumed as the handler reads it.
    const std::ptrdiff_t consumed = p - next + (goesOn ? 2 : 0);
    commitOutput(st, static_cast<std::size_t>(o + blockLength - out));
    st.readPosition += static_cast<std::size_t>(consumed);  // nothing waits on the stack
    advanceProgress(st, static_cast<int>(consumed + 2));
    st.lineColumn = static_cast<int16_t>(st.lineColumn + static_cast<int>(o - characters - 1));
    st.attributeChar = character;
    if (goesOn) {
        buffer[0] = st.commandText[0] = x;
        attributeByte = y;
        return RunsTaken::RunWaiting;
    }
    st.lookAhead = {x, y};
    givePairBack<false, documentFamily>(st);
    return RunsTaken::PairGivenBack;
}

// dispatchLeadInPlace's runs other than takeWordInPlace's, and, when attributeRead, those from the
// run that takeWordInPlace left waiting (its attribute byte in attributeByte), which then go
// straight to takeRunsInMemory from the input buffer, as takeRunsAtOnce would take them there:
// nothing waits on the stack, and no attribute is active. Out of line, so that the commonest
// word keeps its registers.
template <RunBits family, DocFamily documentFamily, bool attributeRead>
[[gnu::noinline]] StatusCode takeLeadRunsInPlace(DocumentState &st, uint8_t *buffer, const uint8_t *next,
                                                 std::ptrdiff_t available, uint8_t attributeByte) {
    uint8_t *const commandText = st.commandText.data();
    const RunsTaken taken = takeRunsInMemory<family, documentFamily, false>(st, commandText, buffer, attributeByte,
                                                                            next, available, attributeRead);
    if (taken == RunsTaken::PairGivenBack) return writeStatus(st);
    return attributeSteps(st, commandText, buffer, attributeRead && taken == RunsTaken::None ? RunsTaken::RunRefused : taken,
                          attributeByte);
}

// Moves the bytes given back in front of the input (settleGivenBack), so that the runs among them,
// at a line start that read ahead, are taken in place: the runs read them as readInput does,
// with the same counts from the stack or the buffer. Only a format block's reader, readByte,
// counts a byte by where it comes from; it reads none of them while none of them opens a block,
// and the runs give back no pair that opens one but from among them. Return: whether nothing
// waits on the stack now.
template <DocFamily documentFamily>
bool settleForRuns(DocumentState &st) {
    const std::size_t depth = st.pushBackDepth;
    if (depth > st.pushBackCapacity) return false;  // the overflow block serves the give-back
    if (documentFamily == FAMILY_TYPE3 && std::memchr(st.pushBackStack, FORMAT_BLOCK, depth) != nullptr) return false;
    return settleGivenBack(st, depth);
}

template <RunBits family, DocFamily documentFamily>
[[gnu::noinline]] StatusCode dispatchLeadInPlace(DocumentState &st, uint8_t *buffer);

// dispatchLeadInPlace with bytes given back: once settled, dispatched again; the handler's
// otherwise.
template <RunBits family, DocFamily documentFamily>
[[gnu::noinline]] StatusCode dispatchLeadSettling(DocumentState &st, uint8_t *buffer) {
    if (!settleForRuns<documentFamily>(st)) return attributeHandler(st, st.commandText.data(), buffer);
    return dispatchLeadInPlace<family, documentFamily>(st, buffer);
}

// dispatchLeadInPlace's commonest word, and the runs that takeWordInPlace does not take. Out of
// line, so that the dispatch keeps no registers of its own for the chains of lone runs.
template <RunBits family, DocFamily documentFamily>
[[gnu::noinline]] StatusCode takeWordOrRunsInPlace(DocumentState &st, uint8_t *buffer, const uint8_t *next,
                                                   std::ptrdiff_t available) {
    uint8_t attributeByte = 0;
    const RunsTaken taken = takeWordInPlace<family, documentFamily>(st, buffer, attributeByte, next, available);
    if (taken == RunsTaken::PairGivenBack) return writeStatus(st);
    if (taken == RunsTaken::RunWaiting) {
        // The bytes after the waiting run's pair, short of the buffer's last, as the window
        // of takeRunsAtOnce would hold them.
        const std::ptrdiff_t left =
            static_cast<std::ptrdiff_t>(st.dataEnd) - 1 - static_cast<std::ptrdiff_t>(st.readPosition);
        return takeLeadRunsInPlace<family, documentFamily, true>(st, buffer, st.inputBuffer + st.readPosition, left,
                                                                 attributeByte);
    }
    return takeLeadRunsInPlace<family, documentFamily, false>(st, buffer, next, available, 0);
}

// The main loop's dispatch of a lead byte, as dispatchLead and attributeHandler take it, for a
// document of the family, with the runs taken straight from the input buffer: the loop's turns
// reach it without the layers of the dispatch, and the runs' bounds are set up once. Every way
// on from here is a call in tail position, so that it keeps no frame of its own.
// Entry: buffer[0] a lead byte (not the centre end) that the loop has read and counted. The runs
// are taken in memory only while nothing waits on the stack (once settleForRuns has moved what
// waits there in front of the input), the input buffer holds bytes after the lead byte short of
// its last one, no attribute is active, and the reference paths are off; everything else goes to
// attributeHandler. Return: as attributeHandler.
template <RunBits family, DocFamily documentFamily>
[[gnu::noinline]] StatusCode dispatchLeadInPlace(DocumentState &st, uint8_t *buffer) {
    uint8_t *const commandText = st.commandText.data();
    commandText[0] = buffer[0];
    if (st.hooks.referencePaths) return attributeHandler(st, commandText, buffer);
    if (st.pushBackDepth != 0) return dispatchLeadSettling<family, documentFamily>(st, buffer);
    if (st.readPosition + 1 >= st.dataEnd || anyAttributeActive(st)) return attributeHandler(st, commandText, buffer);
    const uint8_t *const next = st.inputBuffer + st.readPosition;
    const auto available = static_cast<std::ptrdiff_t>(st.dataEnd - 1 - st.readPosition);
    if constexpr (HAVE_BYTE_VECTORS) {
        if (mayBeWordInPlace<family>(next, available))
            return takeWordOrRunsInPlace<family, documentFamily>(st, buffer, next, available);
    }
    return takeLeadRunsInPlace<family, documentFamily, false>(st, buffer, next, available, 0);
}

}  // namespace

LeadDispatch leadDispatchFor(DocFamily family) {
    switch (family) {
    case FAMILY_WRD:
        return dispatchLeadInPlace<WRD_RUN_BITS, FAMILY_WRD>;
    case FAMILY_TYPE3:
        return dispatchLeadInPlace<TYPE3_RUN_BITS, FAMILY_TYPE3>;
    case FAMILY_GERBIL:
        return dispatchLeadInPlace<GERBIL_RUN_BITS, FAMILY_GERBIL>;
    }
    return dispatchLead;
}

}  // namespace ztk
