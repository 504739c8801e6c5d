// Writes a document as CommonMark: paragraphs, headings, bold and italic.
#include "export/markdown_writer.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "export/layout.h"

namespace ztkf {

namespace {

// The attributes Markdown has markers for.
constexpr uint8_t MARKED = ATTR_BOLD | ATTR_ITALIC;

// One character of a paragraph with its attributes; a line break between the document's lines
// is '\n'.
struct Cell {
    char32_t c;
    uint8_t attributes;
};

// What a character is to CommonMark's rules for where emphasis may open and close. Other is a
// character this code cannot place for certain (a symbol, a letter of a script not listed),
// and is trusted neither as a letter nor as punctuation.
enum class CharClass { Blank, Alnum, Punct, Other };

bool isAsciiAlnum(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'); }

CharClass classOf(char32_t c) {
    if (c == U' ' || c == U'\n' || c == U'\t' || c == U'\u00A0' || c == U'\u1680' || (c >= U'\u2000' && c <= U'\u200A') ||
        c == U'\u202F' || c == U'\u205F' || c == U'\u3000')
        return CharClass::Blank;
    if (isAsciiAlnum(c)) return CharClass::Alnum;
    if (c < 0x80) return c > U' ' && c < 0x7F ? CharClass::Punct : CharClass::Other;
    // The letters of the code pages: Latin with its extensions, Greek, Cyrillic, and the
    // feminine and masculine ordinals and the micro sign.
    if (c == U'\u00AA' || c == U'\u00B5' || c == U'\u00BA') return CharClass::Alnum;
    if (c >= U'\u00C0' && c <= U'\u024F' && c != U'\u00D7' && c != U'\u00F7') return CharClass::Alnum;
    if (c >= U'\u0388' && c <= U'\u03FF') return CharClass::Alnum;
    if (c >= U'\u0400' && c <= U'\u0481') return CharClass::Alnum;
    if (c >= U'\u048A' && c <= U'\u04FF') return CharClass::Alnum;
    return CharClass::Other;
}

bool blankOrPunct(CharClass k) { return k == CharClass::Blank || k == CharClass::Punct; }

// A marker before next, after prev, opens when it is left-flanking: next is no blank, and is
// no punctuation unless prev is a blank or punctuation. Tested so that it holds whether the
// reader counts symbols as punctuation or not.
bool canOpen(CharClass prev, CharClass next) {
    return next != CharClass::Blank && (next == CharClass::Alnum || blankOrPunct(prev));
}
// The mirror image: a closing marker must be right-flanking.
bool canClose(CharClass prev, CharClass next) {
    return prev != CharClass::Blank && (prev == CharClass::Alnum || blankOrPunct(next));
}

// Characters escaped wherever they stand: code spans and fences, emphasis, links, HTML,
// headings, and the table and strike-through marks of the common extensions.
constexpr bool escapedAnywhere(char32_t c) {
    switch (c) {
    case U'\\': case U'`': case U'*': case U'_': case U'[': case U']': case U'<': case U'#': case U'|': case U'~':
        return true;
    default:
        return false;
    }
}

// Characters that open a block only at the start of a line: lists, setext underlines,
// thematic breaks, block quotes.
bool escapedAtLineStart(char32_t c) { return c == U'-' || c == U'+' || c == U'=' || c == U'>'; }

// An ASCII character that is written as it is wherever it stands but at a line's start or
// after a list number, whatever stands next to it.
constexpr std::array<bool, 0x80> plainInTextTable = [] {
    std::array<bool, 0x80> table{};
    for (char32_t c = 0; c < 0x80; ++c) table[c] = c != U'\n' && c != U'&' && !escapedAnywhere(c);
    return table;
}();
bool plainInText(char32_t c) { return c < 0x80 && plainInTextTable[c]; }

// The stretch of one attribute bit over cells [first, last), blanks at its ends left outside.
struct Span {
    std::size_t first, last;
    uint8_t bit;
    bool marked;
};

Loss lossOf(uint8_t bit) { return bit == ATTR_BOLD ? Loss::Bold : Loss::Italic; }

class MarkdownWriter final : public DocumentWriter {
public:
    using DocumentWriter::DocumentWriter;

    // Running blocks repeat on every page of a paged document; a Markdown text has no pages.
    void begin(const DocumentLayout &layout) override {
        doc_ = &layout;
        if (layout.header.present) losses_.add(Loss::RunningBlock);
        if (layout.footer.present) losses_.add(Loss::RunningBlock);
    }

    // Nothing is written at a page break: the text flows on.
    void pageStart(int number) override {
        if (number > 1) losses_.add(Loss::PageBreak);
    }

    // A paragraph split by a layout change or a page break goes on in the same Markdown
    // paragraph, so it is held until the next one shows whether it goes on.
    void paragraph(const Paragraph &p, int pageNumber) override {
        if (!p.continued) flush();
        append(p, pageNumber);
    }

    void pageEnd(int /*number*/) override {}
    void useReferencePaths() override { referencePaths_ = true; }

    void end() override { flush(); }

private:
    // Adds the paragraph's lines to the one held, each trimmed of its blanks at both ends.
    void append(const Paragraph &p, int pageNumber) {
        if (!held_) {
            held_ = true;
            marked_ = 0;
            centred_ = true;
            aligned_ = spaced_ = indented_ = false;
        }
        centred_ &= p.alignment == Alignment::Centre;
        aligned_ |= p.alignment != Alignment::Left;
        spaced_ |= p.spacing > 1;
        indented_ |= lineStartColumn(p) != doc_->leftMargin;
        for (std::size_t k = 0; k < p.lines.lineCount(); ++k) {
            const LineView line = p.lines.line(k);
            lineCells(line, pageNumber);
            std::size_t from = 0, to = line_.size();
            while (from < to && line_[from].c == U' ') ++from;
            while (to > from && line_[to - 1].c == U' ') --to;
            if (from == to) continue;
            // Blanks that open the paragraph would be an indented code block; centred and
            // flush-right lines have theirs from the alignment.
            if (from > 0 && cells_.empty() && (p.alignment == Alignment::Left || p.alignment == Alignment::Justify))
                indented_ = true;
            if (!cells_.empty()) cells_.push_back({U'\n', static_cast<uint8_t>(cells_.back().attributes & line_[from].attributes)});
            cells_.insert(cells_.end(), line_.begin() + static_cast<std::ptrdiff_t>(from),
                          line_.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }

    // The line's characters in line_, a tab step as one blank, placeholders as their text.
    void lineCells(const LineView &line, int pageNumber) {
        line_.clear();
        for (const Run &run : line) {
            losses_.addAttributes(run.attributes, MARKED);
            const uint8_t kept = run.attributes & MARKED;
            marked_ |= kept;
            wide_.clear();
            switch (run.kind) {
            case RunKind::Text:
                if (!referencePaths_) {
                    appendTextCells(line.text(run), kept);
                    continue;
                }
                appendUtf32(wide_, line.text(run));
                break;
            case RunKind::Tab:
                losses_.add(Loss::TabStop);
                wide_ += U' ';
                break;
            case RunKind::PageNumber:
                appendUtf32(wide_, std::to_string(pageNumber));
                break;
            default:
                appendUtf32(wide_, placeholderText(run, line.text(run)));
                break;
            }
            const std::size_t at = line_.size();
            line_.resize(at + wide_.size());
            for (std::size_t k = 0; k < wide_.size(); ++k) line_[at + k] = {wide_[k], kept};
        }
    }

    // Fast path of widening text and adding its characters to line_, for any text: bytes below
    // 0x80 become cells as they are, and only the stretches of bytes above 0x7F are widened.
    // A stretch widens as it does within the whole text, since no sequence of UTF-8 holds an
    // ASCII byte: a lead byte cut short by one is a U+FFFD either way.
    void appendTextCells(std::string_view utf8, uint8_t kept) {
        std::size_t i = 0;
        while (i < utf8.size()) {
            std::size_t j = i;
            while (j < utf8.size() && static_cast<unsigned char>(utf8[j]) < 0x80) ++j;
            if (j > i) {
                const std::size_t at = line_.size();
                line_.resize(at + (j - i));
                Cell *to = line_.data() + at;
                for (std::size_t k = i; k < j; ++k) *to++ = {static_cast<unsigned char>(utf8[k]), kept};
                i = j;
            }
            while (j < utf8.size() && static_cast<unsigned char>(utf8[j]) >= 0x80) ++j;
            if (j > i) {
                wide_.clear();
                appendUtf32(wide_, utf8.substr(i, j - i));
                for (char32_t c : wide_) line_.push_back({c, kept});
                i = j;
            }
        }
    }

    // Writes the paragraph held, if it has any text, and counts what its layout loses.
    void flush() {
        if (!held_) return;
        held_ = false;
        if (cells_.empty()) return;
        const bool heading = centred_ && isHeading();
        if (!heading && aligned_) losses_.add(Loss::Alignment);
        if (spaced_) losses_.add(Loss::LineSpacing);
        if (indented_) losses_.add(Loss::Indent);
        text_.clear();
        if (written_) text_ += '\n';
        written_ = true;
        if (heading) text_ += headings_++ == 0 ? "# " : "## ";
        // A heading is bold already.
        // An attribute that no cell has has no stretches to look for.
        findSpans((heading ? static_cast<uint8_t>(ATTR_ITALIC) : MARKED) & marked_);
        writeCells(!heading);
        text_ += '\n';
        out_.put(text_);
        cells_.clear();
    }

    // One line, bold throughout: blanks aside, every character.
    bool isHeading() const {
        for (const Cell &cell : cells_) {
            if (cell.c == U'\n') return false;
            if (classOf(cell.c) != CharClass::Blank && !(cell.attributes & ATTR_BOLD)) return false;
        }
        return true;
    }

    CharClass classAt(std::size_t i) const { return i < cells_.size() ? classOf(cells_[i].c) : CharClass::Blank; }
    CharClass classBefore(std::size_t i) const { return i == 0 ? CharClass::Blank : classOf(cells_[i - 1].c); }

    // The stretches of bold and italic text, and which of them can have markers. A stretch
    // loses its markers when CommonMark could not open or close it where it stands, when it
    // crosses a stretch of the other attribute, or when it opens where another closes (the
    // markers would run together into one delimiter run).
    void findSpans(uint8_t bits) {
        spans_.clear();
        for (uint8_t bit : {static_cast<uint8_t>(ATTR_BOLD), static_cast<uint8_t>(ATTR_ITALIC)}) {
            if (!(bits & bit)) continue;
            std::size_t i = 0;
            while (i < cells_.size()) {
                if (!(cells_[i].attributes & bit)) {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j < cells_.size() && (cells_[j].attributes & bit)) ++j;
                std::size_t first = i, last = j;
                while (first < last && classOf(cells_[first].c) == CharClass::Blank) ++first;
                while (last > first && classOf(cells_[last - 1].c) == CharClass::Blank) --last;
                if (first < last) spans_.push_back({first, last, bit, true});
                i = j;
            }
        }
        // Bold stretches come first, each attribute's in order and apart from each other.
        const auto boldEnd = std::find_if(spans_.begin(), spans_.end(), [](const Span &s) { return s.bit != ATTR_BOLD; });
        for (auto it = boldEnd; it != spans_.end(); ++it)
            if (crossesBold(*it, spans_.begin(), boldEnd)) dropMarkers(*it);
        for (Span &s : spans_)
            if (s.marked && !(canOpen(classBefore(s.first), classAt(s.first)) &&
                              canClose(classBefore(s.last), classAt(s.last))))
                dropMarkers(s);
        closes_.clear();
        for (const Span &s : spans_)
            if (s.marked) closes_.push_back(s.last);
        std::sort(closes_.begin(), closes_.end());
        for (Span &s : spans_)
            if (s.marked && std::binary_search(closes_.begin(), closes_.end(), s.first)) dropMarkers(s);

        // Markers that stand together nest: the longer stretch opens first and closes last.
        opens_.clear();
        ends_.clear();
        for (std::size_t k = 0; k < spans_.size(); ++k) {
            if (!spans_[k].marked) continue;
            opens_.push_back(k);
            ends_.push_back(k);
        }
        std::sort(opens_.begin(), opens_.end(), [this](std::size_t a, std::size_t b) {
            const Span &x = spans_[a], &y = spans_[b];
            if (x.first != y.first) return x.first < y.first;
            if (x.last != y.last) return x.last > y.last;
            return x.bit < y.bit;
        });
        std::sort(ends_.begin(), ends_.end(), [this](std::size_t a, std::size_t b) {
            const Span &x = spans_[a], &y = spans_[b];
            if (x.last != y.last) return x.last < y.last;
            if (x.first != y.first) return x.first > y.first;
            return x.bit > y.bit;
        });
    }

    // Whether the italic stretch s overlaps a bold one without either holding the other.
    static bool crossesBold(const Span &s, std::vector<Span>::const_iterator bold, std::vector<Span>::const_iterator boldEnd) {
        // The bold stretch holding cell i, if any.
        const auto holding = [&](std::size_t i) -> const Span * {
            auto it = std::upper_bound(bold, boldEnd, i, [](std::size_t at, const Span &b) { return at < b.first; });
            if (it == bold) return nullptr;
            --it;
            return i < it->last ? &*it : nullptr;
        };
        const Span *atFirst = holding(s.first);
        if (atFirst && atFirst->first < s.first && s.last > atFirst->last) return true;
        const Span *atLast = holding(s.last - 1);
        return atLast && s.first < atLast->first && s.last < atLast->last;
    }

    void dropMarkers(Span &s) {
        s.marked = false;
        losses_.add(lossOf(s.bit));
    }

    static const char *marker(uint8_t bit) { return bit == ATTR_BOLD ? "**" : "*"; }

    // The cells with their markers, escaped; lineStarts says whether a line's first character
    // could open a block there (not so in a heading, which is one line of inline text).
    void writeCells(bool lineStarts) {
        const std::size_t n = cells_.size();
        const Cell *cells = cells_.data();
        std::size_t nextOpen = 0, nextEnd = 0;
        bool lineStart = lineStarts;
        std::size_t listDot = n;  // the '.' or ')' of "12." at a line start
        std::size_t i = 0;
        for (;;) {
            while (nextEnd < ends_.size() && spans_[ends_[nextEnd]].last == i) text_ += marker(spans_[ends_[nextEnd++]].bit);
            while (nextOpen < opens_.size() && spans_[opens_[nextOpen]].first == i) text_ += marker(spans_[opens_[nextOpen++]].bit);
            if (i == n) break;
            // Characters that need no escape, up to the next marker, go out in one go.
            if (!lineStart) {
                std::size_t mark = n;
                if (nextEnd < ends_.size()) mark = std::min(mark, spans_[ends_[nextEnd]].last);
                if (nextOpen < opens_.size()) mark = std::min(mark, spans_[opens_[nextOpen]].first);
                std::size_t j = i;
                while (j < mark && j != listDot && plainInText(cells[j].c)) ++j;
                if (j > i) {
                    const std::size_t at = text_.size();
                    text_.resize(at + (j - i));
                    char *to = text_.data() + at;
                    for (std::size_t k = i; k < j; ++k) *to++ = static_cast<char>(cells[k].c);
                    i = j;
                    continue;
                }
            }
            const char32_t c = cells[i].c;
            if (c == U'\n') {
                text_ += '\n';
                lineStart = lineStarts;
                ++i;
                continue;
            }
            bool escape = escapedAnywhere(c) || i == listDot;
            if (lineStart) {
                escape |= escapedAtLineStart(c);
                if (c >= U'0' && c <= U'9') {
                    std::size_t j = i;
                    while (j < n && cells[j].c >= U'0' && cells[j].c <= U'9') ++j;
                    if (j < n && (cells[j].c == U'.' || cells[j].c == U')')) listDot = j;
                }
            }
            // "&name;" and "&#123;" would be read as the character they name.
            if (c == U'&' && i + 1 < n && (isAsciiAlnum(cells[i + 1].c) || cells[i + 1].c == U'#')) escape = true;
            if (escape) text_ += '\\';
            if (c < 0x80) {
                text_ += static_cast<char>(c);
            } else {
                const char32_t one[1] = {c};
                appendUtf8(text_, std::u32string_view(one, 1));
            }
            lineStart = false;
            ++i;
        }
    }

    const DocumentLayout *doc_ = nullptr;
    // The paragraph held until the next one shows whether it goes on, and what its layout was.
    bool held_ = false, centred_ = false, aligned_ = false, spaced_ = false, indented_ = false;
    bool referencePaths_ = false;
    bool written_ = false;  // a paragraph is out already: the next is set off by an empty line
    int headings_ = 0;
    uint8_t marked_ = 0;  // the attributes of MARKED that runs of the paragraph held have
    std::vector<Cell> cells_, line_;
    std::u32string wide_;
    std::vector<Span> spans_;
    std::vector<std::size_t> closes_, opens_, ends_;
    std::string text_;
};

}  // namespace

std::unique_ptr<DocumentWriter> makeMarkdownWriter(OutputSink &out, LossCounts &losses) {
    return std::make_unique<MarkdownWriter>(out, losses);
}

}  // namespace ztkf
