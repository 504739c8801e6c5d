// Column arithmetic and plain forms of runs that the writers share.
#include "export/layout.h"

#include <algorithm>

#include "export/byte_scan.h"

namespace ztkf {

// Appends to out and leaves what it already holds. Malformed input doesn't stop the decoding: a
// byte that starts no complete sequence becomes one U+FFFD and the scan resumes at the next byte.
// A text cut off after E2 82 thus yields two replacement characters.
void appendUtf32(std::u32string &out, std::string_view utf8) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        // A run of ASCII, the most of every document, widened in one go.
        std::size_t ascii = i;
        while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
        if (ascii > i) {
            const std::size_t at = out.size();
            out.resize(at + (ascii - i));
            // Taken after the resize, which may move the buffer.
            char32_t *to = out.data() + at;
            for (std::size_t k = i; k < ascii; ++k) *to++ = static_cast<unsigned char>(utf8[k]);
            i = ascii;
            if (i == utf8.size()) break;
        }
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The high bits of the lead byte tell how many continuation bytes follow; -1 marks a byte
        // that cannot lead, such as a stray continuation byte.
        int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        char32_t cp = extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        // Must come before the loop below, which reads up to extra bytes ahead without checking
        // the end again.
        bool good = extra >= 0 && i + extra < utf8.size();
        for (int k = 1; good && k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(utf8[i + k]);
            if ((d & 0xC0) != 0x80) good = false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!good) {
            out += U'\uFFFD';
            // One byte and not the whole presumed sequence, so that a valid character right after
            // a broken lead byte is still decoded.
            ++i;
            continue;
        }
        out += cp;
        i += static_cast<std::size_t>(extra) + 1;
    }
}

// Appends to out, copying ASCII runs in bulk and encoding the other code points one at a time by
// size. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string &out, std::u32string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t ascii = i;
        while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
        if (ascii > i) {
            const std::size_t at = out.size();
            out.resize(at + (ascii - i));
            char *to = out.data() + at;
            for (std::size_t k = i; k < ascii; ++k) *to++ = static_cast<char>(text[k]);
            i = ascii;
            if (i == text.size()) break;
        }
        const char32_t cp = text[i++];
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
}

std::u32string toUtf32(std::string_view utf8) {
    std::u32string out;
    appendUtf32(out, utf8);
    return out;
}

std::string toUtf8(std::u32string_view text) {
    std::string out;
    appendUtf8(out, text);
    return out;
}

// Counts code points as appendUtf32 produces them, replacement characters included, so the count
// agrees with the text laid out in code points.
std::size_t characterCount(std::string_view utf8) {
    if (allAscii(utf8)) return utf8.size();
    std::u32string wide;
    appendUtf32(wide, utf8);
    return wide.size();
}

// The result lies to the right of column, so a tab moves on by at least one blank even when it
// starts exactly on a stop. The first match is taken, which makes it the nearest as long as tabs
// is in ascending order.
int nextTabColumn(const std::vector<TabStop> &tabs, int column, int origin) {
    for (const TabStop &stop : tabs)
        if (stop.column > column) return stop.column;
    // Left of the origin the division below would truncate toward zero and skip the origin itself.
    if (column < origin) return origin;
    // Past the set stops, a regular grid counts from origin. With an interval of 5 and origin 10,
    // column 12 goes to 15 and column 15 to 20.
    return origin + ((column - origin) / DEFAULT_TAB_INTERVAL + 1) * DEFAULT_TAB_INTERVAL;
}

int tabBlanks(const Run &tab, const std::vector<TabStop> &tabs, int column, int origin) {
    // A width stored with the tab wins over the stops.
    if (tab.blanks > 0) return tab.blanks;
    return nextTabColumn(tabs, column, origin) - column;
}

// Returns 0 when the tab lands on one of the paragraph's own stops, which needs no further
// declaration; otherwise the column of the default stop.
int defaultStopReached(const std::vector<TabStop> &tabs, int column, int origin) {
    const int target = nextTabColumn(tabs, column, origin);
    return tabs.empty() || target > tabs.back().column ? target : 0;
}

int stopToDeclare(const Run &tab, const std::vector<TabStop> &tabs, int column, int origin) {
    // May coincide with a stop already in tabs; declaredStops merges such duplicates.
    if (tab.blanks > 0) return column + tab.blanks;
    return defaultStopReached(tabs, column, origin);
}

// Tells how many tab steps from column reach the decimal stop under the point of the number that
// follows, or 0 if there is none. With column 10, 7 blanks and "12.50", the point falls on 19;
// stops at 15 and a decimal one at 19 give 2.
int decimalTabSteps(const LineView &line, std::size_t index, const std::vector<TabStop> &tabs, int column,
                    int blanks) {
    if (index + 1 >= line.size() || line[index + 1].kind != RunKind::Text) return 0;
    // The point and the blank are ASCII: their bytes stand in the same order as their characters.
    const std::string_view number = line.text(line[index + 1]);
    const std::size_t point = number.find('.');
    // A blank ahead of the point means that the point belongs to a later word, not to the text
    // right after the tab.
    if (point == std::string_view::npos || number.find(' ') < point) return 0;
    const int pointColumn = column + blanks + static_cast<int>(characterCount(number.substr(0, point)));
    int steps = 0;
    for (const TabStop &stop : tabs) {
        // A tab cannot land on a stop at or left of its start, so these don't count as steps.
        if (stop.column <= column) continue;
        ++steps;
        if (stop.column == pointColumn && stop.decimal) return steps;
        if (stop.column >= pointColumn) break;
    }
    return 0;
}

// Column and origin matter for tabs alone, whose width depends on where they start; a caller
// walking a line has to pass the column reached so far.
int runColumns(const LineView &line, const Run &run, const std::vector<TabStop> &tabs, int column, int origin) {
    switch (run.kind) {
    case RunKind::Text:
    case RunKind::Retained: return static_cast<int>(characterCount(line.text(run)));
    case RunKind::Tab: return tabBlanks(run, tabs, column, origin);
    case RunKind::PageNumber: return 1;
    default: return static_cast<int>(characterCount(placeholderText(run, line.text(run))));
    }
}

void sortUnique(std::vector<int> &values) {
    // std::unique drops adjacent duplicates only, hence the sort first.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

// Merges two ascending lists into out; tabs must already be in order, while extra is sorted in
// place and so changed for the caller. Stops at 10 and a decimal 20 with extra 20, 5, 25, 5 give
// 5, 10, decimal 20, 25. Since out is cleared first, it must not be the same vector as tabs.
void declaredStops(const std::vector<TabStop> &tabs, std::vector<int> &extra, std::vector<TabStop> &out) {
    sortUnique(extra);
    out.clear();
    std::size_t e = 0;
    for (const TabStop &stop : tabs) {
        for (; e < extra.size() && extra[e] < stop.column; ++e) out.push_back({extra[e], false});
        // The paragraph's own stop wins over an equal extra one, which would lose its decimal
        // flag.
        if (e < extra.size() && extra[e] == stop.column) ++e;
        out.push_back(stop);
    }
    for (; e < extra.size(); ++e) out.push_back({extra[e], false});
}

// A tab step anywhere but at the start of the first line: the lines keep their columns.
bool makesColumns(const Paragraph &p) {
    for (std::size_t k = 0; k < p.lines.lineCount(); ++k) {
        // Tabs opening the first line act as an indent; on later lines even a leading tab makes
        // columns.
        bool leading = k == 0;
        for (const Run &run : p.lines.line(k)) {
            if (run.kind != RunKind::Tab) leading = false;
            else if (!leading) return true;
        }
    }
    return false;
}

bool isPlaceholder(RunKind kind) {
    return kind == RunKind::Retained || kind == RunKind::Graph || kind == RunKind::Join ||
           kind == RunKind::PrinterCodes;
}

std::string placeholderText(const Run &run, std::string_view text) {
    switch (run.kind) {
    case RunKind::Graph:
        return "[graph: " + std::string(text) + "]";
    case RunKind::Join:
        return "[join: " + std::string(text) + "]";
    case RunKind::PrinterCodes:
        return "[printer codes: " + std::string(text) + "]";
    default:
        // Retained runs land here and stand as their bare text, without brackets.
        return std::string(text);
    }
}

namespace {

// This pair of overloads lets appendPlain serve both string types.
void appendCharacters(std::u32string &out, std::string_view utf8) { appendUtf32(out, utf8); }
void appendCharacters(std::string &out, std::string_view ascii) { out.append(ascii); }

// The one layout of a plain line, in code points or, for ASCII alone, in bytes.
template <typename Text>
void appendPlain(Text &out, const LineView &line, const std::vector<TabStop> &tabs, int column, int origin,
                 int pageNumber) {
    // Since out may already hold earlier text, tab positions are measured from here: with column 5
    // and three characters written since, a tab starts at column 8.
    const std::size_t start = out.size();
    for (const Run &run : line) {
        switch (run.kind) {
        case RunKind::Text:
            appendCharacters(out, line.text(run));
            break;
        case RunKind::Tab:
            out.append(static_cast<std::size_t>(
                           tabBlanks(run, tabs, column + static_cast<int>(out.size() - start), origin)),
                       typename Text::value_type(' '));
            break;
        case RunKind::PageNumber:
            appendCharacters(out, std::to_string(pageNumber));
            break;
        default:
            appendCharacters(out, placeholderText(run, line.text(run)));
            break;
        }
    }
}

}  // namespace

void appendPlainLine(std::u32string &out, const LineView &line, const std::vector<TabStop> &tabs, int column,
                     int origin, int pageNumber) {
    appendPlain(out, line, tabs, column, origin, pageNumber);
}

// For lines whose text is ASCII throughout. Columns are counted in bytes here, so a two-byte
// character would shift each following tab that is measured by the stops.
void appendPlainLine(std::string &out, const LineView &line, const std::vector<TabStop> &tabs, int column,
                     int origin, int pageNumber) {
    appendPlain(out, line, tabs, column, origin, pageNumber);
}

std::u32string plainLine(const LineView &line, const std::vector<TabStop> &tabs, int column, int origin,
                         int pageNumber) {
    std::u32string out;
    appendPlainLine(out, line, tabs, column, origin, pageNumber);
    return out;
}


// A blank is one byte in UTF-8 and no part of another sequence, and the text of a run holds
// the same blanks at its ends in its plain form: a tab step is at least one blank, the page
// number and the bracketed placeholders have none at their ends.
LineEnds plainLineEnds(const LineView &line) {
    LineEnds ends;
    auto add = [&](bool first, bool last) {
        // The first contribution alone sets blankFirst, while blankLast is overwritten by each one
        // and ends up with the last.
        if (ends.empty) ends.blankFirst = first;
        ends.blankLast = last;
        ends.empty = false;
    };
    for (const Run &run : line) {
        switch (run.kind) {
        case RunKind::Tab: add(true, true); break;
        case RunKind::PageNumber:
        case RunKind::Graph:
        case RunKind::Join:
        case RunKind::PrinterCodes: add(false, false); break;
        default: {
            const std::string_view text = line.text(run);
            // An empty run adds nothing to the line and must not hide the blank of its neighbour.
            if (!text.empty()) add(text.front() == ' ', text.back() == ' ');
            break;
        }
        }
    }
    return ends;
}

int lineStartColumn(const Paragraph &p) { return p.leftMargin + p.indent; }

// Margins that leave no width fall back to FALLBACK_WIDTH. The indent is taken off either way, so
// a negative one widens the line: margins 10 and 70 with indent -5 give 65, unless MIN_WIDTH is
// larger.
int lineWidthOf(const Paragraph &p) {
    const int width = p.rightMargin - p.leftMargin;
    return std::max(MIN_WIDTH, (width > 0 ? width : FALLBACK_WIDTH) - p.indent);
}

int paperColumns(const DocumentLayout &doc) {
    // A document too wide for the usual paper gets its left margin repeated on the right.
    return doc.rightMargin <= PAPER_COLUMNS ? PAPER_COLUMNS : doc.rightMargin + doc.leftMargin;
}

// Finds the first line with anything but blanks and returns it trimmed, with inner blanks
// collapsed, or an empty string if there is none. Tabs have become blanks by then, so "A", a tab
// and "B" give "A B".
std::string firstLineText(const Paragraph &p, int origin) {
    for (std::size_t k = 0; k < p.lines.lineCount(); ++k) {
        const std::u32string text = plainLine(p.lines.line(k), p.tabs, lineStartColumn(p), origin, 1);
        std::u32string title;
        for (char32_t c : text) {
            const bool blank = c == U' ' || c == U'\u00A0';
            // No-break blanks are stored as plain ones, so checking for U' ' at the end catches
            // both kinds.
            if (blank && (title.empty() || title.back() == U' ')) continue;
            title += blank ? U' ' : c;
        }
        while (!title.empty() && title.back() == U' ') title.pop_back();
        if (!title.empty()) return toUtf8(title);
    }
    return "";
}

}  // namespace ztkf
