// ztkf convert for archives: provenance records, resumed batches, limits per file, standard input.
#include <gtest/gtest.h>

#include <nettle/sha2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/convert.h"
#include "support/document_builder.h"
#include "support/temp_dir.h"
#include "tools/host_process.h"
#include "tools/host_documents.h"
#include "tools/json_check.h"
#include "ztk08f/ztk.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ztk::test::DocumentBuilder;
using ztk::test::HostCall;
using ztk::test::hostCall;
using ztk::test::HostResult;
using ztk::test::Json;
using ztk::test::linesOf;
using ztk::test::parseJson;
using ztk::test::runHost;
using ztk::test::TempDir;
using namespace ztk::test::host;


// The stream that the library gives for the document without the host, used as the yardstick for
// the .int files the program writes.
std::string direct(const std::string &document) {
    const ztk::test::Conversion c = ztk::test::convert(document);
    EXPECT_EQ(c.status, 0);
    return c.output;
}

std::string sha256(const std::string &bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t *>(bytes.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    std::string hex;
    for (const uint8_t b : digest) {
        // Two digits and the closing zero byte. The zero in %02x keeps a byte such as 0x0A from
        // becoming a single digit, which would make the digest shorter than its 64 characters.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// Writes a file in dir, making the directories of its name first.
void put(const TempDir &dir, const std::string &name, const std::string &bytes) {
    fs::create_directories(fs::path(dir.file(name)).parent_path());
    dir.write(name, bytes);
}

// Every name below the directory, relative to it, sorted; directories end in "/".
std::vector<std::string> tree(const std::string &directory) {
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(directory)) {
        std::string name = fs::relative(entry.path(), directory).string();
        if (entry.is_directory()) name += "/";
        names.push_back(name);
    }
    // The iterator gives the entries in no fixed order, and the tests compare the list as a whole.
    std::sort(names.begin(), names.end());
    return names;
}

// ztkf convert in dir, with its temporary files in dir/tmp and a deadline, so that a host that
// waits for ever fails the test instead of hanging it.
HostResult convertIn(const TempDir &dir, std::vector<std::string> args, std::string input = "") {
    // args is a copy, so a command kept by a test can be run again without a second "convert" in
    // front of it.
    args.insert(args.begin(), "convert");
    // Because of this directory a run that leaves nothing behind still shows tmp/ in tree(), and a
    // temporary file left over is listed below it.
    fs::create_directories(dir.file("tmp"));
    HostCall call = hostCall(std::move(args), dir.path());
    call.environment = {"TMPDIR=" + dir.file("tmp")};
    call.input = std::move(input);
    call.deadline = 60s;
    HostResult r = runHost(call);
    EXPECT_FALSE(r.timedOut) << "the host was still running after 60 s";
    return r;
}

// The JSON Lines of a run: every line an object.
std::vector<Json> jsonLines(const std::string &text) {
    std::vector<Json> objects;
    for (const std::string &line : linesOf(text)) {
        const auto o = parseJson(line);
        // A line that is no JSON counts as a failure and is left out of the result, so callers
        // have to check the number of objects before they index it.
        EXPECT_TRUE(o && o->kind == Json::Object) << line;
        if (o) objects.push_back(*o);
    }
    return objects;
}

// The two marks keep a key that is absent apart from one that is null, in the comparison as well
// as in the failure message; the tests expect null by the text given here for it.
std::string textOf(const Json &o, const char *key) {
    const Json *v = o.get(key);
    if (v == nullptr) return "<missing>";
    return v->kind == Json::Null ? "<null>" : v->text;
}

// -1 stands for a missing key or another kind of value. The sizes, counts and times compared are 0
// or more, so it matches none of them, and a check for at least 0 fails on it.
double numberOf(const Json &o, const char *key) {
    const Json *v = o.get(key);
    return v != nullptr && v->kind == Json::Number ? v->number : -1;
}

// A missing key is not null: the record has to hold the key itself.
bool isNull(const Json &o, const char *key) { return o.get(key) != nullptr && o.get(key)->kind == Json::Null; }

// Checks the summary that ends a run's JSON Lines: the counts by outcome, in the order
// converted, skipped, failed, cancelled, timedOut, tooLarge.
void expectSummary(const Json &s, std::vector<double> counts) {
    // The ASSERT leaves this function but not the test that called it, which goes on with its own
    // checks. It also guards the get() on the next line, whose result is used unchecked.
    ASSERT_TRUE(s.has("summary")) << "no summary object";
    EXPECT_TRUE(s.get("summary")->boolean);
    EXPECT_EQ(textOf(s, "tool"), "ztkf");
    EXPECT_EQ(textOf(s, "version"), ztk_version());
    const char *keys[] = {"converted", "skipped", "failed", "cancelled", "timedOut", "tooLarge"};
    double files = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        EXPECT_EQ(numberOf(s, keys[k]), counts[k]) << keys[k];
        // With the counts 1, 0, 1, 0, 1, 0 the files are 2: one converted and one failed. The 1
        // under timedOut is the same failed file again.
        if (k < 4) files += counts[k];  // timedOut and tooLarge are among the failed
    }
    EXPECT_EQ(numberOf(s, "files"), files);
    EXPECT_GE(numberOf(s, "milliseconds"), 0);
}

const std::regex utcTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");

// One run over three good documents, a file of no known family and a document that fails, so the
// records of the three outcomes stand side by side. bad.wrd is recognised before it fails, so its
// record has a family and a digest but null for the output.
TEST(HostBatch, EveryFileCarriesItsProvenance) {
    // An empty string in a row stands for null in the record.
    struct Expected {
        std::string input, result, family, product, productRelease, pronom, mime, output;
    };
    const std::vector<Expected> expected = {
        {"letter.wrd", "converted", "WRD", "PFS:Write", "PFS:Write ver C", "fmt/1414", "application/x-pfs-write",
         "out/letter.html"},
        {"memo.gerbil", "converted", "GERBIL", "First Choice", "PFS:First Choice 2.00", "fmt/1283",
         "application/x-first-choice", "out/memo.html"},
        {"note.doc", "converted", "TYPE3", "Professional Write", "PFS:Professional Write 2.0", "x-fmt/353",
         "application/x-professional-write", "out/note.html"},
        {"notes.txt", "skipped", "", "", "", "", "", ""},
        {"bad.wrd", "failed", "WRD", "PFS:Write", "PFS:Write ver C", "fmt/1414", "application/x-pfs-write", ""},
    };
    TempDir dir;
    dir.write("letter.wrd", letter());
    dir.write("memo.gerbil", gerbilMemo());
    dir.write("note.doc", type4Note());
    dir.write("notes.txt", notPfs);
    dir.write("bad.wrd", misfitFirstLine());
    std::vector<std::string> args = {"--json", "--log", "run.jsonl", "-d",          "out",   "--to",
                                     "html",   "--codepage", "CP850",  "--version-text", "4"};
    for (const Expected &e : expected) args.push_back(e.input);
    const HostResult r = convertIn(dir, args);
    // The one failed file sets the exit code to 1. A skipped file alone leaves it at 0, as the
    // test of --verify shows.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "");

    const std::vector<Json> objects = jsonLines(r.out);
    // One record a file, in the order of the arguments, and then the summary. It has to be an
    // ASSERT, since the loop below indexes the objects by the row number.
    ASSERT_EQ(objects.size(), expected.size() + 1);
    // Both sums grow in the branch for written outputs alone, so the summary has to count the
    // bytes of the converted files and not those of the skipped or failed ones.
    double inputBytes = 0, outputBytes = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected &e = expected[i];
        const Json &o = objects[i];
        SCOPED_TRACE(e.input);
        EXPECT_EQ(textOf(o, "tool"), "ztkf");
        EXPECT_EQ(textOf(o, "version"), ztk_version());
        EXPECT_EQ(textOf(o, "input"), e.input);
        EXPECT_EQ(textOf(o, "result"), e.result);
        const std::string bytes = dir.read(e.input);
        EXPECT_EQ(numberOf(o, "inputBytes"), static_cast<double>(bytes.size()));
        // A stranger's bytes past its first kilobyte are never read, so it has no digest.
        EXPECT_EQ(textOf(o, "inputSha256"), e.family.empty() ? "<null>" : sha256(bytes));
        const std::string none = "<null>";
        EXPECT_EQ(textOf(o, "family"), e.family.empty() ? none : e.family);
        EXPECT_EQ(textOf(o, "product"), e.product.empty() ? none : e.product);
        EXPECT_EQ(textOf(o, "productRelease"), e.productRelease.empty() ? none : e.productRelease);
        EXPECT_EQ(textOf(o, "pronom"), e.pronom.empty() ? none : e.pronom);
        EXPECT_EQ(textOf(o, "mime"), e.mime.empty() ? none : e.mime);
        EXPECT_EQ(textOf(o, "format"), "html");
        EXPECT_EQ(textOf(o, "codePage"), "CP850");
        EXPECT_EQ(textOf(o, "versionText"), "4");
        if (e.output.empty()) {
            EXPECT_TRUE(isNull(o, "output") && isNull(o, "outputBytes") && isNull(o, "outputSha256"));
        } else {
            const std::string written = dir.read(e.output);
            EXPECT_EQ(textOf(o, "output"), e.output);
            EXPECT_EQ(numberOf(o, "outputBytes"), static_cast<double>(written.size()));
            EXPECT_EQ(textOf(o, "outputSha256"), sha256(written));
            inputBytes += static_cast<double>(bytes.size());
            outputBytes += static_cast<double>(written.size());
        }
        EXPECT_TRUE(std::regex_match(textOf(o, "started"), utcTime)) << textOf(o, "started");
        EXPECT_GE(numberOf(o, "milliseconds"), 0);
        EXPECT_TRUE(isNull(o, "limit"));
        ASSERT_TRUE(o.has("warnings") && o.has("losses"));
        EXPECT_EQ(o.get("warnings")->kind, Json::Array);
        EXPECT_FALSE(textOf(o, "statusText").empty());
    }
    const Json &summary = objects.back();
    expectSummary(summary, {3, 1, 1, 0, 0, 0});
    EXPECT_EQ(numberOf(summary, "inputBytes"), inputBytes);
    EXPECT_EQ(numberOf(summary, "outputBytes"), outputBytes);
    EXPECT_TRUE(std::regex_match(textOf(summary, "started"), utcTime));
    // The log holds the same objects.
    EXPECT_EQ(dir.read("run.jsonl"), r.out);

    // Without --json the messages stay as they are, and the log grows by the second run.
    const HostResult again = convertIn(dir, {"--log", "run.jsonl", "-d", "out", "--to", "html", "--force", "letter.wrd",
                                             "bad.wrd"});
    // The failure comes from bad.wrd alone. The second run needs --force for letter.wrd, because
    // out/letter.html is there from the first one.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(linesOf(again.err).front(), "letter.wrd: converted to out/letter.html");
    const std::vector<Json> logged = jsonLines(dir.read("run.jsonl"));
    // The log is appended to: after the records of the first run come two files and a summary.
    ASSERT_EQ(logged.size(), objects.size() + 3);
    EXPECT_EQ(textOf(logged[objects.size()], "input"), "letter.wrd");
    expectSummary(logged.back(), {1, 0, 1, 0, 0, 0});
}

TEST(HostBatch, ALogThatCannotBeWrittenFailsTheRun) {
    TempDir dir;
    dir.write("letter.wrd", letter());
    // The log is opened before the work starts: when that fails, the input is not converted and
    // letter.int does not appear.
    HostResult r = convertIn(dir, {"--log", "no/such/dir/run.jsonl", "letter.wrd"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ztkf convert: cannot open the log no/such/dir/run.jsonl: No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir.file("letter.int")));

    // Converted, but the record is lost: an archive must hear of it.
    r = convertIn(dir, {"--log", "/dev/full", "letter.wrd"});
    // /dev/full can be opened but refuses what is written to it, so the failure comes after the
    // conversion. The output stays and is complete; the exit code and the second message tell of
    // the lost record.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(linesOf(r.err), (std::vector<std::string>{"letter.wrd: converted to letter.int",
                                                        "ztkf: writing the log /dev/full failed: No space left on device"}));
    EXPECT_EQ(dir.read("letter.int"), direct(letter()));
}

// Neither the time nor a path goes into an output: the same document and options give the same
// bytes wherever and whenever they are converted.
TEST(HostBatch, TheSameInputGivesTheSameBytesOnEveryRun) {
    const char *formats[] = {"int", "text", "html", "rtf", "markdown", "odt", "docx"};
    TempDir dir;
    put(dir, "first/letter.wrd", letter());
    put(dir, "second/deeper/place/letter.wrd", letter());
    // Gives the digest from the first record, or an empty text if the run printed none, so a run
    // without records does not read past the end of the list.
    const auto run = [&](const char *format, const std::string &input, const std::string &directory) {
        const HostResult r = convertIn(dir, {"--json", "--to", format, "--codepage", "CP850", "-d", directory, input});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<Json> objects = jsonLines(r.out);
        return objects.empty() ? std::string() : textOf(objects.front(), "outputSha256");
    };
    // The first outputs are made in one go and the second ones after a wait of 2.1 s, more than
    // one step of a ZIP time, so an entry stamped with the clock would differ between the two.
    std::vector<std::string> firstDigests;
    for (const char *format : formats) firstDigests.push_back(run(format, "first/letter.wrd", "out-a"));
    // The ZIP entries of ODT and DOCX hold times to two seconds.
    std::this_thread::sleep_for(2100ms);
    for (std::size_t k = 0; k < std::size(formats); ++k) {
        SCOPED_TRACE(formats[k]);
        // The second run differs in the depth of the input's directory, in the absolute paths for
        // input and output, and in the time; the file name and the options stay the same.
        const std::string digest = run(formats[k], dir.file("second/deeper/place/letter.wrd"), dir.file("out-b/x"));
        EXPECT_EQ(digest, firstDigests[k]);
        const std::string name = std::string("letter") + ztk_format_extension(ztk_format_from_name(formats[k]));
        const std::string a = dir.read("out-a/" + name), b = dir.read("out-b/x/" + name);
        EXPECT_FALSE(a.empty());
        // Compared inside EXPECT_TRUE so that a difference prints one line and not two whole
        // documents.
        EXPECT_TRUE(a == b) << "the two outputs differ";
        EXPECT_EQ(sha256(a), digest);
    }
}

// The number picks one of three layouts and goes into the text and its length, 10 + i letters, so
// no two of the documents are alike and an output under the wrong name is noticed.
DocumentBuilder generated(int i) {
    const DocumentBuilder layouts[] = {DocumentBuilder::wrd(), DocumentBuilder::type3(), DocumentBuilder::gerbil()};
    DocumentBuilder doc = layouts[i % 3];
    doc.startText().text("Document " + std::to_string(i)).hardLineEnd();
    return doc.text(std::string(static_cast<std::size_t>(10 + i), 'x')).hardLineEnd().endText();
}

// The steps build on each other: what one run leaves in out is the starting point of the next, so
// their order matters.
TEST(HostBatch, AStoppedBatchIsFinishedByRunningItAgain) {
    TempDir dir;
    std::vector<std::string> documents;
    for (int i = 0; i < 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "doc-%02d", i);
        documents.push_back(generated(i).build());
        put(dir, std::string("in/") + (i % 2 == 0 ? "a/" : "b/") + name, documents.back());
    }
    put(dir, "in/readme", notPfs);
    const std::vector<std::string> command = {"-r", "in", "-d", "out", "-j", "4"};
    HostResult r = convertIn(dir, command);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // As a run stopped half-way leaves it: some outputs there, the others not yet.
    std::vector<std::string> missing;
    // i goes from 0 to 27 in steps of 3, so 10 outputs are removed and 20 stay. The numbers are
    // even and odd in turn, which takes files from both subdirectories.
    for (int i = 0; i < 30; i += 3) {
        char name[32];
        std::snprintf(name, sizeof name, "out/%s/doc-%02d.int", i % 2 == 0 ? "a" : "b", i);
        fs::remove(dir.file(name));
        missing.push_back(name);
    }
    // Without --skip-existing or --force an output that exists is a failure: the 20 that stayed
    // are refused, the 10 missing ones are written, and in/readme is skipped.
    r = convertIn(dir, command);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(linesOf(r.err).back(), "ztkf: 10 converted, 1 skipped, 20 failed");
    // The run above has made the missing outputs, so they are removed again to bring the
    // half-finished state back.
    for (const std::string &name : missing) fs::remove(dir.file(name));

    std::vector<std::string> resumed = command;
    resumed.push_back("--skip-existing");
    r = convertIn(dir, resumed);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = linesOf(r.err);
    // The 21 skipped are the 20 outputs that exist and in/readme. doc-01 is among those that
    // stayed, while doc-00 was removed, as 0 is a multiple of 3.
    EXPECT_EQ(lines.back(), "ztkf: 10 converted, 21 skipped, 0 failed");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "in/b/doc-01: skipped, its output out/b/doc-01.int exists"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "in/a/doc-00: converted to out/a/doc-00.int"), lines.end());
    for (int i = 0; i < 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "out/%s/doc-%02d.int", i % 2 == 0 ? "a" : "b", i);
        EXPECT_EQ(dir.read(name), direct(documents[static_cast<std::size_t>(i)])) << name;
    }
    // Once finished, the same command has nothing left to do.
    r = convertIn(dir, {"--json", "-r", "in", "-d", "out", "--skip-existing"});
    EXPECT_EQ(r.exitCode, 0);
    const std::vector<Json> objects = jsonLines(r.out);
    ASSERT_FALSE(objects.empty());
    // With the 30 outputs in place, in/readme makes 31 skipped.
    expectSummary(objects.back(), {0, 31, 0, 0, 0, 0});

    // The two options contradict each other, and the run is refused with exit code 2, which these
    // tests see for a wrong command line; 1 means that a file or the log failed.
    r = convertIn(dir, {"--skip-existing", "--force", "in/a/doc-00"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--skip-existing"), std::string::npos) << r.err;
}

// The inputs share the stem "letter", so without their extensions they would go to one output. In
// the two cases that still clash, one input is converted and the other refused, which gives exit
// code 1.
TEST(HostBatch, KeepExtensionKeepsOutputsApart) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> outputs;  // each the stream of the input of its name's first part
        std::string refusal;               // the line of the input refused, if one is
    };
    const std::vector<Case> cases = {
        {"beside the inputs", {"--keep-extension", "in/letter.wrd", "in/letter.gerbil"}, 0,
         {"in/letter.wrd.int", "in/letter.gerbil.int"}, ""},
        {"with -d", {"--keep-extension", "-d", "out", "in/letter.wrd", "in/letter.gerbil"}, 0,
         {"out/letter.wrd.int", "out/letter.gerbil.int"}, ""},
        {"with -r", {"--keep-extension", "-r", "in", "-d", "out"}, 0, {"out/letter.wrd.int", "out/letter.gerbil.int"},
         ""},
        {"an export", {"--keep-extension", "--to", "html", "-r", "in", "-d", "out"}, 0,
         {"out/letter.wrd.html", "out/letter.gerbil.html"}, ""},
        {"without it", {"-r", "in", "-d", "out"}, 1, {"out/letter.int"},
         "in/letter.wrd: its output out/letter.int is also the output of in/letter.gerbil; use --keep-extension, "
         "or convert one of them on its own with -o"},
        {"names that clash even so", {"--keep-extension", "-d", "out", "in/letter.wrd", "other/letter.wrd"}, 1,
         {"out/letter.wrd.int"},
         "other/letter.wrd: its output out/letter.wrd.int is also the output of in/letter.wrd; convert one of them on "
         "its own with -o"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        put(dir, "in/letter.wrd", letter());
        put(dir, "in/letter.gerbil", gerbilMemo());
        put(dir, "other/letter.wrd", letter());
        const HostResult r = convertIn(dir, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        std::vector<std::string> written;
        // The inputs and the directories fall out here. An input ends in .wrd or .gerbil, while an
        // output such as letter.wrd.int ends in .int and is kept.
        for (const std::string &name : tree(dir.path()))
            if (name.find("letter.") != std::string::npos && !name.ends_with(".wrd") && !name.ends_with(".gerbil"))
                written.push_back(name);
        // The outputs of a case are listed in the order of its inputs, whereas tree() is sorted; a
        // copy is sorted to match, as the case is const.
        std::vector<std::string> outputs = c.outputs;
        std::sort(outputs.begin(), outputs.end());
        EXPECT_EQ(written, outputs);
        for (const std::string &output : c.outputs) {
            if (output.ends_with(".html")) continue;
            // The first input in order keeps a name both would take: in/letter.gerbil before in/letter.wrd.
            const bool gerbil = output.find("gerbil") != std::string::npos || output == "out/letter.int";
            EXPECT_EQ(dir.read(output), direct(gerbil ? gerbilMemo() : letter())) << output;
        }
        if (!c.refusal.empty()) {
            const std::vector<std::string> lines = linesOf(r.err);
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.refusal), lines.end()) << r.err;
        }
    }
}

// A valid TYPE3 document of the given size whose body after its first words is zeros, made
// sparse: every zero is a line end, so the whole of it is converted, slowly.
void writeSparseDocument(const std::string &path, off_t size) {
    // The document has to be written first: truncate() keeps what is there and, given a larger
    // size, adds the zeros behind it.
    ztk::test::writeFileBytes(path, DocumentBuilder::type3().startText().text("Dear Sir,").hardLineEnd().build());
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// How much later than asked a stop may come: one progress step of the conversion; the
// instrumented filter takes seconds for one.
constexpr auto STOP_SLACK = ztk::test::underSanitizer ? 10'000ms : 1000ms;

// One directory serves the three cases, so each starts from what the one before left, which must
// be the input and an empty tmp.
TEST(HostBatch, ATimeoutStopsAConversionAndLeavesNothing) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"the stream", {"--timeout", "0.2", "big.doc"}},
        {"an export", {"--timeout", "0.2", "--to", "html", "big.doc"}},
        {"to standard output", {"--timeout", "0.2", "-o", "-", "big.doc"}},
    };
    TempDir dir;
    // 300 << 20 is 300 MiB, enough for the conversion to be still running after 0.2 s.
    writeSparseDocument(dir.file("big.doc"), 300 << 20);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const HostResult r = convertIn(dir, c.args);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, "big.doc: stopped after 0.2 s (--timeout)\n");
        EXPECT_EQ(r.out, "");
        EXPECT_LT(took, 200ms + STOP_SLACK);
        // No part of an output and no temporary file may remain; an entry under tmp/ would be
        // listed here too.
        EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"big.doc", "tmp/"}));
    }

    // In a batch the others go on, and the summary counts the file among the failed.
    dir.write("letter.wrd", letter());
    const HostResult r = convertIn(dir, {"--json", "-j", "1", "-d", "out", "--timeout", "0.2", "letter.wrd", "big.doc"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<Json> objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(textOf(objects[0], "result"), "converted");
    EXPECT_EQ(textOf(objects[1], "result"), "failed");
    EXPECT_EQ(textOf(objects[1], "limit"), "timeout");
    EXPECT_EQ(numberOf(objects[1], "status"), ZTK_CANCELLED);
    EXPECT_EQ(textOf(objects[1], "statusText"), "stopped after 0.2 s (--timeout)");
    // A stopped conversion reports no digest of its input, unlike the failed bad.wrd in the
    // provenance test, which has one.
    EXPECT_TRUE(isNull(objects[1], "output") && isNull(objects[1], "inputSha256"));
    expectSummary(objects[2], {1, 0, 1, 0, 1, 0});
    EXPECT_EQ(tree(dir.file("out")), std::vector<std::string>{"letter.int"});
}

TEST(HostBatch, MaxSizeRefusesALargeDocumentUnread) {
    TempDir dir;
    dir.write("letter.wrd", letter());
    // The shift is done in off_t, because 2 << 30 does not fit a 32-bit int; the result is
    // 2147483648, the number in the status text below.
    writeSparseDocument(dir.file("huge.doc"), off_t{2} << 30);
    // A large stranger is no document to refuse: it is skipped as ever.
    ztk::test::writeFileBytes(dir.file("zeros.bin"), "");
    ASSERT_EQ(::truncate(dir.file("zeros.bin").c_str(), off_t{2} << 30), 0);

    const auto start = std::chrono::steady_clock::now();
    HostResult r = convertIn(dir, {"--json", "--max-size", "1M", "-d", "out", "letter.wrd", "huge.doc", "zeros.bin"});
    // Reading 2 GB, let alone converting them, takes far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, STOP_SLACK);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<Json> objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(textOf(objects[0], "result"), "converted");
    const Json &huge = objects[1];
    EXPECT_EQ(textOf(huge, "result"), "failed");
    EXPECT_EQ(textOf(huge, "limit"), "maxSize");
    EXPECT_EQ(textOf(huge, "statusText"), "larger than --max-size (2147483648 bytes; the limit is 1M)");
    // No conversion took place, so there is no status to report, unlike a timeout, which gives
    // ZTK_CANCELLED.
    EXPECT_TRUE(isNull(huge, "status") && isNull(huge, "inputSha256") && isNull(huge, "output"));
    // The family is named although the document was refused for its size, so the start of the file
    // has been looked at.
    EXPECT_EQ(textOf(huge, "family"), "TYPE3");
    EXPECT_EQ(textOf(objects[2], "result"), "skipped");
    // huge.doc counts as failed and again as too large. zeros.bin is just as big but counts as
    // skipped, so being no document outweighs the size.
    expectSummary(objects[3], {1, 1, 1, 0, 0, 1});
    EXPECT_EQ(tree(dir.file("out")), std::vector<std::string>{"letter.int"});

    // The limit itself is not too large.
    r = convertIn(dir, {"--max-size", std::to_string(letter().size()), "letter.wrd"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // --force is there because letter.int is left from the run above; the limit holds all the
    // same. The letter is larger than 1K, which the standard input test relies on too.
    r = convertIn(dir, {"--max-size", "1K", "letter.wrd", "--force"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "letter.wrd: larger than --max-size (" + std::to_string(letter().size()) +
                         " bytes; the limit is 1K)\n");
}

TEST(HostBatch, LimitsTakeOnlyNumbers) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // 99999999999G tests an overflow caused by the unit: the number alone fits 64 bits, but with G
    // it is about 10^20 bytes, beyond 2^64 at about 1.8 x 10^19. The longer row of nines is too
    // large without a unit.
    const std::vector<Case> cases = {
        {{"--max-size", "4096"}, 0}, {{"--max-size", "64K"}, 0}, {{"--max-size", "10m"}, 0},
        {{"--max-size", "2G"}, 0}, {{"--max-size", "1.5M"}, 2}, {{"--max-size", "-1"}, 2},
        {{"--max-size", "12X"}, 2}, {{"--max-size", "1KB"}, 2}, {{"--max-size", ""}, 2},
        {{"--max-size", "99999999999999999999"}, 2}, {{"--max-size", "99999999999G"}, 2},
        {{"--timeout", "10"}, 0}, {{"--timeout", "0.5"}, 0}, {{"--timeout", "0"}, 2},
        {{"--timeout", "-1"}, 2}, {{"--timeout", "abc"}, 2}, {{"--timeout", "1e3"}, 2},
        {{"--timeout", "inf"}, 2}, {{"--timeout", "."}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        TempDir dir;
        dir.write("letter.wrd", letter());
        std::vector<std::string> args = c.args;
        args.push_back("letter.wrd");
        const HostResult r = convertIn(dir, args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(fs::exists(dir.file("letter.int")), c.exitCode == 0);
    }
}

TEST(HostBatch, StandardInputIsADocumentToo) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string input;
        int exitCode;
        std::string err;
        std::string output;  // the file written, "" for none
    };
    // Standard input has no name, so its output in a directory is called stdin. The message for
    // --max-size says "more than 1K" where the one for a file gives the size in bytes. An empty
    // input gets the same answer as one of no known family.
    const std::vector<Case> cases = {
        {"named with -o", {"-", "-o", "copy.int"}, letter(), 0, "standard input: converted to copy.int\n", "copy.int"},
        {"into a directory", {"-", "-d", "out"}, letter(), 0, "standard input: converted to out/stdin.int\n",
         "out/stdin.int"},
        {"an export", {"-", "-d", "out", "--to", "text"}, letter(), 0, "standard input: converted to out/stdin.txt\n",
         "out/stdin.txt"},
        {"no PFS document", {"-", "-o", "copy.int"}, notPfs, 1,
         "standard input: not a PFS document of a recognised family (status 9)\n", ""},
        {"nothing at all", {"-", "-o", "copy.int"}, "", 1,
         "standard input: not a PFS document of a recognised family (status 9)\n", ""},
        {"larger than --max-size", {"-", "-o", "copy.int", "--max-size", "1K"}, letter(), 1,
         "standard input: larger than --max-size (more than 1K)\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const HostResult r = convertIn(dir, c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, c.err);
        // For a refused input not even an empty copy.int may be left.
        if (c.output.empty()) {
            EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"tmp/"});
        } else if (c.output.ends_with(".int")) {
            EXPECT_EQ(dir.read(c.output), direct(c.input));
        } else {
            EXPECT_TRUE(fs::exists(dir.file(c.output)));
        }
    }

    TempDir dir;
    HostResult r = convertIn(dir, {"-", "-o", "-"}, letter());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, direct(letter()));

    // In a batch beside a file; its record says what came in.
    dir.write("letter.wrd", letter());
    // The memo comes in beside the letter, two different documents, so a record or an output that
    // took the bytes of the wrong one would be noticed.
    r = convertIn(dir, {"--json", "-d", "out", "letter.wrd", "-"}, gerbilMemo());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<Json> objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), 3u);
    const Json &in = objects[1];
    EXPECT_EQ(textOf(in, "input"), "-");
    EXPECT_EQ(numberOf(in, "inputBytes"), static_cast<double>(gerbilMemo().size()));
    EXPECT_EQ(textOf(in, "inputSha256"), sha256(gerbilMemo()));
    EXPECT_EQ(textOf(in, "family"), "GERBIL");
    EXPECT_EQ(textOf(in, "pronom"), "fmt/1283");
    EXPECT_EQ(textOf(in, "output"), "out/stdin.int");
    EXPECT_EQ(dir.read("out/stdin.int"), direct(gerbilMemo()));

    // Standard input needs a destination, as it has no place beside which to put the output, and
    // it can be read once, so a second - is refused. Both are errors of the command line, hence
    // exit code 2.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-"}, {"-", "-", "-d", "out"}}) {
        r = convertIn(dir, args, letter());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("ztkf convert: - (standard input)", 0), 0u) << r.err;
    }
}

}  // namespace

namespace {

// --verify reads every output back: each record says how, the summary counts the files, and the
// records carry the document's properties, the same in every format.
TEST(HostBatch, VerifyChecksEveryOutputAndTheRecordsCarryTheProperties) {
    TempDir dir;
    dir.write("letter.wrd", letter());
    dir.write("notes.txt", notPfs);
    // -1 means that no format has run yet. From the second format on, the count is compared with
    // the one before, so in the end the seven formats agree.
    double words = -1;
    for (const char *format : {"int", "text", "html", "rtf", "markdown", "odt", "docx"}) {
        SCOPED_TRACE(format);
        const std::string out = std::string("out-") + format;
        const HostResult r = convertIn(dir, {"--json", "--verify", "--to", format, "-d", out, "letter.wrd", "notes.txt"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<Json> objects = jsonLines(r.out);
        ASSERT_EQ(objects.size(), 3u);
        const Json &record = objects[0];
        // The ASSERTs on the keys come first because get() gives a null pointer for a missing one,
        // and its result is dereferenced right after.
        ASSERT_TRUE(record.has("verification"));
        EXPECT_EQ(textOf(*record.get("verification"), "result"), "passed");
        EXPECT_EQ(numberOf(*record.get("verification"), "failures"), 0);
        ASSERT_TRUE(record.has("properties") && record.get("properties")->kind == Json::Object);
        const double found = numberOf(*record.get("properties"), "words");
        EXPECT_GT(found, 0);
        if (words >= 0) {
            EXPECT_EQ(found, words);
        }
        words = found;
        // What is no document was not converted, so nothing was counted or checked.
        EXPECT_TRUE(isNull(objects[1], "properties"));
        EXPECT_FALSE(objects[1].has("verification"));
        // Two files went in but one output was written, so one is verified.
        EXPECT_EQ(numberOf(objects[2], "verified"), 1);
        EXPECT_EQ(numberOf(objects[2], "verificationFailed"), 0);
    }
}

}  // namespace
