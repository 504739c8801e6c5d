// The output writer against a string model: take-backs across buffers, and the file after tear-down.
#include <string>

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "io/output_writer.h"
#include "io/platform.h"
#include "support/harness.h"

#include <unistd.h>

namespace ztk::test {
namespace {

// Checks the writer by running the same writes and take-backs on it and on a string, which must
// agree on each byte taken back, on the running count and on the final file. Fixed cases then pin
// down when a full buffer reaches the file, how a take-back across buffers shortens it, and what a
// full device records.
RC_GTEST_PROP(OutputWriter, MatchesModel, ()) {
    const auto bufferSize = *rc::gen::element<uint16_t>(64, 512, 8192);
    Harness h("", FAMILY_WRD, 0, bufferSize);
    std::string model;
    const int rounds = *rc::gen::inRange(1, 60);
    for (int r = 0; r < rounds; ++r) {
        const int writes = *rc::gen::inRange(0, 3 * bufferSize);
        for (int i = 0; i < writes; ++i) {
            // The round shifts the letter, so a place written again differs from its old content:
            // place 10 holds 'k' in round 0 and 'l' in round 1. A stale byte would show.
            const auto byte = static_cast<char>('a' + (model.size() + r) % 26);
            writeByte(h.st, static_cast<uint8_t>(byte));
            model += byte;
        }
        // May exceed all that was written; each take beyond the start must give -1.
        const int takes = *rc::gen::inRange(0, 3 * bufferSize);
        for (int i = 0; i < takes; ++i) {
            const int expected = model.empty() ? -1 : static_cast<uint8_t>(model.back());
            if (!model.empty()) model.pop_back();
            RC_ASSERT(unwriteByte(h.st) == expected);
        }
        RC_ASSERT(h.st.bytesWritten == model.size());
    }
    RC_ASSERT(h.outputSoFar() == model);
    RC_ASSERT(h.output() == model);
    RC_ASSERT(h.st.firstStatus == 0);
}

TEST(OutputWriter, BuffersReachTheFileOnlyWhenTheNextOneFills) {
    Harness h("", FAMILY_WRD, 0, 512);
    const std::string block(512, 'b');
    writeAll(h.st, reinterpret_cast<const uint8_t *>(block.data()), 512);
    EXPECT_EQ(h.dir().read("output").size(), 0u);
    // The second block fills the other buffer, which pushes only the first 512 bytes out.
    writeAll(h.st, reinterpret_cast<const uint8_t *>(block.data()), 512);
    EXPECT_EQ(h.dir().read("output").size(), 512u);
    writeAll(h.st, nullptr, 0);
    EXPECT_EQ(h.output().size(), 1024u);
}

TEST(OutputWriter, TakeBackIntoAWrittenBufferThenShorterOutputCutsTheFile) {
    Harness h("", FAMILY_WRD, 0, 512);
    std::string model;
    for (int i = 0; i < 2 * 512 + 1; ++i) {
        writeByte(h.st, static_cast<uint8_t>(i));
        model += static_cast<char>(i);
    }
    // From 1025 bytes, 514 taken back leave 511, so the next byte lands in the last place of the
    // first buffer.
    for (int i = 0; i < 512 + 2; ++i) unwriteByte(h.st);
    model.resize(model.size() - 514);
    EXPECT_EQ(model.size(), 511u);
    writeByte(h.st, 'n');
    model += 'n';
    EXPECT_EQ(h.output(), model);
}

TEST(OutputWriter, EmptyOutputHasNothingToTakeBack) {
    Harness h("");
    EXPECT_EQ(unwriteByte(h.st), -1);
    writeByte(h.st, 'x');
    EXPECT_EQ(unwriteByte(h.st), 'x');
    EXPECT_EQ(unwriteByte(h.st), -1);
    EXPECT_EQ(h.output(), "");
}

TEST(OutputWriter, FullDeviceRecordsNothingStored) {
    Harness h("", FAMILY_WRD, 0, 512);
    ::close(h.st.outputHandle);
    // This device opens normally but fails each write for lack of space.
    h.st.outputHandle = openFile(h.st, "/dev/full", OPEN_UPDATE);
    ASSERT_GE(h.st.outputHandle, 0);
    // 1100 bytes overfill two buffers of 512, so a write to the device is forced.
    for (int i = 0; i < 1100; ++i) writeByte(h.st, 'z');
    EXPECT_EQ(h.st.firstStatus, ZTKF_NOTHING_STORED);
    EXPECT_EQ(h.st.stopRequested, 1);
}

}  // namespace
}  // namespace ztk::test
