// Runs the layout-header phase over a built document, and picks records out of its output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/input_reader.h"
#include "pfs/header/layout_header.h"
#include "support/document_builder.h"
#include "support/harness.h"

namespace ztk::test {

struct HeaderPhase {
    std::unique_ptr<Harness> harness;
    StatusCode status = ZTKF_OK;
    std::string output;
    long blocksKept = 0;  // heap blocks the phase left allocated
    ConversionState &st() { return harness->st; }
};

// The phase over the document's bytes, with the family and release its signature stands for.
inline HeaderPhase runHeaderPhase(const DocumentBuilder &doc, uint16_t bufferSize = 8192) {
    HeaderPhase phase;
    phase.harness = std::make_unique<Harness>(doc.build(), doc.family(), doc.laterRelease() ? 1 : 0, bufferSize);
    const std::size_t before = phase.harness->st.heap.blocksOut;
    phase.status = readLayoutHeader(phase.harness->st, phase.harness->buffer());
    phase.blocksKept = static_cast<long>(phase.harness->st.heap.blocksOut) - static_cast<long>(before);
    phase.output = phase.harness->output();
    return phase;
}

// The same with a family and release of the test's choosing.
inline HeaderPhase runHeaderPhaseAs(const DocumentBuilder &doc, DocFamily family, int16_t laterRelease) {
    HeaderPhase phase;
    phase.harness = std::make_unique<Harness>(doc.build(), family, laterRelease);
    const std::size_t before = phase.harness->st.heap.blocksOut;
    phase.status = readLayoutHeader(phase.harness->st, phase.harness->buffer());
    phase.blocksKept = static_cast<long>(phase.harness->st.heap.blocksOut) - static_cast<long>(before);
    phase.output = phase.harness->output();
    return phase;
}

// Bytes as hexadecimal parameters, each closed by US: hexParams({0x00, 0x80}) is "00" US "80" US.
inline std::string hexParams(std::initializer_list<int> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int b : bytes) out += {digits[(b >> 4) & 15], digits[b & 15], '\x1F'};
    return out;
}
// count parameters "00".
inline std::string zeroParams(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "00\x1F";
    return out;
}

// The codes of every record in the stream, nested ones included, in order.
inline std::vector<std::string> codesOf(const std::string &stream) {
    std::vector<std::string> codes;
    for (std::size_t i = 0; i + 4 < stream.size(); ++i)
        if (stream[i] == '\x1B' && stream[i + 1] == '\x1D') codes.push_back(stream.substr(i + 2, 3));
    return codes;
}

// The first record of that code, from its ESC to its RS; "" when there is none.
inline std::string recordOf(const std::string &stream, const std::string &code) {
    const std::size_t start = stream.find("\x1B\x1D" + code);
    if (start == std::string::npos) return "";
    const std::size_t end = stream.find('\x1E', start);
    return stream.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
}

// A running block (HF2 or HF1) whole: from its ESC to the RS after its closing HFX part.
inline std::string blockOf(const std::string &stream, const std::string &code) {
    const std::size_t start = stream.find("\x1B\x1D" + code);
    if (start == std::string::npos) return "";
    const std::size_t close = stream.find("\x1B\x1DHFX", start);
    const std::size_t end = close == std::string::npos ? close : stream.find('\x1E', close);
    return stream.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
}

}  // namespace ztk::test
