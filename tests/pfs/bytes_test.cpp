// The byte tables of the families, and the word-at-a-time marks taken from them.
#include <string>

#include <gtest/gtest.h>

#include "pfs/bytes.h"
#include "pfs/text/control_bytes.h"

namespace ztk::test {
namespace {

constexpr DocFamily FAMILIES[] = {FAMILY_WRD, FAMILY_TYPE3, FAMILY_GERBIL};

// What a byte is, as the control table and the text body see it.
TEST(ByteTables, ClassesOfTheControlBytes) {
    struct Case {
        DocFamily family;
        uint8_t byte;
        ByteClass expected;
    };
    const Case cases[] = {
        {FAMILY_WRD, 0x0D, ByteClass::LineEnd},       {FAMILY_WRD, 0x1D, ByteClass::LineEnd},
        {FAMILY_WRD, 0x0C, ByteClass::PageStart},     {FAMILY_WRD, 0x07, ByteClass::Control},
        {FAMILY_WRD, 0x00, ByteClass::Control},       {FAMILY_TYPE3, 0x00, ByteClass::LineEnd},
        {FAMILY_TYPE3, 0x13, ByteClass::LineEnd},     {FAMILY_TYPE3, 0x0D, ByteClass::Control},
        {FAMILY_TYPE3, 0x07, ByteClass::Block},       {FAMILY_TYPE3, 0x0C, ByteClass::PageStart},
        {FAMILY_GERBIL, 0x0C, ByteClass::LineEnd},    {FAMILY_GERBIL, 0x1C, ByteClass::LineEnd},
        {FAMILY_GERBIL, 0x0D, ByteClass::LineEnd},    {FAMILY_GERBIL, 0x07, ByteClass::Control},
        {FAMILY_GERBIL, 0x0E, ByteClass::TextEnd},    {FAMILY_TYPE3, 0x1E, ByteClass::TextEnd},
        {FAMILY_WRD, 0x2A, ByteClass::Command},       {FAMILY_WRD, 0x2E, ByteClass::Point},
        {FAMILY_TYPE3, 0x7F, ByteClass::Plain},       {FAMILY_GERBIL, 0x80, ByteClass::Lead},
        {FAMILY_GERBIL, 0xFE, ByteClass::Lead},       {FAMILY_WRD, 0xFF, ByteClass::CentreEnd},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + ", byte " + std::to_string(c.byte));
        EXPECT_EQ(byteClasses(c.family)[c.byte], c.expected);
    }
}

TEST(ByteTables, TheControlTableAgreesWithThem) { EXPECT_TRUE(controlRowsAgreeWithByteTables()); }

// The main loop copies the bytes from the blank to 0x7F but the asterisk and the full stop
// without a look, in every family, and hands every other one to the dispatcher.
TEST(ByteTables, PlainAndSpecialBytes) {
    for (const DocFamily family : FAMILIES)
        for (int b = 0; b < 256; ++b) {
            SCOPED_TRACE(std::to_string(family) + ", byte " + std::to_string(b));
            const ByteClass c = byteClasses(family)[static_cast<std::size_t>(b)];
            EXPECT_EQ(isSpecial(c), b < 0x20 || b > 0x7F || b == '*');
            EXPECT_EQ(isPlain(c), !isSpecial(c) && b != '.');
        }
}

// notPlain marks a byte of a word, at every place and among any neighbours, exactly when the
// tables say that byte ends a run of plain ones.
TEST(ByteTables, TheWordMarksAgreeWithTheTables) {
    for (const DocFamily family : FAMILIES)
        for (int b = 0; b < 256; ++b)
            for (unsigned place = 0; place < 8; ++place)
                for (const uint8_t neighbour : {uint8_t{'a'}, uint8_t{0x00}, uint8_t{0xFF}, uint8_t{'.'}}) {
                    ByteWord word = 0;
                    for (unsigned p = 0; p < 8; ++p) word |= atPlace(p == place ? static_cast<uint8_t>(b) : neighbour, p);
                    const ByteWord marks = notPlain(word);
                    const bool marked = (marks & atPlace(0x80, place)) != 0;
                    ASSERT_EQ(marked, !isPlain(byteClasses(family)[static_cast<std::size_t>(b)]))
                        << "family " << family << ", byte " << b << " at place " << place;
                }
}

}  // namespace
}  // namespace ztk::test
