// A look at the coming line where it waits in the reader's window, in place of reading it ahead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "io/byte_runs.h"
#include "io/input_reader.h"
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

// Whether the reading way's give-back would all stay on the stack, as a line left in place needs:
// given bytes, the line's and any read after it, and inFront bytes the caller took before the
// line and gives back in front of it. Read from the input buffer, all of them go onto the stack;
// read from the stack, the line's bytes go back where they came from and only inFront add.
inline bool giveBackStaysOnStack(const DocumentState &st, const InputWindow &input, int given, int inFront) {
    return stackHolds(st, input.stacked ? inFront : given);
}

// What readLineAhead would read of the window, found without reading it.
struct PeekedLine {
    LineAhead ahead;              // as readLineAhead leaves it, with the same start
    std::size_t length = 0;       // the bytes it would read, from the window place `from` on
    std::size_t lastExamined = 0; // the window place of the last byte it would examine
    bool lowBytes = false;        // it would examine a byte below 0x14 that is not the boundary
};

// The line that readLineAhead<High, Lines> from place start would read, as it stands in the
// window input from its place from on; nothing changes. Entry: input is inputWindow(st) and
// holds more than from bytes. Return: true with line filled in when every byte the read-ahead
// would read waits in the window, and it would meet no format block (whose bytes it reads
// uncounted, and which may fill workBuffer); false otherwise. Without blocks workBuffer has room
// for the longest read-ahead (line_start_steps.h), so its end never cuts a line here.
template <HighBytes High, TextLines Lines>
bool peekLineAhead(const DocumentState &st, const InputWindow &input, std::size_t from, int start,
                   PeekedLine &line) {
    constexpr bool alone = High == HighBytes::Alone;
    // The bytes a run takes: they end no line, open no block and (with partners) stand alone.
    const auto notTaken = [](auto word) {
        return alone ? bytesBelow(word, FIRST_NON_LINE_BYTE) : bytesBelowOrHigh(word, FIRST_NON_LINE_BYTE);
    };
    const std::size_t size = input.size();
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
        }
        ++count;
    }
    line = {{held, -1, count}, k - from, examined, low};
    return true;
}

// The effects of readLineAhead reading the peeked line, but for taking its bytes: progress
// counted for each of them, and their examinations. Entry: examinationsWriteNothing(st), so that
// an examination only notes a value (noteLineExamination): with no byte below 0x14 but the
// boundary, those of the first and the last byte examined leave what all of them would;
// otherwise each is examined in turn.
template <HighBytes High>
void takePeekedEffects(DocumentState &st, const InputWindow &input, std::size_t from, const PeekedLine &line) {
    advanceProgressByBytes(st, static_cast<int>(line.length));
    if (!line.lowBytes) {
        noteLineExamination(st, input.at(from));
        noteLineExamination(st, input.at(line.lastExamined));
        return;
    }
    for (std::size_t k = from; k <= line.lastExamined; ++k) {
        const uint8_t byte = input.at(k);
        noteLineExamination(st, byte);
        if (High == HighBytes::WithPartner && byte > LAST_PLAIN_BYTE) ++k;
    }
}

}  // namespace ztk::lines
