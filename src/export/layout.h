// Column arithmetic and plain forms of runs that the writers share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/document.h"

namespace ztkf {

// Tab steps beyond the last stop go to every fifth column from the left margin: half an inch
// at ten characters an inch.
inline constexpr int DEFAULT_TAB_INTERVAL = 5;
// Paper of 8.5 inches at ten characters an inch, unless the right margin lies beyond it.
inline constexpr int PAPER_COLUMNS = 85;
// The width a line is laid out in when its margins leave none, and the least width of a line,
// so that close margins or a deep indent cannot make a line of every word.
inline constexpr int FALLBACK_WIDTH = 65;
inline constexpr int MIN_WIDTH = 10;

// A malformed sequence gives U+FFFD for each byte of it.
void appendUtf32(std::u32string &out, std::string_view utf8);
void appendUtf8(std::string &out, std::u32string_view text);
std::u32string toUtf32(std::string_view utf8);
std::string toUtf8(std::u32string_view text);
// The characters of UTF-8 text, as appendUtf32 counts them.
std::size_t characterCount(std::string_view utf8);

// The column a tab step from column reaches: the next stop right of it, else the next default
// stop counted from origin (the document's left margin). Columns count from the page edge.
int nextTabColumn(const std::vector<TabStop> &tabs, int column, int origin);
// The blanks a tab run takes at column: its own count when it has one, else to the next stop.
int tabBlanks(const Run &tab, const std::vector<TabStop> &tabs, int column, int origin);

// Formats that set every tab step on a declared stop: the default stop a plain step from column
// reaches when no stop in force lies right of it, which must then be declared; 0 when a stop in
// force serves.
int defaultStopReached(const std::vector<TabStop> &tabs, int column, int origin);
// The same for a tab run that is not a decimal tab made from blanks: a run of its own width
// needs its own stop where it ends.
int stopToDeclare(const Run &tab, const std::vector<TabStop> &tabs, int column, int origin);
// A decimal tab made from blanks (line[index]) at column: the tab steps that put the point of
// the number after it on its decimal stop, or 0 when no decimal stop is there and the blanks
// are to stay as they are.
int decimalTabSteps(const LineView &line, std::size_t index, const std::vector<TabStop> &tabs, int column,
                    int blanks);
// The columns a run of a line at column takes in the formats of pages: its characters, a tab
// step's blanks, one for the page number, a placeholder's characters.
int runColumns(const LineView &line, const Run &run, const std::vector<TabStop> &tabs, int column, int origin);
// Sorted, each value once.
void sortUnique(std::vector<int> &values);
// The stops a paragraph declares, ascending: those in force and the extra ones (plain stops)
// merged; an extra stop where one is in force is that one. extra is sorted on the way.
void declaredStops(const std::vector<TabStop> &tabs, std::vector<int> &extra, std::vector<TabStop> &out);

// A tab step anywhere but at the start of the first line: the lines keep their columns.
bool makesColumns(const Paragraph &p);

// What a placeholder run shows: the retained text as typed, "[graph: NAME]", "[join: NAME]",
// "[printer codes: 27 15]". Its argument, as the record had it, is the run's text.
std::string placeholderText(const Run &run, std::string_view text);
bool isPlaceholder(RunKind kind);

// A line as plain text laid out from column on, added to out: tabs as blanks, the page number
// filled in.
void appendPlainLine(std::u32string &out, const LineView &line, const std::vector<TabStop> &tabs, int column,
                     int origin, int pageNumber);
std::u32string plainLine(const LineView &line, const std::vector<TabStop> &tabs, int column, int origin,
                         int pageNumber);

// The same for a line of ASCII text only, each character one byte.
void appendPlainLine(std::string &out, const LineView &line, const std::vector<TabStop> &tabs, int column,
                     int origin, int pageNumber);

// Lines of a paragraph are joined with a blank, unless one of them has a blank at the join.
template <typename C>
bool joinNeedsBlank(std::basic_string_view<C> before, std::basic_string_view<C> after) {
    return !before.empty() && !after.empty() && before.back() != C(' ') && after.front() != C(' ');
}
inline bool joinNeedsBlank(std::u32string_view before, std::u32string_view after) {
    return joinNeedsBlank<char32_t>(before, after);
}

// What the joining of a paragraph's lines looks at in the plain form of a line, found without
// laying the line out: whether it is empty, and whether it starts and ends with a blank.
struct LineEnds {
    bool empty = true;
    bool blankFirst = false, blankLast = false;
};
LineEnds plainLineEnds(const LineView &line);
// The same rule as above, for the last line with text before and the next one.
inline bool joinNeedsBlank(const LineEnds &before, const LineEnds &after) {
    return !before.empty && !after.empty && !before.blankLast && !after.blankFirst;
}

// The column where a paragraph's lines start, and the width they are laid out in.
int lineStartColumn(const Paragraph &p);
int lineWidthOf(const Paragraph &p);
int paperColumns(const DocumentLayout &doc);

// The paragraph's first line of visible text, blanks trimmed and runs of blanks made one;
// empty when it has none.
std::string firstLineText(const Paragraph &p, int origin);

}  // namespace ztkf
