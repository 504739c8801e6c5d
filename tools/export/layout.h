// Column arithmetic and plain forms of runs that the three writers share.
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

std::u32string toUtf32(std::string_view utf8);  // a malformed sequence gives U+FFFD
std::string toUtf8(std::u32string_view text);

// The column a tab step from column reaches: the next stop right of it, else the next default
// stop counted from origin (the document's left margin). Columns count from the page edge.
int nextTabColumn(const std::vector<TabStop> &tabs, int column, int origin);
// The blanks a tab run takes at column. A decimal tab made from blanks keeps them: they put the
// number's point on its stop already.
int tabBlanks(const Run &tab, const std::vector<TabStop> &tabs, int column, int origin);

// What a placeholder run shows: the retained text as typed, "[graph: NAME]", "[join: NAME]",
// "[printer codes: 27 15]".
std::string placeholderText(const Run &run);
// What a placeholder run carries, as its record had it: the argument, or the codes with blanks.
std::string placeholderArgument(const Run &run);
bool isPlaceholder(RunKind kind);

// A line as plain text laid out from column on: tabs as blanks, the page number filled in.
std::u32string plainLine(const Line &line, const std::vector<TabStop> &tabs, int column, int origin,
                         int pageNumber);

// Lines of a paragraph are joined with a blank, unless one of them has a blank at the join.
bool joinNeedsBlank(std::u32string_view before, std::u32string_view after);

// The column where a paragraph's lines start, and the width they are laid out in.
int lineStartColumn(const Paragraph &p);
int lineWidthOf(const Paragraph &p);
int paperColumns(const Document &doc);

// The document's first line of visible text, blanks trimmed and runs of blanks made one.
std::string firstLineText(const Document &doc);

}  // namespace ztkf
