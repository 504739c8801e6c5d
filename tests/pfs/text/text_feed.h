// Feeds a harness's input through the dispatcher byte by byte, as the main loop hands bytes over.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry/progress.h"
#include "io/input_reader.h"
#include "io/output_writer.h"
#include "pfs/text/control_bytes.h"
#include "support/harness.h"
#include "support/stream_text.h"

namespace ztk::test {

// Printable bytes are copied, the rest dispatched; ends at the end of the input or of the text.
// The line-start step is left out: these tests look at the text body alone.
inline StatusCode feed(Harness &h) {
    ConversionState &st = h.st;
    uint8_t *b = h.buffer();
    for (;;) {
        if (readInput(st, b, 1) != 1 || st.endOfText == 1 || st.stopRequested == 1) return ZTKF_OK;
        advanceProgress(st, 1);
        if (b[0] < 0x20 || b[0] > 0x7F || b[0] == '*') {
            if (StatusCode s = dispatchSpecialByte(st, b); s != ZTKF_OK) return s;
        } else {
            ++st.lineColumn;
            writeByte(st, b[0]);
            if (StatusCode s = writeStatus(st); s != ZTKF_OK) return s;
        }
        st.lineStartDue = 0;
    }
}

// A family's text converted on its own: the whole output.
inline std::string textOf(const std::string &input, DocFamily family, int16_t laterRelease = 0) {
    Harness h(input, family, laterRelease);
    EXPECT_EQ(feed(h), ZTKF_OK);
    return h.output();
}

// A family's text converted on its own, and the stream it must give.
struct TextCase {
    const char *name;
    DocFamily family;
    std::string input;
    std::string expected;
    int16_t laterRelease = 0;
};

inline void runCases(const std::vector<TextCase> &cases) {
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        expectStream(textOf(c.input, c.family, c.laterRelease), c.expected);
    }
}

// The bytes of characters that all carry one attribute byte: each is character + 0x80, attribute.
inline std::string pairs(const std::string &characters, uint8_t attributeByte) {
    std::string out;
    for (char c : characters) {
        out += static_cast<char>(static_cast<uint8_t>(c) | 0x80);
        out += static_cast<char>(attributeByte);
    }
    return out;
}

}  // namespace ztk::test
