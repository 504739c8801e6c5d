// Counts the significant properties of a stream: its records, and the document read out of it.
#include "export/properties.h"

#include <algorithm>

#include "export/document_reader.h"
#include "export/document_writer.h"
#include "export/layout.h"

namespace ztkf {

namespace {

// kind                            name
constexpr std::pair<Property, const char *> propertyTable[] = {
    {Property::Pages, "pages"},
    {Property::Paragraphs, "paragraphs"},
    {Property::Lines, "lines"},
    {Property::Words, "words"},
    {Property::Characters, "characters"},
    {Property::ExtendedCharacters, "extended_characters"},
    {Property::TabSteps, "tab_steps"},
    {Property::Underline, "underline"},
    {Property::Bold, "bold"},
    {Property::Italic, "italic"},
    {Property::Superscript, "superscript"},
    {Property::Subscript, "subscript"},
    {Property::CentredLines, "centred_lines"},
    {Property::FlushRightLines, "flush_right_lines"},
    {Property::RunningBlocks, "running_blocks"},
    {Property::HeaderLines, "header_lines"},
    {Property::FooterLines, "footer_lines"},
    {Property::PageNumberFields, "page_number_fields"},
    {Property::RetainedCommands, "retained_commands"},
    {Property::GraphCommands, "graph_commands"},
    {Property::JoinCommands, "join_commands"},
    {Property::PrinterCommands, "printer_commands"},
    {Property::NewPageCommands, "new_page_commands"},
    {Property::JustifyCommands, "justify_commands"},
};
// Compares counts only: a new kind without a row stops the build, but a row naming the wrong kind
// would not.
static_assert(sizeof propertyTable / sizeof propertyTable[0] == PROPERTY_KINDS);

// One row for each attribute bit that WordCount::add() counts. A character with several bits set
// is counted once under each.
constexpr std::pair<uint8_t, Property> attributeProperties[] = {
    {ATTR_UNDERLINE, Property::Underline}, {ATTR_BOLD, Property::Bold},           {ATTR_ITALIC, Property::Italic},
    {ATTR_SUPERSCRIPT, Property::Superscript}, {ATTR_SUBSCRIPT, Property::Subscript},
};

// A null target: the counting writer writes nothing.
class NoOutput final : public OutputSink {
    void take(std::string_view) override {}
};

// The document as the exports get it, counted instead of written.
class CountingWriter final : public DocumentWriter {
public:
    // p is kept by reference and filled as the calls come in, so it must outlive the writer.
    CountingWriter(OutputSink &out, LossCounts &losses, Properties &p) : DocumentWriter(out, losses), p_(p) {}

    void begin(const DocumentLayout &layout) override {
        origin_ = layout.leftMargin;
        block(layout.header, Property::HeaderLines);
        block(layout.footer, Property::FooterLines);
    }
    void pageStart(int number) override {
        // Keeps the highest page number instead of counting calls: pages numbered 1, 2, 2, 3 give
        // 3. Numbers of zero or below are ignored, which also keeps the cast to unsigned sound.
        if (number > 0 && static_cast<uint64_t>(number) > p_.of(Property::Pages)) p_.at(Property::Pages) = static_cast<uint64_t>(number);
    }
    void paragraph(const Paragraph &para, int) override {
        // Compared again after the loop, to tell whether this piece added a visible line.
        const uint64_t linesBefore = p_.of(Property::Lines);
        // The narrowest a line of plain text may be, an indentation of its own taken off.
        shown_.cutWidth = std::max(MIN_WIDTH, lineWidthOf(para) - 2 * DEFAULT_TAB_INTERVAL);
        // Only a decimal stop turns typed blanks into steps: the columns matter for no other.
        const bool decimalStops =
            std::any_of(para.tabs.begin(), para.tabs.end(), [](const TabStop &stop) { return stop.decimal; });
        for (std::size_t k = 0; k < para.lines.lineCount(); ++k) {
            // The count of shown characters decides below whether the line is visible, so a line
            // holding nothing but a placeholder counts as well.
            const uint64_t before = shown_.characters;
            const LineView line = para.lines.line(k);
            int column = lineStartColumn(para);
            for (std::size_t i = 0; i < line.size(); ++i) {
                const Run &run = line[i];
                switch (run.kind) {
                case RunKind::Text:
                case RunKind::Retained:
                    body_.add(line.text(run), run.attributes, &p_);
                    // The same text goes in without attributes or a target, so that attributed
                    // characters are counted once, through body_.
                    shown_.add(line.text(run), 0, nullptr);
                    break;
                case RunKind::Tab:
                    ++p_.at(Property::TabSteps);
                    // Only a decimal tab with typed blanks gets here. The steps are worked out
                    // from the column where this run starts, so column must not have moved past it
                    // yet.
                    if (run.decimal && run.blanks > 0) {
                        ++p_.typedDecimalTabs;
                        if (decimalStops)
                            p_.typedDecimalSteps +=
                                static_cast<uint64_t>(decimalTabSteps(line, i, para.tabs, column, run.blanks));
                    }
                    gap();
                    break;
                case RunKind::PageNumber:
                    gap();
                    break;
                case RunKind::Graph:
                case RunKind::Join:
                case RunKind::PrinterCodes: {
                    // A placeholder stands where the command stood: it may join the text beside it.
                    const uint64_t shownBefore = shown_.characters;
                    // Goes to shown_ alone. body_ gets no gap either, so text directly before and
                    // after the command still forms one word there.
                    shown_.add(placeholderText(run, line.text(run)), 0, nullptr);
                    // Adds only what the placeholder contributed, and only where its run is not
                    // italic already.
                    if (!(run.attributes & ATTR_ITALIC)) p_.placeholderPlainCharacters += shown_.characters - shownBefore;
                    break;
                }
                }
                // Comes after the switch because decimalTabSteps() needs the column before this
                // run. Without decimal stops nothing reads column, so the work is skipped.
                if (decimalStops) column += runColumns(line, run, para.tabs, column, origin_);
            }
            // A line end separates words: the last word of this line and the first of the next do
            // not run together.
            gap();
            // A line of blanks, tabs or page numbers alone is no counted line, though its tab
            // steps have been added already.
            if (shown_.characters == before) continue;
            ++p_.at(Property::Lines);
            if (para.alignment == Alignment::Centre) ++p_.at(Property::CentredLines);
            if (para.alignment == Alignment::Right) ++p_.at(Property::FlushRightLines);
        }
        // A paragraph of blank lines is a gap the formats set in their own ways; a piece after a
        // change of layout goes on the paragraph before it.
        if (!para.continued) openVisible_ = false;
        // A blank piece leaves here with openVisible_ as it stands, so a continued blank piece
        // does not make the next one count as a new paragraph.
        if (p_.of(Property::Lines) == linesBefore) return;
        // Counted at the first visible piece: a visible piece followed by a visible continued one
        // gives one paragraph and two pieces. If the first piece is blank, the continued one is
        // what counts the paragraph.
        if (!openVisible_) ++p_.at(Property::Paragraphs);
        openVisible_ = true;
        ++p_.paragraphPieces;
        // A paragraph for which makesColumns() holds adds one piece per visible line, so three
        // lines add 3; another paragraph adds 1 however many lines it has.
        p_.htmlPieces += makesColumns(para) ? p_.of(Property::Lines) - linesBefore : 1;
        if (para.alignment == Alignment::Centre) ++p_.centredPieces;
        if (para.alignment == Alignment::Right) ++p_.flushRightPieces;
    }
    void pageEnd(int) override {}
    void end() override {
        // The running totals are copied only here, so these three properties are not up to date
        // before end().
        p_.at(Property::Words) = body_.words;
        p_.at(Property::Characters) = body_.characters;
        p_.at(Property::ExtendedCharacters) = body_.extended;
        shown_.gap();
        p_.wordCuts = shown_.cuts;
        // What the placeholders added on top of the text. One of three visible characters set
        // directly against a word adds 3 characters but no word, since it joins that word.
        p_.placeholderWords = shown_.words - body_.words;
        p_.placeholderCharacters = shown_.characters - body_.characters;
    }

private:
    void block(const RunningBlock &b, Property linesKind) {
        // A block that is present but has no lines is not counted as a running block.
        if (!b.present || b.lines.lineCount() == 0) return;
        ++p_.at(Property::RunningBlocks);
        // Takes all lines of the block, blank ones included, unlike the lines of the body.
        p_.at(linesKind) = b.lines.lineCount();
        WordCount count;
        // The width comes from the block's own margins, and a counter of its own keeps its words
        // apart from those of the body.
        count.cutWidth = std::max(MIN_WIDTH, b.rightMargin - b.leftMargin - 2 * DEFAULT_TAB_INTERVAL);
        uint64_t numbers = 0;
        for (std::size_t k = 0; k < b.lines.lineCount(); ++k) {
            const LineView line = b.lines.line(k);
            for (const Run &run : line) {
                if (run.kind == RunKind::PageNumber) {
                    ++p_.at(Property::PageNumberFields);
                    ++numbers;
                    // One digit stands in for the number, so that it forms or joins a word as a
                    // printed number would. In the body a page number is only a gap.
                    count.add("1", 0, nullptr);
                } else if (run.kind == RunKind::Tab) {
                    count.gap();
                } else {
                    count.add(placeholderText(run, line.text(run)), 0, nullptr);
                }
            }
            count.gap();
        }
        p_.blockWords += count.words;
        // Takes the digits put in for page numbers off again: "p" followed by a number counts as
        // one word and one character.
        p_.blockCharacters += count.characters - numbers;
        p_.blockExtended += count.extended;
        p_.blockWordCuts += count.cuts;
    }

    // Both counters must get the same gaps; the differences taken in end() then come from the
    // placeholders alone.
    void gap() {
        body_.gap();
        shown_.gap();
    }

    Properties &p_;
    // The document's own text, and the text every export shows: the placeholders with it.
    WordCount body_, shown_;
    bool openVisible_ = false;  // the paragraph that a continued piece goes on has visible characters
    int origin_ = 0;            // the document's left margin, where the default stops count from
};

// The next code point of UTF-8 text at i, which moves past it; U+FFFD for a broken sequence.
char32_t nextCodePoint(std::string_view s, std::size_t &i) {
    // The first byte is read without a check, so i must be below s.size(). It is always consumed,
    // which keeps a caller's loop moving.
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    // The lead byte tells how many bytes follow. E2 82 AC has two: 0x02, then 0x82, then 0x20AC. A
    // stray continuation byte has none and gives U+FFFD below.
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = more == 3 ? b & 0x07u : more == 2 ? b & 0x0Fu : b & 0x1Fu;
    if (more == 0) return 0xFFFD;
    for (; more > 0; --more) {
        // The byte that breaks the sequence is not consumed and starts the next code point: C3 41
        // gives U+FFFD and then "A".
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        c = c << 6 | (static_cast<unsigned char>(s[i++]) & 0x3Fu);
    }
    return c;
}

}  // namespace

const char *propertyName(Property kind) {
    for (const auto &[k, name] : propertyTable)
        if (k == kind) return name;
    return "unknown";
}

// Takes in the no-break spaces U+00A0 and U+202F, which separate words for the count although a
// line is not broken at them.
bool isBlankCharacter(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v' || c == U'\u00A0' ||
           c == U'\u1680' || (c >= U'\u2000' && c <= U'\u200A') || c == U'\u202F' || c == U'\u205F' || c == U'\u3000';
}

// The state of the current word lasts from call to call, so a word split over runs counts once:
// "wo" in bold and "rd" in plain give one word, four characters and two bold ones.
void WordCount::add(std::string_view utf8, uint8_t attributes, Properties *attributed) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t c = nextCodePoint(utf8, i);
        // The space and the control characters end the unbroken stretch. Other blanks, handled
        // below, lengthen it and end only the word.
        if (c <= 0x20) {
            endUnbroken();
            continue;
        }
        ++unbroken_;
        if (isBlankCharacter(c)) {
            endWord();
            continue;
        }
        // A word is counted at its first character, so the last one needs no closing call to be
        // included.
        if (!inWord_) ++words;
        inWord_ = true;
        ++characters;
        if (c >= 0x80) ++extended;
        if (attributed != nullptr && attributes != 0)
            for (const auto &[bit, kind] : attributeProperties)
                if (attributes & bit) ++attributed->at(kind);
    }
}

// Members are initialised in the order declared: writer takes references to sink, losses and
// properties, and reader to decoder, writer and warnings, so those must stay above them. The
// references point into this same object, which therefore must not be copied or moved.
struct PropertyCounter::State {
    explicit State(CodePage page) : decoder(page), writer(sink, losses, properties), reader(decoder, writer, losses, warnings) {}
    CodePageDecoder decoder;
    NoOutput sink;
    LossCounts losses;
    std::vector<std::string> warnings;
    Properties properties;
    CountingWriter writer;
    DocumentReader reader;
    // The code of the open record, kept from recordStart() until recordEnd() knows whether the
    // record was closed.
    char code[3] = {};
    std::size_t codeSize = 0;
    bool lineEndSeen = false;  // the layout header's records are behind
    bool ended = false;
    bool finished = false;

    // Counts one closed record by its code. Codes outside the list add nothing, but a line end or
    // EOD changes how later records are treated: the sequence ERJ, HNL, ERJ counts one justify
    // command.
    void tally(std::string_view c) {
        Property kind;
        if (c == "ITR") kind = Property::RetainedCommands;
        else if (c == "IGR") kind = Property::GraphCommands;
        else if (c == "FIC") kind = Property::JoinCommands;
        else if (c == "PCD") kind = Property::PrinterCommands;
        else if (c == "HNP") kind = Property::NewPageCommands;
        else if (c == "BRJ" || (c == "ERJ" && lineEndSeen)) kind = Property::JustifyCommands;  // ERJ also opens the header
        else {
            if (c == "HNL" || c == "SNL") lineEndSeen = true;
            if (c == "EOD") ended = true;
            return;
        }
        ++properties.at(kind);
    }
};

PropertyCounter::PropertyCounter(CodePage page) : state_(std::make_unique<State>(page)) {}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
PropertyCounter::~PropertyCounter() = default;

void PropertyCounter::textStart(std::size_t offset) { state_->reader.textStart(offset); }
void PropertyCounter::textBytes(std::string_view bytes) { state_->reader.textBytes(bytes); }
void PropertyCounter::textEnd() { state_->reader.textEnd(); }
void PropertyCounter::recordStart(std::size_t offset, std::string_view code) {
    State &st = *state_;
    // The bytes are copied because the view need not last beyond this call; at most three are
    // kept.
    st.codeSize = std::min(code.size(), sizeof st.code);
    std::copy_n(code.data(), st.codeSize, st.code);
    st.reader.recordStart(offset, code);
}
void PropertyCounter::partStart(bool trailing) { state_->reader.partStart(trailing); }
void PropertyCounter::partBytes(std::string_view bytes) { state_->reader.partBytes(bytes); }
void PropertyCounter::partEnd() { state_->reader.partEnd(); }
void PropertyCounter::recordEnd(bool closed) {
    State &st = *state_;
    // An unclosed record, or one after EOD, is not tallied. The reader is still told of its end.
    if (closed && !st.ended) st.tally(std::string_view(st.code, st.codeSize));
    st.reader.recordEnd(closed);
}
void PropertyCounter::error(std::size_t offset, std::string_view message) { state_->reader.error(offset, message); }

// The flag lets the reader finish once only; a repeated call returns the same totals.
const Properties &PropertyCounter::finish() {
    State &st = *state_;
    if (!st.finished) {
        st.finished = true;
        st.reader.finish();
    }
    return st.properties;
}

// Before finish() this shows a count in progress, with words and characters not yet filled in.
const Properties &PropertyCounter::properties() const { return state_->properties; }

Properties countProperties(std::string_view stream, CodePage page) {
    // The parser must finish before the counter, so that its last events still reach the reader.
    // The result is returned as a copy, since the counter ends with this function.
    PropertyCounter counter(page);
    StreamParser parser(counter);
    parser.feed(stream);
    parser.finish();
    return counter.finish();
}

}  // namespace ztkf
