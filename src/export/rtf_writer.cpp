// Writes a document as RTF 1.x that word processors open.
#include "export/rtf_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "export/byte_scan.h"
#include "export/layout.h"

namespace ztkf {

namespace {

// Ten characters and six lines an inch, in twips.
constexpr int TWIPS_PER_COLUMN = 144;
constexpr int TWIPS_PER_LINE = 240;

// The decimal digits of n, as std::to_string writes them.
void appendNumber(std::string &out, int n) {
    char digits[16];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, static_cast<std::size_t>(r.ptr - digits));
}

// One character as RTF has it: RTF's own characters escaped, control characters left out,
// the rest of Unicode as \u with the fallback a reader without Unicode shows.
void appendEscapedCharacter(std::string &out, char32_t c) {
    if (c == U'\\' || c == U'{' || c == U'}') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c == U'\u00A0') {
        out += "\\~";
    } else if (c >= 0x20 && c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x20) {
        return;
    } else if (c <= 0xFFFF) {
        // \u takes a signed 16-bit number; "?" is what a reader without Unicode shows.
        out += "\\u";
        appendNumber(out, c > 0x7FFF ? static_cast<int>(c) - 0x10000 : static_cast<int>(c));
        out += '?';
    } else {
        out += '?';
    }
}

// Reference of appendEscaped: the text widened whole, then character by character.
std::size_t appendEscapedByCharacters(std::string &out, std::string_view utf8, std::u32string &wide) {
    wide.clear();
    appendUtf32(wide, utf8);
    for (char32_t c : wide) appendEscapedCharacter(out, c);
    return wide.size();
}

// An ASCII byte that stands for itself in RTF.
bool plainByte(unsigned char b) { return b >= 0x20 && b < 0x80 && b != '\\' && b != '{' && b != '}'; }

// Any input. The length of the longest prefix of bytes that plainByte takes: eight bytes at a
// time while none of them is below 0x20, above 0x7F or one of RTF's own, then byte by byte.
std::size_t plainPrefix(std::string_view bytes) {
    // A byte of word equal to c sets its high bit; exact for "is there one", which is all that
    // is asked, since a word that has one is left to the byte loop.
    const auto any = [](uint64_t word, char c) {
        const uint64_t x = word ^ (static_cast<unsigned char>(c) * EACH_BYTE);
        return (x - EACH_BYTE) & ~x;
    };
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        const uint64_t below = (w - 0x20 * EACH_BYTE) & ~w;
        if ((below | w | any(w, '\\') | any(w, '{') | any(w, '}')) & HIGH_BITS) break;
    }
    while (i < bytes.size() && plainByte(static_cast<unsigned char>(bytes[i]))) ++i;
    return i;
}

// Fast path of appendEscapedByCharacters for any text: stretches of bytes that stand for
// themselves are copied in one go, and only the stretches of bytes above 0x7F are widened.
// A stretch widens as it does within the whole text, since no sequence of UTF-8 holds an ASCII
// byte: a lead byte cut short by one is a U+FFFD either way. Return: the characters of the
// text, as characterCount counts them.
std::size_t appendEscaped(std::string &out, std::string_view utf8, std::u32string &wide) {
    std::size_t count = 0, i = 0;
    while (i < utf8.size()) {
        std::size_t j = i + plainPrefix(utf8.substr(i));
        out.append(utf8.substr(i, j - i));
        count += j - i;
        i = j;
        if (i == utf8.size()) break;
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            appendEscapedCharacter(out, static_cast<unsigned char>(utf8[i]));
            ++count;
            ++i;
            continue;
        }
        while (j < utf8.size() && static_cast<unsigned char>(utf8[j]) >= 0x80) ++j;
        count += appendEscapedByCharacters(out, utf8.substr(i, j - i), wide);
        i = j;
    }
    return count;
}

// Escaping, for the one-off text of the document's head.
std::string escaped(std::string_view utf8) {
    std::string out;
    std::u32string wide;
    appendEscapedByCharacters(out, utf8, wide);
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

// Opens the group that gives text its attributes, when it has any: "{\b\i ". Return: whether
// a group was opened, which closeAttributes then closes.
bool openAttributes(std::string &out, uint8_t attributes) {
    constexpr uint8_t WITH_WORDS = ATTR_BOLD | ATTR_ITALIC | ATTR_UNDERLINE | ATTR_SUPERSCRIPT | ATTR_SUBSCRIPT;
    if (!(attributes & WITH_WORDS)) return false;
    bool open = false;
    for (const AttributeWord &a : attributeWords) {
        if (!(attributes & a.bit)) continue;
        if (!open) out += '{';
        open = true;
        out += a.word;
    }
    if (open) out += ' ';
    return open;
}

void closeAttributes(std::string &out, bool open) {
    if (open) out += '}';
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

// What joining a line to the one before looks at: whether the line has any character in its
// plain form (plainLine), and whether the first and the last are blanks.
struct LineEdges {
    bool empty = true;
    bool opensBlank = false, endsBlank = false;
};

// Reference of lineEdges: the line laid out as plain text.
LineEdges lineEdgesOfPlainLine(const LineView &line, const std::vector<TabStop> &tabs, int start, int origin) {
    const std::u32string plain = plainLine(line, tabs, start, origin, 1);
    LineEdges edges;
    if (plain.empty()) return edges;
    edges.empty = false;
    edges.opensBlank = plain.front() == U' ';
    edges.endsBlank = plain.back() == U' ';
    return edges;
}

// Fast path of lineEdgesOfPlainLine for any line: the runs' first and last bytes tell, with
// nothing laid out. A blank is a byte of its own in UTF-8, which no other character's bytes
// are; a tab step is one blank or more; the page number is "1" and the other placeholders are
// bracketed.
LineEdges lineEdges(const LineView &line) {
    LineEdges edges;
    for (const Run &run : line) {
        char first = ' ', last = ' ';
        switch (run.kind) {
        case RunKind::Tab:
            break;
        case RunKind::PageNumber:
            first = last = '1';
            break;
        case RunKind::Text:
        case RunKind::Retained: {
            const std::string_view text = line.text(run);
            if (text.empty()) continue;
            first = text.front();
            last = text.back();
            break;
        }
        default:
            first = '[';
            last = ']';
            break;
        }
        if (edges.empty) edges.opensBlank = first == ' ';
        edges.empty = false;
        edges.endsBlank = last == ' ';
    }
    return edges;
}

class RtfWriter final : public DocumentWriter {
public:
    using DocumentWriter::DocumentWriter;

    void useReferencePaths() override { referencePaths_ = true; }

    void begin(const DocumentLayout &layout) override {
        doc_ = &layout;
        const int pageLines = layout.pageLength > 0 ? layout.pageLength : 66;
        const int top = std::clamp(layout.topMargin, 0, pageLines / 2);
        const int bottom = std::clamp(layout.bottomMargin, 0, pageLines / 2);
        const int paper = paperColumns(layout);
        out_.put("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n");
        out_.put("{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}\n");
        out_.put("{\\info{\\title " + escaped(layout.title) + "}}\n");
        out_.put("\\paperw" + twips(paper) + "\\paperh" + std::to_string(pageLines * TWIPS_PER_LINE) + "\\margl" +
                 twips(layout.leftMargin) + "\\margr" + twips(paper - layout.rightMargin) + "\\margt" +
                 std::to_string(top * TWIPS_PER_LINE) + "\\margb" + std::to_string(bottom * TWIPS_PER_LINE) +
                 "\\deftab" + twips(DEFAULT_TAB_INTERVAL) + "\\widowctrl\n");
        out_.put("\\sectd\\headery" + std::to_string(top * TWIPS_PER_LINE / 2) + "\\footery" +
                 std::to_string(bottom * TWIPS_PER_LINE / 2) + "\n");
        if (layout.header.present) block("\\header", layout.header);
        if (layout.footer.present) block("\\footer", layout.footer);
    }

    void pageStart(int number) override { firstOfPage_ = number > 1; }

    void paragraph(const Paragraph &p, int) override {
        writeParagraph(p, firstOfPage_);
        firstOfPage_ = false;
    }

    void pageEnd(int) override {}
    void end() override { out_.put("}\n"); }

private:
    static std::string twips(int columns) { return std::to_string(columns * TWIPS_PER_COLUMN); }
    static void appendTwips(std::string &out, int columns) { appendNumber(out, columns * TWIPS_PER_COLUMN); }

    // Adds the text escaped; returns its characters.
    std::size_t appendText(std::string &out, std::string_view utf8) {
        return referencePaths_ ? appendEscapedByCharacters(out, utf8, wide_) : appendEscaped(out, utf8, wide_);
    }

    // The runs of a line, added to text_. Every tab step goes to a declared stop: the ones in
    // force, and, for steps past the last of them, the default stop the step reaches, added to
    // extra_.
    void appendRuns(const LineView &line, const std::vector<TabStop> &tabs, int start, bool inBlock) {
        int column = start;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Run &run = line[i];
            switch (run.kind) {
            case RunKind::Text: {
                const bool open = openAttributes(text_, run.attributes);
                column += static_cast<int>(appendText(text_, line.text(run)));
                closeAttributes(text_, open);
                break;
            }
            case RunKind::Tab: {
                const int blanks = tabBlanks(run, tabs, column, doc_->leftMargin);
                // Only a decimal tab made from blanks needs its stop found; a tab step is one.
                if (run.decimal && run.blanks > 0)
                    appendDecimalTab(line, i, tabs, column, blanks);
                else
                    appendPlainTab(run, tabs, column);
                column += blanks;
                break;
            }
            case RunKind::PageNumber: {
                const bool open = openAttributes(text_, run.attributes);
                text_ += "{\\field{\\*\\fldinst { PAGE }}{\\fldrslt {1}}}";
                closeAttributes(text_, open);
                column += 1;
                break;
            }
            default: {
                const std::string shown = placeholderText(run, line.text(run));
                if (run.kind != RunKind::Retained && !inBlock) {
                    text_ += "{\\field{\\*\\fldinst { PRIVATE ";
                    text_ += recordOf(run.kind);
                    text_ += ' ';
                    appendText(text_, line.text(run));
                    text_ += " }}{\\fldrslt }}";
                }
                const bool open =
                    openAttributes(text_, run.attributes | (run.kind == RunKind::Retained ? 0 : ATTR_ITALIC));
                column += static_cast<int>(appendText(text_, shown));
                closeAttributes(text_, open);
                break;
            }
            }
        }
    }

    void appendPlainTab(const Run &tab, const std::vector<TabStop> &tabs, int column) {
        if (const int stop = stopToDeclare(tab, tabs, column, doc_->leftMargin); stop > 0) extra_.push_back(stop);
        text_ += "\\tab ";
    }

    // The blanks in front of a number whose point stands on a decimal stop: as many steps as
    // reach that stop, or the blanks themselves when no decimal stop is there.
    void appendDecimalTab(const LineView &line, std::size_t index, const std::vector<TabStop> &tabs, int column,
                          int blanks) {
        const int steps = decimalTabSteps(line, index, tabs, column, blanks);
        if (steps == 0) text_.append(static_cast<std::size_t>(blanks), ' ');
        for (int s = 0; s < steps; ++s) text_ += "\\tab ";
    }

    // The stops declared for the tabs in force and extra_, added to out. Paragraph after
    // paragraph declares the same stops, so the words of the last ones are kept.
    void appendTabStops(std::string &out, const std::vector<TabStop> &tabs) {
        declaredStops(tabs, extra_, stops_);
        if (stops_.size() != lastStops_.size() ||
            !std::equal(stops_.begin(), stops_.end(), lastStops_.begin(), [](const TabStop &a, const TabStop &b) {
                return a.column == b.column && a.decimal == b.decimal;
            })) {
            lastStops_ = stops_;
            lastStopWords_.clear();
            for (const TabStop &stop : stops_) {
                if (stop.column <= doc_->leftMargin) continue;
                // Tab positions count from the page's left margin.
                if (stop.decimal) lastStopWords_ += "\\tqdec";
                lastStopWords_ += "\\tx";
                appendTwips(lastStopWords_, stop.column - doc_->leftMargin);
            }
        }
        out += lastStopWords_;
    }

    void appendIndents(std::string &out, int left, int right) const {
        if (left != doc_->leftMargin) {
            out += "\\li";
            appendTwips(out, left - doc_->leftMargin);
        }
        if (right != doc_->rightMargin) {
            out += "\\ri";
            appendTwips(out, doc_->rightMargin - right);
        }
    }

    // The paragraph's text_ and extra_ in place, its line as it is written.
    void putLine(Alignment alignment, int left, int right, int spacing, bool pageBreakBefore,
                 const std::vector<TabStop> &tabs) {
        line_.assign("\\pard\\plain\\f0\\fs24");
        line_ += alignmentWord(alignment);
        appendIndents(line_, left, right);
        if (spacing > 1) {
            line_ += "\\sl";
            appendNumber(line_, spacing * TWIPS_PER_LINE);
            line_ += "\\slmult0";
        }
        if (pageBreakBefore) line_ += "\\pagebb";
        appendTabStops(line_, tabs);
        line_ += ' ';
        line_ += text_;
        line_ += "\\par\n";
        out_.put(line_);
    }

    void block(const char *destination, const RunningBlock &b) {
        out_.put(std::string("{") + destination + "\n");
        for (std::size_t k = 0; k < b.lines.lineCount(); ++k) {
            text_.clear();
            extra_.clear();
            appendRuns(b.lines.line(k), {}, b.leftMargin, true);
            putLine(b.alignment, b.leftMargin, b.rightMargin, 1, false, {});
        }
        out_.put("}\n");
    }

    void writeParagraph(const Paragraph &p, bool pageBreakBefore) {
        const int start = lineStartColumn(p);
        text_.clear();
        extra_.clear();
        bool any = false, endsBlank = false;  // of the last line with text
        for (std::size_t k = 0; k < p.lines.lineCount(); ++k) {
            const LineView line = p.lines.line(k);
            const LineEdges edges =
                referencePaths_ ? lineEdgesOfPlainLine(line, p.tabs, start, doc_->leftMargin) : lineEdges(line);
            // Lines are joined with a blank, unless one of them has a blank at the join.
            if (!edges.empty) {
                if (any && !endsBlank && !edges.opensBlank) text_ += ' ';
                any = true;
                endsBlank = edges.endsBlank;
            }
            appendRuns(line, p.tabs, start, false);
        }
        putLine(p.alignment, start, p.rightMargin, p.spacing, pageBreakBefore, p.tabs);
    }

    const DocumentLayout *doc_ = nullptr;
    bool firstOfPage_ = false;  // the next paragraph opens a page after the first
    bool referencePaths_ = false;
    // Kept from paragraph to paragraph for their memory: the text of the runs, the stops it
    // needs declared, the line written, and room to widen text in.
    std::string text_, line_;
    std::vector<int> extra_;
    std::vector<TabStop> stops_, lastStops_;
    std::string lastStopWords_;
    std::u32string wide_;
};

}  // namespace

std::unique_ptr<DocumentWriter> makeRtfWriter(OutputSink &out, LossCounts &losses) {
    return std::make_unique<RtfWriter>(out, losses);
}

}  // namespace ztkf
