// Every status of a conversion call: bad arguments, inputs and outputs that fail, and the status sentences.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "api/api_fixtures.h"

namespace ztk::test::api {
namespace {

// Runs ztk_convert on calls that are spoiled in one respect and checks the status, the report and
// the output each leaves behind. A Call starts as a valid conversion from memory to a callback;
// the ErrorCase changes it just before the call, so that the status can be put down to that change
// alone. The output has to be bound to the Call's own string before the change runs, since a
// change may replace it. The other tests cover null pointers, descriptors that refuse output, and
// the texts and tables that can be asked for without a conversion.
long failingRead(void *, void *, size_t) { return -1; }
// Any answer but 0 refuses the bytes. The cases that use it expect ZTK_WRITE_FAILED whichever
// format was being written.
int failingWrite(void *, const void *, size_t) { return 1; }

// The arguments of one call, which a case changes before the call.
struct Call {
    ztk_input in;
    ztk_output out;
    ztk_options options;
    // Receives what the output callback is given; it must stay empty when a call fails before
    // delivery.
    std::string written;
    std::string path;  // a path the case names, kept for the call
};

struct ErrorCase {
    const char *name;
    // Gets the directory made for this case alone, so a name it asks for there is sure to be
    // missing.
    std::function<void(Call &, const TempDir &)> change;
    ztk_status status;
};

// Each case gets a fresh directory and a fresh Call and converts twice, with a report and without
// one. Both calls must answer the same status.
TEST(Errors, EachCaseAnswersItsStatusAndReportsIt) {
    const std::string document = readFileBytes(samplePath("letter.gerbil"));
    // Long enough that its content, and not its length, is the reason it is refused.
    const std::string noDocument(4096, '\x55');
    // The inner lambda captures f by value because it is stored in the table and runs long after
    // this call has returned.
    const auto format = [](int f) { return [f](Call &c, const TempDir &) { c.options.format = f; }; };
    // The format 7 is the first number past the stream and export formats, which run from 0 to 6.
    const std::vector<ErrorCase> cases = {
        {"format 7", format(7), ZTK_INVALID_ARGUMENT},
        {"format -1", format(-1), ZTK_INVALID_ARGUMENT},
        {"format 99", format(99), ZTK_INVALID_ARGUMENT},
        {"format 102", format(102), ZTK_INVALID_ARGUMENT},
        {"unknown code page",
         [](Call &c, const TempDir &) {
             // Tried with an export here and with the stream format in the next case: the name is
             // checked whichever format is asked for.
             c.options.format = ZTK_FORMAT_HTML;
             c.options.code_page = "cp999";
         },
         ZTK_UNKNOWN_CODE_PAGE},
        {"unknown code page, stream format", [](Call &c, const TempDir &) { c.options.code_page = "no-such-page"; },
         ZTK_UNKNOWN_CODE_PAGE},
        {"options struct_size 0", [](Call &c, const TempDir &) { c.options.struct_size = 0; }, ZTK_INVALID_ARGUMENT},
        {"options struct_size short", [](Call &c, const TempDir &) { c.options.struct_size = sizeof(ztk_options) - 1; },
         ZTK_INVALID_ARGUMENT},
        {"input struct_size 0", [](Call &c, const TempDir &) { c.in.struct_size = 0; }, ZTK_INVALID_ARGUMENT},
        {"output struct_size 0", [](Call &c, const TempDir &) { c.out.struct_size = 0; }, ZTK_INVALID_ARGUMENT},
        {"unknown input kind", [](Call &c, const TempDir &) { c.in.kind = static_cast<ztk_input_kind>(9); },
         ZTK_INVALID_ARGUMENT},
        {"unknown output kind", [](Call &c, const TempDir &) { c.out.kind = static_cast<ztk_output_kind>(9); },
         ZTK_INVALID_ARGUMENT},
        {"unknown source", [](Call &c, const TempDir &) { c.options.source = static_cast<ztk_source>(5); },
         ZTK_INVALID_ARGUMENT},
        {"memory input without data", [](Call &c, const TempDir &) { c.in.data = nullptr; }, ZTK_INVALID_ARGUMENT},
        {"path input without path",
         [](Call &c, const TempDir &) {
             // The memory fields stay set from the valid call. The kind alone selects the source,
             // so the null path must be refused and the memory not used in its place.
             c.in.kind = ZTK_INPUT_PATH;
             c.in.path = nullptr;
         },
         ZTK_INVALID_ARGUMENT},
        {"fd input -1", [](Call &c, const TempDir &) { c.in = fdInput(-1); }, ZTK_INVALID_ARGUMENT},
        {"callback input without callback", [](Call &c, const TempDir &) { c.in.kind = ZTK_INPUT_CALLBACK; },
         ZTK_INVALID_ARGUMENT},
        {"path output without path",
         [](Call &c, const TempDir &) {
             c.out.kind = ZTK_OUTPUT_PATH;
             c.out.path = nullptr;
         },
         ZTK_INVALID_ARGUMENT},
        {"path output empty",
         [](Call &c, const TempDir &) {
             // An empty path is not a null pointer, yet it counts as a bad argument and not as an
             // output that could not be created.
             c.out.kind = ZTK_OUTPUT_PATH;
             c.out.path = "";
         },
         ZTK_INVALID_ARGUMENT},
        {"fd output -1", [](Call &c, const TempDir &) { c.out = fdOutput(-1); }, ZTK_INVALID_ARGUMENT},
        {"callback output without callback", [](Call &c, const TempDir &) { c.out.write = nullptr; },
         ZTK_INVALID_ARGUMENT},
        {"missing input",
         [](Call &c, const TempDir &d) {
             // Kept in the Call first, because the string from d.file() is a temporary that would
             // be gone before ztk_convert reads the path.
             c.path = d.file("missing.gerbil");
             c.in = pathInput(c.path);
         },
         ZTK_INPUT_NOT_OPENED},
        {"directory input", [](Call &c, const TempDir &d) { c.in = pathInput(d.path()); }, ZTK_INPUT_NOT_OPENED},
        {"not recognised", [&](Call &c, const TempDir &) { c.in = memoryInput(noDocument); }, ZTK_NOT_RECOGNISED},
        {"empty input", [&](Call &c, const TempDir &) { c.in.size = 0; }, ZTK_NOT_RECOGNISED},
        {"read callback fails",
         [](Call &c, const TempDir &) {
             // The very first read fails, so no byte of the document is known; the answer must
             // still be a failed read and not an unrecognised document.
             c.in.kind = ZTK_INPUT_CALLBACK;
             c.in.read = failingRead;
         },
         ZTK_READ_FAILED},
        {"write callback fails, stream", [](Call &c, const TempDir &) { c.out.write = failingWrite; },
         ZTK_WRITE_FAILED},
        {"write callback fails, docx",
         [](Call &c, const TempDir &) {
             // A refusal by the callback must keep its own status in a binary export too, and not
             // turn into ZTK_EXPORT_FAILED.
             c.out.write = failingWrite;
             c.options.format = ZTK_FORMAT_DOCX;
         },
         ZTK_WRITE_FAILED},
        {"write callback fails, readable",
         [](Call &c, const TempDir &) {
             c.out.write = failingWrite;
             c.options.format = ZTK_FORMAT_READABLE;
         },
         ZTK_WRITE_FAILED},
        {"output in a missing directory",
         [](Call &c, const TempDir &d) {
             // The parent directory does not exist. The check of the directory's entries at the
             // end also shows that the library did not create it.
             c.path = d.file("missing/out.int");
             c.out = pathOutput(c.path);
         },
         ZTK_OUTPUT_NOT_CREATED},
    };
    for (const ErrorCase &e : cases) {
        SCOPED_TRACE(e.name);
        TempDir dir;
        Call c{memoryInput(document), {}, optionsFor(ZTK_FORMAT_STREAM), {}, {}};
        // Set after the Call is built, since the callback needs the string at its final place
        // inside c.
        c.out = callbackOutput(c.written);
        e.change(c, dir);
        ztk_report *raw = nullptr;
        EXPECT_EQ(ztk_convert(&c.in, &c.out, &c.options, &raw), e.status);
        // Takes ownership at once, so the report is freed even when the assertion below leaves the
        // test.
        const Report report(raw);
        ASSERT_NE(report, nullptr) << "a report whatever the status";
        EXPECT_EQ(ztk_report_status(report.get()), e.status);
        EXPECT_STRNE(ztk_report_failure(report.get()), "");
        // Nothing is delivered before the conversion succeeded, and no file stays.
        if (e.status != ZTK_WRITE_FAILED) {
            EXPECT_EQ(c.written, "");
        }
        // The same Call is used again, so the first failure must not have altered what the second
        // call is given.
        EXPECT_EQ(ztk_convert(&c.in, &c.out, &c.options, nullptr), e.status) << "without a report";
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
}

TEST(Errors, NullPointers) {
    const std::string document = readFileBytes(samplePath("letter.wrd"));
    std::string out;
    const ztk_input in = memoryInput(document);
    const ztk_output output = callbackOutput(out);
    ztk_report *raw = nullptr;
    EXPECT_EQ(ztk_convert(nullptr, &output, nullptr, &raw), ZTK_INVALID_ARGUMENT);
    // Frees the report made for the failed call, which nothing else would release.
    Report(raw).reset();
    EXPECT_EQ(ztk_convert(&in, nullptr, nullptr, nullptr), ZTK_INVALID_ARGUMENT);
    // Null options are the defaults.
    EXPECT_EQ(ztk_convert(&in, &output, nullptr, nullptr), ZTK_OK);
    // Comparing inside EXPECT_TRUE keeps long binary strings out of the failure message.
    EXPECT_TRUE(out == ztkfStream(document).stream);
    // These three calls have no result to check; the test passes them by coming back.
    ztk_options_init(nullptr);
    ztk_report_free(nullptr);
    ztk_free(nullptr);
    // A null report reads as a bad argument, so it can't be mistaken for a conversion that
    // succeeded.
    EXPECT_EQ(ztk_report_status(nullptr), ZTK_INVALID_ARGUMENT);
    EXPECT_STREQ(ztk_report_failure(nullptr), "");
    EXPECT_EQ(ztk_report_first_record(nullptr), nullptr);
    EXPECT_EQ(ztk_report_stream_error(nullptr, nullptr, nullptr), 0);
}

// Descriptors that take nothing: one open for reading only, and a full disk.
TEST(Errors, OutputDescriptorsThatFail) {
    const std::string document = readFileBytes(samplePath("letter.wrd"));
    TempDir dir;
    dir.write("readonly", "");
    struct Case {
        const char *name, *path;
        int flags;
        ztk_status status;
    };
    // A named string, because the table keeps just its c_str() pointer and a temporary would be
    // gone before the open.
    const std::string readonly = dir.file("readonly");
    // Writing to a descriptor opened for reading fails with EBADF, while /dev/full answers ENOSPC.
    // The library has a separate status for each.
    const Case cases[] = {
        {"read-only descriptor", readonly.c_str(), O_RDONLY, ZTK_WRITE_FAILED},
        {"full disk", "/dev/full", O_WRONLY, ZTK_NOTHING_STORED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fd fd(::open(c.path, c.flags));
        ASSERT_GE(fd.get(), 0);
        // Both formats use one descriptor, so the first conversion must leave it open. Were it
        // closed, the second run on /dev/full would no longer meet a full disk.
        for (const int format : {static_cast<int>(ZTK_FORMAT_STREAM), static_cast<int>(ZTK_FORMAT_RTF)}) {
            const ztk_input in = memoryInput(document);
            const ztk_output out = fdOutput(fd.get());
            const ztk_options options = optionsFor(format);
            EXPECT_EQ(ztk_convert(&in, &out, &options, nullptr), c.status) << ztk_format_name(format);
        }
    }
}

TEST(Errors, EveryStatusHasASentenceOfItsOwn) {
    // Nothing ties this list to the enumeration: a new status is tested only when it is added here
    // as well.
    const int statuses[] = {
        ZTK_OK,           ZTK_NO_MEMORY,        ZTK_INPUT_NOT_OPENED,  ZTK_READ_FAILED,    ZTK_OUTPUT_NOT_CREATED,
        ZTK_WRITE_FAILED, ZTK_READ_PAST_END,    ZTK_NO_WORK_BLOCK,     ZTK_NOT_RECOGNISED, ZTK_NOTHING_STORED,
        ZTK_CANCELLED,    ZTK_INVALID_ARGUMENT, ZTK_UNKNOWN_CODE_PAGE, ZTK_EXPORT_FAILED};
    std::set<std::string> texts;
    for (const int s : statuses) {
        const char *text = ztk_status_text(s);
        ASSERT_NE(text, nullptr) << s;
        EXPECT_STRNE(text, "") << s;
        // insert() answers false in its second member when the text is already in the set, so the
        // later of two statuses with one sentence fails.
        EXPECT_TRUE(texts.insert(text).second) << "status " << s << " shares its sentence: " << text;
    }
    // Unknown numbers may share a text among themselves, as it is not added to the set, but it
    // must differ from the known sentences.
    for (const int unknown : {6, 7, 11, 19, 24, -2, 1000}) {
        const char *text = ztk_status_text(unknown);
        ASSERT_NE(text, nullptr);
        EXPECT_STRNE(text, "");
        EXPECT_EQ(texts.count(text), 0u) << unknown << " reads as a known status";
    }
}

TEST(Errors, VersionAndFormatTables) {
    int major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(ztk_version(), "%d.%d.%d", &major, &minor, &patch), 3);
    // Version 1.2.3 gives 10000 + 200 + 3 = 10203. The numbers stay in order as long as minor and
    // patch are below 100.
    EXPECT_EQ(ztk_version_number(), major * 10000 + minor * 100 + patch);

    ASSERT_EQ(ztk_format_count(), 7);
    for (int f = 0; f < ztk_format_count(); ++f) {
        SCOPED_TRACE(f);
        ASSERT_NE(ztk_format_name(f), nullptr);
        EXPECT_EQ(ztk_format_from_name(ztk_format_name(f)), f);
        // Adding 1 steps over the leading dot. Both the name and the extension must lead back to
        // the same number, so no two of these formats can share an extension.
        EXPECT_EQ(ztk_format_from_name(ztk_format_extension(f) + 1), f) << "its extension without the dot";
        // Compared with a bool, so the function must answer exactly 1 for a binary format and not
        // just some value other than 0.
        EXPECT_EQ(ztk_format_is_binary(f), f == ZTK_FORMAT_ODT || f == ZTK_FORMAT_DOCX);
    }
    EXPECT_STREQ(ztk_format_name(ZTK_FORMAT_READABLE), "readable");
    EXPECT_STREQ(ztk_format_name(ZTK_FORMAT_READABLE_JSON), "json");
    EXPECT_STREQ(ztk_format_extension(ZTK_FORMAT_READABLE_JSON), ".jsonl");
    for (const int none : {-1, 7, 99, 102}) {
        EXPECT_EQ(ztk_format_name(none), nullptr) << none;
        EXPECT_EQ(ztk_format_extension(none), nullptr) << none;
    }
    // The readable formats translate one way only: their numbers have names, but their names give
    // -1 here.
    for (const char *none : {"readable", "json", "", "pdf"}) EXPECT_EQ(ztk_format_from_name(none), -1) << none;
    EXPECT_EQ(ztk_format_from_name(nullptr), -1);
    // ZTK_LOSS_KINDS is one past the last kind, so a gap in the names shows up as a null inside
    // this loop.
    for (int k = 0; k < ZTK_LOSS_KINDS; ++k) EXPECT_NE(ztk_loss_name(k), nullptr) << k;
    EXPECT_EQ(ztk_loss_name(ZTK_LOSS_KINDS), nullptr);
    EXPECT_EQ(ztk_loss_name(-1), nullptr);
}

}  // namespace
}  // namespace ztk::test::api
