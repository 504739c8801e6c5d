// Helpers that write intermediate-stream bytes for tests and compare streams in their readable form.
#include "support/stream_text.h"

#include "stream/readable_form.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace ztk::test {

// Builds expected streams from control bytes and explains how an actual stream departs from one.
// Records and text are joined as plain strings, so an expectation is exact to the byte. The
// comparison also uses the raw bytes, and the readable form serves only the failure message.
std::string recOpenWith(const std::string &code, std::initializer_list<std::string> params) {
    std::string out = "\x1B\x1D";
    out += code;
    for (const std::string &p : params) {
        out += p;
        out += '\x1F';
    }
    return out;
}

std::string stream(std::initializer_list<std::string> pieces) {
    std::string out;
    for (const std::string &p : pieces) out += p;
    return out;
}

namespace {

// A newline at the very end adds no empty last line.
std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace

std::string readable(const std::string &bytes) { return ztkf::readableForm(bytes); }

void expectStream(const std::string &actual, const std::string &expected) {
    if (actual == expected) return;
    const std::string a = readable(actual);
    const std::string e = readable(expected);
    const std::vector<std::string> al = splitLines(a), el = splitLines(e);
    // Stops at the first differing line, or at the end of the shorter stream, where the message
    // prints "(end of stream)" for the side that ran out.
    std::size_t i = 0;
    while (i < al.size() && i < el.size() && al[i] == el[i]) ++i;
    std::ostringstream msg;
    msg << "streams differ at line " << (i + 1) << "\n";
    msg << "  actual:   " << (i < al.size() ? al[i] : std::string("(end of stream)")) << "\n";
    msg << "  expected: " << (i < el.size() ? el[i] : std::string("(end of stream)")) << "\n";
    // Different bytes can share one readable form; without this note the two dumps would look
    // identical.
    if (a == e) msg << "  (the readable forms agree; the bytes differ)\n";
    msg << "--- actual (" << actual.size() << " bytes)\n" << a;
    msg << "--- expected (" << expected.size() << " bytes)\n" << e;
    ADD_FAILURE() << msg.str();
}

}  // namespace ztk::test
