// Writes a document as one self-contained HTML5 file with its style sheet.
#include "export/html_writer.h"

#include <algorithm>
#include <charconv>

#include "export/layout.h"

namespace ztkf {

namespace {

// Lines are 1.25 em high, so the page's lines give its height in em.
constexpr double LINE_HEIGHT_EM = 1.25;

// Works byte by byte: the four replaced characters are ASCII, so the bytes of a longer UTF-8
// sequence pass through untouched. Apply it once per text, as a second pass would turn "&lt;" into
// "&amp;lt;".
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A comment may not hold "--" nor end in "-".
std::string commentText(std::string_view text) {
    // A blank goes between two hyphens that meet and after one at the end: "a--b" becomes "a- -b",
    // and "---" becomes "- - - ".
    std::string out;
    for (char c : text) {
        if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
        out += c;
    }
    if (!out.empty() && out.back() == '-') out += ' ';
    return out;
}

// Always with a full stop, whatever locale the host has set.
std::string number(double value) {
    char buf[32];
    // to_chars writes the shortest form that reads back as the same value, so 2.5 gives "2.5" and
    // 10.0 gives "10". It adds no terminating zero, hence the string is built up to result.ptr.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

const char *alignmentClass(Alignment a) {
    switch (a) {
    case Alignment::Centre: return "centre";
    case Alignment::Right: return "right";
    case Alignment::Justify: return "justify";
    default: return "left";
    }
}

const char *recordOf(RunKind kind) {
    switch (kind) {
    case RunKind::Graph: return "IGR";
    case RunKind::Join: return "FIC";
    case RunKind::PrinterCodes: return "PCD";
    default: return "ITR";
    }
}

// Opening and closing tags of a run's attributes, the closing ones in reverse order.
struct AttributeTag {
    uint8_t bit;
    const char *open;
    const char *close;
};

// The order of the rows is the nesting order of the tags, outermost first.
constexpr AttributeTag attributeTags[] = {
    {ATTR_BOLD, "<b>", "</b>"},
    {ATTR_ITALIC, "<i>", "</i>"},
    {ATTR_UNDERLINE, "<u>", "</u>"},
    {ATTR_SUPERSCRIPT, "<sup>", "</sup>"},
    {ATTR_SUBSCRIPT, "<sub>", "</sub>"},
};

// Each closing tag is put in front of the earlier ones, so bold and italic give
// "<b><i>...</i></b>". The html goes in as it is and must be escaped already.
std::string withAttributes(uint8_t attributes, const std::string &html) {
    std::string open, close;
    for (const AttributeTag &tag : attributeTags) {
        if (attributes & tag.bit) {
            open += tag.open;
            close = tag.close + close;
        }
    }
    return open + html + close;
}

// begin has to come first: it stores the layout that the other methods read through doc_. The
// layout is not copied, so it must outlive the calls that follow. pageStart leaves a section and
// its text div open for the paragraphs, and pageEnd closes them in reverse around the footer.
class HtmlWriter final : public DocumentWriter {
public:
    using DocumentWriter::DocumentWriter;

    void begin(const DocumentLayout &layout) override {
        doc_ = &layout;
        const std::string &title = layout.title;
        out_.put("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n");
        out_.put("<meta name=\"generator\" content=\"ztkf\">\n");
        out_.put("<title>" + escaped(title.empty() ? "Document" : title) + "</title>\n");
        styleSheet();
        out_.put("</head>\n<body>\n");
    }

    void pageStart(int number) override {
        out_.put("<section class=\"page\">\n");
        if (doc_->header.present) block("header", doc_->header, number);
        out_.put("<div class=\"text\">\n");
    }

    void paragraph(const Paragraph &p, int pageNumber) override { writeParagraph(p, pageNumber); }

    void pageEnd(int number) override {
        out_.put("</div>\n");
        if (doc_->footer.present) block("footer", doc_->footer, number);
        out_.put("</section>\n");
    }

    void end() override { out_.put("</body>\n</html>\n"); }

private:
    void styleSheet() {
        // At least one line, even when the margins use up the page. A length of 66 with margins of
        // 6 and 6 leaves 54 lines, which is a min-height of 67.5em.
        const int textLines = std::max(1, doc_->pageLength - doc_->topMargin - doc_->bottomMargin);
        const int paper = paperColumns(*doc_);
        out_.put("<style>\n");
        out_.put("html { background: #d4d4d4; }\n");
        out_.put("body { margin: 0; padding: 1em 0; font-family: \"DejaVu Sans Mono\", \"Courier New\", monospace; "
                "font-size: 12pt; line-height: " + number(LINE_HEIGHT_EM) + "; color: #000; }\n");
        // With content-box, width and min-height measure the text area alone and the padding adds
        // the paper's margins around it. For paper of 85 columns and margins at 10 and 75 that is
        // 10ch + 65ch + 10ch.
        out_.put(".page { display: flex; flex-direction: column; box-sizing: content-box; background: #fff; margin: 0 auto 1em; ");
        out_.put("width: " + std::to_string(doc_->rightMargin - doc_->leftMargin) + "ch; ");
        // A minimum and not a fixed height, so a page whose text needs more room grows instead of
        // overflowing.
        out_.put("min-height: " + number(textLines * LINE_HEIGHT_EM) + "em; ");
        out_.put("padding: " + number(std::max(0, doc_->topMargin) * LINE_HEIGHT_EM) + "em " +
                std::to_string(std::max(0, paper - doc_->rightMargin)) + "ch " +
                number(std::max(0, doc_->bottomMargin) * LINE_HEIGHT_EM) + "em " + std::to_string(doc_->leftMargin) + "ch; }\n");
        out_.put(".page + .page { break-before: page; }\n");
        out_.put(".text { flex: 1; }\n");
        out_.put("header.running { margin-bottom: " + number(LINE_HEIGHT_EM) + "em; }\n");
        out_.put("footer.running { margin-top: " + number(LINE_HEIGHT_EM) + "em; }\n");
        // pre-wrap keeps the runs of blanks that stand for tabs, which HTML would otherwise shrink
        // to one. overflow-wrap lets a word longer than the line break inside the margins.
        out_.put("p, .line { margin: 0; white-space: pre-wrap; overflow-wrap: anywhere; }\n");
        out_.put(".left { text-align: left; } .centre { text-align: center; } .right { text-align: right; } "
                ".justify { text-align: justify; }\n");
        out_.put(".command { color: #555; font-style: italic; }\n");
        // On paper the sheet is the page: ten characters and six lines an inch.
        const int pageLines = doc_->pageLength > 0 ? doc_->pageLength : 66;
        // The same margins as the padding above, in inches: 85 columns give 8.5in and 66 lines
        // give 11in.
        out_.put("@page { size: " + number(paper / 10.0) + "in " + number(pageLines / 6.0) + "in; margin: " +
                number(std::max(0, doc_->topMargin) / 6.0) + "in " + number(std::max(0, paper - doc_->rightMargin) / 10.0) +
                "in " + number(std::max(0, doc_->bottomMargin) / 6.0) + "in " + number(doc_->leftMargin / 10.0) + "in; }\n");
        // In print the @page margins already surround the text, so the padding and fixed sizes of
        // the screen page are taken back; otherwise the margins would count twice.
        out_.put("@media print { html { background: none; } body { padding: 0; } "
                ".page { margin: 0; padding: 0; width: auto; min-height: 0; } }\n");
        out_.put("</style>\n");
    }

    // The runs of one line; a tab that opens the paragraph is left to text-indent.
    std::string runs(const LineView &line, const std::vector<TabStop> &tabs, int start, int pageNumber,
                     std::size_t skipTabs) {
        std::string html;
        // The column follows the visible characters, not the tags or entities, because the width
        // of a later tab depends on where the text before it ends.
        int column = start;
        for (const Run &run : line) {
            switch (run.kind) {
            case RunKind::Text: {
                html += withAttributes(run.attributes, escaped(line.text(run)));
                column += static_cast<int>(characterCount(line.text(run)));
                break;
            }
            case RunKind::Tab: {
                // The column moves on even for a tab that is skipped below, since its room is
                // still there as the indent and later tabs are measured from behind it.
                const int blanks = tabBlanks(run, tabs, column, doc_->leftMargin);
                column += blanks;
                if (skipTabs > 0) {
                    --skipTabs;
                    break;
                }
                html += std::string("<span class=\"tab") + (run.decimal ? " decimal" : "") + "\">" +
                        std::string(static_cast<std::size_t>(blanks), ' ') + "</span>";
                break;
            }
            // Pages are fixed in this output, so the number is written as plain digits, and a
            // running block is written anew for each page with that page's number.
            case RunKind::PageNumber: {
                const std::string n = std::to_string(pageNumber);
                html += withAttributes(run.attributes, "<span class=\"page-number\">" + n + "</span>");
                column += static_cast<int>(n.size());
                break;
            }
            default: {
                // The reader sees the placeholder's text, while an HTML comment before it keeps
                // the record name and argument. Retained text gets no such comment. The argument
                // passes through commentText and not escaped, because entities are not decoded
                // inside a comment.
                const std::string shown = placeholderText(run, line.text(run));
                if (run.kind != RunKind::Retained)
                    html += "<!-- " + commentText(std::string(recordOf(run.kind)) + " " + std::string(line.text(run))) + " -->";
                html += withAttributes(run.attributes, std::string("<span class=\"") +
                                                           (run.kind == RunKind::Retained ? "retained" : "command") +
                                                           "\">" + escaped(shown) + "</span>");
                column += static_cast<int>(characterCount(shown));
                break;
            }
            }
        }
        return html;
    }

    void block(const char *tag, const RunningBlock &b, int pageNumber) {
        out_.put(std::string("<") + tag + " class=\"running\">\n");
        // Distances inward from the document's margins. A block that reaches further out gets a
        // negative one: left margin 5 in a document with 10 gives "margin-left: -5ch".
        const int left = b.leftMargin - doc_->leftMargin, right = doc_->rightMargin - b.rightMargin;
        for (std::size_t k = 0; k < b.lines.lineCount(); ++k) {
            const LineView line = b.lines.line(k);
            out_.put(std::string("<div class=\"line ") + alignmentClass(b.alignment) + "\"" + margins(left, right, 0) + ">");
            // No tab stops are passed, so tab steps in a running block go to the default stops.
            const std::string html = runs(line, {}, b.leftMargin, pageNumber, 0);
            // A div without content would have no height; the break keeps the empty line.
            out_.put(html.empty() ? "<br>" : html);
            out_.put("</div>\n");
        }
        out_.put(std::string("</") + tag + ">\n");
    }

    // Zero values are left out, and with none left there is no attribute at all. The result opens
    // with a blank so that it can follow the class directly: 5, 0 and 3 give " style="margin-left:
    // 5ch; text-indent: 3ch;"".
    static std::string margins(int left, int right, int firstLine) {
        std::string style;
        if (left != 0) style += "margin-left: " + std::to_string(left) + "ch; ";
        if (right != 0) style += "margin-right: " + std::to_string(right) + "ch; ";
        if (firstLine != 0) style += "text-indent: " + std::to_string(firstLine) + "ch; ";
        if (style.empty()) return "";
        style.pop_back();
        return " style=\"" + style + "\"";
    }

    void writeParagraph(const Paragraph &p, int pageNumber) {
        const int start = lineStartColumn(p);
        // Tab steps that open the paragraph are its first-line indent.
        std::size_t leadingTabs = 0;
        int firstLine = 0;
        if (p.lines.lineCount() > 0) {
            for (const Run &run : p.lines.line(0)) {
                if (run.kind != RunKind::Tab) break;
                // Each tab is measured from where the one before it ended. With lines starting at
                // column 10 and stops at 15 and 20, two opening tabs take 5 blanks each and give
                // an indent of 10ch.
                const int blanks = tabBlanks(run, p.tabs, start + firstLine, doc_->leftMargin);
                firstLine += blanks;
                ++leadingTabs;
            }
        }
        std::string style = margins(start - doc_->leftMargin, doc_->rightMargin - p.rightMargin, firstLine);
        if (p.spacing > 1) {
            const std::string height = "line-height: " + number(p.spacing * LINE_HEIGHT_EM);
            // margins returns a finished attribute, so its closing quote is cut off to let the
            // line height into the same one. Double spacing gives 2 * 1.25 = 2.5.
            style = style.empty() ? " style=\"" + height + "\"" : style.substr(0, style.size() - 1) + "; " + height + "\"";
        }
        out_.put(std::string("<p class=\"") + alignmentClass(p.alignment) + "\"" + style + ">");
        std::u32string before;
        std::string html;
        for (std::size_t k = 0; k < p.lines.lineCount(); ++k) {
            const LineView line = p.lines.line(k);
            // The plain form serves only to decide on the blank at the join, because in html a tag
            // may hide whether a line ends or starts with one.
            const std::u32string plain = plainLine(line, p.tabs, start, doc_->leftMargin, pageNumber);
            if (joinNeedsBlank(before, plain)) html += ' ';
            // An empty line leaves before as it was, so the next join is still judged by the last
            // line that had text.
            if (!plain.empty()) before = plain;
            // The opening tabs were counted on the first line and are already in text-indent; the
            // tabs of later lines are written out.
            html += runs(line, p.tabs, start, pageNumber, k == 0 ? leadingTabs : 0);
        }
        out_.put(html.empty() ? "<br>" : html);
        out_.put("</p>\n");
    }

    const DocumentLayout *doc_ = nullptr;
};

}  // namespace

// The class stays private to this file, so callers reach it through the DocumentWriter interface
// and own the result.
std::unique_ptr<DocumentWriter> makeHtmlWriter(OutputSink &out, LossCounts &losses) {
    return std::make_unique<HtmlWriter>(out, losses);
}

}  // namespace ztkf
