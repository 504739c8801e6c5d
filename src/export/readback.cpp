// Reads the significant properties back out of a written export, format by format.
#include "export/readback.h"

#include <zlib.h>

#include <cstring>
#include <map>
#include <vector>

#include "export/code_page.h"
#include "export/layout.h"

namespace ztkf {

namespace {

// What every reader hands on: paragraphs of text runs, in the body or in a running block, as
// the format marks them. The counts follow the rules the stream's are counted by.
class Tally {
public:
    // Counts go by two paths: tab steps, lines, paragraphs and the attributes are written into
    // found as they occur, while words and characters gather in body_ and reach found when finish
    // runs.
    explicit Tally(Properties &found) : p_(found) {}

    // A break met inside a running block does not count, since inBlock_ stays set until
    // endParagraph. A reader that ends its block paragraph first can report the break between
    // pages even straight after a footer line.
    void pageBreak() {
        if (!inBlock_) ++breaks_;
    }
    // Alignment is fixed here for the whole paragraph, so a reader must know it before it opens
    // one; lineBreak uses it for the lines that follow.
    void startParagraph(Alignment alignment, bool inBlock) {
        alignment_ = alignment;
        inBlock_ = inBlock;
        paragraphVisible_ = lineVisible_ = false;
    }
    void text(std::string_view utf8, uint8_t attributes) {
        // Comparing the character count before and after tells whether the piece held a visible
        // character without looking through the text a second time. A run of blanks leaves
        // paragraph and line unmarked.
        const uint64_t before = inBlock_ ? block_.characters : body_.characters;
        // Text of a running block passes no attributes and no target, so a bold header adds
        // nothing to the body's Bold count.
        if (inBlock_) block_.add(utf8, 0, nullptr);
        else body_.add(utf8, attributes, &p_);
        if ((inBlock_ ? block_.characters : body_.characters) != before) paragraphVisible_ = lineVisible_ = true;
    }
    void gap() { (inBlock_ ? block_ : body_).gap(); }
    // The step counts in the body alone, but it parts two words in a running block too.
    void tab() {
        if (!inBlock_) ++p_.at(Property::TabSteps);
        gap();
    }
    // The field stands for digits that the readers leave out, so it works as a gap: the text
    // before and after it does not join into one word.
    void pageNumber() {
        if (inBlock_) ++p_.at(Property::PageNumberFields);
        gap();
    }
    void lineBreak() {
        gap();
        // A line without visible characters counts neither as a line nor as a centred or
        // flush-right one. The gap before this test is still needed, because a break ends a word
        // whether or not its line counts.
        if (inBlock_ || !lineVisible_) return;
        // Cleared once the line is counted, so a break right before the paragraph's end does not
        // count the same line twice when endParagraph calls here again.
        lineVisible_ = false;
        ++p_.at(Property::Lines);
        if (alignment_ == Alignment::Centre) ++p_.at(Property::CentredLines);
        if (alignment_ == Alignment::Right) ++p_.at(Property::FlushRightLines);
    }
    void endParagraph() {
        // The last line of a paragraph has no break of its own and is counted here. It must come
        // before inBlock_ is cleared, or the line of a running block would count as the body's.
        lineBreak();
        if (!inBlock_ && paragraphVisible_) ++p_.at(Property::Paragraphs);
        inBlock_ = false;
    }
    void finish() {
        // Breaks stand between pages, so two breaks make three pages, and a document without a
        // break has one.
        p_.at(Property::Pages) = breaks_ + 1;
        p_.at(Property::Words) = body_.words;
        p_.at(Property::Characters) = body_.characters;
        p_.at(Property::ExtendedCharacters) = body_.extended;
    }

private:
    Properties &p_;
    // Two counters, so a word left unfinished in one kind of text cannot run on into the other.
    // What block_ gathers is used to see whether a piece held visible characters and is not
    // written to the properties.
    WordCount body_, block_;
    uint64_t breaks_ = 0;
    Alignment alignment_ = Alignment::Left;
    // Visibility is kept apart for paragraph and line: a line break clears the one for the line,
    // while the paragraph still counts at its end if an earlier line held text.
    bool inBlock_ = false, paragraphVisible_ = false, lineVisible_ = false;
};

// Marks the kinds a format can give back. readExport sets the count of each kind left unmarked to
// zero, so a reader may tally more than it carries.
void carry(ReadBack &rb, std::initializer_list<Property> kinds) {
    for (Property k : kinds) rb.carried[static_cast<std::size_t>(k)] = true;
}

constexpr std::initializer_list<Property> TEXT_KINDS = {Property::Words, Property::Characters,
                                                         Property::ExtendedCharacters};
constexpr std::initializer_list<Property> ATTRIBUTE_KINDS = {Property::Underline, Property::Bold, Property::Italic,
                                                              Property::Superscript, Property::Subscript};

// Placeholders of the commands are shown as text in every format: "[graph: name]".
void countPlaceholders(std::string_view text, Properties &p) {
    // A format that breaks lines anew may break one inside a placeholder.
    std::string utf8;
    // Runs of blanks shrink to one space before the search, so "[graph:", a line end, two spaces
    // and "name]" become "[graph: name]" and match the mark, which has exactly one space after its
    // colon.
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        // Bytes of characters beyond ASCII are none of the four blanks, so UTF-8 sequences pass
        // through whole.
        if (!blank || utf8.empty() || utf8.back() != ' ') utf8 += blank ? ' ' : c;
    }
    constexpr std::pair<std::string_view, Property> marks[] = {
        {"[graph: ", Property::GraphCommands},
        {"[join: ", Property::JoinCommands},
        {"[printer codes: ", Property::PrinterCommands},
    };
    // The search goes on one byte after each hit, so several placeholders of one kind in the text
    // are counted one by one.
    for (const auto &[mark, kind] : marks)
        for (std::size_t at = utf8.find(mark); at != std::string_view::npos; at = utf8.find(mark, at + 1)) ++p.at(kind);
}

// The formats of pages: RTF, ODT and DOCX hold all but the lines as the document broke them,
// with the running blocks once each, apart from the body.
void carryPaged(ReadBack &rb, std::string_view bodyText) {
    // Takes the body's text without the running blocks, so the words of a header cannot pass for a
    // placeholder of the body.
    countPlaceholders(bodyText, rb.found);
    carry(rb, TEXT_KINDS);
    carry(rb, ATTRIBUTE_KINDS);
    carry(rb, {Property::Pages, Property::Paragraphs, Property::TabSteps, Property::CentredLines,
               Property::FlushRightLines, Property::RunningBlocks, Property::HeaderLines, Property::FooterLines,
               Property::PageNumberFields, Property::GraphCommands, Property::JoinCommands, Property::PrinterCommands});
}

// --- plain text: pages split by form feeds; the running blocks, laid out on every page, are
// counted with the body

void readText(std::string_view bytes, ReadBack &rb) {
    // Lines are handed on as paragraphs of their own, which ends the last word of each line. The
    // paragraph and line counts that come of it are not carried, as plain text does not show where
    // a paragraph ends.
    Tally tally(rb.found);
    // Form feeds are counted ahead of the text in a pass of their own, so it does not matter where
    // in a line they stand.
    for (std::size_t at = bytes.find('\f'); at != std::string_view::npos; at = bytes.find('\f', at + 1)) tally.pageBreak();
    while (!bytes.empty()) {
        const std::size_t nl = bytes.find('\n');
        tally.startParagraph(Alignment::Left, false);
        tally.text(bytes.substr(0, nl), 0);
        tally.endParagraph();
        // A last line without a line end takes the rest of the bytes, which leaves the view empty
        // and ends the loop.
        bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
    }
    tally.finish();
    carry(rb, {Property::Pages});
    carry(rb, TEXT_KINDS);
}

// --- a small XML (and HTML) reader: start and end tags with their attributes, and text

struct Tag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    // An element closed in its own tag, as in "<w:p/>", comes as one tag with empty set and no end
    // tag after it. Handlers that open something at a start tag have to close it themselves in
    // that case.
    bool end = false, empty = false;
    // Null when the tag lacks the attribute. The pointer leads into this tag, which parseXml fills
    // anew for the next one, so it must not be kept.
    const std::string *attribute(std::string_view key) const {
        for (const auto &[k, v] : attributes)
            if (k == key) return &v;
        return nullptr;
    }
};

// Wraps the one code point in a string of UTF-32, the form in which appendUtf8 is given its text
// here.
void appendCodePoint(std::string &out, uint32_t c) {
    std::u32string one(1, static_cast<char32_t>(c));
    appendUtf8(out, one);
}

// Text with its character references resolved; the HTML names the exports use among them.
std::string unescapeXml(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const std::size_t semi = s.find(';', i);
        // An ampersand with no semicolon within 12 bytes is taken as a plain character. The text
        // after it is then read as usual, so nothing is lost.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += '&';
            continue;
        }
        const std::string_view name = s.substr(i + 1, semi - i - 1);
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name == "nbsp") out += "\xC2\xA0";
        else if (!name.empty() && name[0] == '#') {
            // "&#xA0;" gives the name "#xA0": two characters are dropped and "A0" is read to base
            // 16 as 160. "&#160;" drops one and reads "160" to base 10, for the same no-break
            // space.
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            appendCodePoint(out, static_cast<uint32_t>(std::strtoul(std::string(name.substr(hex ? 2 : 1)).c_str(), nullptr,
                                                                    hex ? 16 : 10)));
        } else {
            // An unknown name stays in the text as written, with its ampersand and semicolon.
            out.append(s.substr(i, semi - i + 1));
        }
        // Stops on the semicolon; the loop's own step then passes it.
        i = semi;
    }
    return out;
}

// Receives the events of parseXml in document order. Both arguments last no longer than the call:
// the text is a temporary string and the tag is reused, so a handler copies what it needs later.
class XmlEvents {
public:
    virtual ~XmlEvents() = default;
    virtual void tag(const Tag &t) = 0;
    virtual void text(std::string_view utf8) = 0;
};

// One pass without a tree: it does not check that tags match, and leaves nesting to the handlers.
// Character references are resolved in text and attribute values before they are handed on.
void parseXml(std::string_view s, XmlEvents &events) {
    std::size_t i = 0;
    Tag t;
    while (i < s.size()) {
        if (s[i] != '<') {
            // After the last tag find gives npos, and the minimum turns it into the end of the
            // input, so the closing stretch of text is still handed on.
            const std::size_t lt = std::min(s.size(), s.find('<', i));
            events.text(unescapeXml(s.substr(i, lt - i)));
            i = lt;
            continue;
        }
        // Must be tested before the "<!" case below, which ends at the first ">"; a comment may
        // hold tags and so has to run to its "-->".
        if (s.compare(i, 4, "<!--") == 0) {
            const std::size_t close = s.find("-->", i);
            i = close == std::string_view::npos ? s.size() : close + 3;
            continue;
        }
        // Declarations such as the XML header and the doctype give no event.
        if (i + 1 < s.size() && (s[i + 1] == '?' || s[i + 1] == '!')) {
            const std::size_t close = s.find('>', i);
            i = close == std::string_view::npos ? s.size() : close + 1;
            continue;
        }
        const std::size_t close = s.find('>', i);
        // A tag cut off by the end of the input ends the reading; the events before it stand.
        if (close == std::string_view::npos) break;
        std::string_view body = s.substr(i + 1, close - i - 1);
        i = close + 1;
        t.attributes.clear();
        // "</w:p>" leaves the body "/w:p", which gives the name "w:p" with end set. "<w:p/>"
        // leaves "w:p/", the same name with empty set.
        t.end = !body.empty() && body[0] == '/';
        if (t.end) body.remove_prefix(1);
        t.empty = !body.empty() && body.back() == '/';
        if (t.empty) body.remove_suffix(1);
        const std::size_t nameEnd = std::min(body.size(), body.find_first_of(" \t\r\n"));
        t.name = std::string(body.substr(0, nameEnd));
        body.remove_prefix(nameEnd);
        for (;;) {
            const std::size_t start = body.find_first_not_of(" \t\r\n");
            if (start == std::string_view::npos) break;
            body.remove_prefix(start);
            const std::size_t eq = body.find('=');
            // An attribute without a value ends the reading of attributes, not of the tag: those
            // found before it are kept and the tag is still handed on.
            if (eq == std::string_view::npos || eq + 1 >= body.size()) break;
            const char quote = body[eq + 1];
            // The closing quote must be the same character as the opening one, so a value in
            // double quotes may hold apostrophes.
            const std::size_t valueEnd = body.find(quote, eq + 2);
            if ((quote != '"' && quote != '\'') || valueEnd == std::string_view::npos) break;
            t.attributes.emplace_back(std::string(body.substr(0, eq)), unescapeXml(body.substr(eq + 2, valueEnd - eq - 2)));
            body.remove_prefix(valueEnd + 1);
        }
        events.tag(t);
    }
}

// Takes the pointer that attribute returns, so a missing attribute simply contains nothing.
bool contains(const std::string *value, std::string_view part) { return value && value->find(part) != std::string::npos; }

// --- HTML: one div or p per paragraph, the running blocks repeated on every page

class HtmlReader final : public XmlEvents {
public:
    // HTML does not mark which paragraphs are running blocks. Their line counts come from the
    // source's properties, and so the kinds about the blocks are not carried as read back from
    // HTML.
    HtmlReader(const Properties &source, Properties &found)
        : tally_(found), head_(source.of(Property::HeaderLines)), foot_(source.of(Property::FooterLines)) {}

    void tag(const Tag &t) override {
        if (t.name == "body") {
            inBody_ = !t.end;
            return;
        }
        // The title and style rules in the head hold text too, and are passed over here.
        if (!inBody_) return;
        if (t.name == "div" || t.name == "p") {
            if (t.end) {
                if (open_) paragraphs_.back().end = true;
                open_ = false;
                return;
            }
            // Paragraphs are stored instead of tallied at once: whether one belongs to the footer
            // is known only when the end of its page has been seen.
            Paragraph p;
            const std::string *style = t.attribute("style");
            const std::string *align = t.attribute("align");
            if (contains(style, "page-break-before:always")) p.breakBefore = true;
            if (contains(align, "center") || contains(style, "text-align:center")) p.alignment = Alignment::Centre;
            if (contains(align, "right") || contains(style, "text-align:right")) p.alignment = Alignment::Right;
            paragraphs_.push_back(std::move(p));
            open_ = true;
            return;
        }
        // Inline tags outside a div or p have no paragraph to go to; the calls of back() below
        // rely on this test.
        if (!open_) return;
        uint8_t bit = 0;
        if (t.name == "b" || t.name == "strong") bit = ATTR_BOLD;
        else if (t.name == "i" || t.name == "em") bit = ATTR_ITALIC;
        else if (t.name == "u") bit = ATTR_UNDERLINE;
        else if (t.name == "sup") bit = ATTR_SUPERSCRIPT;
        else if (t.name == "sub") bit = ATTR_SUBSCRIPT;
        if (bit != 0) {
            attributes_ = t.end ? attributes_ & static_cast<uint8_t>(~bit) : attributes_ | bit;
            return;
        }
        if (t.name == "span") {
            if (t.end) {
                if (!spans_.empty()) spans_.pop_back();
                return;
            }
            const bool number = contains(t.attribute("class"), "page-number");
            spans_.push_back(number);
            // The item is stored at the span's start, and text then drops the digits inside it, so
            // a page number counts as a field and not as a word.
            if (number) paragraphs_.back().items.push_back({Item::PageNumber, {}, 0});
            return;
        }
        if (t.name == "br") paragraphs_.back().items.push_back({Item::Break, {}, 0});
    }
    void text(std::string_view utf8) override {
        // The innermost span decides. When a page-number span closes, it is taken off the stack
        // and text counts again.
        if (!open_ || (!spans_.empty() && spans_.back())) return;
        paragraphs_.back().items.push_back({Item::Text, std::string(utf8), attributes_});
    }

    // The paragraphs of each page: its first head and last foot ones are the running blocks.
    void finish(std::string &bodyText) {
        std::size_t first = 0;
        // Runs one step past the last paragraph, so the last page is handed on like the others. A
        // break before the very first paragraph starts no new page.
        for (std::size_t i = 0; i <= paragraphs_.size(); ++i) {
            if (i < paragraphs_.size() && (i == 0 || !paragraphs_[i].breakBefore)) continue;
            // Comes after the paragraphs of the page before, whose last endParagraph has left the
            // block state, so the break counts even when that page ended in a footer.
            if (first > 0) tally_.pageBreak();
            for (std::size_t k = first; k < i; ++k) {
                // On a page of paragraphs 10 to 19, i is 20. With 2 header lines and 1 footer
                // line, 10 and 11 pass the first test and 19 the second (19 + 1 >= 20), which
                // leaves 12 to 18 as the body.
                const bool block = k - first < head_ || k + foot_ >= i;
                hand(paragraphs_[k], block, bodyText);
            }
            first = i;
        }
        tally_.finish();
    }

private:
    struct Item {
        enum Kind { Text, PageNumber, Break } kind;
        std::string text;
        uint8_t attributes;
    };
    struct Paragraph {
        Alignment alignment = Alignment::Left;
        bool breakBefore = false, end = false;
        std::vector<Item> items;
    };
    void hand(const Paragraph &p, bool block, std::string &bodyText) {
        tally_.startParagraph(p.alignment, block);
        for (const Item &item : p.items) {
            if (item.kind == Item::Text) {
                tally_.text(item.text, item.attributes);
                // The text of the blocks is kept out, as it would repeat its placeholders on every
                // page.
                if (!block) bodyText += item.text;
            } else if (item.kind == Item::PageNumber) {
                tally_.pageNumber();
            } else {
                tally_.lineBreak();
            }
        }
        tally_.endParagraph();
    }

    Tally tally_;
    uint64_t head_, foot_;
    bool inBody_ = false, open_ = false;
    uint8_t attributes_ = 0;
    // A stack, because an end tag does not tell which span it closes; other spans may stand around
    // or inside a page number's.
    std::vector<bool> spans_;  // for each open span: a page number, whose digits are no text
    std::vector<Paragraph> paragraphs_;
};

void readHtml(std::string_view bytes, const Properties &source, ReadBack &rb) {
    HtmlReader reader(source, rb.found);
    parseXml(bytes, reader);
    std::string bodyText;
    reader.finish(bodyText);
    countPlaceholders(bodyText, rb.found);
    // Tab steps, lines and the kinds about running blocks are left out: the reader sees no tab
    // steps, and takes the extent of the blocks from the source.
    carry(rb, TEXT_KINDS);
    carry(rb, ATTRIBUTE_KINDS);
    carry(rb, {Property::Pages, Property::Paragraphs, Property::CentredLines, Property::FlushRightLines,
               Property::GraphCommands, Property::JoinCommands, Property::PrinterCommands});
}

// --- Markdown: paragraphs between blank lines, bold and italic as asterisks, the rest escaped

void readMarkdown(std::string_view bytes, ReadBack &rb) {
    Tally tally(rb.found);
    // Kept over the lines of a paragraph, since bold or italic may open on one line and close on a
    // later one.
    uint8_t attributes = 0;
    bool open = false;
    std::string all;
    while (!bytes.empty()) {
        const std::size_t nl = bytes.find('\n');
        std::string_view line = bytes.substr(0, nl);
        bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
        // Blank lines part paragraphs; several in a row end the open one once. The attributes are
        // cleared as well, so an asterisk without its partner does not reach into the next
        // paragraph.
        if (line.find_first_not_of(' ') == std::string_view::npos) {
            if (open) tally.endParagraph();
            open = false;
            attributes = 0;
            continue;
        }
        if (!open) tally.startParagraph(Alignment::Left, false);
        open = true;
        // A heading is a paragraph of bold text.
        uint8_t heading = 0;
        // The line is known to hold a character other than a space here, so its first character
        // can be read.
        if (line[0] == '#') {
            line.remove_prefix(std::min(line.size(), line.find_first_not_of('#')));
            if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
            // Kept apart from attributes, which the asterisks switch over: bold marks inside a
            // heading would otherwise turn its own bold off.
            heading = ATTR_BOLD;
        }
        std::string run;
        // Has to run before a change of attributes, since the text gathered so far still belongs
        // to the old ones.
        const auto flush = [&] {
            tally.text(run, attributes | heading);
            all += run;
            run.clear();
        };
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            // An escaped character is taken as plain text, so "\*" adds an asterisk and switches
            // nothing. A backslash at the end of the line has nothing to escape and stays as text.
            if (c == '\\' && i + 1 < line.size()) {
                run += line[++i];
            } else if (c == '*') {
                flush();
                // Two asterisks are taken before one. "***" therefore switches bold with the first
                // two and italic with the third, and does the same again at its closing.
                const bool twice = i + 1 < line.size() && line[i + 1] == '*';
                attributes ^= twice ? ATTR_BOLD : ATTR_ITALIC;
                if (twice) ++i;
            } else {
                run += c;
            }
        }
        flush();
        // Puts a blank where the line broke, so countPlaceholders still finds a placeholder that
        // runs over two lines.
        all += '\n';
        tally.lineBreak();
    }
    if (open) tally.endParagraph();
    tally.finish();
    countPlaceholders(all, rb.found);
    // Underline, superscript, subscript, alignment, pages and tab steps are left out, as the
    // reader looks for no mark of them.
    carry(rb, TEXT_KINDS);
    carry(rb, {Property::Paragraphs, Property::Lines, Property::Bold, Property::Italic, Property::GraphCommands,
               Property::JoinCommands, Property::PrinterCommands});
}

// --- RTF: groups and control words; the header and footer are groups of their own

class RtfReader {
public:
    RtfReader(std::string_view s, Properties &found) : s_(s), tally_(found), decoder_(CodePage::CP1252) {}

    void read(std::string &bodyText) {
        // What a "{" saves and its "}" brings back. The open paragraph is not part of it, because
        // a paragraph runs through many groups.
        struct Group {
            uint8_t attributes;
            Destination destination;
            int skip;
        };
        std::vector<Group> stack;
        Destination destination = Destination::Body;
        uint8_t attributes = 0;
        int unicodeSkip = 1, pendingSkip = 0;
        bool starNext = false;
        for (std::size_t i = 0; i < s_.size();) {
            const char c = s_[i];
            if (c == '{') {
                stack.push_back({attributes, destination, unicodeSkip});
                ++i;
                continue;
            }
            if (c == '}') {
                // True on leaving the header or footer group itself. Groups nested in it were
                // opened with the block as their destination and leave its paragraph open. It must
                // run before the destination is restored, so the block's last paragraph does not
                // run on into the body.
                if (destination != Destination::Skip && (destination == Destination::Header || destination == Destination::Footer) &&
                    !stack.empty() && stack.back().destination == Destination::Body)
                    endParagraphIfOpen();
                // A closing brace without its opening one changes nothing.
                if (!stack.empty()) {
                    attributes = stack.back().attributes;
                    destination = stack.back().destination;
                    unicodeSkip = stack.back().skip;
                    stack.pop_back();
                }
                ++i;
                continue;
            }
            // Line ends in the file only lay out the source; paragraphs and lines come from \par
            // and \line.
            if (c == '\r' || c == '\n') {
                ++i;
                continue;
            }
            if (c != '\\') {
                std::size_t j = i;
                while (j < s_.size() && s_[j] != '\\' && s_[j] != '{' && s_[j] != '}' && s_[j] != '\r' && s_[j] != '\n') ++j;
                std::string_view run = s_.substr(i, j - i);
                i = j;
                if (pendingSkip > 0) {
                    const std::size_t n = std::min<std::size_t>(run.size(), static_cast<std::size_t>(pendingSkip));
                    run.remove_prefix(n);
                    pendingSkip -= static_cast<int>(n);
                }
                emit(destination, run, attributes, bodyText);
                continue;
            }
            // A control symbol or word.
            if (i + 1 >= s_.size()) break;
            const char next = s_[i + 1];
            if (next == '\\' || next == '{' || next == '}') {
                emit(destination, std::string_view(&s_[i + 1], 1), attributes, bodyText);
                i += 2;
                continue;
            }
            if (next == '\'') {
                const std::string hex(s_.substr(i + 2, 2));
                i += 4;
                if (pendingSkip > 0) {
                    --pendingSkip;
                    continue;
                }
                std::string utf8;
                decoder_.decodeByte(static_cast<unsigned char>(std::strtoul(hex.c_str(), nullptr, 16)), utf8);
                emit(destination, utf8, attributes, bodyText);
                continue;
            }
            if (next == '~') {
                emit(destination, "\xC2\xA0", attributes, bodyText);
                i += 2;
                continue;
            }
            if (next == '*') {
                // Marks a destination a reader may ignore: the control word that follows sends the
                // rest of its group to Skip.
                starNext = true;
                i += 2;
                continue;
            }
            if (!std::isalpha(static_cast<unsigned char>(next))) {
                i += 2;
                continue;
            }
            std::size_t j = i + 1;
            while (j < s_.size() && std::isalpha(static_cast<unsigned char>(s_[j]))) ++j;
            const std::string word(s_.substr(i + 1, j - i - 1));
            std::size_t k = j;
            if (k < s_.size() && (s_[k] == '-' || std::isdigit(static_cast<unsigned char>(s_[k])))) ++k;
            while (k < s_.size() && std::isdigit(static_cast<unsigned char>(s_[k]))) ++k;
            const bool hasValue = k > j;
            // A word without a number counts as 1, so "\b" turns bold on and "\b0" turns it off.
            const long value = hasValue ? std::strtol(std::string(s_.substr(j, k - j)).c_str(), nullptr, 10) : 1;
            // One space after a control word is its delimiter and no text; a second one would be.
            if (k < s_.size() && s_[k] == ' ') ++k;
            i = k;
            if (starNext || word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" ||
                word == "fldinst") {
                starNext = false;
                // Holds until the closing brace restores the destination saved at the group's
                // start. Groups nested inside take Skip over, so font tables and field
                // instructions are passed over whole.
                destination = Destination::Skip;
                continue;
            }
            if (destination == Destination::Skip) continue;
            if (word == "header" || word == "footer") {
                destination = word == "header" ? Destination::Header : Destination::Footer;
                // Counts the groups as they occur; readRtf takes the sum as the number of running
                // blocks.
                ++blocks_;
                continue;
            }
            if (word == "fldrslt") {
                // The result of the page field: a page number, no text.
                if (destination == Destination::Header || destination == Destination::Footer) {
                    // Opens the paragraph first, so a line that begins with the page number is
                    // tallied as the block's. The digits that follow are then dropped by Skip.
                    openParagraph(destination);
                    tally_.pageNumber();
                }
                destination = Destination::Skip;
                continue;
            }
            if (word == "pard") {
                // Closes a paragraph left without \par before its properties are reset. The reset
                // touches what the next paragraph starts with, not the one already tallied.
                endParagraphIfOpen();
                alignment_ = Alignment::Left;
                breakBefore_ = false;
            } else if (word == "par") {
                // An empty paragraph has had no text to open it. Opening it here lets a blank
                // header or footer line count among the block's lines, and uses up a page break
                // set for it.
                openParagraph(destination);
                tally_.endParagraph();
                open_ = false;
                if (destination == Destination::Header) ++headerLines_;
                if (destination == Destination::Footer) ++footerLines_;
            } else if (word == "qc") alignment_ = Alignment::Centre;
            else if (word == "qr") alignment_ = Alignment::Right;
            else if (word == "ql" || word == "qj") alignment_ = Alignment::Left;
            else if (word == "pagebb") breakBefore_ = true;
            else if (word == "page") tally_.pageBreak();
            else if (word == "plain") attributes = 0;
            else if (word == "b") attributes = setBit(attributes, ATTR_BOLD, value != 0);
            else if (word == "i") attributes = setBit(attributes, ATTR_ITALIC, value != 0);
            else if (word == "ul") attributes = setBit(attributes, ATTR_UNDERLINE, value != 0);
            else if (word == "ulnone") attributes = setBit(attributes, ATTR_UNDERLINE, false);
            else if (word == "super") attributes = setBit(attributes, ATTR_SUPERSCRIPT, true);
            else if (word == "sub") attributes = setBit(attributes, ATTR_SUBSCRIPT, true);
            else if (word == "nosupersub") attributes &= static_cast<uint8_t>(~(ATTR_SUPERSCRIPT | ATTR_SUBSCRIPT));
            else if (word == "tab") {
                openParagraph(destination);
                tally_.tab();
            } else if (word == "line") {
                openParagraph(destination);
                tally_.lineBreak();
            } else if (word == "uc") unicodeSkip = static_cast<int>(value);
            else if (word == "u") {
                std::string utf8;
                appendCodePoint(utf8, static_cast<uint32_t>(value < 0 ? value + 65536 : value));
                emit(destination, utf8, attributes, bodyText);
                // Set after the character itself is handed on, so the skip falls on its fallback
                // and not on the character.
                pendingSkip = unicodeSkip;
            }
        }
        // The last paragraph may end with the file instead of a \par, and would otherwise not be
        // counted.
        endParagraphIfOpen();
        tally_.finish();
    }

    uint64_t blocks_ = 0, headerLines_ = 0, footerLines_ = 0;

private:
    enum class Destination : uint8_t { Body, Header, Footer, Skip };

    static uint8_t setBit(uint8_t attributes, uint8_t bit, bool on) {
        return on ? attributes | bit : attributes & static_cast<uint8_t>(~bit);
    }
    // A paragraph opens at its first text, tab, line break, page number or \par, not at \pard:
    // alignment and page break come as control words in between and must be known by then.
    void openParagraph(Destination d) {
        if (open_) return;
        open_ = true;
        blockParagraph_ = d == Destination::Header || d == Destination::Footer;
        if (breakBefore_ && !blockParagraph_) tally_.pageBreak();
        // Used once; paragraphs that follow without a \pard keep the alignment but count no
        // further page break.
        breakBefore_ = false;
        tally_.startParagraph(alignment_, blockParagraph_);
    }
    void endParagraphIfOpen() {
        if (!open_) return;
        tally_.endParagraph();
        open_ = false;
    }
    // The one way of text into the tally: skipped destinations end here, and the body's text is
    // also kept for the search for placeholders.
    void emit(Destination d, std::string_view utf8, uint8_t attributes, std::string &bodyText) {
        if (d == Destination::Skip || utf8.empty()) return;
        openParagraph(d);
        tally_.text(utf8, attributes);
        if (d == Destination::Body) bodyText.append(utf8);
    }

    std::string_view s_;
    Tally tally_;
    CodePageDecoder decoder_;
    Alignment alignment_ = Alignment::Left;
    bool breakBefore_ = false, open_ = false, blockParagraph_ = false;
};

void readRtf(std::string_view bytes, ReadBack &rb) {
    RtfReader reader(bytes, rb.found);
    std::string bodyText;
    reader.read(bodyText);
    // The tally does not count blocks or their lines, so the reader's own counters are put in
    // beside its results.
    rb.found.at(Property::RunningBlocks) = reader.blocks_;
    rb.found.at(Property::HeaderLines) = reader.headerLines_;
    rb.found.at(Property::FooterLines) = reader.footerLines_;
    carryPaged(rb, bodyText);
}

// --- ODT and DOCX: the XML parts of an archive

struct ParagraphStyle {
    Alignment alignment = Alignment::Left;
    bool breakBefore = false;
};

// Reads the paragraphs of one part of an ODT or DOCX file into the tally.
class OfficeReader final : public XmlEvents {
public:
    enum class Kind { Odt, Docx };
    // Tally, text and styles are held by reference and must outlive the reader. One tally serves
    // the readers of the body and of both blocks, while paragraphs counts for this part alone.
    OfficeReader(Kind kind, Tally &tally, bool block, std::string &bodyText,
                 const std::map<std::string, ParagraphStyle> &styles)
        : kind_(kind), tally_(tally), block_(block), bodyText_(bodyText), styles_(styles) {}

    void tag(const Tag &t) override { kind_ == Kind::Odt ? odt(t) : docx(t); }
    void text(std::string_view utf8) override {
        // Outside a paragraph the text is just the layout of the XML; with skip_ above 0 it is the
        // digits of a page-number field.
        if (!inText_ || skip_ > 0) return;
        tally_.text(utf8, attributes_);
        if (!block_) bodyText_.append(utf8);
    }
    // Includes empty paragraphs, unlike the tally's count: a running block holds one paragraph for
    // each of its lines, blank ones too.
    uint64_t paragraphs = 0;

private:
    void odt(const Tag &t) {
        if (t.name == "text:p" || t.name == "text:h") {
            if (t.end) {
                if (inText_) end();
                return;
            }
            // A paragraph without a style name, or with one not in the map, stays left-aligned
            // with no break before it.
            ParagraphStyle style;
            if (const std::string *name = t.attribute("text:style-name"))
                if (auto it = styles_.find(*name); it != styles_.end()) style = it->second;
            begin(style);
            // No end tag follows an empty element, so it is ended at once and still counts in
            // paragraphs.
            if (t.empty) end();
            return;
        }
        if (!inText_) return;
        if (t.name == "text:span") {
            if (t.end) {
                // Gives back what held outside the span, so after a bold span inside an italic one
                // the text is italic again.
                attributes_ = spanStack_.empty() ? 0 : spanStack_.back();
                if (!spanStack_.empty()) spanStack_.pop_back();
                return;
            }
            spanStack_.push_back(attributes_);
            // Added to the attributes already set, as a nested span keeps those of the span around
            // it.
            if (const std::string *name = t.attribute("text:style-name")) attributes_ |= odtAttributes(*name);
            if (t.empty) attributes_ = spanStack_.back(), spanStack_.pop_back();
            return;
        }
        if (t.name == "text:tab") tally_.tab();
        else if (t.name == "text:line-break") tally_.lineBreak();
        else if (t.name == "text:s") {
            // Stands for a run of blanks. How many there are does not matter, since blanks do not
            // count as characters; they just part words.
            tally_.gap();
        } else if (t.name == "text:page-number") {
            if (t.end) {
                --skip_;
            } else {
                tally_.pageNumber();
                // The content of the field is skipped until its end tag. An empty element has no
                // end tag, and raising the count for it would silence the rest of the part.
                if (!t.empty) ++skip_;
            }
        }
    }
    static uint8_t odtAttributes(std::string_view name) {
        constexpr std::pair<std::string_view, uint8_t> names[] = {
            {"Bold", ATTR_BOLD}, {"Italic", ATTR_ITALIC}, {"Underline", ATTR_UNDERLINE},
            {"Superscript", ATTR_SUPERSCRIPT}, {"Subscript", ATTR_SUBSCRIPT}};
        uint8_t bits = 0;
        while (!name.empty()) {
            // The names are lists joined by "_". "Bold_Italic" is cut at 4 for "Bold", then 5
            // bytes are dropped and "Italic" is left. A piece must match in full, so other style
            // names give no attributes.
            const std::size_t cut = std::min(name.size(), name.find('_'));
            for (const auto &[n, bit] : names)
                if (name.substr(0, cut) == n) bits |= bit;
            name.remove_prefix(std::min(name.size(), cut + 1));
        }
        return bits;
    }

    void docx(const Tag &t) {
        const std::string &n = t.name;
        if (n == "w:p") {
            if (t.end || t.empty) {
                // A paragraph that held no run or field has not begun yet; it begins here so that
                // a blank line of a block is counted.
                if (!inText_) begin(pending_);
                end();
                return;
            }
            // The paragraph does not begin in the tally yet: its properties follow in w:pPr, and
            // the first run or field begins it with what was gathered.
            pending_ = ParagraphStyle{};
            inText_ = false;
            return;
        }
        if (n == "w:pPr") {
            inProperties_ = !t.end && !t.empty;
            return;
        }
        // Everything inside w:pPr stops here. It holds w:tab elements that define tab stops, not
        // tab steps, and a w:rPr for the paragraph mark, and neither may reach the tests for runs
        // below.
        if (inProperties_) {
            if (n == "w:jc" && !t.end) {
                const std::string *v = t.attribute("w:val");
                pending_.alignment = v && *v == "center" ? Alignment::Centre
                                     : v && (*v == "right" || *v == "end") ? Alignment::Right
                                                                          : Alignment::Left;
            } else if (n == "w:pageBreakBefore") {
                pending_.breakBefore = true;
            }
            return;
        }
        if (n == "w:r" && !t.end) {
            if (!inText_) begin(pending_);
            // A run carries its own full set of attributes; nothing is taken over from the run
            // before it.
            attributes_ = 0;
            runProperties_ = false;
            return;
        }
        if (n == "w:rPr") {
            runProperties_ = !t.end && !t.empty;
            return;
        }
        if (runProperties_) {
            const std::string *v = t.attribute("w:val");
            // An element without a value switches its attribute on, as "<w:b/>" does; these values
            // switch it off, "none" being the one for underline.
            const bool off = v && (*v == "0" || *v == "false" || *v == "none");
            if (n == "w:b" && !off) attributes_ |= ATTR_BOLD;
            else if (n == "w:i" && !off) attributes_ |= ATTR_ITALIC;
            else if (n == "w:u" && !off) attributes_ |= ATTR_UNDERLINE;
            else if (n == "w:vertAlign" && v && *v == "superscript") attributes_ |= ATTR_SUPERSCRIPT;
            else if (n == "w:vertAlign" && v && *v == "subscript") attributes_ |= ATTR_SUBSCRIPT;
            return;
        }
        // A field may stand directly in the paragraph before its first run, as when a footer
        // begins with its page number.
        if (n == "w:fldSimple" && !t.end && !inText_) begin(pending_);
        if (!inText_) return;
        if (n == "w:tab") tally_.tab();
        else if (n == "w:br") {
            const std::string *type = t.attribute("w:type");
            // The one element serves both breaks; without the type "page" it ends a line inside
            // the paragraph.
            if (type && *type == "page") tally_.pageBreak();
            else tally_.lineBreak();
        } else if (n == "w:fldSimple") {
            if (t.end) {
                --skip_;
            } else {
                tally_.pageNumber();
                if (!t.empty) ++skip_;
            }
        }
    }

    void begin(const ParagraphStyle &style) {
        if (inText_) return;
        // Comes before startParagraph so that the paragraph is the first of the new page. Inside a
        // running block the property starts no page.
        if (style.breakBefore && !block_) tally_.pageBreak();
        tally_.startParagraph(style.alignment, block_);
        inText_ = true;
        attributes_ = 0;
        spanStack_.clear();
    }
    void end() {
        tally_.endParagraph();
        inText_ = false;
        ++paragraphs;
    }

    Kind kind_;
    Tally &tally_;
    bool block_;
    std::string &bodyText_;
    const std::map<std::string, ParagraphStyle> &styles_;
    bool inText_ = false, inProperties_ = false, runProperties_ = false;
    ParagraphStyle pending_;
    uint8_t attributes_ = 0;
    std::vector<uint8_t> spanStack_;
    // A depth, raised by a page-number field and lowered by its end tag. Text inside counts for
    // nothing, but the tags there are still read.
    int skip_ = 0;
};

// The paragraph styles of an ODT part: their alignment and page breaks.
class OdtStyles final : public XmlEvents {
public:
    void tag(const Tag &t) override {
        if (t.name == "style:style" && !t.end) {
            const std::string *name = t.attribute("style:name");
            // Names the style that the paragraph properties after it belong to. A style without a
            // name leaves it empty, and its properties are then passed over.
            current_ = name ? *name : std::string();
        } else if (t.name == "style:paragraph-properties" && !current_.empty()) {
            // Takes up the entry if the name is there already, so a second part changes just the
            // properties it states.
            ParagraphStyle &s = styles[current_];
            if (const std::string *a = t.attribute("fo:text-align"))
                s.alignment = *a == "center" ? Alignment::Centre : (*a == "end" || *a == "right") ? Alignment::Right : Alignment::Left;
            if (const std::string *b = t.attribute("fo:break-before"); b && *b == "page") s.breakBefore = true;
        }
    }
    // Styles are told by tags and attributes alone, but the base class asks for the method.
    void text(std::string_view) override {}
    std::map<std::string, ParagraphStyle> styles;

private:
    std::string current_;
};

// The header and footer of the master page, each as a part of its own.
std::string_view between(std::string_view s, std::string_view open, std::string_view close) {
    // The result takes in both marks and is a view into s, which must outlive it. The opening mark
    // may lack its ">", so that a tag with attributes is found too. Either mark missing gives an
    // empty view.
    const std::size_t start = s.find(open);
    if (start == std::string_view::npos) return {};
    const std::size_t end = s.find(close, start);
    if (end == std::string_view::npos) return {};
    return s.substr(start, end + close.size() - start);
}

void readOdt(std::string_view bytes, ReadBack &rb) {
    std::string content, styles;
    // On failure it returns before a kind is marked as carried; the reason stays in rb.failure.
    if (!readZipEntry(bytes, "content.xml", content, rb.failure) || !readZipEntry(bytes, "styles.xml", styles, rb.failure))
        return;
    // The writer keeps the paragraph styles in styles.xml; a reader takes those of both parts.
    OdtStyles named;
    parseXml(styles, named);
    // Read after styles.xml, so where both parts set a property of the same style, the one in
    // content.xml holds. Both must be read before the body, which looks its styles up.
    parseXml(content, named);
    Tally tally(rb.found);
    // blockText is there because the reader needs a target; with block set it appends nothing to
    // it.
    std::string bodyText, blockText;
    OfficeReader body(OfficeReader::Kind::Odt, tally, false, bodyText, named.styles);
    parseXml(between(content, "<office:text", "</office:text>"), body);
    const std::string_view master = between(styles, "<office:master-styles", "</office:master-styles>");
    for (const auto &[open, close, lines] :
         {std::tuple{"<style:header>", "</style:header>", Property::HeaderLines},
          std::tuple{"<style:footer>", "</style:footer>", Property::FooterLines}}) {
        const std::string_view part = between(master, open, close);
        // An absent header or footer is no failure: the document simply has one running block
        // fewer.
        if (part.empty()) continue;
        OfficeReader block(OfficeReader::Kind::Odt, tally, true, blockText, named.styles);
        parseXml(part, block);
        ++rb.found.at(Property::RunningBlocks);
        // Each paragraph of the block is one line, so the count of paragraphs is that of its
        // lines.
        rb.found.at(lines) = block.paragraphs;
    }
    tally.finish();
    carryPaged(rb, bodyText);
}

void readDocx(std::string_view bytes, ReadBack &rb) {
    std::string document;
    if (!readZipEntry(bytes, "word/document.xml", document, rb.failure)) return;
    // DOCX paragraphs carry their properties themselves, so there are no styles to look up. It is
    // a named object because the readers keep a reference to it.
    const std::map<std::string, ParagraphStyle> none;
    Tally tally(rb.found);
    std::string bodyText, blockText;
    OfficeReader body(OfficeReader::Kind::Docx, tally, false, bodyText, none);
    parseXml(between(document, "<w:body>", "</w:body>"), body);
    for (const auto &[name, lines] : {std::pair{"word/header1.xml", Property::HeaderLines},
                                      std::pair{"word/footer1.xml", Property::FooterLines}}) {
        std::string part, failure;
        // Uses a failure text of its own: a document without a header or footer lacks the part,
        // and that must not show up in rb.failure.
        if (!readZipEntry(bytes, name, part, failure)) continue;
        OfficeReader block(OfficeReader::Kind::Docx, tally, true, blockText, none);
        parseXml(part, block);
        ++rb.found.at(Property::RunningBlocks);
        rb.found.at(lines) = block.paragraphs;
    }
    tally.finish();
    carryPaged(rb, bodyText);
}

// Low byte first, as zip stores its numbers: 0x50 0x4B gives 0x4B50. The casts keep bytes from
// 0x80 on from turning negative. The caller must see to it that both bytes lie inside s.
uint32_t get16(std::string_view s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8;
}
uint32_t get32(std::string_view s, std::size_t at) { return get16(s, at) | get16(s, at + 2) << 16; }

}  // namespace

bool readZipEntry(std::string_view archive, std::string_view name, std::string &out, std::string &failure) {
    // The end of the central directory: the last signature in the archive's last 64 KiB.
    constexpr std::size_t END_BYTES = 22;
    // Also keeps the subtraction below from wrapping around on a short input.
    if (archive.size() < END_BYTES) {
        failure = "not a zip archive: too short";
        return false;
    }
    // Searches backwards from the last place the record fits, which is where it stands when the
    // archive has no comment.
    std::size_t end = archive.size() - END_BYTES;
    // The record is followed by a comment of at most 65535 bytes, and 22 + 65535 = 65557, so it
    // cannot start earlier than that.
    const std::size_t floor = archive.size() > 65557 ? archive.size() - 65557 : 0;
    while (get32(archive, end) != 0x06054b50u) {
        // Tested before the step back, so end does not pass below the floor, nor below 0 in a
        // small archive.
        if (end == floor) {
            failure = "not a zip archive: no end of its central directory";
            return false;
        }
        --end;
    }
    // The record gives the number of entries at offset 10 and, at offset 16, where the central
    // directory starts.
    const std::size_t entries = get16(archive, end + 10);
    std::size_t at = get32(archive, end + 16);
    for (std::size_t e = 0; e < entries; ++e) {
        // The fixed part of an entry has 46 bytes. A broken or cut-off directory ends the search,
        // which then reports the name as not found.
        if (at + 46 > archive.size() || get32(archive, at) != 0x02014b50u) break;
        // Sizes are taken from the directory, because a local header may hold zeros where the
        // writer learnt them only after the data.
        const uint32_t method = get16(archive, at + 10), compressed = get32(archive, at + 20), size = get32(archive, at + 24);
        const std::size_t nameLength = get16(archive, at + 28), extra = get16(archive, at + 30), comment = get16(archive, at + 32);
        const std::size_t local = get32(archive, at + 42);
        if (at + 46 + nameLength > archive.size()) break;
        const std::string_view entryName = archive.substr(at + 46, nameLength);
        // Moves on to the next entry before the names are compared, so that continue finds it in
        // place; the fields needed from this one have been read.
        at += 46 + nameLength + extra + comment;
        if (entryName != name) continue;
        if (local + 30 > archive.size() || get32(archive, local) != 0x04034b50u) break;
        // The local header has name and extra fields of its own, and its extra field may differ in
        // length from the directory's, so the start of the data is worked out from the local
        // lengths.
        const std::size_t data = local + 30 + get16(archive, local + 26) + get16(archive, local + 28);
        if (data + compressed > archive.size()) break;
        const std::string_view stored = archive.substr(data, compressed);
        if (method == 0) {
            out.assign(stored);
            return true;
        }
        if (method != 8) {
            failure = std::string(name) + ": compressed by a method other than deflate";
            return false;
        }
        // Given its full size before inflating, since zlib writes straight into the string's
        // memory.
        out.assign(size, '\0');
        z_stream z{};
        // Negative window bits mean raw deflate data: zip stores them without the header and
        // checksum of zlib's own format.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            failure = "zlib cannot be set up";
            return false;
        }
        // The cast is there because next_in is commonly declared without const; inflate reads its
        // input and does not write to it.
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stored.data()));
        z.avail_in = static_cast<uInt>(stored.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        // Input and room for the output are both complete, so one call with Z_FINISH has to reach
        // the end of the data.
        const int result = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        // Both tests are needed: the data must come to their proper end, and must fill exactly the
        // size the directory gives. After a failure out may hold part of the content, so callers
        // go by the return value.
        if (result != Z_STREAM_END || z.total_out != size) {
            failure = std::string(name) + ": its compressed data are broken";
            return false;
        }
        return true;
    }
    failure = "the archive holds no " + std::string(name);
    return false;
}

// The source's properties serve HTML alone, to tell the running blocks from the body; the other
// formats are read without knowing what is expected.
ReadBack readExport(Format format, std::string_view bytes, const Properties &source) {
    ReadBack rb;
    switch (format) {
    case Format::Stream:
        rb.found = countProperties(bytes);
        // A stream is counted by the same code as the source, so no kind is lost in it.
        rb.carried.fill(true);
        break;
    case Format::Text: readText(bytes, rb); break;
    case Format::Html: readHtml(bytes, source, rb); break;
    case Format::Rtf: readRtf(bytes, rb); break;
    case Format::Markdown: readMarkdown(bytes, rb); break;
    case Format::Odt: readOdt(bytes, rb); break;
    case Format::Docx: readDocx(bytes, rb); break;
    }
    // Clears what a reader tallied on the way but its format cannot vouch for, such as the lines
    // taken as paragraphs in plain text or the page numbers repeated on every HTML page.
    for (std::size_t k = 0; k < PROPERTY_KINDS; ++k)
        if (!rb.carried[k]) rb.found.values[k] = 0;
    return rb;
}

}  // namespace ztkf
