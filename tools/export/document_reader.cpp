// Reads the document out of an intermediate stream, reporting what it cannot use by its offset.
#include "export/document_reader.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "stream/stream_reader.h"

namespace ztkf {

namespace {

// Turns an intermediate stream into a Document in one pass. parseStream splits the stream into
// text and records; text goes into the current line, and a table looks up the handler for each
// record. The handlers share one Reader, which holds the layout in force, the paragraph being read
// and the running block that may be open. Finished paragraphs take a copy of that layout, so a
// handler has to finish pending text before it changes a layout value. Bad input becomes a warning
// with its offset, and reading goes on with a substitute value or without the item.
constexpr std::size_t WARNING_LIMIT = 100;
// U+00A0 in UTF-8, the form that run text is kept in.
constexpr std::string_view NO_BREAK_SPACE = "\xC2\xA0";

// A bad stream can hold a warning in every few bytes; the first ones tell what is wrong.
class Warnings {
public:
    // Keeps a reference, so the caller's vector has to outlive this object.
    explicit Warnings(std::vector<std::string> &out) : out_(out) {}
    // Counts past the limit too, because finish() reports the difference: with 130 warnings, 100
    // are listed and the closing line says 30.
    void add(std::size_t offset, const std::string &message) {
        if (++count_ <= WARNING_LIMIT) out_.push_back("offset " + std::to_string(offset) + ": " + message);
    }
    // Belongs after the last add(); a later warning would be missing from the total.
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
    // Quotes and backslashes are escaped as well, since messages put the result between quotes and
    // use the backslash for escapes: byte 0x0A comes out as \x0A.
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
    // Five digits are enough for 65535, and the length check also keeps the sum below from
    // overflowing.
    if (text.empty() || text.size() > 5) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 0xFFFF) return std::nullopt;
    // Two's complement of 16 bits: 65535 gives -1, 32768 gives -32768, and 32767 stays as it is.
    return static_cast<int>(value > 0x7FFF ? value - 0x10000 : value);
}

// A placement value, written as signed decimal text.
std::optional<int> signedParam(const std::string &text) {
    // Both spellings of a negative number are read: "-1" here, and "65535" by the fall through to
    // decimalParam. After a minus sign the magnitude has to be 0 to 32767, so "-65535" is refused
    // and does not turn into 1.
    if (!text.empty() && text[0] == '-') {
        const std::optional<int> magnitude = decimalParam(text.substr(1));
        if (!magnitude || *magnitude < 0) return std::nullopt;
        return -*magnitude;
    }
    return decimalParam(text);
}

// Takes exactly two hexadecimal digits of either case, so "7" and "007" are both refused; "1B"
// gives 27.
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

// The parts of an NTB record in order, one parameter per byte: 20 bytes of column bits (columns 0
// to 159), 12 that are skipped, and 20 bytes of stop kinds.
constexpr std::size_t TAB_SET_BYTES = 20, TAB_FILLER_BYTES = 12, TAB_PAIR_BYTES = 20;

// The running block being read; None means that text goes to the body.
enum class Block { None, A, B };

// The state the record handlers work on. Body text gathers in line, then in lines, and moves to
// the last page as a Paragraph; text of a running block gathers in blockLine and goes to the
// header or footer. The two are kept apart so that a block does not disturb the body's line.
struct Reader {
    Reader(const CodePageDecoder &d, std::vector<std::string> &w) : decoder(d), warnings(w) {}

    const CodePageDecoder &decoder;
    Warnings warnings;
    Document doc;
    bool ended = false;

    // The layout in force, copied into each paragraph when it is finished.
    bool marginsSeen = false;
    // The same start values as in Document, so a first RSM record of 10 and 75 changes nothing.
    int leftMargin = 10, rightMargin = 75;
    std::vector<TabStop> tabs;
    int spacing = 1;
    bool justify = false;
    Alignment alignment = Alignment::Left;  // of the paragraph being read
    int indent = 0;                         // of the paragraph being read

    std::vector<Line> lines;  // finished lines of the paragraph being read
    Line line;                // the line being read
    bool continued = false;   // the paragraph being read continues the one before it
    uint8_t attributes = 0;
    // After a page break inside a line: a line end before any more text ends no line of its own.
    bool breakOwnsLine = false;

    Block block = Block::None;
    // Where the open block began; the warning about a missing HFX points here, not to the place
    // where the lack was noticed.
    std::size_t blockOffset = 0;
    Line blockLine;

    Line &currentLine() { return block == Block::None ? line : blockLine; }
    // Meaningful only while a block is open: with Block::None it would give the footer.
    RunningBlock &blockTarget() { return block == Block::A ? doc.header : doc.footer; }
    bool paragraphEmpty() const { return lines.empty() && line.empty(); }

    // Text joins the run before it if that is text with the same attributes, so a run is split
    // only where the look or kind changes. Empty text adds no run, which keeps paragraphEmpty()
    // true when every byte was left out.
    void appendText(const std::string &utf8) {
        if (utf8.empty()) return;
        Line &target = currentLine();
        if (!target.empty() && target.back().kind == RunKind::Text && target.back().attributes == attributes) {
            target.back().text += utf8;
        } else {
            Run run;
            run.text = utf8;
            run.attributes = attributes;
            target.push_back(std::move(run));
        }
        // Text in a running block leaves the flag alone, so a block standing between a page break
        // and its line end does not make that line end count twice.
        if (block == Block::None) breakOwnsLine = false;
    }

    // For runs that are not plain text: they are not merged, and whatever attributes the caller
    // set are replaced by those in force.
    void appendRun(Run run) {
        run.attributes = attributes;
        currentLine().push_back(std::move(run));
        if (block == Block::None) breakOwnsLine = false;
    }

    void finishParagraph(bool hardEnd) {
        // A hard end with nothing before it still gives one empty line, which keeps blank lines of
        // the document as paragraphs. If lines were already gathered, an empty last line is
        // dropped: text, a soft end and a hard end make one line.
        if (!line.empty() || (hardEnd && lines.empty())) lines.push_back(std::move(line));
        // A moved-from vector has no promised content, and paragraphEmpty() relies on this one
        // being empty.
        line.clear();
        Paragraph p;
        p.alignment = alignment;
        p.leftMargin = leftMargin;
        p.rightMargin = rightMargin;
        p.indent = indent;
        p.spacing = spacing;
        p.tabs = tabs;
        p.lines = std::move(lines);
        p.continued = continued;
        lines.clear();
        doc.pages.back().paragraphs.push_back(std::move(p));
        // Describes the next paragraph. After a split without a hard end, alignment and indent
        // stay as well, because the same paragraph of the document goes on.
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
        // A page break at the top of a page adds no empty page: a counted page end followed by
        // the document's own page mark is one break.
        if (!doc.pages.back().paragraphs.empty()) doc.pages.emplace_back();
    }

    // In a running block both kinds of line end just close the block's line, even an empty one;
    // the body's paragraph state is not touched.
    void lineEnd(bool hard) {
        if (block != Block::None) {
            blockTarget().lines.push_back(std::move(blockLine));
            blockLine.clear();
            return;
        }
        // Example: "abc", HNP, HNL, "def". The break has already finished "abc", so this HNL adds
        // no blank paragraph to the new page. Being hard, it still ends the paragraph, and "def"
        // starts afresh; with SNL instead, "def" stays marked as continued.
        if (breakOwnsLine && line.empty()) {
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
            lines.push_back(std::move(line));
            line.clear();
        }
    }

    // Keeps a last line that had no line end. Attributes are cleared so that bold begun in the
    // block without its end record does not run on into the body.
    void closeBlock() {
        if (!blockLine.empty()) blockTarget().lines.push_back(std::move(blockLine));
        blockLine.clear();
        block = Block::None;
        attributes = 0;
    }

    // Converts bytes of the document's code page to UTF-8, one at a time. Control bytes are
    // dropped with a warning, as they have no place in run text.
    std::string decode(const std::string &bytes, std::size_t offset) {
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x20 || c == 0x7F) {
                char buf[48];
                std::snprintf(buf, sizeof buf, "control byte 0x%02X in the text left out", c);
                warnings.add(offset + i, buf);
                continue;
            }
            if (!decoder.decodeByte(c, out)) undecodable(offset + i, c);
        }
        return out;
    }

    // Only reports; the text itself is not changed here.
    void undecodable(std::size_t offset, unsigned char c) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "byte 0x%02X has no character in %s; shown as U+FFFD", c,
                      codePageName(decoder.page()));
        warnings.add(offset, buf);
    }

    // A decimal parameter that counts columns or lines, kept within the page.
    std::optional<int> column(const StreamItem &r, std::size_t index) {
        // The index counts from 0, the message from 1. An empty result means the warning is
        // already given, so handlers can simply skip the value.
        if (index >= r.params.size()) {
            warnings.add(r.offset, "record \"" + shown(r.code) + "\" lacks parameter " + std::to_string(index + 1) + "; left out");
            return std::nullopt;
        }
        const std::optional<int> value = decimalParam(r.params[index]);
        if (!value) {
            warnings.add(r.offset, "record \"" + shown(r.code) + "\" has the bad parameter \"" + shown(r.params[index]) +
                                       "\"; left out");
            return std::nullopt;
        }
        // A value out of range is moved to the nearest limit instead of being lost: 65535 is read
        // as -1 and taken as 0.
        if (*value < 0 || *value > MAX_COLUMN) {
            const int kept = std::clamp(*value, 0, MAX_COLUMN);
            warnings.add(r.offset, "record \"" + shown(r.code) + "\": value " + std::to_string(*value) +
                                       " taken as " + std::to_string(kept));
            return kept;
        }
        return value;
    }
};

using RecordHandler = void (*)(Reader &, const StreamItem &);

// Another version is reported but does not stop the reading.
void onDocumentId(Reader &rd, const StreamItem &r) {
    if (r.params.size() != 1 || r.params[0] != "8")
        rd.warnings.add(r.offset, "record \"DID\" does not give the stream version 8; read as version 8");
}

// Just sets the flag; the loop in readDocument stops at the item after this one.
void onEnd(Reader &rd, const StreamItem &) { rd.ended = true; }
void onHardLineEnd(Reader &rd, const StreamItem &) { rd.lineEnd(true); }
void onSoftLineEnd(Reader &rd, const StreamItem &) { rd.lineEnd(false); }
void onPageBreakInLine(Reader &rd, const StreamItem &) { rd.pageBreak(true); }
void onCountedPageEnd(Reader &rd, const StreamItem &) { rd.pageBreak(false); }
// For records that are known but carry nothing the Document holds. Their table rows keep them from
// being reported as unknown, and those not allowed in a running block still end one.
void onNothing(Reader &, const StreamItem &) {}

void onControlByte(Reader &rd, const StreamItem &r) {
    rd.warnings.add(r.offset, "control byte " + shown(r.trailing) + " of the document (HEX record) left out");
}

// Puts the fields together with no separator: "AB", "C" and trailing "D" give "ABCD".
std::string joined(const std::vector<std::string> &parts, const std::string &trailing) {
    std::string out;
    for (const std::string &p : parts) out += p;
    return out + trailing;
}

void onRetainedText(Reader &rd, const StreamItem &r) {
    Run run;
    run.kind = RunKind::Retained;
    run.text = rd.decode(joined(r.params, r.trailing), r.offset);
    rd.appendRun(std::move(run));
}

void onGraph(Reader &rd, const StreamItem &r) {
    Run run;
    run.kind = RunKind::Graph;
    run.text = rd.decode(joined(r.params, r.trailing), r.offset);
    rd.appendRun(std::move(run));
}

void onJoin(Reader &rd, const StreamItem &r) {
    Run run;
    run.kind = RunKind::Join;
    run.text = rd.decode(joined(r.params, r.trailing), r.offset);
    rd.appendRun(std::move(run));
}

void onPrinterCodes(Reader &rd, const StreamItem &r) {
    Run run;
    run.kind = RunKind::PrinterCodes;
    // Each code is decoded on its own so that the borders between codes survive, unlike the joined
    // text of the other placeholder records.
    for (const std::string &p : r.params) run.codes.push_back(rd.decode(p, r.offset));
    if (!r.trailing.empty()) run.codes.push_back(rd.decode(r.trailing, r.offset));
    rd.appendRun(std::move(run));
}

void setJustify(Reader &rd, bool on) {
    // A repeated record must not split the paragraph, so an unchanged setting returns first.
    if (rd.justify == on) return;
    rd.beforeLayoutChange();
    rd.justify = on;
    // Only left and justified change into each other; a centred or flush-right paragraph keeps its
    // alignment, and the new setting reaches the next one through resetParagraphLayout.
    if (on && rd.alignment == Alignment::Left) rd.alignment = Alignment::Justify;
    if (!on && rd.alignment == Alignment::Justify) rd.alignment = Alignment::Left;
}

void onJustifyOff(Reader &rd, const StreamItem &) { setJustify(rd, false); }
void onJustifyOn(Reader &rd, const StreamItem &) { setJustify(rd, true); }

// One bit per attribute, so they may overlap and end in any order. Nothing is added to the line
// here; the next text sees the new bits and starts its own run.
template <uint8_t Bit>
void onAttributeOn(Reader &rd, const StreamItem &) {
    rd.attributes |= Bit;
}

template <uint8_t Bit>
void onAttributeOff(Reader &rd, const StreamItem &) {
    rd.attributes &= static_cast<uint8_t>(~Bit);
}

// Each parameter is one byte of the code page in hexadecimal. Bad ones are reported singly and the
// rest still count, so one faulty byte does not cost the whole record.
void onExtendedCharacter(Reader &rd, const StreamItem &r) {
    std::string out;
    std::size_t index = 0;
    for (const std::string &p : r.params) {
        ++index;
        const std::optional<int> byte = hexByte(p);
        if (!byte) {
            rd.warnings.add(r.offset, "record \"UCS\" has the bad byte \"" + shown(p) + "\" in place " +
                                          std::to_string(index) + "; shown as U+FFFD");
            // The byte never reaches the decoder, so the replacement has to be added here.
            out += REPLACEMENT_CHARACTER;
        } else if (*byte < 0x20 || *byte == 0x7F) {
            rd.warnings.add(r.offset, "record \"UCS\" carries the control byte " + p + "; left out");
        } else if (!rd.decoder.decodeByte(static_cast<unsigned char>(*byte), out)) {
            rd.undecodable(r.offset, static_cast<unsigned char>(*byte));
        }
    }
    if (r.params.empty()) rd.warnings.add(r.offset, "record \"UCS\" carries no character");
    rd.appendText(out);
}

void onNoBreakSpace(Reader &rd, const StreamItem &) { rd.appendText(std::string(NO_BREAK_SPACE)); }

void onMargins(Reader &rd, const StreamItem &r) {
    // Both are read before either is tested, so that a record with two bad margins reports both.
    const std::optional<int> left = rd.column(r, 2), right = rd.column(r, 3);
    if (!left || !right) return;
    int l = *left, rt = *right;
    if (rt <= l) {
        rd.warnings.add(r.offset, "record \"RSM\" sets the right margin " + std::to_string(rt) +
                                      " at or left of the left margin " + std::to_string(l) + "; read as " +
                                      std::to_string(l + 65));
        // Gives a line of 65 columns, the width of the default margins: left 20 with right 15 is
        // read as 20 and 85.
        rt = l + 65;
    }
    // Comes before the test for no change, because the first margins belong to the document even
    // when they equal the defaults.
    if (!rd.marginsSeen) {
        rd.marginsSeen = true;
        rd.doc.leftMargin = l;
        rd.doc.rightMargin = rt;
    }
    if (l == rd.leftMargin && rt == rd.rightMargin) return;
    rd.beforeLayoutChange();
    rd.leftMargin = l;
    rd.rightMargin = rt;
}

// The stops in force: a bit for each column from 0, then the kinds of the first 40 stops in
// pairs (0x30 the first of a pair decimal, 0x03 the second).
void onTabStops(Reader &rd, const StreamItem &r) {
    if (r.params.size() < TAB_SET_BYTES + TAB_FILLER_BYTES + TAB_PAIR_BYTES)
        rd.warnings.add(r.offset, "record \"NTB\" has " + std::to_string(r.params.size()) + " of its " +
                                      std::to_string(TAB_SET_BYTES + TAB_FILLER_BYTES + TAB_PAIR_BYTES) +
                                      " parameters; the rest read as 00");
    // A missing byte reads as 0 silently, since the short record has been reported as a whole; a
    // malformed one gets its own warning.
    auto byteAt = [&](std::size_t index) -> int {
        if (index >= r.params.size()) return 0;
        const std::optional<int> b = hexByte(r.params[index]);
        if (!b) {
            rd.warnings.add(r.offset, "record \"NTB\" has the bad byte \"" + shown(r.params[index]) + "\"; read as 00");
            return 0;
        }
        return *b;
    };
    std::vector<TabStop> stops;
    // The highest bit is the leftmost column: 0x40 in byte 1 is column 1 * 8 + 1 = 9. Going
    // upwards from column 0 gives the ascending order that Paragraph promises for its tabs.
    for (std::size_t i = 0; i < TAB_SET_BYTES; ++i) {
        const int bits = byteAt(i);
        for (int b = 0; b < 8; ++b)
            if (bits & (0x80 >> b)) stops.push_back({static_cast<int>(i * 8 + b), false});
    }
    // Byte m describes stops 2m and 2m + 1, counted by stop and not by column, so the list has to
    // be complete first. A value of 0x33 in byte 1 makes stops 2 and 3 decimal. Kinds for stops
    // that do not exist are ignored, and stops from the 41st on stay plain.
    for (std::size_t m = 0; m < TAB_PAIR_BYTES; ++m) {
        const int pair = byteAt(TAB_SET_BYTES + TAB_FILLER_BYTES + m);
        if ((pair & 0x30) && 2 * m < stops.size()) stops[2 * m].decimal = true;
        if ((pair & 0x03) && 2 * m + 1 < stops.size()) stops[2 * m + 1].decimal = true;
    }
    // The same stops sent again must not split the paragraph.
    if (stops.size() == rd.tabs.size() &&
        std::equal(stops.begin(), stops.end(), rd.tabs.begin(),
                   [](const TabStop &a, const TabStop &b) { return a.column == b.column && a.decimal == b.decimal; }))
        return;
    rd.beforeLayoutChange();
    rd.tabs = std::move(stops);
}

void onPageLength(Reader &rd, const StreamItem &r) {
    // A length of 0 is ignored and the former one stays. A later usable record replaces the value.
    if (const std::optional<int> lines = rd.column(r, 2); lines && *lines > 0) rd.doc.pageLength = *lines;
}

void onTopMargin(Reader &rd, const StreamItem &r) {
    if (const std::optional<int> lines = rd.column(r, 1)) rd.doc.topMargin = *lines;
}

void onBottomMargin(Reader &rd, const StreamItem &r) {
    if (const std::optional<int> lines = rd.column(r, 0)) rd.doc.bottomMargin = *lines;
}

void setSpacing(Reader &rd, int lines) {
    // Also lifts 0 to 1, which onLineSpacing passes for the values 0 and 1.
    lines = std::clamp(lines, 1, 4);
    if (lines == rd.spacing) return;
    rd.beforeLayoutChange();
    rd.spacing = lines;
}

// Line spacing of the line records: 2 single, 4 double.
void onLineSpacing(Reader &rd, const StreamItem &r) {
    // Whole division: 2 gives 1, 3 gives 1 and 4 gives 2.
    if (const std::optional<int> value = rd.column(r, 1)) setSpacing(rd, *value / 2);
}

// Line spacing of the format blocks: 1 single, 2 double.
void onFormatSpacing(Reader &rd, const StreamItem &r) {
    if (const std::optional<int> value = rd.column(r, 3)) setSpacing(rd, *value);
}

void startBlock(Reader &rd, const StreamItem &r, Block which) {
    // Ends the body's paragraph first, with the layout it was typed in; what follows the block is
    // then marked as continuing it.
    rd.beforeLayoutChange();
    rd.block = which;
    rd.blockOffset = r.offset;
    rd.blockLine.clear();
    // Depends on rd.block being set above. The target is emptied next, so a later block of the
    // same kind replaces the earlier one and does not add to it.
    RunningBlock &target = rd.blockTarget();
    target = RunningBlock{};
    target.present = true;
    target.leftMargin = rd.leftMargin;
    target.rightMargin = rd.rightMargin;
    // The block's own margins count only if both are readable and in order; otherwise it keeps the
    // body's margins set just above.
    if (const std::optional<int> l = rd.column(r, 2), rt = rd.column(r, 3); l && rt && *rt > *l) {
        target.leftMargin = *l;
        target.rightMargin = *rt;
    }
    const std::optional<int> placement = r.params.size() > 4 ? signedParam(r.params[4]) : std::nullopt;
    // An empty optional equals no number, so a missing or bad placement ends up centred like 0,
    // but with the warning below.
    if (placement == 1) target.alignment = Alignment::Left;
    else if (placement == 2) target.alignment = Alignment::Right;
    else target.alignment = Alignment::Centre;
    if (!placement || *placement < 0 || *placement > 2)
        rd.warnings.add(r.offset, "running block without a placement of 0, 1 or 2; centred");
}

void onBlockA(Reader &rd, const StreamItem &r) { startBlock(rd, r, Block::A); }
void onBlockB(Reader &rd, const StreamItem &r) { startBlock(rd, r, Block::B); }

void onBlockEnd(Reader &rd, const StreamItem &r) {
    // HFX is allowed inside blocks in the table; otherwise readRecord would close the block first
    // and this test would report a proper end as a stray one.
    if (rd.block == Block::None) {
        rd.warnings.add(r.offset, "record \"HFX\" outside a running block left out");
        return;
    }
    rd.closeBlock();
}

void onPageNumber(Reader &rd, const StreamItem &) {
    Run run;
    run.kind = RunKind::PageNumber;
    rd.appendRun(std::move(run));
}

// One segment of a temporary margin; the margin is where the last segment ends.
void onMarginSegment(Reader &rd, const StreamItem &r) {
    const std::optional<int> end = rd.column(r, 1);
    if (!end) return;
    // Turns a column from the page edge into a distance from the left margin: left 10 and end 15
    // give 5, and an end left of the margin gives 0. Each segment overwrites the one before, so
    // the last one counts.
    const int indent = std::max(0, *end - rd.leftMargin);
    if (indent == rd.indent) return;
    rd.beforeLayoutChange();
    rd.indent = indent;
}

void onTab(Reader &rd, const StreamItem &) {
    Run run;
    run.kind = RunKind::Tab;
    rd.appendRun(std::move(run));
}

void onCentred(Reader &rd, const StreamItem &) {
    // There is no test for an unchanged alignment, so a CTX after text starts a new paragraph even
    // if the text was already centred.
    rd.beforeLayoutChange();
    rd.alignment = Alignment::Centre;
}

void onFlushRight(Reader &rd, const StreamItem &) {
    rd.beforeLayoutChange();
    rd.alignment = Alignment::Right;
}

// The blanks in front of the number become one decimal tab step.
void onDecimalTab(Reader &rd, const StreamItem &) {
    Line &target = rd.currentLine();
    // With nothing in front of the number there are no blanks to turn into a tab.
    if (target.empty()) return;
    Run &last = target.back();
    if (last.kind == RunKind::Tab) {
        last.decimal = true;
        return;
    }
    if (last.kind != RunKind::Text) return;
    // Example: "Total" with three blanks gives keep 5 and blanks 3, so the run becomes "Total",
    // followed by a decimal tab that remembers 3. No-break spaces are not blanks here and stay in
    // the text.
    const std::size_t keep = last.text.find_last_not_of(' ') + 1;  // npos + 1 is 0: all blanks
    const int blanks = static_cast<int>(last.text.size() - keep);
    if (blanks == 0) return;
    Run tab;
    tab.kind = RunKind::Tab;
    tab.decimal = true;
    tab.blanks = blanks;
    // Has to be read before the changes to target below, which can leave the reference last
    // dangling.
    tab.attributes = last.attributes;
    last.text.resize(keep);
    // Text of nothing but blanks goes entirely, so that no empty run is left in the line.
    if (last.text.empty()) target.pop_back();
    target.push_back(std::move(tab));
}

// One row of the record table. A record with inBlock false does more than stay out of a block:
// meeting it inside one closes that block.
struct RecordEntry {
    std::string_view code;
    RecordHandler handler;
    bool inBlock;  // may stand inside a running block
};

// code   handler                              inBlock
constexpr RecordEntry recordTable[] = {
    {"DID", onDocumentId, false},
    {"EOD", onEnd, false},
    {"HNL", onHardLineEnd, true},
    {"SNL", onSoftLineEnd, true},
    {"SNP", onCountedPageEnd, false},
    {"SOD", onPageBreakInLine, false},
    {"HNP", onPageBreakInLine, false},
    {"ECT", onNothing, true},
    {"HEX", onControlByte, true},
    {"ITR", onRetainedText, true},
    {"IGR", onGraph, false},
    {"FIC", onJoin, false},
    {"PCD", onPrinterCodes, true},
    {"ERJ", onJustifyOff, false},
    {"BRJ", onJustifyOn, false},
    {"BUL", onAttributeOn<ATTR_UNDERLINE>, true},
    {"EUL", onAttributeOff<ATTR_UNDERLINE>, true},
    {"BBT", onAttributeOn<ATTR_BOLD>, true},
    {"EBT", onAttributeOff<ATTR_BOLD>, true},
    {"ITO", onAttributeOn<ATTR_ITALIC>, true},
    {"ITF", onAttributeOff<ATTR_ITALIC>, true},
    {"SPS", onAttributeOn<ATTR_SUPERSCRIPT>, true},
    {"EPS", onAttributeOff<ATTR_SUPERSCRIPT>, true},
    {"SBS", onAttributeOn<ATTR_SUBSCRIPT>, true},
    {"EBS", onAttributeOff<ATTR_SUBSCRIPT>, true},
    {"UCS", onExtendedCharacter, true},
    {"NBR", onNoBreakSpace, true},
    {"RSM", onMargins, false},
    {"STB", onNothing, false},  // the NTB record after it carries the same stops with their kinds
    {"NTB", onTabStops, false},
    {"TBT", onNothing, false},
    {"SFL", onPageLength, false},
    {"STP", onTopMargin, false},
    {"SBP", onBottomMargin, false},
    {"PWV", onNothing, false},
    {"PDV", onNothing, false},
    {"SPF", onFormatSpacing, false},
    {"HF2", onBlockA, false},
    {"HF1", onBlockB, false},
    {"HFX", onBlockEnd, true},
    {"PPN", onPageNumber, true},
    {"STM", onMarginSegment, false},
    {"TAB", onTab, true},
    {"RSP", onLineSpacing, false},
    {"CTX", onCentred, false},
    {"AFR", onFlushRight, false},
    {"DTB", onDecimalTab, true},
};

// Compares whole codes, so case and length count; the result is null for a code without a row.
const RecordEntry *findRecord(std::string_view code) {
    for (const RecordEntry &row : recordTable)
        if (row.code == code) return &row;
    return nullptr;
}

void readRecord(Reader &rd, const StreamItem &r) {
    if (!r.closed) return;  // the parser has reported it; its parameters cannot be trusted
    const RecordEntry *row = findRecord(r.code);
    // Tested before the block is looked at, so an unknown record inside a running block does not
    // end it.
    if (!row) {
        rd.warnings.add(r.offset, "unknown record \"" + shown(r.code) + "\" left out");
        return;
    }
    // A body record here means the HFX was lost. Closing the block first lets the record act on
    // the body: an HNP in an open header ends the header and then breaks the page.
    if (rd.block != Block::None && !row->inBlock) {
        rd.warnings.add(rd.blockOffset, "running block ends without its HFX record");
        rd.closeBlock();
    }
    row->handler(rd, r);
}

}  // namespace

Document readDocument(std::string_view stream, const CodePageDecoder &decoder, std::vector<std::string> &warnings) {
    Reader rd(decoder, warnings);
    // Has to come before the first item, because finishParagraph and pageBreak use the last page
    // without checking that there is one.
    rd.doc.pages.emplace_back();
    const std::vector<StreamItem> items = parseStream(stream);
    for (const StreamItem &item : items) {
        // Noticed at the first item after EOD, so a stream that stops there gives no warning, and
        // one that goes on gives a single one. An error item ends the reading silently.
        if (rd.ended) {
            if (item.kind != ItemKind::Error)
                rd.warnings.add(item.offset, "the stream goes on after its EOD record; the rest is left out");
            break;
        }
        switch (item.kind) {
        case ItemKind::Error:
            rd.warnings.add(item.offset, item.text);
            break;
        case ItemKind::Text:
            rd.appendText(rd.decode(item.text, item.offset));
            break;
        case ItemKind::Record:
            readRecord(rd, item);
            break;
        }
    }
    // The stream ended inside a block; closing it saves the line still being read.
    if (rd.block != Block::None) {
        rd.warnings.add(rd.blockOffset, "running block ends without its HFX record");
        rd.closeBlock();
    }
    // Text at the end without a hard line end still becomes a paragraph.
    if (!rd.paragraphEmpty()) rd.finishParagraph(true);
    // A page break at the very end leaves an empty page behind, which is dropped. A lone page
    // stays even if empty, as Document promises at least one.
    if (rd.doc.pages.size() > 1 && rd.doc.pages.back().paragraphs.empty()) rd.doc.pages.pop_back();
    rd.warnings.finish();
    // The document is a member of rd, which a plain return would copy, so the move is written out.
    return std::move(rd.doc);
}

}  // namespace ztkf
