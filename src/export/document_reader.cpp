// Reads the document out of an intermediate stream as it comes and hands it to a writer.
#include "export/document_reader.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "export/byte_scan.h"
#include "export/layout.h"

namespace ztkf {

namespace {

constexpr std::size_t WARNING_LIMIT = 100;
constexpr std::string_view NO_BREAK_SPACE = "\xC2\xA0";

// A bad stream can hold a warning in every few bytes; the first ones tell what is wrong.
class Warnings {
public:
    explicit Warnings(std::vector<std::string> &out) : out_(out) {}
    void add(std::size_t offset, const std::string &message) {
        if (++count_ <= WARNING_LIMIT) out_.push_back("offset " + std::to_string(offset) + ": " + message);
    }
    void finish() {
        if (count_ > WARNING_LIMIT)
            out_.push_back(std::to_string(count_ - WARNING_LIMIT) + " further warnings not shown");
    }

private:
    std::vector<std::string> &out_;
    std::size_t count_ = 0;
};

// Bytes of the stream as they may appear in a message.
std::string shown(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// A decimal parameter: unsigned 16-bit digits. Values that stand for signed fields come back
// negative when the top bit is set, as they were before they were written.
std::optional<int> decimalParam(const std::string &text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<int>(value > 0x7FFF ? value - 0x10000 : value);
}

// A placement value, written as signed decimal text.
std::optional<int> signedParam(const std::string &text) {
    if (!text.empty() && text[0] == '-') {
        const std::optional<int> magnitude = decimalParam(text.substr(1));
        if (!magnitude || *magnitude < 0) return std::nullopt;
        return -*magnitude;
    }
    return decimalParam(text);
}

std::optional<int> hexByte(const std::string &text) {
    if (text.size() != 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        value <<= 4;
        if (c >= '0' && c <= '9') value |= c - '0';
        else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
        else return std::nullopt;
    }
    return value;
}

constexpr std::size_t TAB_SET_BYTES = 20, TAB_FILLER_BYTES = 12, TAB_PAIR_BYTES = 20;

enum class Block { None, A, B };

// Records whose parameters are numbers or codes: what goes beyond these bounds cannot be a
// value, and a broken stream could otherwise make one record fill the memory. No record reads
// more parameters than these (NTB 52); the tab records carry more, which nothing reads.
constexpr std::size_t PART_BYTES_KEPT = 64;
constexpr std::size_t PARTS_KEPT = 64;

// Paragraphs without visible text are held back until the first line of text gives the
// document its title, or until this much is held: then the title stays empty.
constexpr std::size_t LOOKAHEAD_PARAGRAPHS = 1024;
constexpr std::size_t LOOKAHEAD_BYTES = 1 << 20;

// A record as it is read: the parts are kept between records so that their memory is reused.
struct Record {
    std::size_t offset = 0;
    char codeBytes[3] = {};
    std::size_t codeSize = 0;
    std::vector<std::string> params;  // the first paramCount are this record's
    std::size_t paramCount = 0;
    std::string trailing;
    bool closed = false;
    bool keepsText = false;  // its parts are text of the document, kept whole
    const struct RecordEntry *row = nullptr;  // null for a record nobody knows

    std::string_view code() const { return std::string_view(codeBytes, codeSize); }
    std::size_t size() const { return paramCount; }
    const std::string &param(std::size_t i) const { return params[i]; }
};

}  // namespace

struct DocumentReader::State {
    State(const CodePageDecoder &d, DocumentWriter &w, LossCounts &l, std::vector<std::string> &warningLines)
        : decoder(d), writer(w), losses(l), warnings(warningLines) {}

    const CodePageDecoder &decoder;
    DocumentWriter &writer;
    LossCounts &losses;
    Warnings warnings;
    DocumentLayout layout;
    bool ended = false;  // EOD read
    // The first item after EOD has been met: text or a record is told, an error of the parser
    // is not, and nothing after it is read.
    bool afterEndMet = false;

    void metAfterEnd(std::size_t offset, bool isError) {
        if (afterEndMet) return;
        afterEndMet = true;
        if (!isError) warnings.add(offset, "the stream goes on after its EOD record; the rest is left out");
    }

    // The layout in force, copied into each paragraph when it is finished.
    bool marginsSeen = false;
    int leftMargin = 10, rightMargin = 75;
    std::vector<TabStop> tabs;
    int spacing = 1;
    bool justify = false;
    Alignment alignment = Alignment::Left;  // of the paragraph being read
    int indent = 0;                         // of the paragraph being read

    Paragraph paragraph;     // being read: its finished lines and its open line
    bool continued = false;  // the paragraph being read continues the one before it
    uint8_t attributes = 0;
    // After a page break inside a line: a line end before any more text ends no line of its own.
    bool breakOwnsLine = false;

    Block block = Block::None;
    std::size_t blockOffset = 0;
    RunningBlock lateBlock;  // a block read after the text has begun, left out

    // Pages: a break waits for the paragraph after it, so that a break at the top of a page or
    // at the end of the document makes no empty page.
    bool pageHasParagraphs = false;
    bool breakPending = false;
    int pageNumber = 0;

    // Before the writer has begun: the paragraphs held back for the title.
    bool begun = false;
    std::vector<Paragraph> heldBack;
    std::vector<bool> heldBreaks;
    std::size_t heldBytes = 0;

    Record record;
    bool inTrailing = false;
    bool partOverflow = false;
    std::size_t textOffset = 0;  // of the next text byte
    std::string decoded;         // reused for each piece of text
    std::u32string indentScratch;  // reused for each paragraph that opens with tab steps
    bool referencePaths = false;  // the byte-at-a-time scans instead of the word-at-a-time ones

    LineStore &openLines() { return block == Block::None ? paragraph.lines : blockTarget().lines; }
    RunningBlock &blockTarget() {
        if (begun) return lateBlock;
        return block == Block::A ? layout.header : layout.footer;
    }
    bool paragraphEmpty() const { return paragraph.lines.empty(); }

    void appendText(std::string_view utf8) {
        if (utf8.empty()) return;
        openLines().appendText(utf8, attributes);
        if (block == Block::None) breakOwnsLine = false;
    }

    Run &appendRun(RunKind kind, std::string_view text = {}) {
        if (block == Block::None) breakOwnsLine = false;
        return openLines().appendRun(kind, attributes, text);
    }

    void begin() {
        begun = true;
        writer.begin(layout);
        pageNumber = 1;
        writer.pageStart(pageNumber);
        for (std::size_t i = 0; i < heldBack.size(); ++i) deliver(heldBack[i], heldBreaks[i]);
        heldBack.clear();
        heldBreaks.clear();
    }

    void deliver(const Paragraph &p, bool breakBefore) {
        if (breakBefore) {
            writer.pageEnd(pageNumber);
            writer.pageStart(++pageNumber);
        }
        writer.paragraph(p, pageNumber);
    }

    void handOn(bool breakBefore) {
        if (!begun) {
            layout.title = firstLineText(paragraph, layout.leftMargin);
            if (layout.title.empty()) {
                heldBack.push_back(paragraph);
                heldBreaks.push_back(breakBefore);
                heldBytes += sizeof(Paragraph) + paragraph.lines.lineCount() * 64;
                for (std::size_t k = 0; k < paragraph.lines.lineCount(); ++k)
                    for (const Run &run : paragraph.lines.line(k)) heldBytes += sizeof(Run) + run.size;
                if (heldBack.size() < LOOKAHEAD_PARAGRAPHS && heldBytes < LOOKAHEAD_BYTES) return;
            }
            begin();
            if (layout.title.empty()) return;  // the paragraph went with those held back
        }
        deliver(paragraph, breakBefore);
    }

    void finishParagraph(bool hardEnd) {
        LineStore &lines = paragraph.lines;
        if (!lines.openLineEmpty() || (hardEnd && lines.lineCount() == 0)) lines.endLine();
        paragraph.alignment = alignment;
        paragraph.leftMargin = leftMargin;
        paragraph.rightMargin = rightMargin;
        paragraph.indent = indent;
        paragraph.spacing = spacing;
        paragraph.tabs = tabs;
        paragraph.continued = continued;
        const bool breakBefore = breakPending;
        breakPending = false;
        pageHasParagraphs = true;
        handOn(breakBefore);
        lines.clear();
        continued = !hardEnd;
        if (hardEnd) resetParagraphLayout();
    }

    // The alignment and temporary margin last for one paragraph.
    void resetParagraphLayout() {
        alignment = justify ? Alignment::Justify : Alignment::Left;
        indent = 0;
    }

    // A change of layout inside a paragraph starts a new one at the change.
    void beforeLayoutChange() {
        if (!paragraphEmpty()) finishParagraph(false);
    }

    // The text before the break ends there; when the break stands in a line, the line end that
    // follows it with nothing between belongs to the break's line.
    void pageBreak(bool inLine) {
        if (!paragraphEmpty()) finishParagraph(false);
        breakOwnsLine = inLine;
        if (pageHasParagraphs) {
            breakPending = true;
            pageHasParagraphs = false;
        }
    }

    void lineEnd(bool hard) {
        if (block != Block::None) {
            blockTarget().lines.endLine();
            return;
        }
        if (breakOwnsLine && paragraph.lines.openLineEmpty()) {
            breakOwnsLine = false;
            if (hard) {
                continued = false;
                resetParagraphLayout();
            }
            return;
        }
        breakOwnsLine = false;
        if (hard) {
            finishParagraph(true);
        } else {
            typedIndentation();
            paragraph.lines.endLine();
        }
    }

    // A paragraph that opens with tab steps was indented with blanks, which the stream names as
    // steps to the tab stops at or beyond them. When its first line, indented to those stops,
    // would not have fitted in the line the document broke it at, the writer had typed less:
    // each step then takes the default interval, as far as the line leaves room for it.
    void typedIndentation() {
        LineStore &lines = paragraph.lines;
        if (continued || lines.lineCount() != 0) return;
        Run *const first = lines.firstLineBegin(), *const end = lines.firstLineEnd();
        Run *step = first;
        while (step < end && step->kind == RunKind::Tab && step->blanks == 0 && !step->decimal) ++step;
        const int steps = static_cast<int>(step - first);
        if (steps == 0) return;
        paragraph.leftMargin = leftMargin;
        paragraph.rightMargin = rightMargin;
        paragraph.indent = indent;
        const int start = lineStartColumn(paragraph), width = lineWidthOf(paragraph);
        int reached = start;
        for (int k = 0; k < steps; ++k) reached = nextTabColumn(tabs, reached, layout.leftMargin);
        std::u32string &plain = indentScratch;
        plain.clear();
        appendPlainLine(plain, LineView(first, end, lines), tabs, start, layout.leftMargin, 1);
        while (!plain.empty() && plain.back() == U' ') plain.pop_back();
        const int rest = static_cast<int>(plain.size()) - (reached - start);
        if (reached - start + rest <= width || steps * DEFAULT_TAB_INTERVAL + rest > width) return;
        for (Run *r = first; r < step; ++r) r->blanks = DEFAULT_TAB_INTERVAL;
    }

    void closeBlock() {
        LineStore &lines = blockTarget().lines;
        if (!lines.openLineEmpty()) lines.endLine();
        block = Block::None;
        attributes = 0;
    }

    // The bytes 0x20 to 0x7E that open bytes, word at a time or, on the reference path, one by one.
    std::size_t plainLength(std::string_view bytes) const {
        if (!referencePaths) return printablePrefix(bytes);
        std::size_t i = 0;
        while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) - 0x20u < 0x5Fu) ++i;
        return i;
    }

    // Bytes of the document's text, as UTF-8 in decoded.
    void decode(std::string_view bytes, std::size_t offset) {
        decoded.clear();
        std::size_t i = 0;
        while (i < bytes.size()) {
            // Printable ASCII is itself in every code page.
            const std::size_t plain = i + plainLength(bytes.substr(i));
            decoded.append(bytes.substr(i, plain - i));
            if (plain == bytes.size()) break;
            i = plain;
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x20 || c == 0x7F) {
                char buf[48];
                std::snprintf(buf, sizeof buf, "control byte 0x%02X in the text left out", c);
                warnings.add(offset + i, buf);
                losses.add(Loss::ControlByte);
            } else if (!decoder.decodeByte(c, decoded)) {
                undecodable(offset + i, c);
            }
            ++i;
        }
    }

    void undecodable(std::size_t offset, unsigned char c) {
        char buf[128];  // the code page's name is at most 40 characters
        std::snprintf(buf, sizeof buf, "byte 0x%02X has no character in %s; shown as U+FFFD", c,
                      decoder.page().name().c_str());
        warnings.add(offset, buf);
        losses.add(Loss::UnmappedCharacter);
    }

    // The document's text that a record carries, parameters and trailing bytes joined.
    void decodeRecordText(const Record &r) {
        std::string joined;
        for (std::size_t i = 0; i < r.size(); ++i) joined += r.param(i);
        joined += r.trailing;
        decode(joined, r.offset);
    }

    // A decimal parameter that counts columns or lines, kept within the page.
    std::optional<int> column(const Record &r, std::size_t index) {
        if (index >= r.size()) {
            warnings.add(r.offset, "record \"" + shown(r.code()) + "\" lacks parameter " + std::to_string(index + 1) + "; left out");
            return std::nullopt;
        }
        const std::optional<int> value = decimalParam(r.param(index));
        if (!value) {
            warnings.add(r.offset, "record \"" + shown(r.code()) + "\" has the bad parameter \"" + shown(r.param(index)) +
                                       "\"; left out");
            return std::nullopt;
        }
        if (*value < 0 || *value > MAX_COLUMN) {
            const int kept = std::clamp(*value, 0, MAX_COLUMN);
            warnings.add(r.offset, "record \"" + shown(r.code()) + "\": value " + std::to_string(*value) +
                                       " taken as " + std::to_string(kept));
            return kept;
        }
        return value;
    }

    // Page geometry and running blocks hold for the whole document: once its text has begun
    // they can no longer change.
    bool tooLate(const Record &r) {
        if (!begun) return false;
        warnings.add(r.offset, "record \"" + shown(r.code()) + "\" after the text has begun left out");
        return true;
    }
};

namespace {

using Reader = DocumentReader::State;
using RecordHandler = void (*)(Reader &, const Record &);

void onDocumentId(Reader &rd, const Record &r) {
    if (r.size() != 1 || r.param(0) != "8")
        rd.warnings.add(r.offset, "record \"DID\" does not give the stream version 8; read as version 8");
}

void onEnd(Reader &rd, const Record &) { rd.ended = true; }
void onHardLineEnd(Reader &rd, const Record &) { rd.lineEnd(true); }
void onSoftLineEnd(Reader &rd, const Record &) { rd.lineEnd(false); }
void onPageBreakInLine(Reader &rd, const Record &) { rd.pageBreak(true); }
void onCountedPageEnd(Reader &rd, const Record &) { rd.pageBreak(false); }
void onNothing(Reader &, const Record &) {}

void onControlByte(Reader &rd, const Record &r) {
    rd.warnings.add(r.offset, "control byte " + shown(r.trailing) + " of the document (HEX record) left out");
    rd.losses.add(Loss::ControlByte);
}

// No format carries what a placeholder stands for: each counts as a loss.
void onPlaceholder(Reader &rd, const Record &r, RunKind kind) {
    if (kind == RunKind::Graph) rd.losses.add(Loss::Graph);
    if (kind == RunKind::Join) rd.losses.add(Loss::Join);
    rd.decodeRecordText(r);
    rd.appendRun(kind, rd.decoded);
}

void onRetainedText(Reader &rd, const Record &r) { onPlaceholder(rd, r, RunKind::Retained); }
void onGraph(Reader &rd, const Record &r) { onPlaceholder(rd, r, RunKind::Graph); }
void onJoin(Reader &rd, const Record &r) { onPlaceholder(rd, r, RunKind::Join); }

// The codes, one per parameter and the trailing bytes, separated by one blank each (none
// before the first that is not empty).
void onPrinterCodes(Reader &rd, const Record &r) {
    std::string codes;
    for (std::size_t i = 0; i < r.size(); ++i) {
        rd.decode(r.param(i), r.offset);
        codes += (codes.empty() ? "" : " ") + rd.decoded;
    }
    if (!r.trailing.empty()) {
        rd.decode(r.trailing, r.offset);
        codes += (codes.empty() ? "" : " ") + rd.decoded;
    }
    rd.appendRun(RunKind::PrinterCodes, codes);
    rd.losses.add(Loss::PrinterCodes);
}

void setJustify(Reader &rd, bool on) {
    if (rd.justify == on) return;
    rd.beforeLayoutChange();
    rd.justify = on;
    if (on && rd.alignment == Alignment::Left) rd.alignment = Alignment::Justify;
    if (!on && rd.alignment == Alignment::Justify) rd.alignment = Alignment::Left;
}

void onJustifyOff(Reader &rd, const Record &) { setJustify(rd, false); }
void onJustifyOn(Reader &rd, const Record &) { setJustify(rd, true); }

template <uint8_t Bit>
void onAttributeOn(Reader &rd, const Record &) {
    rd.attributes |= Bit;
}

template <uint8_t Bit>
void onAttributeOff(Reader &rd, const Record &) {
    rd.attributes &= static_cast<uint8_t>(~Bit);
}

void onExtendedCharacter(Reader &rd, const Record &r) {
    std::string out;
    for (std::size_t index = 0; index < r.size(); ++index) {
        const std::string &p = r.param(index);
        const std::optional<int> byte = hexByte(p);
        if (!byte) {
            rd.warnings.add(r.offset, "record \"UCS\" has the bad byte \"" + shown(p) + "\" in place " +
                                          std::to_string(index + 1) + "; shown as U+FFFD");
            rd.losses.add(Loss::UnmappedCharacter);
            out += REPLACEMENT_CHARACTER;
        } else if (*byte < 0x20 || *byte == 0x7F) {
            rd.warnings.add(r.offset, "record \"UCS\" carries the control byte " + p + "; left out");
            rd.losses.add(Loss::ControlByte);
        } else if (!rd.decoder.decodeByte(static_cast<unsigned char>(*byte), out)) {
            rd.undecodable(r.offset, static_cast<unsigned char>(*byte));
        }
    }
    if (r.size() == 0) rd.warnings.add(r.offset, "record \"UCS\" carries no character");
    rd.appendText(out);
}

void onNoBreakSpace(Reader &rd, const Record &) { rd.appendText(NO_BREAK_SPACE); }

void onMargins(Reader &rd, const Record &r) {
    const std::optional<int> left = rd.column(r, 2), right = rd.column(r, 3);
    if (!left || !right) return;
    int l = *left, rt = *right;
    if (rt <= l) {
        rd.warnings.add(r.offset, "record \"RSM\" sets the right margin " + std::to_string(rt) +
                                      " at or left of the left margin " + std::to_string(l) + "; read as " +
                                      std::to_string(l + 65));
        rt = l + 65;
    }
    if (!rd.marginsSeen) {
        rd.marginsSeen = true;
        if (!rd.begun) {
            rd.layout.leftMargin = l;
            rd.layout.rightMargin = rt;
        }
    }
    if (l == rd.leftMargin && rt == rd.rightMargin) return;
    rd.beforeLayoutChange();
    rd.leftMargin = l;
    rd.rightMargin = rt;
}

// The stops in force: a bit for each column from 0, then the kinds of the first 40 stops in
// pairs (0x30 the first of a pair decimal, 0x03 the second).
void onTabStops(Reader &rd, const Record &r) {
    if (r.size() < TAB_SET_BYTES + TAB_FILLER_BYTES + TAB_PAIR_BYTES)
        rd.warnings.add(r.offset, "record \"NTB\" has " + std::to_string(r.size()) + " of its " +
                                      std::to_string(TAB_SET_BYTES + TAB_FILLER_BYTES + TAB_PAIR_BYTES) +
                                      " parameters; the rest read as 00");
    auto byteAt = [&](std::size_t index) -> int {
        if (index >= r.size()) return 0;
        const std::optional<int> b = hexByte(r.param(index));
        if (!b) {
            rd.warnings.add(r.offset, "record \"NTB\" has the bad byte \"" + shown(r.param(index)) + "\"; read as 00");
            return 0;
        }
        return *b;
    };
    TabStop stops[TAB_SET_BYTES * 8];
    std::size_t count = 0;
    for (std::size_t i = 0; i < TAB_SET_BYTES; ++i) {
        const int bits = byteAt(i);
        for (int b = 0; b < 8; ++b)
            if (bits & (0x80 >> b)) stops[count++] = {static_cast<int>(i * 8 + b), false};
    }
    for (std::size_t m = 0; m < TAB_PAIR_BYTES; ++m) {
        const int pair = byteAt(TAB_SET_BYTES + TAB_FILLER_BYTES + m);
        if ((pair & 0x30) && 2 * m < count) stops[2 * m].decimal = true;
        if ((pair & 0x03) && 2 * m + 1 < count) stops[2 * m + 1].decimal = true;
    }
    if (count == rd.tabs.size() &&
        std::equal(stops, stops + count, rd.tabs.begin(),
                   [](const TabStop &a, const TabStop &b) { return a.column == b.column && a.decimal == b.decimal; }))
        return;
    rd.beforeLayoutChange();
    rd.tabs.assign(stops, stops + count);
}

void onPageLength(Reader &rd, const Record &r) {
    if (rd.tooLate(r)) return;
    if (const std::optional<int> lines = rd.column(r, 2); lines && *lines > 0) rd.layout.pageLength = *lines;
}

void onTopMargin(Reader &rd, const Record &r) {
    if (rd.tooLate(r)) return;
    if (const std::optional<int> lines = rd.column(r, 1)) rd.layout.topMargin = *lines;
}

void onBottomMargin(Reader &rd, const Record &r) {
    if (rd.tooLate(r)) return;
    if (const std::optional<int> lines = rd.column(r, 0)) rd.layout.bottomMargin = *lines;
}

void setSpacing(Reader &rd, int lines) {
    lines = std::clamp(lines, 1, 4);
    if (lines == rd.spacing) return;
    rd.beforeLayoutChange();
    rd.spacing = lines;
}

// Line spacing of the line records: 2 single, 4 double.
void onLineSpacing(Reader &rd, const Record &r) {
    if (const std::optional<int> value = rd.column(r, 1)) setSpacing(rd, *value / 2);
}

// Line spacing of the format blocks: 1 single, 2 double.
void onFormatSpacing(Reader &rd, const Record &r) {
    if (const std::optional<int> value = rd.column(r, 3)) setSpacing(rd, *value);
}

void startBlock(Reader &rd, const Record &r, Block which) {
    rd.beforeLayoutChange();
    rd.tooLate(r);  // read all the same, into a block that is left out
    rd.block = which;
    rd.blockOffset = r.offset;
    RunningBlock &target = rd.blockTarget();
    target.lines.clear();
    target.present = true;
    target.alignment = Alignment::Centre;
    target.leftMargin = rd.leftMargin;
    target.rightMargin = rd.rightMargin;
    if (const std::optional<int> l = rd.column(r, 2), rt = rd.column(r, 3); l && rt && *rt > *l) {
        target.leftMargin = *l;
        target.rightMargin = *rt;
    }
    const std::optional<int> placement = r.size() > 4 ? signedParam(r.param(4)) : std::nullopt;
    if (placement == 1) target.alignment = Alignment::Left;
    else if (placement == 2) target.alignment = Alignment::Right;
    if (!placement || *placement < 0 || *placement > 2)
        rd.warnings.add(r.offset, "running block without a placement of 0, 1 or 2; centred");
}

void onBlockA(Reader &rd, const Record &r) { startBlock(rd, r, Block::A); }
void onBlockB(Reader &rd, const Record &r) { startBlock(rd, r, Block::B); }

void onBlockEnd(Reader &rd, const Record &r) {
    if (rd.block == Block::None) {
        rd.warnings.add(r.offset, "record \"HFX\" outside a running block left out");
        return;
    }
    rd.closeBlock();
}

void onPageNumber(Reader &rd, const Record &) { rd.appendRun(RunKind::PageNumber); }

// One segment of a temporary margin; the margin is where the last segment ends.
void onMarginSegment(Reader &rd, const Record &r) {
    const std::optional<int> end = rd.column(r, 1);
    if (!end) return;
    const int indent = std::max(0, *end - rd.leftMargin);
    if (indent == rd.indent) return;
    rd.beforeLayoutChange();
    rd.indent = indent;
}

void onTab(Reader &rd, const Record &) { rd.appendRun(RunKind::Tab); }

void onCentred(Reader &rd, const Record &) {
    rd.beforeLayoutChange();
    rd.alignment = Alignment::Centre;
}

void onFlushRight(Reader &rd, const Record &) {
    rd.beforeLayoutChange();
    rd.alignment = Alignment::Right;
}

// The blanks in front of the number become one decimal tab step.
void onDecimalTab(Reader &rd, const Record &) {
    LineStore &lines = rd.openLines();
    Run *last = lines.openLineBack();
    if (!last) return;
    if (last->kind == RunKind::Tab) {
        last->decimal = true;
        return;
    }
    if (last->kind != RunKind::Text) return;
    const std::string_view text = lines.text(*last);
    const std::size_t keep = text.find_last_not_of(' ') + 1;  // npos + 1 is 0: all blanks
    const int blanks = static_cast<int>(text.size() - keep);
    if (blanks == 0) return;
    const uint8_t attributes = last->attributes;
    if (keep == 0) lines.dropLastRun();
    else lines.shortenLastRun(keep);
    Run &tab = lines.appendRun(RunKind::Tab, attributes);
    tab.decimal = true;
    tab.blanks = blanks;
}

struct RecordEntry {
    std::string_view code;
    RecordHandler handler;
    bool inBlock;    // may stand inside a running block
    bool keepsText;  // its parts are the document's text, kept whole however long
};

// code   handler                              inBlock keepsText
constexpr RecordEntry recordTable[] = {
    {"DID", onDocumentId, false, false},
    {"EOD", onEnd, false, false},
    {"HNL", onHardLineEnd, true, false},
    {"SNL", onSoftLineEnd, true, false},
    {"SNP", onCountedPageEnd, false, false},
    {"SOD", onPageBreakInLine, false, false},
    {"HNP", onPageBreakInLine, false, false},
    {"ECT", onNothing, true, false},
    {"HEX", onControlByte, true, false},
    {"ITR", onRetainedText, true, true},
    {"IGR", onGraph, false, true},
    {"FIC", onJoin, false, true},
    {"PCD", onPrinterCodes, true, true},
    {"ERJ", onJustifyOff, false, false},
    {"BRJ", onJustifyOn, false, false},
    {"BUL", onAttributeOn<ATTR_UNDERLINE>, true, false},
    {"EUL", onAttributeOff<ATTR_UNDERLINE>, true, false},
    {"BBT", onAttributeOn<ATTR_BOLD>, true, false},
    {"EBT", onAttributeOff<ATTR_BOLD>, true, false},
    {"ITO", onAttributeOn<ATTR_ITALIC>, true, false},
    {"ITF", onAttributeOff<ATTR_ITALIC>, true, false},
    {"SPS", onAttributeOn<ATTR_SUPERSCRIPT>, true, false},
    {"EPS", onAttributeOff<ATTR_SUPERSCRIPT>, true, false},
    {"SBS", onAttributeOn<ATTR_SUBSCRIPT>, true, false},
    {"EBS", onAttributeOff<ATTR_SUBSCRIPT>, true, false},
    {"UCS", onExtendedCharacter, true, true},
    {"NBR", onNoBreakSpace, true, false},
    {"RSM", onMargins, false, false},
    {"STB", onNothing, false, false},  // the NTB record after it carries the same stops with their kinds
    {"NTB", onTabStops, false, false},
    {"TBT", onNothing, false, false},
    {"SFL", onPageLength, false, false},
    {"STP", onTopMargin, false, false},
    {"SBP", onBottomMargin, false, false},
    {"PWV", onNothing, false, false},
    {"PDV", onNothing, false, false},
    {"SPF", onFormatSpacing, false, false},
    {"HF2", onBlockA, false, false},
    {"HF1", onBlockB, false, false},
    {"HFX", onBlockEnd, true, false},
    {"PPN", onPageNumber, true, false},
    {"STM", onMarginSegment, false, false},
    {"TAB", onTab, true, false},
    {"RSP", onLineSpacing, false, false},
    {"CTX", onCentred, false, false},
    {"AFR", onFlushRight, false, false},
    {"DTB", onDecimalTab, true, false},
};

// Records are looked up by their three letters as one number, in a table of slots filled once
// from recordTable: a record costs one or two probes instead of a walk over every row.
constexpr uint32_t codeKey(std::string_view code) {
    uint32_t key = static_cast<uint32_t>(code.size()) << 24;
    for (std::size_t i = 0; i < code.size() && i < 3; ++i)
        key |= static_cast<uint32_t>(static_cast<unsigned char>(code[i])) << (8 * (2 - i));
    return key;
}

constexpr std::size_t RECORD_SLOTS = 128;  // a power of two, well above the rows
constexpr std::size_t slotOf(uint32_t key) { return (key * 2654435761u) >> 25; }

struct RecordSlots {
    int16_t row[RECORD_SLOTS];
};

constexpr RecordSlots makeRecordSlots() {
    RecordSlots slots{};
    for (int16_t &r : slots.row) r = -1;
    for (std::size_t i = 0; i < sizeof recordTable / sizeof recordTable[0]; ++i) {
        std::size_t s = slotOf(codeKey(recordTable[i].code));
        while (slots.row[s] >= 0) s = (s + 1) % RECORD_SLOTS;
        slots.row[s] = static_cast<int16_t>(i);
    }
    return slots;
}

constexpr RecordSlots recordSlots = makeRecordSlots();

struct RecordKeys {
    uint32_t key[sizeof recordTable / sizeof recordTable[0]];
};

constexpr RecordKeys makeRecordKeys() {
    RecordKeys keys{};
    for (std::size_t i = 0; i < sizeof recordTable / sizeof recordTable[0]; ++i) keys.key[i] = codeKey(recordTable[i].code);
    return keys;
}

constexpr RecordKeys recordKeys = makeRecordKeys();
static_assert(sizeof recordTable / sizeof recordTable[0] < RECORD_SLOTS / 2);

const RecordEntry *findRecord(std::string_view code) {
    if (code.size() > 3) return nullptr;
    const uint32_t key = codeKey(code);
    for (std::size_t s = slotOf(key);; s = (s + 1) % RECORD_SLOTS) {
        const int16_t r = recordSlots.row[s];
        if (r < 0) return nullptr;
        if (recordKeys.key[r] == key) return &recordTable[r];
    }
}

}  // namespace

DocumentReader::DocumentReader(const CodePageDecoder &decoder, DocumentWriter &writer, LossCounts &losses,
                               std::vector<std::string> &warnings)
    : state_(std::make_unique<State>(decoder, writer, losses, warnings)) {}

DocumentReader::~DocumentReader() = default;

void DocumentReader::textStart(std::size_t offset) {
    State &st = *state_;
    st.textOffset = offset;
    if (st.ended) st.metAfterEnd(offset, false);
}

void DocumentReader::textBytes(std::string_view bytes) {
    State &st = *state_;
    if (st.ended) return;
    // Text that needs no decoding goes into the paragraph as it is.
    if (st.plainLength(bytes) == bytes.size()) {
        st.appendText(bytes);
    } else {
        st.decode(bytes, st.textOffset);
        st.appendText(st.decoded);
    }
    st.textOffset += bytes.size();
}

void DocumentReader::textEnd() {}

void DocumentReader::useReferencePaths() { state_->referencePaths = true; }

void DocumentReader::recordStart(std::size_t offset, std::string_view code) {
    State &st = *state_;
    if (st.ended) st.metAfterEnd(offset, false);
    Record &r = st.record;
    r.offset = offset;
    r.codeSize = std::min(code.size(), sizeof r.codeBytes);
    std::copy_n(code.data(), r.codeSize, r.codeBytes);
    r.paramCount = 0;
    r.trailing.clear();
    r.closed = false;
    r.row = findRecord(code);
    r.keepsText = r.row && r.row->keepsText;
}

void DocumentReader::partStart(bool trailing) {
    State &st = *state_;
    Record &r = st.record;
    st.inTrailing = trailing;
    st.partOverflow = false;
    if (trailing) return;
    if (!r.keepsText && r.paramCount == PARTS_KEPT) {
        st.partOverflow = true;
        return;
    }
    if (r.paramCount == r.params.size()) r.params.emplace_back();
    r.params[r.paramCount++].clear();
}

void DocumentReader::partBytes(std::string_view bytes) {
    State &st = *state_;
    Record &r = st.record;
    if (st.partOverflow) return;
    std::string &part = st.inTrailing ? r.trailing : r.params[r.paramCount - 1];
    if (!r.keepsText && part.size() + bytes.size() > PART_BYTES_KEPT) {
        // Too long to be a value: what is kept already shows it is none.
        part.append(bytes.substr(0, PART_BYTES_KEPT - std::min(part.size(), PART_BYTES_KEPT)));
        st.partOverflow = true;
        return;
    }
    part.append(bytes);
}

void DocumentReader::partEnd() {}

void DocumentReader::recordEnd(bool closed) {
    State &st = *state_;
    if (st.ended) return;
    Record &r = st.record;
    r.closed = closed;
    if (!closed) return;  // the parser has reported it; its parameters cannot be trusted
    const RecordEntry *row = r.row;
    if (!row) {
        st.warnings.add(r.offset, "unknown record \"" + shown(r.code()) + "\" left out");
        return;
    }
    if (st.block != Block::None && !row->inBlock) {
        st.warnings.add(st.blockOffset, "running block ends without its HFX record");
        st.closeBlock();
    }
    row->handler(st, r);
}

void DocumentReader::error(std::size_t offset, std::string_view message) {
    State &st = *state_;
    if (st.ended) {
        st.metAfterEnd(offset, true);
        return;
    }
    st.warnings.add(offset, std::string(message));
}

void DocumentReader::finish() {
    State &st = *state_;
    if (st.block != Block::None) {
        st.warnings.add(st.blockOffset, "running block ends without its HFX record");
        st.closeBlock();
    }
    if (!st.paragraphEmpty()) st.finishParagraph(true);
    if (!st.begun) st.begin();
    st.writer.pageEnd(st.pageNumber);
    st.writer.end();
    st.warnings.finish();
}

}  // namespace ztkf
