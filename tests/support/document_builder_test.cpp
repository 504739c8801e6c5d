// The document builder puts signatures and fields where recognition and the header reader look.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/convert.h"
#include "support/document_builder.h"
#include "support/stream_text.h"

namespace {

using ztk::test::convert;
using ztk::test::DocumentBuilder;
using ztk::test::rec;
using ztk::test::stream;
using ztk::test::textPart;

// Checks the builder from two sides: most tests read the built bytes back at fixed header or body
// offsets, and the last one passes a document of each layout to convert(). One table of cases
// gives the signature test and the conversion test their builders and expected values. Header
// numbers are read low byte first, and each byte goes through uint8_t so that one above 0x7F is
// not sign-extended over its neighbour. Bytes C7 CF therefore read as -12345.
int16_t at16(const std::string &bytes, std::size_t offset) {
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[offset]) | static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

// The builder is held by value, so a test can go on appending to it without touching another case.
struct FamilyCase {
    const char *name;
    DocumentBuilder builder;
    std::size_t signatureOffset;
    std::string signature;
    ztk::DocFamily family;
    bool laterRelease;
};

// The WRD-layout signatures contain a NUL, so their length of 11 is passed explicitly; without it
// the string would end after the type name. Their literals are split after \x04 because a hex
// escape swallows every hex digit that follows it. Releases 0 and 3 share one Gerbil signature, so
// only the release number can turn laterRelease on.
std::vector<FamilyCase> familyCases() {
    return {
        {"wrd 1", DocumentBuilder::wrd(), 0x280, std::string("\x06WRD PC\x00\x04" "1.", 11), ztk::FAMILY_WRD, false},
        {"wrd 2", DocumentBuilder::wrd('2'), 0x280, std::string("\x06WRD PC\x00\x04" "2.", 11), ztk::FAMILY_WRD, false},
        {"type 2", DocumentBuilder::type2(), 0x280, std::string("\x06TYPE 2\x00\x04" "2.", 11), ztk::FAMILY_WRD, false},
        {"type 3", DocumentBuilder::type3(), 0x280, std::string("\x06TYPE 3\x00\x04" "2.", 11), ztk::FAMILY_TYPE3, false},
        {"type 4", DocumentBuilder::type4(), 0x280, std::string("\x06TYPE 4\x00\x04" "2.", 11), ztk::FAMILY_TYPE3, true},
        {"gerbil", DocumentBuilder::gerbil(), 0x008, "\x0CGERBILDOC ", ztk::FAMILY_GERBIL, false},
        {"gerbil 2", DocumentBuilder::gerbil(2, true), 0x008, "\x0CGERBILDOC2", ztk::FAMILY_GERBIL, false},
        {"gerbil release 3", DocumentBuilder::gerbil(3), 0x008, "\x0CGERBILDOC ", ztk::FAMILY_GERBIL, true},
    };
}

TEST(DocumentBuilder, SignaturesAndDefaults) {
    for (const FamilyCase &c : familyCases()) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.builder.build();
        ASSERT_EQ(bytes.size(), 1024u);  // a Gerbil header is padded up to what recognition reads
        EXPECT_EQ(bytes.substr(c.signatureOffset, c.signature.size()), c.signature);
        EXPECT_EQ(c.builder.family(), c.family);
        EXPECT_EQ(c.builder.laterRelease(), c.laterRelease);
        // The two layouts keep the same five fields at different offsets and in a different order.
        const bool gerbil = c.family == ztk::FAMILY_GERBIL;
        EXPECT_EQ(at16(bytes, gerbil ? 0x000 : 0x00A), 10);  // left margin
        EXPECT_EQ(at16(bytes, gerbil ? 0x002 : 0x00C), 75);  // right margin
        EXPECT_EQ(at16(bytes, gerbil ? 0x01A : 0x000), 66);  // page length
        EXPECT_EQ(at16(bytes, gerbil ? 0x016 : 0x002), 3);   // top
        EXPECT_EQ(at16(bytes, gerbil ? 0x018 : 0x004), 3);   // bottom
    }
}

TEST(DocumentBuilder, WrdFieldsAtTheirOffsets) {
    const std::string bytes = DocumentBuilder::type3()
                                  .tab(8)
                                  .tab(16, true)
                                  .blockA({"Page *1*"}, -2, 0x83)
                                  .blockB({"one", "two"}, 1)
                                  .blockMargins(1, 2, 3, 4)
                                  .longPage(1, 100000)
                                  .pwv(-12345, 0xAB, 0xCD, "pwv")
                                  .pdv("pdv")
                                  .build();
    EXPECT_EQ(at16(bytes, 0x00E), 2);
    // Kinds and columns are parallel arrays of two-byte entries: stop k, counted from 0, has its
    // kind at 0x010 + 2k and its column at 0x0AC + 2k. Here stop 1 is the decimal one, at column
    // 16.
    EXPECT_EQ(bytes.substr(0x010, 4), std::string("\x00\x00\x10\x00", 4));
    EXPECT_EQ(at16(bytes, 0x0AC), 8);
    EXPECT_EQ(at16(bytes, 0x0AE), 16);
    EXPECT_EQ(bytes.substr(0x148, 9), "\x08Page *1*");
    // Block A was given one line, so the length byte of its second line, 74 bytes after the first,
    // stays 0.
    EXPECT_EQ(bytes[0x192], 0);
    EXPECT_EQ(at16(bytes, 0x336), -2);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x33C]), 0x83);
    EXPECT_EQ(bytes.substr(0x1E4, 4), "\x03one");
    EXPECT_EQ(bytes.substr(0x22E, 4), "\x03two");
    EXPECT_EQ(at16(bytes, 0x338), 1);
    EXPECT_EQ(bytes.substr(0x3C3, 4), "\x01\x02\x03\x04");
    EXPECT_EQ(bytes[0x3A6], 1);
    // 100000 is 0x000186A0, too big for one 16-bit read: the low half 0x86A0 is compared as a
    // negative int16_t, and the high half is 1.
    EXPECT_EQ(at16(bytes, 0x3AC), static_cast<int16_t>(100000 & 0xFFFF));
    EXPECT_EQ(at16(bytes, 0x3AE), 1);
    EXPECT_EQ(at16(bytes, 0x28E), -12345);
    EXPECT_EQ(bytes.substr(0x290, 6), "\xAB\xCD\x03pwv");
    EXPECT_EQ(bytes.substr(0x2E4, 4), "\x03pdv");
}

TEST(DocumentBuilder, GerbilTabLineFollowsTheLineWidth) {
    // Width 65: one byte per column. Width 140: seven columns a byte from byte 1 on.
    const std::string direct = DocumentBuilder::gerbil().gerbilTab(9).build();
    EXPECT_NE(direct[0x16E + 9], 0);
    // The margins come after the stops on purpose: the form of the tab line is chosen in build(),
    // from the final width. Columns 0 and 6 share byte 1 as 0x01 | 0x40 = 0x41, column 7 opens
    // byte 2 with bit 0, and byte 0 stays unused.
    const std::string packed = DocumentBuilder::gerbil().gerbilTab(6).gerbilTab(0).gerbilTab(7).margins(0, 140).build();
    EXPECT_EQ(static_cast<uint8_t>(packed[0x16E + 1]), 0x41);
    EXPECT_EQ(static_cast<uint8_t>(packed[0x16E + 2]), 0x01);
    EXPECT_EQ(packed[0x16E], 0);

    const std::string blocks =
        DocumentBuilder::gerbil().gerbilBlockA({"top"}, 'L', "BU").gerbilBlockB({"a", "b"}, 'R', "U ").release(258).build();
    EXPECT_EQ(blocks.substr(0x01C, 4), "\x03top");
    // The literal is split because "a" is itself a hex digit and would join the escape. The second
    // line follows 82 bytes later, one length byte plus an area of 81.
    EXPECT_EQ(blocks.substr(0x0C0, 2), "\x01" "a");
    EXPECT_EQ(blocks.substr(0x112, 2), "\x01" "b");
    EXPECT_EQ(blocks.substr(0x164, 2), "LR");
    EXPECT_EQ(blocks.substr(0x16B, 3), std::string("BU\0", 3));
    EXPECT_EQ(blocks.substr(0x167, 3), std::string("U \0", 3));
    // 258 is 0x0102, so this fails if only the low byte of the release is written.
    EXPECT_EQ(at16(blocks, 0x1F8), 258);
}

TEST(DocumentBuilder, BodyFollowsTheHeader) {
    const std::string wrd = DocumentBuilder::wrd().startText().text("Hi").attr('A', 0x02).lineEnd().endText().build();
    // The attribute pair for 'A' is 0x41 | 0x80 = 0xC1, then the attribute byte as given.
    EXPECT_EQ(wrd.substr(1024), "\x0C\x0DHi\xC1\x02\x0D\x0E");

    const std::string type4 = DocumentBuilder::type4().startText().spacingBlock(0x0102).endText().build();
    // The opening's margin block has length 7 with no stops and carries the default margins 10 and
    // 75 as 0x0A and 0x4B; the 0x00 after it is the line byte. The spacing value is stored high
    // byte first, unlike the header's numbers. The explicit 15 keeps the embedded NULs.
    EXPECT_EQ(type4.substr(1024), std::string("\x0C\x07\x07\x01\x0A\x4B\x00\x00\x00" "\x07\x05\x00\x01\x02\x0E", 15));

    const std::string gerbil = DocumentBuilder::gerbil().startText().text("x").hardLineEnd().endText().build();
    EXPECT_EQ(gerbil.size(), 1024u);
    // startText() adds nothing for this family, so the text starts right at 512, and the NUL after
    // 0x0E is the first padding byte.
    EXPECT_EQ(gerbil.substr(512, 4), std::string("x\x1C\x0E\x00", 4));
    EXPECT_EQ(DocumentBuilder::gerbil().pad(false).text("x").build().size(), 513u);
}

// The opening that startText() emits is the one each family's first line needs.
TEST(DocumentBuilder, EveryFamilyOpensItsTextCorrectly) {
    // The reference is not const because startText() and the calls after it append to the builder
    // stored in the case.
    for (FamilyCase &c : familyCases()) {
        SCOPED_TRACE(c.name);
        const auto result = convert(c.builder.startText().text("Hello world").lineEnd().endText().build());
        EXPECT_EQ(result.status, 0);
        // A short line ends hard. In TYPE3 the end-of-text byte after a line byte is taken by the
        // line start, which hardens the line end before it and writes no EOD.
        const std::string ending = c.family == ztk::FAMILY_TYPE3 ? "" : rec("EOD");
        ztk::test::expectStream(textPart(result.output), stream({"Hello world", rec("HNL"), ending}));
    }
}

}  // namespace
