// Shows intermediate-stream items as lines for people, and as JSON lines for programs.
#include "stream/readable_form.h"

#include <cstdio>

namespace ztkf {

namespace {

void hexEscape(std::string &out, unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
}

bool plain(unsigned char c) { return c >= 0x20 && c < 0x7F; }

std::string quotedText(const std::string &bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (plain(c)) {
            out += static_cast<char>(c);
        } else {
            hexEscape(out, c);
        }
    }
    return out + "\"";
}

std::string recordPart(const std::string &bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\\' || c == '|' || c == '>' || c == '~') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (plain(c)) {
            out += static_cast<char>(c);
        } else {
            hexEscape(out, c);
        }
    }
    return out;
}

std::string codeText(const std::string &code) {
    std::string out;
    for (unsigned char c : code) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else
            hexEscape(out, c);
    }
    return out;
}

}  // namespace

std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

std::string jsonString(std::string_view bytes, bool keepUtf8) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t n = keepUtf8 ? utf8Length(bytes, i) : 0; n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        } else {
            // The byte's own code point, in UTF-8.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        ++i;
    }
    return out + "\"";
}

std::string readableItem(const StreamItem &item) {
    switch (item.kind) {
    case ItemKind::Text:
        return quotedText(item.text) + "\n";
    case ItemKind::Error:
        return "!! offset " + std::to_string(item.offset) + ": " + item.text + "\n";
    case ItemKind::Record:
        break;
    }
    std::string out = "<" + codeText(item.code);
    if (!item.params.empty() || !item.trailing.empty()) {
        out += ' ';
        for (std::size_t i = 0; i < item.params.size(); ++i) {
            if (i > 0) out += '|';
            out += recordPart(item.params[i]);
        }
        if (!item.trailing.empty()) out += (item.params.empty() ? "~" : " ~") + recordPart(item.trailing);
    }
    if (item.closed) out += '>';
    return out + "\n";
}

std::string readableForm(std::string_view bytes) {
    std::string out;
    for (const StreamItem &item : parseStream(bytes)) out += readableItem(item);
    return out;
}

std::string jsonItem(const StreamItem &item) {
    std::string out = "{\"offset\":" + std::to_string(item.offset);
    switch (item.kind) {
    case ItemKind::Text:
        out += ",\"text\":" + jsonString(item.text);
        break;
    case ItemKind::Error:
        out += ",\"error\":" + jsonString(item.text);
        break;
    case ItemKind::Record:
        out += ",\"record\":" + jsonString(item.code) + ",\"params\":[";
        for (std::size_t i = 0; i < item.params.size(); ++i) {
            if (i > 0) out += ',';
            out += jsonString(item.params[i]);
        }
        out += ']';
        if (!item.trailing.empty()) out += ",\"tail\":" + jsonString(item.trailing);
        if (!item.closed) out += ",\"closed\":false";
        break;
    }
    return out + "}\n";
}

std::string jsonForm(std::string_view bytes) {
    std::string out;
    for (const StreamItem &item : parseStream(bytes)) out += jsonItem(item);
    return out;
}

}  // namespace ztkf
