// Documents built to push every limit: huge lines, blocks, runs and counts, and files cut short.
//
// Each must convert with a status bad input can cause, give back every heap block, leave no
// temporary file, and lose none of the text it was given.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "entry/driver.h"
#include "hostile/hostile_documents.h"
#include "support/document_builder.h"
#include "support/temp_dir.h"

namespace ztk::test {
namespace {

using hostile::skippedBlock;

// Gathers what one conversion leaves behind, so the tests can judge it after the call: the status,
// the files it left and the counters kept by the platform hooks.
struct Result {
    int status = 0;
    bool outputExists = false;
    std::string output;
    std::vector<std::string> stray;
    std::size_t blocksOut = 0;
    long opens = 0;  // 3 for the document and the output, more when spill files were made
};

// Runs the document with a directory and hooks of its own, so that files and counts of one case
// can't leak into the next. The counters are read after the call has returned, when every block
// should be back.
Result convertInDir(const std::string &document, std::size_t spillMemory) {
    TempDir dir;
    dir.write("doc.pfs", document);
    PlatformHooks hooks;
    hooks.spillMemory = spillMemory;
    Result r;
    r.status = convertDocument(dir.file("doc.pfs").c_str(), dir.file("out.int").c_str(), "", nullptr, &hooks);
    r.blocksOut = hooks.blocksOut;
    r.opens = hooks.openCalls;
    // Only two names are expected here: the document, which is passed over, and the output.
    // Whatever else is listed, a spill file for instance, is stray.
    for (const std::string &name : dir.entries()) {
        if (name == "out.int") {
            r.outputExists = true;
            r.output = dir.read(name);
        } else if (name != "doc.pfs") {
            r.stray.push_back(name);
        }
    }
    return r;
}

// Counts matches that don't overlap, since the search goes on behind each match: "aa" is found
// twice in "aaaa", not three times. The needle must not be empty, or the search would stay at one
// place.
std::size_t occurrences(const std::string &haystack, const std::string &needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

std::string rec(const std::string &code) { return "\x1B\x1D" + code + "\x1E"; }

// The literal is split after \x1D because a hex escape takes every hex digit that follows: the D
// of DID would become part of it.
const std::string DID = "\x1B\x1D" "DID8\x1F\x1E";
constexpr std::size_t MEGABYTE = 1000000;

// The text of the document is all in the output: what a check of a case looks for.
using OutputCheck = std::function<void(const std::string &output)>;

// The last two members have defaults, so that a case names them only when it is about spilling.
// The document is built in full beforehand; the check gets the output alone.
struct LimitCase {
    std::string name;
    std::string document;
    OutputCheck check;
    bool spills = false;  // the conversion goes through temporary files
    std::size_t spillMemory = DEFAULT_SPILL_MEMORY;
};

// The count must be exact, so text written twice after a take-back fails just as lost text does.
// The piece is captured by value because the check outlives this call.
OutputCheck holds(const std::string &piece, std::size_t times) {
    return [piece, times](const std::string &output) { EXPECT_EQ(occurrences(output, piece), times) << piece; };
}

// TYPE 3 and TYPE 4 share one family number and differ only in the later flag; WRD ignores the
// flag.
DocumentBuilder layout(int family, bool later) {
    if (family == FAMILY_GERBIL) return DocumentBuilder::gerbil(later ? 3 : 0, later);
    if (family == FAMILY_TYPE3) return later ? DocumentBuilder::type4() : DocumentBuilder::type3();
    return DocumentBuilder::wrd();
}

std::vector<LimitCase> limitCases() {
    std::vector<LimitCase> cases;
    const struct {
        const char *name;
        int family;
        bool later;
    } layouts[] = {{"WRD", FAMILY_WRD, false},
                   {"TYPE 3", FAMILY_TYPE3, false},
                   {"TYPE 4", FAMILY_TYPE3, true},
                   {"Gerbil", FAMILY_GERBIL, false}};
    for (const auto &l : layouts) {
        // With neither a line end nor an end-of-text byte, the input runs out in the middle of the
        // line.
        cases.push_back({std::string("a 1 MB line without a line end, ") + l.name,
                         layout(l.family, l.later).startText().text(std::string(MEGABYTE, 'a')).build(),
                         [](const std::string &out) {
                             // Counting single letters holds however the output breaks the line
                             // up, but it needs the rest of the output to be free of a small 'a'.
                             EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), 'a')), MEGABYTE);
                         }});
    }

    // Spacing changes, margin and stop changes and skipped blocks, all in one line.
    {
        DocumentBuilder doc = DocumentBuilder::type4();
        doc.startText().text("before");
        for (int i = 0; i < 10000; ++i) {
            // Each of the five kinds comes up 2000 times. The spacing goes to 2 and back to 1 in
            // every round, so each spacing block is a real change.
            switch (i % 5) {
            case 0: doc.spacingBlock(2); break;
            case 1: doc.spacingBlock(1); break;
            case 2: doc.marginBlock(5, 70, {20, 30}, {40}); break;
            case 3: doc.marginBlock(10, 75); break;
            default: doc.body(skippedBlock(6)); break;
            }
        }
        doc.text("after").lineEnd().endText();
        cases.push_back({"10000 format blocks inside one line", doc.build(), [](const std::string &out) {
                             // Two of every five blocks set the spacing: 10000 / 5 x 2 = 4000
                             // records, none merged or dropped.
                             EXPECT_EQ(occurrences(out, "\x1B\x1DSPF"), 4000u);
                             EXPECT_NE(out.find("after"), std::string::npos);
                         }});
    }

    // Spill memory of 0 sends every stored chunk to a file, so even this size must spill.
    cases.push_back({"a 100 KB paragraph whose tab table is rewritten through a spill file",
                     hostile::indentedParagraph(1700), holds("of a long indented paragraph", 1700), true, 0});
    // Keeps the default spill memory, so the paragraph must stay larger than that: 20000 lines of
    // about 60 bytes. If the default grows past it, no file is made and the check on opens fails.
    cases.push_back({"a 1.2 MB paragraph whose rewrite outgrows the spill memory",
                     hostile::indentedParagraph(20000), holds("of a long indented paragraph", 20000), true});
    // Eight blocks of 255 bytes are 2040 bytes a line, about twice what the stack holds.
    cases.push_back({"push-back beyond 1024 bytes on every line", hostile::pushBackBeyondStack(40),
                     holds("ends here", 40)});

    // The two ends of the int16_t range, and a count between them.
    for (int16_t count : {int16_t{32767}, int16_t{-32768}, int16_t{79}}) {
        cases.push_back({"tab count " + std::to_string(count),
                         DocumentBuilder::wrd().tabCount(count).startText().text("x").lineEnd().endText().build(),
                         holds("x", 1)});
    }

    // Every length byte of the headers at 255: the running-block lines, the PWV and PDV texts, and
    // in the text format blocks of 255 bytes, one of them claiming 255 stops of each kind.
    {
        DocumentBuilder doc = DocumentBuilder::wrd();
        for (std::size_t at : {0x148u, 0x192u, 0x1E4u, 0x22Eu, 0x292u, 0x2E4u}) doc.set8(at, 255);
        cases.push_back({"every length byte 255, WRD", doc.startText().text("body").lineEnd().endText().build(),
                         holds("body", 1)});
    }
    {
        DocumentBuilder doc = DocumentBuilder::gerbil();
        for (std::size_t at : {0x01Cu, 0x06Eu, 0x0C0u, 0x112u}) doc.set8(at, 255);
        cases.push_back({"every length byte 255, Gerbil", doc.text("body").lineEnd().endText().build(),
                         holds("body", 1)});
    }
    {
        DocumentBuilder doc = DocumentBuilder::type4();
        for (std::size_t at : {0x148u, 0x192u, 0x1E4u, 0x22Eu, 0x292u, 0x2E4u}) doc.set8(at, 255);
        std::string stops = "\x07\xFF\x01\x05\x46\xFF\xFF";
        // Fills the block from 7 bytes to 255 with 248 more, far fewer than the columns claimed.
        // Even places hold their own index, at most 246, so it fits a byte; odd ones hold 0xFF.
        for (int i = 0; stops.size() < 255; ++i) stops += static_cast<char>(i % 2 ? 0xFF : i);
        // Built from a list of characters because a string literal would end at its first zero
        // byte.
        std::string spacing = {'\x07', '\xFF', '\x00', '\x00', '\x02'};
        spacing.resize(255, '\x01');
        // The stop lists claim 510 columns and so read on past their block, over the next line
        // and the spacing block: only the last line is sure to stay text.
        doc.startText().body(stops).text("one").lineEnd().body(spacing).text("two").lineEnd();
        doc.body(skippedBlock(255)).text("three").lineEnd().endText();
        cases.push_back({"every length byte 255, TYPE 4 with 255-byte format blocks", doc.build(), holds("three", 1)});
    }

    cases.push_back({"100000 asterisks",
                     DocumentBuilder::wrd().startText().text(std::string(100000, '*')).lineEnd().endText().build(),
                     [](const std::string &out) { EXPECT_EQ(std::count(out.begin(), out.end(), '*'), 100000); }});
    {
        std::string pairs;
        // 0xE2 is 'b' (0x62) with the high bit set; the byte behind it is the attribute.
        for (int i = 0; i < 50000; ++i) pairs += "\xE2\x02";  // 'b' in bold
        cases.push_back({"50000 attribute pairs in one run",
                         DocumentBuilder::wrd().startText().body(pairs).text("x").lineEnd().endText().build(),
                         [](const std::string &out) {
                             // The whole run must stand between one opening and one closing
                             // record, with the plain x outside: the attribute is not opened anew
                             // for each letter.
                             EXPECT_EQ(occurrences(out, rec("BBT") + std::string(50000, 'b') + rec("EBT") + "x"), 1u);
                         }});
        // Two asterisks open the run: the command behind them is beyond what can be taken back.
        std::string commandRun;
        // Gives each letter the high bit and the same attribute byte, so '*' (0x2A) becomes 0xAA
        // 0x02 and the command is part of the bold run.
        for (char c : std::string("*NEW*")) commandRun += static_cast<char>(c | 0x80), commandRun += '\x02';
        // The command's letters must come out as bold text, in the same pair of records as the
        // letters behind them.
        cases.push_back({"50000 attribute pairs after a command in the run",
                         DocumentBuilder::wrd().startText().body(commandRun + pairs).lineEnd().endText().build(),
                         holds(rec("BBT") + "*NEW*" + std::string(50000, 'b') + rec("EBT"), 1)});
    }

    // Files that end in the middle of something.
    cases.push_back({"ends inside a command", DocumentBuilder::wrd().startText().text("text *NEW PA").build(),
                     holds("text", 1)});
    // The first pair is complete; the second has its lead byte but no attribute.
    cases.push_back({"ends inside a run", DocumentBuilder::wrd().startText().text("text ").body("\xC1\x02\xC2").build(),
                     holds("text", 1)});
    cases.push_back({"ends inside a run after its lead byte",
                     DocumentBuilder::wrd().startText().text("text ").body("\xC1").build(), holds("text", 1)});
    // The block gives its length as 10 bytes, but the file ends after 4.
    cases.push_back({"ends inside a format block",
                     DocumentBuilder::type4().startText().text("text ").body("\x07\x0A\x01\x05").build(),
                     holds("text", 1)});
    cases.push_back({"ends inside a format block's length",
                     DocumentBuilder::type4().startText().text("text ").body("\x07").build(), holds("text", 1)});
    cases.push_back({"ends inside an extended character, TYPE 3",
                     DocumentBuilder::type3().startText().text("text ").body("\xE9\x40\xE8").build(), holds("text", 1)});
    cases.push_back({"ends inside an extended character, Gerbil",
                     DocumentBuilder::gerbil().text("text " + std::string(600, '-')).body("\xE9\x08\xE8").build(),
                     holds("text", 1)});
    // A count of 0 asks that the record be absent. The literal is split because E is a hex digit
    // too.
    cases.push_back({"ends after the page mark", DocumentBuilder::wrd().body("\x0C\x0D").build(), holds("\x1B\x1D" "EOD", 0)});
    return cases;
}

TEST(Limits, EveryLimitConvertsWithAStatusOfTheTable) {
    for (const LimitCase &c : limitCases()) {
        SCOPED_TRACE(c.name);
        const Result r = convertInDir(c.document, c.spillMemory);
        // Running out of input is a fair result for the documents cut short; any other failure is
        // not.
        EXPECT_TRUE(r.status == ZTKF_OK || r.status == ZTKF_READ_PAST_END) << "status " << r.status;
        EXPECT_EQ(r.blocksOut, 0u);
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(r.stray.empty()) << r.stray.size() << " files left, the first " << r.stray.front();
        // Stops the whole test, later cases included, since the checks below need an output to
        // look at.
        ASSERT_TRUE(r.outputExists);
        EXPECT_EQ(r.output.substr(0, DID.size()), DID);
        c.check(r.output);
        if (c.spills) {
            // The document and the output account for 3 opens, so a fourth shows that a spill file
            // was really made; without this the case could pass without spilling.
            EXPECT_GT(r.opens, 3);
        }
    }
}

TEST(Limits, AFileOf1023BytesIsRefusedAndMakesNoOutput) {
    for (DocumentBuilder doc : {DocumentBuilder::wrd(), DocumentBuilder::gerbil()}) {
        // The 2000 letters make the file longer than 1023 bytes, so that resize cuts it and does
        // not pad it with zeros.
        std::string bytes = doc.startText().text(std::string(2000, 'a')).build();
        bytes.resize(1023);
        const Result r = convertInDir(bytes, DEFAULT_SPILL_MEMORY);
        EXPECT_EQ(r.status, ZTKF_NOT_RECOGNISED);
        // The refusal must come without even an empty output file being left.
        EXPECT_FALSE(r.outputExists);
        EXPECT_TRUE(r.stray.empty());
    }
}

}  // namespace
}  // namespace ztk::test
