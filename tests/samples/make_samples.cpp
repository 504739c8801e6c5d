// Writes the bundled sample documents of every family into the directory given on the command line.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/document_builder.h"

namespace {

using ztk::test::DocumentBuilder;

constexpr int LEFT = 10, RIGHT = 75, WIDTH = RIGHT - LEFT;
// Price lines: the item, a code at the normal stop, the price's point on the decimal stop.
constexpr int CODE_STOP = 40, PRICE_POINT_STOP = 60;

// One line of a sample. Words between {b: and } are bold, between {u: and } underlined.
struct Line {
    std::string text;
    bool endsParagraph;  // the last line of a paragraph, a heading, a blank line
};

std::vector<Line> letterLines() {
    return {
        {"                        ACME WIDGETS LTD", true},
        {"                   14 Harbour Road, Portsmouth", true},
        {"", true},
        {"Mr J. Smith", true},
        {"22 Elm Street", true},
        {"Southsea", true},
        {"", true},
        {"Dear Mr Smith,", true},
        {"", true},
        {"     Thank you for your letter of 3 March asking about our range", false},
        {"of garden widgets. I am pleased to enclose our new price list,", false},
        {"which you will find on the next page.", true},
        {"", true},
        {"Please note that {b:all prices now include delivery}, and that", false},
        {"orders placed before the end of the month earn a discount of", false},
        {"{u:ten per cent}.", true},
        {"", true},
        {"Yours sincerely,", true},
        {"", true},
        {"A. Jones", true},
        {"Sales Manager", true},
        {"*NEW PAGE*", true},
    };
}

// An item line: the code's first letter at CODE_STOP, the price's point at PRICE_POINT_STOP.
std::string priceLine(const std::string &item, const std::string &code, const std::string &price) {
    std::string line = item;
    line.resize(CODE_STOP - LEFT, ' ');
    line += code;
    const std::size_t point = price.find('.');
    line.resize(PRICE_POINT_STOP - LEFT - point, ' ');
    return line + price;
}

std::vector<Line> priceListLines() {
    return {
        {"                         {b:SPRING PRICE LIST}", true},
        {"", true},
        {"{u:Item}" + std::string(CODE_STOP - LEFT - 4, ' ') + "{u:Code}", true},
        {priceLine("Garden widget, small", "GW-S", "4.50"), true},
        {priceLine("Garden widget, large", "GW-L", "12.95"), true},
        {priceLine("Widget stand", "WS-1", "129.00"), true},
        {priceLine("Spare springs (box of 10)", "SP-10", "0.75"), true},
        {"", true},
        {"     All prices include delivery to any address on the mainland.", false},
        {"Orders of more than ten items are sent by carrier.", true},
    };
}

// The columns a line takes on paper: its characters without the markup.
int visibleWidth(const std::string &text) {
    int width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "{b:") == 0 || text.compare(i, 3, "{u:") == 0) {
            i += 2;
        } else if (text[i] != '}') {
            ++width;
        }
    }
    return width;
}

// The text of one line with its attribute markup turned into attribute pairs.
void addLineText(DocumentBuilder &doc, const std::string &text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const bool marked = text.compare(i, 3, "{b:") == 0 || text.compare(i, 3, "{u:") == 0;
        if (!marked) {
            doc.text(text.substr(i, 1));
            ++i;
            continue;
        }
        // Attribute bytes carry bit 0x80, as the files' own do, so that none reads as a line byte.
        const uint8_t attribute = text[i + 1] == 'b' ? 0x82 : 0x81;
        const std::size_t close = text.find('}', i);
        doc.attr(text.substr(i + 3, close - i - 3), attribute);
        i = close + 1;
    }
}

// WRD and GERBIL store only soft line ends and leave paragraphs to the line-start analysis; a
// blank line of WRD holds one blank, while GERBIL writes the empty line as it is.
// TYPE3 says at each line end whether the coming line ends its paragraph (line byte 0x01) or
// not (0x00); its blank lines hold one blank too.
void addLines(DocumentBuilder &doc, const std::vector<Line> &lines) {
    const bool family1 = doc.family() == ztk::FAMILY_TYPE3;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string &text = lines[k].text;
        addLineText(doc, text.empty() && !doc.gerbilLayout() ? " " : text);
        if (family1) {
            const bool nextEnds = k + 1 < lines.size() && lines[k + 1].endsParagraph;
            doc.lineEnd(nextEnds ? 0x01 : 0x00);
        } else {
            doc.lineEnd();
        }
    }
}

// The opening of the text; in TYPE3 the line byte tells whether the first line ends its
// paragraph, and a later-release file opens with its ruler as a format block.
void openText(DocumentBuilder &doc, const std::vector<Line> &lines, std::vector<uint8_t> normalStops = {},
              std::vector<uint8_t> decimalStops = {}) {
    if (doc.family() == ztk::FAMILY_TYPE3 && doc.laterRelease()) {
        doc.body("\x0C").marginBlock(LEFT, RIGHT, normalStops, decimalStops).lineEnd(0x01);
    } else if (doc.family() == ztk::FAMILY_TYPE3) {
        doc.pageStart(lines.front().endsParagraph ? 0x01 : 0x00);
    } else {
        doc.startText();
    }
}

DocumentBuilder letter(DocumentBuilder doc) {
    const std::vector<Line> lines = letterLines();
    if (doc.gerbilLayout()) {
        doc.gerbilBlockB({"Page *1*"}, 'C', "N");
    } else {
        doc.blockB({"Page *1*"});
    }
    openText(doc, lines);
    addLines(doc, lines);
    // The second page: a short note after the page break.
    addLines(doc, {{"Enclosure: spring price list", true}});
    doc.endText();
    return doc;
}

DocumentBuilder priceList(DocumentBuilder doc) {
    const std::vector<Line> lines = priceListLines();
    if (doc.gerbilLayout()) {
        doc.gerbilBlockA({"ACME Widgets Ltd"}, 'L', "B ").gerbilBlockB({"Page *1*"}, 'R', "N");
        doc.gerbilTab(CODE_STOP).gerbilTab(PRICE_POINT_STOP);
    } else {
        doc.blockA({"ACME Widgets Ltd"}, 0, doc.family() == ztk::FAMILY_TYPE3 ? 0x82 : 0x00);
        doc.blockB({"Page *1*"});
        doc.tab(CODE_STOP).tab(PRICE_POINT_STOP, true);
    }
    openText(doc, lines, {CODE_STOP}, {PRICE_POINT_STOP});
    addLines(doc, lines);
    doc.endText();
    return doc;
}

struct Sample {
    const char *name;
    DocumentBuilder doc;
};

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const Sample samples[] = {
        {"letter.wrd", letter(DocumentBuilder::wrd('1'))},
        {"price-list.wrd", priceList(DocumentBuilder::wrd('2'))},
        {"letter-type2.wrd", letter(DocumentBuilder::type2())},
        {"letter-type3.doc", letter(DocumentBuilder::type3())},
        {"price-list-type3.doc", priceList(DocumentBuilder::type3())},
        {"letter-type4.doc", letter(DocumentBuilder::type4())},
        {"price-list-type4.doc", priceList(DocumentBuilder::type4())},
        {"letter.gerbil", letter(DocumentBuilder::gerbil(0))},
        {"price-list.gerbil", priceList(DocumentBuilder::gerbil(3, true))},
    };
    for (const Sample &s : samples) {
        const std::string path = dir + "/" + s.name;
        s.doc.writeTo(path);
        std::error_code error;
        if (std::filesystem::file_size(path, error) != s.doc.build().size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    int status = 0;
    for (const auto &lines : {letterLines(), priceListLines()}) {
        for (const Line &line : lines) {
            if (visibleWidth(line.text) > WIDTH) {
                std::fprintf(stderr, "a line is wider than the text: %s\n", line.text.c_str());
                status = 1;
            }
        }
    }
    return status;
}
