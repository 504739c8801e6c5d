// File modes, temporary names, the local heap and the small text helpers.
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "io/local_heap.h"
#include "io/platform.h"
#include "support/temp_dir.h"

namespace ztk::test {
namespace {

// Checks file opening, temporary names, text helpers and the local heap, with real files in a
// temporary directory where a file is needed. Open counter, clock hook and heap budget sit in a
// StreamState that a test sets up before the calls it checks. The clock struct reaches the name
// maker as a function pointer plus an untyped context pointer, so it must outlive those calls, and
// a field changed between two calls shows in the next reading.
struct FixedClock {
    int minute, second, hundredth;
    static ClockReading read(void *self) {
        auto *c = static_cast<FixedClock *>(self);
        return {c->minute, c->second, c->hundredth};
    }
};

TEST(Platform, OpenModes) {
    TempDir dir;
    StreamState st;
    dir.write("kept", "contents");
    EXPECT_EQ(openFile(st, dir.file("missing"), OPEN_READ), -1);

    // Update mode leaves the bytes of an existing file alone; further down it creates a missing
    // file, empty.
    int h = openFile(st, dir.file("kept"), OPEN_UPDATE);
    ASSERT_GE(h, 0);
    closeFile(st, h);
    EXPECT_EQ(dir.read("kept"), "contents");

    h = openFile(st, dir.file("new"), OPEN_UPDATE);
    ASSERT_GE(h, 0);
    closeFile(st, h);
    EXPECT_EQ(fileExists(dir.file("new")), 0);
    EXPECT_EQ(dir.read("new"), "");

    // A file that exists but cannot be opened just now is not emptied by a second try.
    st.hooks.failOpen = st.hooks.openCalls + 1;
    EXPECT_EQ(openFile(st, dir.file("kept"), OPEN_UPDATE), -1);
    EXPECT_EQ(dir.read("kept"), "contents");

    h = openFile(st, dir.file("kept"), OPEN_CREATE);
    closeFile(st, h);
    EXPECT_EQ(dir.read("kept"), "");
}

// The input is opened without waiting on a FIFO that has no writer, and only a regular file or a
// directory (which recognition then refuses) is taken.
TEST(Platform, ReadingTakesRegularFilesAndDirectoriesOnly) {
    TempDir dir;
    dir.write("plain", "x");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    StreamState st;
    const struct {
        std::string path;
        bool opens;
    } cases[] = {{dir.file("plain"), true}, {dir.path(), true}, {dir.file("fifo"), false}, {"/dev/null", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const int h = openFile(st, c.path, OPEN_READ);
        EXPECT_EQ(h >= 0, c.opens);
        // Runs for the refused paths too, so closeFile gets a negative handle there.
        closeFile(st, h);
    }
}

TEST(Platform, PlainFilesOnly) {
    TempDir dir;
    dir.write("five", "12345");
    EXPECT_EQ(fileExists(dir.file("five")), 0);
    EXPECT_EQ(fileSize(dir.file("five")), 5u);
    EXPECT_EQ(fileExists(dir.path()), -1);  // a directory is not a plain file
    EXPECT_EQ(fileSize(dir.path()), 0u);
    // A size of 0 can also mean a missing file or a directory, so it does not prove that an empty
    // file exists.
    EXPECT_EQ(fileSize(dir.file("missing")), 0u);
}

TEST(Platform, DirectoryPart) {
    const std::pair<const char *, const char *> cases[] = {
        {"ZTK99INT.TMP", ""},  {"A:X", "A:"},         {"C:\\WORK\\ZTK99INT.TMP", "C:\\WORK\\"},
        {"/folder/out.int", "/folder/"}, {"dir\\", "dir\\"}, {"a/b\\c", "a/b\\"},
    };
    // The cut falls behind the last colon, slash or backslash and keeps that character; a bare
    // name gives an empty string.
    for (auto [path, expected] : cases) EXPECT_EQ(directoryPart(path), expected) << path;
}

TEST(Platform, TempNamesTryTheNextHundredthOnAFreshReading) {
    TempDir dir;
    StreamState st;
    FixedClock clock{7, 5, 33};
    st.hooks.clock = FixedClock::read;
    st.hooks.clockContext = &clock;
    std::string name;
    // The name is JX, then minute, second and hundredth without padding: 7, 5 and 33 give JX7533.
    // The path passed in lends its directory, not its file name.
    EXPECT_EQ(makeTempName(st, dir.file("ZTK99INT.TMP"), name), 0);
    EXPECT_EQ(name, dir.file("JX7533.TMP"));
    dir.write("JX7533.TMP", "");
    EXPECT_EQ(makeTempName(st, dir.file("ZTK99INT.TMP"), name), 0);
    EXPECT_EQ(name, dir.file("JX7534.TMP"));
    clock.hundredth = 99;
    dir.write("JX7599.TMP", "");
    EXPECT_EQ(makeTempName(st, dir.file("x"), name), 0);
    EXPECT_EQ(name, dir.file("JX750.TMP"));  // (99 + 1) mod 100
}

TEST(Platform, NoFreeTempNameIsAFailureNotABarePrefix) {
    TempDir dir;
    StreamState st;
    FixedClock clock{1, 2, 0};
    st.hooks.clock = FixedClock::read;
    st.hooks.clockContext = &clock;
    // Takes all hundred names, JX120 to JX1299, that minute 1 and second 2 allow; the clock stands
    // still, so no other can come up.
    for (int h = 0; h < 100; ++h) dir.write("JX12" + std::to_string(h) + ".TMP", "");
    std::string name;
    EXPECT_EQ(makeTempName(st, dir.file("out"), name), -1);
}

TEST(Platform, TextHelpers) {
    char field[4];
    EXPECT_EQ(copyBounded(field, "ABCDEF", 4), 3u);
    EXPECT_STREQ(field, "ABC");
    char text[8];
    // The third argument caps the result but not the text: -45 is written whole and gives 2, while
    // -32768 under a cap of 10 gives its length, 6.
    EXPECT_EQ(formatDecimal(text, -45, 2), 2);
    EXPECT_STREQ(text, "-45");
    EXPECT_EQ(formatDecimal(text, -32768, 10), 6);
    const char *star = "a*b";
    EXPECT_EQ(findByte(star, '*'), star + 1);
    EXPECT_EQ(findByte(star, '\0'), nullptr);
    EXPECT_EQ(findByte(star, 'z'), nullptr);
}

TEST(LocalHeap, CapacityIsABudget) {
    StreamState st;
    st.heap.capacity = 1000;
    void *a = allocLocal(st, 600);
    EXPECT_NE(a, nullptr);
    // 600 + 500 exceeds 1000; the refusal leaves the count alone, so 400 more bytes still fit
    // exactly.
    EXPECT_EQ(allocLocal(st, 500), nullptr);
    {
        LocalBlock b(st, 400);
        EXPECT_TRUE(b);
        EXPECT_EQ(st.heap.inUse, 1000u);
    }
    freeLocal(st, a);
    EXPECT_EQ(st.heap.inUse, 0u);
    EXPECT_EQ(st.heap.blocksOut, 0u);
}

}  // namespace
}  // namespace ztk::test
