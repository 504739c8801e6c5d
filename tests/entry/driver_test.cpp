// The driver's statuses, what it leaves on disk, and independent calls on several threads.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "entry/driver.h"
#include "support/document_builder.h"
#include "support/stream_text.h"
#include "support/temp_dir.h"

#include <unistd.h>
#include <cstdlib>

namespace ztk::test {
namespace {

// Runs convertDocument() on files in temporary directories and checks the status together with
// what is left on disk. Many cases go through run(), which writes the input, converts it and
// returns an Outcome; the others call the converter directly because they need special paths,
// devices or a certain working directory. The last tests cover independence between calls, on
// several threads and from inside a progress callback. The literal below is split because D is a
// hex digit and would otherwise be read as part of the escape \x1d.
const std::string DID = "\x1b\x1d" "DID8\x1f\x1e";

std::string simpleWrd() { return DocumentBuilder::wrd().startText().text("Hello").lineEnd().endText().build(); }

// An empty output can mean no file or an empty file; outputExists tells the two apart.
struct Outcome {
    int16_t status;
    bool outputExists;
    std::string output;
};

Outcome run(const TempDir &dir, const std::string &document, PlatformHooks *hooks = nullptr,
            const std::string &target = "out.int") {
    dir.write("in.doc", document);
    const std::string out = target.empty() ? "" : dir.file(target);
    const int16_t status = convertDocument(dir.file("in.doc").c_str(), out.c_str(), "4", nullptr, hooks);
    // Looked up whatever the status is, since a refused conversion may still have left a file.
    const bool exists = ::access(dir.file(target).c_str(), F_OK) == 0;
    return {status, exists, exists ? dir.read(target) : ""};
}

TEST(Driver, InputsThatAreRefusedCreateNoOutput) {
    struct Case {
        const char *name;
        std::string document;
        int16_t status;
    };
    // The document cut to 1023 bytes converts when whole, so only its length can be the reason for
    // the refusal.
    const Case cases[] = {
        {"not a PFS document", std::string(2000, '\0'), ZTKF_NOT_RECOGNISED},
        {"1023 bytes", simpleWrd().substr(0, 1023), ZTKF_NOT_RECOGNISED},
        {"empty", "", ZTKF_NOT_RECOGNISED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Outcome o = run(dir, c.document);
        EXPECT_EQ(o.status, c.status);
        EXPECT_FALSE(o.outputExists);
        // Listing the directory also catches stray files under other names than the target's.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.doc"});
    }
}

// What is not a plain file is refused before a byte is read: a FIFO without a writer must not
// hold the call, nor a device feed it for ever.
TEST(Driver, MissingInputDirectoryInputAndNullPath) {
    TempDir dir;
    const std::string out = dir.file("out.int");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(convertDocument(dir.file("missing").c_str(), out.c_str(), "", nullptr), ZTKF_INPUT_NOT_OPENED);
    EXPECT_EQ(convertDocument(dir.file("fifo").c_str(), out.c_str(), "", nullptr), ZTKF_INPUT_NOT_OPENED);
    EXPECT_EQ(convertDocument("/dev/zero", out.c_str(), "", nullptr), ZTKF_INPUT_NOT_OPENED);
    // A directory is the exception among these inputs: it counts as not recognised, not as not
    // opened.
    EXPECT_EQ(convertDocument(dir.path().c_str(), out.c_str(), "", nullptr), ZTKF_NOT_RECOGNISED);
    EXPECT_EQ(convertDocument(nullptr, out.c_str(), "", nullptr), ZTKF_INPUT_NOT_OPENED);
    // The FIFO is all that remains, so none of the five calls created out.int.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"fifo"});
}

TEST(Driver, OutputThatCannotBeCreated) {
    TempDir dir;
    // The input is good and only the target's parent directories are missing, which ties the
    // status to the output.
    EXPECT_EQ(run(dir, simpleWrd(), nullptr, "no/such/dir/out.int").status, ZTKF_OUTPUT_NOT_CREATED);
}

TEST(Driver, OutputNamingTheInputLeavesItUntouched) {
    TempDir dir;
    const std::string document = simpleWrd();
    dir.write("in.doc", document);
    dir.write("link.doc", "");
    ::unlink(dir.file("link.doc").c_str());
    // symlink() fails when the name already exists, so link.doc has to be gone by now.
    ASSERT_EQ(::symlink(dir.file("in.doc").c_str(), dir.file("link.doc").c_str()), 0);
    // The second target reaches the input through a link, which comparing the two path strings
    // would not reveal.
    for (const char *target : {"in.doc", "link.doc"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(convertDocument(dir.file("in.doc").c_str(), dir.file(target).c_str(), "", nullptr),
                  ZTKF_OUTPUT_NOT_CREATED);
        // Opening the target for writing with truncation would already have emptied the input, so
        // the content is checked as well as the status.
        EXPECT_EQ(dir.read("in.doc"), document);
    }
}

TEST(Driver, FullDiskEndsWithNothingStored) {
    TempDir dir;
    dir.write("in.doc", simpleWrd());
    // Linux lets /dev/full be opened but fails each write to it with "no space left", so the
    // failure comes after the output was opened.
    EXPECT_EQ(convertDocument(dir.file("in.doc").c_str(), "/dev/full", "", nullptr), ZTKF_NOTHING_STORED);
}

// The output is cut to its length only where take-backs left older bytes behind its end: a
// device, which cannot be cut, takes a whole conversion, and a longer file it replaces ends
// where the stream ends.
TEST(Driver, OutputsThatNeedNoCut) {
    TempDir dir;
    dir.write("in.doc", simpleWrd());
    EXPECT_EQ(convertDocument(dir.file("in.doc").c_str(), "/dev/null", "", nullptr), ZTKF_OK);
    ASSERT_EQ(convertDocument(dir.file("in.doc").c_str(), dir.file("fresh.int").c_str(), "", nullptr), ZTKF_OK);
    // Far longer than the converted stream, so any old bytes left behind its end would make the
    // comparison with fresh.int fail.
    dir.write("old.int", std::string(100000, 'x'));
    ASSERT_EQ(convertDocument(dir.file("in.doc").c_str(), dir.file("old.int").c_str(), "", nullptr), ZTKF_OK);
    EXPECT_EQ(dir.read("old.int"), dir.read("fresh.int"));
}

TEST(Driver, ShortHeapGivesMinusOneOrEight) {
    struct Case {
        const char *name;
        // Bytes the conversion may take from its heap. 3 * 2064 + 1039 = 7231 leaves the stack of
        // 1040 one byte short; 7232 holds it exactly, with nothing left for the work buffer.
        std::size_t heap;
        int16_t status;
    };
    // Buffers of 2048 (three of 2064), the push-back stack (1040), then the work buffer (2048).
    const Case cases[] = {
        {"no room for the stack", 3 * 2064 + 1039, ZTKF_NO_MEMORY},
        {"no room for the work buffer", 3 * 2064 + 1040, ZTKF_NO_WORK_BLOCK},
        {"recognition's block does not fit", 1000, ZTKF_NOT_RECOGNISED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PlatformHooks hooks;
        hooks.heapCapacity = c.heap;
        EXPECT_EQ(run(dir, simpleWrd(), &hooks).status, c.status);
    }
}

TEST(Driver, FirstLineMustBeginAsTheFamilyRequires) {
    struct Case {
        const char *name;
        DocumentBuilder doc;
        int16_t status;
    };
    // The explicit length 2 keeps the zero byte, which a plain literal would lose. The TYPE4 and
    // TYPE3 cases open with the same bytes 0x0C 0x00, and only TYPE4 refuses them.
    const Case cases[] = {
        {"WRD without page mark", DocumentBuilder::wrd().text("Hello").lineEnd().endText(), ZTKF_NOT_RECOGNISED},
        {"WRD, a letter for the line byte", DocumentBuilder::wrd().body("\x0c" "A").endText(), ZTKF_NOT_RECOGNISED},
        {"WRD, text ends after the page mark", DocumentBuilder::wrd().body("\x0c"), ZTKF_NOT_RECOGNISED},
        {"TYPE4 needs a format block", DocumentBuilder::type4().body(std::string("\x0c\x00", 2)).endText(),
         ZTKF_NOT_RECOGNISED},
        {"TYPE3 takes 0x00", DocumentBuilder::type3().body(std::string("\x0c\x00", 2)).text("x").endText(),
         ZTKF_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Outcome o = run(dir, c.doc.build());
        EXPECT_EQ(o.status, c.status);
        // Holds for the refused documents too: unlike inputs that fail recognition at once, these
        // fail after the output has been started, and the file stays.
        EXPECT_EQ(o.output.substr(0, DID.size()), DID);
    }
}

TEST(Driver, DefaultOutputNameAndVersionTextChangeNothing) {
    TempDir dir;
    dir.write("in.doc", simpleWrd());
    // With a null buffer getcwd() allocates the result, which is freed below. The working
    // directory belongs to the whole process, so it is restored before the statuses are checked.
    char *previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const int16_t a = convertDocument("in.doc", nullptr, nullptr, nullptr);
    // Read before the second call, which writes to the same default name.
    const std::string first = dir.read("ZTK99INT.TMP");
    const int16_t b = convertDocument("in.doc", "", "Some version", nullptr);
    ASSERT_EQ(::chdir(previous), 0);
    std::free(previous);
    EXPECT_EQ(a, ZTKF_OK);
    EXPECT_EQ(b, ZTKF_OK);
    EXPECT_EQ(dir.read("ZTK99INT.TMP"), first);
    EXPECT_EQ(first.substr(0, DID.size()), DID);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"ZTK99INT.TMP", "in.doc"}));
}

TEST(Driver, CallsOnSeveralThreadsAreIndependent) {
    TempDir dir;
    std::vector<std::string> documents;
    for (int i = 0; i < 8; ++i) {
        auto doc = DocumentBuilder::wrd().startText();
        // From 200 lines in the first document to 550 in the last, each naming its document, so
        // output mixed between threads would show.
        for (int line = 0; line < 200 + i * 50; ++line) doc.text("Line " + std::to_string(line) + " of " + std::to_string(i)).lineEnd();
        documents.push_back(doc.endText().build());
        dir.write("in" + std::to_string(i), documents.back());
    }
    auto convertAll = [&](const std::string &suffix) {
        std::vector<std::thread> threads;
        // Sized before any thread starts; each thread then writes only its own element, so no lock
        // is needed, and the values are read after the joins.
        std::vector<int16_t> statuses(documents.size());
        for (std::size_t i = 0; i < documents.size(); ++i)
            threads.emplace_back([&, i] {
                statuses[i] = convertDocument(dir.file("in" + std::to_string(i)).c_str(),
                                              dir.file("out" + std::to_string(i) + suffix).c_str(), "", nullptr);
            });
        for (auto &t : threads) t.join();
        for (int16_t s : statuses) EXPECT_EQ(s, ZTKF_OK);
    };
    convertAll(".a");
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const std::string one = dir.file("one" + std::to_string(i));
        ASSERT_EQ(convertDocument(dir.file("in" + std::to_string(i)).c_str(), one.c_str(), "", nullptr), ZTKF_OK);
        // The result of the parallel run must equal that of the same document converted alone.
        EXPECT_EQ(dir.read("out" + std::to_string(i) + ".a"), dir.read("one" + std::to_string(i)));
    }
}

// The callback receives nothing but a percentage, so the directory goes in and the status comes
// out through these two variables.
thread_local std::string nestedDir;
// The starting value stays if the callback is never called with 50, and the test's check on it
// then fails.
thread_local int16_t nestedStatus = -100;

int16_t convertFromInsideTheCallback(int16_t percent) {
    if (percent == 50) {
        // Passes no callback of its own, so the nesting stops at one level.
        nestedStatus = convertDocument((nestedDir + "/in.doc").c_str(), (nestedDir + "/nested.int").c_str(), "", nullptr);
    }
    // Zero lets the outer conversion carry on.
    return 0;
}

TEST(Driver, ACallbackMayConvertAnotherDocument) {
    TempDir dir;
    dir.write("in.doc", simpleWrd());
    nestedDir = dir.path();
    EXPECT_EQ(convertDocument(dir.file("in.doc").c_str(), dir.file("outer.int").c_str(), "", convertFromInsideTheCallback),
              ZTKF_OK);
    EXPECT_EQ(nestedStatus, ZTKF_OK);
    // Both calls convert the same input, and the outer one finishes after the nested one has run,
    // so state shared between them could show up as a difference here.
    EXPECT_EQ(dir.read("outer.int"), dir.read("nested.int"));
}

}  // namespace
}  // namespace ztk::test
