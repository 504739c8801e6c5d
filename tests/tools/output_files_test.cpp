// The host's temporary outputs, both kinds: whole under their name, or nothing of them at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/output_files.h"
#include "support/temp_dir.h"

namespace {

using ztk::test::TempDir;
using ztkf::TemporaryOutput;

// Whether the directory's file system makes unnamed files; where it does not, both kinds are named.
bool unnamedFilesIn(const std::string &directory) {
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return ztkf::unnamedFilesCanBeLinked();
}

void writeAll(int fd, const std::string &bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << std::strerror(errno);
}

struct Kind {
    const char *name;
    bool unnamed;
};
const std::vector<Kind> kinds = {{"unnamed", true}, {"named", false}};

TEST(TemporaryOutput, AppearsWholeOrNotAtAll) {
    struct Case {
        const char *name;
        const char *existing;  // what has the output's name before; null for nothing
        bool replace;
        bool published;
    };
    const std::vector<Case> cases = {
        {"a new name", nullptr, false, true},
        {"a new name, replacing allowed", nullptr, true, true},
        {"an existing output is kept", "older work", false, false},
        {"an existing output is replaced when asked", "older work", true, true},
    };
    // Outputs carry the mode asked for, whichever way they were made.
    const mode_t mask = ::umask(022);
    for (const Kind &kind : kinds) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            TempDir dir;
            if (c.existing != nullptr) dir.write("out.int", c.existing);
            const std::vector<std::string> before = dir.entries();
            const bool unnamed = kind.unnamed && unnamedFilesIn(dir.path());

            TemporaryOutput temporary;
            int cause = 0;
            ASSERT_TRUE(temporary.create(dir.path(), "out.int", 0640, kind.unnamed, cause)) << std::strerror(cause);
            writeAll(temporary.descriptor(), "the stream");
            // While it is written, an unnamed file shows nowhere; a named one only by its dot-name.
            std::vector<std::string> during = dir.entries();
            if (unnamed) {
                EXPECT_TRUE(temporary.path().empty());
                EXPECT_EQ(during, before);
            } else {
                ASSERT_EQ(during.size(), before.size() + 1);
                EXPECT_EQ(temporary.path().rfind(dir.file(".out.int.ztkf-"), 0), 0u) << temporary.path();
            }
            ASSERT_TRUE(temporary.endWriting(cause)) << std::strerror(cause);
            EXPECT_EQ(temporary.size(), 10);

            bool exists = false;
            std::string error;
            EXPECT_EQ(temporary.publish(dir.file("out.int"), c.replace, exists, error), c.published) << error;
            EXPECT_EQ(exists, !c.published);
            temporary.discard();
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.int"});
            EXPECT_EQ(dir.read("out.int"), c.published ? "the stream" : c.existing);
            struct stat info {};
            ASSERT_EQ(::stat(dir.file("out.int").c_str(), &info), 0);
            if (c.published) {
                EXPECT_EQ(info.st_mode & 07777, 0640u);
            }
        }
    }
    ::umask(mask);
}

TEST(TemporaryOutput, LeavesNothingUnlessPublished) {
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        {
            TemporaryOutput temporary;
            int cause = 0;
            ASSERT_TRUE(temporary.create(dir.path(), "out.int", 0644, kind.unnamed, cause));
            writeAll(temporary.descriptor(), "half a stream");
            // Moved, the file still belongs to exactly one owner.
            TemporaryOutput owner = std::move(temporary);
            EXPECT_FALSE(temporary);
            EXPECT_TRUE(owner);
        }
        EXPECT_TRUE(dir.entries().empty());

        TemporaryOutput missing;
        int cause = 0;
        EXPECT_FALSE(missing.create(dir.file("no/such"), "out.int", 0644, kind.unnamed, cause));
        EXPECT_EQ(cause, ENOENT);
        EXPECT_FALSE(missing);
    }
}

TEST(TemporaryOutput, CopiesItselfFromItsStart) {
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        TemporaryOutput temporary;
        int cause = 0;
        ASSERT_TRUE(temporary.create(dir.path(), "out.int", 0600, kind.unnamed, cause));
        // More than one buffer of the copy, written the way the library leaves it: offset at the end.
        std::string bytes;
        for (int i = 0; bytes.size() < 200'000; ++i) bytes += "line " + std::to_string(i) + "\n";
        writeAll(temporary.descriptor(), bytes);
        ASSERT_TRUE(temporary.endWriting(cause));

        const int copy = ::open(dir.file("copy").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(copy, 0);
        std::string error;
        EXPECT_TRUE(temporary.copyTo(copy, error)) << error;
        ::close(copy);
        EXPECT_EQ(dir.read("copy"), bytes);
    }
}

}  // namespace
