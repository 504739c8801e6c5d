// Failures of the platform that once left a file behind or let a broken output pass as a success.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "entry/driver.h"
#include "io/output_writer.h"
#include "io/spill_store.h"
#include "support/document_builder.h"
#include "support/harness.h"
#include "support/temp_dir.h"
#include "hostile/hostile_documents.h"

namespace ztk::test {
namespace {

std::vector<std::string> spillFiles(const TempDir &dir) {
    std::vector<std::string> files;
    for (const std::string &name : dir.entries())
        if (name.rfind("JX", 0) == 0) files.push_back(name);
    return files;
}

// Bringing a block's last chunk in the file back fails: the block has stopped counting the chunk,
// so unless that pop deletes the file nothing ever will. Chunks below it in memory are not
// delivered either: they would come after a gap.
TEST(MendedFaults, FailedReadBackOfTheLastChunkStillDeletesTheFile) {
    struct Case {
        const char *name;
        std::size_t spillMemory;
        int pushes;
    };
    // Chunks of 512 bytes, the first stored by the 1024th push.
    for (const Case &c : {Case{"the only chunk", 0, 1024}, Case{"above one in memory", 512, 1024 + 512}}) {
        SCOPED_TRACE(c.name);
        Harness h("");
        h.st.hooks.spillMemory = c.spillMemory;
        const int16_t b = spillCreate(h.st, 1024);
        for (int i = 0; i < c.pushes; ++i) spillPush(h.st, 'x', b);
        ASSERT_EQ(spillFiles(h.dir()).size(), 1u);
        h.st.hooks.failRead = h.st.hooks.readCalls + 1;
        int popped = 0;
        while (spillPop(h.st, b) >= 0) ++popped;
        // The last push stored the chunk: its own pop is the one that brings the chunk back.
        EXPECT_EQ(popped, 0) << "bytes delivered past the chunk that never came back";
        EXPECT_EQ(h.st.firstStatus, ZTKF_READ_FAILED);
        EXPECT_TRUE(spillFiles(h.dir()).empty());
        spillClose(h.st, b);
    }
}

// A spill file stays open from its first chunk to its last: nothing reopens it by name, so a
// process short of descriptors cannot have it emptied under the chunks it holds. Between them
// the block makes no system open at all.
TEST(MendedFaults, ASpillFileIsOpenedOnceForAllItsChunks) {
    Harness h("");
    h.st.hooks.spillMemory = 0;
    const int16_t b = spillCreate(h.st, 1024);
    const long opensBefore = h.st.hooks.openCalls;
    for (int i = 0; i < 5000; ++i) spillPush(h.st, static_cast<uint8_t>(i * 7), b);
    for (int i = 0; i < 2500; ++i) ASSERT_EQ(spillPop(h.st, b), ((4999 - i) * 7) & 0xFF);
    for (int i = 0; i < 2000; ++i) spillPush(h.st, static_cast<uint8_t>(i * 3), b);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(spillPop(h.st, b), ((1999 - i) * 3) & 0xFF);
    for (int i = 2500; i < 5000; ++i) ASSERT_EQ(spillPop(h.st, b), ((4999 - i) * 7) & 0xFF);
    EXPECT_EQ(spillPop(h.st, b), -1);
    EXPECT_EQ(h.st.hooks.openCalls, opensBefore + 1);
    EXPECT_EQ(h.st.firstStatus, 0);
    EXPECT_TRUE(spillFiles(h.dir()).empty());
    spillClose(h.st, b);
}

// The main loop's read of the next byte refills the input buffer every 8192 bytes. When that
// refill fails the text ends early, and the status must say so.
TEST(MendedFaults, FailedRefillInTheTextIsReadFailure) {
    TempDir dir;
    // One line of 20000 characters: the line start reads ahead 300 of them, the main loop the rest.
    dir.write("doc.pfs", DocumentBuilder::wrd().startText().text(std::string(20000, 'a')).endText().build());
    PlatformHooks hooks;
    hooks.failRead = 3;  // recognition, the set-up's first fill, then the first refill
    const int status =
        convertDocument(dir.file("doc.pfs").c_str(), dir.file("out.int").c_str(), "", nullptr, &hooks);
    EXPECT_EQ(status, ZTKF_READ_FAILED);
}

// Taking back across a buffer already written reads it back from the output file. When that
// fails the caller sees -1, as at the start of the output, and would rewrite a shorter stretch
// than it meant to: the failure is recorded as a failed output.
TEST(MendedFaults, FailedReadBackOfTheOutputIsRecorded) {
    struct Case {
        const char *name;
        long PlatformHooks::*fault;
        long after;  // the failing call, counted from the first of the read-back
    };
    const Case cases[] = {
        {"first seek", &PlatformHooks::failSeek, 1},
        {"read", &PlatformHooks::failRead, 1},
        {"second seek", &PlatformHooks::failSeek, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h("", FAMILY_WRD, 0, 512);
        for (int i = 0; i < 2 * 512 + 1; ++i) writeByte(h.st, static_cast<uint8_t>(i));
        const long calls = c.fault == &PlatformHooks::failSeek ? h.st.hooks.seekCalls : h.st.hooks.readCalls;
        h.st.hooks.*c.fault = calls + c.after;
        int taken = 0;
        while (taken < 512 + 2 && unwriteByte(h.st) >= 0) ++taken;
        EXPECT_EQ(taken, 512 + 1) << "the take-back stops at the buffer that could not be read back";
        EXPECT_EQ(h.st.firstStatus, ZTKF_WRITE_FAILED);
        EXPECT_EQ(h.st.stopRequested, 1);
    }
}

// Conversions side by side in one directory read the same clock, so they test the same spill
// name at about the same moment: the one that creates it second must take another name, not
// give up with status 8.
ClockReading sameMoment(void *) { return {12, 34, 56}; }

TEST(MendedFaults, SpillNamesTakenByAnotherConversionAreReplaced) {
    TempDir dir;
    dir.write("doc.pfs", hostile::indentedParagraph(120));  // each rewrite spills to a file
    const std::string in = dir.file("doc.pfs");
    constexpr int conversions = 8;
    std::vector<int16_t> statuses(conversions, -100);
    std::vector<std::thread> threads;
    for (int i = 0; i < conversions; ++i)
        threads.emplace_back([&, i] {
            PlatformHooks hooks;
            hooks.clock = sameMoment;
            hooks.spillMemory = 0;
            for (int round = 0; round < 5 && statuses[i] <= 0; ++round)
                statuses[i] = convertDocument(in.c_str(), dir.file("out" + std::to_string(i)).c_str(), "", nullptr, &hooks);
        });
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < conversions; ++i) {
        EXPECT_EQ(statuses[i], ZTKF_OK) << "conversion " << i;
        EXPECT_EQ(dir.read("out" + std::to_string(i)), dir.read("out0"));
    }
    EXPECT_TRUE(spillFiles(dir).empty());
}

}  // namespace
}  // namespace ztk::test
