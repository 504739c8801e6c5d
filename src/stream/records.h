// Records of the intermediate stream: packed code letters and the writers of records and parameters.
#pragma once

#include <array>
#include <cstdint>

#include "io/byte_runs.h"
#include "io/stream_state.h"

namespace ztk {

constexpr uint8_t ESC = 0x1B, GS = 0x1D, RS = 0x1E, US = 0x1F;

// Three code letters packed into 16 bits.
using CodeId = uint16_t;

constexpr char CODE_ALPHABET[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Packs three code characters: c0 and c1 capital letters, c2 a capital letter or a digit.
constexpr CodeId packCode(const char *text) {
    const auto index = [](char c) -> unsigned {
        if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 64);
        for (int i = 37; i >= 1; --i)
            if (CODE_ALPHABET[i] == c) return static_cast<unsigned>(i);
        return 0;
    };
    return static_cast<CodeId>(static_cast<unsigned>(text[0] - 64) |
                               static_cast<unsigned>(text[1] - 64) << 5 | index(text[2]) << 10);
}
// code("HNL") reads better in tables than a number.
constexpr CodeId code(const char (&text)[4]) { return packCode(text); }

static_assert(code("DID") == 4388 && code("EOD") == 4581 && code("HNL") == 12744 &&
              code("HF1") == 28872 && code("HF2") == 29896);

// The three letters of a code, into letters[0..2].
constexpr void codeLetters(CodeId id, uint8_t *letters) {
    letters[0] = static_cast<uint8_t>(CODE_ALPHABET[id & 31u]);
    letters[1] = static_cast<uint8_t>(CODE_ALPHABET[(id >> 5) & 31u]);
    letters[2] = static_cast<uint8_t>(CODE_ALPHABET[(id >> 10) & 63u]);
}

// The three letters of a code at places place to place + 2 of a word, the other places 0.
constexpr ByteWord codeLetterWord(CodeId id, unsigned place) {
    uint8_t letters[3];
    codeLetters(id, letters);
    return atPlace(letters[0], place) | atPlace(letters[1], place + 1) | atPlace(letters[2], place + 2);
}

// A record's start, ESC GS ccc, as the first five places of a word; a record without
// parameters, ESC GS ccc RS, as the first RECORD_BYTES.
constexpr std::size_t RECORD_START_BYTES = 5, RECORD_BYTES = 6;
constexpr ByteWord recordStartWord(CodeId id) { return atPlace(ESC, 0) | atPlace(GS, 1) | codeLetterWord(id, 2); }
constexpr ByteWord recordWord(CodeId id) { return recordStartWord(id) | atPlace(RS, RECORD_START_BYTES); }

// The three letters of a code and a NUL, in the next slot of this thread's 16-slot ring.
const char *codeText(CodeId id);

// Every writer passes its bytes to the output writer, which records a failed write and stops the
// conversion (writeStatus tells it).
void writeRecord(StreamState &st, CodeId id);       // ESC GS ccc RS
void writeRecordStart(StreamState &st, CodeId id);  // ESC GS ccc
void writeCodeLetters(StreamState &st, CodeId id);  // ccc
void writeRecordEnd(StreamState &st);               // RS
void writeDecimalParam(StreamState &st, uint16_t value);       // digits US
void writeHexParam(StreamState &st, int value, int terminate);  // two hex digits [US]
// The decimal parameter of value, its digits and US, as the first places of a word (six at
// most); count gets their number.
constexpr ByteWord decimalParamWord(uint16_t value, std::size_t &count) {
    // Most values are margins, spacings and columns: one or two digits.
    if (value < 10) {
        count = 2;
        return atPlace(static_cast<uint8_t>('0' + value), 0) | atPlace(US, 1);
    }
    if (value < 100) {
        count = 3;
        return atPlace(static_cast<uint8_t>('0' + value / 10), 0) | atPlace(static_cast<uint8_t>('0' + value % 10), 1) |
               atPlace(US, 2);
    }
    ByteWord digits = 0;
    unsigned places = 0;
    unsigned divisor = 10000;
    while (divisor > 1 && value < divisor) divisor /= 10;
    unsigned rest = value;
    for (; divisor > 0; divisor /= 10) {
        digits |= atPlace(static_cast<uint8_t>('0' + rest / divisor), places++);
        rest %= divisor;
    }
    digits |= atPlace(US, places++);
    count = places;
    return digits;
}
constexpr void formatHexByte(int value, uint8_t *destination) {
    constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    destination[0] = static_cast<uint8_t>(HEX_DIGITS[(value >> 4) & 15]);
    destination[1] = static_cast<uint8_t>(HEX_DIGITS[value & 15]);
}

// A hex parameter, two digits and US, as the first three places of a word: one per byte value.
inline constexpr auto HEX_PARAM_WORDS = [] {
    std::array<ByteWord, 256> words{};
    for (int value = 0; value < 256; ++value) {
        uint8_t digits[2];
        formatHexByte(value, digits);
        words[static_cast<std::size_t>(value)] = atPlace(digits[0], 0) | atPlace(digits[1], 1) | atPlace(US, 2);
    }
    return words;
}();

// The hex parameters of count values, three bytes each, into text as writeHexParam with its US
// would write them one by one; text has room for a word past them (each parameter is stored as a
// whole word, whose places past its three the next one overwrites). Answers the bytes formatted.
inline std::size_t formatHexParams(uint8_t *text, const uint8_t *values, std::size_t count) {
    std::size_t i = 0;
    // Four at a turn (a tab set is twenty), stored in order, each over the last one's tail.
    for (; i + 4 <= count; i += 4, text += 12) {
        const ByteWord a = HEX_PARAM_WORDS[values[i]], b = HEX_PARAM_WORDS[values[i + 1]];
        const ByteWord c = HEX_PARAM_WORDS[values[i + 2]], d = HEX_PARAM_WORDS[values[i + 3]];
        storeWord(text, a);
        storeWord(text + 3, b);
        storeWord(text + 6, c);
        storeWord(text + 9, d);
    }
    for (; i < count; ++i, text += 3) storeWord(text, HEX_PARAM_WORDS[values[i]]);
    return 3 * count;
}

// -1 when the output ended with a record of code id, now taken back from its GS on (the ESC
// stays); 0 with the output unchanged otherwise. hold lends 10 bytes.
int16_t unwriteRecordIf(StreamState &st, uint8_t *hold, CodeId id);

}  // namespace ztk
