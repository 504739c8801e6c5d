// Any text body, however broken its lines, converts to a finished stream with an ordinary status.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "support/convert.h"
#include "support/document_builder.h"

namespace ztk::test {
namespace {

// Pieces that the line handlers treat specially, in any order: runs of blanks, characters, every
// family's line bytes (soft and hard), the end of the text, attribute pairs, format blocks with
// any length byte, and any byte at all.
std::string piece(int kind) {
    switch (kind) {
    case 0:
        return std::string(static_cast<std::size_t>(*rc::gen::inRange(1, 80)), ' ');
    case 1:
        return std::string(static_cast<std::size_t>(*rc::gen::inRange(1, 120)), 'w');
    case 2:
        return std::string(1, static_cast<char>(*rc::gen::element(0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13,
                                                                  0x0C, 0x0D, 0x1C, 0x1D, 0x0E, 0x1E)));
    case 3: {
        std::string pair = {static_cast<char>(*rc::gen::inRange(0x80, 0x100)), static_cast<char>(*rc::gen::inRange(0, 256))};
        return pair;
    }
    case 4: {
        const int length = *rc::gen::inRange(0, 256);
        std::string block = {'\x07', static_cast<char>(length)};
        for (int i = 2; i < length; ++i) block += static_cast<char>(*rc::gen::inRange(0, 4));
        return block;
    }
    default:
        return std::string(1, static_cast<char>(*rc::gen::inRange(0, 256)));
    }
}

RC_GTEST_PROP(LineRobustness, AnyTextConvertsToAFinishedStream, ()) {
    DocumentBuilder doc = *rc::gen::element(DocumentBuilder::wrd(), DocumentBuilder::type3(), DocumentBuilder::type4(),
                                            DocumentBuilder::gerbil());
    doc.startText();
    const int pieces = *rc::gen::inRange(0, 200);
    for (int i = 0; i < pieces; ++i) doc.body(piece(*rc::gen::weightedElement<int>({{4, 0}, {6, 1}, {6, 2}, {2, 3}, {1, 4}, {1, 5}})));
    const Conversion c = convert(doc.build());
    RC_ASSERT(c.status == ZTKF_OK || c.status == ZTKF_READ_PAST_END);
    RC_ASSERT(c.output.rfind(std::string("\x1B\x1D" "DID8\x1F\x1E"), 0) == 0);
}

}  // namespace
}  // namespace ztk::test
