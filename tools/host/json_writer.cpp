// One-line JSON objects: strings escaped, fields in order.
#include "host/json_writer.h"

#include <cstdio>

namespace ztkf {

// The lead byte fixes the length n and, for four lead values, a narrower range for the second
// byte. The caller must pass an i below s.size(), because s[i] is read before any bound is
// checked. For E2 82 AC, E2 gives n = 3 with the default range, 82 and AC both lie in 80 to BF,
// and the answer is 3.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // C0 and C1 could only begin overlong forms, so the range starts at C2. ASCII bytes also end
    // at 0, which is why isUtf8 tests for them first.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // E0 80 to E0 9F would encode values below U+0800, which fit in two bytes.
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below: it keeps byte(i + 1) and later ones inside s.
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

std::string jsonText(std::string_view bytes) {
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
        } else if (const std::size_t n = utf8Length(bytes, i); n > 0) {
            out.append(bytes.substr(i, n));
            // Steps over the whole sequence and skips the ++i below, which serves the one-byte
            // cases.
            i += n;
            continue;
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD, one for each byte that belongs to no character
        }
        ++i;
    }
    return out + "\"";
}

std::string jsonDocumentText(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (const std::size_t n = c >= 0x80 ? utf8Length(bytes, i) : 0; n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Only 80 to FF get here, and U+0080 to U+00FF take two bytes in UTF-8: E4 becomes C3
            // A4.
            out += static_cast<char>(0xC0 | (c >> 6));  // the character of the byte's own value
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        ++i;
    }
    return out + "\"";
}

bool isUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = utf8Length(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string hexOf(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// body_ starts as "{", so a size above 1 means a field is already there and needs a comma. The
// caller must append exactly one value next. Duplicate names are not noticed.
JsonObject &JsonObject::key(std::string_view key) {
    if (body_.size() > 1) body_ += ',';
    body_ += jsonText(key);
    body_ += ':';
    return *this;
}

JsonObject &JsonObject::text(std::string_view k, std::string_view value) {
    key(k).body_ += jsonText(value);
    return *this;
}

JsonObject &JsonObject::path(std::string_view k, std::string_view value) {
    text(k, value);
    // For the key "file" and the bytes 61 FF, a second field "file_hex" holds "61ff".
    if (!isUtf8(value)) text(std::string(k) + "_hex", hexOf(value));
    return *this;
}

JsonObject &JsonObject::documentText(std::string_view k, std::string_view value) {
    key(k).body_ += jsonDocumentText(value);
    return *this;
}

JsonObject &JsonObject::number(std::string_view k, long long value) {
    key(k).body_ += std::to_string(value);
    return *this;
}

JsonObject &JsonObject::flag(std::string_view k, bool value) {
    key(k).body_ += value ? "true" : "false";
    return *this;
}

JsonObject &JsonObject::null(std::string_view k) {
    key(k).body_ += "null";
    return *this;
}

// The value is appended unchecked, so it must be one complete JSON value or the whole object
// breaks.
JsonObject &JsonObject::raw(std::string_view k, std::string_view json) {
    key(k).body_ += json;
    return *this;
}

}  // namespace ztkf
