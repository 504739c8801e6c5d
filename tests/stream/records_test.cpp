// Record bytes, code packing, the code-text ring and the last-record test.
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "io/output_writer.h"
#include "stream/records.h"
#include "support/harness.h"
#include "support/stream_text.h"

namespace ztk::test {
namespace {

// Hex parameters keep just the low byte, so 0x1FF gives FF, and the last argument decides whether
// US follows. The expected literal is split after \x1d because the escape would otherwise take the
// D of DID as one more hex digit; H is no hex digit, so HNL needs no split.
TEST(Records, ParametersAndRecords) {
    Harness h("");
    writeRecordStart(h.st, code("DID"));
    writeDecimalParam(h.st, 8);
    writeRecordEnd(h.st);
    for (uint16_t v : {0, 8, 10000}) writeDecimalParam(h.st, v);
    writeDecimalParam(h.st, static_cast<uint16_t>(-1));
    writeHexParam(h.st, 10, 1);
    writeHexParam(h.st, 10, 0);
    writeHexParam(h.st, 0x1FF, 0);
    writeRecord(h.st, code("HNL"));
    EXPECT_EQ(h.output(), std::string("\x1b\x1d" "DID8\x1f\x1e"
                                      "0\x1f" "8\x1f" "10000\x1f" "65535\x1f" "0A\x1f" "0A" "FF"
                                      "\x1b\x1dHNL\x1e"));
}

TEST(Records, DidRecordBytes) {
    Harness h("");
    writeRecordStart(h.st, code("DID"));
    writeDecimalParam(h.st, 8);
    writeRecordEnd(h.st);
    EXPECT_EQ(h.output(), std::string("\x1b\x1d\x44\x49\x44\x38\x1f\x1e"));
}

TEST(Records, PackingAndUnpacking) {
    // The expected numbers give each character five bits, the first character lowest, with A as 1:
    // HNL is 8 + 14*32 + 12*1024 = 12744. DID reads the same both ways, so HF2 and EOD are what
    // pin the order.
    EXPECT_EQ(packCode("DID"), 4388);
    EXPECT_EQ(packCode("HF2"), 29896);
    EXPECT_EQ(packCode("EOD"), 0x11E5);
    EXPECT_STREQ(codeText(12744), "HNL");
    EXPECT_STREQ(codeText(code("HF1")), "HF1");
    uint8_t digits[2];
    formatHexByte(0xA7, digits);
    // The array has no room for a terminating zero, hence the range.
    EXPECT_EQ(std::string(digits, digits + 2), "A7");
}

TEST(Records, CodeTextRingHasSixteenSlots) {
    const char *first = codeText(code("AAA"));
    // Together with the first call these use up sixteen slots, so the next call must hand out the
    // first pointer again.
    for (int i = 0; i < 15; ++i) codeText(code("BBB"));
    EXPECT_STREQ(first, "AAA");
    const char *seventeenth = codeText(code("CCC"));
    EXPECT_EQ(seventeenth, first);
    EXPECT_STREQ(first, "CCC");
}

TEST(Records, CodeTextRingIsPerThread) {
    const char *mine = codeText(code("XYZ"));
    // Forty calls would go round a shared ring twice; the join makes sure they are done before the
    // check.
    std::thread([] { for (int i = 0; i < 40; ++i) codeText(code("QQQ")); }).join();
    EXPECT_STREQ(mine, "XYZ");
}

TEST(Records, LastRecordTest) {
    struct Case {
        const char *name;
        std::string output;
        const char *asked;
        int16_t result;
        std::string after;
    };
    const std::string eod = "\x1b\x1d" "EOD\x1e";
    const Case cases[] = {
        {"EOD at the end", "text" + eod, "EOD", -1, "text\x1b"},
        {"another code", "text\x1b\x1d" "DTB\x1e", "EOD", 0, "text\x1b\x1d" "DTB\x1e"},
        {"GS too far back", "\x1b\x1d" "EOD" + std::string(8, 'x'), "EOD", 0, "\x1b\x1d" "EOD" + std::string(8, 'x')},
        {"short output without GS", "abc", "EOD", 0, "abc"},
        {"GS with fewer than three letters", "\x1b\x1dHN", "HNL", 0, "\x1b\x1dHN"},
        {"record with parameters", "\x1b\x1dRSP2\x1f" "4\x1f\x1e", "RSP", -1, "\x1b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h("");
        writeAll(h.st, reinterpret_cast<const uint8_t *>(c.output.data()), c.output.size());
        uint8_t hold[10];
        // A match returns -1 and takes off everything from GS on, parameters included, but leaves
        // the ESC. A miss returns 0 and must leave the output as it was. With eight x after EOD,
        // GS is 12th from the end, beyond the 10 bytes of hold.
        EXPECT_EQ(unwriteRecordIf(h.st, hold, packCode(c.asked)), c.result);
        EXPECT_EQ(h.output(), c.after);
    }
}

}  // namespace
}  // namespace ztk::test
