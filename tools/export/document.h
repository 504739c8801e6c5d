// The document an intermediate stream describes: pages of paragraphs, their lines and runs.
#pragma once

#include <cstdint>
#include <string>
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

enum class RunKind {
    Text,        // text: UTF-8
    Tab,         // one tab step to the next stop
    PageNumber,  // the page-number field of a running block
    Retained,    // text the filter kept as typed between asterisks (text: as typed)
    Graph,       // placeholders for what the document pulls in or sends: text is the argument
    Join,
    PrinterCodes,  // text: the codes, one per element of codes
};

struct Run {
    RunKind kind = RunKind::Text;
    std::string text;
    std::vector<std::string> codes;  // PrinterCodes only
    uint8_t attributes = 0;
    // Tab only: it stands for the blanks in front of a number aligned on a decimal stop; blanks
    // is how many there were, so that a layout that keeps columns can keep them.
    bool decimal = false;
    int blanks = 0;
};

using Line = std::vector<Run>;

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
    std::vector<Line> lines;              // the lines as they were broken in the document
    // Split from the paragraph before it by a change of layout or a page break, not ended by
    // a hard line end.
    bool continued = false;
};

struct RunningBlock {
    bool present = false;
    Alignment alignment = Alignment::Centre;
    int leftMargin = 0, rightMargin = 0;
    std::vector<Line> lines;
};

struct Page {
    std::vector<Paragraph> paragraphs;
};

struct Document {
    // The first margins and page geometry of the stream; later margins are the paragraphs'.
    int leftMargin = 10, rightMargin = 75;
    int pageLength = 66, topMargin = 3, bottomMargin = 3;
    RunningBlock header, footer;  // running blocks A and B
    std::vector<Page> pages;      // at least one
};

}  // namespace ztkf
