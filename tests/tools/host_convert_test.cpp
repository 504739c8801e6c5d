// ztkf convert run as a process: outputs equal to direct conversions, nothing lost or left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "export/export.h"
#include "stream/readable_form.h"
#include "support/convert.h"
#include "support/document_builder.h"
#include "support/temp_dir.h"
#include "tools/host_process.h"
#include "tools/host_documents.h"
#include "tools/json_check.h"

namespace {

namespace fs = std::filesystem;
using ztk::test::DocumentBuilder;
using ztk::test::HostCall;
using ztk::test::hostCall;
using ztk::test::HostResult;
using ztk::test::linesOf;
using ztk::test::parseJson;
using ztk::test::runHost;
using ztk::test::TempDir;
using namespace ztk::test::host;

// Recognised, but its release number (258) is beyond its family: status 9 after recognition.
std::string misfitHeader() { return DocumentBuilder::gerbil().release(258).startText().text("x").endText().build(); }

// Converts the document inside the test process and so gives the bytes that a run of the host must
// reproduce. The status is checked with EXPECT because GoogleTest's ASSERT macros cannot be used
// in a function that returns a value; after a failure the caller still compares whatever output
// there is.
std::string direct(const std::string &document) {
    const ztk::test::Conversion c = ztk::test::convert(document);
    EXPECT_EQ(c.status, 0);
    return c.output;
}

// Every name below the directory, relative to it, sorted; directories end in "/".
std::vector<std::string> tree(const std::string &directory) {
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(directory)) {
        // fs::relative resolves symbolic links, so a link would be listed under the name of its
        // target. The tests that create links therefore check their files by other means than this
        // listing.
        std::string name = fs::relative(entry.path(), directory).string();
        if (entry.is_directory()) name += "/";
        names.push_back(name);
    }
    // Directory iteration has no fixed order. Sorting by bytes lets a test state the whole
    // listing, but the expected lists must then be written in that order too: letter.int before
    // letter.wrd, out/ before out/2024/.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the host's convert subcommand with the temporary directory as its working directory, so
// inputs, outputs and the names in messages can all be relative. The subcommand is put in front
// here; callers pass only what follows it.
HostResult convertIn(const TempDir &dir, std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), "convert");
    HostCall call = hostCall(std::move(args), dir.path());
    // This replaces the call's whole list, so with the default argument the list is empty. Entries
    // have the form NAME=value, as in StandardOutput.
    call.environment = std::move(env);
    return runHost(call);
}

// Each case compares three things: the bytes of the output with direct(), the complete listing of
// the directory, and standard output, which must stay empty because messages do not belong there.
TEST(HostConvert, OutputEqualsADirectConversion) {
    struct Case {
        const char *name;
        std::string document;
        std::vector<std::string> args;
        std::string output;
        // The complete listing afterwards, in the order tree() gives. Being complete, it also
        // catches a temporary file that stayed behind.
        std::vector<std::string> tree;
    };
    // The case with -d needs both levels of out/2024 to be made by the host, since the test
    // creates neither. The -q case looks only at the files; that the messages go away as well is
    // checked in ProgressBarOnlyOnATerminal.
    const std::vector<Case> cases = {
        {"beside the input", letter(), {"letter.wrd"}, "letter.int", {"letter.int", "letter.wrd"}},
        {"named with -o", letter(), {"letter.wrd", "-o", "copy.stream"}, "copy.stream", {"copy.stream", "letter.wrd"}},
        {"into a new directory", letter(), {"letter.wrd", "-d", "out/2024"}, "out/2024/letter.int",
         {"letter.wrd", "out/", "out/2024/", "out/2024/letter.int"}},
        {"a version text changes nothing", letter(), {"--version-text", "4", "letter.wrd"}, "letter.int",
         {"letter.int", "letter.wrd"}},
        {"quietly", letter(), {"-q", "letter.wrd"}, "letter.int", {"letter.int", "letter.wrd"}},
    };
    // A directory of its own for every case: four of the five read the same letter.wrd beside
    // which an earlier letter.int could lie, and an existing output makes a conversion fail.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("letter.wrd", c.document);
        const HostResult r = convertIn(dir, c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(dir.read(c.output), direct(c.document));
        EXPECT_EQ(tree(dir.path()), c.tree);
        EXPECT_TRUE(r.out.empty());
    }
}

// The reference is made in two steps in this process, direct() for the stream and exportStream for
// the format, and is then compared with the file that one run of the host writes.
TEST(HostConvert, ExportsFollowTheirFormat) {
    const std::string document = letter();
    const std::string stream = direct(document);
    struct Case {
        const char *format;
        ztkf::Format expected;
        const char *output;
    };
    // The extension belongs to the format and is not the word given to --to: text gives
    // letter.txt, and int gives the stream itself.
    const Case cases[] = {
        {"text", ztkf::Format::Text, "letter.txt"},
        {"html", ztkf::Format::Html, "letter.html"},
        {"rtf", ztkf::Format::Rtf, "letter.rtf"},
        {"int", ztkf::Format::Stream, "letter.int"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        TempDir dir;
        dir.write("letter.wrd", document);
        const HostResult r = convertIn(dir, {"--to", c.format, "--codepage", "CP850", "letter.wrd"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string exported;
        std::vector<std::string> warnings;
        ztkf::ExportOptions options;
        // Must name the same code page as the --codepage argument above, or the two exports could
        // differ in bytes without either being wrong.
        options.codePage = ztkf::CodePage::CP850;
        // ASSERT, since a comparison with an export that failed would say nothing about the host.
        ASSERT_TRUE(ztkf::exportStream(stream, c.expected, options, exported, warnings));
        EXPECT_EQ(dir.read(c.output), exported);
        // The four output names all sort before letter.wrd, so this list is in the order of tree()
        // whichever format is tested.
        EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{c.output, "letter.wrd"}));
    }
    TempDir dir;
    dir.write("letter.wrd", document);
    // show prints the text export on the terminal, and leaves nothing behind.
    std::string text;
    std::vector<std::string> warnings;
    // Default options here, because the show command below is given no --codepage either.
    ASSERT_TRUE(ztkf::exportStream(stream, ztkf::Format::Text, {}, text, warnings));
    const HostResult shown = runHost(hostCall({"show", "--to", "text", "letter.wrd"}, dir.path()));
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, text);
    // An unknown format or code page is a usage error, status 2, unlike the status 1 of a document
    // that cannot be converted.
    EXPECT_EQ(convertIn(dir, {"--to", "pdf", "letter.wrd"}).exitCode, 2);
    EXPECT_EQ(convertIn(dir, {"--codepage", "CP999", "letter.wrd"}).exitCode, 2);
    // One listing covers three runs: neither show nor the two refused commands may have added a
    // file.
    EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"letter.wrd"});
}

// The name given with -o chooses the format when --to does not; one that contradicts --to is
// refused before anything is written.
TEST(HostConvert, TheOutputNameAndTheFormatAgree) {
    const std::string document = letter();
    const std::string stream = direct(document);
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int exitCode;
        const char *output;  // the file written, or "" for none
        // Used only where exitCode is 0; the refused cases leave the loop before anything is
        // exported.
        ztkf::Format format;
    };
    // Three rules meet here. Without --to the extension decides, in upper or lower case. An
    // extension of no format, or none at all, leaves the stream, unless --to says otherwise:
    // out.data with --to rtf holds RTF. An extension of one format with --to of another is
    // refused.
    const std::vector<Case> cases = {
        {"the extension chooses", {"-o", "out.html"}, 0, "out.html", ztkf::Format::Html},
        {"in any case", {"-o", "OUT.RTF"}, 0, "OUT.RTF", ztkf::Format::Rtf},
        {"text", {"-o", "out.txt"}, 0, "out.txt", ztkf::Format::Text},
        {"the stream's own", {"-o", "out.int"}, 0, "out.int", ztkf::Format::Stream},
        {"an unknown extension keeps the stream", {"-o", "out.data"}, 0, "out.data", ztkf::Format::Stream},
        {"no extension", {"-o", "out"}, 0, "out", ztkf::Format::Stream},
        {"--to that agrees", {"-o", "out.html", "--to", "html"}, 0, "out.html", ztkf::Format::Html},
        {"--to with a name of no format", {"-o", "out.data", "--to", "rtf"}, 0, "out.data", ztkf::Format::Rtf},
        {"--to that contradicts", {"-o", "out.txt", "--to", "html"}, 2, "", ztkf::Format::Stream},
        {"the stream named as HTML", {"-o", "out.html", "--to", "int"}, 2, "", ztkf::Format::Stream},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("letter.wrd", document);
        std::vector<std::string> args = c.args;
        // The input comes last, after the options, so these cases also show that options may
        // precede it.
        args.push_back("letter.wrd");
        const HostResult r = convertIn(dir, args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // A refusal must leave only the input. The continue below is needed because such a case
        // has no output name to read.
        if (c.exitCode == 2) {
            EXPECT_NE(r.err.find("give the name the extension"), std::string::npos) << r.err;
            EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"letter.wrd"});
            continue;
        }
        std::string exported;
        std::vector<std::string> warnings;
        ASSERT_TRUE(ztkf::exportStream(stream, c.format, {}, exported, warnings));
        EXPECT_EQ(dir.read(c.output), exported);
    }
}

// Converts three families in one run and checks that each document gets its own output, named by
// replacing its extension with .int.
TEST(HostConvert, EveryFamilyConverts) {
    const std::vector<std::pair<std::string, std::string>> documents = {
        {"letter.wrd", letter()}, {"memo.gerbil", gerbilMemo()}, {"note.doc", type4Note()}};
    TempDir dir;
    std::vector<std::string> args;
    for (const auto &[name, bytes] : documents) {
        dir.write(name, bytes);
        args.push_back(name);
    }
    const HostResult r = convertIn(dir, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.read("letter.int"), direct(letter()));
    EXPECT_EQ(dir.read("memo.int"), direct(gerbilMemo()));
    EXPECT_EQ(dir.read("note.int"), direct(type4Note()));
    // The messages follow the order of the arguments. With several inputs a summary line ends
    // them; a run with a single input, as in StandardOutput, writes its one message and no
    // summary.
    EXPECT_EQ(linesOf(r.err), (std::vector<std::string>{"letter.wrd: converted to letter.int",
                                                        "memo.gerbil: converted to memo.int",
                                                        "note.doc: converted to note.int",
                                                        "ztkf: 3 converted, 0 skipped, 0 failed"}));
}

// Two runs in the same directory: the first must refuse and leave the older file byte for byte,
// the second, with --force, must replace that same file. The order matters, since the second run
// needs the file the first one kept.
TEST(HostConvert, AnExistingOutputIsKeptWithoutForce) {
    TempDir dir;
    dir.write("letter.wrd", letter());
    dir.write("letter.int", "precious older work");

    HostResult r = convertIn(dir, {"letter.wrd"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "letter.wrd: kept the existing letter.int; use --force to replace it, or --skip-existing to "
                     "leave it\n");
    // The text is no valid stream, so any write by the host would show at once.
    EXPECT_EQ(dir.read("letter.int"), "precious older work");
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"letter.int", "letter.wrd"}));

    // --force stands after the input here, and in JSON and link tests other options stand before
    // it; both places are accepted.
    r = convertIn(dir, {"letter.wrd", "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.read("letter.int"), direct(letter()));
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"letter.int", "letter.wrd"}));
}

// Every kind of failing document is tried in three ways: plainly, with --force, and with an output
// directory. The message must be the same each time, because it tells of the document and not of
// the options.
TEST(HostConvert, AFailedConversionLeavesNothingBehind) {
    struct Case {
        const char *name;
        std::string document;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"header beyond its family", misfitHeader(),
         "doc: a GERBIL document whose header or first line does not fit its family (status 9); "
         "the file may be damaged; ztkf detect shows what its header holds\n"},
        {"first line without a page mark", misfitFirstLine(),
         "doc: a WRD document whose header or first line does not fit its family (status 9); "
         "the file may be damaged; ztkf detect shows what its header holds\n"},
        {"no PFS document", notPfs, "doc: not a PFS document of a recognised family (status 9)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("doc", c.document);
        // Only the first list spells out its type; the other two are built as the same type. The
        // three runs share one directory, so a file left by an earlier run would also fail the
        // checks of the later ones.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"doc"}, {"doc", "--force"}, {"doc", "-d", "out"}}) {
            const HostResult r = convertIn(dir, args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, c.message);
            // Neither the output, nor the temporary name, nor a spill file of the filter.
            const std::vector<std::string> left = tree(dir.path());
            // Both listings are accepted because the run with -d may have made out/ before the
            // document failed. An empty directory is not counted as something left behind, a file
            // in it is.
            EXPECT_TRUE(left == std::vector<std::string>{"doc"} || left == (std::vector<std::string>{"doc", "out/"}));
        }
    }
}

// Three failures in one directory: an input that cannot be opened, and two outputs whose directory
// cannot take a temporary file. The single listing at the end covers them all.
TEST(HostConvert, FailuresThatNeverReachTheOutput) {
    TempDir dir;
    dir.write("letter.wrd", letter());

    HostResult r = convertIn(dir, {"missing.wrd"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "missing.wrd: the input cannot be opened: No such file or directory (status 1); "
                     "check its name and that you may read it\n");

    // The directory of a name given with -o is not created, unlike the one given with -d. The
    // message speaks of a temporary file because the output is first made under another identity
    // in the directory where it is to stand.
    r = convertIn(dir, {"letter.wrd", "-o", "no/such/dir/letter.int"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "letter.wrd: cannot make a temporary file in no/such/dir: No such file or directory; "
                     "check that the directory exists\n");
    // Here a part of the path is a regular file, so the system's reason is "Not a directory"
    // instead of "No such file or directory".
    r = convertIn(dir, {"letter.wrd", "-o", "letter.wrd/letter.int"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "letter.wrd: cannot make a temporary file in letter.wrd: Not a directory; "
                     "check that the directory exists\n");
    EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"letter.wrd"});
}

// A name of the given length in bytes that ends in extension.
std::string nameOfLength(std::size_t length, const std::string &extension) {
    // length must not be less than the size of the extension: the subtraction is unsigned and
    // would wrap round to a huge count. With 250 and ".wrd" it gives 246 letters n and the four
    // bytes of the extension.
    return std::string(length - extension.size(), 'n') + extension;
}

// 255 bytes is the usual limit of one file name on Linux. An output name that long is valid, but a
// temporary name made by adding to it would not be, so the host has to shorten what it takes from
// it.
TEST(HostConvert, TheLongestNamesConvert) {
    struct Case {
        const char *name;
        std::string input;
        std::vector<std::string> args;  // after the input
        std::string output;
    };
    // 85 three-byte characters: the temporary name takes fewer of them.
    std::string euros;
    // 85 times 3 bytes is 255, the limit exactly. The limit counts bytes, not characters.
    for (int i = 0; i < 85; ++i) euros += "\xE2\x82\xAC";
    // The 250-byte names lie just under the limit, where the output fits but a few added bytes
    // would not; the 255-byte names lie on it. Extensions of equal length keep the default output
    // as long as its input.
    const std::vector<Case> cases = {
        {"250-byte input, its default output", nameOfLength(250, ".wrd"), {}, nameOfLength(250, ".int")},
        {"255-byte input, its default output", nameOfLength(255, ".wrd"), {}, nameOfLength(255, ".int")},
        {"250-byte output named with -o", "letter.wrd", {"-o", nameOfLength(250, ".out")}, nameOfLength(250, ".out")},
        {"255-byte output named with -o", "letter.wrd", {"-o", nameOfLength(255, ".out")}, nameOfLength(255, ".out")},
        {"255-byte output in a directory", nameOfLength(255, ".wrd"), {"-d", "out"}, "out/" + nameOfLength(255, ".int")},
        {"255-byte UTF-8 output", "letter.wrd", {"-o", euros}, euros},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write(c.input, letter());
        std::vector<std::string> args = {c.input};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const HostResult r = convertIn(dir, args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(dir.read(c.output), direct(letter()));
        // A temporary output that needs a name has one that begins with a dot, the same sign
        // conversionStarted looks for.
        for (const std::string &name : tree(dir.path())) EXPECT_NE(name[0], '.') << name;
    }
    // show puts its temporary file in the temporary directory.
    TempDir dir;
    // The input's name is at the limit here as well, so show must not build its temporary name by
    // lengthening it. Without --to, show prints the readable form of the stream.
    const std::string input = nameOfLength(255, ".wrd");
    dir.write(input, letter());
    const HostResult shown = runHost(hostCall({"show", input}, dir.path()));
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, ztkf::readableForm(direct(letter())));
}

// Protects two things: an input from being overwritten by its own conversion, and the output of
// one input from being overwritten by that of another in the same run.
TEST(HostConvert, NoOutputReplacesItsInputOrAnotherOutput) {
    TempDir dir;
    dir.write("report.int", letter());  // a PFS document that happens to carry the stream's extension
    dir.write("a.wrd", letter());
    dir.write("a.gerbil", gerbilMemo());

    // Replacing .int by .int gives the input's own name. --force permits replacing an older
    // output, but not this.
    HostResult r = convertIn(dir, {"report.int", "--force"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "report.int: its output report.int would be the input itself; name another with -o or -d\n");
    EXPECT_EQ(dir.read("report.int"), letter());

    // Nor may another name of the input be its output, a hard link or a symbolic one.
    dir.write("hard.wrd", letter());
    // Both names lead to the same file, so comparing names would not be enough: the host has to
    // find out whether the two are one file.
    fs::create_hard_link(dir.file("hard.wrd"), dir.file("hard.int"));
    dir.write("soft.wrd", letter());
    // The target of the link is relative to the directory that holds the link, so it needs no
    // path.
    fs::create_symlink("soft.wrd", dir.file("soft.int"));
    for (const char *name : {"hard", "soft"}) {
        SCOPED_TRACE(name);
        const std::string input = name + std::string(".wrd"), output = name + std::string(".int");
        r = convertIn(dir, {input, "--force"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, input + ": its output " + output + " would be the input itself; name another with -o or -d\n");
        EXPECT_EQ(dir.read(input), letter());
        // The link must still be a link afterwards; had it been replaced by a regular file, the
        // input would be whole but the link lost. For the hard link the expected value is false.
        EXPECT_EQ(fs::is_symlink(dir.file(output)), std::string(name) == "soft");
    }

    // Both inputs lead to a.int. The first in the order of the arguments gets it, the second
    // fails, and that one failure makes the exit status 1 although a document was converted.
    r = convertIn(dir, {"a.gerbil", "a.wrd"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(linesOf(r.err), (std::vector<std::string>{
                                  "a.gerbil: converted to a.int",
                                  "a.wrd: its output a.int is also the output of a.gerbil; use --keep-extension, "
                                  "or convert one of them on its own with -o",
                                  "ztkf: 1 converted, 0 skipped, 1 failed"}));
    // The content must be that of the memo, which shows that the second input did not write to the
    // file after the first.
    EXPECT_EQ(dir.read("a.int"), direct(gerbilMemo()));
}

// Two runs with -o -, one that succeeds and one that fails. The document alone goes to standard
// output; what the host has to say goes to standard error, so the output can be piped.
TEST(HostConvert, StandardOutput) {
    TempDir dir;
    dir.write("letter.wrd", letter());
    // The temporary directory is put inside the watched one, so tree() also shows whatever stays
    // in it. An entry "tmp/" with nothing below it means that it was emptied.
    fs::create_directory(dir.file("tmp"));
    const HostResult r = convertIn(dir, {"letter.wrd", "-o", "-"}, {"TMPDIR=" + dir.file("tmp")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, direct(letter()));
    EXPECT_EQ(r.err, "letter.wrd: converted to standard output\n");
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"letter.wrd", "tmp/"}));

    // A failure writes nothing to standard output and leaves nothing in the temporary directory.
    dir.write("bad", misfitFirstLine());
    const HostResult bad = convertIn(dir, {"bad", "-o", "-"}, {"TMPDIR=" + dir.file("tmp")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.out.empty());
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"bad", "letter.wrd", "tmp/"}));
}

// Makes the i-th document of the batch, always the same one for the same i. For i = 12: the third
// layout, margins 6 and 72, a tab at 23, five lines of 10, 22, 34, 46 and 58 letters, then the
// indented line since 12 divides by 4. The different moduli keep the combinations from repeating
// soon.
DocumentBuilder generated(int i) {
    // i must not be negative, because i % 5 would then be negative too and index outside the
    // array.
    const DocumentBuilder layouts[] = {DocumentBuilder::wrd(), DocumentBuilder::wrd('2'), DocumentBuilder::type3(),
                                       DocumentBuilder::type4(), DocumentBuilder::gerbil()};
    DocumentBuilder doc = layouts[i % 5];
    doc.margins(static_cast<int16_t>(5 + i % 11), static_cast<int16_t>(60 + i % 17));
    if (i % 3 == 0 && !doc.gerbilLayout()) doc.tab(static_cast<int16_t>(20 + i % 9));
    doc.startText().text("Document " + std::to_string(i)).hardLineEnd();
    // The multiplication and the remainder come before the addition, so a line has 10 + ((line *
    // i) % 50) letters, from 10 to 59. When i divides by 7 there are no such lines.
    for (int line = 0; line < i % 7; ++line) doc.text(std::string(static_cast<std::size_t>(10 + line * i % 50), 'x')).lineEnd();
    if (i % 4 == 0) doc.text("    indented").lineEnd();
    return doc.text("The end").hardLineEnd().endText();
}

// Gives the inputs of the batch the mixed extensions of a real directory. Whatever is neither of
// the gerbil layout nor FAMILY_TYPE3 is named .wrd. The results are string literals, so they
// outlive the document.
const char *extensionOf(const DocumentBuilder &doc) {
    if (doc.gerbilLayout()) return ".gerbil";
    return doc.family() == ztk::FAMILY_TYPE3 ? ".doc" : ".wrd";
}

// Converts 300 generated documents with four jobs and compares each output with a conversion done
// alone, so that state shared between jobs, or an output written to the wrong place, would show.
// The messages are then checked line by line.
TEST(HostConvert, ABatchEqualsOneByOneConversions) {
    TempDir dir;
    fs::create_directories(dir.file("in/letters"));
    fs::create_directories(dir.file("in/memos/old"));
    std::vector<std::pair<std::string, std::string>> documents;  // relative name without extension, bytes
    // The remainder by 3 picks the directory: 0 letters, 1 memos, 2 memos/old. The number in each
    // name is unique, so no two documents compete for one output even though their extensions are
    // dropped.
    for (int i = 0; i < 300; ++i) {
        const DocumentBuilder doc = generated(i);
        char name[64];
        std::snprintf(name, sizeof name, "%s/doc-%03d", i % 3 == 0 ? "letters" : (i % 3 == 1 ? "memos" : "memos/old"), i);
        // The bytes are kept together with the name, because they are needed again for the
        // comparison after the run.
        documents.emplace_back(name, doc.build());
        dir.write(std::string("in/") + name + extensionOf(doc), documents.back().second);
    }
    // Two files that hold no document and one that is empty. They must be skipped and not counted
    // as failures, so the run still ends with status 0.
    for (const char *stranger : {"in/notes.txt", "in/letters/readme", "in/memos/old/empty"})
        dir.write(stranger, std::string(stranger).find("empty") != std::string::npos ? "" : notPfs);

    const HostResult r = runHost(hostCall({"convert", "-r", "in", "-d", "out", "-j", "4"}, dir.path()));
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // Counting the files catches what comparing them by name cannot: an output too many, such as
    // one for a stranger or a temporary file.
    std::size_t outputs = 0;
    for (const auto &entry : fs::recursive_directory_iterator(dir.file("out")))
        if (entry.is_regular_file()) ++outputs;
    EXPECT_EQ(outputs, documents.size());
    for (const auto &[name, bytes] : documents) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dir.read("out/" + name + ".int"), direct(bytes));
    }

    // One line per file in input order, the strangers skipped, then the summary.
    std::vector<fs::path> inputs;
    for (const auto &entry : fs::recursive_directory_iterator(dir.file("in")))
        if (entry.is_regular_file()) inputs.push_back(fs::relative(entry.path(), dir.path()));
    // Paths compare part by part and not as strings, which is the order in which the host takes a
    // tree. Sorting the strings instead could put the expected lines in another order.
    std::sort(inputs.begin(), inputs.end());
    const std::vector<std::string> lines = linesOf(r.err);
    // 300 documents and 3 strangers give 303 lines, and the summary is one more. ASSERT, because
    // the loop below indexes lines by the inputs.
    ASSERT_EQ(lines.size(), inputs.size() + 1);
    // With four jobs the conversions may end in any order, yet the lines have to come in the order
    // of the inputs.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string input = inputs[i].string();
        // Every generated name contains "doc-" and no stranger's does.
        const bool stranger = input.find("doc-") == std::string::npos;
        // in/letters/doc-003.wrd loses its first part, is put under out and gets the new
        // extension: out/letters/doc-003.int.
        fs::path output = fs::path("out") / inputs[i].lexically_relative("in");
        output.replace_extension(".int");
        EXPECT_EQ(lines[i], stranger ? input + ": skipped, not a PFS document"
                                     : input + ": converted to " + output.string());
    }
    EXPECT_EQ(lines.back(), "ztkf: 300 converted, 3 skipped, 0 failed");
}

TEST(HostConvert, ATreeIsTakenInTheOrderOfItsPaths) {
    TempDir dir;
    // in/out/old.wrd lies in the directory that -d names below. It stands for an output of an
    // earlier run, which must not become an input of this one.
    for (const char *name : {"in/a.wrd", "in/sub/b.wrd", "in/sub-x/c.wrd", "in/sub.d.wrd", "in/.hidden.wrd",
                             "in/.cache/d.wrd", "in/out/old.wrd"}) {
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        dir.write(name, letter());
    }
    // Three links, one for each rule: to a document, to a directory, and to nothing.
    fs::create_symlink("a.wrd", dir.file("in/link.wrd"));
    fs::create_symlink("sub", dir.file("in/linkdir"));
    fs::create_symlink("nowhere.wrd", dir.file("in/dangling.wrd"));

    // Part by part: sub/ before sub-x/ before sub.d.wrd, which the bytes of the paths would not
    // give. Dot-names, the directory of the outputs, a link to a directory and a dangling link
    // are left out; a link to a document counts as one.
    const HostResult r = runHost(hostCall({"convert", "-r", "in", "-d", "in/out", "-j", "3"}, dir.path()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // In bytes '-' is 2D, '.' is 2E and '/' is 2F, so whole paths would sort as sub-x/, sub.d.wrd,
    // sub/. Compared by parts, sub is a prefix of sub-x and comes first. The output of link.wrd is
    // named after the link and not after its target, so it does not collide with a.int.
    EXPECT_EQ(linesOf(r.err), (std::vector<std::string>{"in/a.wrd: converted to in/out/a.int",
                                                        "in/link.wrd: converted to in/out/link.int",
                                                        "in/sub/b.wrd: converted to in/out/sub/b.int",
                                                        "in/sub-x/c.wrd: converted to in/out/sub-x/c.int",
                                                        "in/sub.d.wrd: converted to in/out/sub.d.int",
                                                        "ztkf: 5 converted, 0 skipped, 0 failed"}));
}

// The table fixes three statuses: 0 when nothing failed, 1 when at least one input failed, 2 when
// the command line itself is wrong.
TEST(HostConvert, ExitCodes) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int exitCode;
        std::string errStart;  // how standard error begins
    };
    // The same stranger counts differently by company: skipped with status 0 among several inputs,
    // a failure with status 1 when it is the only one.
    const std::vector<Case> cases = {
        {"converted", {"convert", "letter.wrd"}, 0, "letter.wrd: converted"},
        {"a stranger in a batch is skipped", {"convert", "letter.wrd", "notes.txt"}, 0, "letter.wrd: converted"},
        {"a stranger alone is a failure", {"convert", "notes.txt"}, 1, "notes.txt: not a PFS document"},
        {"one failure in a batch", {"convert", "letter.wrd", "bad.wrd", "notes.txt"}, 1, "letter.wrd: converted"},
        {"help", {"--help"}, 0, ""},
        {"help of a subcommand", {"help", "convert"}, 0, ""},
        {"version", {"--version"}, 0, ""},
        {"no subcommand", {}, 2, "ztkf:"},
        {"unknown subcommand", {"transmogrify"}, 2, "ztkf: "},
        {"help of an unknown subcommand", {"help", "transmogrify"}, 2, "ztkf help: there is no subcommand"},
        {"no input", {"convert"}, 2, "ztkf convert: INPUT is required"},
        {"unknown option", {"convert", "--colour", "letter.wrd"}, 2, "ztkf convert: "},
        {"no jobs", {"convert", "-j", "0", "letter.wrd"}, 2, "ztkf convert: --jobs"},
        {"unknown format", {"convert", "--to", "pdf", "letter.wrd"}, 2, "ztkf convert: --to: unknown format pdf"},
        {"unknown code page", {"convert", "--codepage", "utf-8", "letter.wrd"}, 2,
         "ztkf convert: --codepage: unknown code page utf-8"},
        {"-o with two inputs", {"convert", "letter.wrd", "bad.wrd", "-o", "x"}, 2, "ztkf convert: -o names"},
        {"-o with -d", {"convert", "letter.wrd", "-o", "x", "-d", "y"}, 2, ""},
        {"-o - with --json", {"convert", "letter.wrd", "-o", "-", "--json"}, 2, "ztkf convert: -o - and --json"},
        {"a directory without -r", {"convert", "sub"}, 2, "ztkf convert: sub is a directory; add -r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("letter.wrd", letter());
        dir.write("bad.wrd", misfitFirstLine());
        dir.write("notes.txt", notPfs);
        // Needed by the last case, where a directory is given without -r.
        fs::create_directory(dir.file("sub"));
        const HostResult r = runHost(hostCall(c.args, dir.path()));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // Only the beginning is compared, so the wording that follows may change. An empty
        // errStart matches anything. If standard error is shorter than errStart, substr gives what
        // there is and the comparison fails.
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart);
        // A usage error converts nothing.
        if (c.exitCode == 2) {
            EXPECT_FALSE(fs::exists(dir.file("letter.int")));
        }
    }
}

// One run gives each of the possible results: converted, skipped, failed for the document's sake,
// and failed for the output's sake. The expected objects stand in the order of the arguments.
TEST(HostConvert, JsonLinesReadBack) {
    TempDir dir;
    dir.write("letter.wrd", letter());
    dir.write("notes.txt", notPfs);
    dir.write("bad.gerbil", misfitHeader());
    dir.write("memo.gerbil", gerbilMemo());
    // An output that exists already, so the memo fails before its conversion. That is why its
    // status is null and not a number, while its family is known nevertheless.
    dir.write("memo.int", "kept");
    const HostResult r = convertIn(dir, {"--json", "letter.wrd", "notes.txt", "bad.gerbil", "memo.gerbil"});
    EXPECT_EQ(r.exitCode, 1);
    // With --json the results go to standard output, and standard error stays empty even though
    // two inputs were not converted and one of them is damaged.
    EXPECT_TRUE(r.err.empty()) << r.err;

    struct Expected {
        std::string input, result;
        int status;  // -1: null
        std::string statusText, family, release, output;
    };
    // An empty family means that family and release must both be null, an empty output that output
    // and outputBytes must be. Only the status uses -1 for this, because 0 is a real status.
    const std::vector<Expected> expected = {
        {"letter.wrd", "converted", 0, "converted", "WRD", "first", "letter.int"},
        {"notes.txt", "skipped", 9, "not a PFS document", "", "", ""},
        {"bad.gerbil", "failed", 9, "a GERBIL document whose header or first line does not fit its family", "GERBIL",
         "first", ""},
        {"memo.gerbil", "failed", -1, "kept the existing memo.int", "GERBIL", "later", ""},
    };
    const std::vector<std::string> lines = linesOf(r.out);
    // The summary object ends the lines.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    // rfind with position 0 can match only at the very beginning, so this asks whether the line
    // starts with the summary member.
    EXPECT_EQ(lines.back().rfind("{\"summary\":true,", 0), 0u) << lines.back();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected &e = expected[i];
        SCOPED_TRACE(e.input);
        const auto o = parseJson(lines[i]);
        // ASSERT, because everything below reads through o.
        ASSERT_TRUE(o && o->kind == ztk::test::Json::Object) << lines[i];
        // "<missing>" keeps a member that is absent apart from one that is present but holds an
        // empty text.
        const auto text = [&](const char *key) { return o->get(key) ? o->get(key)->text : "<missing>"; };
        // True only when the member is present and null; one that was left out does not count.
        const auto isNull = [&](const char *key) { return o->get(key) && o->get(key)->kind == ztk::test::Json::Null; };
        EXPECT_EQ(text("input"), e.input);
        EXPECT_EQ(text("result"), e.result);
        EXPECT_EQ(text("statusText"), e.statusText);
        if (e.status < 0)
            EXPECT_TRUE(isNull("status"));
        else
            EXPECT_EQ(o->get("status")->number, e.status);
        if (e.family.empty()) {
            EXPECT_TRUE(isNull("family") && isNull("release"));
        } else {
            EXPECT_EQ(text("family"), e.family);
            EXPECT_EQ(text("release"), e.release);
        }
        // Checked for every input, also those skipped or failed. Numbers in the parsed JSON are
        // doubles, hence the cast.
        EXPECT_EQ(o->get("inputBytes")->number, static_cast<double>(dir.read(e.input).size()));
        if (e.output.empty()) {
            EXPECT_TRUE(isNull("output") && isNull("outputBytes"));
        } else {
            EXPECT_EQ(text("output"), e.output);
            EXPECT_EQ(o->get("outputBytes")->number, static_cast<double>(dir.read(e.output).size()));
        }
        ASSERT_TRUE(o->has("milliseconds"));
        // The time itself cannot be predicted, only that it is present and not negative.
        EXPECT_GE(o->get("milliseconds")->number, 0);
    }
}

// The files' objects of --json output read back, the summary that ends them left off; fails the
// test on a line that is no JSON object or whose bytes are not UTF-8 throughout.
std::vector<ztk::test::Json> jsonObjects(const std::string &out) {
    std::vector<ztk::test::Json> objects;
    for (const std::string &line : linesOf(out)) {
        // The byte FF occurs nowhere in UTF-8, so a file name copied to the output as it stands
        // would show here.
        EXPECT_EQ(line.find('\xFF'), std::string::npos) << line;
        const auto o = parseJson(line);
        EXPECT_TRUE(o && o->kind == ztk::test::Json::Object) << line;
        // A line that did not parse is left out, so the result can be shorter than the output.
        // Callers assert the number of objects before they index them.
        if (o) objects.push_back(*o);
    }
    EXPECT_TRUE(!objects.empty() && objects.back().has("summary")) << out;
    if (!objects.empty() && objects.back().has("summary")) objects.pop_back();
    return objects;
}

// A string member, or "<missing>".
std::string textOf(const ztk::test::Json &o, const char *key) { return o.get(key) ? o.get(key)->text : "<missing>"; }

const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Two names that a careless conversion could confuse: one of raw bytes FF FE, the other with the
// characters U+00FF and U+00FE in proper UTF-8. The first is shown with replacement characters and
// needs a _hex member to identify the file; the second is given as it is.
TEST(HostConvert, JsonTellsNamesThatAreNotUtf8FromThoseThatAre) {
    TempDir dir;
    const std::string bytes = "x\xFF\xFE.wrd", utf8 = "x\xC3\xBF\xC3\xBE.wrd";  // the second is "x\u00FF\u00FE.wrd"
    dir.write(bytes, letter());
    dir.write(utf8, letter());
    HostResult r = convertIn(dir, {"--json", bytes, utf8});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<ztk::test::Json> objects = jsonObjects(r.out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(textOf(objects[0], "input"), "x" + replacement + replacement + ".wrd");
    // The exact bytes of the name: 78 is x, then ff and fe as they are, 2e the dot and 77 72 64
    // the letters wrd. Replaced text alone could stand for many different names.
    EXPECT_EQ(textOf(objects[0], "input_hex"), "78fffe2e777264");
    EXPECT_EQ(textOf(objects[0], "output"), "x" + replacement + replacement + ".int");
    EXPECT_EQ(textOf(objects[0], "output_hex"), "78fffe2e696e74");
    EXPECT_EQ(textOf(objects[1], "input"), utf8);
    EXPECT_EQ(textOf(objects[1], "output"), "x\xC3\xBF\xC3\xBE.int");
    // A _hex member appears only when the text differs from the name, so its presence tells a
    // reader that input or output cannot be used to open the file.
    EXPECT_FALSE(objects[1].has("input_hex") || objects[1].has("output_hex"));
    EXPECT_EQ(dir.read("x\xFF\xFE.int"), direct(letter()));
    EXPECT_EQ(dir.read("x\xC3\xBF\xC3\xBE.int"), direct(letter()));

    // Messages name the files the same way.
    r = convertIn(dir, {"--json", bytes, utf8});
    // The second run finds the outputs of the first and has no --force, so both inputs fail with a
    // message that contains the name of the output.
    objects = jsonObjects(r.out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(textOf(objects[0], "statusText"), "kept the existing x" + replacement + replacement + ".int");
    EXPECT_EQ(textOf(objects[1], "statusText"), "kept the existing x\xC3\xBF\xC3\xBE.int");
}

// Goes through the ways in which bytes can fail to be UTF-8, together with valid characters just
// beside the limits, to fix how many replacement characters each sequence gives.
TEST(HostConvert, JsonReplacesEveryByteOfAMalformedSequence) {
    struct Case {
        const char *name;
        std::string bytes;  // the file's name
        std::string text;   // as JSON gives it; "" when it is the name itself, with no _hex member
    };
    // One replacement character for each byte of a bad sequence, not one for the whole: two bytes
    // give r2, four give r4.
    const std::string r1 = replacement, r2 = r1 + r1, r3 = r2 + r1, r4 = r3 + r1;
    // The first three would all decode to '/', in more bytes than it needs. ED A0 80 and ED BF BF
    // are the first and last surrogates, U+D800 and U+DFFF; ED 9F BF is U+D7FF, just before them.
    // F4 90 80 80 would be U+110000, one beyond the last character. The different first letters
    // keep the file names distinct.
    const std::vector<Case> cases = {
        {"overlong two-byte slash", "a\xC0\xAF", "a" + r2},
        {"overlong three-byte form", "b\xE0\x80\xAF", "b" + r3},
        {"overlong four-byte form", "c\xF0\x80\x80\xAF", "c" + r4},
        {"high surrogate", "d\xED\xA0\x80", "d" + r3},
        {"low surrogate", "e\xED\xBF\xBF", "e" + r3},
        {"above U+10FFFF", "f\xF4\x90\x80\x80", "f" + r4},
        {"cut short at the end", "g\xE2\x82", "g" + r2},
        {"cut short before a letter", "h\xE2\x82z", "h" + r2 + "z"},
        {"a lone continuation byte", "i\x80j", "i" + r1 + "j"},
        {"a byte that never begins a character", "k\xF8", "k" + r1},
        {"the last character before the surrogates", "l\xED\x9F\xBF", ""},
        {"a three-byte character", "m\xE2\x82\xAC", ""},
        {"a four-byte character", "n\xF0\x9F\x98\x80", ""},
        {"U+10FFFF", "o\xF4\x8F\xBF\xBF", ""},
    };
    TempDir dir;
    std::vector<std::string> args = {"--json"};
    for (const Case &c : cases) {
        // Only the names matter here. Files that are no documents are skipped, so the run makes no
        // outputs and ends with status 0.
        dir.write(c.bytes, notPfs);
        args.push_back(c.bytes);
    }
    const HostResult r = convertIn(dir, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<ztk::test::Json> objects = jsonObjects(r.out);
    ASSERT_EQ(objects.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(objects[i], "result"), "skipped");
        if (c.text.empty()) {
            EXPECT_EQ(textOf(objects[i], "input"), c.bytes);
            EXPECT_FALSE(objects[i].has("input_hex"));
        } else {
            EXPECT_EQ(textOf(objects[i], "input"), c.text);
            ASSERT_TRUE(objects[i].has("input_hex"));
            std::string hex;
            // The bytes are taken as unsigned char because a plain char may be signed; FF would
            // then be widened to a negative int and printed with eight digits, too many for the
            // buffer of two digits and the final zero.
            for (const unsigned char b : c.bytes) {
                char two[3];
                std::snprintf(two, sizeof two, "%02x", b);
                hex += two;
            }
            EXPECT_EQ(textOf(objects[i], "input_hex"), hex);
        }
    }
}

HostCall onTerminal(std::vector<std::string> args, const std::string &directory) {
    HostCall call = hostCall(std::move(args), directory);
    call.terminalErr = true;
    return call;
}

// Runs the host with its standard error on a terminal, once plainly and once with -q. The exact
// control sequences are checked: "\r" goes back to the start of the line and "\033[K" erases from
// there to its end.
TEST(HostConvert, ProgressBarOnlyOnATerminal) {
    TempDir dir;
    std::string body;
    // 3000 lines of 42 bytes, about 126 kB.
    for (int i = 0; i < 3000; ++i) body += "A line of the letter that goes on and on.\r";
    dir.write("long.wrd", DocumentBuilder::wrd().startText().body(body).endText().build());

    const HostResult shown = runHost(onTerminal({"convert", "long.wrd"}, dir.path()));
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_NE(shown.err.find("\r[....................]   0%  long.wrd\033[K"), std::string::npos) << shown.err;
    // The bar is cleared before the message, which ends the output.
    EXPECT_NE(shown.err.find("\r\033[Klong.wrd: converted to long.int"), std::string::npos) << shown.err;

    // Without this the second run would find the output of the first and fail instead of
    // converting quietly.
    fs::remove(dir.file("long.int"));
    const HostResult quiet = runHost(onTerminal({"convert", "-q", "long.wrd"}, dir.path()));
    EXPECT_EQ(quiet.exitCode, 0);
    // -q takes away the message as well as the bar, even on a terminal.
    EXPECT_EQ(quiet.err, "");
}

// Long enough to be caught in the middle: a few MB of text.
std::string longDocument() {
    // The line has 70 bytes, so the loop stops at 85,715 lines, 6,000,050 bytes.
    std::string body;
    const std::string line = "The quick brown fox jumps over the lazy dog, and runs a long way off.\r";
    while (body.size() < 6'000'000) body += line;
    return DocumentBuilder::wrd().startText().body(body).endText().build();
}

// Waits until the conversion has made its temporary output, which has no name where the file
// system allows (the child holds it open) and a dot-name elsewhere; false when it ended first.
bool conversionStarted(ztk::test::HostProcess &process, const TempDir &dir) {
    // Linux shows an open file without a name as the path of its directory followed by "/#" and a
    // number. That path has its symbolic links resolved, so the directory must be made canonical
    // before the two can be compared.
    const std::string unnamed = fs::canonical(dir.path()).string() + "/#";
    // A limit for a host that hangs; when it passes, the result is false although the process
    // still runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (process.running() && std::chrono::steady_clock::now() < deadline) {
        for (const std::string &name : tree(dir.path()))
            if (name[0] == '.') return true;
        for (const std::string &target : process.openFiles())
            if (target.rfind(unnamed, 0) == 0) return true;
        // A short pause, since the caller still has to act while the conversion is under way; a
        // long one could sleep through the rest of it.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// The host has to look for an existing output not only at the start but also when it puts the
// finished one in place, without replacing a file that came in between.
TEST(HostConvert, AnOutputThatAppearsDuringTheConversionIsKept) {
    TempDir dir;
    dir.write("long.wrd", longDocument());
    ztk::test::HostProcess process(hostCall({"convert", "long.wrd"}, dir.path()));
    // The file may be written only once the conversion is under way. Had it been there from the
    // beginning, the host would refuse at once with the other message, the one
    // AnExistingOutputIsKeptWithoutForce expects.
    ASSERT_TRUE(conversionStarted(process, dir)) << "the conversion ended before the output could appear";
    dir.write("long.int", "written by someone else meanwhile");
    const HostResult r = process.finish();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "long.wrd: kept long.int, which appeared during the conversion; use --force to replace it\n");
    EXPECT_EQ(dir.read("long.int"), "written by someone else meanwhile");
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"long.int", "long.wrd"}));
}

TEST(HostConvert, InterruptedConversionLeavesNothingBehind) {
    TempDir dir;
    dir.write("long.wrd", longDocument());
    ztk::test::HostProcess process(hostCall({"convert", "long.wrd"}, dir.path()));
    ASSERT_TRUE(conversionStarted(process, dir)) << "the conversion ended before it could be interrupted";
    process.signal(SIGINT);
    const HostResult r = process.finish();
    // 130 is 128 + 2, the number of SIGINT, the way a shell reports a command ended by that
    // signal. The host exits by itself with this status after it has cleaned up and written its
    // message.
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(r.err, "ztkf: interrupted (0 converted, 0 skipped, 0 failed); no partial output was left behind\n");
    EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"long.wrd"});
}

// A valid document of 300 MB whose body after its first words is zeros, made sparse: in TYPE3 text
// a zero is a line end, so every byte of it is converted, into several of the stream.
void writeSparseDocument(const std::string &path) {
    ztk::test::writeFileBytes(path, DocumentBuilder::type3().startText().text("Dear Sir,").hardLineEnd().build());
    // truncate lengthens the file to 314,572,800 bytes; the added part reads as zeros and takes no
    // disk space where the file system supports sparse files. A failed ASSERT returns from this
    // function only, and the test that called it goes on.
    ASSERT_EQ(::truncate(path.c_str(), 300 << 20), 0);
}

// Measures the time from the signal to the end of the process, which must be short however much of
// the document remains. The document is large enough for the conversion to be running still when
// the signal comes.
TEST(HostConvert, ALargeConversionStopsAtOnceWhenInterrupted) {
    struct Case {
        const char *name;
        std::vector<std::string> inputs;
        std::vector<std::string> options;
        int signal;
        int exitCode;
    };
    // 143 is 128 + 15, the number of SIGTERM. The last case has two jobs, each busy with a
    // document of its own, and both must stop and clean up.
    const std::vector<Case> cases = {
        {"Ctrl-C", {"big.doc"}, {}, SIGINT, 130},
        {"SIGTERM", {"big.doc"}, {}, SIGTERM, 143},
        {"Ctrl-C of two at once", {"big.doc", "second.doc"}, {"-j", "2", "-d", "out"}, SIGINT, 130},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {"convert"};
        for (const std::string &input : c.inputs) {
            writeSparseDocument(dir.file(input));
            args.push_back(input);
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        HostCall call = hostCall(args, dir.path());
        call.deadline = std::chrono::seconds(120);
        const auto start = std::chrono::steady_clock::now();
        ztk::test::HostProcess process(call);
        // Before the host has set up its handling, a signal would simply kill it, with no message
        // and no cleaning up, and the test would fail for the wrong reason.
        ASSERT_TRUE(process.waitUntilSignalsAreTaken());
        // Counted from the start and not from now, so the wait above is part of the 300 ms. It
        // lets the conversion get well into the zeros.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(300));
        ASSERT_TRUE(process.running()) << "the conversion ended before it could be interrupted";
        // Taken just before the signal is sent, so the time includes everything the host does to
        // stop.
        const auto sent = std::chrono::steady_clock::now();
        process.signal(c.signal);
        const HostResult r = process.finish();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        std::printf("%s: exit %d after %lld ms\n", c.name, r.exitCode, static_cast<long long>(took.count()));
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // The host stops at the conversion's next callback, a hundredth of the file later; the
        // instrumented filter takes seconds for that.
        EXPECT_LT(took.count(), ztk::test::underSanitizer ? 10'000 : 1000);
        // All three counts are 0, also with two jobs: a conversion that was cut short is neither
        // converted nor failed.
        EXPECT_EQ(r.err, "ztkf: interrupted (0 converted, 0 skipped, 0 failed); no partial output was left behind\n");
        // No output, no temporary output, no spill file of the filter.
        std::vector<std::string> expected = c.inputs;
        // With -d the output directory itself may remain, but the exact listing allows nothing in
        // it.
        if (std::find(c.options.begin(), c.options.end(), "-d") != c.options.end()) expected.push_back("out/");
        // out/ was added at the end but belongs between big.doc and second.doc in the order of
        // tree().
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(tree(dir.path()), expected);
    }
}

}  // namespace
