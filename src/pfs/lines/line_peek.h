// A look at the coming line where it waits in the reader's window, in place of reading it ahead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "io/byte_runs.h"
#include "io/input_reader.h"
#include "io/output_writer.h"
#include "io/progress_count.h"
#include "pfs/bytes.h"
#include "pfs/document_state.h"
#include "pfs/lines/line_records.h"
#include "pfs/lines/line_start_steps.h"

namespace ztk::lines {

// A give-back of this many bytes at most is moved in front of the input before a look at a line.
constexpr std::size_t SETTLED_GIVE_BACK = 16;

// The reader's window for a look at the coming line. A few bytes given back (mostly the pair
// after a run of attributes, with the line end) would leave a window of only those: they go in
// front of the input instead (settleGivenBack), unless one of them opens a format block, whose
// handler reads its bytes with readByte. Entry: no byte that the caller gives back in front of
// them opens a format block either.
inline InputWindow lineWindow(DocumentState &st) {
    InputWindow input = inputWindow(st);
    if (!input.stacked || input.size() > SETTLED_GIVE_BACK) return input;
    if (st.family == FAMILY_TYPE3)
        for (std::size_t k = 0; k < input.size(); ++k)
            if (input.at(k) == FORMAT_BLOCK) return input;
    return settleGivenBack(st, SETTLED_GIVE_BACK) ? inputWindow(st) : input;
}

// examinationsWriteNothing, answered here for the usual ending of the output, a last byte in the
// current buffer that is no digit (no number can end on a decimal stop then); the call is left
// for the rest. Inline: every look at a line asks it first, and the call cost more than the test.
inline bool examinationsQuiet(const DocumentState &st) {
    const int last = peekLastByte(st);
    if (last >= 0 && (last < '0' || last > '9')) return true;
    return examinationsWriteNothing(st);
}

// Whether the reading way's give-back would all stay on the stack, as a line left in place needs:
// given bytes, the line's and any read after it, and inFront bytes the caller took before the
// line and gives back in front of it. Read from the input buffer, all of them go onto the stack;
// read from the stack, the line's bytes go back where they came from and only inFront add.
inline bool giveBackStaysOnStack(const DocumentState &st, const InputWindow &input, int given, int inFront) {
    return stackHolds(st, input.stacked ? inFront : given);
}

// The pairs from the window's k-th byte on, at most max of them (k plus twice max at most its
// size), whose first byte is above 0x7F: characters with partners, as an attributed word holds
// them. A window in memory order is looked at four pairs at a time.
inline std::size_t highPairsFrom(const InputWindow &input, std::size_t k, std::size_t max) {
    static_assert(LAST_PLAIN_BYTE == 0x7F);  // the high bit tells a first byte above it
    constexpr ByteWord FIRST_BYTES_HIGH = atPlace(0x80, 0) | atPlace(0x80, 2) | atPlace(0x80, 4) | atPlace(0x80, 6);
    std::size_t n = 0;
    if (!input.stacked) {
        const uint8_t *pairs = input.bytes.data() + k;
        for (; n + 4 <= max; n += 4)
            if (const ByteWord low = ~loadWord(pairs + 2 * n) & FIRST_BYTES_HIGH; low != 0)
                return n + unmarkedBefore(low) / 2;
    }
    while (n < max && input.at(k + 2 * n) > LAST_PLAIN_BYTE) ++n;
    return n;
}

// What readLineAhead would read of the window, found without reading it.
struct PeekedLine {
    LineAhead ahead;              // as readLineAhead leaves it, with the same start
    std::size_t length = 0;       // the bytes it would read, from the window place `from` on
    std::size_t lastExamined = 0; // the window place of the last byte it would examine
    bool lowBytes = false;        // it would examine a byte below 0x14 that is not the boundary
};

// What the first run of a line tells of it (lookAtLineRun).
enum class RunLook {
    Line,    // the line: its run reaches its boundary or the read-ahead's limit
    Beyond,  // the run reaches the window's end first
    Loop,    // another byte ends the run: the line is looked at byte by byte from the start
};

// The look of peekLineAhead<HighBytes::Alone, Lines> at the run of bytes that end no line and open
// no block, from the window's place from on: mostly the line is one such run up to its boundary,
// which ends it, or a run that reaches the limit or the window's end. Entry and line as there;
// nothing changes. Always inlined, as peekLineAhead: a line start looks at a line each.
template <TextLines Lines>
[[gnu::always_inline]] inline RunLook lookAtLineRun(const DocumentState &st, const InputWindow &input, std::size_t from,
                                                    int start, PeekedLine &line) {
    const auto notTaken = [](auto word) { return bytesBelow(word, FIRST_NON_LINE_BYTE); };
    const std::size_t limit = std::min(static_cast<std::size_t>(READ_AHEAD_LIMIT), input.size() - from);
    const std::size_t run = input.runFrom(from, limit, notTaken);
    const int places = start + static_cast<int>(run);
    if (run == READ_AHEAD_LIMIT) {
        line = {{places, -1, READ_AHEAD_LIMIT}, run, from + run - 1, false};
        return RunLook::Line;
    }
    if (run == limit) return RunLook::Beyond;
    const uint8_t byte = input.at(from + run);
    if (!isLineBoundary(st, byte) || (Lines == TextLines::Type3 && byte == INNER_LINE_BYTE)) return RunLook::Loop;
    line = {{places + 1, places, static_cast<int>(run)}, run + 1, from + run, false};
    return RunLook::Line;
}

// The line that readLineAhead<High, Lines> from place start on would read, as it stands in the
// window input from its place from on; nothing changes. Entry: input is inputWindow(st) and
// holds more than from bytes. Return: true with line filled in when every byte the read-ahead
// would read waits in the window, and it would meet no format block (whose bytes it reads
// uncounted, and which may fill workBuffer); false otherwise. Without blocks workBuffer has room
// for the longest read-ahead (line_start_steps.h), so its end never cuts a line here.
// Always inlined: the line starts look at a line each, and out of line its state and its answer
// went through memory.
template <HighBytes High, TextLines Lines>
[[gnu::always_inline]] inline bool peekLineAhead(const DocumentState &st, const InputWindow &input, std::size_t from,
                                                 int start, PeekedLine &line) {
    constexpr bool alone = High == HighBytes::Alone;
    // The bytes a run takes: they end no line, open no block and (with partners) stand alone.
    const auto notTaken = [](auto word) {
        return alone ? bytesBelow(word, FIRST_NON_LINE_BYTE) : bytesBelowOrHigh(word, FIRST_NON_LINE_BYTE);
    };
    const std::size_t size = input.size();
    if constexpr (alone) {
        // Found without the state of the loop below, which takes every other line from the start again.
        if (const RunLook look = lookAtLineRun<Lines>(st, input, from, start, line); look != RunLook::Loop)
            return look == RunLook::Line;
    }
    std::size_t k = from;
    int held = start, count = 0, step = 0;
    bool threeSeen = false, low = false;
    std::size_t examined = from;
    while (step < READ_AHEAD_LIMIT) {
        const std::size_t limit = std::min(static_cast<std::size_t>(READ_AHEAD_LIMIT - step), size - k);
        if (const std::size_t run = input.runFrom(k, limit, notTaken); run > 0) {
            k += run;
            examined = k - 1;
            held += static_cast<int>(run);
            count += static_cast<int>(run);
            step += static_cast<int>(run);
            if (step >= READ_AHEAD_LIMIT) break;
        }
        if (k >= size) return false;
        examined = k;
        const uint8_t byte = input.at(k++);
        ++held;
        ++step;
        if (Lines == TextLines::Type3 && byte == FORMAT_BLOCK) return false;
        if (byte < FIRST_NON_LINE_BYTE) {
            if (!isLineBoundary(st, byte)) {
                low = true;
            } else if (Lines == TextLines::Type3 && byte == INNER_LINE_BYTE && !threeSeen) {
                threeSeen = true;
                low = true;
                count -= 2;
            } else {
                line = {{held, held - 1, count}, k - from, examined, low};
                return true;
            }
        }
        if (!alone && byte > LAST_PLAIN_BYTE) {
            if (k >= size) return false;
            ++k;  // its partner, read but not examined
            ++held;
            // The characters with partners that follow (an attributed word) are taken in a row,
            // each as one step; the last one with its partner past the window goes the way above.
            const std::size_t room = std::min(static_cast<std::size_t>(READ_AHEAD_LIMIT - step), (size - k) / 2);
            if (const std::size_t pairs = highPairsFrom(input, k, room); pairs > 0) {
                count += static_cast<int>(pairs);
                examined = k + 2 * (pairs - 1);
                k += 2 * pairs;
                held += 2 * static_cast<int>(pairs);
                step += static_cast<int>(pairs);
            }
        }
        ++count;
    }
    line = {{held, -1, count}, k - from, examined, low};
    return true;
}

// The effects of readLineAhead reading the peeked line, but for taking its bytes: progress
// counted for each of them and for more bytes taken next to them (in one go: no examination
// looks at the progress), and their examinations. Entry: examinationsWriteNothing(st), so that
// an examination only notes a value (noteLineExamination): with no byte below 0x14 but the
// boundary, the pending spacing that those from 0x14 on note and the examination of the last
// byte leave what all of them would; otherwise each is examined in turn.
template <HighBytes High>
[[gnu::always_inline]] inline void takePeekedEffects(DocumentState &st, const InputWindow &input, std::size_t from,
                                                     const PeekedLine &line, int more = 0) {
    advanceProgressByBytes(st, more + static_cast<int>(line.length));
    if (!line.lowBytes) {
        if (line.lastExamined != from) notePendingSpacing(st);
        noteLineExamination(st, input.at(line.lastExamined));
        return;
    }
    for (std::size_t k = from; k <= line.lastExamined; ++k) {
        const uint8_t byte = input.at(k);
        noteLineExamination(st, byte);
        if (High == HighBytes::WithPartner && byte > LAST_PLAIN_BYTE) ++k;
    }
}

// The boundary byte of a line left in place, at window place at, as decide leaves it.
template <typename Decide>
[[gnu::always_inline]] inline void decideBoundaryInPlace(DocumentState &st, std::size_t at, const InputWindow &input,
                                                         Decide decide) {
    uint8_t boundary = input.at(at);
    decide(boundary);
    replaceWaitingByte(st, at, boundary);
}

// The look of a plain line start at the line that opens with the window's first two bytes: its
// read-ahead from the third byte on, with start 2, when the line can be left in place: the
// examinations write nothing, the line waits in the window (peekLineAhead) and its give-back
// would all stay on the stack. Entry: input is lineWindow(st), of more than two bytes; the one
// examined of them is no line boundary, they are not two blanks, and no indented paragraph is
// followed as a margin. Return: true with line filled in; false, with nothing changed, otherwise.
// Always inlined, as takePlainLine: each line start calls them once per plain line, and out of
// line the window and the peeked line went through memory.
template <TextLines Lines>
[[gnu::always_inline]] inline bool peekPlainLine(const DocumentState &st, const InputWindow &input, PeekedLine &line) {
    if (!examinationsQuiet(st)) return false;
    if (!peekLineAhead<HighBytes::Alone, Lines>(st, input, 2, 2, line)) return false;
    return giveBackStaysOnStack(st, input, line.ahead.held, 0);
}

// The effects of a plain line start that peekPlainLine looked at: the progress of the line and of
// the opening bytes in front of it, the examinations of the examined one and of the line, and the
// boundary, if the line reaches it, as endLine leaves it.
template <typename EndLine>
[[gnu::always_inline]] inline void takePlainLine(DocumentState &st, const InputWindow &input, uint8_t examined,
                                                 const PeekedLine &line, int opening, EndLine endLine) {
    // Its value gives way to those of the line's bytes.
    if (examined < FIRST_NON_LINE_BYTE)
        noteLineExamination(st, examined);
    else
        notePendingSpacing(st);
    takePeekedEffects<HighBytes::Alone>(st, input, 2, line, opening);
    if (line.ahead.last >= 0) decideBoundaryInPlace(st, static_cast<std::size_t>(line.ahead.last), input, endLine);
}

}  // namespace ztk::lines
