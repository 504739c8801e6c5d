// Text of a document as XML 1.0 character data, for the archive formats' parts.
#include "export/xml_text.h"

#include "export/byte_scan.h"

namespace ztkf {

namespace {

// The length of the UTF-8 sequence that starts at text[i], or 0 when the bytes there are none.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

// A well-formed sequence that XML cannot hold or a reader would not show: C1 controls, the two
// non-characters at the end of the first plane.
bool leftOut(std::string_view sequence) {
    const auto first = static_cast<unsigned char>(sequence[0]), second = static_cast<unsigned char>(sequence[1]);
    if (first == 0xC2 && second < 0xA0) return true;
    return sequence.size() == 3 && first == 0xEF && second == 0xBF && static_cast<unsigned char>(sequence[2]) >= 0xBE;
}

}  // namespace

bool appendXmlText(std::string &out, std::string_view utf8) {
    const std::size_t before = out.size();
    std::size_t i = 0;
    while (i < utf8.size()) {
        // The printable ASCII that stands as it is, the most of any text, goes in one piece.
        const std::size_t plain = i + xmlPlainPrefix(utf8.substr(i));
        if (plain > i) {
            out.append(utf8.data() + i, plain - i);
            i = plain;
            if (i == utf8.size()) break;
        }
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t n = sequenceLength(utf8, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (!leftOut(utf8.substr(i, n))) out.append(utf8.substr(i, n));
        i += n;
    }
    return out.size() > before;
}

}  // namespace ztkf
