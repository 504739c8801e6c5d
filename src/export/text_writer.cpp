// Lays a document out as plain UTF-8 text, page by page.
#include "export/text_writer.h"

#include <algorithm>
#include <utility>

#include "export/byte_scan.h"
#include "export/layout.h"

namespace ztkf {

namespace {

using Span = std::pair<std::size_t, std::size_t>;  // first and one past the last character

// The layout works on characters: code points (char32_t), or bytes (char) for a paragraph of
// ASCII alone, where each byte is one character and nothing needs widening.

// Breaks text into lines of at most width characters at blanks, each a span of text: blanks at
// a break are dropped; those that open the text are kept, and a word longer than a line is cut.
template <typename C>
void wrap(std::basic_string_view<C> text, int width, std::vector<Span> &lines) {
    lines.clear();
    const std::size_t w = static_cast<std::size_t>(width);
    std::size_t from = 0, to = 0;  // the line being filled
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && text[j] == C(' ')) ++j;
        if (j == text.size()) break;  // blanks at the end
        const std::size_t k = std::min(text.size(), text.find(C(' '), j));
        const bool fresh = from == to;
        // A fresh line starts at the word: after a break its blanks are dropped, at the start
        // of the text they are kept.
        const std::size_t start = !fresh ? from : lines.empty() ? i : j;
        if (k - start <= w) {
            from = start;
            to = k;
        } else {
            if (!fresh) lines.emplace_back(from, to);
            std::size_t word = j;
            while (k - word > w) {
                lines.emplace_back(word, word + w);
                word += w;
            }
            from = word;
            to = k;
        }
        i = k;
    }
    lines.emplace_back(from, to);
}

// Fast path of wrap for any text: the same lines, found by jumping a line's width ahead and
// stepping back to the last word that ends within it, instead of walking every word.
template <typename C>
void wrapByJumps(std::basic_string_view<C> text, int width, std::vector<Span> &lines) {
    lines.clear();
    const std::size_t n = text.size(), w = static_cast<std::size_t>(width);
    auto skipBlanks = [&](std::size_t at) {
        while (at < n && text[at] == C(' ')) ++at;
        return at;
    };
    auto wordEnd = [&](std::size_t at) {
        while (at < n && text[at] != C(' ')) ++at;
        return at;
    };
    std::size_t from = 0, to = 0;
    // A word too long for a line is cut into lines of the width; its last piece opens a line.
    auto cut = [&](std::size_t start, std::size_t end) {
        while (end - start > w) {
            lines.emplace_back(start, start + w);
            start += w;
        }
        from = start;
        to = end;
    };
    std::size_t word = skipBlanks(0);
    if (word == n) {
        lines.emplace_back(0, 0);
        return;
    }
    // The first line keeps the blanks that open the text, as far as its first word fits.
    if (const std::size_t end = wordEnd(word); end <= w) {
        to = end;
    } else {
        cut(word, end);
    }
    for (;;) {
        // The last word end within the width from the line's start, if it is past to.
        const std::size_t limit = from + w;
        std::size_t end;
        if (limit >= n) {
            end = n;
        } else {
            end = limit;
            if (text[end] != C(' '))
                while (end > to && text[end - 1] != C(' ')) --end;
        }
        while (end > to && text[end - 1] == C(' ')) --end;
        if (end > to) to = end;
        word = skipBlanks(to);
        if (word == n) break;
        lines.emplace_back(from, to);
        cut(word, wordEnd(word));
    }
    lines.emplace_back(from, to);
}

template <typename C>
std::basic_string_view<C> trimRight(std::basic_string_view<C> s) {
    while (!s.empty() && s.back() == C(' ')) s.remove_suffix(1);
    return s;
}

template <typename C>
std::basic_string_view<C> trimBoth(std::basic_string_view<C> s) {
    s = trimRight(s);
    s.remove_prefix(std::min(s.size(), s.find_first_not_of(C(' '))));
    return s;
}

// Spreads the room left in a line over the gaps between its words, the first gaps first.
template <typename C>
void justified(std::basic_string_view<C> line, int width, std::vector<std::size_t> &gaps, std::basic_string<C> &out) {
    out.clear();
    const std::size_t start = std::min(line.size(), line.find_first_not_of(C(' ')));
    gaps.clear();  // where each gap between words ends
    for (std::size_t i = start; i + 1 < line.size(); ++i)
        if (line[i] == C(' ') && line[i + 1] != C(' ')) gaps.push_back(i + 1);
    const int room = width - static_cast<int>(line.size());
    if (gaps.empty() || room <= 0) {
        out.assign(line);
        return;
    }
    const int count = static_cast<int>(gaps.size());
    std::size_t from = 0;
    for (std::size_t g = 0; g < gaps.size(); ++g) {
        const int extra = room / count + (static_cast<int>(g) < room % count ? 1 : 0);
        out.append(line.substr(from, gaps[g] - from));
        out.append(static_cast<std::size_t>(extra), C(' '));
        from = gaps[g];
    }
    out.append(line.substr(from));
}

void appendCharacters(std::string &out, std::string_view text) { out.append(text); }
void appendCharacters(std::string &out, std::u32string_view text) { appendUtf8(out, text); }

// Lays out paragraphs and blocks in characters of type C into finished lines of UTF-8.
template <typename C>
class Layout {
public:
    using Text = std::basic_string<C>;
    using View = std::basic_string_view<C>;

    void paragraph(const Paragraph &p, const DocumentLayout &doc, int pageNumber, std::string &out) {
        const int start = lineStartColumn(p);
        text_.clear();
        for (std::size_t k = 0; k < p.lines.lineCount(); ++k) {
            // Each line is laid out from the paragraph's start column, then joined on.
            piece_.clear();
            appendPlainLine(piece_, p.lines.line(k), p.tabs, start, doc.leftMargin, pageNumber);
            if (joinNeedsBlank<C>(text_, piece_)) text_ += C(' ');
            text_ += piece_;
        }
        const int width = lineWidthOf(p);
        const int offset = std::max(0, start - doc.leftMargin);
        wrapLines(text_, width);
        for (std::size_t k = 0; k < spans_.size(); ++k) {
            aligned(view(spans_[k]), p.alignment, width, offset, k + 1 == spans_.size(), out);
            for (int extra = 1; extra < p.spacing; ++extra) out += '\n';
        }
    }

    void blockLine(const LineView &line, const RunningBlock &b, const DocumentLayout &doc, int pageNumber,
                   std::string &out) {
        const int width = b.rightMargin > b.leftMargin ? b.rightMargin - b.leftMargin : FALLBACK_WIDTH;
        const int offset = std::max(0, b.leftMargin - doc.leftMargin);
        text_.clear();
        appendPlainLine(text_, line, {}, b.leftMargin, doc.leftMargin, pageNumber);
        wrapLines(text_, width);
        for (const Span &s : spans_) aligned(view(s), b.alignment, width, offset, true, out);
    }

    bool referencePaths = false;

private:
    void wrapLines(View text, int width) {
        if (referencePaths)
            wrap<C>(text, width, spans_);
        else
            wrapByJumps<C>(text, width, spans_);
    }

    View view(const Span &s) const { return View(text_.data() + s.first, s.second - s.first); }

    // One laid-out line: the offset from the document's left margin, then the aligned text.
    void aligned(View text, Alignment alignment, int width, int offset, bool lastLine, std::string &out) {
        if (alignment == Alignment::Centre || alignment == Alignment::Right) {
            text = trimBoth(text);
            const int room = std::max(0, width - static_cast<int>(text.size()));
            offset += alignment == Alignment::Centre ? room / 2 : room;
        } else {
            text = trimRight(text);
            if (alignment == Alignment::Justify && !lastLine) {
                justified(text, width, gaps_, spread_);
                text = spread_;
            }
        }
        if (!text.empty()) {
            out.append(static_cast<std::size_t>(std::max(0, offset)), ' ');
            appendCharacters(out, text);
        }
        out += '\n';
    }

    Text text_, piece_, spread_;
    std::vector<Span> spans_;
    std::vector<std::size_t> gaps_;
};

class TextWriter final : public DocumentWriter {
public:
    using DocumentWriter::DocumentWriter;

    void begin(const DocumentLayout &layout) override { doc_ = &layout; }
    void useReferencePaths() override {
        referencePaths_ = true;
        bytes_.referencePaths = wide_.referencePaths = true;
    }

    void pageStart(int number) override {
        if (number > 1) out_.put('\f');
        if (doc_->header.present) {
            block(doc_->header, number);
            out_.put('\n');
        }
    }

    void paragraph(const Paragraph &p, int pageNumber) override {
        for (std::size_t k = 0; k < p.lines.lineCount(); ++k) countLosses(p.lines.line(k));
        lines_.clear();
        if (asciiOnly(p.lines))
            bytes_.paragraph(p, *doc_, pageNumber, lines_);
        else
            wide_.paragraph(p, *doc_, pageNumber, lines_);
        out_.put(lines_);
    }

    void pageEnd(int number) override {
        if (doc_->footer.present) {
            out_.put('\n');
            block(doc_->footer, number);
        }
    }

    void end() override {}

private:
    // Fast path: a paragraph of ASCII alone is laid out byte by byte. Its reference is the
    // layout in code points, which every other paragraph takes.
    bool asciiOnly(const LineStore &lines) const { return !referencePaths_ && allAscii(lines.allText()); }

    void countLosses(const LineView &line) {
        for (const Run &run : line) losses_.addAttributes(run.attributes, 0);
    }

    void block(const RunningBlock &b, int pageNumber) {
        lines_.clear();
        for (std::size_t k = 0; k < b.lines.lineCount(); ++k) {
            const LineView line = b.lines.line(k);
            if (pageNumber == 1) countLosses(line);
            if (asciiOnly(b.lines))
                bytes_.blockLine(line, b, *doc_, pageNumber, lines_);
            else
                wide_.blockLine(line, b, *doc_, pageNumber, lines_);
        }
        out_.put(lines_);
    }

    const DocumentLayout *doc_ = nullptr;
    bool referencePaths_ = false;
    Layout<char> bytes_;
    Layout<char32_t> wide_;
    std::string lines_;
};

}  // namespace

std::unique_ptr<DocumentWriter> makeTextWriter(OutputSink &out, LossCounts &losses) {
    return std::make_unique<TextWriter>(out, losses);
}

}  // namespace ztkf
