// Benchmark documents, composed line by line with the document builder.
#include "support/bench_documents.h"

#include <cstdint>

#include "support/document_builder.h"

namespace ztk::bench {
namespace {

using ztk::test::DocumentBuilder;

// Generates text first as Line and Piece records, then turns them into the bytes of one Layout.
// The generators draw from a seeded Random, append to a vector of lines and stop once a running
// estimate of the bytes reaches the requested size. compose() takes that vector, puts the header
// in front and chooses line ends, page marks and attribute pairs. The order of the random draws is
// part of the output, so one extra draw changes the text that follows it.
constexpr int LEFT = 10, RIGHT = 75, WIDTH = RIGHT - LEFT;
// A paragraph's first line is indented to the first stop; a price's point stands on the decimal stop.
constexpr int INDENT = 5;
// Absolute columns, whereas the characters of a line count from the left margin. LEFT has to come
// off before they serve as string positions: the code stands at character 30 and the point at 50.
constexpr int CODE_STOP = 40, PRICE_POINT_STOP = 60;
// The first stop, 15, is LEFT + INDENT; the other set keeps it, so an indented first line meets a
// stop under both.
const std::vector<uint8_t> NORMAL_STOPS = {15, 20, 30, CODE_STOP};
const std::vector<uint8_t> OTHER_NORMAL_STOPS = {15, 25, 35, 45};
const std::vector<uint8_t> DECIMAL_STOPS = {PRICE_POINT_STOP};
// Far from the indentations of the margin paragraphs, so that each of those inserts a stop.
const std::vector<uint8_t> WIDE_STOPS = {20, 40, 60};

// Attribute bytes carry bit 0x80, as the files' own do, so that none reads as a line byte.
constexpr uint8_t BOLD = 0x82, UNDERLINE = 0x81;

constexpr int LINES_PER_PAGE = 54;
// Longer than the read-ahead of a line start (300 characters) reaches.
constexpr int LONG_LINE = 310;

// A small generator of its own, so that the documents are the same with every standard library.
class Random {
public:
    // The + 1 gives seed 0 the state 1. A state of zero would stay zero through the shifts and
    // xors of next().
    explicit Random(unsigned seed) : state_(seed * 2654435761u + 1u) {}
    // A xorshift step: the new state is also the result. It relies on unsigned arithmetic dropping
    // the bits shifted out.
    unsigned next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Gives 0 to n - 1; n must be positive, since the remainder by zero is undefined.
    int below(int n) { return static_cast<int>(next() % static_cast<unsigned>(n)); }
    // Both ends are included: between(2, 7) is 2 + below(6), so 2 to 7.
    int between(int low, int high) { return low + below(high - low + 1); }

private:
    unsigned state_;
};

const char *const WORDS[] = {
    "the",     "of",      "and",      "a",        "to",       "in",      "is",       "you",     "that",
    "it",      "for",     "was",      "on",       "are",      "as",      "with",     "order",   "widget",
    "garden",  "price",   "delivery", "customer", "letter",   "please",  "thank",    "account", "invoice",
    "month",   "summer",  "catalogue", "enclosed", "shipment", "regards", "department", "quality",
    "service", "warehouse", "payment", "discount", "manager",  "address", "received", "available",
};
// Fillers for the end of a line. None is longer than two letters, so each fits the smallest room
// that words() still tries to fill.
const char *const SHORT_WORDS[] = {"a", "an", "of", "to", "in", "it", "is", "on", "as", "by", "at", "or"};
// The longest item has 20 characters, which leaves a gap before the code at character 30. An item
// of 30 or more would be cut or run into its code.
const char *const ITEMS[] = {"Garden widget, small", "Garden widget, large", "Widget stand", "Spare springs",
                             "Hose coupling", "Watering can, 5 l", "Seed tray (10)", "Potting bench"};

struct Piece {
    std::string text;
    uint8_t attribute = 0;  // 0: plain text
};

// The defaults describe a blank line that is a paragraph of its own, which is what blankLine()
// appends. Headings and price rows keep these defaults and set their pieces alone.
struct Line {
    std::vector<Piece> pieces;  // none: a blank line
    bool endsParagraph = true;
    bool pageMark = false;     // a page mark opens the line (not in Gerbil text)
    std::string before;        // bytes in front of the line's text: format blocks
    // An int rather than a byte, because 0x00 is a valid line end and must differ from "not set".
    int lineEnd = -1;          // the byte that ends the line; -1 the family's own choice
};

// Words separated by blanks, filling between columns - 2 and columns; some words bold or underlined.
std::vector<Piece> words(Random &random, int columns, bool attributes) {
    // One empty plain piece from the start, so that back() is valid here and front() is valid in
    // textLine() even when no word fits.
    std::vector<Piece> pieces(1);
    int used = 0;
    for (;;) {
        // The blank that would separate the next word is taken off first. With 65 columns and 60
        // used, 4 remain for the word.
        const int room = columns - used - (used > 0 ? 1 : 0);
        // Stopping below 2 is what gives the filling: for 65 columns the loop ends with 63, 64 or
        // 65 used.
        if (room < 2) break;
        std::string word = WORDS[random.below(static_cast<int>(std::size(WORDS)))];
        if (static_cast<int>(word.size()) > room) {
            word = SHORT_WORDS[random.below(static_cast<int>(std::size(SHORT_WORDS)))];
            if (static_cast<int>(word.size()) > room) break;
        }
        // The blank joins the last piece, which is a plain one at this point, so blanks between
        // words carry no attribute.
        if (used > 0) pieces.back().text += ' ';
        used += (used > 0 ? 1 : 0) + static_cast<int>(word.size());
        // Without attributes the draw is skipped altogether, so the flag also changes the words
        // that follow.
        if (attributes && random.below(12) == 0) {
            pieces.push_back({word, random.below(2) == 0 ? BOLD : UNDERLINE});
            // Opens a fresh plain piece; otherwise the next blank and word would be added to the
            // bold or underlined one.
            pieces.push_back({});
        } else {
            pieces.back().text += word;
        }
    }
    return pieces;
}

// The columns include the indentation, so an indented line ends near the same right edge as an
// unindented one.
Line textLine(Random &random, int indent, int columns, bool attributes) {
    Line line;
    line.pieces = words(random, columns - indent, attributes);
    // The front piece is plain, as words() starts with one, so the indentation stays without an
    // attribute.
    line.pieces.front().text.insert(0, static_cast<std::size_t>(indent), ' ');
    line.endsParagraph = false;
    return line;
}

// Full lines near the width, and a short last line that ends the paragraph.
void paragraph(Random &random, std::vector<Line> &lines, int count, int firstIndent, int indent) {
    // These lines ask for 62 to 65 columns and fill at least 60 of them. With a count of 1 the
    // loop does nothing and the last line below is the whole paragraph.
    for (int k = 0; k + 1 < count; ++k)
        lines.push_back(textLine(random, k == 0 ? firstIndent : indent, WIDTH - random.below(4), true));
    // Asks for 15 to 45 columns, clearly short of the width of 65. INDENT is added so that an
    // indented last line still has at least 10 columns for words.
    Line last = textLine(random, count == 1 ? firstIndent : indent, INDENT + random.between(10, 40), true);
    last.endsParagraph = true;
    lines.push_back(last);
}

void heading(Random &random, std::vector<Line> &lines) {
    Line line;
    std::vector<Piece> text = words(random, random.between(12, 30), false);
    std::string title;
    for (const Piece &p : text) title += p.text;
    const bool centred = random.below(2) == 0;
    // Half of the free width goes in front: a title of 25 characters gets (65 - 25) / 2 = 20
    // blanks.
    const int indent = centred ? (WIDTH - static_cast<int>(title.size())) / 2 : 0;
    // The blanks form a piece of their own so that the bold covers the title alone.
    line.pieces = {{std::string(static_cast<std::size_t>(indent), ' ')}, {title, BOLD}};
    lines.push_back(line);
}

// An item, its code at the code stop and its price with the point on the decimal stop.
void priceTable(Random &random, std::vector<Line> &lines) {
    const int rows = random.between(3, 6);
    for (int k = 0; k < rows; ++k) {
        std::string text = ITEMS[random.below(static_cast<int>(std::size(ITEMS)))];
        // Pads the item with blanks up to the code stop; the gaps in a row are blanks, not tab
        // characters.
        text.resize(CODE_STOP - LEFT, ' ');
        text += "GW-" + std::to_string(random.between(1, 99));
        const std::string price = std::to_string(random.between(1, 999)) + "." + std::to_string(random.between(10, 99));
        // Leaves room for the digits before the point. For "123.45" the text is padded to 50 - 3 =
        // 47 characters, so the point lands at character 50, column 60. Item and code take at most
        // 35 characters, so nothing is cut.
        text.resize(static_cast<std::size_t>(PRICE_POINT_STOP - LEFT) - price.find('.'), ' ');
        Line line;
        line.pieces = {{text + price}};
        lines.push_back(line);
    }
}

void blankLine(std::vector<Line> &lines) { lines.push_back(Line{}); }

// The lines of typical text, about size bytes of them.
std::vector<Line> typicalLines(unsigned seed, std::size_t size) {
    Random random(seed);
    std::vector<Line> lines;
    // counted is the index of the first line not yet added to bytes, so each round of the loop
    // measures just the lines it appended.
    std::size_t bytes = 0, counted = 0;
    int sinceMark = 0;
    while (bytes < size) {
        // Weights out of 20: 12 for ordinary paragraphs, and 2 each for indented blocks, headings,
        // price tables and single-line paragraphs.
        const int kind = random.below(20);
        if (kind < 12) {
            paragraph(random, lines, random.between(2, 7), random.below(2) == 0 ? INDENT : 0, 0);
        } else if (kind < 14) {
            paragraph(random, lines, random.between(3, 5), INDENT, INDENT);
        } else if (kind < 16) {
            heading(random, lines);
        } else if (kind < 18) {
            priceTable(random, lines);
        } else {
            paragraph(random, lines, 1, 0, 0);
        }
        if (random.below(2) == 0) blankLine(lines);
        for (; counted < lines.size(); ++counted) {
            // An attributed character is stored as two bytes, the character and its attribute. The
            // line end is added below; page marks and the blank of an empty line are left out, so
            // this is an estimate.
            for (const Piece &p : lines[counted].pieces) bytes += p.text.size() * (p.attribute ? 2 : 1);
            bytes += 1;
            // The mark opens the line that completes the count, so the first one falls on the 54th
            // line and later ones follow 54 lines apart.
            if (++sinceMark == LINES_PER_PAGE) {
                lines[counted].pageMark = true;
                sinceMark = 0;
            }
        }
    }
    return lines;
}

DocumentBuilder builderFor(Layout layout) {
    switch (layout) {
    case Layout::Wrd:
        return DocumentBuilder::wrd('2');
    case Layout::Type3:
        return DocumentBuilder::type3();
    case Layout::Type4:
        return DocumentBuilder::type4();
    case Layout::Gerbil:
        return DocumentBuilder::gerbil(3, true);
    }
    // Reached for a value outside the enumeration; it gives every path a return.
    return DocumentBuilder::wrd('2');
}

// The header's margins and stops; a TYPE 4 text carries its stops in its opening ruler instead.
DocumentBuilder header(Layout layout) {
    DocumentBuilder doc = builderFor(layout);
    doc.margins(LEFT, RIGHT).page(66, 3, 3);
    // The families need different calls: tab() reports a test failure on a Gerbil header.
    // gerbilTab() takes no kind, so the decimal stop goes in like the others there.
    if (layout == Layout::Gerbil) {
        for (uint8_t column : NORMAL_STOPS) doc.gerbilTab(column);
        for (uint8_t column : DECIMAL_STOPS) doc.gerbilTab(column);
    } else {
        for (uint8_t column : NORMAL_STOPS) doc.tab(column);
        for (uint8_t column : DECIMAL_STOPS) doc.tab(column, true);
    }
    if (layout == Layout::Gerbil) {
        doc.gerbilBlockA({"ACME Widgets Ltd"}, 'L', "B").gerbilBlockB({"Page *1*"}, 'R', "N");
    } else {
        doc.blockA({"ACME Widgets Ltd"}).blockB({"Page *1*"});
    }
    return doc;
}

// EveryCharacter ignores the attributes stored in the pieces and gives each character one of its
// own.
enum class Attributes { AsComposed, EveryCharacter };

// TYPE3 says at each line end whether the coming line ends its paragraph (0x01) or not
// (0x00); the other families store soft line ends only. A blank line holds one blank, except in
// Gerbil text, which writes the empty line as it is.
std::string compose(Layout layout, const std::vector<Line> &lines, Attributes attributes) {
    DocumentBuilder doc = header(layout);
    const bool family1 = layout == Layout::Type3 || layout == Layout::Type4;
    // Gives the byte that stands in front of line k. Past the last line it is 0x00, which lets the
    // loop below ask for k + 1 without a check.
    const auto lineByteBefore = [&](std::size_t k) -> uint8_t {
        return k < lines.size() && lines[k].endsParagraph ? 0x01 : 0x00;
    };
    if (layout == Layout::Type4) {
        // Written out by hand because startText() would write a ruler without stops. The line byte
        // must follow the block, directly before the first line.
        doc.body("\x0C").marginBlock(LEFT, RIGHT, NORMAL_STOPS, DECIMAL_STOPS).lineEnd(lineByteBefore(0));
    } else if (layout == Layout::Type3) {
        doc.pageStart(lineByteBefore(0));
    } else {
        doc.startText();
    }
    // Declared outside the loops, so the alternation runs on across pieces and lines.
    bool bold = true;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const Line &line = lines[k];
        if (line.pageMark && layout != Layout::Gerbil) {
            if (family1) {
                // Repeats the byte that the previous line end has already given for this line, so
                // that the mark does not change what is said about its paragraph.
                doc.pageStart(lineByteBefore(k));
            } else {
                doc.pageStart();
            }
        }
        // Format blocks go after a page mark and directly before the text they apply to.
        doc.body(line.before);
        if (line.pieces.empty() && layout != Layout::Gerbil) doc.text(" ");
        for (const Piece &piece : line.pieces) {
            if (attributes == Attributes::EveryCharacter) {
                for (char c : piece.text) {
                    doc.attr(c, bold ? BOLD : UNDERLINE);
                    bold = !bold;
                }
            } else if (piece.attribute != 0) {
                doc.attr(piece.text, piece.attribute);
            } else {
                doc.text(piece.text);
            }
        }
        // An explicit byte wins over the family's choice; marginRewriteDocument() uses this to set
        // hard and soft ends itself.
        if (line.lineEnd >= 0) {
            doc.lineEnd(static_cast<uint8_t>(line.lineEnd));
        } else if (family1) {
            doc.lineEnd(lineByteBefore(k + 1));
        } else {
            doc.lineEnd();
        }
    }
    doc.endText();
    return doc.build();
}

std::string extension(Layout layout) {
    switch (layout) {
    case Layout::Wrd:
        return ".wrd";
    case Layout::Gerbil:
        return ".gerbil";
    default:
        return ".doc";
    }
}

// A kind may itself contain slashes, and all of them are replaced: "worst/attributes" for WRD at
// 64K becomes "worst-attributes-wrd-64K.wrd".
NamedDocument named(const std::string &kind, Layout layout, std::size_t size, std::string bytes) {
    const std::string name = benchmarkName(kind, layout, size);
    std::string fileName = name;
    for (char &c : fileName)
        if (c == '/') c = '-';
    return {name, fileName + extension(layout), std::move(bytes)};
}

}  // namespace

const char *layoutName(Layout layout) {
    switch (layout) {
    case Layout::Wrd:
        return "wrd";
    case Layout::Type3:
        return "type3";
    case Layout::Type4:
        return "type4";
    case Layout::Gerbil:
        return "gerbil";
    }
    return "?";
}

// Compares with exact sizes and does no rounding: 131072 gives "131072", not "128K".
std::string sizeName(std::size_t size) {
    if (size == SMALL_DOCUMENT) return "64K";
    if (size == LARGE_DOCUMENT) return "6M";
    if (size == 10 * LARGE_DOCUMENT) return "60M";
    return std::to_string(size);
}

std::string benchmarkName(const std::string &kind, Layout layout, std::size_t size) {
    std::string name = kind;
    name += '/';
    name += layoutName(layout);
    name += '/';
    name += sizeName(size);
    return name;
}

std::string typicalDocument(Layout layout, std::size_t size, unsigned seed) {
    return compose(layout, typicalLines(seed, size), Attributes::AsComposed);
}

std::string attributePairsDocument(Layout layout, std::size_t size) {
    // Every character takes two bytes: half as many lines make the size.
    return compose(layout, typicalLines(1, size / 2), Attributes::EveryCharacter);
}

std::string readAheadLimitDocument(Layout layout, std::size_t size) {
    Random random(7);
    std::vector<Line> lines;
    std::size_t bytes = 0;
    while (bytes < size) {
        const int count = random.between(3, 6);
        const int firstIndent = random.below(3) == 0 ? 2 : 0;
        for (int k = 0; k + 1 < count; ++k) {
            // Asks for 310 to 329 columns. Filling may stop 2 short, so each of these lines still
            // has at least 308 characters, past the 300 of the read-ahead.
            lines.push_back(textLine(random, k == 0 ? firstIndent : 0, LONG_LINE + random.below(20), false));
            // 320 is about the average of those lengths with the line end, close enough for a size
            // estimate.
            bytes += LONG_LINE + 10;
        }
        Line last = textLine(random, 0, random.between(10, 40), false);
        lines.push_back(last);
        blankLine(lines);
        bytes += 40;
    }
    return compose(layout, lines, Attributes::AsComposed);
}

std::string formatBlockDocument(std::size_t size) {
    // A quarter of the size is left for the blocks. A margin block here takes 12 bytes and a
    // spacing block 5, about 8.5 per line.
    std::vector<Line> lines = typicalLines(3, size * 3 / 4);
    bool otherStops = false, wide = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // A new builder for each line, because body bytes accumulate and the block of the line
        // before would come along.
        DocumentBuilder block = DocumentBuilder::type4();
        if (k % 2 == 0) {
            block.marginBlock(LEFT, RIGHT, otherStops ? OTHER_NORMAL_STOPS : NORMAL_STOPS, DECIMAL_STOPS);
            otherStops = !otherStops;
        } else {
            block.spacingBlock(wide ? 2 : 1);
            wide = !wide;
        }
        // The builder's body is the block alone: what follows its header.
        lines[k].before = block.build().substr(block.headerSize());
    }
    return compose(Layout::Type4, lines, Attributes::AsComposed);
}

std::string marginRewriteDocument(std::size_t size, int linesPerParagraph) {
    const int lineCount = linesPerParagraph;
    constexpr int FIRST_INDENT = 2;
    constexpr uint8_t SOFT = 0x00, HARD = 0x10;
    Random random(11);
    std::vector<Line> lines;
    std::size_t bytes = 0;
    DocumentBuilder ruler = DocumentBuilder::type4();
    ruler.marginBlock(LEFT, RIGHT, WIDE_STOPS);
    // Cutting off the header leaves the block alone, here 10 bytes: 7 fixed ones and 3 stops.
    const std::string rulerBlock = ruler.build().substr(ruler.headerSize());
    while (bytes < size) {
        for (int k = 0; k < lineCount; ++k) {
            // The indentation grows by one blank per line, from 2 to 9 with the default of 8
            // lines. It counts within the width, so deeper lines hold fewer words instead of
            // running past the margin.
            Line line = textLine(random, FIRST_INDENT + k, WIDTH - random.below(3), false);
            if (k == 0) line.before = rulerBlock;
            line.lineEnd = k + 1 < lineCount ? SOFT : HARD;
            lines.push_back(line);
            bytes += WIDTH + 1;
        }
        Line blank;
        blank.lineEnd = SOFT;
        lines.push_back(blank);
        // The 2 stands for the blank that compose() writes on an empty line and for its line end.
        bytes += 2 + rulerBlock.size();
    }
    return compose(Layout::Type4, lines, Attributes::AsComposed);
}

std::vector<NamedDocument> typicalDocuments(std::size_t size) {
    std::vector<NamedDocument> documents;
    for (Layout layout : ALL_LAYOUTS) documents.push_back(named("typical", layout, size, typicalDocument(layout, size)));
    return documents;
}

// The size in each name is the requested one, not the length of the bytes. The last two documents
// share a generator and differ in lines per paragraph, hence the separate kind.
std::vector<NamedDocument> worstDocuments(std::size_t size) {
    std::vector<NamedDocument> documents;
    for (Layout layout : ALL_LAYOUTS)
        documents.push_back(named("worst/attributes", layout, size, attributePairsDocument(layout, size)));
    for (Layout layout : ALL_LAYOUTS)
        documents.push_back(named("worst/read-ahead", layout, size, readAheadLimitDocument(layout, size)));
    documents.push_back(named("worst/format-blocks", Layout::Type4, size, formatBlockDocument(size)));
    documents.push_back(named("worst/margin-rewrites", Layout::Type4, size, marginRewriteDocument(size)));
    documents.push_back(named("worst/margin-rewrites-spilling", Layout::Type4, size, marginRewriteDocument(size, 12)));
    return documents;
}

}  // namespace ztk::bench
