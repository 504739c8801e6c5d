// Shows intermediate-stream items as lines for people, and as JSON lines for programs.
#include "stream/readable_form.h"

#include <cstdio>

namespace ztkf {

namespace {

// The writer hands its lines over in pieces of about this size.
constexpr std::size_t HAND_OVER_SIZE = 65536;

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Two digits are written for every byte, so a digit that follows in the data is not taken for part
// of the escape: byte 0x0A and then '1' give \x0A1. The unsigned parameter keeps c >> 4 within 0
// to 15.
void hexEscape(std::string &out, unsigned char c) {
    const char escape[4] = {'\\', 'x', HEX_DIGITS[c >> 4], HEX_DIGITS[c & 15]};
    out.append(escape, sizeof escape);
}

bool plain(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// A text run's bytes inside its quotes.
void appendQuoted(std::string &out, std::string_view bytes) {
    for (const unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (plain(c)) {
            out += static_cast<char>(c);
        } else {
            hexEscape(out, c);
        }
    }
}

// The bytes of a record's parameter or trailing part.
void appendRecordPart(std::string &out, std::string_view bytes) {
    for (const unsigned char c : bytes) {
        // These four give a record line its structure: '|' parts parameters, '~' marks the
        // trailing bytes, '>' closes the line. A quote needs no escape here, since parts are not
        // quoted.
        if (c == '\\' || c == '|' || c == '>' || c == '~') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (plain(c)) {
            out += static_cast<char>(c);
        } else {
            hexEscape(out, c);
        }
    }
}

// Stricter than the other escapers: a printable byte such as a space or '>' also becomes \xHH,
// because a bare space after the code means that the first part begins.
void appendCode(std::string &out, std::string_view code) {
    for (const unsigned char c : code) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else
            hexEscape(out, c);
    }
}

// The bytes inside a JSON string, each the character of its own value.
void appendJsonBytes(std::string &out, std::string_view bytes) {
    for (const unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            const char escape[6] = {'\\', 'u', '0', '0', HEX_DIGITS[c >> 4], HEX_DIGITS[c & 15]};
            out.append(escape, sizeof escape);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Bytes from 0x80 up become the two-byte UTF-8 sequence of the character with that
            // value: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

class StringSink final : public FormSink {
public:
    std::string text;
    void write(std::string_view piece) override { text.append(piece); }
};

std::string formOf(Form form, std::string_view bytes) {
    StringSink sink;
    FormWriter writer(form, sink);
    StreamParser parser(writer);
    parser.feed(bytes);
    parser.finish();
    // The writer holds back less than HAND_OVER_SIZE, so without this flush a short form would
    // never reach the sink.
    writer.flush();
    // The text is a member of a local object, so it would be copied without the explicit move.
    return std::move(sink.text);
}

std::string itemForm(Form form, const StreamItem &item) {
    StringSink sink;
    FormWriter writer(form, sink);
    tellItem(item, writer);
    writer.flush();
    return std::move(sink.text);
}

}  // namespace

// The place i must lie inside s, as the lead byte is read unchecked. Lead bytes 0x80 to 0xC1 and
// 0xF5 up answer 0: they are continuation bytes, overlong starts or beyond Unicode.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // A second byte below 0xA0 would spell a character under U+0800, which fits in two bytes.
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        // Below 0x90 the character would be under U+10000 and fit in three bytes; after 0xF4,
        // anything above 0x8F passes U+10FFFF.
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which go as far as i + n - 1.
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

std::string jsonString(std::string_view bytes, bool keepUtf8) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = keepUtf8 && static_cast<unsigned char>(bytes[i]) >= 0x80 ? utf8Length(bytes, i) : 0;
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            // A byte that starts no well-formed sequence is escaped alone, and the search resumes
            // at the very next byte.
            appendJsonBytes(out, bytes.substr(i, 1));
            ++i;
        }
    }
    return out + "\"";
}

void FormWriter::handOver() {
    if (out_.size() < HAND_OVER_SIZE) return;
    sink_.write(out_);
    out_.clear();
}

void FormWriter::flush() {
    if (!out_.empty()) sink_.write(out_);
    out_.clear();
}

void FormWriter::textStart(std::size_t offset) {
    if (form_ == Form::Json) {
        out_ += "{\"offset\":" + std::to_string(offset) + ",\"text\":\"";
    } else {
        out_ += '"';
    }
}

// Cutting at any byte is harmless, because both escapers treat each byte by itself. The function
// passed in serves the readable form only; JSON has one escaping for text and parts alike.
void FormWriter::appendInPieces(std::string_view bytes, void (*readable)(std::string &, std::string_view)) {
    // A long run is escaped a piece at a time, so that what waits for the sink stays small.
    while (!bytes.empty()) {
        const std::string_view piece = bytes.substr(0, HAND_OVER_SIZE);
        if (form_ == Form::Json)
            appendJsonBytes(out_, piece);
        else
            readable(out_, piece);
        bytes.remove_prefix(piece.size());
        handOver();
    }
}

void FormWriter::textBytes(std::string_view bytes) { appendInPieces(bytes, appendQuoted); }

void FormWriter::textEnd() {
    out_ += form_ == Form::Json ? "\"}\n" : "\"\n";
    handOver();
}

void FormWriter::recordStart(std::size_t offset, std::string_view code) {
    params_ = 0;
    if (form_ == Form::Json) {
        out_ += "{\"offset\":" + std::to_string(offset) + ",\"record\":" + jsonString(code) + ",\"params\":[";
        // Remembers that a ']' is owed: partStart pays it when trailing bytes come, otherwise
        // recordEnd does.
        listOpen_ = true;
    } else {
        out_ += '<';
        appendCode(out_, code);
    }
}

void FormWriter::partStart(bool trailing) {
    trailing_ = trailing;
    if (form_ == Form::Json) {
        if (trailing) {
            out_ += "],\"tail\":\"";
            listOpen_ = false;
        } else {
            // params_ counts finished parameters, so the first gets no comma: two parameters 8 and
            // 9 give ["8","9"].
            out_ += params_ > 0 ? ",\"" : "\"";
        }
    } else if (trailing) {
        out_ += " ~";
    } else {
        out_ += params_ > 0 ? '|' : ' ';
    }
}

void FormWriter::partBytes(std::string_view bytes) { appendInPieces(bytes, appendRecordPart); }

void FormWriter::partEnd() {
    if (form_ == Form::Json) out_ += '"';
    // Trailing bytes are no parameter and leave the count alone.
    if (!trailing_) ++params_;
}

void FormWriter::recordEnd(bool closed) {
    if (form_ == Form::Json) {
        if (listOpen_) out_ += ']';
        listOpen_ = false;
        // Only a missing RS is mentioned; a record line without "closed" was closed.
        if (!closed) out_ += ",\"closed\":false";
        out_ += "}\n";
    } else {
        out_ += closed ? ">\n" : "\n";
    }
    handOver();
}

// StreamParser ends the open text run or record before it reports an error, so this line never
// lands inside another item's line.
void FormWriter::error(std::size_t offset, std::string_view message) {
    if (form_ == Form::Json) {
        out_ += "{\"offset\":" + std::to_string(offset) + ",\"error\":" + jsonString(message) + "}\n";
    } else {
        out_ += "!! offset " + std::to_string(offset) + ": ";
        out_ += message;
        out_ += '\n';
    }
    handOver();
}

std::string readableItem(const StreamItem &item) { return itemForm(Form::Readable, item); }
std::string readableForm(std::string_view bytes) { return formOf(Form::Readable, bytes); }
std::string jsonItem(const StreamItem &item) { return itemForm(Form::Json, item); }
std::string jsonForm(std::string_view bytes) { return formOf(Form::Json, bytes); }

}  // namespace ztkf
