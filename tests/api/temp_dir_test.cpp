// The spill store and the stream's file go in the temporary directory given, never the current one, and leave nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <latch>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "api/api_fixtures.h"
#include "api/convert.h"
#include "hostile/hostile_documents.h"
#include "stream/readable_form.h"
#include "support/stream_text.h"

namespace ztk::test::api {
namespace {

// Runs the scope in another current directory, and goes back to the old one at its end.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string &path) : old_(::open(".", O_RDONLY | O_DIRECTORY)) {
        EXPECT_EQ(::chdir(path.c_str()), 0);
    }
    ~CurrentDirectory() { EXPECT_EQ(::fchdir(old_.get()), 0); }

private:
    Fd old_;
};

// TMPDIR set for the scope, and put back as it was.
class TmpdirVariable {
public:
    explicit TmpdirVariable(const std::string &value) {
        if (const char *old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", value.c_str(), 1);
    }
    ~TmpdirVariable() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> old_;
};

// The names created in a directory while it is watched, those unlinked at once included.
class CreationWatch {
public:
    explicit CreationWatch(const std::string &directory) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(fd_.get(), directory.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    }
    std::vector<std::string> created() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(fd_.get(), buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0) names_.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names_;
    }

private:
    Fd fd_;
    std::vector<std::string> names_;
};

bool anyStartsWith(const std::vector<std::string> &names, const std::string &prefix) {
    return std::any_of(names.begin(), names.end(), [&](const std::string &n) { return n.rfind(prefix, 0) == 0; });
}

// Three fresh directories: the one given as temp_dir, the current one, and TMPDIR's.
struct Directories {
    TempDir given, current, environment;
};

// Paragraphs whose tab tables are rewritten line by line, long enough to go through spill files.
std::string spillingDocument() { return bench::marginRewriteDocument(256 * 1024, 12); }

// Converts with no spill memory, so that every spill chunk goes to a file, as the chunks of a
// paragraph beyond that memory do.
Result convertSpillingToFiles(const ztk_input &in, const ztk_options &options) {
    Result r{ZTK_OK, {}};
    const ztk_output out = callbackOutput(r.bytes);
    PlatformHooks hooks;
    hooks.spillMemory = 0;
    r.status = ztk::api::convert(&in, &out, &options, nullptr, &hooks);
    return r;
}

TEST(TempDir, TheSpillStoreWritesOnlyInTheDirectoryGiven) {
    const std::string document = spillingDocument();
    const Result expected = convertToString(memoryInput(document), optionsFor(ZTK_FORMAT_STREAM));
    ASSERT_EQ(expected.status, ZTK_OK);
    ASSERT_TRUE(expected.bytes == ztkfStream(document).stream);
    for (const int format : {static_cast<int>(ZTK_FORMAT_STREAM), static_cast<int>(ZTK_FORMAT_HTML)}) {
        SCOPED_TRACE(ztk_format_name(format));
        Directories dirs;
        CreationWatch inGiven(dirs.given.path()), inCurrent(dirs.current.path()),
            inEnvironment(dirs.environment.path());
        Result r;
        {
            TmpdirVariable tmpdir(dirs.environment.path());
            CurrentDirectory cwd(dirs.current.path());
            ztk_options options = optionsFor(format);
            options.temp_dir = dirs.given.path().c_str();
            r = convertSpillingToFiles(memoryInput(document), options);
        }
        EXPECT_EQ(r.status, ZTK_OK);
        if (format == ZTK_FORMAT_STREAM) {
            EXPECT_TRUE(r.bytes == expected.bytes);
        }
        const std::vector<std::string> created = inGiven.created();
        EXPECT_TRUE(anyStartsWith(created, "JX")) << "the document made no spill file";
        EXPECT_TRUE(anyStartsWith(created, ".ztk-stream-"));
        EXPECT_EQ(inCurrent.created(), std::vector<std::string>{});
        EXPECT_EQ(inEnvironment.created(), std::vector<std::string>{});
        EXPECT_EQ(dirs.given.entries(), std::vector<std::string>{});
        EXPECT_EQ(dirs.current.entries(), std::vector<std::string>{});
    }
}

// Within the spill memory the same document makes no spill file at all.
TEST(TempDir, TheSpillMemoryKeepsTheChunksOffTheDirectory) {
    const std::string document = spillingDocument();
    TempDir given;
    CreationWatch inGiven(given.path());
    ztk_options options = optionsFor(ZTK_FORMAT_STREAM);
    options.temp_dir = given.path().c_str();
    const Result held = convertToString(memoryInput(document), options);
    EXPECT_EQ(held.status, ZTK_OK);
    EXPECT_FALSE(anyStartsWith(inGiven.created(), "JX"));
    EXPECT_TRUE(held.bytes == convertSpillingToFiles(memoryInput(document), options).bytes);
    EXPECT_TRUE(anyStartsWith(inGiven.created(), "JX"));
}

// A paragraph that outgrows the spill memory spills the rest into the directory given, and only there.
TEST(TempDir, WhatOutgrowsTheSpillMemoryGoesToTheDirectoryGiven) {
    const std::string document = hostile::indentedParagraph(20000);  // one rewrite of some 1.2 MB
    Directories dirs;
    CreationWatch inGiven(dirs.given.path()), inCurrent(dirs.current.path());
    Result r;
    {
        CurrentDirectory cwd(dirs.current.path());
        ztk_options options = optionsFor(ZTK_FORMAT_STREAM);
        options.temp_dir = dirs.given.path().c_str();
        r = convertToString(memoryInput(document), options);
    }
    EXPECT_EQ(r.status, ZTK_OK);
    EXPECT_TRUE(r.bytes == ztkfStream(document).stream);
    EXPECT_TRUE(anyStartsWith(inGiven.created(), "JX"));
    EXPECT_EQ(inCurrent.created(), std::vector<std::string>{});
    EXPECT_EQ(dirs.given.entries(), std::vector<std::string>{});
}

// Without temp_dir the files go where TMPDIR says, still not in the current directory.
TEST(TempDir, TheDefaultIsTmpdirNeverTheCurrentDirectory) {
    const std::string document = spillingDocument();
    Directories dirs;
    CreationWatch inCurrent(dirs.current.path()), inEnvironment(dirs.environment.path());
    Result r;
    {
        TmpdirVariable tmpdir(dirs.environment.path());
        CurrentDirectory cwd(dirs.current.path());
        r = convertSpillingToFiles(memoryInput(document), optionsFor(ZTK_FORMAT_TEXT));
    }
    EXPECT_EQ(r.status, ZTK_OK);
    EXPECT_TRUE(anyStartsWith(inEnvironment.created(), "JX"));
    EXPECT_EQ(inCurrent.created(), std::vector<std::string>{});
    EXPECT_EQ(dirs.environment.entries(), std::vector<std::string>{});
    EXPECT_EQ(dirs.current.entries(), std::vector<std::string>{});
}

// Conversions at once that spill into one directory each take names of their own.
TEST(TempDir, ConversionsAtOnceShareTheDirectory) {
    constexpr int THREADS = 8;
    std::vector<std::string> documents;
    std::vector<Result> alone;
    for (int i = 0; i < THREADS; ++i) {
        documents.push_back(bench::marginRewriteDocument(static_cast<std::size_t>(128 + 16 * i) * 1024, 12));
        alone.push_back(convertToString(memoryInput(documents.back()), optionsFor(ZTK_FORMAT_STREAM)));
    }
    TempDir shared;
    std::vector<Result> results(THREADS);
    {
        std::latch start(THREADS);
        std::vector<std::jthread> threads;
        for (int i = 0; i < THREADS; ++i) {
            threads.emplace_back([&, i] {
                ztk_options options = optionsFor(ZTK_FORMAT_STREAM);
                options.temp_dir = shared.path().c_str();
                start.arrive_and_wait();
                results[i] = convertSpillingToFiles(memoryInput(documents[i]), options);
            });
        }
    }
    for (int i = 0; i < THREADS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].status, ZTK_OK);
        EXPECT_TRUE(results[i].bytes == alone[i].bytes);
    }
    EXPECT_EQ(shared.entries(), std::vector<std::string>{});
}

// A stream with a record part too long for memory: the part waits in the directory given.
TEST(TempDir, ALongRecordPartWaitsInTheDirectoryGiven) {
    const std::string stream = rec("DID", "8") + rec("HEX", std::string(3 * 1024 * 1024, 'p')) + rec("HNL");
    for (const int format : {static_cast<int>(ZTK_FORMAT_READABLE), static_cast<int>(ZTK_FORMAT_TEXT)}) {
        SCOPED_TRACE(ztk_format_name(format));
        Directories dirs;
        CreationWatch inGiven(dirs.given.path()), inCurrent(dirs.current.path()),
            inEnvironment(dirs.environment.path());
        Result r;
        {
            TmpdirVariable tmpdir(dirs.environment.path());
            CurrentDirectory cwd(dirs.current.path());
            ztk_options options = optionsFor(format);
            options.source = ZTK_SOURCE_STREAM;
            options.temp_dir = dirs.given.path().c_str();
            r = convertToString(memoryInput(stream), options);
        }
        EXPECT_EQ(r.status, ZTK_OK);
        if (format == ZTK_FORMAT_READABLE) {
            EXPECT_TRUE(r.bytes == ztkf::readableForm(stream));
        }
        EXPECT_FALSE(inGiven.created().empty());
        EXPECT_EQ(inCurrent.created(), std::vector<std::string>{});
        EXPECT_EQ(inEnvironment.created(), std::vector<std::string>{});
        EXPECT_EQ(dirs.given.entries(), std::vector<std::string>{});
    }
}

// A temporary directory that is missing: no stream file can be made.
TEST(TempDir, AMissingDirectoryIsAnOutputNotCreated) {
    TempDir dir;
    ztk_options options = optionsFor(ZTK_FORMAT_STREAM);
    const std::string missing = dir.file("missing");
    options.temp_dir = missing.c_str();
    const std::string document = readFileBytes(samplePath("letter.wrd"));
    ztk_report *raw = nullptr;
    std::string out;
    const ztk_input in = memoryInput(document);
    const ztk_output output = callbackOutput(out);
    EXPECT_EQ(ztk_convert(&in, &output, &options, &raw), ZTK_OUTPUT_NOT_CREATED);
    const Report report(raw);
    EXPECT_NE(std::string(ztk_report_failure(report.get())).find(missing), std::string::npos);
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace ztk::test::api
