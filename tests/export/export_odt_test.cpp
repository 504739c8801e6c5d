// The OpenDocument text export: its archive and XML parts, its layout, hostile text, and the pages a word processor makes of it.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "export/export.h"
#include "export/layout.h"
#include "export/odt_writer.h"
#include "support/convert.h"
#include "support/stream_text.h"
#include "support/temp_dir.h"
#include "export/reader_programs.h"
#include "export/export_letter.h"

namespace {

using ztk::test::programOnPath;
using ztk::test::run;

using exportletter::letterExport;
using ztk::test::rec;
using ztk::test::stream;
using ztkf::Format;

// --- reading the archive back

struct Entry {
    std::string name;
    // The method number of the local header. unzip() copies 0 as it stands and inflates anything
    // else as raw deflate; -1 marks an entry whose header has not been read.
    int method = -1;
    std::string content;
};

// The entries in the order of their local headers, inflated and their CRC checked.
std::vector<Entry> unzip(const std::string &zip) {
    // Reads a little-endian number of up to four bytes, the highest byte first: 50 4B 03 04 in the
    // file gives 0x04034B50. zip.at() throws when the archive ends too early, so a truncated
    // header ends the test instead of reading past the string.
    auto le = [&](std::size_t at, int width) {
        std::uint32_t v = 0;
        for (int k = width - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(zip.at(at + static_cast<std::size_t>(k)));
        return v;
    };
    std::vector<Entry> entries;
    std::size_t at = 0;
    // A local header has 30 fixed bytes before its name. The walk stops at the first place without
    // the local signature, normally the central directory, so bytes that are no archive give an
    // empty list and part() then reports the missing entry.
    while (at + 30 <= zip.size() && le(at, 4) == 0x04034B50) {
        Entry e;
        // The CRC and the compressed size in the header hold for a stored entry. A deflated one
        // may carry its CRC after the data instead, and its length is taken from the stream
        // itself.
        const std::uint32_t flags = le(at + 6, 2), crc = le(at + 14, 4), compressed = le(at + 18, 4);
        e.method = static_cast<int>(le(at + 8, 2));
        const std::size_t nameLength = le(at + 26, 2), extraLength = le(at + 28, 2);
        e.name = zip.substr(at + 30, nameLength);
        // The extra field lies between the name and the data, so both lengths have to be skipped
        // even though the extra field is not looked at.
        std::size_t data = at + 30 + nameLength + extraLength;
        std::uint32_t expectedCrc = crc;
        if (e.method == 0) {
            e.content = zip.substr(data, compressed);
            at = data + compressed;
        } else {
            // The zeroed structure leaves the allocation hooks null, which makes zlib use its own
            // defaults.
            z_stream z{};
            // Negative window bits select raw deflate data: a zip entry has no zlib header or
            // trailer around its stream.
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zip.data() + data));
            // The rest of the whole archive is offered as input, because the compressed size in
            // the header may be unset. inflate() stops by itself at the end of the entry's stream.
            z.avail_in = static_cast<uInt>(zip.size() - data);
            char buffer[65536];
            int rc = Z_OK;
            // Each turn adds at most one buffer of output. The loop leaves on Z_STREAM_END or on
            // an error, and data that breaks off ends in an error too, since inflate() can then
            // make no progress.
            while (rc == Z_OK) {
                z.next_out = reinterpret_cast<Bytef *>(buffer);
                z.avail_out = sizeof buffer;
                rc = inflate(&z, Z_NO_FLUSH);
                e.content.append(buffer, sizeof buffer - z.avail_out);
            }
            EXPECT_EQ(rc, Z_STREAM_END) << e.name;
            // total_in is the number of input bytes the stream really used, so this is the first
            // byte after the compressed data.
            at = data + z.total_in;
            inflateEnd(&z);
            // Bit 3 of the flags says that a data descriptor follows the data: an optional
            // signature, then the CRC and two sizes of four bytes each. The 12 bytes skipped are
            // those three numbers, and the CRC replaces the one from the header.
            if (flags & 8) {
                if (le(at, 4) == 0x08074B50) at += 4;
                expectedCrc = le(at, 4);
                at += 12;
            }
        }
        const auto actualCrc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef *>(e.content.data()), static_cast<uInt>(e.content.size())));
        // The check is not fatal, so the remaining entries are still read and a damaged one is
        // named in the output.
        EXPECT_EQ(actualCrc, expectedCrc) << e.name;
        entries.push_back(std::move(e));
    }
    return entries;
}

// Returns the content of the first entry with that name. A missing one fails the test without
// stopping it, and the empty string lets the caller's comparisons go on.
std::string part(const std::vector<Entry> &entries, const std::string &name) {
    for (const Entry &e : entries)
        if (e.name == name) return e.content;
    ADD_FAILURE() << name << " is not in the archive";
    return "";
}

// One finished export: the raw archive for an outside reader, its entries, and copies of the two
// parts that the tests search most.
struct Odt {
    std::string bytes;
    std::vector<Entry> entries;
    std::string content, styles;
    ztkf::LossCounts losses;
};

// Runs a whole stream through the exporter and unpacks the result. The order matters: finish() has
// to come before the archive is unpacked, and the losses are taken from the report after it.
Odt exported(const std::string &streamBytes) {
    Odt odt;
    ztkf::ExportReport report;
    {
        // The sink writes into odt.bytes. The inner block ends the exporter and the sink before
        // those bytes are read.
        ztkf::StringSink sink(odt.bytes);
        ztkf::Exporter exporter(Format::Odt, {}, sink, report);
        exporter.feed(streamBytes);
        // ASSERT_TRUE would not compile here, as it returns without a value and this function
        // returns an Odt. A failed export therefore goes on to unzip(), with the reason already
        // reported.
        EXPECT_TRUE(exporter.finish()) << report.failure;
    }
    odt.losses = report.losses;
    odt.entries = unzip(odt.bytes);
    odt.content = part(odt.entries, "content.xml");
    odt.styles = part(odt.entries, "styles.xml");
    return odt;
}

// Returns the text after the first "from" at or past start, up to the next "to". Without "from"
// the result is empty, the same as for two marks side by side; without "to" it runs to the end of
// the text.
std::string between(const std::string &text, const std::string &from, const std::string &to, std::size_t start = 0) {
    const std::size_t a = text.find(from, start);
    if (a == std::string::npos) return "";
    const std::size_t b = text.find(to, a + from.size());
    return text.substr(a + from.size(), b == std::string::npos ? std::string::npos : b - a - from.size());
}

// A paragraph style as a reader of a test wants it: the attributes of its properties, then
// "@" and the position of each tab stop, "." after a decimal one.
std::string styleDescription(const std::string &styles, const std::string &name) {
    const std::string declaration =
        between(styles, "<style:style style:name=\"" + name + "\" style:family=\"paragraph\">", "</style:style>");
    // The name goes into the result, so a paragraph that refers to a style nobody declared shows
    // up as a readable mismatch.
    if (declaration.empty()) return "undeclared " + name;
    // The match ends at the first ">". An element without tab stops closes itself, which leaves a
    // "/" at the end of the attributes; the next line takes it off.
    std::string attributes = between(declaration, "<style:paragraph-properties ", ">");
    if (!attributes.empty() && attributes.back() == '/') attributes.pop_back();
    std::string out = attributes;
    // The blank after the element name keeps the enclosing "style:tab-stops" element from
    // matching. Starting one character further on each turn moves the search to the next stop.
    for (std::size_t at = declaration.find("<style:tab-stop "); at != std::string::npos;
         at = declaration.find("<style:tab-stop ", at + 1)) {
        const std::string stop = between(declaration, "<style:tab-stop ", "/>", at);
        out += " @" + between(stop, "style:position=\"", "\"");
        if (stop.find("style:type=\"char\" style:char=\".\"") != std::string::npos) out += ".";
    }
    return out;
}

// Each paragraph of the text, a line "[its style] its XML".
std::string paragraphs(const Odt &odt) {
    std::string out;
    const std::string text = between(odt.content, "<office:text>\n", "</office:text>");
    std::istringstream in(text);
    // Relies on the writer putting each paragraph on a line of its own; a line break inside a
    // paragraph would be read as another paragraph.
    for (std::string line; std::getline(in, line);) {
        const std::string name = between(line, "text:style-name=\"", "\"");
        // The first ">" closes the paragraph's own tag, so all after it is the content, spans
        // included.
        const std::size_t open = line.find('>');
        std::string body = line.substr(open + 1);
        // A "/" before that ">" means an empty element that closes itself. It prints the same
        // empty body as a paragraph with an opening and a closing tag.
        if (line[open - 1] == '/') body.clear();
        // Nine is the length of the closing paragraph tag, which would otherwise end each expected
        // text.
        if (body.size() >= 9 && body.compare(body.size() - 9, 9, "</text:p>") == 0) body.resize(body.size() - 9);
        out.append("[").append(styleDescription(odt.styles, name)).append("] ").append(body).append("\n");
    }
    return out;
}

// Wraps the records in a complete stream with margins at columns 10 and 30. These first margins
// become the page's, so the indents and tab stops the cases expect are counted from column 10.
std::string narrow(std::initializer_list<std::string> text) {
    return stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "30"), stream(text), rec("EOD")});
}

// Tab stops at the columns, the decimal one last (an NTB record of 20 set bytes, 12 fillers and
// 20 pairs, as the filter writes it).
std::string stopsAt(std::initializer_list<int> columns) {
    // 20 + 12 + 20 makes the 52 bytes. A column is one bit, the leftmost column in the highest
    // bit: 14 sets 0x02 in byte 1 and 20 sets 0x08 in byte 2. Columns have to stay below 160, or
    // the bit lands outside the 20 set bytes.
    std::vector<int> bits(52, 0);
    for (int c : columns) bits[static_cast<std::size_t>(c / 8)] |= 0x80 >> (c % 8);
    std::vector<std::string> params;
    // Two hexadecimal digits and the terminating zero. No element exceeds FF, since the shifted
    // bits stay within one byte.
    char hex[3];
    for (int b : bits) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        params.push_back(hex);
    }
    // Index 32 is the first byte behind the 20 set bytes and the 12 fillers. A call therefore
    // needs two columns, in ascending order, for its last one to be the decimal stop.
    params[32] = "03";  // the second stop is decimal
    std::string out = "\x1B\x1DNTB";
    // The separator follows each parameter, the last one included, and 0x1E then ends the record.
    for (const std::string &p : params) out += p + '\x1F';
    return out + '\x1E';
}

// What styleDescription() gives for a left-aligned paragraph on the page's own margins: no indent,
// no tab stop, single spacing.
const std::string start = "fo:text-align=\"start\"";

// The name appears in the trace of a failure, stream is the complete input, and paragraphs is the
// expected text in the form that paragraphs() prints.
struct MarkupCase {
    const char *name;
    std::string stream;
    std::string paragraphs;
};

// The decimal cases count from column 10. "ab" and six blanks reach column 18, so the point of
// 12.5 falls on the decimal stop at 20 and the blanks turn into two tabs, one to 14 and one to 20.
// With three blanks the point falls on 17, where no stop stands, and the blanks are kept: one
// plain, two in a text:s.
TEST(OdtExport, WritesParagraphsWithTheirLayout) {
    // A column is 7.2 points. A left margin of 14 is 4 columns from the page's 10, so 28.8pt; 15
    // gives 36pt, and a right margin of 28 against 30 gives 14.4pt. Stops at 14 and 20 stand at
    // 28.8pt and 72pt. Under an indent to 14 the first of them vanishes and the second is 6
    // columns away, 43.2pt. Without set stops, two tabs go to 36pt and 72pt, in steps of five
    // columns.
    const std::vector<MarkupCase> cases = {
        {"alignments",
         narrow({rec("CTX", "0", "10", "1"), "t", rec("ECT"), rec("HNL"), rec("AFR", "10", "30", "1"), "r", rec("HNL"),
                 rec("BRJ"), "j", rec("HNL"), rec("ERJ"), "l", rec("HNL")}),
         "[fo:text-align=\"center\"] t\n[fo:text-align=\"end\"] r\n[fo:text-align=\"justify\"] j\n[" + start + "] l\n"},
        {"attributes as spans of a style per combination",
         narrow({rec("BBT"), "b", rec("EBT"), rec("ITO"), "i", rec("ITF"), rec("BUL"), "u", rec("EUL"), rec("SPS"), "2",
                 rec("EPS"), rec("SBS"), "x", rec("EBS"), rec("BUL"), rec("BBT"), "bu", rec("EUL"), rec("EBT"), rec("HNL")}),
         "[" + start +
             "] <text:span text:style-name=\"Bold\">b</text:span><text:span text:style-name=\"Italic\">i</text:span>"
             "<text:span text:style-name=\"Underline\">u</text:span><text:span text:style-name=\"Superscript\">2</text:span>"
             "<text:span text:style-name=\"Subscript\">x</text:span><text:span text:style-name=\"Bold_Underline\">bu</text:span>\n"},
        {"markup characters escaped, characters beyond ASCII, a no-break space",
         narrow({"<a & \"b\"> ]]>", rec("UCS", "81"), rec("NBR"), rec("UCS", "E2"), rec("HNL")}),
         "[" + start + "] &lt;a &amp; &quot;b&quot;&gt; ]]&gt;\u00FC\u00A0\u0393\n"},
        {"blanks a reader would collapse or drop as text:s", narrow({" a  b    c", rec("HNL")}),
         "[" + start + "] <text:s/>a <text:s/>b <text:s text:c=\"3\"/>c\n"},
        {"soft line ends joined", narrow({"a", rec("SNL"), "b", rec("HNL")}), "[" + start + "] a b\n"},
        {"a temporary margin and later margins as indents",
         narrow({rec("STM", "10", "14"), "x", rec("HNL"), rec("RSM", "10", "30", "15", "28"), "y", rec("HNL")}),
         "[" + start + " fo:margin-left=\"28.8pt\"] x\n[" + start +
             " fo:margin-left=\"36pt\" fo:margin-right=\"14.4pt\"] y\n"},
        {"tab stops from the left indent, decimal ones on the point", narrow({stopsAt({14, 20}), "x", rec("HNL")}),
         "[" + start + " @28.8pt @72pt.] x\n"},
        {"stops at or left of an indent left out, the others moved with it",
         narrow({stopsAt({14, 20}), rec("STM", "10", "14"), rec("TAB"), "x", rec("HNL")}),
         "[" + start + " fo:margin-left=\"28.8pt\" @43.2pt.] <text:tab/>x\n"},
        {"a tab step past the last stop gets a stop of its own", narrow({rec("TAB"), rec("TAB"), "x", rec("HNL")}),
         "[" + start + " @36pt @72pt] <text:tab/><text:tab/>x\n"},
        {"a decimal-aligned number steps over the stops before its own",
         narrow({stopsAt({14, 20}), "ab      ", rec("DTB"), "12.5", rec("HNL")}),
         "[" + start + " @28.8pt @72pt.] ab<text:tab/><text:tab/>12.5\n"},
        {"a tab step in front of a decimal-aligned number stays one",
         narrow({stopsAt({14, 20}), "ab", rec("TAB"), rec("DTB"), "12.5", rec("HNL")}),
         "[" + start + " @28.8pt @72pt.] ab<text:tab/>12.5\n"},
        {"a number whose point is on no decimal stop keeps its blanks",
         narrow({stopsAt({14, 20}), "ab   ", rec("DTB"), "12.5", rec("HNL")}),
         "[" + start + " @28.8pt @72pt.] ab <text:s text:c=\"2\"/>12.5\n"},
        {"double spacing", narrow({rec("RSP", "2", "4"), "x", rec("HNL")}),
         "[" + start + " style:line-height-at-least=\"24pt\"] x\n"},
        {"a page break before the first paragraph of the next page",
         narrow({"a", rec("HNL"), rec("HNP"), rec("HNL"), "b", rec("HNL")}),
         "[" + start + "] a\n[" + start + " fo:break-before=\"page\"] b\n"},
        {"an empty paragraph kept", narrow({"a", rec("HNL"), rec("HNL"), "b", rec("HNL")}),
         "[" + start + "] a\n[" + start + "] \n[" + start + "] b\n"},
        {"retained text as typed, commands in italics",
         narrow({"2", rec("ITR", "*3*"), "4", rec("FIC", "part2"), rec("SNL"), rec("HNL")}),
         "[" + start + "] 2*3*4<text:span text:style-name=\"Italic\">[join: part2]</text:span>\n"},
    };
    for (const MarkupCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A mismatch does not end the loop, so one run shows all the cases that differ.
        EXPECT_EQ(paragraphs(exported(c.stream)), c.paragraphs);
    }
}

// The first two paragraphs have equal properties and share P1, while the centred one gets P2.
// Comparing the whole block of styles, and not searching for single ones, is what proves that no
// unused or repeated style is declared.
TEST(OdtExport, DeclaresEachStyleOnceAndOnlyTheUsedOnes) {
    const Odt odt = exported(narrow({rec("BBT"), "a", rec("EBT"), rec("HNL"), rec("BBT"), "b", rec("EBT"), rec("HNL"),
                                     rec("CTX", "0", "10", "1"), "c", rec("ECT"), rec("HNL")}));
    EXPECT_EQ(between(odt.content, "<office:text>\n", "</office:text>"),
              "<text:p text:style-name=\"P1\"><text:span text:style-name=\"Bold\">a</text:span></text:p>\n"
              "<text:p text:style-name=\"P1\"><text:span text:style-name=\"Bold\">b</text:span></text:p>\n"
              "<text:p text:style-name=\"P2\">c</text:p>\n");
    // The default style carries the font and the tab distance, so the paragraph styles hold just
    // what differs. The distance of 36pt is five columns of 7.2 points.
    EXPECT_EQ(between(odt.styles, "<office:styles>\n", "</office:styles>"),
              "<style:default-style style:family=\"paragraph\"><style:paragraph-properties style:tab-stop-distance=\"36pt\"/>"
              "<style:text-properties style:font-name=\"Courier New\" fo:font-size=\"12pt\"/></style:default-style>\n"
              "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:paragraph-properties "
              "fo:text-align=\"start\"/></style:style>\n"
              "<style:style style:name=\"P2\" style:family=\"paragraph\"><style:paragraph-properties "
              "fo:text-align=\"center\"/></style:style>\n"
              "<style:style style:name=\"Bold\" style:family=\"text\"><style:text-properties "
              "fo:font-weight=\"bold\"/></style:style>\n");
    // The default style refers to the font by name, and that name has to be declared as a font
    // face as well.
    EXPECT_NE(odt.styles.find("<style:font-face style:name=\"Courier New\""), std::string::npos);
}

TEST(OdtExport, SetsThePageAndItsRunningBlocks) {
    // Both running blocks stand in the stream before the body. "Title" is the one line of body
    // text, and the test expects it as the title of the document too.
    const Odt odt = exported(stream({
        rec("DID", "8"), rec("RSM", "0", "0", "12", "72"), rec("SFL", "0", "0", "70", "64"), rec("STP", "0", "4"),
        rec("SBP", "2"),
        rec("HF2", "00", "0", "12", "72", "1", "02"), "Head", rec("HNL"), rec("HFX", "06", "04"),
        rec("HF1", "02", "0", "12", "72", "0", "64"), rec("BBT"), "Page ", rec("PPN"), rec("EBT"), rec("HNL"),
        rec("HFX", "06", "06"), "Title", rec("HNL"), rec("EOD"),
    }));
    // The first margins of the stream are the page's: 12 and 72 columns, 70 lines, 4 and 2; the
    // header takes the lower half of the top margin and the footer the upper half of the bottom one.
    EXPECT_EQ(between(odt.styles, "<office:automatic-styles>", "</office:automatic-styles>"),
              "<style:page-layout style:name=\"Page\"><style:page-layout-properties fo:page-width=\"612pt\" "
              "fo:page-height=\"840pt\" fo:margin-top=\"24pt\" fo:margin-bottom=\"12pt\" fo:margin-left=\"86.4pt\" "
              "fo:margin-right=\"93.6pt\" style:print-orientation=\"portrait\"/>"
              "<style:header-style><style:header-footer-properties fo:min-height=\"24pt\" fo:margin-bottom=\"0pt\"/>"
              "</style:header-style><style:footer-style><style:header-footer-properties fo:min-height=\"12pt\" "
              "fo:margin-top=\"0pt\"/></style:footer-style></style:page-layout>");
    const std::string master = between(odt.styles, "<style:master-page style:name=\"Standard\" style:page-layout-name=\"Page\">",
                                       "</style:master-page>");
    const std::string header = between(master, "<style:header>", "</style:header>");
    const std::string footer = between(master, "<style:footer>", "</style:footer>");
    // The blocks name their paragraph styles as the body does, so those names have to resolve in
    // the same list of styles.
    EXPECT_EQ(styleDescription(odt.styles, between(header, "text:style-name=\"", "\"")), start);
    EXPECT_EQ(between(header, "\">", "</text:p>"), "Head");
    EXPECT_EQ(styleDescription(odt.styles, between(footer, "text:style-name=\"", "\"")), "fo:text-align=\"center\"");
    // The first quote followed by ">" ends the paragraph's tag, so the comparison covers all its
    // content. The page number is a field in a span of its own that repeats the bold style; the 1
    // is just its stored text, and a word processor puts the current page there.
    EXPECT_EQ(between(footer, "\">", "</text:p>"),
              "<text:span text:style-name=\"Bold\">Page </text:span><text:span text:style-name=\"Bold\">"
              "<text:page-number text:select-page=\"current\">1</text:page-number></text:span>");
    const std::string meta = part(odt.entries, "meta.xml");
    EXPECT_NE(meta.find("<meta:generator>ztkf</meta:generator><dc:title>Title</dc:title>"), std::string::npos) << meta;
}

// The stream has one empty line and no HF1, HF2, STP or SBP record, so there is nothing to make a
// header, a footer or a title from.
TEST(OdtExport, LeavesOutTheBlocksAndTheTitleADocumentLacks) {
    const Odt odt = exported(narrow({rec("HNL")}));
    // The mark is left without its closing bracket on purpose: it also matches the header's style
    // in the page layout, so neither the block nor its settings may be left behind.
    EXPECT_EQ(odt.styles.find("<style:header"), std::string::npos);
    EXPECT_EQ(odt.styles.find("<style:footer"), std::string::npos);
    // 36pt is three lines of 12pt, the margin this stream gets without records that set one.
    EXPECT_NE(odt.styles.find("fo:margin-top=\"36pt\" fo:margin-bottom=\"36pt\""), std::string::npos) << odt.styles;
    EXPECT_EQ(part(odt.entries, "meta.xml").find("dc:title"), std::string::npos);
}

TEST(OdtExport, CountsWhatItCannotCarry) {
    // One text position holds superscript or subscript, not both.
    const Odt odt = exported(narrow({rec("SPS"), rec("SBS"), "x", rec("EBS"), rec("EPS"), rec("HNL")}));
    // Where both are on, superscript wins and the text itself is kept; the loss is counted against
    // subscript alone.
    EXPECT_NE(odt.content.find("<text:span text:style-name=\"Superscript\">x</text:span>"), std::string::npos);
    EXPECT_EQ(odt.losses.of(ztkf::Loss::Subscript), 1u);
    EXPECT_EQ(odt.losses.of(ztkf::Loss::Superscript), 0u);
    // The rest of the letter it carries whole.
    ztkf::ExportReport report;
    // exported() hands back the losses but drops the rest of the report, so the letter is exported
    // here directly to check its warnings as well.
    std::string out;
    {
        ztkf::StringSink sink(out);
        ztkf::Exporter exporter(Format::Odt, {}, sink, report);
        exporter.feed(exportletter::letterStream());
        ASSERT_TRUE(exporter.finish());
    }
    EXPECT_FALSE(report.losses.any());
    EXPECT_EQ(report.warnings, std::vector<std::string>{});
}

TEST(OdtExport, CapsTheParagraphStylesAndCountsWhatThePlainStyleLeavesOut) {
    // More paragraphs than the cap, each with margins of its own; the first has the document's.
    constexpr int paragraphCount = 10050, overCap = paragraphCount - 10000;
    std::string bytes = rec("DID", "8");
    // k % 100 and k / 100 make each pair of margins different: the left one runs from 10 to 109
    // and the right one from 120 to 220, so the left stays below the right. Paragraph 0 has 10 and
    // 120, the first margins of the stream and thus the page's, so its style is the plain one
    // without an indent.
    for (int k = 0; k < paragraphCount; ++k)
        bytes += rec("RSM", "0", "0", std::to_string(10 + k % 100), std::to_string(120 + k / 100)) + "x" + rec("HNL");
    bytes += rec("EOD");
    const Odt odt = exported(bytes);
    std::size_t declared = 0;
    // The P separates the paragraph styles from the text styles, whose names start otherwise, such
    // as Bold.
    for (std::size_t at = odt.styles.find("<style:style style:name=\"P"); at != std::string::npos;
         at = odt.styles.find("<style:style style:name=\"P", at + 1))
        ++declared;
    EXPECT_EQ(declared, 10000u);
    // Each of the 50 paragraphs past the cap differs from the plain style in its margins, and each
    // is counted once.
    EXPECT_EQ(odt.losses.of(ztkf::Loss::Indent), static_cast<std::uint64_t>(overCap));
    // Past the cap, the paragraphs take the plain style of their alignment, the first one's.
    const std::string text = between(odt.content, "<office:text>\n", "</office:text>");
    // Marks the last paragraph that still got a style of its own. Searching from there leaves out
    // the first paragraph, which uses P1 in its own right; the closing quote in the search for P1
    // keeps P10 and the like from matching.
    const std::size_t lastCapped = text.find("P10000\"");
    ASSERT_NE(lastCapped, std::string::npos);
    std::size_t plain = 0;
    for (std::size_t at = text.find("<text:p text:style-name=\"P1\">", lastCapped); at != std::string::npos;
         at = text.find("<text:p text:style-name=\"P1\">", at + 1))
        ++plain;
    EXPECT_EQ(plain, static_cast<std::size_t>(overCap));
    // Falling back to P1 loses no more than the indents as long as P1 holds nothing but the
    // alignment.
    EXPECT_EQ(styleDescription(odt.styles, "P1"), start);
}

// --- the archive and its XML, read by Python's zipfile and minidom

// Prints, per file, the entries with their methods, then "ok" once every check has held: the
// media type first, stored and without an extra field, every CRC right, every XML part
// well-formed, every style the parts name declared, and the manifest listing the parts.
constexpr const char *odtChecker = R"(
import sys, zipfile, xml.dom.minidom
for path in sys.argv[1:]:
    z = zipfile.ZipFile(path)
    assert z.testzip() is None
    infos = z.infolist()
    print(' '.join('%s:%d' % (i.filename, i.compress_type) for i in infos))
    first = infos[0]
    assert first.header_offset == 0 and first.extra == b'' and first.compress_type == zipfile.ZIP_STORED
    assert z.read(first) == b'application/vnd.oasis.opendocument.text'
    with open(path, 'rb') as f:
        assert f.read(38)[30:] == b'mimetype'
    docs = {i.filename: xml.dom.minidom.parseString(z.read(i)) for i in infos[1:]}
    styles = docs['styles.xml']
    declared = {e.getAttribute('style:name') for e in styles.getElementsByTagName('style:style')}
    for name in ('content.xml', 'styles.xml'):
        for tag in ('text:p', 'text:span'):
            for e in docs[name].getElementsByTagName(tag):
                assert e.getAttribute('text:style-name') in declared, (name, e.toxml())
    for e in styles.getElementsByTagName('style:master-page'):
        layouts = {l.getAttribute('style:name') for l in styles.getElementsByTagName('style:page-layout')}
        assert e.getAttribute('style:page-layout-name') in layouts
    listed = {e.getAttribute('manifest:full-path') for e in docs['META-INF/manifest.xml'].getElementsByTagName('manifest:file-entry')}
    assert listed == {'/', 'content.xml', 'styles.xml', 'meta.xml'}, listed
print('ok')
)";

// Writes the checker script into a temporary directory and runs it on archives the tests hand
// over. Unlike unzip(), the script reads the central directory and parses the XML, so it judges
// the export independently of the code above.
class PythonCheck : public ::testing::Test {
protected:
    void SetUp() override {
        python_ = programOnPath("python3");
        // A skip in SetUp() keeps the body of the test from running, so check() can count on
        // python_ being set.
        if (python_.empty()) GTEST_SKIP() << "python3 is not installed: the archive is not read back";
        dir_.write("check.py", odtChecker);
    }

    // The checker's answer for the files, or what went wrong.
    std::string check(const std::vector<std::pair<std::string, std::string>> &files) {
        std::vector<std::string> args = {dir_.file("check.py")};
        // The files share the directory with the script and its output, so their names must differ
        // from those. The script prints one line per archive, in the order given here.
        for (const auto &[name, bytes] : files) {
            dir_.write(name, bytes);
            args.push_back(dir_.file(name));
        }
        const int rc = run(python_, args, dir_.file("out.txt"), dir_.file("errors.txt"));
        // "ok" is printed last, so it is absent when an assertion in the script fails. The error
        // text is then added, which puts the Python traceback into the failed comparison.
        return dir_.read("out.txt") + (rc == 0 ? "" : dir_.read("errors.txt"));
    }

    std::string python_;
    ztk::test::TempDir dir_;
};

// The number after each name is its compression method, 0 for stored and 8 for deflated. The order
// is part of what is checked, as the media type has to come first.
const std::string entryOrder =
    "mimetype:0 content.xml:8 styles.xml:8 meta.xml:8 META-INF/manifest.xml:8\n";

TEST_F(PythonCheck, ReadsTheArchiveOfTheLetter) {
    EXPECT_EQ(check({{"letter.odt", letterExport(Format::Odt)}}), entryOrder + "ok\n");
}

// Every record the reader knows, hostile characters in the text, the title and the blocks.
TEST_F(PythonCheck, KeepsTheXmlWellFormedWhateverTheText) {
    // Besides the markup characters it holds the end of a CDATA section, the double hyphen that
    // XML forbids in comments, and 0x01, which XML 1.0 does not allow even as a character
    // reference.
    const std::string odd = "&<>\"']]>--\x01\x7F";
    // The odd text goes into a running block, the body and the parameters of ITR, IGR and FIC.
    // Near the end come a record start without a 0x1E of its own and bare bytes above 7F. The test
    // asks for a well-formed archive and leaves open what each record turns into.
    const std::string bytes = stream({
        rec("DID", "8"), rec("ERJ"), rec("RSM", "0", "0", "10", "75"), rec("SFL", "0", "0", "66", "60"),
        rec("STP", "0", "3"), rec("SBP", "3"), rec("TBT", "2", "00", "10"), stopsAt({40, 60}),
        rec("HF2", "00", "0", "10", "75", "0", "02"), odd, rec("UCS", "FF"), rec("HNL"), rec("HFX", "06", "04"),
        rec("HF1", "02", "0", "10", "75", "0", "64"), "<", rec("PPN"), ">", rec("HNL"), rec("HFX", "06", "06"),
        rec("PWV", "WRD PC", "2.00", "0", "00", "00", ""), rec("PDV", "x"),
        odd, rec("HNL"), rec("CTX", "0", "10", "1"), odd, rec("ECT"), rec("HNL"), rec("AFR", "10", "75", "1"), "r",
        rec("HNL"), rec("BRJ"), "j", rec("SNL"), "k", rec("HNL"), rec("ERJ"), rec("BUL"), rec("BBT"), rec("ITO"),
        rec("SPS"), rec("SBS"), "all", rec("EBS"), rec("EPS"), rec("ITF"), rec("EBT"), rec("EUL"), rec("HNL"),
        "a", rec("ITR", odd), rec("IGR", odd), rec("FIC", odd), rec("PCD", "27", "15"), rec("HNL"),
        rec("STM", "10", "20"), rec("TAB"), "t", rec("TAB"), rec("DTB"), "1.5", rec("HNL"), rec("RSP", "3", "4"),
        "s", rec("SNP"), rec("HNP"), rec("HNL"), "p", rec("NBR"), rec("HEX", "1F"), rec("SOD"), rec("XYZ"),
        "\x1B\x1DUCS", rec("HNL"), "\xFF\x80\x01", rec("HNL"), rec("EOD"),
    });
    const std::string odt = exported(bytes).bytes;
    EXPECT_EQ(check({{"records.odt", odt}}), entryOrder + "ok\n");
}

// Text a reader never hands on, given to the writer itself: controls, malformed and overlong
// UTF-8, an encoded surrogate and a noncharacter.
TEST_F(PythonCheck, LeavesOutWhatXmlCannotHold) {
    // The literals are split because a, b, c, d and e are hexadecimal digits and would be drawn
    // into the escape before them. The zero byte is added separately, since a literal would end
    // the string there. C0 80 is the overlong form, ED A0 80 the surrogate, EF BF BE the
    // noncharacter, and E2 82 a three-byte sequence cut short.
    const std::string hostile = std::string("a\x01\x09\x0A" "b\xC0\x80" "c\xED\xA0\x80" "d\xEF\xBF\xBE" "e]]>&<\"\xE2\x82") +
                                std::string(1, '\0') + "f";
    // The hostile text goes to four places that are written separately: the title, the header,
    // plain text and a Graph run. Building the layout by hand passes by the reader, which would
    // not let such bytes through.
    ztkf::DocumentLayout layout;
    layout.title = hostile;
    layout.header.present = true;
    layout.header.lines.appendText(hostile, ztkf::ATTR_BOLD);
    layout.header.lines.endLine();
    ztkf::Paragraph p;
    p.leftMargin = 10;
    p.rightMargin = 75;
    p.lines.appendText(hostile, 0);
    p.lines.appendRun(ztkf::RunKind::Graph, 0, hostile);
    p.lines.endLine();
    std::string bytes;
    ztkf::LossCounts losses;
    {
        ztkf::StringSink sink(bytes);
        auto writer = ztkf::makeOdtWriter(sink, losses);
        // The calls follow the order of a document: begin() with the layout, each page opened
        // before its paragraphs and closed after them, end() last. The failure is read after
        // end(), so it covers the whole export.
        writer->begin(layout);
        writer->pageStart(1);
        writer->paragraph(p, 1);
        writer->pageEnd(1);
        writer->end();
        EXPECT_EQ(writer->failure(), "");
    }
    EXPECT_EQ(check({{"hostile.odt", bytes}}), entryOrder + "ok\n");
    // An encoded surrogate starts no UTF-8 sequence: each of its bytes is U+FFFD, as overlong ones.
    const std::string kept = "ab\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFDde]]&gt;&amp;&lt;&quot;\uFFFD\uFFFDf";
    // In the expected text the controls are gone, tab and line feed among them, and so is the
    // noncharacter. Each byte of a malformed sequence becomes one U+FFFD: two for C0 80, three for
    // ED A0 80 and two for E2 82.
    const std::string content = part(unzip(bytes), "content.xml");
    // The ">" in front and the span right behind tie the text down at both ends, so nothing extra
    // can stand between. The Graph run shows as italic text in brackets, with its content filtered
    // in the same way.
    EXPECT_NE(content.find(">" + kept + "<text:span text:style-name=\"Italic\">[graph: " + kept + "]</text:span>"),
              std::string::npos)
        << content;
    EXPECT_NE(part(unzip(bytes), "meta.xml").find("<dc:title>" + kept + "</dc:title>"), std::string::npos);
}

// --- the pages LibreOffice makes of the export

struct Word {
    // Counted from 1, unlike the index into the page texts, which starts at 0.
    int page;
    double xMin, xMax;
    std::string text;
};

// The words of pdftotext -bbox, with their page.
std::vector<Word> wordsOf(const std::string &bbox) {
    std::vector<Word> words;
    int page = 0;
    std::istringstream in(bbox);
    for (std::string line; std::getline(in, line);) {
        // The page elements carry no number that is used here; counting them gives each word the
        // page opened last before it.
        if (line.find("<page ") != std::string::npos) ++page;
        if (line.find("<word ") == std::string::npos) continue;
        Word w;
        w.page = page;
        w.xMin = std::atof(between(line, "xMin=\"", "\"").c_str());
        w.xMax = std::atof(between(line, "xMax=\"", "\"").c_str());
        // The text keeps its XML escapes, so a word with an ampersand would have to be looked up
        // in its escaped form.
        w.text = between(line, "\">", "</word>");
        words.push_back(w);
    }
    return words;
}

// Returns the first match, on any page when page is 0. The pointer leads into the vector passed in
// and holds as long as that vector lives unchanged. A missing word fails the test and gives null,
// so callers check before they use it.
const Word *findWord(const std::vector<Word> &words, const std::string &text, int page = 0) {
    for (const Word &w : words)
        if (w.text == text && (page == 0 || w.page == page)) return &w;
    ADD_FAILURE() << "no word " << text << " on page " << page;
    return nullptr;
}

// Where the point of a number stands: its words are set in a monospaced font.
double pointAt(const Word &w) {
    // All characters are equally wide, so the width divided by the length is one column. In
    // "12.50", 36 points wide, that is 7.2, and the point starts 14.4 points right of xMin. The
    // word needs a point and plain ASCII, as the length is counted in bytes.
    const double width = (w.xMax - w.xMin) / static_cast<double>(w.text.size());
    return w.xMin + width * static_cast<double>(w.text.find('.'));
}

// Where column c of the page starts, in points: ten columns an inch.
double columnAt(int c) { return c * 7.2; }

class WordProcessorOdtTest : public ::testing::Test {
protected:
    // Converts the documents to PDF in one run and reads each back, as layout text per page and
    // as words with their places.
    void SetUp() override {
        soffice_ = programOnPath("soffice");
        if (soffice_.empty()) GTEST_SKIP() << "soffice (LibreOffice) is not installed: the export is not rendered";
        if (programOnPath("pdftotext").empty()) GTEST_SKIP() << "pdftotext (poppler) is not installed";
    }

    // Exports the streams, converts them with one start of LibreOffice, and fills pages_ and
    // words_ under each document's name. Its assertions return from this method alone, so a caller
    // has to test HasFatalFailure() before using the results.
    void render(const std::vector<std::pair<std::string, std::string>> &documents) {
        // A profile inside the temporary directory keeps the run apart from the user's settings
        // and from a LibreOffice that is already open.
        std::vector<std::string> args = {"-env:UserInstallation=file://" + dir_.file("profile"), "--headless",
                                         "--convert-to", "pdf", "--outdir", dir_.file("out")};
        for (const auto &[name, stream] : documents) {
            dir_.write(name + ".odt", exported(stream).bytes);
            args.push_back(dir_.file(name + ".odt"));
        }
        ASSERT_EQ(run(soffice_, args, dir_.file("soffice.txt"), dir_.file("errors.txt")), 0) << dir_.read("errors.txt");
        for (const auto &[name, stream] : documents) {
            const std::string pdf = dir_.file("out/" + name + ".pdf");
            // The exit status alone does not prove that a document was converted, so the PDF
            // itself is looked for, and the program's output is shown when it is absent.
            ASSERT_TRUE(std::filesystem::exists(pdf)) << dir_.read("soffice.txt") << dir_.read("errors.txt");
            // The number of pages is not known beforehand. Pages are asked for one by one until
            // pdftotext fails, which it does for a page past the end.
            for (int page = 1;; ++page) {
                const std::string text = dir_.file(name + "-" + std::to_string(page) + ".txt");
                const std::string n = std::to_string(page);
                if (run("pdftotext", {"-layout", "-f", n, "-l", n, pdf, text}, "/dev/null", dir_.file("errors.txt")) != 0)
                    break;
                pages_[name].push_back(dir_.read(name + "-" + n + ".txt"));
            }
            // A second pass over the whole PDF gives the words with their coordinates, which the
            // layout text has only as rounded columns.
            ASSERT_EQ(run("pdftotext", {"-bbox", pdf, dir_.file(name + ".html")}, "/dev/null", dir_.file("errors.txt")), 0);
            words_[name] = wordsOf(dir_.read(name + ".html"));
        }
    }

    std::string soffice_;
    ztk::test::TempDir dir_;
    // Page n of a document is at index n - 1.
    std::map<std::string, std::vector<std::string>> pages_;
    std::map<std::string, std::vector<Word>> words_;
};

// The column of the point of each number in the layout text of a page, one per number found.
std::vector<std::size_t> pointColumns(const std::string &page, const std::vector<std::string> &numbers) {
    std::vector<std::size_t> columns;
    std::istringstream in(page);
    // A number counts if it ends the line and has a blank before it, so "2.95" is not found inside
    // "12.95". In a line of 40 characters that ends in " 12.95" the blank is at 34, and the point
    // is at 34 + 1 + 2 = 37.
    for (std::string line; std::getline(in, line);)
        for (const std::string &n : numbers)
            if (const std::size_t at = line.find(" " + n); at != std::string::npos && at + 1 + n.size() == line.size())
                columns.push_back(at + 1 + n.find('.'));
    return columns;
}

TEST_F(WordProcessorOdtTest, LaysOutTheLetterAndThePriceListAsTheyWereTyped) {
    // Stops at 40 and, decimal, 60: a line without indent, one with a temporary margin and one
    // with later margins, each with a tab to 40 and a number with its point on 60.
    // "next" fills columns 40 to 43; the blanks after it put the point of 12.50 on 60.
    const std::string row = rec("TAB") + "next" + std::string(14, ' ') + rec("DTB") + "12.50" + rec("HNL");
    const std::string tabs = stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "75"), stopsAt({40, 60}), "one", row,
                                     rec("STM", "10", "20"), "two", row, rec("RSM", "10", "75", "15", "70"), "three",
                                     row, rec("EOD")});
    // The sample file is first converted to the record stream, the form in which render() takes
    // its documents.
    const std::string priceList =
        ztk::test::convert(ztk::test::readFileBytes(ZTK_SOURCE_DIR "/samples/price-list.wrd")).output;
    render({{"letter", exportletter::letterStream()}, {"price-list", priceList}, {"tabs", tabs}});
    // Without this the test would go on with empty results after a failed conversion, and the
    // indexing of pages below would read outside them.
    if (HasFatalFailure()) return;

    // The letter: two pages, each with its header and its footer with the page's number.
    const std::vector<std::string> &letter = pages_["letter"];
    ASSERT_EQ(letter.size(), 2u);
    for (std::size_t k = 0; k < letter.size(); ++k) {
        SCOPED_TRACE("page " + std::to_string(k + 1));
        EXPECT_NE(letter[k].find("ACME Widgets Ltd"), std::string::npos) << letter[k];
        EXPECT_NE(letter[k].find("Page " + std::to_string(k + 1)), std::string::npos) << letter[k];
    }
    EXPECT_NE(letter[0].find("Dear Mr M\u00FCller,"), std::string::npos);
    EXPECT_NE(letter[0].find("Thank you for your order of 3 March"), std::string::npos);
    EXPECT_NE(letter[0].find("Yours sincerely,"), std::string::npos);
    // The enclosure belongs behind the page break, so finding it here would mean that the break
    // was lost.
    EXPECT_EQ(letter[0].find("Enclosure"), std::string::npos);
    EXPECT_NE(letter[1].find("Enclosure: terms of sale"), std::string::npos);

    // The heading centred between the margins of 10 and 75 columns, the text from the left one.
    const std::vector<Word> &words = words_["letter"];
    const Word *order = findWord(words, "ORDER", 1), *confirmation = findWord(words, "CONFIRMATION", 1);
    const Word *dear = findWord(words, "Dear", 1);
    ASSERT_TRUE(order && confirmation && dear);
    // The heading is two words, so its middle lies between the left edge of the first and the
    // right edge of the last. The text area starts at 72pt and is 65 columns wide, which puts the
    // centre at 72 + 234 = 306pt.
    EXPECT_NEAR((order->xMin + confirmation->xMax) / 2, columnAt(10) + 65 * 7.2 / 2, 2.0);
    EXPECT_NEAR(dear->xMin, columnAt(10), 1.0);

    // The prices with their points on the decimal stop at 60, in the letter and the price list.
    const std::vector<std::size_t> letterPoints = pointColumns(letter[0], {"4.50", "12.95", "129.00"});
    // The layout text has columns of its own scale, so the points are compared with one another
    // and not with 60. If no price is found, the empty list is compared with three zeros and fails
    // without touching its first element.
    EXPECT_EQ(letterPoints, std::vector<std::size_t>(3, letterPoints.empty() ? 0 : letterPoints[0])) << letter[0];
    ASSERT_EQ(pages_["price-list"].size(), 1u);
    const std::string &prices = pages_["price-list"][0];
    const std::vector<std::size_t> pricePoints = pointColumns(prices, {"4.50", "12.95", "129.00", "0.75"});
    EXPECT_EQ(pricePoints, std::vector<std::size_t>(4, pricePoints.empty() ? 0 : pricePoints[0])) << prices;
    for (const char *price : {"4.50", "12.95", "129.00", "0.75"}) {
        const Word *w = findWord(words_["price-list"], price);
        // findWord() has already reported a missing price; the test here just avoids using a null
        // pointer and lets the other prices be checked.
        if (w) {
            // Here the place itself is checked: column 60 is at 432pt from the left edge of the
            // page.
            EXPECT_NEAR(pointAt(*w), columnAt(60), 1.5) << price;
        }
    }
    EXPECT_NE(prices.find("ACME Widgets Ltd"), std::string::npos);
    EXPECT_NE(prices.find("Page 1"), std::string::npos);
    const Word *spring = findWord(words_["price-list"], "SPRING"), *list = findWord(words_["price-list"], "LIST");
    ASSERT_TRUE(spring && list);
    EXPECT_NEAR((spring->xMin + list->xMax) / 2, columnAt(10) + 65 * 7.2 / 2, 2.0);

    // A tab reaches the same stop whatever the paragraph's indent.
    std::vector<const Word *> next, points;
    // The pointers lead into the stored words, which stay unchanged for the rest of the test. Both
    // lists follow the order of the words in the PDF, so index k stands for the same typed line in
    // each.
    for (const Word &w : words_["tabs"]) {
        if (w.text == "next") next.push_back(&w);
        if (w.text == "12.50") points.push_back(&w);
    }
    ASSERT_EQ(next.size(), 3u) << pages_["tabs"][0];
    ASSERT_EQ(points.size(), 3u) << pages_["tabs"][0];
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("line " + std::to_string(k + 1));
        // The three lines start at columns 10, 20 and 15, and the stop has to come out at 288pt
        // for all of them. As the export measures stops from the indent, a slip in that
        // subtraction would move the second and third line.
        EXPECT_NEAR(next[k]->xMin, columnAt(40), 1.0);
        EXPECT_NEAR(pointAt(*points[k]), columnAt(60), 1.5);
    }
}

}  // namespace
