// Writes a document as RTF 1.x that word processors open.
#include "export/rtf_writer.h"

#include <algorithm>

#include "export/layout.h"

namespace ztkf {

namespace {

// Ten characters and six lines an inch, in twips.
constexpr int TWIPS_PER_COLUMN = 144;
// An inch has 1440 twips: 1440 / 10 = 144 for a column and 1440 / 6 = 240 for a line. The column
// matches 12-point Courier, whose characters are 7.2 points wide.
constexpr int TWIPS_PER_LINE = 240;

std::string escaped(std::string_view utf8) {
    std::string out;
    for (char32_t c : toUtf32(utf8)) {
        if (c == U'\\' || c == U'{' || c == U'}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == U'\u00A0') {
            out += "\\~";
        } else if (c >= 0x20 && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            continue;
        } else if (c <= 0xFFFF) {
            // \u takes a signed 16-bit number; "?" is what a reader without Unicode shows.
            out += "\\u" + std::to_string(c > 0x7FFF ? static_cast<int>(c) - 0x10000 : static_cast<int>(c)) + "?";
        } else {
            out += "?";
        }
    }
    return out;
}

struct AttributeWord {
    uint8_t bit;
    const char *word;
};

constexpr AttributeWord attributeWords[] = {
    {ATTR_BOLD, "\\b"},
    {ATTR_ITALIC, "\\i"},
    {ATTR_UNDERLINE, "\\ul"},
    {ATTR_SUPERSCRIPT, "\\super"},
    {ATTR_SUBSCRIPT, "\\sub"},
};

// The braces make a group, so the attributes end with it and need no words to switch them off. The
// blank after the words ends the last of them and is not shown as text.
std::string withAttributes(uint8_t attributes, const std::string &rtf) {
    std::string words;
    for (const AttributeWord &a : attributeWords)
        if (attributes & a.bit) words += a.word;
    if (words.empty()) return rtf;
    return "{" + words + " " + rtf + "}";
}

const char *alignmentWord(Alignment a) {
    switch (a) {
    case Alignment::Centre: return "\\qc";
    case Alignment::Right: return "\\qr";
    case Alignment::Justify: return "\\qj";
    default: return "\\ql";
    }
}

const char *recordOf(RunKind kind) {
    switch (kind) {
    case RunKind::Graph: return "IGR";
    case RunKind::Join: return "FIC";
    default: return "PCD";
    }
}

// Unlike a page-by-page output, running blocks are written once in begin and repeated by the word
// processor, so pageEnd has nothing to do. A page start is only remembered in firstOfPage_ and
// written with the paragraph that follows. begin must come first, and its layout must outlive the
// later calls, as doc_ merely points to it.
class RtfWriter final : public DocumentWriter {
public:
    using DocumentWriter::DocumentWriter;

    void begin(const DocumentLayout &layout) override {
        doc_ = &layout;
        const int pageLines = layout.pageLength > 0 ? layout.pageLength : 66;
        // Each margin takes at most half the page, so the two together never exceed its height: on
        // 66 lines a top margin of 40 becomes 33.
        const int top = std::clamp(layout.topMargin, 0, pageLines / 2);
        const int bottom = std::clamp(layout.bottomMargin, 0, pageLines / 2);
        const int paper = paperColumns(layout);
        out_.put("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n");
        out_.put("{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}\n");
        out_.put("{\\info{\\title " + escaped(layout.title) + "}}\n");
        // Paper of 85 columns gives 12240 twips, and 66 lines give 15840. \margr is measured from
        // the right edge, so a right margin at column 75 leaves 10 columns, or 1440.
        out_.put("\\paperw" + twips(paper) + "\\paperh" + std::to_string(pageLines * TWIPS_PER_LINE) + "\\margl" +
                 twips(layout.leftMargin) + "\\margr" + twips(paper - layout.rightMargin) + "\\margt" +
                 std::to_string(top * TWIPS_PER_LINE) + "\\margb" + std::to_string(bottom * TWIPS_PER_LINE) +
                 "\\deftab" + twips(DEFAULT_TAB_INTERVAL) + "\\widowctrl\n");
        // The running blocks start halfway into their margins: a top margin of 6 lines is 1440
        // twips and puts the header 720 from the edge.
        out_.put("\\sectd\\headery" + std::to_string(top * TWIPS_PER_LINE / 2) + "\\footery" +
                 std::to_string(bottom * TWIPS_PER_LINE / 2) + "\n");
        // Header and footer belong to the section and must stand after \sectd and before the first
        // body paragraph.
        if (layout.header.present) block("\\header", layout.header);
        if (layout.footer.present) block("\\footer", layout.footer);
    }

    // The first page needs no break in front of it.
    void pageStart(int number) override { firstOfPage_ = number > 1; }

    void paragraph(const Paragraph &p, int) override {
        writeParagraph(p, firstOfPage_);
        firstOfPage_ = false;
    }

    void pageEnd(int) override {}
    // Closes the group that begin opened around the whole file.
    void end() override { out_.put("}\n"); }

private:
    static std::string twips(int columns) { return std::to_string(columns * TWIPS_PER_COLUMN); }

    // Tab positions count from the page's left margin.
    std::string tabStop(int column, bool decimal) const {
        // \tqdec applies to the \tx after it, so it must come first. With the left margin at 10, a
        // stop at column 15 gives "\tx720".
        return std::string(decimal ? "\\tqdec" : "") + "\\tx" + twips(column - doc_->leftMargin);
    }

    // The runs of a line. Every tab step goes to a declared stop: the ones in force, and, for
    // steps past the last of them, the default stop the step reaches, added to extraStops.
    std::string runs(const LineView &line, const std::vector<TabStop> &tabs, int start, std::vector<int> &extraStops,
                     bool inBlock) {
        std::string rtf;
        int column = start;
        // Runs are taken by index because decimalTab needs the position of the tab within its
        // line.
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Run &run = line[i];
            switch (run.kind) {
            case RunKind::Text:
                rtf += withAttributes(run.attributes, escaped(line.text(run)));
                column += static_cast<int>(characterCount(line.text(run)));
                break;
            case RunKind::Tab: {
                const int blanks = tabBlanks(run, tabs, column, doc_->leftMargin);
                // Only a decimal tab made from blanks needs its stop found; a tab step is one.
                rtf += run.decimal && run.blanks > 0 ? decimalTab(line, i, tabs, column, blanks)
                                                     : plainTab(run, tabs, column, extraStops);
                // Advances by the blanks the tab stands for, whichever way it was written, so that
                // later tabs are measured from the right column.
                column += blanks;
                break;
            }
            case RunKind::PageNumber:
                // The word processor fills in the number; the 1 is the stored result until it
                // does. The column therefore counts a single digit.
                rtf += withAttributes(run.attributes, "{\\field{\\*\\fldinst { PAGE }}{\\fldrslt {1}}}");
                column += 1;
                break;
            default: {
                const std::string shown = placeholderText(run, line.text(run));
                // The PRIVATE field keeps the record name and argument, and its empty result shows
                // nothing, so the visible text is added separately below. Running blocks get the
                // visible text alone.
                if (run.kind != RunKind::Retained && !inBlock)
                    rtf += std::string("{\\field{\\*\\fldinst { PRIVATE ") + recordOf(run.kind) + " " +
                           escaped(line.text(run)) + " }}{\\fldrslt }}";
                // Placeholders other than retained text are set in italics on top of their own
                // attributes.
                rtf += withAttributes(run.attributes | (run.kind == RunKind::Retained ? 0 : ATTR_ITALIC), escaped(shown));
                column += static_cast<int>(characterCount(shown));
                break;
            }
            }
        }
        return rtf;
    }

    std::string plainTab(const Run &tab, const std::vector<TabStop> &tabs, int column,
                         std::vector<int> &extraStops) const {
        // Only a positive result is a stop to add; the paragraph declares it later through
        // tabStops.
        if (const int stop = stopToDeclare(tab, tabs, column, doc_->leftMargin); stop > 0) extraStops.push_back(stop);
        return "\\tab ";
    }

    // The blanks in front of a number whose point stands on a decimal stop: as many steps as
    // reach that stop, or the blanks themselves when no decimal stop is there.
    static std::string decimalTab(const LineView &line, std::size_t index, const std::vector<TabStop> &tabs,
                                  int column, int blanks) {
        const int steps = decimalTabSteps(line, index, tabs, column, blanks);
        if (steps == 0) return std::string(static_cast<std::size_t>(blanks), ' ');
        std::string out;
        // The blank ends the control word. Without it a following "le" would be read as part of
        // the word and not as text.
        for (int s = 0; s < steps; ++s) out += "\\tab ";
        return out;
    }

    std::string tabStops(const std::vector<TabStop> &tabs, std::vector<int> extraStops) const {
        std::string rtf;
        std::vector<TabStop> stops;
        declaredStops(tabs, extraStops, stops);
        // Positions count from the left margin, so a stop on it or left of it would come out as
        // zero or negative and is left out.
        for (const TabStop &stop : stops)
            if (stop.column > doc_->leftMargin) rtf += tabStop(stop.column, stop.decimal);
        return rtf;
    }

    void block(const char *destination, const RunningBlock &b) {
        out_.put(std::string("{") + destination + "\n");
        for (std::size_t k = 0; k < b.lines.lineCount(); ++k) {
            const LineView line = b.lines.line(k);
            std::vector<int> extra;
            // Must run before tabStops: it fills extra with the stops the line needs, although
            // they are written ahead of the text.
            const std::string text = runs(line, {}, b.leftMargin, extra, true);
            // \pard and \plain clear what the paragraph before had set, so each line states its
            // own layout. \fs24 counts half points, which makes 12 points.
            out_.put(std::string("\\pard\\plain\\f0\\fs24") + alignmentWord(b.alignment) + indents(b.leftMargin, b.rightMargin) +
                    tabStops({}, extra) + " " + text + "\\par\n");
        }
        out_.put("}\n");
    }

    // Both distances count inward from the page margins, and one that equals its margin is left
    // out because \pard has set it to zero. With the right margin at 75, a paragraph ending at 70
    // gives "\ri720", and one ending at 80 gives "\ri-720".
    std::string indents(int left, int right) const {
        std::string rtf;
        if (left != doc_->leftMargin) rtf += "\\li" + twips(left - doc_->leftMargin);
        if (right != doc_->rightMargin) rtf += "\\ri" + twips(doc_->rightMargin - right);
        return rtf;
    }

    void writeParagraph(const Paragraph &p, bool pageBreakBefore) {
        const int start = lineStartColumn(p);
        std::vector<int> extra;
        std::string text;
        std::u32string before;
        for (std::size_t k = 0; k < p.lines.lineCount(); ++k) {
            const LineView line = p.lines.line(k);
            // The real page number is not known here. Any digit will do, as the plain form only
            // decides whether a blank is needed at the join.
            const std::u32string plain = plainLine(line, p.tabs, start, doc_->leftMargin, 1);
            if (joinNeedsBlank(before, plain)) text += ' ';
            // Empty lines are passed over, so the next join is judged by the last line that had
            // text.
            if (!plain.empty()) before = plain;
            text += runs(line, p.tabs, start, extra, false);
        }
        out_.put(std::string("\\pard\\plain\\f0\\fs24") + alignmentWord(p.alignment) + indents(start, p.rightMargin));
        // \slmult0 makes the value a height in twips and not a multiple: double spacing gives 480.
        // Single spacing is left to the font's own height.
        if (p.spacing > 1) out_.put("\\sl" + std::to_string(p.spacing * TWIPS_PER_LINE) + "\\slmult0");
        if (pageBreakBefore) out_.put("\\pagebb");
        // The stops are paragraph properties and go before the text, which is why the text was
        // collected first. The blank ends the last control word.
        out_.put(tabStops(p.tabs, extra) + " " + text + "\\par\n");
    }

    const DocumentLayout *doc_ = nullptr;
    bool firstOfPage_ = false;  // the next paragraph opens a page after the first
};

}  // namespace

std::unique_ptr<DocumentWriter> makeRtfWriter(OutputSink &out, LossCounts &losses) {
    return std::make_unique<RtfWriter>(out, losses);
}

}  // namespace ztkf
