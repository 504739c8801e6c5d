// The stream read as a document and laid out as plain text: records, code pages, broken streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "export/export.h"
#include "support/stream_text.h"

namespace {

using ztk::test::rec;
using ztk::test::recOpen;
using ztk::test::stream;
using ztkf::CodePage;
using ztkf::Format;

// A stream with the records a conversion opens with, on margins 10 and 30 (a line of 20).
std::string narrow(std::initializer_list<std::string> text) {
    // The two 0 parameters are the old margins and 10 and 30 the new ones. The closing EOD matters
    // to the cases that expect no warnings, since whatever is appended after it is reported and
    // left out.
    return stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "30"), stream(text), rec("EOD")});
}

// Builds a record whose parameters are only known at run time. Each parameter is closed by 0x1F,
// the last one too, and 0x1E ends the record, so {"8"} under DID takes 2 + 3 + 2 + 1 = 8 bytes.
std::string recordWith(const std::string &code, const std::vector<std::string> &params) {
    std::string out = "\x1B\x1D" + code;
    for (const std::string &p : params) out += p + '\x1F';
    return out + '\x1E';
}

// Two upper-case digits, with the leading zero kept, so 3 becomes "03". Bits above the low eight
// are masked off.
std::string hex(int byte) {
    const char *digits = "0123456789ABCDEF";
    return {digits[(byte >> 4) & 15], digits[byte & 15]};
}

// The NTB record for stops at the columns given, true marking a decimal one.
std::string tabStops(std::vector<std::pair<int, bool>> stops) {
    // The flags below are assigned by a stop's rank, not by its column, so the stops must be in
    // ascending order first. The parameter is a copy, and the caller's list stays as it was.
    std::sort(stops.begin(), stops.end());
    // One bit per column makes 160 columns, so a stop must lie in 0 to 159 to stay inside the
    // array.
    int set[20] = {};
    // The highest bit of a byte is its leftmost column: column 15 sets 0x01 in byte 1, column 25
    // sets 0x40 in byte 3.
    for (const auto &stop : stops) set[stop.first / 8] |= 0x80 >> (stop.first % 8);
    std::vector<std::string> params;
    for (int b : set) params.push_back(hex(b));
    // These keep the flags in their place: 20 column bytes, 12 of these and 20 flag bytes make the
    // 52 parameters that the reader expects of an NTB record.
    for (int k = 0; k < 12; ++k) params.push_back("00");
    // Each byte carries the flags of two stops, the earlier one in the high half. With stops at 40
    // (plain) and 60 (decimal) the first byte is 03; a single decimal stop gives 30. Ranks beyond
    // the last stop leave 00.
    for (std::size_t m = 0; m < 20; ++m) {
        int pair = 0;
        if (2 * m < stops.size() && stops[2 * m].second) pair |= 0x30;
        if (2 * m + 1 < stops.size() && stops[2 * m + 1].second) pair |= 0x03;
        params.push_back(hex(pair));
    }
    return recordWith("NTB", params);
}

// Both results of one conversion, so that a test can compare the text and the warnings separately.
struct Exported {
    std::string text;
    std::vector<std::string> warnings;
};

// Converts to text and returns what came out even if the call reports failure. The check is an
// EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. Damaged streams pass through here as well, so a conversion that merely gives
// warnings must still return true.
Exported exportText(const std::string &bytes, CodePage page = CodePage::CP437) {
    Exported e;
    ztkf::ExportOptions options;
    options.codePage = page;
    EXPECT_TRUE(ztkf::exportStream(bytes, Format::Text, options, e.text, e.warnings));
    return e;
}

// One row of a table for expectTexts. It has no field for warnings because such a row must not
// cause any.
struct TextCase {
    const char *name;
    std::string stream;
    std::string text;
};

// Runs a table of streams under the default code page of exportText. A row passes only if its text
// matches to the last line end and nothing was reported, so input that ought to warn belongs in a
// table of its own.
void expectTexts(const std::vector<TextCase> &cases) {
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Exported e = exportText(c.stream);
        EXPECT_EQ(e.text, c.text);
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the warnings that came.
        EXPECT_EQ(e.warnings, std::vector<std::string>{});
    }
}

// The lines are 20 wide: "one two three four" takes 18, and "five" would make it 23, so it moves
// down. Margins 10 and 13 leave 3 columns and are widened to 10, where "aaaa bbbb" takes 9.
// Margins 15 and 30 leave 15 columns and shift the text by 15 - 10 = 5.
TEST(TextExport, ReflowsParagraphsToTheLineWidth) {
    expectTexts({
        {"soft line ends joined and broken again",
         narrow({"one two three", rec("SNL"), "four five six seven", rec("HNL")}), "one two three four\nfive six seven\n"},
        {"hard line ends keep their lines", narrow({"a", rec("HNL"), "b", rec("HNL")}), "a\nb\n"},
        {"a blank at a soft line end is not doubled", narrow({"one ", rec("SNL"), "two", rec("HNL")}), "one two\n"},
        {"an empty paragraph is an empty line", narrow({"a", rec("HNL"), rec("HNL"), "b", rec("HNL")}), "a\n\nb\n"},
        {"a word longer than the line is cut", narrow({"abcdefghijklmnopqrstuvwxy", rec("HNL")}),
         "abcdefghijklmnopqrst\nuvwxy\n"},
        {"blanks inside a line are kept", narrow({"a   b", rec("HNL")}), "a   b\n"},
        {"blanks at a break are dropped", narrow({"aaaaaaaaaa bbbbbbbbb    cc", rec("HNL")}), "aaaaaaaaaa bbbbbbbbb\ncc\n"},
        {"text without a last line end", narrow({"end"}), "end\n"},
        {"margins closer than ten columns lay out ten",
         narrow({rec("RSM", "10", "30", "10", "13"), "aaaa bbbb cccc", rec("HNL")}), "aaaa bbbb\ncccc\n"},
        {"new margins change width and offset",
         narrow({"a", rec("HNL"), rec("RSM", "10", "30", "15", "30"), "one two three four", rec("HNL")}),
         "a\n     one two three\n     four\n"},
    });
}

// The blanks follow from the line of 20: "title" is centred behind (20 - 5) / 2 = 7, rounded down,
// and "right" set flush behind 20 - 5 = 15. In the justified case "aa bb cc dd ee fff" is 18 long,
// and the two missing columns go one each to the first two gaps.
TEST(TextExport, AlignsLines) {
    expectTexts({
        {"centred", narrow({rec("CTX", "0", "10", "8"), "title", rec("ECT"), rec("HNL"), "next", rec("HNL")}),
         "       title\nnext\n"},
        {"flush right", narrow({rec("AFR", "10", "30", "5"), "right", rec("HNL")}), "               right\n"},
        {"centring ends with its paragraph", narrow({rec("CTX", "0", "10", "1"), "ab", rec("HNL"), "cd", rec("HNL")}),
         "         ab\ncd\n"},
        {"justified after BRJ, the last line left",
         narrow({rec("BRJ"), "aa bb cc dd ee fff gg", rec("HNL")}), "aa  bb  cc dd ee fff\ngg\n"},
        {"ERJ ends justification",
         narrow({rec("BRJ"), "x", rec("HNL"), rec("ERJ"), "aa bb cc dd ee ff gg hh", rec("HNL")}),
         "x\naa bb cc dd ee ff gg\nhh\n"},
    });
}

// Columns in the records count from the paper, those in the text from the left margin of 10, so a
// stop at 15 gives 5 blanks. A temporary margin also narrows the line: at 14 there are 16 columns
// left, and "four" no longer fits behind "one two three". After the only stop, at 12, the next
// step goes on to column 5 of the text. The decimal stop at 20 is column 10, where the point of
// "4.50" already stands after nine characters and the 4.
TEST(TextExport, IndentsByMarginSegmentsAndTabSteps) {
    expectTexts({
        {"a temporary margin indents every line of its paragraph",
         narrow({rec("STM", "10", "14"), "one two three four five", rec("SNL"), "six", rec("HNL"), "back", rec("HNL")}),
         "    one two three\n    four five six\nback\n"},
        {"the margin is where the last segment ends",
         narrow({rec("STM", "10", "12"), rec("STM", "12", "16"), "x", rec("HNL")}), "      x\n"},
        {"a deeper margin from a later line on",
         narrow({rec("STM", "10", "12"), "a", rec("SNL"), rec("STM", "12", "14"), "b", rec("HNL")}), "  a\n    b\n"},
        {"a tab step goes to the next stop",
         narrow({tabStops({{15, false}, {25, false}}), rec("TAB"), "x", rec("HNL")}), "     x\n"},
        {"two tab steps", narrow({tabStops({{15, false}, {25, false}}), rec("TAB"), rec("TAB"), "x", rec("HNL")}),
         "               x\n"},
        {"without stops every fifth column", narrow({rec("TAB"), rec("TAB"), "x", rec("HNL")}), "          x\n"},
        {"past the last stop every fifth column",
         narrow({tabStops({{12, false}}), rec("TAB"), rec("TAB"), "x", rec("HNL")}), "     x\n"},
        {"a tab step inside a line", narrow({tabStops({{16, false}}), "ab", rec("TAB"), "c", rec("HNL")}), "ab    c\n"},
        {"the blanks before a decimal-aligned number stay",
         narrow({tabStops({{20, true}}), "Total    ", rec("DTB"), "4.50", rec("HNL")}), "Total    4.50\n"},
        {"the first-line indent is reflowed with its paragraph",
         narrow({rec("TAB"), "one two three four", rec("HNL")}), "     one two three\nfour\n"},
    });
}

// A line spacing of 4 puts an empty line after each laid-out line, including those that reflowing
// made: "one two three four" and "five" come from one paragraph and both get one. Spacing 2 is
// single again.
TEST(TextExport, SpacesLines) {
    expectTexts({
        {"double spacing from a line record",
         narrow({rec("RSP", "2", "4"), "one two three four five", rec("HNL"), rec("RSP", "4", "2"), "x", rec("HNL")}),
         "one two three four\n\nfive\n\nx\n"},
        {"double spacing from a format block", narrow({rec("SPF", "10", "1", "10", "2"), "a", rec("HNL")}), "a\n\n"},
    });
}

// A page begins with a form feed directly before its first line. The break is held back until
// something follows it, so two in a row give one form feed and one at the start or end gives none.
// The line end after HNP belongs to the break and adds no empty line, while the one after SNP
// does.
TEST(TextExport, BreaksPages) {
    expectTexts({
        {"NEW on a line of its own", narrow({"a", rec("HNL"), rec("HNP"), rec("HNL"), "b", rec("HNL")}), "a\n\fb\n"},
        {"NEW inside a line splits it", narrow({"a", rec("HNP"), "b", rec("HNL")}), "a\n\fb\n"},
        {"a page mark", narrow({"a", rec("HNL"), rec("SOD"), "b", rec("HNL")}), "a\n\fb\n"},
        {"a counted page end keeps the empty line after it",
         narrow({"a", rec("HNL"), rec("SNP"), rec("HNL"), "b", rec("HNL")}), "a\n\f\nb\n"},
        {"a break at the top of a page adds no page",
         narrow({"a", rec("HNL"), rec("SNP"), rec("SOD"), "b", rec("HNL")}), "a\n\fb\n"},
        {"a break before any text adds no page", narrow({rec("HNP"), rec("HNL"), "a", rec("HNL")}), "a\n"},
        {"a break at the end adds no page", narrow({"a", rec("HNL"), rec("HNP"), rec("HNL")}), "a\n"},
    });
}

TEST(TextExport, PutsRunningBlocksOnEveryPage) {
    // The fifth parameter of the opening record places the block: 0 centred, 1 left, 2 flush
    // right. This header is therefore at the left.
    const std::string header = stream({rec("HF2", "00", "0", "10", "30", "1", "02"), "Head", rec("HNL"), rec("HFX", "06", "04")});
    // Centred, so "Page 1" stands behind (20 - 6) / 2 = 7 blanks. PPN is filled in anew for each
    // page; the block itself is defined once, ahead of the text.
    const std::string footer = stream({rec("HF1", "02", "0", "10", "30", "0", "64"), "Page ", rec("PPN"), rec("HNL"),
                                       rec("HFX", "06", "06")});
    // Both lines are set flush right separately, each behind 20 - 3 = 17 blanks, and the attribute
    // records around the first one must not count towards its width.
    const std::string twoLines = stream({rec("HF1", "02", "0", "10", "30", "2", "64"), rec("BBT"), "one", rec("EBT"),
                                         rec("HNL"), "two", rec("HNL"), rec("HFX", "08", "06")});
    // An empty line separates a block from the body on either side. In the last case the margins
    // 14 and 24 give a line of 10 that starts 4 columns in: (10 - 2) / 2 = 4 more make the 8
    // blanks before "ab".
    expectTexts({
        {"header and footer with the page number",
         narrow({header, footer, "a", rec("HNL"), rec("HNP"), rec("HNL"), "b", rec("HNL")}),
         "Head\n\na\n\n       Page 1\n\fHead\n\nb\n\n       Page 2\n"},
        {"a two-line block set flush right", narrow({twoLines, "a", rec("HNL")}),
         "a\n\n                 one\n                 two\n"},
        {"a block on its own margins",
         narrow({rec("HF2", "00", "0", "14", "24", "0", "02"), "ab", rec("HNL"), rec("HFX", "06", "04"), "a", rec("HNL")}),
         "        ab\n\na\n"},
    });
}

// Placeholders such as the one for printer codes are reflowed as words: "[printer codes: 27 15]"
// is 22 long and breaks at its last blank. The no-break space is no such place: "bb" alone would
// fit behind the fifteen letters, but with "cc" the line would be 21 long, so both go down
// together.
TEST(TextExport, KeepsCommandsAndSpecialCharacters) {
    expectTexts({
        {"retained text as typed", narrow({"2", rec("ITR", "*3*"), "4", rec("HNL")}), "2*3*4\n"},
        {"a graph", narrow({rec("IGR", "chart"), rec("SNL"), "x", rec("HNL")}), "[graph: chart] x\n"},
        {"a join", narrow({rec("FIC", "part2"), rec("SNL"), rec("HNL")}), "[join: part2]\n"},
        {"printer codes, broken like any text", narrow({rec("PCD", "27", "15"), rec("HNL")}), "[printer codes: 27\n15]\n"},
        {"a no-break space holds its words together",
         narrow({"aaaaaaaaaaaaaaa bb", rec("NBR"), "cc", rec("HNL")}), "aaaaaaaaaaaaaaa\nbb\u00A0cc\n"},
        {"attribute records leave the text alone",
         narrow({rec("BBT"), "bold", rec("EBT"), " ", rec("BUL"), "under", rec("EUL"), rec("HNL")}), "bold under\n"},
        {"an extended character", narrow({"M", rec("UCS", "81"), "ller", rec("HNL")}), "M\u00FCller\n"},
        {"several extended characters in one record", narrow({rec("UCS", "82", "8A"), rec("HNL")}), "\u00E9\u00E8\n"},
        {"the records of the layout header",
         narrow({rec("ERJ"), rec("SFL", "0", "0", "66", "60"), rec("STP", "0", "3"), rec("SBP", "3"), rec("TBT", "0"),
                 rec("STB", "00"), rec("PWV", "WRD PC", "1.00", "0", "00", "00", ""), rec("PDV", "x"), "a", rec("HNL")}),
         "a\n"},
    });
}

TEST(TextExport, DecodesTheCodePageChosen) {
    struct Case {
        CodePage page;
        std::string character;  // of the byte 0x9D
    };
    const std::vector<Case> cases = {
        {CodePage::CP437, "\u00A5"}, {CodePage::CP850, "\u00D8"}, {CodePage::CP852, "\u0141"},
        {CodePage::CP860, "\u00D9"}, {CodePage::CP863, "\u00D9"}, {CodePage::CP865, "\u00D8"},
    };
    // The byte goes in twice, once as hex digits in a UCS record and once as it is, because both
    // ways must use the chosen page. That is why the character is expected doubled.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page.name());
        const Exported e = exportText(narrow({rec("UCS", "9D"), "\x9D", rec("HNL")}), c.page);
        EXPECT_EQ(e.text, c.character + c.character + "\n");
        EXPECT_EQ(e.warnings, std::vector<std::string>{});
    }
}

TEST(TextExport, ShowsBytesWithoutCharacterAsReplacement) {
    // CP1252 leaves 0x81 undefined.
    const std::string bytes = narrow({"a\x81", rec("UCS", "81"), rec("HNL")});
    const Exported e = exportText(bytes, CodePage::CP1252);
    EXPECT_EQ(e.text, "a\uFFFD\uFFFD\n");
    // The two ways of writing the byte are reported differently: a raw byte at its own offset, one
    // past the "a", and a byte in a record at the ESC that opens the record.
    const std::size_t textAt = bytes.find("a\x81"), recordAt = bytes.find("\x1B\x1DUCS");
    EXPECT_EQ(e.warnings, (std::vector<std::string>{
                              "offset " + std::to_string(textAt + 1) + ": byte 0x81 has no character in CP1252; shown as U+FFFD",
                              "offset " + std::to_string(recordAt) + ": byte 0x81 has no character in CP1252; shown as U+FFFD",
                          }));
}

// Broken and unknown pieces are reported by offset and skipped; the rest of the document stays.
TEST(TextExport, ReportsWhatItCannotUseAndGoesOn) {
    // One damaged piece between sound text. Keeping the three parts separate lets the test work
    // out the offset of the piece instead of writing it down.
    struct Case {
        const char *name;
        std::string before, piece, after;
        std::string text;
        // The first warning, without its "offset N: ", N being where piece starts; an "@" in it
        // stands for that offset too.
        std::string warning;
        // Needed when the fault only shows at the next record. An HNL without its RS is 5 bytes
        // long (ESC, GS and three letters), so the warning is placed 5 bytes on, while the "@" in
        // it names where the open record began.
        std::size_t shift = 0;  // when the place reported lies that far into piece
    };
    const std::string fine = rec("HNL");
    // What is lost differs by case. An unfinished HNL is dropped whole, or "a" and "b" would have
    // an empty line between them. After a lone ESC the X stays as text. A bad byte still yields a
    // replacement character. A shortened NTB is used as far as it goes: 20 in its third byte is
    // column 16 + 2 = 18, hence 8 blanks. The text literal with \x01 is split because the b after
    // it would otherwise be read as a hex digit.
    const std::vector<Case> cases = {
        {"unknown record", "a", rec("XYZ", "1"), "b" + fine, "ab\n", "unknown record \"XYZ\" left out"},
        {"odd bytes in a code", "a", rec("a\x01" "b"), "b" + fine, "ab\n", "unknown record \"a\\x01b\" left out"},
        {"record without RS", "a", recOpen("HNL"), rec("HNL") + "b" + fine, "a\nb\n",
         "record \"HNL\" (from offset @) has no RS before the next record", 5},
        {"ESC without GS", "a", "\x1BX", "b" + fine, "aXb\n", "ESC without GS"},
        {"control byte of the document", "a", rec("HEX1F"), "b" + fine, "ab\n",
         "control byte 1F of the document (HEX record) left out"},
        {"control byte in the text", "a", "\x07", "b" + fine, "ab\n", "control byte 0x07 in the text left out"},
        {"extended character with a bad byte", "a", rec("UCS", "8G"), fine, "a\uFFFD\n",
         "record \"UCS\" has the bad byte \"8G\" in place 1; shown as U+FFFD"},
        {"margins that are not numbers", "a", rec("RSM", "10", "30", "x", "30"), "b" + fine, "ab\n",
         "record \"RSM\" has the bad parameter \"x\"; left out"},
        {"margins without their parameters", "a", rec("RSM", "10"), "b" + fine, "ab\n",
         "record \"RSM\" lacks parameter 3; left out"},
        {"a right margin left of the left one", "", rec("RSM", "10", "30", "20", "5"), "b" + fine, "          b\n",
         "record \"RSM\" sets the right margin 5 at or left of the left margin 20; read as 85"},
        {"a page beyond any paper", "", rec("SFL", "0", "0", "5000", "60"), "b" + fine, "b\n",
         "record \"SFL\": value 5000 taken as 255"},
        {"tab stops cut short", "", rec("NTB", "00", "00", "20"), rec("TAB") + "b" + fine, "        b\n",
         "record \"NTB\" has 3 of its 52 parameters; the rest read as 00"},
        {"HFX outside a running block", "a", rec("HFX", "06", "04"), "b" + fine, "ab\n",
         "record \"HFX\" outside a running block left out"},
        {"running block without HFX", "", rec("HF1", "02", "0", "10", "30", "0", "64") + "f" + rec("HNL"),
         rec("CTX", "0", "10", "1") + "b" + fine, "         b\n\n         f\n", "running block ends without its HFX record"},
        {"running block without a placement", "", rec("HF1", "02", "0", "10", "30") + "f" + rec("HNL") + rec("HFX"),
         "b" + fine, "b\n\n         f\n", "running block without a placement of 0, 1 or 2; centred"},
        {"stream version other than 8", "", rec("DID", "7"), "b" + fine, "b\n",
         "record \"DID\" does not give the stream version 8; read as version 8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same opening as in narrow, but built apart because its length is needed for the
        // expected offsets.
        const std::string prologue = stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "30")});
        const std::string bytes = prologue + c.before + c.piece + c.after + rec("EOD");
        const Exported e = exportText(bytes);
        EXPECT_EQ(e.text, c.text);
        // This has to stop the test, since front() on an empty list is undefined.
        ASSERT_FALSE(e.warnings.empty());
        const std::string at = std::to_string(prologue.size() + c.before.size());
        std::string warning = c.warning;
        // Only the first "@" is replaced, which is enough for one earlier position per warning.
        if (const std::size_t mark = warning.find('@'); mark != std::string::npos) warning.replace(mark, 1, at);
        // Only the first warning is compared; a damaged piece may cause more after it.
        EXPECT_EQ(e.warnings.front(),
                  "offset " + std::to_string(prologue.size() + c.before.size() + c.shift) + ": " + warning);
    }
}

TEST(TextExport, LeavesOutWhatFollowsTheEnd) {
    // The narrow stream is already closed by its EOD, so both the letter and the line end here
    // come after the end.
    const std::string bytes = narrow({"a", rec("HNL")}) + "b" + rec("HNL");
    const Exported e = exportText(bytes);
    EXPECT_EQ(e.text, "a\n");
    // Record codes are in capitals and the text before is "a", so the first small b is the stray
    // one.
    EXPECT_EQ(e.warnings, std::vector<std::string>{"offset " + std::to_string(bytes.find('b')) +
                                                   ": the stream goes on after its EOD record; the rest is left out"});
}

TEST(TextExport, KeepsAHundredWarningsAndCountsTheRest) {
    // No EOD is added, and the count below depends on that causing no warning of its own.
    std::string bytes = rec("DID", "8");
    for (int k = 0; k < 250; ++k) bytes += rec("XYZ");
    const Exported e = exportText(bytes);
    // A hundred warnings and one line that counts the others. It is an ASSERT because the elements
    // are accessed by index below.
    ASSERT_EQ(e.warnings.size(), 101u);
    // The DID record takes the first 8 bytes, 0 to 7.
    EXPECT_EQ(e.warnings[0], "offset 8: unknown record \"XYZ\" left out");
    // 250 unknown records less the 100 kept.
    EXPECT_EQ(e.warnings[100], "150 further warnings not shown");
}

TEST(ExportNames, FormatsAndCodePages) {
    struct FormatCase {
        const char *name;
        Format format;
        const char *extension;
    };
    const std::vector<FormatCase> formats = {
        {"int", Format::Stream, ".int"}, {"text", Format::Text, ".txt"},
        {"html", Format::Html, ".html"}, {"rtf", Format::Rtf, ".rtf"}, {"markdown", Format::Markdown, ".md"},
        {"odt", Format::Odt, ".odt"},    {"docx", Format::Docx, ".docx"},
    };
    // Each name must lead to its format and back. The strings are compared by content, as the
    // functions hand out C strings whose addresses mean nothing here.
    for (const FormatCase &c : formats) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ztkf::parseFormat(c.name), c.format);
        EXPECT_STREQ(ztkf::formatExtension(c.format), c.extension);
        EXPECT_STREQ(ztkf::formatName(c.format), c.name);
    }
    // The extension without its dot names the format too, and case does not matter.
    EXPECT_EQ(ztkf::parseFormat("txt"), Format::Text);
    EXPECT_EQ(ztkf::parseFormat("md"), Format::Markdown);
    EXPECT_EQ(ztkf::parseFormat("HTML"), Format::Html);
    EXPECT_EQ(ztkf::parseFormat("Docx"), Format::Docx);
    // Names must match whole: a leading dot, a trailing blank or a shortened extension is refused
    // rather than guessed at.
    for (const char *bad : {"", ".txt", "pdf", "int ", "htm"}) EXPECT_EQ(ztkf::parseFormat(bad), std::nullopt) << bad;

    // The prefix CP may be left out or written in either case, so "852", "cp850" and "Cp863" are
    // accepted alike.
    const std::vector<std::pair<const char *, CodePage>> pages = {
        {"CP437", CodePage::CP437}, {"cp850", CodePage::CP850}, {"852", CodePage::CP852},  {"CP860", CodePage::CP860},
        {"Cp863", CodePage::CP863}, {"865", CodePage::CP865},   {"CP1252", CodePage::CP1252},
    };
    for (const auto &[name, page] : pages) EXPECT_EQ(ztkf::parseCodePage(name), page) << name;
    // Beyond the common ones, any single-byte ASCII-based code page iconv knows; no multi-byte
    // encoding, nothing iconv does not know, nothing that could be more than a name.
    for (const char *other : {"CP1251", "cp866", "ISO-8859-2"})
        EXPECT_TRUE(ztkf::parseCodePage(other).has_value()) << other;
    // These include a prefix without a number, a number with a letter behind it, and a valid page
    // with an iconv suffix, which iconv would take as an instruction on how to convert.
    for (const char *bad : {"", "CP", "437x", "UTF-8", "UTF-16", "SHIFT_JIS", "NO-SUCH-PAGE", "CP437//TRANSLIT"})
        EXPECT_EQ(ztkf::parseCodePage(bad), std::nullopt) << bad;
}

// The stream goes through byte for byte without being interpreted: the unknown record, which a
// text export would report and leave out, is still there and gives no warning.
TEST(ExportNames, TheStreamFormatGivesTheStreamBack) {
    const std::string bytes = narrow({"a\x81", rec("XYZ")});
    std::string out;
    std::vector<std::string> warnings;
    EXPECT_TRUE(ztkf::exportStream(bytes, Format::Stream, {}, out, warnings));
    EXPECT_EQ(out, bytes);
    EXPECT_TRUE(warnings.empty());
}

}  // namespace

namespace {

// A first line that opens with tab steps: indented to the stops they reach when it fits there,
// by five columns a step when the document broke the line too soon for that.
TEST(TextExport, TypedIndentationWhereTheStopsLeaveNoRoom) {
    // With the left margin at 10 the first stop is 30 columns into the text, on a line of 75 - 10
    // = 65.
    const std::string stops = tabStops({{40, false}, {60, true}});
    // 59 characters: behind 30 blanks they would reach column 89, past the 65, but behind 5 blanks
    // they end at 64 and fit.
    const std::string words = "All prices include delivery to any address on the mainland.";
    // The choice needs a soft line end after the first line, as that shows where the document
    // broke it. Without one the stop is kept and the text wraps: 30 + 34 columns hold the words up
    // to "any". The short line fits at the stop, 30 + 16 = 46, and keeps it. In the last case the
    // words fill all 20 columns, so neither 15 nor 5 blanks leave room.
    const std::vector<TextCase> cases = {
        {"the first line could not have reached the stop",
         stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "75"), stops, rec("TAB"), words, rec("SNL"),
                 "Orders are sent by carrier.", rec("HNL"), rec("EOD")}),
         "     " + words + "\nOrders are sent by carrier.\n"},
        {"a short first line that reaches the stop",
         stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "75"), stops, rec("TAB"), "Yours sincerely,", rec("SNL"),
                 "A. Jones", rec("HNL"), rec("EOD")}),
         std::string(30, ' ') + "Yours sincerely, A. Jones\n"},
        {"a one-line paragraph keeps its stop",
         stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "75"), stops, rec("TAB"), words, rec("HNL"), rec("EOD")}),
         std::string(30, ' ') + "All prices include delivery to any\naddress on the mainland.\n"},
        // Left to the stops: reflowing then drops the blanks that no word fits behind.
        {"no room for the typed indentation either",
         stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "30"), tabStops({{25, false}}), rec("TAB"),
                 "twenty characters ab", rec("SNL"), "next", rec("HNL"), rec("EOD")}),
         "twenty characters ab\nnext\n"},
    };
    expectTexts(cases);
}

}  // namespace
