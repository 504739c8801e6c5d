// A small strict JSON reader, so tests can read the host's --json lines back field by field.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ztk::test {

// Parses a JSON text into a tree of Json values by recursive descent, and splits a text into
// lines. parseJson makes a Reader whose one cursor moves forward over the text; value() looks at
// the next character and hands on to the method for that kind, and array() and object() call
// value() again for what they hold. A nullopt from any of these passes up through its callers, so
// one malformed part rejects the whole text. The Reader only views the text, which must outlive
// the parse, while the tree owns its strings.
struct JsonMember;

// kind tells which of the other members counts; the rest keep their defaults.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<JsonMember> fields;  // a vector may hold a type not yet complete; a pair may not

    // The field of an object; null when there is none (or this is no object).
    const Json *get(std::string_view key) const;
    bool has(std::string_view key) const { return get(key) != nullptr; }
};

struct JsonMember {
    std::string first;  // the key
    Json second;        // the value
};

inline const Json *Json::get(std::string_view key) const {
    // The scan goes in text order, so the first of two equal keys wins: {"a":1,"a":2} gives 1. The
    // pointer leads into this value's own fields and lasts no longer than they do.
    for (const auto &[k, v] : fields)
        if (k == key) return &v;
    return nullptr;
}

namespace json_detail {

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    std::optional<Json> document() {
        std::optional<Json> v = value();
        space();
        // White space may follow the value, anything else may not: "1 2" leaves the cursor at 2 of
        // 3 and is refused.
        if (!v || i_ != s_.size()) return std::nullopt;
        return v;
    }

private:
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    // White space before c is skipped even when c is not there, so a failed take can be followed
    // by another try.
    bool take(char c) {
        space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // Moves the cursor only on a full match, so that value() can try one word after another. Near
    // the end substr gives a shorter piece, which compares unequal.
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }

    std::optional<Json> value() {
        space();
        if (i_ >= s_.size()) return std::nullopt;
        Json v;
        const char c = s_[i_];
        if (c == '{') return object();
        if (c == '[') return array();
        if (c == '"') {
            std::optional<std::string> t = string();
            if (!t) return std::nullopt;
            v.kind = Json::String;
            v.text = *t;
            return v;
        }
        // A fresh Json is already Null, so nothing needs setting.
        if (word("null")) return v;
        if (word("true") || word("false")) {
            v.kind = Json::Bool;
            v.boolean = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';  // "true" ends in "ue", "false" in "se"
            return v;
        }
        return number();
    }

    std::optional<Json> number() {
        const std::size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        const std::size_t digits = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        // Refuses a missing digit ("-") and a leading zero ("012"). In "-0.5" digits is 1 and the
        // cursor 2, so the single zero passes.
        if (i_ == digits || (s_[digits] == '0' && i_ - digits > 1)) return std::nullopt;
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            const std::size_t fraction = i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
            if (i_ == fraction) return std::nullopt;
        }
        Json v;
        v.kind = Json::Number;
        // strtod needs a terminated string, which a view does not promise, hence the copy.
        v.number = std::strtod(std::string(s_.substr(start, i_ - start)).c_str(), nullptr);
        return v;
    }

    // Each byte after the first carries six bits: 0x20AC becomes E2 82 AC.
    static void appendUtf8(std::string &out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::optional<unsigned> hex4() {
        // Checked once for all four digits, so the loop can read without looking at the end.
        if (i_ + 4 > s_.size()) return std::nullopt;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else return std::nullopt;
        }
        return v;
    }

    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (i_ < s_.size()) {
            // Unsigned, because bytes from 0x80 up could be negative as plain char and would then
            // fail the control byte test below.
            const unsigned char c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"') return out;
            if (c < 0x20) return std::nullopt;  // control bytes must be escaped
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            const char e = s_[i_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::optional<unsigned> cp = hex4();
                if (!cp) return std::nullopt;
                // A high surrogate is only half a character and needs a low one right behind it:
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (*cp >= 0xD800 && *cp <= 0xDBFF) {
                    if (!word("\\u")) return std::nullopt;
                    std::optional<unsigned> low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                    *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                }
                appendUtf8(out, *cp);
                break;
            }
            default: return std::nullopt;
            }
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

    std::optional<Json> array() {
        take('[');
        Json v;
        v.kind = Json::Array;
        // The empty array is settled here because the loop wants a value after each comma, which
        // also refuses "[1,]".
        if (take(']')) return v;
        do {
            std::optional<Json> item = value();
            if (!item) return std::nullopt;
            v.items.push_back(std::move(*item));
        } while (take(','));
        if (!take(']')) return std::nullopt;
        return v;
    }

    std::optional<Json> object() {
        take('{');
        Json v;
        v.kind = Json::Object;
        if (take('}')) return v;
        do {
            space();
            std::optional<std::string> key = string();
            if (!key || !take(':')) return std::nullopt;
            std::optional<Json> item = value();
            if (!item) return std::nullopt;
            // Repeated keys are all kept, in text order.
            v.fields.push_back({std::move(*key), std::move(*item)});
        } while (take(','));
        if (!take('}')) return std::nullopt;
        return v;
    }

    std::string_view s_;
    // The next unread position; it never passes s_.size(), which the substr in word() relies on.
    std::size_t i_ = 0;
};

}  // namespace json_detail

// The one JSON value the text holds, or nothing when it is not exactly one well-formed value.
inline std::optional<Json> parseJson(std::string_view text) { return json_detail::Reader(text).document(); }

// The lines of a text, without their line ends; a last line without one counts too.
inline std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Stops at the end of the text, so a final line end adds no empty line: "a\n\nb\n" gives "a",
    // "" and "b".
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace ztk::test
