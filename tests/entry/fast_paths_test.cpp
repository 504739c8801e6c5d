// The fast paths against the byte-at-a-time path: the same output, status and progress, plainly
// and when the callback stops the conversion at any of its calls.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "entry/driver.h"
#include "support/bench_documents.h"
#include "support/document_builder.h"
#include "support/stream_text.h"
#include "support/temp_dir.h"

namespace ztk::test {
namespace {

// What a conversion shows its caller.
struct Seen {
    int status = 0;
    std::string output;  // the output file; empty when none was made
    std::vector<int> percents;
    long calls = 0;  // of the callback
};

// The callback has no context argument: the percentages go to the conversion under way.
thread_local std::vector<int> *percentsSeen = nullptr;

int16_t recordPercent(int16_t percent) {
    if (percentsSeen != nullptr) percentsSeen->push_back(percent);
    return 0;
}

// Converts the document doc.pfs of dir with the fast paths on or off; the callback answers -1 at
// its call cancelAt (0: never). The reference keeps no spill chunk in memory either, so that the
// spill store's memory is held to its files as well.
Seen convertWith(const TempDir &dir, bool reference, long cancelAt) {
    PlatformHooks hooks;
    hooks.referencePaths = reference;
    if (reference) hooks.spillMemory = 0;
    hooks.cancelProgressAt = cancelAt;
    const std::string output = dir.file("out.int");
    std::filesystem::remove(output);
    Seen seen;
    percentsSeen = &seen.percents;
    seen.status = convertDocument(dir.file("doc.pfs").c_str(), output.c_str(), "", recordPercent, &hooks);
    percentsSeen = nullptr;
    if (std::filesystem::exists(output)) seen.output = readFileBytes(output);
    seen.calls = hooks.progressCalls;
    return seen;
}

// The first place where two outputs differ, with the streams around it in readable form.
std::string firstDifference(const std::string &fast, const std::string &reference) {
    const auto mismatch = std::mismatch(fast.begin(), fast.end(), reference.begin(), reference.end());
    const auto at = static_cast<std::size_t>(mismatch.first - fast.begin());
    const std::size_t from = at > 60 ? at - 60 : 0;
    return "sizes " + std::to_string(fast.size()) + " and " + std::to_string(reference.size()) +
           ", first difference at byte " + std::to_string(at) + "\n--- fast paths:\n" +
           readable(fast.substr(from, 160)) + "\n--- byte at a time:\n" + readable(reference.substr(from, 160));
}

std::string joined(const std::vector<int> &percents) {
    std::string text;
    for (const int p : percents) text += (text.empty() ? "" : " ") + std::to_string(p);
    return text;
}

// The two conversions agree; says how they differ when not.
::testing::AssertionResult sameAsReference(const Seen &fast, const Seen &reference) {
    if (fast.status != reference.status)
        return ::testing::AssertionFailure() << "status " << fast.status << ", byte at a time " << reference.status;
    if (fast.percents != reference.percents)
        return ::testing::AssertionFailure() << "the callback saw " << joined(fast.percents) << "; byte at a time "
                                             << joined(reference.percents);
    if (fast.output != reference.output) return ::testing::AssertionFailure() << firstDifference(fast.output, reference.output);
    return ::testing::AssertionSuccess();
}

// The document converted plainly, then stopped at each call of the callback in turn, up to the
// last one it sees in a plain conversion.
void expectFastPathsHold(const std::string &document) {
    TempDir dir;
    dir.write("doc.pfs", document);
    const Seen plain = convertWith(dir, true, 0);
    ASSERT_GT(plain.calls, 0);
    for (long k = 0; k <= plain.calls; ++k) {
        SCOPED_TRACE("cancelled at call " + std::to_string(k));
        const Seen reference = k == 0 ? plain : convertWith(dir, true, k);
        ASSERT_TRUE(sameAsReference(convertWith(dir, false, k), reference));
    }
}

struct NamedDocument {
    std::string name;
    std::string bytes;
};

void PrintTo(const NamedDocument &document, std::ostream *out) { *out << document.name; }

std::string testName(const ::testing::TestParamInfo<NamedDocument> &info) {
    std::string name;
    for (const char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// The bundled samples, and the benchmark documents at a size that still holds every kind of their
// lines many times over.
std::vector<NamedDocument> samplesAndBenchmarkDocuments() {
    std::vector<NamedDocument> documents;
    std::vector<std::filesystem::path> samples;
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(ZTK_SOURCE_DIR) / "samples"))
        if (entry.path().extension() != ".md") samples.push_back(entry.path());
    std::sort(samples.begin(), samples.end());
    for (const auto &path : samples) documents.push_back({path.filename().string(), readFileBytes(path.string())});
    constexpr std::size_t SIZE = 16 * 1024;
    for (const auto &d : bench::typicalDocuments(SIZE)) documents.push_back({d.name, d.bytes});
    for (const auto &d : bench::worstDocuments(SIZE)) documents.push_back({d.name, d.bytes});
    return documents;
}

class FastPaths : public ::testing::TestWithParam<NamedDocument> {};

TEST_P(FastPaths, GiveWhatTheByteAtATimePathGivesAtEveryCancellation) { expectFastPathsHold(GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(Documents, FastPaths, ::testing::ValuesIn(samplesAndBenchmarkDocuments()), testName);

// A run that the bytes of a format block follow at once: the block's reader counts the bytes it
// reads from the input but not those given back, so where the pair after the run stands shows
// in the progress. The runs stand past what a line start reads ahead, in the input buffer. A
// word before a line end leaves that pair in the buffer, where a block that opens the next line
// reads on from it.
TEST(FastPaths, RunsBeforeFormatBlocksGiveWhatTheByteAtATimePathGives) {
    constexpr uint8_t PLAIN = 0x80, BOLD = 0x82, UNDERLINE = 0x81;
    std::string longText;
    while (longText.size() < 320) longText += "plain words ";
    DocumentBuilder doc = DocumentBuilder::type4();
    doc.startText();
    for (int line = 0; line < 12; ++line) {
        doc.text(longText).attr("0.10", PLAIN).spacingBlock(static_cast<uint16_t>(1 + line % 3)).text(" each").lineEnd(0x00);
        doc.text(longText).attr('x', BOLD).attr('y', UNDERLINE).marginBlock(5, 70, {20, 30}, {50}).lineEnd(0x01);
        doc.text(longText).attr("word", BOLD).lineEnd(line % 2 == 0 ? 0x00 : 0x10);
        doc.marginBlock(5, 70, {20, 30}, {50}).attr("next", UNDERLINE).lineEnd(0x00);
    }
    doc.endText();
    expectFastPathsHold(doc.build());
}

// --- random documents

constexpr uint8_t BOLD = 0x82, UNDERLINE = 0x81;

std::string repeated(int n, char c) { return std::string(static_cast<std::size_t>(std::max(n, 0)), c); }

// Words of letters, with now and then a number whose point may fall on a decimal stop.
std::string words(int columns) {
    std::string text;
    while (static_cast<int>(text.size()) < columns) {
        if (!text.empty()) text += ' ';
        if (*rc::gen::inRange(0, 8) == 0) {
            text += std::to_string(*rc::gen::inRange(0, 1000)) + "." + std::to_string(*rc::gen::inRange(10, 100));
        } else {
            text += repeated(*rc::gen::inRange(1, 10), *rc::gen::inRange('a', static_cast<char>('z' + 1)));
        }
    }
    text.resize(static_cast<std::size_t>(std::max(columns, 0)));
    return text;
}

// An attribute byte of the family: attributes, and at times an extended character or a script byte.
uint8_t attributeByte(DocFamily family) {
    uint8_t a = static_cast<uint8_t>(0x80 | *rc::gen::inRange(0, 0x20));
    if (family == FAMILY_TYPE3 && *rc::gen::inRange(0, 6) == 0) a |= 0x40;  // extended
    if (family == FAMILY_GERBIL && *rc::gen::inRange(0, 6) == 0) a |= *rc::gen::element<uint8_t>(0x08, 0x40);
    return a;
}

const char *const COMMANDS[] = {"NEW", "NEW PAGE", "N", "JUSTIFY", "JY", "J", "JOIN x", "G pic", "GRAPH pic",
                                "PRINTER 27", "P", "(T)", "(R)", "unknown", ""};

char byteOf(int value) { return static_cast<char>(static_cast<uint8_t>(value)); }

// A format block in any of its shapes: spacing and ruler blocks whose length tells of more bytes
// than their values (a rest that is skipped) or of fewer, blocks of other kinds, and at times the
// soft line end after a block that goes with it.
std::string randomFormatBlock() {
    const int kind = *rc::gen::weightedElement<int>({{3, 0}, {4, 1}, {1, 2}});
    std::string values;
    int head = 3;
    if (kind == 0) {
        values = {byteOf(*rc::gen::inRange(0, 3)), byteOf(*rc::gen::inRange(0, 256))};
        head = 5;
    } else if (kind == 1) {
        const int normal = *rc::gen::inRange(0, 9), decimal = *rc::gen::inRange(0, 4);
        values = {byteOf(*rc::gen::inRange(0, 20)), byteOf(*rc::gen::inRange(50, 90)), byteOf(normal), byteOf(decimal)};
        for (int i = 0; i < normal + decimal; ++i) values += byteOf(*rc::gen::inRange(0, 256));
        head = 7 + normal + decimal;
    }
    const int extra = *rc::gen::weightedElement<int>({{6, 0}, {2, *rc::gen::inRange(1, 60)}, {1, -*rc::gen::inRange(1, 5)}});
    const int length = std::clamp(head + extra, 0, 255);
    std::string block = {'\x07', byteOf(length), byteOf(kind == 2 ? *rc::gen::inRange(2, 256) : kind)};
    block += values;
    for (int i = head; i < length; ++i) block += byteOf(*rc::gen::inRange(0, 256));
    if (kind != 2 && *rc::gen::inRange(0, 4) == 0) block += byteOf(*rc::gen::inRange(0, 4));
    return block;
}

// One piece of a line's text, as the conversion's handlers meet them.
void addPiece(DocumentBuilder &doc, bool formatBlocks) {
    const DocFamily family = doc.family();
    switch (*rc::gen::weightedElement<int>({{8, 0}, {3, 1}, {2, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {3, 7}})) {
    case 0:
        doc.text(words(*rc::gen::inRange(1, 40)));
        break;
    case 1: {
        // Runs of attribute pairs, one straight after the other, blanks kept plain inside them or
        // paired as well.
        const int runs = *rc::gen::inRange(1, 5);
        for (int r = 0; r < runs; ++r) {
            const uint8_t a = attributeByte(family);
            const std::string text = words(*rc::gen::inRange(1, 20));
            if (*rc::gen::inRange(0, 2) == 0) {
                doc.attr(text, a);
            } else {
                for (const char c : text) c == ' ' ? doc.text(" ") : doc.attr(c, a);
            }
            if ((a & 0x40) != 0 && family == FAMILY_GERBIL) doc.body(std::string(1, *rc::gen::element('\x02', '\x04', '\x00')));
        }
        break;
    }
    case 2: {
        const std::string name = *rc::gen::elementOf(std::vector<std::string>(std::begin(COMMANDS), std::end(COMMANDS)));
        if (*rc::gen::inRange(0, 3) == 0)
            doc.attr("*" + name + "*", *rc::gen::element(BOLD, UNDERLINE));
        else
            doc.command(name);
        break;
    }
    case 3:
        if (formatBlocks) {
            if (*rc::gen::inRange(0, 3) == 0)
                doc.body(randomFormatBlock());
            else if (*rc::gen::inRange(0, 2) == 0)
                doc.spacingBlock(static_cast<uint16_t>(*rc::gen::inRange(1, 4)));
            else
                doc.marginBlock(static_cast<uint8_t>(*rc::gen::inRange(0, 20)), static_cast<uint8_t>(*rc::gen::inRange(50, 90)),
                                {static_cast<uint8_t>(*rc::gen::inRange(12, 30)), static_cast<uint8_t>(*rc::gen::inRange(30, 45))},
                                {static_cast<uint8_t>(*rc::gen::inRange(45, 60))});
        } else {
            doc.text("*");
        }
        break;
    case 4:
        doc.body(std::string(1, static_cast<char>(*rc::gen::inRange(0, 256))));
        break;
    case 5:
        doc.text(repeated(*rc::gen::inRange(1, 12), ' '));
        break;
    case 6:
        doc.text(repeated(*rc::gen::inRange(1, 6), '*'));
        break;
    default: {
        // Attributes that change at (nearly) every character: runs of one character each, now and
        // then a run that goes on, an asterisk, a paired blank, a lead byte that may end centred
        // text (0x7F | 0x80), a plain blank between them.
        const int characters = *rc::gen::inRange(1, 120);
        uint8_t a = attributeByte(family);
        for (int i = 0; i < characters; ++i) {
            if (*rc::gen::inRange(0, 4) != 0) a = attributeByte(family);
            const char c = *rc::gen::weightedElement<char>({{12, 'x'}, {1, '*'}, {1, ' '}, {1, '\x7F'}, {1, 'k'}});
            if (*rc::gen::inRange(0, 16) == 0)
                doc.text(" ");
            else
                doc.attr(c, a);
        }
        break;
    }
    }
}

// A line: its opening (indented, centred, or none), pieces, at times longer than any read-ahead
// reaches, and a line end of the family, soft or hard.
void addLine(DocumentBuilder &doc, bool formatBlocks, int width) {
    const DocFamily family = doc.family();
    if (family != FAMILY_GERBIL && *rc::gen::inRange(0, 30) == 0) doc.pageStart();
    switch (*rc::gen::weightedElement<int>({{6, 0}, {3, 1}, {1, 2}, {1, 3}, {1, 4}})) {
    case 1:
        doc.text(repeated(*rc::gen::inRange(2, 25), ' '));
        break;
    case 2: {
        // A centred title, plain or in bold.
        const std::string title = words(*rc::gen::inRange(5, 40));
        doc.text(repeated((width - static_cast<int>(title.size())) / 2 + *rc::gen::inRange(-1, 2), ' '));
        if (*rc::gen::inRange(0, 2) == 0)
            doc.attr(title, BOLD);
        else
            doc.text(title);
        break;
    }
    case 3:
        doc.text(words(*rc::gen::inRange(290, 330)));
        break;
    case 4:
        doc.text(std::string(1, *rc::gen::inRange('A', 'Z')));  // a line of one character
        break;
    default:
        break;
    }
    const int pieces = *rc::gen::inRange(0, 6);
    for (int i = 0; i < pieces; ++i) addPiece(doc, formatBlocks);
    switch (family) {
    case FAMILY_WRD:
        doc.lineEnd(*rc::gen::element<uint8_t>(0x0D, 0x0D, 0x0D, 0x1D));
        break;
    case FAMILY_TYPE3:
        doc.lineEnd(*rc::gen::element<uint8_t>(0x00, 0x01, 0x00, 0x01, 0x02, 0x03, 0x10, 0x11));
        break;
    case FAMILY_GERBIL:
        doc.lineEnd(*rc::gen::element<uint8_t>(0x0C, 0x0C, 0x0C, 0x0D, 0x1C, 0x1D));
        break;
    }
}

// A paragraph of lines each indented one column deeper than the one before, which the conversion
// writes with a temporary margin, rewriting the paragraph's tab table at each line: at times with
// a ruler block in front of it or inside it, with lines near the width (soft line ends) and a
// hard line end at its last.
void addMarginParagraph(DocumentBuilder &doc, int width) {
    const auto ruler = [&doc] {
        doc.marginBlock(static_cast<uint8_t>(*rc::gen::inRange(0, 12)), static_cast<uint8_t>(*rc::gen::inRange(60, 80)),
                        {static_cast<uint8_t>(*rc::gen::inRange(18, 24)), static_cast<uint8_t>(*rc::gen::inRange(38, 44))});
    };
    const int lines = *rc::gen::inRange(2, 14);
    const int rulerAt = *rc::gen::weightedElement<int>({{3, 0}, {1, *rc::gen::inRange(1, lines)}, {1, -1}});
    const int first = *rc::gen::inRange(2, 6);
    for (int k = 0; k < lines; ++k) {
        if (k == rulerAt) ruler();
        const int indent = first + k;
        doc.text(repeated(indent, ' ') + words(width - indent - *rc::gen::inRange(0, 3)));
        doc.lineEnd(k + 1 < lines ? *rc::gen::element<uint8_t>(0x00, 0x00, 0x01) : 0x10);
    }
}

// A header of any layout, with margins, stops and at times running blocks; width is the line width.
DocumentBuilder randomHeader(int &width) {
    DocumentBuilder doc = *rc::gen::element(DocumentBuilder::wrd('1'), DocumentBuilder::wrd('2'), DocumentBuilder::type2(),
                                            DocumentBuilder::type3(), DocumentBuilder::type4(), DocumentBuilder::gerbil(),
                                            DocumentBuilder::gerbil(3, true));
    const int left = *rc::gen::inRange(0, 16), right = *rc::gen::inRange(55, 80);
    doc.margins(static_cast<int16_t>(left), static_cast<int16_t>(right));
    width = right - left;
    const int stops = *rc::gen::inRange(0, 6);
    for (int i = 0, column = left; i < stops; ++i) {
        column += *rc::gen::inRange(2, 12);
        if (doc.gerbilLayout())
            doc.gerbilTab(column);
        else
            doc.tab(static_cast<int16_t>(column), *rc::gen::inRange(0, 4) == 0);
    }
    if (*rc::gen::inRange(0, 3) == 0) {
        if (doc.gerbilLayout())
            doc.gerbilBlockA({"Running head"}, 'L', "B").gerbilBlockB({"Page *1*"}, 'R', "N");
        else
            doc.blockA({"Running head", "second line"}).blockB({"Page *1*"});
    }
    return doc;
}

// Line starts that look at the coming line in place, where the bytes around it decide: a format
// block right behind a line's first character (its handler counts the bytes it reads from the
// input, not those given back), lines behind a pair given back after a run of attributes, and a
// line that reaches the end of the input buffer.
TEST(FastPaths, LinesLookedAtInPlaceGiveWhatTheByteAtATimePathGives) {
    std::string longLine;
    while (longLine.size() < 310) longLine += "word 12.5 ";
    struct Case {
        const char *name;
        std::string document;
    };
    std::string tailOfBuffer;
    for (int i = 0; i < 200; ++i) tailOfBuffer += "line " + std::to_string(i) + " of the text\r";
    // Indented lines, lines of one character and attributed words, over several ends of the input
    // buffer: their blanks, pairs and first bytes fall across them at many places.
    const auto indentedLines = [](DocumentBuilder doc, uint8_t lineEnd) {
        doc.startText();
        for (int i = 0; i < 700; ++i) {
            doc.text(repeated(2 + i % 29, ' ')).text("item " + std::to_string(i) + " ");
            if (i % 3 == 0) doc.attr("bold words", BOLD).text(" ").attr("under", UNDERLINE);
            doc.lineEnd(lineEnd);
            if (i % 5 == 0) doc.text("x").lineEnd(lineEnd).text(repeated(i % 4, ' ')).lineEnd(lineEnd);
        }
        return doc.endText().build();
    };
    const Case cases[] = {
        {"block behind the first character",
         DocumentBuilder::type4().startText().text("A").marginBlock(0, 70, {20}, {40}).lineEnd(0x00).text("a a 0.10 " + longLine)
             .lineEnd(0x01).text("next").lineEnd(0x00).endText().build()},
        {"block behind the first character of a line given back",
         DocumentBuilder::type4().startText().text("a 0.10 0.10 0.").lineEnd(0x11).text("0.10 0.10 0.").lineEnd(0x03)
             .text("A").spacingBlock(1).lineEnd(0x00).text("    a 0").lineEnd(0x00).text(longLine).lineEnd(0x00)
             .text(longLine).endText().build()},
        {"lines behind attributed words",
         DocumentBuilder::wrd('2').startText().text("plain ").attr("bold", BOLD).lineEnd().attr("under", UNDERLINE)
             .lineEnd().text("a line of text").lineEnd().attr("last", BOLD).endText().build()},
        {"lines over the input buffer's end", DocumentBuilder::gerbil().startText().text(tailOfBuffer).endText().build()},
        {"indented lines over the input buffer's ends (WRD)", indentedLines(DocumentBuilder::wrd('2'), 0x0D)},
        {"indented lines over the input buffer's ends (TYPE4)", indentedLines(DocumentBuilder::type4(), 0x00)},
        {"indented lines over the input buffer's ends (GERBIL)", indentedLines(DocumentBuilder::gerbil(), 0x0C)},
        {"a format block behind an indentation and behind a line's first two characters",
         DocumentBuilder::type4().startText().text("    ").marginBlock(0, 70, {20}, {40}).text("indented").lineEnd(0x00)
             .text("ab").spacingBlock(2).text("cd").lineEnd(0x01).text("a").marginBlock(0, 70, {20}, {40}).lineEnd(0x00)
             .text("    ").lineEnd(0x00).endText().build()},
        {"lines of one character in and around double spacing",
         [] {
             DocumentBuilder doc = DocumentBuilder::type4();
             doc.startText();
             const uint8_t lineBytes[] = {0x00, 0x02, 0x03, 0x01, 0x12, 0x03, 0x00, 0x02};
             for (int i = 0; i < 24; ++i) {
                 if (i % 6 == 0) doc.spacingBlock(static_cast<uint16_t>(1 + i % 4));
                 doc.text("x").lineEnd(lineBytes[i % 8]).text("a line of text " + std::to_string(i)).lineEnd(lineBytes[(i + 3) % 8]);
             }
             return doc.endText().build();
         }()},
        {"TYPE4 plain lines around the read-ahead limit, with line bytes inside and in front",
         [] {
             // Lengths on both sides of the limit and of every residue of a scan's block, their
             // boundaries falling at every place of the input buffer's ends; some lines open with
             // a byte below 0x14, or hold the inner line byte or another one below 0x14.
             DocumentBuilder doc = DocumentBuilder::type4();
             doc.startText();
             const uint8_t lineBytes[] = {0x00, 0x01, 0x10, 0x11, 0x02, 0x00};
             const uint8_t lowFirstBytes[] = {0x04, 0x05, 0x06, 0x08, 0x09, 0x0B, 0x0D, 0x0F, 0x12, 0x13};
             for (int i = 0; i < 900; ++i) {
                 const int length = i % 3 == 0 ? 295 + i % 11 : 2 + i % 37;
                 if (i % 13 == 0) doc.text(std::string(1, byteOf(lowFirstBytes[i % 10])));
                 doc.text(repeated(length, static_cast<char>('a' + i % 26)));
                 if (i % 17 == 0) doc.lineEnd(0x03).text("after the inner line byte");
                 if (i % 19 == 0) doc.lineEnd(0x05).text("after a low byte");
                 doc.lineEnd(lineBytes[i % 6]);
             }
             return doc.endText().build();
         }()},
        {"TYPE4 lines behind attributed words",
         DocumentBuilder::type4().startText().text("plain ").attr("bold", BOLD).lineEnd(0x00).attr("under", UNDERLINE)
             .lineEnd(0x01).text("  a line of text").lineEnd(0x00).attr("last", BOLD).endText().build()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectFastPathsHold(c.document);
    }
}

// Lines of attributes that change at every character, long enough that their runs cross the ends
// of the input buffer and of the output buffer (which take more than six bytes for each two they
// read) and many progress steps: now and then a pair that the runs checked several at once do
// not take (no attribute or two, 0xFF, a blank, a run that goes on, an asterisk, plain text, a
// line end), at every place in a check's pairs as the lines start one byte later each.
TEST(FastPaths, LoneRunsOverTheBuffersEndsGiveWhatTheByteAtATimePathGives) {
    std::minstd_rand random(20);
    const auto pick = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    for (DocumentBuilder doc : {DocumentBuilder::wrd(), DocumentBuilder::type4(), DocumentBuilder::gerbil()}) {
        const bool gerbil = doc.family() == FAMILY_GERBIL;
        doc.startText();
        for (int line = 0; line < 6; ++line) {
            doc.text(repeated(line, 'p'));
            const unsigned bits = gerbil ? 3 : 5;
            unsigned bit = 0;
            for (int i = 0; i < 1400; ++i) {
                bit = (bit + 1 + pick(bits - 1)) % bits;  // another attribute than the one before
                const auto a = static_cast<uint8_t>(0x80 | 1u << bit);
                const char c = static_cast<char>('a' + pick(26));
                switch (pick(40)) {
                case 0: doc.attr(c, 0x80); break;
                case 1: doc.attr(c, static_cast<uint8_t>(a | 0x01 | 0x02)); break;
                case 2: doc.attr('\x7F', a); break;
                case 3: doc.text(" "); break;
                case 4: doc.attr(std::string(1 + pick(3), c), a); break;
                case 5: doc.attr('*', a); break;
                case 6: doc.text(std::string(1, c)); break;
                default: doc.attr(c, a); break;
                }
            }
            doc.lineEnd();
        }
        SCOPED_TRACE(doc.family() == FAMILY_WRD ? "WRD" : gerbil ? "GERBIL" : "TYPE4");
        expectFastPathsHold(doc.endText().build());
    }
}

// Attributed words amid plain text, which the main loop hands to the runs taken in place: each
// document starts a byte later than the one before, so that a word's lead byte, its attribute
// byte and the pair after its run fall at every place around the ends of the input buffer and
// the progress steps. Lines open with a word (its bytes then come back off the stack after the
// line start), words stand back to back, before a line end, a command in asterisks and a lead
// byte that may end centred text, and before runs that the runs taken at once leave to the
// handler's steps (a command, an extended character); one document ends on a lead byte.
TEST(FastPaths, AttributedWordsAmidPlainTextAtEveryPlaceOfABufferEnd) {
    for (int shift = 0; shift < 8; ++shift) {
        SCOPED_TRACE("shifted by " + std::to_string(shift));
        for (DocumentBuilder doc : {DocumentBuilder::wrd('2'), DocumentBuilder::type4(), DocumentBuilder::gerbil()}) {
            SCOPED_TRACE(doc.family() == FAMILY_WRD ? "WRD" : doc.family() == FAMILY_GERBIL ? "GERBIL" : "TYPE4");
            const uint8_t lineEnd = doc.family() == FAMILY_WRD ? 0x0D : doc.family() == FAMILY_GERBIL ? 0x0C : 0x00;
            doc.startText().text(repeated(shift + 1, 'x'));
            for (int k = 0; k < 260; ++k) {
                if (k % 4 == 0) doc.attr("Opening", BOLD);
                doc.text(" plain words ").attr("bold", BOLD).text(" then ").attr("under", UNDERLINE).text("x");
                if (k % 7 == 0) doc.attr("ab", BOLD).attr("cd", UNDERLINE).attr("ef", BOLD).text(" ");
                if (k % 11 == 0) doc.attr("*NEW*", BOLD).text(" ").attr('\x7F', BOLD).text("y");
                if (k % 3 == 0) doc.text("  ").attr("last", UNDERLINE);
                if (k % 5 == 0) doc.attr("gh", BOLD).attr("*NEW*", UNDERLINE).attr("ij", BOLD).attr('k', 0xC1).text(" ");
                doc.lineEnd(lineEnd);
            }
            if (shift % 2 == 0) doc.attr('z', BOLD);
            doc.body(std::string(1, static_cast<char>(BOLD)));
            expectFastPathsHold(doc.build());
        }
    }
}

// A document that ends inside an attributed word, after more than two fills of the input buffer:
// past the last fill's bytes the buffer still holds those of the fill before, and with a period
// of 65 bytes, two short of the buffer's 8192, they read as the word's own characters going on.
// Runs that look ahead in the buffer must stop at its valid bytes; each document ends one
// character later than the one before, so that the word's end falls at every place of a look.
TEST(FastPaths, WordsAtTheEndOfTheInputLeaveStaleBytesAlone) {
    const std::string word = "abcdefghijklmnopqrstuvwxyzABCDEF";
    for (std::size_t length = 1; length < word.size(); ++length) {
        SCOPED_TRACE("the last word of " + std::to_string(length));
        for (DocumentBuilder doc : {DocumentBuilder::wrd(), DocumentBuilder::type4(), DocumentBuilder::gerbil()}) {
            SCOPED_TRACE(doc.family() == FAMILY_WRD ? "WRD" : doc.family() == FAMILY_GERBIL ? "GERBIL" : "TYPE4");
            doc.startText();
            for (int k = 0; k < 330; ++k) doc.text("x").attr(word, BOLD);
            doc.text("x").attr(word.substr(0, length), BOLD);
            TempDir dir;
            dir.write("doc.pfs", doc.build());
            ASSERT_TRUE(sameAsReference(convertWith(dir, false, 0), convertWith(dir, true, 0)));
        }
    }
}

// Small TYPE4 documents of format blocks at line starts, each text starting one byte later than
// in the one before: the progress steps (a hundredth of the file, a few bytes here) fall at every
// place in and around the blocks, and every call of the callback stops one conversion. The line
// after each block is plain, or of one character with the line bytes that end it at once or not,
// or indented, or a plain line again after a line of one character.
TEST(FastPaths, FormatBlocksAtEveryPlaceOfAProgressStep) {
    const std::vector<std::string> followers = {"ab cd", "x", "  indented", "a"};
    for (std::size_t f = 0; f < followers.size(); ++f) {
        for (int shift = 0; shift < 12; ++shift) {
            SCOPED_TRACE("after the blocks \"" + followers[f] + "\", shifted by " + std::to_string(shift));
            DocumentBuilder doc = DocumentBuilder::type4();
            doc.margins(10, 75).startText();
            doc.text(repeated(shift + 1, 'x')).lineEnd(0x10);
            const uint8_t lineBytes[] = {0x00, 0x10, 0x01, 0x02, 0x11, 0x03};
            for (int k = 0; k < 24; ++k) {
                if (k % 3 == 0)
                    doc.spacingBlock(static_cast<uint16_t>(1 + k % 2));
                else
                    doc.marginBlock(10, static_cast<uint8_t>(70 + k % 2), {20, static_cast<uint8_t>(30 + k % 4)}, {60});
                doc.text(followers[f]).lineEnd(f == 0 ? (k % 2 == 0 ? 0x00 : 0x10) : lineBytes[k % 6]);
                if (f == 3) doc.text("ab cd").lineEnd(0x00);
            }
            doc.endText();
            expectFastPathsHold(doc.build());
        }
    }
}

// Small WRD and GERBIL documents of every kind of line start, each text starting one byte later
// than in the one before, so that the progress steps (a few bytes apart) fall at every place of
// a line's opening bytes and of its read-ahead: lines of one character and empty ones, indented
// lines that open a paragraph, lines of a paragraph followed as a margin with and without their
// blanks, plain lines after a number (whose digit the line start checks against a decimal stop),
// and, in GERBIL, line ends that change the spacing, which the main loop's line start records.
TEST(FastPaths, WrdAndGerbilLineStartsAtEveryPlaceOfAProgressStep) {
    for (DocumentBuilder make : {DocumentBuilder::wrd('2'), DocumentBuilder::gerbil()}) {
        const bool gerbil = make.family() == FAMILY_GERBIL;
        for (int shift = 0; shift < 12; ++shift) {
            SCOPED_TRACE(std::string(gerbil ? "GERBIL" : "WRD") + ", shifted by " + std::to_string(shift));
            DocumentBuilder doc = make;
            if (!gerbil) doc.tab(20, true);
            doc.startText();
            doc.text(repeated(shift + 1, 'x')).lineEnd();
            for (int k = 0; k < 6; ++k) {
                doc.text("x").lineEnd().lineEnd();
                doc.text("    an indented line").lineEnd().text("ab cd").lineEnd();
                for (int indent = 2; indent < 6; ++indent) doc.text(repeated(indent, ' ') + "in the margin").lineEnd();
                doc.text("no blanks in front").lineEnd().text("price 12").lineEnd().text("9 more").hardLineEnd();
                if (gerbil) doc.text("double").lineEnd(0x0D).text("spaced").lineEnd(0x0D).text("single").lineEnd(0x0C);
            }
            doc.endText();
            expectFastPathsHold(doc.build());
        }
    }
}

// Margin paragraphs, whose tab table is rewritten at each line, the look back starting where the
// rewrite before left the paragraph: with take-backs between the rewrites (a blank dropped before
// each soft line end), a ruler inside a line whose text after it may go on with a hard line end's
// letters, text that spells them, paragraphs that stand across two output buffers, and one
// longer than what the rewrite holds in memory.
TEST(FastPaths, MarginRewritesAfterOneAnotherGiveWhatTheByteAtATimePathGives) {
    struct Case {
        const char *name;
        int lines;
        std::string (*line)(int k);  // the text after the line's indentation
        int rulerAt;                 // the line with a ruler after its first word; -1 for none
        int paragraphs = 2;
    };
    const Case cases[] = {
        {"lines ending in a blank", 9, [](int) { return std::string("some words of the line "); }, -1},
        {"a ruler before text that begins N", 8, [](int) { return std::string("NL RS words"); }, 2},
        {"a ruler before text that begins L", 8, [](int) { return std::string("L words"); }, 0},
        {"text that spells a hard line end", 10, [](int k) { return std::string(k % 2 ? "HNL at the start" : "ends in HN"); }, 3},
        {"paragraphs across output buffers", 8,
         [](int k) { return "line " + std::to_string(k) + " of the paragraph, near the width " + repeated(16 - k, 'w'); }, 0, 40},
        {"a paragraph over the output buffer's end", 150,
         [](int k) { return "line " + std::to_string(k) + " of a long paragraph that goes on and on"; }, 70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentBuilder doc = DocumentBuilder::type4();
        doc.margins(10, 75).startText().text("before").lineEnd(0x10);
        for (int round = 0; round < c.paragraphs; ++round) {
            for (int k = 0; k < c.lines; ++k) {
                doc.text(repeated(2 + k % 40, ' ') + "word ");
                if (k == c.rulerAt) doc.marginBlock(10, 75, {20, static_cast<uint8_t>(30 + round % 2)}, {60});
                doc.text(c.line(k)).lineEnd(k + 1 < c.lines ? 0x00 : 0x10);
            }
            doc.lineEnd(0x00);
        }
        doc.endText();
        expectFastPathsHold(doc.build());
    }
}

// Rulers that repeat the set in force with fewer stops (the table keeps its later gaps, which may
// add up to another set), unsorted stops, stops past column 159, and indented lines between them
// whose inserted stops change the set: every change starts from the set the gaps add up to.
TEST(FastPaths, TabSetsBetweenRulersGiveWhatTheByteAtATimePathGives) {
    struct Ruler {
        std::vector<uint8_t> normal, decimal;
        bool indented;  // indented lines after it
    };
    const Ruler rulers[] = {{{8, 200, 100}, {}, false}, {{8, 100}, {}, false}, {{8, 100}, {}, true},
                            {{30, 20, 170}, {40}, true}, {{20, 30}, {40}, false}, {{}, {}, true},
                            {{20, 30}, {}, true},        {{20, 30, 44}, {12, 30}, true}};
    DocumentBuilder doc = DocumentBuilder::type4();
    doc.margins(10, 75).startText().text("before").lineEnd(0x10);
    int k = 0;
    for (const Ruler &r : rulers) {
        doc.text("word ").marginBlock(10, 75, r.normal, r.decimal);
        for (int line = 0; line < 3; ++line, ++k)
            doc.text(repeated(r.indented ? 2 + 7 * line + k % 5 : 0, ' ') + "some words").lineEnd(0x00);
        doc.lineEnd(0x10);
    }
    doc.endText();
    expectFastPathsHold(doc.build());
}

// Rulers met again, in turns of two and of three (so that the rulers kept are written over), with
// lists whose counts and columns take 3, 8, 9, 16 and 17 bytes, lists that differ only in their
// last column, unsorted lists, a list with no decimal stop and one repeated with the same set in
// force: each must give what merging it afresh gives, whatever table entries lie past its own.
TEST(FastPaths, RulersMetAgainGiveWhatTheByteAtATimePathGives) {
    struct Ruler {
        std::vector<uint8_t> normal, decimal;
    };
    const std::vector<std::vector<Ruler>> turns = {
        {{{10}, {}}, {{12, 20, 30, 40, 50}, {44}}},
        {{{12, 20, 30, 40, 50}, {44}}, {{12, 20, 30, 40, 50, 60, 70}, {}}, {{12, 20, 30, 40}, {50, 60, 70}}},
        {{{5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53}, {27}}, {{5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 54}, {27}},
         {{5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53}, {27, 60}}},
        {{{40, 20, 60}, {30, 10}}, {{40, 20, 60}, {30, 10}}, {{20, 40, 60}, {10, 30}}},
    };
    for (const auto &rulers : turns) {
        DocumentBuilder doc = DocumentBuilder::type4();
        doc.margins(10, 75).startText().text("before").lineEnd(0x10);
        // Enough rounds that a progress step holds whole blocks, which are then read in place.
        for (int round = 0; round < 40; ++round) {
            for (const Ruler &r : rulers) {
                // After a word and at a line's start, where the line start's look ahead may
                // have given the block back.
                doc.text(round % 2 == 0 ? "word " : "").marginBlock(10, 75, r.normal, r.decimal);
                doc.text("some 12.50 words and 3.5").lineEnd(0x00);
                doc.text(repeated(1 + round % 3, ' ') + "indented words").lineEnd(0x10);
            }
        }
        doc.endText();
        expectFastPathsHold(doc.build());
    }
}

// Line ends and numbers on decimal stops at every place around the ends of the output buffers:
// each document starts a byte later than the one before, so that a line end's record, the blank
// it takes away, a number's DTB mark and the blank or RS in front of the number fall across a
// buffer's end at every place. Numbers stand behind a blank, behind the record of the line before,
// and behind more letters than a mark looks back over.
TEST(FastPaths, LineEndsAndDecimalMarksAtEveryPlaceOfAnOutputBufferEnd) {
    for (int shift = 0; shift < 110; ++shift) {
        SCOPED_TRACE("shifted by " + std::to_string(shift));
        DocumentBuilder doc = DocumentBuilder::wrd('2');
        doc.margins(0, 75).tab(4, true).tab(20, true).tab(62, true).startText();
        doc.text(repeated(shift + 1, 'x')).hardLineEnd();
        for (int k = 0; k < 200; ++k) {
            doc.text("abcdefghijklmnopq 12.50 ").hardLineEnd();
            doc.text("1234.5").lineEnd();
            doc.text(repeated(60, 'y') + "12.5  ").hardLineEnd();
        }
        doc.endText();
        TempDir dir;
        dir.write("doc.pfs", doc.build());
        ASSERT_TRUE(sameAsReference(convertWith(dir, false, 0), convertWith(dir, true, 0)));
    }
}

// Numbers whose points fall on the same column on either side of a ruler block that moves the
// decimal stops, or of an indented paragraph that puts an entry into the tab table: the look for
// a decimal stop must follow every change of the table, whatever it found at that column before.
TEST(FastPaths, DecimalStopsThatMoveBetweenNumbersGiveWhatTheByteAtATimePathGives) {
    DocumentBuilder doc = DocumentBuilder::type4();
    doc.margins(0, 75).tab(20, true).tab(30).tab(40, true).startText();
    const std::vector<uint8_t> decimals[] = {{24}, {20, 40}, {30, 44}, {}};
    const int columns[] = {20, 24, 30, 40, 44};
    const auto number = [&doc](int column) { doc.text(repeated(column - 3, 'x') + " 12.5").hardLineEnd(); };
    for (int k = 0; k < 20; ++k) {
        for (int c = 0; c < 5; ++c) {
            const int column = columns[(k + c) % 5];
            number(column);
            if (c == 4) {
                // An indented paragraph: its temporary margin puts an entry into the table.
                doc.text(repeated(3 + k % 4, ' ') + "indented " + repeated(60, 'z')).lineEnd();
                doc.text(repeated(4 + k % 4, ' ') + repeated(10, 'w') + " 3.25").hardLineEnd();
            } else {
                doc.marginBlock(static_cast<uint8_t>(k % 3), 75, {12, 36}, decimals[(k + c) % 4]);
            }
            number(column);
        }
    }
    doc.endText();
    TempDir dir;
    dir.write("doc.pfs", doc.build());
    ASSERT_TRUE(sameAsReference(convertWith(dir, false, 0), convertWith(dir, true, 0)));
}

// The document converted with the fast paths and without, stopped at the callback's call
// cancelAt (0: never): the same, or the property fails with the difference.
void expectSameAsReference(const DocumentBuilder &doc, long cancelAt);

RC_GTEST_PROP(FastPaths, RandomDocumentsGiveWhatTheByteAtATimePathGives, ()) {
    int width = 0;
    DocumentBuilder doc = randomHeader(width);
    const bool formatBlocks = doc.family() == FAMILY_TYPE3 && doc.laterRelease();
    doc.startText();
    const int lines = *rc::gen::inRange(1, 40);
    for (int i = 0; i < lines; ++i) addLine(doc, formatBlocks, width);
    if (*rc::gen::inRange(0, 5) != 0) doc.endText();
    const long cancelAt = *rc::gen::inRange(0, 53);
    expectSameAsReference(doc, cancelAt);
}

// TYPE4 text thick with format blocks and margin paragraphs, long enough at times to cross the
// ends of the input and output buffers inside a block or a paragraph; at times it ends inside a
// block.
RC_GTEST_PROP(FastPaths, FormatBlocksAndMarginRewritesGiveWhatTheByteAtATimePathGives, ()) {
    DocumentBuilder doc = DocumentBuilder::type4();
    const int left = *rc::gen::inRange(0, 12), right = *rc::gen::inRange(60, 80);
    doc.margins(static_cast<int16_t>(left), static_cast<int16_t>(right));
    doc.startText();
    const int lines = *rc::gen::inRange(1, 160);
    for (int i = 0; i < lines; ++i) {
        if (*rc::gen::inRange(0, 4) == 0)
            addMarginParagraph(doc, right - left);
        else
            addLine(doc, true, right - left);
    }
    if (*rc::gen::inRange(0, 3) == 0) {
        const std::string block = randomFormatBlock();
        doc.body(block.substr(0, static_cast<std::size_t>(*rc::gen::inRange(1, static_cast<int>(block.size()) + 1))));
    } else {
        doc.endText();
    }
    expectSameAsReference(doc, *rc::gen::inRange(0, 103));
}

void expectSameAsReference(const DocumentBuilder &doc, long cancelAt) {
    TempDir dir;
    dir.write("doc.pfs", doc.build());
    const Seen fast = convertWith(dir, false, cancelAt), reference = convertWith(dir, true, cancelAt);
    if (const ::testing::AssertionResult same = sameAsReference(fast, reference); !same)
        RC_FAIL("cancelled at call " + std::to_string(cancelAt) + ": " + same.message());
}

}  // namespace
}  // namespace ztk::test
