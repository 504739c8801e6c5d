// The significant properties of a document, counted from its stream or read back from an export.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/code_page.h"
#include "export/document.h"
#include "stream/stream_reader.h"

namespace ztkf {

// What an archive checks a migration by. The body is the text outside the running blocks;
// "visible" characters are those that are no blank (U+0020, U+00A0 and the other spaces).
enum class Property : uint8_t {
    Pages,               // pages as the document shows them: a page break or a full page counts when text follows
    Paragraphs,          // paragraphs of the body, each ended by a hard line end or a change of layout
    Lines,               // lines of the body that hold visible characters, as the document broke them
    Words,               // runs of visible characters of the body's text
    Characters,          // visible characters of the body's text
    ExtendedCharacters,  // of those, the ones beyond ASCII (bytes 0x80 to 0xFF by the code page)
    TabSteps,            // tab steps of the body, decimal ones among them
    Underline,           // visible characters of the body's text that carry the attribute
    Bold,
    Italic,
    Superscript,
    Subscript,
    CentredLines,        // body lines with visible characters set centred
    FlushRightLines,     // and set flush right
    RunningBlocks,       // running blocks with at least one line (0 to 2)
    HeaderLines,         // lines of running block A, and of running block B
    FooterLines,
    PageNumberFields,    // page-number fields of the running blocks
    RetainedCommands,    // embedded commands by kind: text kept as typed between asterisks
    GraphCommands,
    JoinCommands,
    PrinterCommands,
    NewPageCommands,
    JustifyCommands,     // JUSTIFY commands in the text, on or off
};
inline constexpr std::size_t PROPERTY_KINDS = 24;

// "pages", "extended_characters", ...; "unknown" for no kind.
const char *propertyName(Property kind);

struct Properties {
    std::array<uint64_t, PROPERTY_KINDS> values{};
    uint64_t of(Property kind) const { return values[static_cast<std::size_t>(kind)]; }
    uint64_t &at(Property kind) { return values[static_cast<std::size_t>(kind)]; }
    // What the placeholders of graphs, joins and printer codes show in every export: their words
    // and visible characters, and those of them that are not italic already.
    uint64_t placeholderWords = 0, placeholderCharacters = 0, placeholderPlainCharacters = 0;
    // The formats that set each paragraph as one block of text know its pieces between changes of
    // layout, not its lines: the pieces with visible characters, and the centred and flush-right ones.
    // Blanks before a number on a decimal stop, which the stream makes a tab step: the formats of
    // pages set them as the tab steps that reach that stop, one for each stop passed on the way,
    // or as the blanks they were when none is a decimal stop there. The tab steps counted so, and
    // the steps those formats make of them.
    uint64_t typedDecimalTabs = 0, typedDecimalSteps = 0;
    uint64_t paragraphPieces = 0, centredPieces = 0, flushRightPieces = 0;
    // HTML sets the lines of a paragraph whose tab steps make columns one by one: its pieces
    // counted so, each line with visible characters of such a piece as one.
    uint64_t htmlPieces = 0;
    // The words of both running blocks, a page number taken as one digit, and their visible and
    // extended characters, page numbers left out: plain text repeats the blocks on every page.
    uint64_t blockWords = 0, blockCharacters = 0, blockExtended = 0;
    // Plain text cuts a word longer than its line: at most this many more words there.
    uint64_t wordCuts = 0, blockWordCuts = 0;  // the body's, and those of the blocks on one page
};

// Counts words and visible characters of text fed in pieces; a word may run over pieces.
class WordCount {
public:
    // Counts the UTF-8 text; attributes add its visible characters to those kinds.
    void add(std::string_view utf8, uint8_t attributes, Properties *attributed);
    // A blank that stands between pieces: a line end, a tab step.
    void gap() { endUnbroken(); }
    uint64_t words = 0, characters = 0, extended = 0;
    // Runs without an ASCII blank (a no-break space binds) longer than cutWidth, when above 0,
    // add the pieces a cut at that width makes to cuts.
    int cutWidth = 0;
    uint64_t cuts = 0;

private:
    void endWord() { inWord_ = false; }
    void endUnbroken() {
        endWord();
        if (cutWidth > 0 && unbroken_ > static_cast<uint64_t>(cutWidth)) cuts += unbroken_ / static_cast<uint64_t>(cutWidth);
        unbroken_ = 0;
    }
    bool inWord_ = false;
    uint64_t unbroken_ = 0;
};

// True for the code points the properties take as blanks.
bool isBlankCharacter(char32_t c);

// Counts the properties of a stream as it is parsed: the records it holds, and the document the
// exports are made from, read by the same reader they use. Feed it the parser's events.
class PropertyCounter final : public StreamEvents {
public:
    explicit PropertyCounter(CodePage page);
    ~PropertyCounter() override;

    void textStart(std::size_t offset) override;
    void textBytes(std::string_view bytes) override;
    void textEnd() override;
    void recordStart(std::size_t offset, std::string_view code) override;
    void partStart(bool trailing) override;
    void partBytes(std::string_view bytes) override;
    void partEnd() override;
    void recordEnd(bool closed) override;
    void error(std::size_t offset, std::string_view message) override;

    // After the parser's finish: the properties of the whole stream.
    const Properties &finish();
    const Properties &properties() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The properties of a whole stream (tests and small streams).
Properties countProperties(std::string_view stream, CodePage page = CodePage::CP437);

}  // namespace ztkf
