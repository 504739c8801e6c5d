// The letter the export tests convert: every kind of layout the exports have to carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/export.h"
#include "support/convert.h"
#include "support/document_builder.h"

namespace exportletter {

constexpr int LEFT_MARGIN = 10, CODE_STOP = 40, PRICE_POINT_STOP = 60;

// A row of the table: the code at its stop, the price's point on the decimal stop.
inline std::string tableLine(const std::string &item, const std::string &code, const std::string &price) {
    std::string line = item;
    line.resize(CODE_STOP - LEFT_MARGIN, ' ');
    line += code;
    line.resize(PRICE_POINT_STOP - LEFT_MARGIN - price.find('.'), ' ');
    return line + price;
}

// A TYPE3 letter (the family with extended characters) on margins 10 and 75, with stops at
// 15, 40 and a decimal one at 60: a centred heading, a first-line indent (one tab step to 15),
// a paragraph indented as a temporary margin, a table with its prices on the decimal stop, bold
// and underlined words, an extended character (0x81, u with diaeresis in CP437), a header, a
// footer with the page number and a NEW PAGE command.
inline std::string letterDocument() {
    struct Line {
        std::string text;  // "{b:" and "{u:" open bold and underlined words, "}" closes them
        bool endsParagraph;
    };
    const std::vector<Line> lines = {
        {"                      ORDER CONFIRMATION", true},
        {"", true},
        {"Dear Mr M\x81ller,", true},
        {"", true},
        {"     Thank you for your order of 3 March. We are pleased to confirm", false},
        {"the items below, which will reach you within {b:ten days} of this", false},
        {"letter.", true},
        {"", true},
        {tableLine("Widget, small", "GW-S", "4.50"), true},
        {tableLine("Widget, large", "GW-L", "12.95"), true},
        {tableLine("Widget stand", "WS-1", "129.00"), true},
        {"", true},
        {"     Please note that our prices include delivery to any address", false},
        {"     on the mainland, and that {u:orders are final} once they have", false},
        {"     been sent.", true},
        {"", true},
        {"Yours sincerely,", true},
        {"A. Jones", true},
        {"*NEW PAGE*", true},
        {"Enclosure: terms of sale", true},
    };
    auto doc = ztk::test::DocumentBuilder::type3();
    doc.margins(LEFT_MARGIN, 75).tab(15).tab(CODE_STOP).tab(PRICE_POINT_STOP, true);
    doc.blockA({"ACME Widgets Ltd"}, 1).blockB({"Page *1*"});
    doc.pageStart(lines.front().endsParagraph ? 0x01 : 0x00);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string &text = lines[k].text.empty() ? std::string(" ") : lines[k].text;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text.compare(i, 3, "{b:") == 0 || text.compare(i, 3, "{u:") == 0) {
                const std::size_t close = text.find('}', i);
                doc.attr(text.substr(i + 3, close - i - 3), text[i + 1] == 'b' ? 0x82 : 0x81);
                i = close + 1;
            } else if (static_cast<unsigned char>(text[i]) >= 0x80) {
                doc.body(std::string(1, text[i]) + "\xC0");  // an extended character
                ++i;
            } else {
                doc.text(text.substr(i, 1));
                ++i;
            }
        }
        const bool nextEnds = k + 1 < lines.size() && lines[k + 1].endsParagraph;
        doc.lineEnd(nextEnds ? 0x01 : 0x00);
    }
    return doc.endText().build();
}

inline std::string letterStream() { return ztk::test::convert(letterDocument()).output; }

inline std::string letterExport(ztkf::Format format, std::vector<std::string> *warnings = nullptr) {
    std::string out;
    std::vector<std::string> own;
    ztkf::exportStream(letterStream(), format, {}, out, warnings ? *warnings : own);
    return out;
}

}  // namespace exportletter
