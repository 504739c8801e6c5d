// Character attributes: the attribute table, runs of attributed characters, extended characters.
#include "pfs/text/attributes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <span>

#include "io/progress_count.h"
#include "io/input_reader.h"
#include "io/output_writer.h"
#include "pfs/text/commands.h"
#include "pfs/text/text_writes.h"
#include "stream/records.h"
#include "pfs/bytes.h"

namespace ztk {
namespace {

constexpr uint8_t SEQUENCE_END = 0xFF;
constexpr uint8_t TYPE3_EXTENDED = 0x40;   // in the attribute byte of TYPE3
constexpr uint8_t GERBIL_EXTENDED = 0x08;  // in the attribute byte of GERBIL
constexpr uint8_t GERBIL_SCRIPT = 0x40;    // GERBIL: a script byte follows the pair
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

// A write that fails inside a run is answered when the run ends: a look at every step would cost
// a tenth of the steps themselves, and the run ends with the input.
StatusCode attributeHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer) {
    uint8_t attributeByte = 0;
    const int got = readInput(st, &attributeByte, 1);
    if (got < 0) return ZTKF_READ_FAILED;
    advanceProgress(st, 1);
    if (got == 0) {
        // A lead byte at the very end of the input: its character alone.
        putByte(st, characterOf(commandText[0]));
        return writeStatus(st);
    }
    for (;;) {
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
        if (asterisks != 2 && enterFollowingRun(st, p, real, commandText, buffer, attributeByte)) continue;
        pushBackBytes(st, p, real);
        if (asterisks == 2) return replaceCommandInRun(st, buffer);
        return writeStatus(st);
    }
}

}  // namespace ztk
