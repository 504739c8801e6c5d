// The browser port: unlinked files in memory, and conversions that leave nothing behind in /tmp.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/platform.h"
#include "support/temp_dir.h"
#include "ztk08f/ztk.h"

namespace ztk::test {
namespace {

// The stream's file is made, unlinked at once, and read back through a duplicate: the duplicate is
// the same file, shares its position, and fstat sees its size.
TEST(WebPlatform, AnUnlinkedFileKeepsItsBytesForItsDuplicates) {
    TempDir dir;
    std::string name = dir.file("stream-XXXXXX");
    const int fd = ::mkstemp(name.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink(name.c_str()), 0);
    const int copy = ::dup(fd);
    ASSERT_GE(copy, 0);
    ASSERT_EQ(::write(fd, "abcdef", 6), 6);
    EXPECT_EQ(::lseek(copy, 0, SEEK_CUR), 6);  // one position for both
    struct stat info {};
    ASSERT_EQ(::fstat(copy, &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 6);
    ::close(fd);
    ASSERT_EQ(::lseek(copy, 1, SEEK_SET), 1);
    char bytes[8] = {};
    EXPECT_EQ(::read(copy, bytes, sizeof bytes), 5);
    EXPECT_STREQ(bytes, "bcdef");
    EXPECT_EQ(::ftruncate(copy, 2), 0);
    ASSERT_EQ(::fstat(copy, &info), 0);
    EXPECT_EQ(info.st_size, 2);
    ::close(copy);
    EXPECT_TRUE(dir.entries().empty());
    // Nothing else took the name meanwhile: a dup does not bring the unlinked name back.
    EXPECT_NE(::access(name.c_str(), F_OK), 0);
}

// The in-memory file system has no FIFOs: what the native test opens as one, a device stands for
// here, and is refused all the same.
TEST(WebPlatform, ReadingTakesRegularFilesAndDirectoriesOnly) {
    TempDir dir;
    dir.write("plain", "x");
    StreamState st;
    const struct {
        std::string path;
        bool opens;
    } cases[] = {{dir.file("plain"), true}, {dir.path(), true}, {"/dev/null", false}, {"/dev/tty", false},
                 {dir.file("missing"), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const int h = openFile(st, c.path, OPEN_READ);
        EXPECT_EQ(h >= 0, c.opens);
        closeFile(st, h);
    }
}

std::string readAll(const std::string &path) { return readFileBytes(path); }

std::vector<std::string> listing(const std::string &directory) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct Collected {
    std::string bytes;
    std::vector<int> percents;
    int stopAt = -1;
};

int collect(void *data, const void *bytes, size_t size) {
    static_cast<Collected *>(data)->bytes.append(static_cast<const char *>(bytes), size);
    return 0;
}

int note(void *data, int percent) {
    auto &c = *static_cast<Collected *>(data);
    c.percents.push_back(percent);
    return c.stopAt >= 0 && percent >= c.stopAt ? 1 : 0;
}

ztk_status convert(const ztk_input &in, const ztk_output &out, int format, Collected &progress) {
    ztk_options options;
    ztk_options_init(&options);
    options.format = format;
    options.progress = note;
    options.progress_data = &progress;
    return ztk_convert(&in, &out, &options, nullptr);
}

// Every sample in every format, from memory into a callback as the page converts, equals the
// conversion from a path into a path, and neither leaves a file in /tmp.
TEST(WebPlatform, MemoryAndPathsGiveTheSameBytesAndLeaveNothingBehind) {
    const char *samples[] = {"letter.wrd", "letter-type3.doc", "letter-type4.doc", "price-list.gerbil"};
    const int formats[] = {ZTK_FORMAT_STREAM, ZTK_FORMAT_TEXT,     ZTK_FORMAT_HTML, ZTK_FORMAT_RTF,
                           ZTK_FORMAT_MARKDOWN, ZTK_FORMAT_ODT, ZTK_FORMAT_DOCX, ZTK_FORMAT_READABLE};
    TempDir outputs;
    const auto tmpBefore = listing("/tmp");
    for (const char *sample : samples) {
        const std::string path = std::string("/samples/") + sample;
        const std::string document = readAll(path);
        ASSERT_FALSE(document.empty()) << path;
        for (int format : formats) {
            SCOPED_TRACE(std::string(sample) + " as " + ztk_format_name(format));
            ztk_input memory{sizeof(ztk_input), ZTK_INPUT_MEMORY, nullptr, -1, document.data(), document.size(),
                             nullptr, nullptr};
            Collected pieces;
            ztk_output callback{sizeof(ztk_output), ZTK_OUTPUT_CALLBACK, nullptr, -1, collect, &pieces};
            ASSERT_EQ(convert(memory, callback, format, pieces), ZTK_OK);
            EXPECT_FALSE(pieces.bytes.empty());
            EXPECT_EQ(pieces.percents.back(), 100);

            const std::string target = outputs.file("out");
            ztk_input file{sizeof(ztk_input), ZTK_INPUT_PATH, path.c_str(), -1, nullptr, 0, nullptr, nullptr};
            ztk_output named{sizeof(ztk_output), ZTK_OUTPUT_PATH, target.c_str(), -1, nullptr, nullptr};
            Collected unused;
            ASSERT_EQ(convert(file, named, format, unused), ZTK_OK);
            EXPECT_EQ(readAll(target), pieces.bytes);
        }
    }
    EXPECT_EQ(listing("/tmp"), tmpBefore);
}

// A stop asked for by the progress callback, at any step, ends the conversion with nothing left in
// /tmp.
TEST(WebPlatform, AStopAtAnyStepLeavesNothingBehind) {
    const std::string document = readAll("/samples/price-list.gerbil");
    const auto tmpBefore = listing("/tmp");
    for (int stopAt = 0; stopAt < 100; stopAt += 10) {
        SCOPED_TRACE(stopAt);
        ztk_input memory{sizeof(ztk_input), ZTK_INPUT_MEMORY, nullptr, -1, document.data(), document.size(),
                         nullptr, nullptr};
        Collected pieces;
        pieces.stopAt = stopAt;
        ztk_output callback{sizeof(ztk_output), ZTK_OUTPUT_CALLBACK, nullptr, -1, collect, &pieces};
        EXPECT_EQ(convert(memory, callback, ZTK_FORMAT_DOCX, pieces), ZTK_CANCELLED);
        EXPECT_EQ(listing("/tmp"), tmpBefore);
    }
}

}  // namespace
}  // namespace ztk::test
