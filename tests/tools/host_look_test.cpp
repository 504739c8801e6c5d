// ztkf show, dump and detect run as a process: what they print, and how they fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stream/readable_form.h"
#include "support/convert.h"
#include "support/document_builder.h"
#include "support/stream_text.h"
#include "support/temp_dir.h"
#include "tools/host_process.h"
#include "tools/json_check.h"

namespace {

namespace fs = std::filesystem;
using ztk::test::DocumentBuilder;
using ztk::test::HostResult;
using ztk::test::linesOf;
using ztk::test::parseJson;
using ztk::test::rec;
using ztk::test::recOpen;
using ztk::test::runHost;
using ztk::test::stream;
using ztk::test::TempDir;

// A small WRD document shared by the show, dump and detect tests. Changing it affects them all:
// the malformed-stream test needs an HF1 record in its conversion, and the JSON test reads back
// its one line of block B, its missing block A and its empty list of tab stops.
std::string letter() {
    return DocumentBuilder::wrd()
        .blockB({"Page *1*"})
        .startText()
        .text("Dear Sir,")
        .hardLineEnd()
        .text("Yours")
        .hardLineEnd()
        .endText()
        .build();
}

// Converts through the test helper instead of the ztkf command, which gives the expected side of a
// comparison. A nonzero status is reported with EXPECT because the ASSERT macros return without a
// value and so cannot be used in a function that returns a string; the output is handed back even
// then.
std::string direct(const std::string &document) {
    const ztk::test::Conversion c = ztk::test::convert(document);
    EXPECT_EQ(c.status, 0);
    return c.output;
}

// Runs the tool with the test's own directory passed as the place to run in, so arguments and
// messages can use bare names such as "doc". The strings are taken by value and moved into the
// call. Repeated runs in one directory are fine, since create_directories accepts a folder that
// already exists.
HostResult runIn(const TempDir &dir, std::vector<std::string> args, std::string input = "") {
    fs::create_directories(dir.file("tmp"));
    ztk::test::HostCall call = ztk::test::hostCall(std::move(args), dir.path());
    call.input = std::move(input);
    // Temporary files are steered into a folder that belongs to this test alone; without that, the
    // checks that the folder is empty after a run would prove nothing.
    call.environment = {"TMPDIR=" + dir.file("tmp")};
    return runHost(call);
}

// The expected output is built by the library's own formatter from a direct conversion, so this
// test shows that the command and the library agree. The literal look of each line is pinned
// separately by the dump test over all the record kinds.
TEST(HostShow, PrintsTheStreamOfTheDocument) {
    const std::vector<std::pair<const char *, std::string>> documents = {
        {"wrd letter", letter()},
        {"gerbil memo", DocumentBuilder::gerbil().gerbilBlockA({"Memo"}, 'R', "BU").startText().text("To all").hardLineEnd().endText().build()},
    };
    for (const auto &[name, document] : documents) {
        SCOPED_TRACE(name);
        TempDir dir;
        dir.write("doc", document);
        HostResult r = runIn(dir, {"show", "doc"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, ztkf::readableForm(direct(document)));
        EXPECT_EQ(r.err, "");

        // The second run shares the directory with the first, so the emptiness check after it
        // covers what either run may have left behind.
        r = runIn(dir, {"show", "--json", "doc"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, ztkf::jsonForm(direct(document)));
        // The conversion went to a temporary file, and that is gone.
        EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
    }
}

// The exit code is 1 in each case, whatever status the message names: status 9 for a document that
// does not fit and status 1 for a file that cannot be opened both end the process with 1. Standard
// output has to stay empty, so a caller never takes part of a result for a whole one.
TEST(HostShow, Failures) {
    struct Case {
        const char *name;
        std::string document;  // "" for no file at all
        std::string err;
    };
    const std::vector<Case> cases = {
        {"no PFS document", "just some text\n", "doc: not a PFS document of a recognised family (status 9)\n"},
        {"first line without a page mark", DocumentBuilder::wrd().text("x").endText().build(),
         "doc: a WRD document whose header or first line does not fit its family (status 9); "
         "the file may be damaged; ztkf detect shows what its header holds\n"},
        {"no file", "", "doc: the input cannot be opened: No such file or directory (status 1); "
                        "check its name and that you may read it\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new directory. If it were shared, the "no file" case would find the
        // "doc" written by the case before it and the open would succeed.
        TempDir dir;
        if (!c.document.empty()) dir.write("doc", c.document);
        const HostResult r = runIn(dir, {"show", "doc"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // A conversion that fails must clear up its temporary file just as a successful one does.
        EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
    }
}

// One piece of a stream and the line that dump must print for it, held without the closing
// newline; the test adds that when it joins the lines.
struct RecordLine {
    std::string bytes;
    std::string line;
};

// A record of every kind the filter writes, with parameters of the shapes it gives them.
std::vector<RecordLine> everyRecordKind() {
    // Twenty equal parameters serve as the building block for the two long records: STB gets the
    // set twice, 20 + 20 = 40 parameters, and NTB gets it once with 32 more, 52 in all.
    const std::vector<std::string> set(20, "00");
    std::vector<std::string> stb = set, ntb = set;
    stb.insert(stb.end(), set.begin(), set.end());
    for (int i = 0; i < 32; ++i) ntb.push_back("00");
    // Builds the printed form, with bars between parameters: two parts "00" and "00" give "00|00".
    // The bar is left out only while the result is still empty, which works because no part passed
    // here is empty.
    const auto join = [](const std::vector<std::string> &parts) {
        std::string s;
        for (const std::string &p : parts) s += (s.empty() ? "" : "|") + p;
        return s;
    };
    // Builds the byte form of a record whose parameters come in a vector: ESC GS, the code, each
    // parameter followed by US, then RS. US ends a parameter and does not merely separate two, so
    // the last one carries it as well.
    const auto params = [](const std::string &code, const std::vector<std::string> &parts) {
        std::string s = "\x1B\x1D" + code;
        for (const std::string &p : parts) s += p + '\x1F';
        return s + '\x1E';
    };
    // Order matters, because the test joins these entries into one stream. DID has to come first,
    // or dump would warn on standard error, which the test expects to be empty. The two text
    // entries each stand between records, so each is a run of its own. Some shapes to keep: the
    // digits of HEX07 follow the code directly and print as "~07", an empty last parameter leaves
    // a trailing bar as in PWV, and the bytes 0x82 and 0x0C in text print as escapes.
    return {
        {rec("DID", "8"), "<DID 8>"},
        {rec("ERJ"), "<ERJ>"},
        {rec("RSM", "0", "0", "10", "75"), "<RSM 0|0|10|75>"},
        {rec("SFL", "0", "0", "66", "60"), "<SFL 0|0|66|60>"},
        {rec("STP", "0", "3"), "<STP 0|3>"},
        {rec("SBP", "3"), "<SBP 3>"},
        {rec("TBT", "2", "00", "10"), "<TBT 2|00|10>"},
        {params("STB", stb), "<STB " + join(stb) + ">"},
        {params("NTB", ntb), "<NTB " + join(ntb) + ">"},
        {rec("HF2", "00", "0", "10", "75", "0", "02"), "<HF2 00|0|10|75|0|02>"},
        {"Page ", "\"Page \""},
        {rec("PPN"), "<PPN>"},
        {rec("HNL"), "<HNL>"},
        {rec("HFX", "06", "04"), "<HFX 06|04>"},
        {rec("HF1", "02", "0", "10", "75", "0", "64"), "<HF1 02|0|10|75|0|64>"},
        {rec("PWV", "WRD PC", "1.00", "0", "00", "00", ""), "<PWV WRD PC|1.00|0|00|00|>"},
        {rec("PDV", "draft"), "<PDV draft>"},
        {rec("CTX", "0", "27", "25"), "<CTX 0|27|25>"},
        {rec("ECT"), "<ECT>"},
        {rec("AFR", "0", "60", "5"), "<AFR 0|60|5>"},
        {rec("STM", "5", "0"), "<STM 5|0>"},
        {rec("TAB"), "<TAB>"},
        {rec("DTB", "1"), "<DTB 1>"},
        {rec("RSP", "4"), "<RSP 4>"},
        {rec("SPF", "2"), "<SPF 2>"},
        {rec("SNL"), "<SNL>"},
        {rec("SNP"), "<SNP>"},
        {rec("SOD"), "<SOD>"},
        {rec("HNP"), "<HNP>"},
        {rec("HEX07"), "<HEX ~07>"},
        {rec("ITR", "*note*"), "<ITR *note*>"},
        {rec("IGR", "*GRAPH 1*"), "<IGR *GRAPH 1*>"},
        {rec("FIC", "*JOIN a*"), "<FIC *JOIN a*>"},
        {rec("PCD", "*P 27*"), "<PCD *P 27*>"},
        {rec("BRJ"), "<BRJ>"},
        {rec("BUL"), "<BUL>"}, {rec("EUL"), "<EUL>"},
        {rec("BBT"), "<BBT>"}, {rec("EBT"), "<EBT>"},
        {rec("ITO"), "<ITO>"}, {rec("ITF"), "<ITF>"},
        {rec("SPS"), "<SPS>"}, {rec("EPS"), "<EPS>"},
        {rec("SBS"), "<SBS>"}, {rec("EBS"), "<EBS>"},
        {rec("UCS", "82"), "<UCS 82>"},
        {rec("NBR"), "<NBR>"},
        {std::string("caf\x82\x0C", 5), "\"caf\\x82\\x0C\""},
        {rec("EOD"), "<EOD>"},
    };
}

// Joins all the entries into one stream and expects their lines joined in the same order, so a
// record that swallows its neighbour or gets split shows up as a difference in the whole output.
TEST(HostDump, EveryRecordKindOnItsLine) {
    std::string bytes, lines;
    const std::vector<RecordLine> records = everyRecordKind();
    for (const RecordLine &r : records) {
        bytes += r.bytes;
        lines += r.line + "\n";
    }
    TempDir dir;
    dir.write("all.int", bytes);
    // The same bytes arrive in three ways: from a named file, from "-", and with no operand at
    // all, which also means standard input. The first entry spells out its type because nested
    // braces alone give the loop nothing to deduce an element type from.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"dump", "all.int"}, {"dump", "-"}, {"dump"}}) {
        SCOPED_TRACE(args.size() > 1 ? args[1] : "no file");
        // Standard input is left empty when a file is named, so that run can only pass if the
        // output really came from the file.
        const HostResult r = runIn(dir, args, args.size() > 1 && args[1] == "all.int" ? "" : bytes);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, lines);
        EXPECT_EQ(r.err, "");
    }

    const HostResult json = runIn(dir, {"dump", "--json", "all.int"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const std::vector<std::string> objects = linesOf(json.out);
    // Checked with ASSERT because the loop below uses one index for both lists: the JSON form must
    // give one object per line and one line per record or run of text.
    ASSERT_EQ(objects.size(), records.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const auto o = parseJson(objects[i]);
        ASSERT_TRUE(o) << objects[i];
        // The expected plain line tells which kind of object to look for: text lines open with a
        // quote, record lines with "<".
        const bool isText = records[i].line[0] == '"';
        EXPECT_TRUE(o->has(isText ? "text" : "record")) << objects[i];
        if (!isText) {
            // Skips the "<" and takes the three-letter code, so "<DID 8>" gives "DID" and "<HEX
            // ~07>" gives "HEX" without its digits.
            EXPECT_EQ(o->get("record")->text, records[i].line.substr(1, 3));
        }
    }
}

// A broken stream is still printed with its errors in place, yet the process exits with 1 and
// repeats the first break on standard error. Both halves matter: the output helps to find the
// damage, and the exit code tells a script about it.
TEST(HostDump, MalformedStreamsShowAsFarAsTheyGo) {
    const std::string whole = direct(letter());
    const std::size_t hf1 = whole.find("\x1B\x1DHF1");
    // The position is used as a cut point and in expected messages below, so the test stops here
    // if the conversion holds no HF1 record.
    ASSERT_NE(hf1, std::string::npos);
    struct Case {
        const char *name;
        std::string bytes;
        std::string message;  // of the first break
        // Where the break is noticed, which need not be where the damaged record begins; the
        // message names that start separately.
        std::size_t offset;
    };
    // The offsets follow from the bytes. A DID record with "8" takes 8: ESC, GS, three letters,
    // the digit, US and RS. In the second case "a" is then at 8 and the lone ESC at 9. In the
    // third, HNL opens at 8 and takes 5 bytes without its RS, so the next record is met at 13. The
    // first case keeps 9 bytes of HF1, so the stream ends at hf1 + 9.
    const std::vector<Case> cases = {
        {"cut in a record", whole.substr(0, hf1 + 9),
         "record \"HF1\" (from offset " + std::to_string(hf1) + ") is cut short by the end of the stream", hf1 + 9},
        {"ESC without GS", stream({rec("DID", "8"), "a\x1BZb", rec("EOD")}), "ESC without GS", 9},
        {"record without RS", stream({rec("DID", "8"), recOpen("HNL"), rec("EOD")}),
         "record \"HNL\" (from offset 8) has no RS before the next record", 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("broken.int", c.bytes);
        const HostResult r = runIn(dir, {"dump", "broken.int"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, ztkf::readableForm(c.bytes));
        const std::string errorLine = "!! offset " + std::to_string(c.offset) + ": " + c.message;
        // The newlines on both sides make sure the error stands on a line of its own, after at
        // least one line of ordinary output.
        EXPECT_NE(r.out.find("\n" + errorLine + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "ztkf dump: broken.int is malformed at offset " + std::to_string(c.offset) + ": " +
                             c.message + "\n");
    }
}

// Lacking a DID record is only worth a warning: plain text is dumped as one run, its newline shown
// as an escape, and the exit code stays 0. A file that cannot be read is a failure and gives 1.
TEST(HostDump, FilesThatAreNoStream) {
    TempDir dir;
    dir.write("notes.txt", "just text\n");
    HostResult r = runIn(dir, {"dump", "notes.txt"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "\"just text\\x0A\"\n");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the warning may change without breaking it.
    EXPECT_EQ(r.err.rfind("ztkf dump: notes.txt does not begin with a DID record", 0), 0u) << r.err;

    r = runIn(dir, {"dump", "missing.int"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ztkf dump: missing.int cannot be read: No such file or directory\n");
}

// Compares the complete summary, column spacing included, so any change to the wording or layout
// of detect has to be made here too.
TEST(HostDetect, SummariesOfEachFamily) {
    struct Case {
        const char *name;
        std::string document;
        std::string text;
    };
    // The derived figures can be checked by hand. Margins 8 and 70 leave 62 columns, and 66 lines
    // less 4 and 2 leave 60; the long page gives 32768 - 3 - 3 = 32762. The tab set at 0 is not
    // listed, while the gerbil tab at 150 is, although the right margin is 140. Release 258 keeps
    // its family and full summary, and only the confidence line says that the header does not fit.
    const std::vector<Case> cases = {
        {"wrd with tabs, blocks and version texts",
         DocumentBuilder::wrd('2')
             .margins(8, 70)
             .page(66, 4, 2)
             .tab(16)
             .tab(0)
             .tab(40, true)
             .blockA({"ACME Ltd", "Harbour Road"}, 1)
             .blockB({"Page *1*"}, -2)
             .pwv(12, 1, 2, "PW 2")
             .pdv("draft")
             .startText()
             .endText()
             .build(),
         "doc: PFS:Write ver C (WRD family, first release)\n"
         "  PRONOM        fmt/1414\n"
         "  MIME type     application/x-pfs-write\n"
         "  confidence    signature and header\n"
         "  type          \"WRD PC\", version \"2.00\"\n"
         "  margins       left 8, right 70 (62 columns)\n"
         "  page          66 lines: top 4, bottom 2, 60 lines of text\n"
         "  tab stops     16, 40 decimal\n"
         "  block A       \"ACME Ltd\" / \"Harbour Road\" (placement 1)\n"
         "  block B       \"Page *1*\" (placement -2)\n"
         "  PWV           number 12, text \"PW 2\"\n"
         "  PDV           \"draft\"\n"},
        {"TYPE4 with a long page",
         DocumentBuilder::type4().longPage(1, 100000).blockA({"Head"}, 0, 0x83).blockMargins(5, 60, 6, 61).build(),
         "doc: PFS:Professional Write 2.0 (TYPE3 family, later release)\n"
         "  PRONOM        x-fmt/353\n"
         "  MIME type     application/x-professional-write\n"
         "  confidence    signature and header\n"
         "  type          \"TYPE 4\", version \"2.00\"\n"
         "  margins       left 10, right 75 (65 columns)\n"
         "  page          32768 lines (long page): top 3, bottom 3, 32762 lines of text\n"
         "  tab stops     set in the text\n"
         "  block A       \"Head\" (placement 0, underline, bold, margins 5 and 60)\n"
         "  block B       none\n"
         "  PWV           number 0, text \"\"\n"
         "  PDV           none\n"},
        {"gerbil, packed tab line",
         DocumentBuilder::gerbil(3, true).margins(0, 140).gerbilTab(6).gerbilTab(150).gerbilBlockB({"p. *1*"}, 'R', "UB").build(),
         "doc: PFS:First Choice 2.00 (GERBIL family, later release)\n"
         "  PRONOM        fmt/1283\n"
         "  MIME type     application/x-first-choice\n"
         "  confidence    signature and header\n"
         "  signature     \"GERBILDOC2\", release number 3\n"
         "  margins       left 0, right 140 (140 columns)\n"
         "  page          66 lines: top 3, bottom 3, 60 lines of text\n"
         "  tab stops     6, 150\n"
         "  block A       none\n"
         "  block B       \"p. *1*\" (alignment \"R\", style \"UB\")\n"},
        {"gerbil beyond its release", DocumentBuilder::gerbil().release(258).build(),
         "doc: PFS:First Choice 1.03 (GERBIL family, first release)\n"
         "  PRONOM        fmt/1282\n"
         "  MIME type     application/x-first-choice\n"
         "  confidence    signature only: its header does not fit (its release number is above 2)\n"
         "  signature     \"GERBILDOC \", release number 258\n"
         "  margins       left 10, right 75 (65 columns)\n"
         "  page          66 lines: top 3, bottom 3, 60 lines of text\n"
         "  tab stops     none\n"
         "  block A       none\n"
         "  block B       none\n"},
        {"no PFS document", std::string(2000, 'x'), "doc: not a PFS document\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("doc", c.document);
        const HostResult r = runIn(dir, {"detect", "doc"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.text);
    }
}

// Checks the naming of each family and release in three forms: the plain text for a file, the
// plain text for standard input, and JSON. WRD PC and TYPE 2 documents are expected to give the
// same product and identifiers.
TEST(HostDetect, NamesTheProductOfEachFamily) {
    struct Case {
        const char *name;
        std::string document;
        std::string product, productRelease, pronom, mime;
        std::string head;  // the first line without the file's name
    };
    const std::vector<Case> cases = {
        {"WRD PC", DocumentBuilder::wrd().build(), "PFS:Write", "PFS:Write ver C", "fmt/1414",
         "application/x-pfs-write", "PFS:Write ver C (WRD family, first release)"},
        {"TYPE 2", DocumentBuilder::type2().build(), "PFS:Write", "PFS:Write ver C", "fmt/1414",
         "application/x-pfs-write", "PFS:Write ver C (WRD family, first release)"},
        {"TYPE 3", DocumentBuilder::type3().build(), "Professional Write", "PFS:Professional Write 1.0", "x-fmt/353",
         "application/x-professional-write", "PFS:Professional Write 1.0 (TYPE3 family, first release)"},
        {"TYPE 4", DocumentBuilder::type4().build(), "Professional Write", "PFS:Professional Write 2.0", "x-fmt/353",
         "application/x-professional-write", "PFS:Professional Write 2.0 (TYPE3 family, later release)"},
        {"GERBILDOC release 0", DocumentBuilder::gerbil().build(), "First Choice", "PFS:First Choice 1.03", "fmt/1282",
         "application/x-first-choice", "PFS:First Choice 1.03 (GERBIL family, first release)"},
        {"GERBILDOC2 release 3", DocumentBuilder::gerbil(3, true).build(), "First Choice", "PFS:First Choice 2.00",
         "fmt/1283", "application/x-first-choice", "PFS:First Choice 2.00 (GERBIL family, later release)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("doc", c.document);
        HostResult r = runIn(dir, {"detect", "doc"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> lines = linesOf(r.out);
        // Guards the four fixed lines read by index below; what follows them differs between
        // families.
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "doc: " + c.head);
        EXPECT_EQ(lines[1], "  PRONOM        " + c.pronom);
        EXPECT_EQ(lines[2], "  MIME type     " + c.mime);
        EXPECT_EQ(lines[3], "  confidence    signature and header");

        // Standard input, a pipe here, says the same of the same bytes.
        r = runIn(dir, {"detect", "-"}, c.document);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        ASSERT_FALSE(linesOf(r.out).empty());
        EXPECT_EQ(linesOf(r.out)[0], "standard input: " + c.head);

        // A file and standard input in one call must give two objects in the order of the
        // arguments, so the first can be held against the second.
        r = runIn(dir, {"detect", "--json", "doc", "-"}, c.document);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> objects = linesOf(r.out);
        ASSERT_EQ(objects.size(), 2u);
        const auto named = parseJson(objects[0]), piped = parseJson(objects[1]);
        ASSERT_TRUE(named && piped) << r.out;
        // JSON keeps the operand as it was typed, whereas the plain form writes "standard input".
        EXPECT_EQ(piped->get("file")->text, "-");
        for (const auto &o : {named, piped}) {
            EXPECT_TRUE(o->get("recognised")->boolean);
            EXPECT_EQ(o->get("product")->text, c.product);
            EXPECT_EQ(o->get("productRelease")->text, c.productRelease);
            EXPECT_EQ(o->get("pronom")->text, c.pronom);
            EXPECT_EQ(o->get("mime")->text, c.mime);
            EXPECT_EQ(o->get("confidence")->text, "signature and header");
            EXPECT_EQ(o->get("size")->number, static_cast<double>(c.document.size()));
            // A SHA-256 digest has 32 bytes, written as two hex digits each. Its value is not
            // fixed here, only its length and, below, that the file and the pipe agree on it.
            EXPECT_EQ(o->get("sha256")->text.size(), 64u);
        }
        EXPECT_EQ(named->get("sha256")->text, piped->get("sha256")->text);
    }

    // A header that does not fit its family is told apart from one that does.
    TempDir dir;
    dir.write("doc", DocumentBuilder::gerbil().release(258).build());
    const HostResult r = runIn(dir, {"detect", "--json", "doc"});
    const auto o = parseJson(linesOf(r.out).at(0));
    ASSERT_TRUE(o) << r.out;
    // The plain form puts all of this on its confidence line; JSON spreads it over three members,
    // with the cause alone in "misfit".
    EXPECT_EQ(o->get("confidence")->text, "signature only");
    EXPECT_FALSE(o->get("headerFits")->boolean);
    EXPECT_EQ(o->get("misfit")->text, "its release number is above 2");
}

// Anything that is not recognised gets a reason and exit code 0. The reason depends on length:
// nothing at all, too short to hold a header (1023 bytes still is), or long enough but without a
// match.
TEST(HostDetect, SaysWhatAStrangerIs) {
    // The 2000 characters of text make the document long enough to be cut at 1023 bytes, and leave
    // the altered copy too long to be turned away for its size.
    const std::string gerbil = DocumentBuilder::gerbil().startText().text(std::string(2000, 'x')).endText().build();
    std::string unreleased = gerbil;
    unreleased[0x1F8] = 4;  // a GERBIL signature, and a release byte no release has
    struct Case {
        const char *name;
        // An empty string means an empty file here, which is written like the others; in the show
        // failures it means that no file exists.
        std::string bytes;
        std::string words;
        std::string sha256;  // "" where no known value is checked
    };
    // The digests given are the well-known SHA-256 values for the empty message, "abc" and a
    // million times "a", so they check the hashing against something outside this program.
    const std::vector<Case> cases = {
        {"empty", "", "empty, not a PFS document",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"three bytes", "abc", "too short to be a PFS document (3 bytes)",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a document cut within its header", gerbil.substr(0, 1023), "too short to be a PFS document (1023 bytes)", ""},
        {"text", std::string(2000, 'x'), "not a PFS document", ""},
        {"a release byte past the last release", unreleased, "not a PFS document", ""},
        // Longer than one read of a file and than one of a pipe: the digest covers every piece.
        {"a million bytes", std::string(1'000'000, 'a'), "not a PFS document",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("doc", c.bytes);
        HostResult r = runIn(dir, {"detect", "doc"});
        EXPECT_EQ(r.exitCode, 0) << r.err;  // a stranger is an answer, not a failure
        EXPECT_EQ(r.out, "doc: " + c.words + "\n");

        r = runIn(dir, {"detect", "-"}, c.bytes);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "standard input: " + c.words + "\n");

        r = runIn(dir, {"detect", "--json", "doc", "-"}, c.bytes);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> objects = linesOf(r.out);
        ASSERT_EQ(objects.size(), 2u);
        for (const std::string &line : objects) {
            const auto o = parseJson(line);
            ASSERT_TRUE(o) << line;
            EXPECT_FALSE(o->get("recognised")->boolean);
            // The JSON reason must be word for word what the plain form prints after the name.
            EXPECT_EQ(o->get("reason")->text, c.words);
            EXPECT_EQ(o->get("size")->number, static_cast<double>(c.bytes.size()));
            if (!c.sha256.empty()) {
                EXPECT_EQ(o->get("sha256")->text, c.sha256);
            }
        }
    }
}

// One operand that cannot be read must not stop the others: each gets its answer in the order
// given, and the exit code reports the trouble at the end.
TEST(HostDetect, SeveralFilesAndJson) {
    TempDir dir;
    dir.write("letter.wrd", letter());
    dir.write("notes.txt", "text");
    fs::create_directory(dir.file("folder"));
    HostResult r = runIn(dir, {"detect", "letter.wrd", "missing", "folder", "notes.txt"});
    EXPECT_EQ(r.exitCode, 1);  // some could not be read
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "letter.wrd: PFS:Write ver C (WRD family, first release)");
    // The letter's summary takes several lines and the other three operands one each, so those are
    // counted from the end, whatever the length of the summary.
    EXPECT_EQ(lines[lines.size() - 3], "missing: cannot be read: No such file or directory");
    EXPECT_EQ(lines[lines.size() - 2], "folder: a directory, not a regular file");
    EXPECT_EQ(lines.back(), "notes.txt: too short to be a PFS document (4 bytes)");

    r = runIn(dir, {"detect", "letter.wrd", "notes.txt"});
    EXPECT_EQ(r.exitCode, 0);  // a stranger is an answer, not a failure

    r = runIn(dir, {"detect", "--json", "letter.wrd", "notes.txt", "missing"});
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> objects = linesOf(r.out);
    // The missing file still gets an object, with "error" in it, so objects can be matched to
    // operands by position.
    ASSERT_EQ(objects.size(), 3u);
    const auto doc = parseJson(objects[0]), stranger = parseJson(objects[1]), missing = parseJson(objects[2]);
    ASSERT_TRUE(doc && stranger && missing);
    EXPECT_EQ(doc->get("family")->text, "WRD");
    EXPECT_EQ(doc->get("release")->text, "first");
    // The letter sets neither margins nor page size, so 10 and 60 come from the defaults of the
    // document builder.
    EXPECT_EQ(doc->get("leftMargin")->number, 10);
    EXPECT_EQ(doc->get("textLines")->number, 60);
    // An absent block is present in the JSON as null, while having no tab stops gives an empty
    // array.
    EXPECT_EQ(doc->get("blockA")->kind, ztk::test::Json::Null);
    ASSERT_EQ(doc->get("blockB")->get("lines")->items.size(), 1u);
    EXPECT_EQ(doc->get("blockB")->get("lines")->items[0].text, "Page *1*");
    EXPECT_EQ(doc->get("tabStops")->items.size(), 0u);
    EXPECT_FALSE(stranger->get("recognised")->boolean);
    EXPECT_EQ(missing->get("error")->text, "No such file or directory");

    // A name that is not UTF-8 comes with its exact bytes.
    dir.write("caf\xE9.txt", "text");
    r = runIn(dir, {"detect", "--json", "caf\xE9.txt"});
    const auto latin1 = parseJson(linesOf(r.out).at(0));
    ASSERT_TRUE(latin1);
    // The byte 0xE9 would open a longer UTF-8 sequence, but a full stop follows it, so it is
    // replaced by U+FFFD, whose UTF-8 form is EF BF BD. The name is then valid JSON text but no
    // longer opens the file.
    EXPECT_EQ(latin1->get("file")->text, "caf\xEF\xBF\xBD.txt");
    ASSERT_TRUE(latin1->has("file_hex"));
    // Two hex digits for each byte of the real name: 63 61 66 is "caf", e9 the odd byte, and 2e 74
    // 78 74 is ".txt".
    EXPECT_EQ(latin1->get("file_hex")->text, "636166e92e747874");
}

}  // namespace
