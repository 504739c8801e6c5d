// Writes a document as an OpenDocument text file, a ZIP of XML parts made in one pass.
#include "export/odt_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/byte_scan.h"
#include "export/layout.h"
#include "export/xml_text.h"
#include "export/zip_writer.h"

namespace ztkf {

namespace {

// Lengths go out in points, counted here in tenths so that they stay exact: ten characters
// and six lines an inch make 7.2 and 12 points.
constexpr int TENTHS_PER_COLUMN = 72;
constexpr int TENTHS_PER_LINE = 120;

// A broken stream could give every paragraph a layout of its own; past this many paragraph
// styles the paragraphs take the plain style of their alignment.
constexpr std::size_t MAX_PARAGRAPH_STYLES = 10000;

// content.xml is handed to the compressor in pieces of about this size, not per paragraph.
constexpr std::size_t CONTENT_PIECE = 32 * 1024;

constexpr std::string_view MIME_TYPE = "application/vnd.oasis.opendocument.text";

constexpr std::string_view NAMESPACES =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " office:version=\"1.2\"";

void appendNumber(std::string &out, long value) {
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

void appendLength(std::string &out, long tenths) {
    if (tenths < 0) {
        out += '-';
        tenths = -tenths;
    }
    appendNumber(out, tenths / 10);
    if (tenths % 10 != 0) {
        out += '.';
        out += static_cast<char>('0' + tenths % 10);
    }
    out += "pt";
}

void appendAttribute(std::string &out, std::string_view name, long tenths) {
    out += ' ';
    out += name;
    out += "=\"";
    appendLength(out, tenths);
    out += '"';
}

const char *alignmentValue(Alignment a) {
    switch (a) {
    case Alignment::Centre: return "center";
    case Alignment::Right: return "end";
    case Alignment::Justify: return "justify";
    default: return "start";
    }
}

// The text styles, one per combination of attributes, named after them.
constexpr std::size_t ATTRIBUTE_COMBINATIONS = 32;

struct AttributeStyle {
    uint8_t bit;
    const char *name;
    const char *properties;
};

constexpr AttributeStyle attributeStyles[] = {
    {ATTR_BOLD, "Bold", " fo:font-weight=\"bold\""},
    {ATTR_ITALIC, "Italic", " fo:font-style=\"italic\""},
    {ATTR_UNDERLINE, "Underline",
     " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\""
     " style:text-underline-color=\"font-color\""},
    {ATTR_SUPERSCRIPT, "Superscript", " style:text-position=\"super 58%\""},
    {ATTR_SUBSCRIPT, "Subscript", " style:text-position=\"sub 58%\""},
};

// One text position holds either: superscript wins, as it comes first.
uint8_t carriedAttributes(uint8_t attributes) {
    attributes &= ATTRIBUTE_COMBINATIONS - 1;
    if ((attributes & ATTR_SUPERSCRIPT) && (attributes & ATTR_SUBSCRIPT)) attributes &= ~ATTR_SUBSCRIPT;
    return attributes;
}

void appendAttributeStyleName(std::string &out, uint8_t attributes) {
    bool first = true;
    for (const AttributeStyle &a : attributeStyles) {
        if (!(attributes & a.bit)) continue;
        if (!first) out += '_';
        out += a.name;
        first = false;
    }
}

// What a paragraph style says. Indents count in columns from the page's margins, tab stops
// in columns from the paragraph's left indent, where a reader measures them from.
struct ParagraphFormat {
    Alignment alignment = Alignment::Left;
    int leftIndent = 0, rightIndent = 0;
    int spacing = 1;
    bool breakBefore = false;
    std::vector<TabStop> stops;  // ascending

    bool plain() const { return leftIndent == 0 && rightIndent == 0 && spacing <= 1 && stops.empty(); }
};

// The key of a format in the table of styles: each field, written out.
void appendKey(std::string &key, const ParagraphFormat &f) {
    key += static_cast<char>('0' + static_cast<int>(f.alignment));
    key += f.breakBefore ? 'b' : '-';
    appendNumber(key, f.leftIndent);
    key += ',';
    appendNumber(key, f.rightIndent);
    key += ',';
    appendNumber(key, f.spacing);
    for (const TabStop &stop : f.stops) {
        key += stop.decimal ? 'd' : 't';
        appendNumber(key, stop.column);
    }
}

void appendParagraphStyle(std::string &out, std::size_t index, const ParagraphFormat &f) {
    out += "<style:style style:name=\"P";
    appendNumber(out, static_cast<long>(index + 1));
    out += "\" style:family=\"paragraph\"><style:paragraph-properties fo:text-align=\"";
    out += alignmentValue(f.alignment);
    out += '"';
    if (f.leftIndent != 0) appendAttribute(out, "fo:margin-left", long{f.leftIndent} * TENTHS_PER_COLUMN);
    if (f.rightIndent != 0) appendAttribute(out, "fo:margin-right", long{f.rightIndent} * TENTHS_PER_COLUMN);
    if (f.spacing > 1) appendAttribute(out, "style:line-height-at-least", long{f.spacing} * TENTHS_PER_LINE);
    if (f.breakBefore) out += " fo:break-before=\"page\"";
    if (f.stops.empty()) {
        out += "/></style:style>\n";
        return;
    }
    out += "><style:tab-stops>";
    for (const TabStop &stop : f.stops) {
        out += "<style:tab-stop";
        appendAttribute(out, "style:position", long{stop.column} * TENTHS_PER_COLUMN);
        if (stop.decimal) out += " style:type=\"char\" style:char=\".\"";
        out += "/>";
    }
    out += "</style:tab-stops></style:paragraph-properties></style:style>\n";
}

class OdtWriter final : public DocumentWriter {
public:
    OdtWriter(OutputSink &out, LossCounts &losses) : DocumentWriter(out, losses), zip_(out) {}

    void begin(const DocumentLayout &layout) override {
        doc_ = &layout;
        // The media type first and stored, so that a reader finds it at a fixed offset.
        zip_.storedEntry("mimetype", MIME_TYPE);
        zip_.beginEntry("content.xml");
        content_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content";
        content_ += NAMESPACES;
        content_ += "><office:body><office:text>\n";
    }

    void pageStart(int number) override { firstOfPage_ = number > 1; }

    void paragraph(const Paragraph &p, int) override {
        const int start = lineStartColumn(p);
        startText();
        for (std::size_t k = 0; k < p.lines.lineCount(); ++k) {
            const LineView line = p.lines.line(k);
            const LineEnds ends = plainLineEnds(line);
            if (joinNeedsBlank(before_, ends)) blanks(1);
            if (!ends.empty) before_ = ends;
            runs(line, p.tabs, start);
        }
        format_.alignment = p.alignment;
        format_.leftIndent = start - doc_->leftMargin;
        format_.rightIndent = doc_->rightMargin - p.rightMargin;
        format_.spacing = p.spacing;
        format_.breakBefore = firstOfPage_;
        setStops(p.tabs, start);
        firstOfPage_ = false;
        appendParagraph(content_);
        if (content_.size() >= CONTENT_PIECE) flushContent();
    }

    void pageEnd(int) override {}

    void end() override {
        content_ += "</office:text></office:body></office:document-content>\n";
        flushContent();
        zip_.endEntry();
        // The blocks name paragraph styles too, so they are made before the styles go out.
        std::string header, footer;
        if (doc_->header.present) header = block("header", doc_->header);
        if (doc_->footer.present) footer = block("footer", doc_->footer);
        writeStyles(header, footer);
        writeMeta();
        writeManifest();
        zip_.finish();
    }

    std::string failure() const override { return zip_.failed() ? zip_.problem() : std::string(); }

private:
    void flushContent() {
        zip_.write(content_);
        content_.clear();
    }

    // --- the text of a paragraph, into body_

    void startText() {
        body_.clear();
        before_ = {};
        extraStops_.clear();
        tabSteps_ = 0;
        afterCharacter_ = false;
    }

    // A reader collapses blanks in text and drops them at the start of a paragraph: a blank
    // stays one only right after a character, every other goes as text:s.
    void blanks(int n) {
        if (n <= 0) return;
        if (afterCharacter_) {
            body_ += ' ';
            --n;
        }
        if (n == 1) {
            body_ += "<text:s/>";
        } else if (n > 1) {
            body_ += "<text:s text:c=\"";
            appendNumber(body_, n);
            body_ += "\"/>";
        }
        afterCharacter_ = false;
    }

    void text(std::string_view utf8) {
        while (!utf8.empty()) {
            const std::size_t blank = std::min(utf8.size(), utf8.find(' '));
            if (blank > 0 && appendXmlText(body_, utf8.substr(0, blank))) afterCharacter_ = true;
            utf8.remove_prefix(blank);
            std::size_t word = 0;
            while (word < utf8.size() && utf8[word] == ' ') ++word;
            blanks(static_cast<int>(word));
            utf8.remove_prefix(word);
        }
    }

    void tab() {
        body_ += "<text:tab/>";
        ++tabSteps_;
        afterCharacter_ = false;
    }

    void openSpan(uint8_t attributes) {
        const uint8_t carried = carriedAttributes(attributes);
        losses_.addAttributes(attributes, carried);
        if (carried == 0) return;
        textStylesUsed_[carried] = true;
        body_ += "<text:span text:style-name=\"";
        appendAttributeStyleName(body_, carried);
        body_ += "\">";
    }

    void closeSpan(uint8_t attributes) {
        if (carriedAttributes(attributes) != 0) body_ += "</text:span>";
    }

    // The runs of a line. Every tab step goes to a declared stop: the ones in force, and, for
    // steps past the last of them, the default stop the step reaches, added to extraStops_.
    void runs(const LineView &line, const std::vector<TabStop> &tabs, int start) {
        int column = start;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Run &run = line[i];
            switch (run.kind) {
            case RunKind::Text:
                openSpan(run.attributes);
                text(line.text(run));
                closeSpan(run.attributes);
                column += static_cast<int>(characterCount(line.text(run)));
                break;
            case RunKind::Tab: {
                const int n = tabBlanks(run, tabs, column, doc_->leftMargin);
                if (run.decimal && run.blanks > 0) {
                    // Blanks in front of a number whose point stands on a decimal stop: as
                    // many steps as reach that stop, or the blanks when no decimal stop is there.
                    const int steps = decimalTabSteps(line, i, tabs, column, n);
                    if (steps == 0) blanks(n);
                    for (int s = 0; s < steps; ++s) tab();
                } else {
                    if (const int stop = stopToDeclare(run, tabs, column, doc_->leftMargin); stop > 0)
                        extraStops_.push_back(stop);
                    tab();
                }
                column += n;
                break;
            }
            case RunKind::PageNumber:
                openSpan(run.attributes);
                body_ += "<text:page-number text:select-page=\"current\">1</text:page-number>";
                afterCharacter_ = false;
                closeSpan(run.attributes);
                column += 1;
                break;
            default: {
                // Retained text stands as typed; the others are placeholders for what the
                // document pulls in or sends, set apart in italics.
                const uint8_t attributes = run.attributes | (run.kind == RunKind::Retained ? 0 : ATTR_ITALIC);
                shown_ = placeholderText(run, line.text(run));
                openSpan(attributes);
                text(shown_);
                closeSpan(attributes);
                column += static_cast<int>(characterCount(shown_));
                break;
            }
            }
        }
    }

    // The stops in force right of where the lines start, and those the steps past them reach,
    // from the paragraph's left indent.
    void setStops(const std::vector<TabStop> &tabs, int start) {
        format_.stops.clear();
        declaredStops(tabs, extraStops_, declared_);
        for (const TabStop &stop : declared_)
            if (stop.column > start) format_.stops.push_back({stop.column - start, stop.decimal});
    }

    // --- paragraph styles

    // The style of format_, made when it is new; past the cap, the plain style of its
    // alignment and page break, with what that leaves out counted.
    std::size_t styleOfFormat() {
        key_.clear();
        appendKey(key_, format_);
        if (const auto found = styleIndex_.find(key_); found != styleIndex_.end()) return found->second;
        if (styles_.size() >= MAX_PARAGRAPH_STYLES && !format_.plain()) {
            if (format_.leftIndent != 0 || format_.rightIndent != 0) losses_.add(Loss::Indent);
            if (format_.spacing > 1) losses_.add(Loss::LineSpacing);
            if (!format_.stops.empty() && tabSteps_ > 0) losses_.add(Loss::TabStop, static_cast<uint64_t>(tabSteps_));
            format_.leftIndent = format_.rightIndent = 0;
            format_.spacing = 1;
            format_.stops.clear();
            key_.clear();
            appendKey(key_, format_);
            if (const auto found = styleIndex_.find(key_); found != styleIndex_.end()) return found->second;
        }
        styles_.push_back(format_);
        styleIndex_.emplace(key_, styles_.size() - 1);
        return styles_.size() - 1;
    }

    // The paragraph of format_ and body_.
    void appendParagraph(std::string &out) {
        out += "<text:p text:style-name=\"P";
        appendNumber(out, static_cast<long>(styleOfFormat() + 1));
        if (body_.empty()) {
            out += "\"/>\n";
            return;
        }
        out += "\">";
        out += body_;
        out += "</text:p>\n";
    }

    // --- the parts after the text

    std::string block(const char *element, const RunningBlock &b) {
        std::string xml = std::string("<style:") + element + ">";
        for (std::size_t k = 0; k < b.lines.lineCount(); ++k) {
            startText();
            runs(b.lines.line(k), {}, b.leftMargin);
            format_.alignment = b.alignment;
            format_.leftIndent = b.leftMargin - doc_->leftMargin;
            format_.rightIndent = doc_->rightMargin - b.rightMargin;
            format_.spacing = 1;
            format_.breakBefore = false;
            setStops({}, b.leftMargin);
            appendParagraph(xml);
        }
        return xml + "</style:" + element + ">";
    }

    void writeStyles(const std::string &header, const std::string &footer) {
        const int pageLines = doc_->pageLength > 0 ? doc_->pageLength : 66;
        const long top = long{std::clamp(doc_->topMargin, 0, pageLines / 2)} * TENTHS_PER_LINE;
        const long bottom = long{std::clamp(doc_->bottomMargin, 0, pageLines / 2)} * TENTHS_PER_LINE;
        const int paper = paperColumns(*doc_);
        // A header stands in the upper half of the top margin and takes the rest of it, so the
        // text starts where the margin ends; the footer likewise in the bottom margin.
        const long headerAt = header.empty() ? top : top / 2, footerAt = footer.empty() ? bottom : bottom / 2;

        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles";
        xml += NAMESPACES;
        xml += ">\n<office:font-face-decls><style:font-face style:name=\"Courier New\" svg:font-family=\"&apos;Courier "
               "New&apos;\" style:font-family-generic=\"modern\" style:font-pitch=\"fixed\"/></office:font-face-decls>\n";
        xml += "<office:styles>\n<style:default-style style:family=\"paragraph\"><style:paragraph-properties";
        appendAttribute(xml, "style:tab-stop-distance", long{DEFAULT_TAB_INTERVAL} * TENTHS_PER_COLUMN);
        xml += "/><style:text-properties style:font-name=\"Courier New\" fo:font-size=\"12pt\"/></style:default-style>\n";
        for (std::size_t k = 0; k < styles_.size(); ++k) appendParagraphStyle(xml, k, styles_[k]);
        for (std::size_t bits = 1; bits < ATTRIBUTE_COMBINATIONS; ++bits) {
            if (!textStylesUsed_[bits]) continue;
            xml += "<style:style style:name=\"";
            appendAttributeStyleName(xml, static_cast<uint8_t>(bits));
            xml += "\" style:family=\"text\"><style:text-properties";
            for (const AttributeStyle &a : attributeStyles)
                if (bits & a.bit) xml += a.properties;
            xml += "/></style:style>\n";
        }
        xml += "</office:styles>\n<office:automatic-styles><style:page-layout style:name=\"Page\">"
               "<style:page-layout-properties";
        appendAttribute(xml, "fo:page-width", long{paper} * TENTHS_PER_COLUMN);
        appendAttribute(xml, "fo:page-height", long{pageLines} * TENTHS_PER_LINE);
        appendAttribute(xml, "fo:margin-top", headerAt);
        appendAttribute(xml, "fo:margin-bottom", footerAt);
        appendAttribute(xml, "fo:margin-left", long{std::max(0, doc_->leftMargin)} * TENTHS_PER_COLUMN);
        appendAttribute(xml, "fo:margin-right", long{std::max(0, paper - doc_->rightMargin)} * TENTHS_PER_COLUMN);
        xml += " style:print-orientation=\"portrait\"/>";
        if (!header.empty()) {
            xml += "<style:header-style><style:header-footer-properties";
            appendAttribute(xml, "fo:min-height", top - headerAt);
            xml += " fo:margin-bottom=\"0pt\"/></style:header-style>";
        }
        if (!footer.empty()) {
            xml += "<style:footer-style><style:header-footer-properties";
            appendAttribute(xml, "fo:min-height", bottom - footerAt);
            xml += " fo:margin-top=\"0pt\"/></style:footer-style>";
        }
        xml += "</style:page-layout></office:automatic-styles>\n<office:master-styles>"
               "<style:master-page style:name=\"Standard\" style:page-layout-name=\"Page\">";
        xml += header;
        xml += footer;
        xml += "</style:master-page></office:master-styles>\n</office:document-styles>\n";
        zip_.beginEntry("styles.xml");
        zip_.write(xml);
        zip_.endEntry();
    }

    void writeMeta() {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta"
                          " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                          " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
                          " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.2\">"
                          "<office:meta><meta:generator>ztkf</meta:generator>";
        if (!doc_->title.empty()) {
            xml += "<dc:title>";
            appendXmlText(xml, doc_->title);
            xml += "</dc:title>";
        }
        xml += "</office:meta></office:document-meta>\n";
        zip_.beginEntry("meta.xml");
        zip_.write(xml);
        zip_.endEntry();
    }

    void writeManifest() {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest"
                          " xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
                          " manifest:version=\"1.2\">\n"
                          " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\"";
        xml += MIME_TYPE;
        xml += "\"/>\n";
        for (const char *part : {"content.xml", "styles.xml", "meta.xml"})
            xml += std::string(" <manifest:file-entry manifest:full-path=\"") + part +
                   "\" manifest:media-type=\"text/xml\"/>\n";
        xml += "</manifest:manifest>\n";
        zip_.beginEntry("META-INF/manifest.xml");
        zip_.write(xml);
        zip_.endEntry();
    }

    ZipWriter zip_;
    const DocumentLayout *doc_ = nullptr;
    bool firstOfPage_ = false;  // the next paragraph opens a page after the first

    // Kept from paragraph to paragraph so that their memory is reused.
    std::string content_;  // content.xml not yet handed to the archive
    std::string body_;     // the paragraph's text as XML
    LineEnds before_;  // of the paragraph's last line with text
    std::string shown_;
    std::vector<int> extraStops_;
    std::vector<TabStop> declared_;  // reused
    ParagraphFormat format_;
    std::string key_;
    int tabSteps_ = 0;
    bool afterCharacter_ = false;

    std::vector<ParagraphFormat> styles_;  // style k is named "P" k+1
    std::unordered_map<std::string, std::size_t> styleIndex_;
    std::array<bool, ATTRIBUTE_COMBINATIONS> textStylesUsed_{};
};

}  // namespace

std::unique_ptr<DocumentWriter> makeOdtWriter(OutputSink &out, LossCounts &losses) {
    return std::make_unique<OdtWriter>(out, losses);
}

}  // namespace ztkf
