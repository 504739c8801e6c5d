// Writes a document as one self-contained HTML file that browsers and word processors lay out alike.
#include "export/html_writer.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "export/layout.h"

namespace ztkf {

namespace {

// What the writer has to do with a byte of a text run; bits, so that a pair tests at once.
enum ByteClass : uint8_t { PLAIN = 0, BLANK = 1, ESCAPE = 2 };

constexpr std::array<uint8_t, 256> byteClasses = [] {
    std::array<uint8_t, 256> table{};
    table[' '] = BLANK;
    table['&'] = table['<'] = table['>'] = table['"'] = ESCAPE;
    return table;
}();

std::string_view entityOf(char c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return "&quot;";
    }
}

constexpr std::string_view NBSP = "&nbsp;";

// Word processors set the font's own line height, about 1.13 of its size; 88% of that is the
// 12pt line of six lines an inch. Browsers take the inline percentage of the font size, so a
// rule of the style sheet sets them the 12pt line instead (see styleSheet).
constexpr std::string_view lineHeights[] = {"88%", "176%", "264%", "352%"};
constexpr std::string_view spacingClasses[] = {"", " class=\"s2\"", " class=\"s3\"", " class=\"s4\""};

struct AttributeTag {
    uint8_t bit;
    std::string_view open, close;
};

// Opened in this order, closed in the reverse one.
constexpr AttributeTag attributeTags[] = {
    {ATTR_BOLD, "<b>", "</b>"},
    {ATTR_ITALIC, "<i>", "</i>"},
    {ATTR_UNDERLINE, "<u>", "</u>"},
    {ATTR_SUPERSCRIPT, "<sup>", "</sup>"},
    {ATTR_SUBSCRIPT, "<sub>", "</sub>"},
};

std::string_view recordOf(RunKind kind) {
    switch (kind) {
    case RunKind::Graph: return "IGR";
    case RunKind::Join: return "FIC";
    default: return "PCD";
    }
}

bool textLike(RunKind kind) { return kind == RunKind::Text || kind == RunKind::Retained; }

// What a line of runs shows at its ends, and how much of it is left once the blanks that end
// it are dropped: the first keepRuns runs, the last of them cut to keepBytes when it is text.
struct LineEnds {
    bool empty = true;  // no character at all
    bool firstBlank = false, lastBlank = false;
    bool visible = false;  // a character other than a blank
    std::size_t keepRuns = 0, keepBytes = std::string_view::npos;
};

LineEnds endsOf(const LineView &line) {
    LineEnds e;
    for (const Run &run : line) {
        if (textLike(run.kind) && run.size == 0) continue;
        e.empty = false;
        e.firstBlank = run.kind == RunKind::Tab || (textLike(run.kind) && line.text(run).front() == ' ');
        break;
    }
    if (e.empty) return e;
    bool last = true;
    for (std::size_t r = line.size(); r-- > 0;) {
        const Run &run = line[r];
        if (textLike(run.kind)) {
            const std::string_view text = line.text(run);
            if (text.empty()) continue;
            if (last) e.lastBlank = text.back() == ' ';
            last = false;
            const std::size_t at = text.find_last_not_of(' ');
            if (at == std::string_view::npos) continue;
            e.visible = true;
            e.keepRuns = r + 1;
            e.keepBytes = at + 1;
            return e;
        }
        if (last) e.lastBlank = run.kind == RunKind::Tab;
        last = false;
        if (run.kind == RunKind::Tab) continue;
        e.visible = true;
        e.keepRuns = r + 1;
        return e;
    }
    return e;
}

bool setsLineAside(Alignment a) { return a == Alignment::Centre || a == Alignment::Right; }

// How one line or paragraph is set: columns are counted from the document's left margin.
struct LineStyle {
    Alignment alignment = Alignment::Left;
    int left = 0, right = 0, firstLine = 0;
    int spacing = 1;
};

class HtmlWriter final : public DocumentWriter {
public:
    using DocumentWriter::DocumentWriter;

    void begin(const DocumentLayout &layout) override {
        doc_ = &layout;
        out_.put("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n");
        out_.put("<meta name=\"generator\" content=\"ztkf\">\n<title>");
        putEscaped(layout.title.empty() ? std::string_view("Document") : std::string_view(layout.title));
        out_.put("</title>\n");
        styleSheet();
        out_.put("</head>\n<body>\n");
    }

    void pageStart(int number) override {
        breakDue_ = number > 1;
        if (!doc_->header.present) return;
        block(doc_->header, number);
        blankLine();
    }

    void paragraph(const Paragraph &p, int pageNumber) override {
        if (p.lines.lineCount() > ends_.size()) ends_.resize(p.lines.lineCount());
        for (std::size_t k = 0; k < p.lines.lineCount(); ++k) ends_[k] = endsOf(p.lines.line(k));
        if (makesColumns(p)) linesOf(p, pageNumber);
        else joined(p, pageNumber);
    }

    void pageEnd(int number) override {
        if (!doc_->footer.present) return;
        blankLine();
        block(doc_->footer, number);
    }

    void end() override { out_.put("</body>\n</html>\n"); }

private:
    // Word processors take the paper, the margins and a break before a paragraph (not before a
    // div); they give a <p> space above, so only the first line of each page is one. They skip
    // rules with attribute selectors, which set the browsers' line height; they read align=
    // but not every text-align. What is for the screen only stands in such rules too.
    void styleSheet() {
        const int paper = paperColumns(*doc_);
        const int pageLines = doc_->pageLength > 0 ? doc_->pageLength : 66;
        const int top = std::max(0, doc_->topMargin), bottom = std::max(0, doc_->bottomMargin);
        const int left = doc_->leftMargin * 10;
        // A browser wraps a line that fills the width exactly; a fiftieth of an inch less margin
        // keeps it whole.
        const int right = std::max(0, std::max(0, paper - doc_->rightMargin) * 10 - 2);
        out_.put("<style>\n@page { size: ");
        putHundredths(paper * 10);
        out_.put(' ');
        putLines(pageLines);
        out_.put("; margin: ");
        pageMargins(top, right, bottom, left);
        out_.put("; }\n");
        out_.put("body { font-family: \"Liberation Mono\", \"Courier New\", monospace; font-size: 12pt; margin: 0; "
                 "color: #000; }\n");
        out_.put("div, p { margin: 0; }\n");
        out_.put("sup, sub { line-height: 0; }\n");
        out_.put(".command { color: #555; font-style: italic; }\n");
        out_.put("div[style], p[style] { line-height: 12pt !important; overflow-wrap: anywhere; }\n");
        out_.put("div.s2[style], p.s2[style] { line-height: 24pt !important; }\n");
        out_.put("div.s3[style], p.s3[style] { line-height: 36pt !important; }\n");
        out_.put("div.s4[style], p.s4[style] { line-height: 48pt !important; }\n");
        // On the screen: the sheet on a grey ground, a dashed rule where a page begins.
        out_.put("@media screen {\nhtml:not([lang]) { background: #d4d4d4; }\nbody:not([lang]) { background: #fff; "
                 "box-sizing: content-box; width: ");
        putHundredths(std::max(10, paper * 10 - left - right));
        out_.put("; padding: ");
        pageMargins(top, right, bottom, left);
        out_.put("; margin: 12pt auto; box-shadow: 0 0 4pt #888; }\n"
                 "p[style] { border-top: 1px dashed #aaa; margin-top: 12pt !important; padding-top: 12pt; }\n}\n");
        out_.put("</style>\n");
    }

    void pageMargins(int topLines, int rightHundredths, int bottomLines, int leftHundredths) {
        putLines(topLines);
        out_.put(' ');
        putHundredths(rightHundredths);
        out_.put(' ');
        putLines(bottomLines);
        out_.put(' ');
        putHundredths(leftHundredths);
    }

    // --- pieces of markup

    void putEscaped(std::string_view text) {
        std::size_t from = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (byteClasses[static_cast<unsigned char>(text[i])] != ESCAPE) continue;
            out_.put(text.substr(from, i - from));
            out_.put(entityOf(text[i]));
            from = i + 1;
        }
        out_.put(text.substr(from));
    }

    void putNumber(int value) {
        char buf[16];
        const auto result = std::to_chars(buf, buf + sizeof buf, value);
        out_.put(std::string_view(buf, static_cast<std::size_t>(result.ptr - buf)));
    }

    // A length in inches, given in hundredths: "0", "1in", "0.5in", "0.98in", "-1.5in".
    void putHundredths(int hundredths) {
        if (hundredths == 0) {
            out_.put('0');
            return;
        }
        if (hundredths < 0) {
            out_.put('-');
            hundredths = -hundredths;
        }
        putNumber(hundredths / 100);
        if (const int part = hundredths % 100; part != 0) {
            out_.put('.');
            out_.put(static_cast<char>('0' + part / 10));
            if (part % 10 != 0) out_.put(static_cast<char>('0' + part % 10));
        }
        out_.put("in");
    }

    // Lines of six an inch.
    void putLines(int lines) {
        putNumber(lines * 12);
        if (lines != 0) out_.put("pt");
    }

    // Columns of ten an inch.
    void putColumns(int columns) { putHundredths(columns * 10); }

    // --- a line: <div>, or the <p> that breaks the page

    void openLine(const LineStyle &s) {
        isBreak_ = breakDue_;
        breakDue_ = false;
        atStart_ = true;
        lastSpace_ = false;
        dropLeading_ = setsLineAside(s.alignment);
        out_.put(isBreak_ ? "<p" : "<div");
        switch (s.alignment) {
        case Alignment::Centre: out_.put(" align=\"center\""); break;
        case Alignment::Right: out_.put(" align=\"right\""); break;
        case Alignment::Justify: out_.put(" align=\"justify\""); break;
        case Alignment::Left: break;
        }
        const int spacing = std::clamp(s.spacing, 1, 4);
        out_.put(spacingClasses[spacing - 1]);
        out_.put(" style=\"");
        if (isBreak_) {
            out_.put("page-break-before:always;break-before:page;margin:0 ");
            putColumns(s.right);
            out_.put(" 0.01pt ");
            putColumns(s.left);
            out_.put(';');
        }
        switch (s.alignment) {
        case Alignment::Centre: out_.put("text-align:center;"); break;
        case Alignment::Right: out_.put("text-align:right;"); break;
        case Alignment::Justify: out_.put("text-align:justify;"); break;
        case Alignment::Left: break;
        }
        if (!isBreak_ && s.left != 0) {
            out_.put("margin-left:");
            putColumns(s.left);
            out_.put(';');
        }
        if (!isBreak_ && s.right != 0) {
            out_.put("margin-right:");
            putColumns(s.right);
            out_.put(';');
        }
        if (s.firstLine != 0) {
            out_.put("text-indent:");
            putColumns(s.firstLine);
            out_.put(';');
        }
        out_.put("line-height:");
        out_.put(lineHeights[spacing - 1]);
        out_.put("\">");
    }

    void closeLine() {
        want_ = 0;
        syncAttributes();
        // A line without a character would have no height.
        if (atStart_) out_.put(NBSP);
        out_.put(isBreak_ ? "</p>\n" : "</div>\n");
    }

    void blankLine() {
        openLine(LineStyle{});
        closeLine();
    }

    void syncAttributes() {
        if (open_ == want_) return;
        for (auto tag = std::rbegin(attributeTags); tag != std::rend(attributeTags); ++tag)
            if (open_ & tag->bit) out_.put(tag->close);
        for (const AttributeTag &tag : attributeTags)
            if (want_ & tag.bit) out_.put(tag.open);
        open_ = want_;
    }

    // Something visible is about to be written.
    void visibleNext() {
        syncAttributes();
        atStart_ = false;
    }

    // Hard blanks: the steps of a tab, which keep a column whatever the reader's line breaking.
    void putHardBlanks(int n) {
        if (n <= 0 || (atStart_ && dropLeading_)) return;
        visibleNext();
        for (int i = 0; i < n; ++i) out_.put(NBSP);
        lastSpace_ = false;
    }

    void putText(std::string_view text) {
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] == ' ') {
                std::size_t j = i + 1;
                while (j < text.size() && text[j] == ' ') ++j;
                // A lone blank after a character is an ordinary space and goes with the text.
                if (j - i > 1 || atStart_ || lastSpace_) {
                    spaces(static_cast<int>(j - i));
                    i = j;
                    continue;
                }
            } else if (byteClasses[static_cast<unsigned char>(text[i])] == ESCAPE) {
                visibleNext();
                out_.put(entityOf(text[i]));
                lastSpace_ = false;
                ++i;
                continue;
            }
            const std::size_t end = plainEnd(text, i);
            flushText(text.substr(i, end - i));
            i = end;
        }
    }

    // Where the text from i on stops going out as it is: at a byte to escape or at two blanks.
    // One test per byte, which blanks between words do not upset.
    static std::size_t plainEnd(std::string_view text, std::size_t i) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
        for (; i + 1 < text.size(); ++i) {
            const uint8_t here = byteClasses[bytes[i]], next = byteClasses[bytes[i + 1]];
            if ((here & ESCAPE) | (here & next & BLANK)) return i;
        }
        return i < text.size() && byteClasses[bytes[i]] != ESCAPE ? i + 1 : i;
    }

    void flushText(std::string_view piece) {
        if (piece.empty()) return;
        visibleNext();
        out_.put(piece);
        lastSpace_ = piece.back() == ' ';
    }

    // Blanks of the text that keep their width and still let the line break there: counted
    // from the end every other one is a space, so that a word after them can start a line; a
    // space never follows a space nor opens the line, where it would collapse.
    void spaces(int n) {
        if (n <= 0 || (atStart_ && dropLeading_)) return;
        bool afterSpace = lastSpace_ || atStart_;
        visibleNext();
        for (int i = 0; i < n; ++i) {
            const bool space = (n - 1 - i) % 2 == 0 && !afterSpace;
            out_.put(space ? std::string_view(" ") : NBSP);
            afterSpace = space;
        }
        lastSpace_ = afterSpace;
    }

    // "<!-- IGR name -->": a comment may hold no "--" and may not end in "-".
    void putComment(RunKind kind, std::string_view argument) {
        out_.put("<!-- ");
        out_.put(recordOf(kind));
        out_.put(' ');
        char before = ' ';
        for (char c : argument) {
            if (c == '-' && before == '-') out_.put(' ');
            out_.put(c);
            before = c;
        }
        if (before == '-') out_.put(' ');
        out_.put(" -->");
    }

    // --- runs, lines and paragraphs

    // The blanks of a tab step at column. A decimal step of no blanks of its own puts the
    // point of the number after it on the decimal stop it reaches (or its end, without one).
    int tabWidth(const LineView &line, std::size_t r, const std::vector<TabStop> &tabs, int column) const {
        const Run &tab = line[r];
        const int blanks = tabBlanks(tab, tabs, column, doc_->leftMargin);
        if (!tab.decimal || tab.blanks > 0 || r + 1 >= line.size() || line[r + 1].kind != RunKind::Text) return blanks;
        const int stop = column + blanks;
        const bool decimalStop =
            std::any_of(tabs.begin(), tabs.end(), [stop](const TabStop &t) { return t.column == stop && t.decimal; });
        if (!decimalStop) return blanks;
        const std::string_view number = line.text(line[r + 1]);
        const int lead = static_cast<int>(characterCount(number.substr(0, number.find_first_of(". "))));
        return std::max(1, blanks - lead);
    }

    // The first keepRuns runs of a line, the last of them cut to keepBytes when it is text;
    // the first skipTabs tab steps are left to the line's text-indent.
    void putRuns(const LineView &line, const std::vector<TabStop> &tabs, int column, int pageNumber,
                 std::size_t skipTabs, std::size_t keepRuns, std::size_t keepBytes, bool countColumns) {
        for (std::size_t r = 0; r < keepRuns; ++r) {
            const Run &run = line[r];
            std::string_view text = line.text(run);
            if (r + 1 == keepRuns && textLike(run.kind)) text = text.substr(0, keepBytes);
            want_ = run.attributes;
            switch (run.kind) {
            case RunKind::Text:
                putText(text);
                if (countColumns) column += static_cast<int>(characterCount(text));
                break;
            case RunKind::Tab: {
                const int blanks = tabWidth(line, r, tabs, column);
                column += blanks;
                if (skipTabs > 0) {
                    --skipTabs;
                    break;
                }
                putHardBlanks(blanks);
                break;
            }
            case RunKind::PageNumber: {
                char buf[16];
                const auto result = std::to_chars(buf, buf + sizeof buf, pageNumber);
                visibleNext();
                out_.put("<span class=\"page-number\">");
                out_.put(std::string_view(buf, static_cast<std::size_t>(result.ptr - buf)));
                out_.put("</span>");
                lastSpace_ = false;
                column += static_cast<int>(result.ptr - buf);
                break;
            }
            case RunKind::Retained: {
                // A blank that opens the span stands where one would collapse when the span opens
                // the line or follows a space.
                const bool collapsing = atStart_ || lastSpace_;
                visibleNext();
                out_.put("<span class=\"retained\">");
                lastSpace_ = collapsing;
                putText(text);
                out_.put("</span>");
                column += static_cast<int>(characterCount(text));
                break;
            }
            case RunKind::Graph:
            case RunKind::Join:
            case RunKind::PrinterCodes: {
                putComment(run.kind, text);
                const std::string shown = placeholderText(run, text);
                const bool collapsing = atStart_ || lastSpace_;
                visibleNext();
                out_.put("<span class=\"command\">");
                lastSpace_ = collapsing;
                putText(shown);
                out_.put("</span>");
                column += static_cast<int>(characterCount(shown));
                break;
            }
            }
        }
    }

    // A paragraph without columns is one block of its lines joined, which the reader wraps.
    void joined(const Paragraph &p, int pageNumber) {
        const int start = lineStartColumn(p);
        std::size_t last = std::string_view::npos;  // the last line with a visible character
        for (std::size_t k = 0; k < p.lines.lineCount(); ++k)
            if (ends_[k].visible) last = k;
        LineStyle style{p.alignment, start - doc_->leftMargin, doc_->rightMargin - p.rightMargin, 0, p.spacing};
        // Tab steps that open the paragraph are its first-line indent.
        std::size_t leadingTabs = 0;
        if (last != std::string_view::npos && !setsLineAside(p.alignment)) {
            for (const Run &run : p.lines.line(0)) {
                if (run.kind != RunKind::Tab) break;
                style.firstLine += tabBlanks(run, p.tabs, start + style.firstLine, doc_->leftMargin);
                ++leadingTabs;
            }
        }
        openLine(style);
        bool before = false, beforeBlank = false;  // a line of characters went before; it ended in a blank
        for (std::size_t k = 0; last != std::string_view::npos && k <= last; ++k) {
            const LineEnds &e = ends_[k];
            if (e.empty) continue;
            const LineView line = p.lines.line(k);
            if (before && !beforeBlank && !e.firstBlank) {
                // The blank between two lines carries what both sides of it carry.
                want_ = open_ & line.front().attributes;
                spaces(1);
            }
            putRuns(line, p.tabs, start, pageNumber, k == 0 ? leadingTabs : 0, k == last ? e.keepRuns : line.size(),
                    k == last ? e.keepBytes : std::string_view::npos, false);
            before = true;
            beforeBlank = e.lastBlank;
        }
        closeLine();
    }

    // A paragraph whose tab steps make columns keeps its lines as the document broke them.
    void linesOf(const Paragraph &p, int pageNumber) {
        const int start = lineStartColumn(p);
        const LineStyle style{p.alignment, start - doc_->leftMargin, doc_->rightMargin - p.rightMargin, 0, p.spacing};
        for (std::size_t k = 0; k < p.lines.lineCount(); ++k) {
            openLine(style);
            if (ends_[k].visible)
                putRuns(p.lines.line(k), p.tabs, start, pageNumber, 0, ends_[k].keepRuns, ends_[k].keepBytes, true);
            closeLine();
        }
    }

    void block(const RunningBlock &b, int pageNumber) {
        const LineStyle style{b.alignment, b.leftMargin - doc_->leftMargin, doc_->rightMargin - b.rightMargin, 0, 1};
        for (std::size_t k = 0; k < b.lines.lineCount(); ++k) {
            const LineView line = b.lines.line(k);
            const LineEnds e = endsOf(line);
            openLine(style);
            if (e.visible) putRuns(line, noStops_, b.leftMargin, pageNumber, 0, e.keepRuns, e.keepBytes, true);
            closeLine();
        }
    }

    const DocumentLayout *doc_ = nullptr;
    const std::vector<TabStop> noStops_{};  // a running block sets no stops
    std::vector<LineEnds> ends_;  // of the paragraph's lines
    bool breakDue_ = false;  // the next line is the first of a page after the first
    bool isBreak_ = false;   // the open line is that one
    bool atStart_ = true;    // nothing written in the open line yet
    bool dropLeading_ = false;  // blanks and tabs that open the line are left out (centred, flush right)
    bool lastSpace_ = false;    // the last thing written is a space, which the next would collapse into
    uint8_t open_ = 0, want_ = 0;  // attributes with open tags, attributes of what comes next
};

}  // namespace

std::unique_ptr<DocumentWriter> makeHtmlWriter(OutputSink &out, LossCounts &losses) {
    return std::make_unique<HtmlWriter>(out, losses);
}

}  // namespace ztkf
