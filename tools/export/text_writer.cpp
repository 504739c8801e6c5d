// Lays a document out as plain UTF-8 text, page by page.
#include "export/text_writer.h"

#include <algorithm>

#include "export/layout.h"

namespace ztkf {

namespace {

// Breaks text into lines of at most width characters at blanks. Blanks at a break are dropped;
// those that open the text are kept, and a word longer than a line is cut.
std::vector<std::u32string> wrap(const std::u32string &text, int width) {
    std::vector<std::u32string> lines;
    std::u32string current;
    const std::size_t w = static_cast<std::size_t>(width);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && text[j] == U' ') ++j;
        std::size_t k = j;
        while (k < text.size() && text[k] != U' ') ++k;
        if (k == j) break;  // blanks at the end
        std::size_t blanks = j - i;
        std::u32string word = text.substr(j, k - j);
        if (current.empty() && !lines.empty()) blanks = 0;
        if (current.size() + blanks + word.size() <= w) {
            current.append(blanks, U' ');
            current += word;
        } else {
            if (!current.empty()) {
                lines.push_back(std::move(current));
                current.clear();
            }
            while (word.size() > w) {
                lines.push_back(word.substr(0, w));
                word.erase(0, w);
            }
            current = std::move(word);
        }
        i = k;
    }
    lines.push_back(std::move(current));
    return lines;
}

void trimRight(std::u32string &s) {
    while (!s.empty() && s.back() == U' ') s.pop_back();
}

void trimBoth(std::u32string &s) {
    trimRight(s);
    s.erase(0, std::min(s.size(), s.find_first_not_of(U' ')));
}

// Spreads the room left in a line over the gaps between its words, the first gaps first.
std::u32string justified(const std::u32string &line, int width) {
    const std::size_t start = std::min(line.size(), line.find_first_not_of(U' '));
    std::vector<std::size_t> gaps;  // where each gap between words ends
    for (std::size_t i = start; i + 1 < line.size(); ++i)
        if (line[i] == U' ' && line[i + 1] != U' ') gaps.push_back(i + 1);
    int room = width - static_cast<int>(line.size());
    if (gaps.empty() || room <= 0) return line;
    std::vector<int> extra(gaps.size(), room / static_cast<int>(gaps.size()));
    for (int g = 0; g < room % static_cast<int>(gaps.size()); ++g) ++extra[static_cast<std::size_t>(g)];
    std::u32string out;
    std::size_t from = 0;
    for (std::size_t g = 0; g < gaps.size(); ++g) {
        out.append(line, from, gaps[g] - from);
        out.append(static_cast<std::size_t>(extra[g]), U' ');
        from = gaps[g];
    }
    out.append(line, from, std::u32string::npos);
    return out;
}

// One laid-out line: the offset from the document's left margin, then the aligned text.
std::u32string aligned(std::u32string text, Alignment alignment, int width, int offset, bool lastLine) {
    if (alignment == Alignment::Centre || alignment == Alignment::Right) {
        trimBoth(text);
        const int room = std::max(0, width - static_cast<int>(text.size()));
        offset += alignment == Alignment::Centre ? room / 2 : room;
    } else {
        trimRight(text);
        if (alignment == Alignment::Justify && !lastLine) text = justified(text, width);
    }
    if (text.empty()) return text;
    return std::u32string(static_cast<std::size_t>(std::max(0, offset)), U' ') + text;
}

class TextPage {
public:
    TextPage(const Document &doc, int pageNumber) : doc_(doc), pageNumber_(pageNumber) {}

    void block(const RunningBlock &b) {
        const int width = b.rightMargin > b.leftMargin ? b.rightMargin - b.leftMargin : FALLBACK_WIDTH;
        const int offset = std::max(0, b.leftMargin - doc_.leftMargin);
        for (const Line &line : b.lines) {
            const std::u32string text = plainLine(line, {}, b.leftMargin, doc_.leftMargin, pageNumber_);
            for (const std::u32string &piece : wrap(text, width)) add(aligned(piece, b.alignment, width, offset, true));
        }
    }

    void paragraph(const Paragraph &p) {
        const int start = lineStartColumn(p);
        std::u32string text;
        for (const Line &line : p.lines) {
            const std::u32string piece = plainLine(line, p.tabs, start, doc_.leftMargin, pageNumber_);
            if (joinNeedsBlank(text, piece)) text += U' ';
            text += piece;
        }
        const int width = lineWidthOf(p);
        const int offset = std::max(0, start - doc_.leftMargin);
        const std::vector<std::u32string> lines = wrap(text, width);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            add(aligned(lines[k], p.alignment, width, offset, k + 1 == lines.size()));
            for (int extra = 1; extra < p.spacing; ++extra) add(U"");
        }
    }

    void emptyLine() { add(U""); }
    const std::string &text() const { return out_; }

private:
    void add(const std::u32string &line) {
        out_ += toUtf8(line);
        out_ += '\n';
    }

    const Document &doc_;
    int pageNumber_;
    std::string out_;
};

}  // namespace

std::string writeText(const Document &doc) {
    std::string out;
    int number = 0;
    for (const Page &page : doc.pages) {
        ++number;
        if (number > 1) out += '\f';
        TextPage text(doc, number);
        if (doc.header.present) {
            text.block(doc.header);
            text.emptyLine();
        }
        for (const Paragraph &p : page.paragraphs) text.paragraph(p);
        if (doc.footer.present) {
            text.emptyLine();
            text.block(doc.footer);
        }
        out += text.text();
    }
    return out;
}

}  // namespace ztkf
