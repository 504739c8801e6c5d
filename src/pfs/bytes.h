// The bytes of the document format: the values the conversion names, and what each of the 256
// means in the text of each family.
#pragma once

#include <array>
#include <cstdint>

#include "io/byte_runs.h"
#include "pfs/family.h"

namespace ztk {

// --- values with a meaning of their own
constexpr uint8_t FORMAT_BLOCK = 0x07;      // opens an in-text format block (later FAMILY_TYPE3 files)
constexpr uint8_t PAGE_START = 0x0C;        // a page begins (FAMILY_WRD and FAMILY_TYPE3)
constexpr uint8_t CR = 0x0D;                // ends a running-block line in the layout header
constexpr uint8_t END_OF_TEXT = 0x0E;       // the text ends, in every family
constexpr uint8_t HARD_LINE_END = 0x10;     // set on a line-end byte, it makes that line end hard
constexpr uint8_t END_OF_TEXT_HARD = 0x1E;  // END_OF_TEXT with the bit of a hard line end
constexpr uint8_t FIRST_NON_LINE_BYTE = 0x14;  // every line-end byte, soft or hard, stands below
constexpr uint8_t BLANK = 0x20;
constexpr uint8_t ASTERISK = 0x2A;          // opens and closes an embedded command
constexpr uint8_t COMMA = 0x2C;
constexpr uint8_t FULL_STOP = 0x2E;
constexpr uint8_t LAST_PLAIN_BYTE = 0x7F;   // above it a byte carries a character with attributes
constexpr uint8_t HIGH_BIT = 0x80;          // of a lead byte: the character is the rest
constexpr uint8_t CENTRE_END = 0xFF;        // ends centred text, unless a lead byte follows

// The character a lead byte carries.
constexpr uint8_t characterOf(uint8_t lead) { return static_cast<uint8_t>(lead & ~HIGH_BIT); }
// A small letter as its capital, any other byte as it is (command names are read this way).
constexpr uint8_t upperCase(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - ('a' - 'A')) : c; }

// What a byte of the text is to the main loop and the handlers it dispatches to.
enum class ByteClass : uint8_t {
    // The two characters the main loop writes itself come first: a byte is special to it, and
    // goes to the dispatcher, exactly when its class is above Point.
    Plain,      // a character, copied as it is
    Point,      // the full stop: a character, copied after the look for a decimal stop
    LineEnd,    // a line end of the family; with HARD_LINE_END set, a hard one
    TextEnd,    // END_OF_TEXT, soft or hard
    PageStart,  // a page begins
    Block,      // an in-text format block begins
    Control,    // any other byte below the blank: looked up in the control table
    Command,    // the asterisk: an embedded command may follow
    Lead,       // a character with attributes: the attribute byte follows
    CentreEnd,  // ends centred text, or leads a character
};
using ByteClassTable = std::array<ByteClass, 256>;

namespace byte_tables {
constexpr ByteClass LE = ByteClass::LineEnd, TE = ByteClass::TextEnd, PG = ByteClass::PageStart,
                    FB = ByteClass::Block, CT = ByteClass::Control, PL = ByteClass::Plain, PT = ByteClass::Point,
                    CM = ByteClass::Command, LD = ByteClass::Lead, CE = ByteClass::CentreEnd;

// FAMILY_WRD
constexpr ByteClassTable wrdBytes = {
    /* 0x00 */ CT, CT, CT, CT,
    /* 0x04 */ CT, CT, CT, CT,
    /* 0x08 */ CT, CT, CT, CT,
    /* 0x0C */ PG, LE, TE, CT,
    /* 0x10 */ CT, CT, CT, CT,
    /* 0x14 */ CT, CT, CT, CT,
    /* 0x18 */ CT, CT, CT, CT,
    /* 0x1C */ CT, LE, TE, CT,
    /* 0x20 */ PL, PL, PL, PL,
    /* 0x24 */ PL, PL, PL, PL,
    /* 0x28 */ PL, PL, CM, PL,
    /* 0x2C */ PL, PL, PT, PL,
    /* 0x30 */ PL, PL, PL, PL,
    /* 0x34 */ PL, PL, PL, PL,
    /* 0x38 */ PL, PL, PL, PL,
    /* 0x3C */ PL, PL, PL, PL,
    /* 0x40 */ PL, PL, PL, PL,
    /* 0x44 */ PL, PL, PL, PL,
    /* 0x48 */ PL, PL, PL, PL,
    /* 0x4C */ PL, PL, PL, PL,
    /* 0x50 */ PL, PL, PL, PL,
    /* 0x54 */ PL, PL, PL, PL,
    /* 0x58 */ PL, PL, PL, PL,
    /* 0x5C */ PL, PL, PL, PL,
    /* 0x60 */ PL, PL, PL, PL,
    /* 0x64 */ PL, PL, PL, PL,
    /* 0x68 */ PL, PL, PL, PL,
    /* 0x6C */ PL, PL, PL, PL,
    /* 0x70 */ PL, PL, PL, PL,
    /* 0x74 */ PL, PL, PL, PL,
    /* 0x78 */ PL, PL, PL, PL,
    /* 0x7C */ PL, PL, PL, PL,
    /* 0x80 */ LD, LD, LD, LD,
    /* 0x84 */ LD, LD, LD, LD,
    /* 0x88 */ LD, LD, LD, LD,
    /* 0x8C */ LD, LD, LD, LD,
    /* 0x90 */ LD, LD, LD, LD,
    /* 0x94 */ LD, LD, LD, LD,
    /* 0x98 */ LD, LD, LD, LD,
    /* 0x9C */ LD, LD, LD, LD,
    /* 0xA0 */ LD, LD, LD, LD,
    /* 0xA4 */ LD, LD, LD, LD,
    /* 0xA8 */ LD, LD, LD, LD,
    /* 0xAC */ LD, LD, LD, LD,
    /* 0xB0 */ LD, LD, LD, LD,
    /* 0xB4 */ LD, LD, LD, LD,
    /* 0xB8 */ LD, LD, LD, LD,
    /* 0xBC */ LD, LD, LD, LD,
    /* 0xC0 */ LD, LD, LD, LD,
    /* 0xC4 */ LD, LD, LD, LD,
    /* 0xC8 */ LD, LD, LD, LD,
    /* 0xCC */ LD, LD, LD, LD,
    /* 0xD0 */ LD, LD, LD, LD,
    /* 0xD4 */ LD, LD, LD, LD,
    /* 0xD8 */ LD, LD, LD, LD,
    /* 0xDC */ LD, LD, LD, LD,
    /* 0xE0 */ LD, LD, LD, LD,
    /* 0xE4 */ LD, LD, LD, LD,
    /* 0xE8 */ LD, LD, LD, LD,
    /* 0xEC */ LD, LD, LD, LD,
    /* 0xF0 */ LD, LD, LD, LD,
    /* 0xF4 */ LD, LD, LD, LD,
    /* 0xF8 */ LD, LD, LD, LD,
    /* 0xFC */ LD, LD, LD, CE,
};

// FAMILY_TYPE3
constexpr ByteClassTable type3Bytes = {
    /* 0x00 */ LE, LE, LE, LE,
    /* 0x04 */ CT, CT, CT, FB,
    /* 0x08 */ CT, CT, CT, CT,
    /* 0x0C */ PG, CT, TE, CT,
    /* 0x10 */ LE, LE, LE, LE,
    /* 0x14 */ CT, CT, CT, CT,
    /* 0x18 */ CT, CT, CT, CT,
    /* 0x1C */ CT, CT, TE, CT,
    /* 0x20 */ PL, PL, PL, PL,
    /* 0x24 */ PL, PL, PL, PL,
    /* 0x28 */ PL, PL, CM, PL,
    /* 0x2C */ PL, PL, PT, PL,
    /* 0x30 */ PL, PL, PL, PL,
    /* 0x34 */ PL, PL, PL, PL,
    /* 0x38 */ PL, PL, PL, PL,
    /* 0x3C */ PL, PL, PL, PL,
    /* 0x40 */ PL, PL, PL, PL,
    /* 0x44 */ PL, PL, PL, PL,
    /* 0x48 */ PL, PL, PL, PL,
    /* 0x4C */ PL, PL, PL, PL,
    /* 0x50 */ PL, PL, PL, PL,
    /* 0x54 */ PL, PL, PL, PL,
    /* 0x58 */ PL, PL, PL, PL,
    /* 0x5C */ PL, PL, PL, PL,
    /* 0x60 */ PL, PL, PL, PL,
    /* 0x64 */ PL, PL, PL, PL,
    /* 0x68 */ PL, PL, PL, PL,
    /* 0x6C */ PL, PL, PL, PL,
    /* 0x70 */ PL, PL, PL, PL,
    /* 0x74 */ PL, PL, PL, PL,
    /* 0x78 */ PL, PL, PL, PL,
    /* 0x7C */ PL, PL, PL, PL,
    /* 0x80 */ LD, LD, LD, LD,
    /* 0x84 */ LD, LD, LD, LD,
    /* 0x88 */ LD, LD, LD, LD,
    /* 0x8C */ LD, LD, LD, LD,
    /* 0x90 */ LD, LD, LD, LD,
    /* 0x94 */ LD, LD, LD, LD,
    /* 0x98 */ LD, LD, LD, LD,
    /* 0x9C */ LD, LD, LD, LD,
    /* 0xA0 */ LD, LD, LD, LD,
    /* 0xA4 */ LD, LD, LD, LD,
    /* 0xA8 */ LD, LD, LD, LD,
    /* 0xAC */ LD, LD, LD, LD,
    /* 0xB0 */ LD, LD, LD, LD,
    /* 0xB4 */ LD, LD, LD, LD,
    /* 0xB8 */ LD, LD, LD, LD,
    /* 0xBC */ LD, LD, LD, LD,
    /* 0xC0 */ LD, LD, LD, LD,
    /* 0xC4 */ LD, LD, LD, LD,
    /* 0xC8 */ LD, LD, LD, LD,
    /* 0xCC */ LD, LD, LD, LD,
    /* 0xD0 */ LD, LD, LD, LD,
    /* 0xD4 */ LD, LD, LD, LD,
    /* 0xD8 */ LD, LD, LD, LD,
    /* 0xDC */ LD, LD, LD, LD,
    /* 0xE0 */ LD, LD, LD, LD,
    /* 0xE4 */ LD, LD, LD, LD,
    /* 0xE8 */ LD, LD, LD, LD,
    /* 0xEC */ LD, LD, LD, LD,
    /* 0xF0 */ LD, LD, LD, LD,
    /* 0xF4 */ LD, LD, LD, LD,
    /* 0xF8 */ LD, LD, LD, LD,
    /* 0xFC */ LD, LD, LD, CE,
};

// FAMILY_GERBIL
constexpr ByteClassTable gerbilBytes = {
    /* 0x00 */ CT, CT, CT, CT,
    /* 0x04 */ CT, CT, CT, CT,
    /* 0x08 */ CT, CT, CT, CT,
    /* 0x0C */ LE, LE, TE, CT,
    /* 0x10 */ CT, CT, CT, CT,
    /* 0x14 */ CT, CT, CT, CT,
    /* 0x18 */ CT, CT, CT, CT,
    /* 0x1C */ LE, LE, TE, CT,
    /* 0x20 */ PL, PL, PL, PL,
    /* 0x24 */ PL, PL, PL, PL,
    /* 0x28 */ PL, PL, CM, PL,
    /* 0x2C */ PL, PL, PT, PL,
    /* 0x30 */ PL, PL, PL, PL,
    /* 0x34 */ PL, PL, PL, PL,
    /* 0x38 */ PL, PL, PL, PL,
    /* 0x3C */ PL, PL, PL, PL,
    /* 0x40 */ PL, PL, PL, PL,
    /* 0x44 */ PL, PL, PL, PL,
    /* 0x48 */ PL, PL, PL, PL,
    /* 0x4C */ PL, PL, PL, PL,
    /* 0x50 */ PL, PL, PL, PL,
    /* 0x54 */ PL, PL, PL, PL,
    /* 0x58 */ PL, PL, PL, PL,
    /* 0x5C */ PL, PL, PL, PL,
    /* 0x60 */ PL, PL, PL, PL,
    /* 0x64 */ PL, PL, PL, PL,
    /* 0x68 */ PL, PL, PL, PL,
    /* 0x6C */ PL, PL, PL, PL,
    /* 0x70 */ PL, PL, PL, PL,
    /* 0x74 */ PL, PL, PL, PL,
    /* 0x78 */ PL, PL, PL, PL,
    /* 0x7C */ PL, PL, PL, PL,
    /* 0x80 */ LD, LD, LD, LD,
    /* 0x84 */ LD, LD, LD, LD,
    /* 0x88 */ LD, LD, LD, LD,
    /* 0x8C */ LD, LD, LD, LD,
    /* 0x90 */ LD, LD, LD, LD,
    /* 0x94 */ LD, LD, LD, LD,
    /* 0x98 */ LD, LD, LD, LD,
    /* 0x9C */ LD, LD, LD, LD,
    /* 0xA0 */ LD, LD, LD, LD,
    /* 0xA4 */ LD, LD, LD, LD,
    /* 0xA8 */ LD, LD, LD, LD,
    /* 0xAC */ LD, LD, LD, LD,
    /* 0xB0 */ LD, LD, LD, LD,
    /* 0xB4 */ LD, LD, LD, LD,
    /* 0xB8 */ LD, LD, LD, LD,
    /* 0xBC */ LD, LD, LD, LD,
    /* 0xC0 */ LD, LD, LD, LD,
    /* 0xC4 */ LD, LD, LD, LD,
    /* 0xC8 */ LD, LD, LD, LD,
    /* 0xCC */ LD, LD, LD, LD,
    /* 0xD0 */ LD, LD, LD, LD,
    /* 0xD4 */ LD, LD, LD, LD,
    /* 0xD8 */ LD, LD, LD, LD,
    /* 0xDC */ LD, LD, LD, LD,
    /* 0xE0 */ LD, LD, LD, LD,
    /* 0xE4 */ LD, LD, LD, LD,
    /* 0xE8 */ LD, LD, LD, LD,
    /* 0xEC */ LD, LD, LD, LD,
    /* 0xF0 */ LD, LD, LD, LD,
    /* 0xF4 */ LD, LD, LD, LD,
    /* 0xF8 */ LD, LD, LD, LD,
    /* 0xFC */ LD, LD, LD, CE,
};

}  // namespace byte_tables

// The table of the family; FAMILY_WRD's for a value out of range.
constexpr const ByteClassTable &byteClasses(DocFamily family) {
    switch (family) {
    case FAMILY_TYPE3: return byte_tables::type3Bytes;
    case FAMILY_GERBIL: return byte_tables::gerbilBytes;
    case FAMILY_WRD: break;
    }
    return byte_tables::wrdBytes;
}

// Bytes the main loop copies in a run, without a look at anything else.
constexpr bool isPlain(ByteClass c) { return c == ByteClass::Plain; }
// Bytes the main loop hands to the dispatcher: all but the characters up to LAST_PLAIN_BYTE.
constexpr bool isSpecial(ByteClass c) { return c > ByteClass::Point; }

// --- the same classes eight bytes at a time (io/byte_runs.h), derived from the tables: every
// family's table agrees on them, which a test checks for every byte value.
constexpr bool agreeOnPlainBytes() {
    for (const ByteClassTable *t : {&byte_tables::wrdBytes, &byte_tables::type3Bytes, &byte_tables::gerbilBytes})
        for (int b = 0; b < 256; ++b) {
            const bool plain = b >= BLANK && b <= LAST_PLAIN_BYTE && b != ASTERISK && b != FULL_STOP;
            if (isPlain((*t)[static_cast<std::size_t>(b)]) != plain) return false;
        }
    return true;
}
static_assert(agreeOnPlainBytes(), "a plain byte is one from the blank to 0x7F, but the asterisk and the full stop");

// The bytes of a word (or a vector) that end a run of plain ones.
constexpr auto notPlain = [](auto bytes) {
    return bytesBelowOrHigh(bytes, BLANK) | bytesEqualEither(bytes, ASTERISK, FULL_STOP);
};

constexpr bool softLineEndsBelow(uint8_t limit) {
    for (const ByteClassTable *t : {&byte_tables::wrdBytes, &byte_tables::type3Bytes, &byte_tables::gerbilBytes})
        for (int b = limit; b < 256; ++b)
            if ((*t)[static_cast<std::size_t>(b)] == ByteClass::LineEnd && (b & HARD_LINE_END) == 0) return false;
    return true;
}
// The line-byte examination looks for the line ends a line start may find, which are soft, only
// among the bytes below FIRST_NON_LINE_BYTE.
static_assert(softLineEndsBelow(FIRST_NON_LINE_BYTE));

}  // namespace ztk
