// Inputs that could hold ztkf for ever: FIFOs, devices, directories, sockets, standard input, endless streams.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "stream/readable_form.h"
#include "support/convert.h"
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

// The smallest WRD document that converts. startText() matters: the damaged document in
// ShowReadsStandardInput leaves it out and is refused with status 9.
std::string letter() {
    return DocumentBuilder::wrd().startText().text("Dear Sir,").hardLineEnd().endText().build();
}

// A failed ASSERT returns from this helper alone, which is why it has to be void; the calling test
// goes on and is marked as failed.
void makeFifo(const std::string &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

void makeSocket(const std::string &path) {
    // Zeroed first, because copy() below adds no terminator: the zeros left behind the path end
    // the string.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that at least one zero byte remains after the path. A path as long as
    // sun_path itself fails here instead of being cut short.
    ASSERT_LT(path.size(), sizeof address.sun_path) << path;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // bind() alone creates the name in the file system, so nothing needs to listen. EXPECT rather
    // than ASSERT lets the descriptor be closed on failure too.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << path;
    ::close(fd);  // the name stays
}

// A call in dir with a deadline: an input that blocks the host fails the test instead of hanging it.
HostResult runWithin(const TempDir &dir, std::vector<std::string> args) {
    // A temporary directory of the test's own lets it check afterwards that the host left nothing
    // there. create_directories accepts an existing directory, so several calls can share one dir.
    fs::create_directories(dir.file("tmp"));
    HostCall call = ztk::test::hostCall(std::move(args), dir.path());
    call.environment = {"TMPDIR=" + dir.file("tmp")};
    call.deadline = 20s;
    HostResult r = runHost(call);
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the caller still
    // gets the result and makes its own checks.
    EXPECT_FALSE(r.timedOut) << "the host was still running after 20 s";
    return r;
}

// Every name below the directory, relative to it, sorted.
std::vector<std::string> namesBelow(const std::string &directory) {
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(directory))
        names.push_back(fs::relative(entry.path(), directory).string());
    // The iterator gives entries in no specified order, so only the sorted list can be compared
    // with a fixed one. Subdirectories are listed as well as files.
    std::sort(names.begin(), names.end());
    return names;
}

// A FIFO, socket or device met among documents is skipped and the exit code stays 0; as the only
// input it is an error with exit code 1. No writer ever opens the FIFOs, so a host that opened one
// and waited would run into the deadline.
TEST(HostInputs, ConvertSkipsWhatIsNoRegularFile) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int exitCode;
        // All of standard error, line by line and in order.
        std::vector<std::string> err;
    };
    // The messages are expected in the order of the arguments even with four jobs, and in the
    // order of the names within a tree. An input given alone gets neither the word "skipped" nor a
    // summary line.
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
        // Each case starts from a fresh directory with the same files, so an output of one run
        // cannot pass for that of the next.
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
            // The list must match exactly, so an empty or partial output made for a skipped input
            // would fail here.
            EXPECT_EQ(namesBelow(dir.file("out")), std::vector<std::string>{"letter.int"});
        }
    }

    TempDir dir;
    dir.write("letter.wrd", letter());
    makeFifo(dir.file("pipe"));
    const HostResult r = runWithin(dir, {"convert", "--json", "letter.wrd", "pipe"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 3u);  // the summary comes last
    // One object for each input in the order given, then the summary: letter.wrd is at 0, pipe at
    // 1, the summary at 2.
    const auto o = parseJson(lines[1]);
    ASSERT_TRUE(o) << lines[1];
    // Ends the test before the lines below dereference a result, statusText or status that is
    // absent.
    ASSERT_TRUE(o->has("result") && o->has("statusText") && o->has("status"));
    EXPECT_EQ(o->get("input")->text, "pipe");
    EXPECT_EQ(o->get("result")->text, "skipped");
    EXPECT_EQ(o->get("statusText")->text, "a FIFO, not a regular file");
    // The key is present but null: a skipped input was never converted, so it has no status
    // number, only the text.
    EXPECT_EQ(o->get("status")->kind, ztk::test::Json::Null);
}

// show reports the kind of input on standard error and leaves standard output empty; detect gives
// the same line as its answer on standard output. Both exit with 1.
TEST(HostInputs, ShowAndDetectSayWhatTheInputIs) {
    struct Case {
        const char *name;
        std::string path;
        // A plain function pointer is enough because the lambdas capture nothing. They take dir as
        // an argument since each directory is made later, inside the loop.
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
             // The target is relative, so it is resolved from the link's own directory. The
             // message must name the link but describe what it leads to: "link: a FIFO, not a
             // regular file".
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
        // at() throws when there is no output, which fails the test instead of reading past the
        // end of an empty list.
        const auto o = parseJson(linesOf(r.out).at(0));
        ASSERT_TRUE(o && o->has("error"));
        // The error member holds the words alone, without the path that the plain line puts before
        // them.
        EXPECT_EQ(o->get("error")->text, c.words);
    }
}

// Writes pieces into a FIFO from a thread of its own, as another program would: the open waits
// for the reader, and the FIFO closes after the last piece.
class FifoWriter {
public:
    // Pieces is called as bool(std::string &): it puts the next bytes into the string and returns
    // true, or returns false to end the stream. The thread owns its copies of path and pieces, but
    // whatever pieces captured by reference must outlive the writer.
    template <typename Pieces>
    FifoWriter(std::string path, Pieces pieces)
        : thread_([path = std::move(path), pieces = std::move(pieces)]() mutable {
              // Close-on-exec keeps a host started meanwhile from inheriting the writing end; with
              // such a copy open the FIFO would never come to its end for the reader.
              const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
              if (fd < 0) return;
              std::string piece;
              while (pieces(piece))
                  for (std::size_t done = 0; done < piece.size();) {
                      // write() may take fewer bytes than it was offered, so the rest is offered
                      // again from where it stopped.
                      const ssize_t put = ::write(fd, piece.data() + done, piece.size() - done);
                      if (put <= 0) break;
                      done += static_cast<std::size_t>(put);
                  }
              ::close(fd);
          }) {}
    // Waits for the thread, and so for a reader to open the FIFO and for pieces to return false.
    // Objects declared before the writer are still alive while this waits.
    ~FifoWriter() { thread_.join(); }
    FifoWriter(const FifoWriter &) = delete;
    FifoWriter &operator=(const FifoWriter &) = delete;

private:
    std::thread thread_;
};

// The letter converted inside the test process, which gives the dump tests a real stream to read
// without running the host for it.
std::string letterStream() {
    const ztk::test::Conversion c = ztk::test::convert(letter());
    EXPECT_EQ(c.status, 0);
    return c.output;
}

// Prepares a call without running it, so that the test can still set the output file, the input or
// a shorter deadline. It serves the other commands too; the long deadline leaves room for the 110
// MB stream.
HostCall dumpCall(const TempDir &dir, std::vector<std::string> args) {
    fs::create_directories(dir.file("tmp"));
    HostCall call = ztk::test::hostCall(std::move(args), dir.path());
    call.environment = {"TMPDIR=" + dir.file("tmp")};
    call.deadline = 120s;
    return call;
}

TEST(HostInputs, DumpReadsAFifoAsItComes) {
    // A letter, then a record whose parameter is longer than dump keeps in memory.
    const std::string bytes =
        letterStream() + "\x1B\x1DITR*" + std::string(3'000'000, 'x') + "*\x1F\x1E" + "the end";
    for (const char *form : {"", "--json"}) {
        SCOPED_TRACE(form);
        TempDir dir;
        makeFifo(dir.file("pipe"));
        std::size_t done = 0;
        // Pieces of 1 to 64 kB bytes, so that the reads split records and runs anywhere.
        FifoWriter writer(dir.file("pipe"), [&bytes, done](std::string &piece) mutable {
            // The first pieces double, 1, 2, 4 and so on up to 32768 bytes; then done is 65535,
            // the remainder 14 and the next piece 15 bytes. At the end min() gives 0, which ends
            // the stream.
            const std::size_t n = std::min<std::size_t>(1 + done % 65521, bytes.size() - done);
            piece = bytes.substr(done, n);
            done += n;
            return n > 0;
        });
        std::vector<std::string> args = {"dump", "pipe"};
        // Goes in after the command, giving dump --json pipe. The plain form adds nothing, as an
        // empty string would be passed as an argument of its own.
        if (*form != '\0') args.insert(args.begin() + 1, form);
        const HostResult r = runHost(dumpCall(dir, args));
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of output. The
        // expected text comes from parsing the same bytes in one go.
        EXPECT_TRUE(r.out == (*form != '\0' ? ztkf::jsonForm(bytes) : ztkf::readableForm(bytes)))
            << "the output differs from the parse of the whole stream";
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
    }
}

TEST(HostInputs, DumpHoldsLittleOfALongStreamInMemory) {
    // 110 MB of the letter's stream again and again, with runs of zeros between.
    const std::string stream = letterStream(), zeros(1 << 20, '\0');
    TempDir dir;
    makeFifo(dir.file("pipe"));
    std::size_t written = 0;
    FifoWriter writer(dir.file("pipe"), [&, written](std::string &piece) mutable {
        // The limit is checked before a piece is made, so the total may pass 110 MiB by less than
        // one piece. A piece is a little over 2 MiB: whole copies of the stream up to at least 1
        // MiB, then 1 MiB of zeros.
        if (written >= 110u << 20) return false;
        piece.clear();
        while (piece.size() < (1 << 20)) piece += stream;
        piece += zeros;
        written += piece.size();
        return true;
    });
    HostCall call = dumpCall(dir, {"dump", "pipe"});
    call.outFile = "/dev/null";
    const HostResult r = runHost(call);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::printf("dump of 110 MB from a FIFO: peak resident size %ld kB\n", r.peakKilobytes);
    // Sanitizers add much memory of their own, so the limit is checked only without them. At 64
    // MiB it lies well below the stream's length: a host that kept the whole stream would exceed
    // it.
    if (!ztk::test::underSanitizer) {
        EXPECT_LT(r.peakKilobytes, 64 * 1024);
    }
}

TEST(HostInputs, DumpStopsWhenInterrupted) {
    struct Case {
        const char *name;
        std::string input;
        // True: the FIFO has a writer but brings no bytes. False: for the FIFO case, no other side
        // ever opens it.
        bool fifoWithSilentWriter;
        int signal;
        // 128 plus the signal's number, as shells report it: SIGINT is 2 and gives 130, SIGTERM is
        // 15 and gives 143.
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"an endless device, Ctrl-C", "/dev/zero", false, SIGINT, 130},
        {"an endless device, SIGTERM", "/dev/zero", false, SIGTERM, 143},
        {"a FIFO that nobody opens", "pipe", false, SIGINT, 130},
        {"a FIFO whose writer writes nothing", "pipe", true, SIGTERM, 143},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        makeFifo(dir.file("pipe"));
        // The writer waits until the dump is over.
        std::atomic<bool> over{false};
        std::optional<FifoWriter> writer;
        if (c.fifoWithSilentWriter)
            writer.emplace(dir.file("pipe"), [&over](std::string &piece) {
                while (!over) std::this_thread::sleep_for(10ms);
                piece.clear();
                return false;
            });
        HostCall call = dumpCall(dir, {"dump", c.input});
        call.outFile = "/dev/null";
        call.deadline = 20s;
        ztk::test::HostProcess process(call);
        // A signal sent before the host handles it would kill the host by default, and the exit
        // code under test would never be seen.
        ASSERT_TRUE(process.waitUntilSignalsAreTaken());
        // Time for the host to get from taking signals to its blocking open or read, which is the
        // state to interrupt.
        std::this_thread::sleep_for(200ms);
        const auto sent = std::chrono::steady_clock::now();
        process.signal(c.signal);
        const HostResult r = process.finish();
        const auto took = std::chrono::steady_clock::now() - sent;
        // Must come before reset(), which joins the writer's thread: that thread sleeps in its
        // loop until over is true, so the other order would wait for ever.
        over = true;
        if (c.fifoWithSilentWriter) writer.reset();
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // Far below the deadline of 20 s, so this tells a prompt stop from one that merely came in
        // time.
        EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
}

TEST(HostInputs, FailedWritesToStandardOutput) {
    TempDir dir;
    dir.write("letter.int", letterStream());
    dir.write("letter.wrd", letter());
    fs::create_directory(dir.file("folder"));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"dump", "letter.int"}, {"show", "letter.wrd"}, {"show", "--json", "letter.wrd"},
          {"detect", "letter.wrd"}, {"detect", "--json", "letter.wrd"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        HostCall call = dumpCall(dir, args);
        // On Linux every write to this device fails with ENOSPC, whose text the expected message
        // ends with.
        call.outFile = "/dev/full";
        const HostResult r = runHost(call);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "ztkf " + args[0] + ": writing to standard output failed: No space left on device\n");
        EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
    }
    {
        // The document itself goes to the directory out; only the JSON report meets the full
        // device, and that alone must make the exit code 1.
        HostCall call = dumpCall(dir, {"convert", "--json", "-d", "out", "letter.wrd"});
        call.outFile = "/dev/full";
        const HostResult r = runHost(call);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "ztkf convert: writing to standard output failed: No space left on device\n");
    }
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help"}, {"--version"}, {"help", "convert"}, {"convert", "--help"}}) {
        SCOPED_TRACE(args[0]);
        HostCall call = dumpCall(dir, args);
        call.outFile = "/dev/full";
        const HostResult r = runHost(call);
        EXPECT_EQ(r.exitCode, 1);
        // Help and version text is reported without a command's name or the system's reason,
        // unlike the commands above.
        EXPECT_EQ(r.err, "ztkf: writing to standard output failed\n");
    }
    // Here it is the reading that fails. dump accepts FIFOs and devices, so a directory is
    // reported with the system's own error text, not with the "not a regular file" of show and
    // detect.
    const HostResult r = runHost(dumpCall(dir, {"dump", "folder"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ztkf dump: folder cannot be read: Is a directory\n");
}

// A test that feeds a host which stops reading ends its pipe early: the write must fail, not kill
// the test.
class PipeSignalIgnored {
public:
    // signal() returns the handler it replaces, which the destructor puts back. The setting holds
    // for the whole test process, not just this scope's thread.
    PipeSignalIgnored() : old_(std::signal(SIGPIPE, SIG_IGN)) {}
    ~PipeSignalIgnored() { std::signal(SIGPIPE, old_); }
    PipeSignalIgnored(const PipeSignalIgnored &) = delete;
    PipeSignalIgnored &operator=(const PipeSignalIgnored &) = delete;

private:
    void (*old_)(int);
};

HostResult runWithInput(const TempDir &dir, std::vector<std::string> args, std::string input) {
    HostCall call = dumpCall(dir, std::move(args));
    call.input = std::move(input);
    call.deadline = 20s;
    HostResult r = runHost(call);
    EXPECT_FALSE(r.timedOut) << "the host was still running after 20 s";
    return r;
}

TEST(HostInputs, ShowReadsStandardInput) {
    // Declared first and so destroyed last: it covers every run in the test.
    const PipeSignalIgnored ignored;
    const std::string document = letter();
    TempDir dir;
    dir.write("letter.wrd", document);
    // Standard input, a pipe, shows what the named file shows, in every form.
    for (const std::vector<std::string> &form :
         {std::vector<std::string>{}, {"--json"}, {"--to", "text"}, {"--to", "html"}}) {
        std::vector<std::string> named = {"show"}, piped = {"show"};
        named.insert(named.end(), form.begin(), form.end());
        piped.insert(piped.end(), form.begin(), form.end());
        named.push_back("letter.wrd");
        piped.push_back("-");
        SCOPED_TRACE(form.empty() ? "stream" : form.back());
        const HostResult expected = runWithInput(dir, named, "");
        // Without a good run of the named file there is nothing to compare with, so the test ends
        // here.
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        const HostResult r = runWithInput(dir, piped, document);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == expected.out) << r.out;
        EXPECT_EQ(r.err, expected.err);
        EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
    }

    struct Case {
        const char *name;
        std::string input;
        std::string err;
    };
    // The messages say "standard input" where a file's path would stand. The last case has the
    // same status 9 as the others but different words, because its family was recognised and only
    // its text does not fit.
    const std::vector<Case> cases = {
        {"nothing", "", "standard input: not a PFS document of a recognised family (status 9)\n"},
        {"text", "just some text\n", "standard input: not a PFS document of a recognised family (status 9)\n"},
        // Read no further than its first 1024 bytes, which are no document, so that an endless
        // stream is refused as soon as a short one.
        {"5 MB of zeros", std::string(5 << 20, '\0'),
         "standard input: not a PFS document of a recognised family (status 9)\n"},
        {"a damaged document", DocumentBuilder::wrd().text("x").endText().build(),
         "standard input: a WRD document whose header or first line does not fit its family (status 9); "
         "the file may be damaged; ztkf detect shows what its header holds\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With the 5 MB input the host ends while most of it is still unwritten, so the write into
        // the pipe fails; this is where the ignored SIGPIPE is needed.
        const HostResult r = runWithInput(dir, {"show", "-"}, c.input);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
    }
}

TEST(HostInputs, ShowAndDetectStopWhileStandardInputIsSilent) {
    // Needed because finish() writes its byte when the host, the pipe's only intended reader, has
    // already ended.
    const PipeSignalIgnored ignored;
    for (const char *command : {"show", "detect"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        HostCall call = dumpCall(dir, {command, "-"});
        // The pipe stays open and empty until finish() writes into it, after the host has ended.
        call.input = "x";
        call.deadline = 20s;
        ztk::test::HostProcess process(call);
        ASSERT_TRUE(process.waitUntilSignalsAreTaken());
        std::this_thread::sleep_for(200ms);
        const auto sent = std::chrono::steady_clock::now();
        process.signal(SIGINT);
        // Nothing is written before the host has ended: a byte that came while it took the signal
        // would be read as the document. A busy machine may delay it; a host that waits for its
        // input does not end at all until the deadline.
        while (process.running() && std::chrono::steady_clock::now() - sent < 10s)
            std::this_thread::sleep_for(5ms);
        // Taken before finish(), so that the time covers only the host's own ending.
        const auto took = std::chrono::steady_clock::now() - sent;
        const HostResult r = process.finish();
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 130) << r.err;
        // A host still waiting for input leaves the loop above only after 10 s and so fails here,
        // while 5 s allows for a busy machine.
        EXPECT_LT(took, 5s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
    }
}

}  // namespace
