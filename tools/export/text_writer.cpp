// Lays a document out as plain UTF-8 text, page by page.
#include "export/text_writer.h"

#include <algorithm>
#include <utility>

#include "export/layout.h"

namespace ztkf {

namespace {

using Span = std::pair<std::size_t, std::size_t>;  // first and one past the last character

// Breaks text into lines of at most width characters at blanks, each a span of text: blanks at
// a break are dropped; those that open the text are kept, and a word longer than a line is cut.
void wrap(std::u32string_view text, int width, std::vector<Span> &lines) {
    lines.clear();
    const std::size_t w = static_cast<std::size_t>(width);
    std::size_t from = 0, to = 0;  // the line being filled
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && text[j] == U' ') ++j;
        std::size_t k = j;
        while (k < text.size() && text[k] != U' ') ++k;
        if (k == j) break;  // blanks at the end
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

std::u32string_view trimRight(std::u32string_view s) {
    while (!s.empty() && s.back() == U' ') s.remove_suffix(1);
    return s;
}

std::u32string_view trimBoth(std::u32string_view s) {
    s = trimRight(s);
    s.remove_prefix(std::min(s.size(), s.find_first_not_of(U' ')));
    return s;
}

// Spreads the room left in a line over the gaps between its words, the first gaps first.
void justified(std::u32string_view line, int width, std::vector<std::size_t> &gaps, std::u32string &out) {
    out.clear();
    const std::size_t start = std::min(line.size(), line.find_first_not_of(U' '));
    gaps.clear();  // where each gap between words ends
    for (std::size_t i = start; i + 1 < line.size(); ++i)
        if (line[i] == U' ' && line[i + 1] != U' ') gaps.push_back(i + 1);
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
        out.append(static_cast<std::size_t>(extra), U' ');
        from = gaps[g];
    }
    out.append(line.substr(from));
}

class TextWriter final : public DocumentWriter {
public:
    using DocumentWriter::DocumentWriter;

    void begin(const DocumentLayout &layout) override { doc_ = &layout; }

    void pageStart(int number) override {
        if (number > 1) out_.put('\f');
        if (doc_->header.present) {
            block(doc_->header, number);
            emptyLine();
        }
    }

    void paragraph(const Paragraph &p, int pageNumber) override {
        const int start = lineStartColumn(p);
        text_.clear();
        for (std::size_t k = 0; k < p.lines.lineCount(); ++k) {
            const LineView line = p.lines.line(k);
            countLosses(line);
            piece_.clear();
            appendPlainLine(piece_, line, p.tabs, start, doc_->leftMargin, pageNumber);
            if (joinNeedsBlank(text_, piece_)) text_ += U' ';
            text_ += piece_;
        }
        const int width = lineWidthOf(p);
        const int offset = std::max(0, start - doc_->leftMargin);
        wrap(text_, width, spans_);
        for (std::size_t k = 0; k < spans_.size(); ++k) {
            const std::u32string_view piece(text_.data() + spans_[k].first, spans_[k].second - spans_[k].first);
            aligned(piece, p.alignment, width, offset, k + 1 == spans_.size());
            for (int extra = 1; extra < p.spacing; ++extra) emptyLine();
        }
    }

    void pageEnd(int number) override {
        if (doc_->footer.present) {
            emptyLine();
            block(doc_->footer, number);
        }
    }

    void end() override {}

private:
    void countLosses(const LineView &line) {
        for (const Run &run : line) losses_.addAttributes(run.attributes, 0);
    }

    void block(const RunningBlock &b, int pageNumber) {
        const int width = b.rightMargin > b.leftMargin ? b.rightMargin - b.leftMargin : FALLBACK_WIDTH;
        const int offset = std::max(0, b.leftMargin - doc_->leftMargin);
        for (std::size_t k = 0; k < b.lines.lineCount(); ++k) {
            const LineView line = b.lines.line(k);
            if (pageNumber == 1) countLosses(line);
            text_.clear();
            appendPlainLine(text_, line, {}, b.leftMargin, doc_->leftMargin, pageNumber);
            wrap(text_, width, spans_);
            for (const Span &s : spans_)
                aligned(std::u32string_view(text_.data() + s.first, s.second - s.first), b.alignment, width, offset, true);
        }
    }

    // One laid-out line: the offset from the document's left margin, then the aligned text.
    void aligned(std::u32string_view text, Alignment alignment, int width, int offset, bool lastLine) {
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
        line_.clear();
        if (!text.empty()) {
            line_.append(static_cast<std::size_t>(std::max(0, offset)), ' ');
            appendUtf8(line_, text);
        }
        line_ += '\n';
        out_.put(line_);
    }

    void emptyLine() { out_.put('\n'); }

    const DocumentLayout *doc_ = nullptr;
    std::u32string text_, piece_, spread_;
    std::vector<Span> spans_;
    std::vector<std::size_t> gaps_;
    std::string line_;
};

}  // namespace

std::unique_ptr<DocumentWriter> makeTextWriter(OutputSink &out, LossCounts &losses) {
    return std::make_unique<TextWriter>(out, losses);
}

}  // namespace ztkf
