// Benchmark documents, also converted by the tests: typical text of every family and the worst cases.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ztk::bench {

// The layouts a benchmark document can have: the first family (WRD), the second in its two
// releases (TYPE 3, and TYPE 4 with in-text format blocks) and the third (Gerbil).
enum class Layout { Wrd, Type3, Type4, Gerbil };
constexpr Layout ALL_LAYOUTS[] = {Layout::Wrd, Layout::Type3, Layout::Type4, Layout::Gerbil};
const char *layoutName(Layout layout);

constexpr std::size_t SMALL_DOCUMENT = 64 * 1024;
constexpr std::size_t LARGE_DOCUMENT = 6 * 1024 * 1024;
// "64K" or "6M" for the two sizes, the byte count for any other.
std::string sizeName(std::size_t size);
// kind/layout/size: "typical/wrd/64K", "worst/attributes/gerbil/6M", ...
std::string benchmarkName(const std::string &kind, Layout layout, std::size_t size);

// Every document below is about size bytes (within one paragraph) and ends with its end of text.
// The same arguments always give the same bytes.

// Letters and reports: lines near the line width, paragraphs with a short last line, first lines
// indented to a tab stop, indented blocks, headings (some centred), bold and underlined words,
// price tables on a decimal stop, page marks; header tabs.
std::string typicalDocument(Layout layout, std::size_t size, unsigned seed = 1);

// The typical text with every character, blanks included, in an attribute pair, the attribute
// alternating between bold and underline from one character to the next.
std::string attributePairsDocument(Layout layout, std::size_t size);

// Lines longer than the read-ahead of a line start reaches, some of them indented.
std::string readAheadLimitDocument(Layout layout, std::size_t size);

// TYPE 4 text with a format block in front of every line: margin blocks whose stops alternate,
// and spacing blocks whose spacing alternates.
std::string formatBlockDocument(std::size_t size);

// TYPE 4 paragraphs indented as a temporary margin, each line one blank deeper than the last, so
// that every line inserts a tab stop and the tab table of the paragraph is rewritten; a margin
// block in front of each paragraph sets the stops back. Paragraphs of 8 lines keep each rewrite
// within the spill block's memory; with 12 lines the longer ones go through a temporary file.
std::string marginRewriteDocument(std::size_t size, int linesPerParagraph = 8);

struct NamedDocument {
    std::string name;  // as the benchmark
    std::string fileName;  // the same with "-" for "/", and the family's extension
    std::string bytes;
};
// The typical documents of every layout at one size.
std::vector<NamedDocument> typicalDocuments(std::size_t size);
// The worst cases at one size.
std::vector<NamedDocument> worstDocuments(std::size_t size);

}  // namespace ztk::bench
