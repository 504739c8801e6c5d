// What the exports are handed of a stream: its layout, then paragraph after paragraph.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ztkf {

// Character attributes, the bits of the begin and end records.
enum Attribute : uint8_t {
    ATTR_UNDERLINE = 0x01,
    ATTR_BOLD = 0x02,
    ATTR_ITALIC = 0x04,
    ATTR_SUPERSCRIPT = 0x08,
    ATTR_SUBSCRIPT = 0x10,
};

enum class RunKind : uint8_t {
    Text,        // text: UTF-8
    Tab,         // one tab step to the next stop
    PageNumber,  // the page-number field of a running block
    Retained,    // text the filter kept as typed between asterisks (text: as typed)
    Graph,       // placeholders for what the document pulls in or sends: text is the argument
    Join,
    PrinterCodes,  // text: the codes, separated by one blank each
};

// One run of a line. Its text stands in the LineStore that holds the run.
struct Run {
    RunKind kind = RunKind::Text;
    uint8_t attributes = 0;
    // Tab only: it stands for the blanks in front of a number aligned on a decimal stop.
    bool decimal = false;
    // Tab only: when above 0, the blanks the step takes whatever the stops say: those before a
    // decimal number, which put its point on its stop already, or an indentation as typed.
    int blanks = 0;
    uint32_t begin = 0, size = 0;  // of the text
};

class LineStore;

// The runs of one line, with the store that holds their text.
class LineView {
public:
    LineView(const Run *first, const Run *last, const LineStore &store) : first_(first), last_(last), store_(&store) {}
    const Run *begin() const { return first_; }
    const Run *end() const { return last_; }
    bool empty() const { return first_ == last_; }
    std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
    const Run &operator[](std::size_t i) const { return first_[i]; }
    const Run &front() const { return *first_; }
    std::string_view text(const Run &run) const;

private:
    const Run *first_, *last_;
    const LineStore *store_;
};

// Lines of runs and their text in two flat buffers, emptied and filled again paragraph after
// paragraph so that their memory is kept: reading a stream makes no allocation per item.
class LineStore {
public:
    void clear() {
        chars_.clear();
        runs_.clear();
        lineEnds_.clear();
    }
    // No finished line and nothing in the open one.
    bool empty() const { return lineEnds_.empty() && runs_.empty(); }
    bool openLineEmpty() const { return runs_.size() == openLineStart(); }
    std::size_t lineCount() const { return lineEnds_.size(); }
    LineView line(std::size_t k) const {
        const std::size_t first = k == 0 ? 0 : lineEnds_[k - 1];
        return LineView(runs_.data() + first, runs_.data() + lineEnds_[k], *this);
    }
    std::string_view text(const Run &run) const { return std::string_view(chars_).substr(run.begin, run.size); }
    // The text of every run, one after the other.
    std::string_view allText() const { return chars_; }

    // Text joins the open line's last run when that is text of the same attributes.
    void appendText(std::string_view utf8, uint8_t attributes) {
        if (utf8.empty()) return;
        if (!openLineEmpty() && runs_.back().kind == RunKind::Text && runs_.back().attributes == attributes) {
            chars_.append(utf8);
            runs_.back().size += static_cast<uint32_t>(utf8.size());
            return;
        }
        appendRun(RunKind::Text, attributes, utf8);
    }
    Run &appendRun(RunKind kind, uint8_t attributes, std::string_view text = {}) {
        Run run;
        run.kind = kind;
        run.attributes = attributes;
        run.begin = static_cast<uint32_t>(chars_.size());
        run.size = static_cast<uint32_t>(text.size());
        chars_.append(text);
        runs_.push_back(run);
        return runs_.back();
    }
    // The open line's last run; null when the open line has none.
    Run *openLineBack() { return openLineEmpty() ? nullptr : &runs_.back(); }
    // Keeps the first bytes of the last run's text; its text is the last in the store.
    void shortenLastRun(std::size_t keep) {
        Run &run = runs_.back();
        chars_.resize(run.begin + keep);
        run.size = static_cast<uint32_t>(keep);
    }
    void dropLastRun() {
        chars_.resize(runs_.back().begin);
        runs_.pop_back();
    }
    void endLine() { lineEnds_.push_back(static_cast<uint32_t>(runs_.size())); }
    // The runs of the first line, finished or open, to change them in place.
    Run *firstLineBegin() { return runs_.data(); }
    Run *firstLineEnd() { return runs_.data() + (lineEnds_.empty() ? runs_.size() : lineEnds_.front()); }

private:
    std::size_t openLineStart() const { return lineEnds_.empty() ? 0 : lineEnds_.back(); }

    std::string chars_;
    std::vector<Run> runs_;
    std::vector<uint32_t> lineEnds_;  // one past each finished line's last run
};

inline std::string_view LineView::text(const Run &run) const { return store_->text(run); }

enum class Alignment { Left, Centre, Right, Justify };

struct TabStop {
    int column = 0;  // counted from the page edge, like the margins
    bool decimal = false;
};

struct Paragraph {
    Alignment alignment = Alignment::Left;
    int leftMargin = 0, rightMargin = 0;  // columns in force, from the page edge
    int indent = 0;                       // temporary margin: columns right of leftMargin
    int spacing = 1;                      // lines taken by each line of text
    std::vector<TabStop> tabs;            // ascending
    LineStore lines;                      // the lines as they were broken in the document
    // Split from the paragraph before it by a change of layout or a page break, not ended by
    // a hard line end.
    bool continued = false;
};

struct RunningBlock {
    bool present = false;
    Alignment alignment = Alignment::Centre;
    int leftMargin = 0, rightMargin = 0;
    LineStore lines;
};

// What holds for the whole document, known before its first paragraph is handed on.
struct DocumentLayout {
    // The first margins and page geometry of the stream; later margins are the paragraphs'.
    int leftMargin = 10, rightMargin = 75;
    int pageLength = 66, topMargin = 3, bottomMargin = 3;
    RunningBlock header, footer;  // running blocks A and B
    std::string title;            // the first line of visible text, blanks made one; may be empty
};

}  // namespace ztkf
