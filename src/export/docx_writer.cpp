// Writes a document as an Office Open XML word-processing package (.docx).
#include "export/docx_writer.h"

#include <algorithm>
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

// Ten characters and six lines an inch, in twips.
constexpr int TWIPS_PER_COLUMN = 144;
constexpr int TWIPS_PER_LINE = 240;
// The body is handed to the compressor in pieces of about this size, not paragraph by paragraph.
constexpr std::size_t XML_PIECE = 32 * 1024;

constexpr std::string_view XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view WORD_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view RELATIONSHIP_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Ids of the main document's relationships, in its .rels part and in the section's references.
constexpr std::string_view STYLES_ID = "rId1", SETTINGS_ID = "rId2", HEADER_ID = "rId3", FOOTER_ID = "rId4";

void appendNumber(std::string &out, int value) {
    char buf[16];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

void appendTwips(std::string &out, int columns) { appendNumber(out, columns * TWIPS_PER_COLUMN); }

const char *justification(Alignment a) {
    switch (a) {
    case Alignment::Centre: return "center";
    case Alignment::Right: return "right";
    case Alignment::Justify: return "both";
    default: return nullptr;  // left is what a paragraph is without one
    }
}

// A broken stream could give every paragraph stops of its own; past this many styles of stops
// the paragraphs declare theirs themselves.
constexpr std::size_t MAX_TAB_STYLES = 10000;
constexpr std::size_t NO_STYLE = static_cast<std::size_t>(-1);

// Style k holds the k-th set of stops; positions count from the page's left margin.
void appendTabStyleId(std::string &out, std::size_t style) {
    out += "Tabs";
    appendNumber(out, static_cast<int>(style + 1));
}

void appendTabs(std::string &out, const std::vector<TabStop> &stops) {
    if (stops.empty()) return;
    out += "<w:tabs>";
    for (const TabStop &s : stops) {
        out += s.decimal ? "<w:tab w:val=\"decimal\" w:pos=\"" : "<w:tab w:val=\"left\" w:pos=\"";
        appendTwips(out, s.column);
        out += "\"/>";
    }
    out += "</w:tabs>";
}

// The fixed parts of the package.

std::string contentTypes(bool header, bool footer) {
    std::string xml(XML_DECLARATION);
    xml += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/word/document.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
           "<Override PartName=\"/word/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
           "<Override PartName=\"/word/settings.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>";
    if (header)
        xml += "<Override PartName=\"/word/header1.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>";
    if (footer)
        xml += "<Override PartName=\"/word/footer1.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>";
    xml += "<Override PartName=\"/docProps/core.xml\" "
           "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
           "<Override PartName=\"/docProps/app.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
           "</Types>\n";
    return xml;
}

std::string packageRelationships() {
    std::string xml(XML_DECLARATION);
    xml += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
           "Target=\"word/document.xml\"/>"
           "<Relationship Id=\"rId2\" "
           "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
           "Target=\"docProps/core.xml\"/>"
           "<Relationship Id=\"rId3\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
           "Target=\"docProps/app.xml\"/>"
           "</Relationships>\n";
    return xml;
}

std::string documentRelationships(bool header, bool footer) {
    std::string xml(XML_DECLARATION);
    auto relationship = [&](std::string_view id, std::string_view type, std::string_view target) {
        xml += "<Relationship Id=\"";
        xml += id;
        xml += "\" Type=\"";
        xml += RELATIONSHIP_NS;
        xml += '/';
        xml += type;
        xml += "\" Target=\"";
        xml += target;
        xml += "\"/>";
    };
    xml += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    relationship(STYLES_ID, "styles", "styles.xml");
    relationship(SETTINGS_ID, "settings", "settings.xml");
    if (header) relationship(HEADER_ID, "header", "header1.xml");
    if (footer) relationship(FOOTER_ID, "footer", "footer1.xml");
    xml += "</Relationships>\n";
    return xml;
}

// Courier New at 12 points is ten characters an inch; paragraphs have no room after them and
// single spacing unless they say otherwise, as the document's lines had. Then the styles of
// tab stops that the paragraphs name.
std::string styles(const std::vector<std::vector<TabStop>> &tabStyles) {
    std::string xml(XML_DECLARATION);
    xml += "<w:styles xmlns:w=\"";
    xml += WORD_NS;
    xml += "\"><w:docDefaults>"
           "<w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\" w:eastAsia=\"Courier New\" "
           "w:cs=\"Courier New\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/></w:rPr></w:rPrDefault>"
           "<w:pPrDefault><w:pPr><w:widowControl/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"240\" "
           "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
           "</w:docDefaults>"
           "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
           "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
           "<w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/></w:style>";
    for (std::size_t k = 0; k < tabStyles.size(); ++k) {
        xml += "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"";
        appendTabStyleId(xml, k);
        xml += "\"><w:name w:val=\"Tabs ";
        appendNumber(xml, static_cast<int>(k + 1));
        xml += "\"/><w:basedOn w:val=\"Normal\"/><w:pPr>";
        appendTabs(xml, tabStyles[k]);
        xml += "</w:pPr></w:style>";
    }
    xml += "</w:styles>\n";
    return xml;
}

// Default stops every five columns, the document's own; the compatibility mode of current
// readers, so that they lay the text out as they would their own documents.
std::string settings() {
    std::string xml(XML_DECLARATION);
    xml += "<w:settings xmlns:w=\"";
    xml += WORD_NS;
    xml += "\"><w:defaultTabStop w:val=\"";
    appendTwips(xml, DEFAULT_TAB_INTERVAL);
    xml += "\"/><w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
           "w:val=\"15\"/></w:compat></w:settings>\n";
    return xml;
}

std::string coreProperties(const std::string &title) {
    std::string xml(XML_DECLARATION);
    xml += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    if (!title.empty()) {
        xml += "<dc:title>";
        appendXmlText(xml, title);
        xml += "</dc:title>";
    }
    xml += "</cp:coreProperties>\n";
    return xml;
}

std::string appProperties() {
    std::string xml(XML_DECLARATION);
    xml += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
           "<Application>ztkf</Application></Properties>\n";
    return xml;
}

class DocxWriter final : public DocumentWriter {
public:
    DocxWriter(OutputSink &out, LossCounts &losses) : DocumentWriter(out, losses), zip_(out) {}

    void begin(const DocumentLayout &layout) override {
        doc_ = &layout;
        zip_.beginEntry("[Content_Types].xml");
        zip_.write(contentTypes(layout.header.present, layout.footer.present));
        zip_.endEntry();
        zip_.beginEntry("_rels/.rels");
        zip_.write(packageRelationships());
        zip_.endEntry();
        zip_.beginEntry("word/document.xml");
        xml_ = XML_DECLARATION;
        root("w:document");
        xml_ += "<w:body>\n";
    }

    void pageStart(int number) override { firstOfPage_ = number > 1; }

    void paragraph(const Paragraph &p, int) override {
        writeParagraph(p, firstOfPage_);
        firstOfPage_ = false;
        if (xml_.size() >= XML_PIECE) flushXml();
    }

    void pageEnd(int) override {}

    void end() override {
        // A body, like a header, holds at least one paragraph.
        if (paragraphs_ == 0) xml_ += "<w:p/>\n";
        section();
        xml_ += "</w:body></w:document>\n";
        flushXml();
        zip_.endEntry();
        if (doc_->header.present) block("word/header1.xml", "w:hdr", doc_->header);
        if (doc_->footer.present) block("word/footer1.xml", "w:ftr", doc_->footer);
        part("word/styles.xml", styles(tabStyles_));
        part("word/settings.xml", settings());
        part("word/_rels/document.xml.rels", documentRelationships(doc_->header.present, doc_->footer.present));
        part("docProps/core.xml", coreProperties(doc_->title));
        part("docProps/app.xml", appProperties());
        zip_.finish();
    }

    std::string failure() const override { return zip_.problem(); }

private:
    void part(std::string_view name, const std::string &xml) {
        zip_.beginEntry(name);
        zip_.write(xml);
        zip_.endEntry();
    }

    void flushXml() {
        zip_.write(xml_);
        xml_.clear();
    }

    void root(const char *element) {
        xml_ += '<';
        xml_ += element;
        xml_ += " xmlns:w=\"";
        xml_ += WORD_NS;
        xml_ += "\" xmlns:r=\"";
        xml_ += RELATIONSHIP_NS;
        xml_ += "\">";
    }

    // Letter paper widened for a wider text, the margins and page length of the layout, and the
    // running blocks half way into the top and bottom margins.
    void section() {
        const DocumentLayout &d = *doc_;
        const int pageLines = d.pageLength > 0 ? d.pageLength : 66;
        const int top = std::clamp(d.topMargin, 0, pageLines / 2);
        const int bottom = std::clamp(d.bottomMargin, 0, pageLines / 2);
        const int paper = paperColumns(d);
        xml_ += "<w:sectPr>";
        if (d.header.present) reference("w:headerReference", HEADER_ID);
        if (d.footer.present) reference("w:footerReference", FOOTER_ID);
        xml_ += "<w:pgSz w:w=\"";
        appendTwips(xml_, paper);
        xml_ += "\" w:h=\"";
        appendNumber(xml_, pageLines * TWIPS_PER_LINE);
        xml_ += "\"/><w:pgMar w:top=\"";
        appendNumber(xml_, top * TWIPS_PER_LINE);
        xml_ += "\" w:right=\"";
        appendTwips(xml_, std::max(0, paper - d.rightMargin));
        xml_ += "\" w:bottom=\"";
        appendNumber(xml_, bottom * TWIPS_PER_LINE);
        xml_ += "\" w:left=\"";
        appendTwips(xml_, std::max(0, d.leftMargin));
        xml_ += "\" w:header=\"";
        appendNumber(xml_, top * TWIPS_PER_LINE / 2);
        xml_ += "\" w:footer=\"";
        appendNumber(xml_, bottom * TWIPS_PER_LINE / 2);
        xml_ += "\" w:gutter=\"0\"/></w:sectPr>\n";
    }

    void reference(const char *element, std::string_view id) {
        xml_ += '<';
        xml_ += element;
        xml_ += " w:type=\"default\" r:id=\"";
        xml_ += id;
        xml_ += "\"/>";
    }

    // A running block as a header or footer part: one paragraph for each of its lines.
    void block(std::string_view name, const char *element, const RunningBlock &b) {
        zip_.beginEntry(name);
        xml_ = XML_DECLARATION;
        root(element);
        for (std::size_t k = 0; k < b.lines.lineCount(); ++k) {
            startRuns();
            runs(b.lines.line(k), noStops_, b.leftMargin);
            closeRun();
            paragraphProperties(b.alignment, b.leftMargin, b.rightMargin, 1, noStops_, false);
            xml_ += runs_;
            xml_ += "</w:p>\n";
        }
        if (b.lines.lineCount() == 0) xml_ += "<w:p/>\n";
        xml_ += "</";
        xml_ += element;
        xml_ += ">\n";
        flushXml();
        zip_.endEntry();
    }

    void startRuns() {
        runs_.clear();
        extra_.clear();
        runAttributes_ = -1;
        textOpen_ = false;
    }

    void writeParagraph(const Paragraph &p, bool pageBreakBefore) {
        const int start = lineStartColumn(p);
        startRuns();
        before_ = {};
        for (std::size_t k = 0; k < p.lines.lineCount(); ++k) {
            const LineView line = p.lines.line(k);
            const LineEnds ends = plainLineEnds(line);
            if (joinNeedsBlank(before_, ends)) joinBlank();
            if (!ends.empty) before_ = ends;
            runs(line, p.tabs, start);
        }
        closeRun();
        paragraphProperties(p.alignment, start, p.rightMargin, p.spacing, p.tabs, pageBreakBefore);
        xml_ += runs_;
        xml_ += "</w:p>\n";
        ++paragraphs_;
    }

    // Opens the paragraph with its properties, in the order the schema gives them. Its tab
    // stops, the longest of them, come from a paragraph style made for each set of stops.
    void paragraphProperties(Alignment alignment, int left, int right, int spacing, const std::vector<TabStop> &tabs,
                             bool pageBreakBefore) {
        xml_ += "<w:p>";
        const std::size_t open = xml_.size();
        xml_ += "<w:pPr>";
        const std::size_t empty = xml_.size();
        const std::size_t style = tabStyle(tabs);
        if (style != NO_STYLE) {
            xml_ += "<w:pStyle w:val=\"";
            appendTabStyleId(xml_, style);
            xml_ += "\"/>";
        }
        if (pageBreakBefore) xml_ += "<w:pageBreakBefore/>";
        if (style == NO_STYLE) appendTabs(xml_, stops_);
        if (spacing > 1) {
            xml_ += "<w:spacing w:line=\"";
            appendNumber(xml_, spacing * TWIPS_PER_LINE);
            xml_ += "\" w:lineRule=\"auto\"/>";
        }
        if (left != doc_->leftMargin || right != doc_->rightMargin) {
            xml_ += "<w:ind";
            if (left != doc_->leftMargin) {
                xml_ += " w:left=\"";
                appendTwips(xml_, left - doc_->leftMargin);
                xml_ += '"';
            }
            if (right != doc_->rightMargin) {
                xml_ += " w:right=\"";
                appendTwips(xml_, doc_->rightMargin - right);
                xml_ += '"';
            }
            xml_ += "/>";
        }
        if (const char *jc = justification(alignment)) {
            xml_ += "<w:jc w:val=\"";
            xml_ += jc;
            xml_ += "\"/>";
        }
        if (xml_.size() == empty)
            xml_.resize(open);
        else
            xml_ += "</w:pPr>";
    }

    // The stops in force and the default stops that steps past the last of them reach, which a
    // reader would otherwise count from the paragraph's indent, into stops_; positions count from
    // the page's left margin, and stops on or left of it are left out. The style that holds them,
    // made when they are new; NO_STYLE when there are none, or past the cap, when the paragraph
    // declares them itself.
    std::size_t tabStyle(const std::vector<TabStop> &tabs) {
        declaredStops(tabs, extra_, stops_);
        std::erase_if(stops_, [&](const TabStop &s) { return s.column <= doc_->leftMargin; });
        if (stops_.empty()) return NO_STYLE;
        key_.clear();
        for (TabStop &s : stops_) {
            s.column -= doc_->leftMargin;
            key_ += s.decimal ? 'd' : 't';
            appendNumber(key_, s.column);
        }
        if (const auto found = tabStyleIndex_.find(key_); found != tabStyleIndex_.end()) return found->second;
        if (tabStyles_.size() >= MAX_TAB_STYLES) return NO_STYLE;
        tabStyles_.push_back(stops_);
        tabStyleIndex_.emplace(key_, tabStyles_.size() - 1);
        return tabStyles_.size() - 1;
    }

    // The attributes a run's properties show: the others leave no mark in the package.
    static uint8_t shownAttributes(uint8_t attributes) {
        return attributes & (ATTR_BOLD | ATTR_ITALIC | ATTR_UNDERLINE | ATTR_SUPERSCRIPT | ATTR_SUBSCRIPT);
    }

    // Runs are opened only where the attributes change: text and tab steps of the same
    // attributes share one w:r, whatever line or record of the document they came from.
    void useRun(uint8_t attributes) {
        // A run is raised or lowered, not both: raised wins and the lowering is lost.
        if ((attributes & ATTR_SUPERSCRIPT) && (attributes & ATTR_SUBSCRIPT)) losses_.add(Loss::Subscript);
        const int shown = shownAttributes(attributes);
        if (shown == runAttributes_) return;
        closeRun();
        runAttributes_ = shown;
        runs_ += "<w:r>";
        if (shown == 0) return;
        runs_ += "<w:rPr>";
        if (shown & ATTR_BOLD) runs_ += "<w:b/>";
        if (shown & ATTR_ITALIC) runs_ += "<w:i/>";
        if (shown & ATTR_UNDERLINE) runs_ += "<w:u w:val=\"single\"/>";
        if (shown & ATTR_SUPERSCRIPT)
            runs_ += "<w:vertAlign w:val=\"superscript\"/>";
        else if (shown & ATTR_SUBSCRIPT)
            runs_ += "<w:vertAlign w:val=\"subscript\"/>";
        runs_ += "</w:rPr>";
    }

    void closeText() {
        if (!textOpen_) return;
        runs_ += "</w:t>";
        textOpen_ = false;
    }

    void closeRun() {
        if (runAttributes_ < 0) return;
        closeText();
        runs_ += "</w:r>";
        runAttributes_ = -1;
    }

    void textRun(std::string_view text, uint8_t attributes) {
        useRun(attributes);
        if (!textOpen_) {
            runs_ += "<w:t xml:space=\"preserve\">";
            textOpen_ = true;
        }
        appendXmlText(runs_, text);
    }

    // The blank that joins two lines of a paragraph: plain text, so that it ends the line's last
    // run when that is plain text too.
    void joinBlank() { textRun(" ", 0); }

    // The runs of a line, added to runs_. Every tab step goes to a declared stop: the ones in
    // force, and, for steps past the last of them, the default stop the step reaches, added to
    // extra_.
    void runs(const LineView &line, const std::vector<TabStop> &tabs, int start) {
        int column = start;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Run &run = line[i];
            switch (run.kind) {
            case RunKind::Text:
                textRun(line.text(run), run.attributes);
                column += static_cast<int>(characterCount(line.text(run)));
                break;
            case RunKind::Tab: {
                const int blanks = tabBlanks(run, tabs, column, doc_->leftMargin);
                // Only a decimal tab made from blanks needs its stop found; a tab step is one.
                if (run.decimal && run.blanks > 0)
                    decimalTab(line, i, tabs, column, blanks, run.attributes);
                else
                    plainTab(run, tabs, column, run.attributes);
                column += blanks;
                break;
            }
            case RunKind::PageNumber:
                // The result shown until a reader updates the field.
                closeRun();
                runs_ += "<w:fldSimple w:instr=\" PAGE \">";
                textRun("1", run.attributes);
                closeRun();
                runs_ += "</w:fldSimple>";
                column += 1;
                break;
            default: {
                const std::string shown = placeholderText(run, line.text(run));
                textRun(shown, run.attributes | (run.kind == RunKind::Retained ? 0 : ATTR_ITALIC));
                column += static_cast<int>(characterCount(shown));
                break;
            }
            }
        }
    }

    void tabRun(int steps, uint8_t attributes) {
        useRun(attributes);
        closeText();
        for (int s = 0; s < steps; ++s) runs_ += "<w:tab/>";
    }

    void plainTab(const Run &tab, const std::vector<TabStop> &tabs, int column, uint8_t attributes) {
        if (const int stop = stopToDeclare(tab, tabs, column, doc_->leftMargin); stop > 0) extra_.push_back(stop);
        tabRun(1, attributes);
    }

    // The blanks in front of a number whose point stands on a decimal stop: as many steps as
    // reach that stop, or the blanks themselves when no decimal stop is there.
    void decimalTab(const LineView &line, std::size_t index, const std::vector<TabStop> &tabs, int column, int blanks,
                    uint8_t attributes) {
        const int steps = decimalTabSteps(line, index, tabs, column, blanks);
        if (steps > 0) {
            tabRun(steps, attributes);
            return;
        }
        blanks_.assign(static_cast<std::size_t>(blanks), ' ');
        textRun(blanks_, attributes);
    }

    ZipWriter zip_;
    const DocumentLayout *doc_ = nullptr;
    bool firstOfPage_ = false;  // the next paragraph opens a page after the first
    std::size_t paragraphs_ = 0;
    // Kept from paragraph to paragraph so that their memory is reused.
    std::string xml_, runs_, blanks_;
    LineEnds before_;  // of the paragraph's last line with text
    std::vector<int> extra_;
    std::vector<TabStop> stops_;  // declared, reused
    std::string key_;             // of stops_, reused
    std::vector<std::vector<TabStop>> tabStyles_;
    std::unordered_map<std::string, std::size_t> tabStyleIndex_;
    const std::vector<TabStop> noStops_;
    int runAttributes_ = -1;  // the shown attributes of the run open at the end of runs_; -1 for none
    bool textOpen_ = false;   // that run ends in an open w:t
};

}  // namespace

std::unique_ptr<DocumentWriter> makeDocxWriter(OutputSink &out, LossCounts &losses) {
    return std::make_unique<DocxWriter>(out, losses);
}

}  // namespace ztkf
