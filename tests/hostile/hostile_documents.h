// Documents that push the conversion's limits, made with the document builder (tests and benchmarks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/document_builder.h"

namespace ztk::test::hostile {

// A text line of 58 characters: with the default margins (width 65) and two blanks in front it is
// neither short, centred nor flush right, so its end stays soft.
inline std::string paragraphLine(std::size_t n) {
    std::string line = "line " + std::to_string(n) + " of a long indented paragraph";
    line.resize(58, '.');
    return line;
}

// A short heading (its end is hard), then a paragraph indented by two blanks on every line, which
// makes it a temporary margin, then a line indented by six: the new indentation column is no tab
// stop, so a stop is inserted and everything since the heading is taken back and written again
// with the new tab table. lines sets the size: about 60 bytes of output each.
inline std::string indentedParagraph(std::size_t lines) {
    DocumentBuilder doc = DocumentBuilder::wrd();
    doc.startText().text("Heading").lineEnd();
    for (std::size_t i = 0; i < lines; ++i) doc.text("  " + paragraphLine(i)).lineEnd();
    doc.text("      a deeper line that needs a stop of its own").lineEnd().text("End.").lineEnd().endText();
    return doc.build();
}

// A format block of a kind that is skipped, L bytes long (L of 3 to 255).
inline std::string skippedBlock(uint8_t length) {
    std::string block = "\x07";
    block += static_cast<char>(length);
    block += '\x02';
    block.append(length > 3 ? length - 3u : 0u, 'z');
    return block;
}

// A TYPE4 document whose lines hold format blocks of blocksPerLine x 255 bytes: the
// read-ahead at each line start keeps them and gives them all back, more than the 1024 bytes of
// the push-back stack.
inline std::string pushBackBeyondStack(int lines, int blocksPerLine = 8) {
    DocumentBuilder doc = DocumentBuilder::type4();
    doc.startText();
    for (int i = 0; i < lines; ++i) {
        doc.text("line " + std::to_string(i) + " ");
        for (int b = 0; b < blocksPerLine; ++b) doc.body(skippedBlock(255));
        doc.text("ends here").lineEnd();
    }
    doc.text("last").endText();
    return doc.build();
}

// A plain document of about size bytes: lines of ordinary text, so that every byte takes the
// common path. The measure the hostile documents are compared with.
inline std::string plainText(DocumentBuilder doc, std::size_t size) {
    doc.startText();
    std::string body;
    for (std::size_t n = 0; body.size() < size; ++n) {
        std::string line = "Plain text of line " + std::to_string(n) + ", nothing special in it at all";
        line.resize(60, ' ');
        body += line;
        body += doc.family() == FAMILY_TYPE3 ? '\x00' : doc.family() == FAMILY_GERBIL ? '\x0C' : '\x0D';
    }
    body.resize(size);
    return doc.body(body).endText().build();
}

}  // namespace ztk::test::hostile
