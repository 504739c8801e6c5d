// Writers of records and parameters, the code-text ring and the last-record test.
#include "stream/records.h"

#include <array>

#include "io/output_writer.h"

namespace ztk {
// Every byte goes to writeByte, whose answer tells nothing more (a failure is recorded); the
// short records are put together in a word.

const char *codeText(CodeId id) {
    // Sixteen slots per thread, so that conversions on several threads never share one.
    thread_local std::array<std::array<char, 4>, 16> ring{};
    thread_local unsigned slot = 0;
    auto &text = ring[slot & 15u];
    slot = (slot + 1) & 15u;
    uint8_t letters[3];
    codeLetters(id, letters);
    for (std::size_t i = 0; i < 3; ++i) text[i] = static_cast<char>(letters[i]);
    text[3] = '\0';
    return text.data();
}

void writeCodeLetters(StreamState &st, CodeId id) {
    writeAllOf(st, codeLetterWord(id, 0), 3);
}

void writeRecordStart(StreamState &st, CodeId id) {
    writeAllOf(st, recordStartWord(id), RECORD_START_BYTES);
}

void writeRecordEnd(StreamState &st) {
    writeByte(st, RS);
}

void writeRecord(StreamState &st, CodeId id) {
    writeAllOf(st, recordWord(id), RECORD_BYTES);
}

void writeDecimalParam(StreamState &st, uint16_t value) {
    std::size_t count = 0;
    const ByteWord param = decimalParamWord(value, count);
    writeAllOf(st, param, count);
}

void writeHexParam(StreamState &st, int value, int terminate) {
    // Its digits are those of the low byte.
    writeAllOf(st, HEX_PARAM_WORDS[static_cast<std::size_t>(value & 0xFF)], terminate != 0 ? 3 : 2);
}

int16_t unwriteRecordIf(StreamState &st, uint8_t *hold, CodeId id) {
    // hold[0] is the byte nearest the end: the bytes stand in hold from last to first.
    int taken = 0;
    bool sawGs = false;
    while (taken < 10) {
        const int byte = unwriteByte(st);
        if (byte < 0) break;
        hold[taken++] = static_cast<uint8_t>(byte);
        if (byte == GS) {
            sawGs = true;
            break;
        }
    }
    if (sawGs && taken >= 4) {
        const char letters[3] = {static_cast<char>(hold[taken - 2]), static_cast<char>(hold[taken - 3]),
                                 static_cast<char>(hold[taken - 4])};
        if (packCode(letters) == id) return -1;
    }
    for (int i = taken - 1; i >= 0; --i) writeByte(st, hold[i]);
    return 0;
}

}  // namespace ztk
