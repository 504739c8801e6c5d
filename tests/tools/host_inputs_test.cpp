// Inputs that are no regular file (FIFOs, directories, devices, sockets) given to ztkf: nothing waits on them.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/document_builder.h"
#include "support/temp_dir.h"
#include "tools/host_process.h"
#include "tools/json_check.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ztk::test::DocumentBuilder;
using ztk::test::HostCall;
using ztk::test::HostResult;
using ztk::test::linesOf;
using ztk::test::parseJson;
using ztk::test::runHost;
using ztk::test::TempDir;

std::string letter() {
    return DocumentBuilder::wrd().startText().text("Dear Sir,").hardLineEnd().endText().build();
}

void makeFifo(const std::string &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

void makeSocket(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path) << path;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << path;
    ::close(fd);  // the name stays
}

// A call in dir with a deadline: an input that blocks the host fails the test instead of hanging it.
HostResult runWithin(const TempDir &dir, std::vector<std::string> args) {
    fs::create_directories(dir.file("tmp"));
    HostCall call = ztk::test::hostCall(std::move(args), dir.path());
    call.environment = {"TMPDIR=" + dir.file("tmp")};
    call.deadline = 20s;
    HostResult r = runHost(call);
    EXPECT_FALSE(r.timedOut) << "the host was still running after 20 s";
    return r;
}

// Every name below the directory, relative to it, sorted.
std::vector<std::string> namesBelow(const std::string &directory) {
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(directory))
        names.push_back(fs::relative(entry.path(), directory).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(HostInputs, ConvertSkipsWhatIsNoRegularFile) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> err;
    };
    const std::vector<Case> cases = {
        {"a FIFO and a device among documents",
         {"convert", "-j", "4", "-d", "out", "letter.wrd", "pipe", "/dev/null"},
         0,
         {"letter.wrd: converted to out/letter.int", "pipe: skipped, a FIFO, not a regular file",
          "/dev/null: skipped, a device, not a regular file", "ztkf: 1 converted, 2 skipped, 0 failed"}},
        {"a tree with a FIFO and a socket",
         {"convert", "-r", "tree", "-d", "out"},
         0,
         {"tree/letter.wrd: converted to out/letter.int", "tree/sock: skipped, a socket, not a regular file",
          "tree/sub/pipe: skipped, a FIFO, not a regular file", "ztkf: 1 converted, 2 skipped, 0 failed"}},
        {"a FIFO alone", {"convert", "pipe"}, 1, {"pipe: a FIFO, not a regular file"}},
        {"a FIFO alone to standard output", {"convert", "pipe", "-o", "-"}, 1, {"pipe: a FIFO, not a regular file"}},
        {"a device alone", {"convert", "/dev/zero", "-d", "out"}, 1, {"/dev/zero: a device, not a regular file"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("letter.wrd", letter());
        makeFifo(dir.file("pipe"));
        fs::create_directories(dir.file("tree/sub"));
        dir.write("tree/letter.wrd", letter());
        makeFifo(dir.file("tree/sub/pipe"));
        makeSocket(dir.file("tree/sock"));
        const HostResult r = runWithin(dir, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(linesOf(r.err), c.err);
        // Only documents leave an output.
        if (fs::exists(dir.file("out"))) {
            EXPECT_EQ(namesBelow(dir.file("out")), std::vector<std::string>{"letter.int"});
        }
    }

    TempDir dir;
    dir.write("letter.wrd", letter());
    makeFifo(dir.file("pipe"));
    const HostResult r = runWithin(dir, {"convert", "--json", "letter.wrd", "pipe"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 2u);
    const auto o = parseJson(lines[1]);
    ASSERT_TRUE(o) << lines[1];
    ASSERT_TRUE(o->has("result") && o->has("statusText") && o->has("status"));
    EXPECT_EQ(o->get("input")->text, "pipe");
    EXPECT_EQ(o->get("result")->text, "skipped");
    EXPECT_EQ(o->get("statusText")->text, "a FIFO, not a regular file");
    EXPECT_EQ(o->get("status")->kind, ztk::test::Json::Null);
}

TEST(HostInputs, ShowAndDetectSayWhatTheInputIs) {
    struct Case {
        const char *name;
        std::string path;
        void (*make)(const TempDir &dir);  // makes path in dir; null when it is there already
        std::string words;
    };
    const std::vector<Case> cases = {
        {"a FIFO", "input", [](const TempDir &dir) { makeFifo(dir.file("input")); }, "a FIFO, not a regular file"},
        {"a directory", "input", [](const TempDir &dir) { fs::create_directory(dir.file("input")); },
         "a directory, not a regular file"},
        {"a socket", "input", [](const TempDir &dir) { makeSocket(dir.file("input")); }, "a socket, not a regular file"},
        {"a device", "/dev/zero", nullptr, "a device, not a regular file"},
        {"a link to a FIFO", "link",
         [](const TempDir &dir) {
             makeFifo(dir.file("input"));
             fs::create_symlink("input", dir.file("link"));
         },
         "a FIFO, not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.make != nullptr) c.make(dir);
        const std::string line = c.path + ": " + c.words;

        HostResult r = runWithin(dir, {"show", c.path});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, line + "\n");
        EXPECT_TRUE(fs::is_empty(dir.file("tmp")));

        r = runWithin(dir, {"detect", c.path});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, line + "\n");

        r = runWithin(dir, {"detect", "--json", c.path});
        EXPECT_EQ(r.exitCode, 1);
        const auto o = parseJson(linesOf(r.out).at(0));
        ASSERT_TRUE(o && o->has("error"));
        EXPECT_EQ(o->get("error")->text, c.words);
    }
}

}  // namespace
