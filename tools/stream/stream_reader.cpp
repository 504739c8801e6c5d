// Parses intermediate-stream bytes into text runs and records, reporting malformed places.
#include "stream/stream_reader.h"

namespace ztkf {

namespace {

constexpr char ESC = '\x1B', GS = '\x1D', RS = '\x1E', US = '\x1F';

StreamItem errorAt(std::size_t offset, std::string message) {
    StreamItem e;
    e.kind = ItemKind::Error;
    e.offset = offset;
    e.text = std::move(message);
    return e;
}

// A code as messages show it: bytes outside printable ASCII, the quote and the backslash as \xHH.
std::string shownCode(const std::string &code) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : code) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool recordStartsAt(std::string_view bytes, std::size_t i) {
    return i + 1 < bytes.size() && bytes[i] == ESC && bytes[i + 1] == GS;
}

// Reads one record from its ESC GS at start; returns the offset after it and adds the record
// and its errors to items.
std::size_t readRecord(std::string_view bytes, std::size_t start, std::vector<StreamItem> &items) {
    StreamItem r;
    r.kind = ItemKind::Record;
    r.offset = start;
    std::size_t i = start + 2;
    while (r.code.size() < 3 && i < bytes.size() && bytes[i] != US && bytes[i] != RS &&
           !recordStartsAt(bytes, i))
        r.code += bytes[i++];
    std::vector<StreamItem> errors;
    if (r.code.size() < 3 && i < bytes.size() && !recordStartsAt(bytes, i))
        errors.push_back(errorAt(start, "record code of " + std::to_string(r.code.size()) +
                                            " byte" + (r.code.size() == 1 ? "" : "s")));
    std::string part;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == RS) {
            r.closed = true;
            ++i;
            break;
        }
        if (recordStartsAt(bytes, i)) break;
        if (c == US) {
            r.params.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
        ++i;
    }
    r.trailing = std::move(part);
    if (!r.closed) {
        const std::string what = "record \"" + shownCode(r.code) + "\" (from offset " + std::to_string(start) + ")";
        errors.push_back(errorAt(i, i < bytes.size() ? what + " has no RS before the next record"
                                                     : what + " is cut short by the end of the stream"));
    }
    items.push_back(std::move(r));
    for (StreamItem &e : errors) items.push_back(std::move(e));
    return i;
}

}  // namespace

std::vector<StreamItem> parseStream(std::string_view bytes) {
    std::vector<StreamItem> items;
    StreamItem run;
    auto flushText = [&] {
        if (!run.text.empty()) items.push_back(std::move(run));
        run = StreamItem{};
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (recordStartsAt(bytes, i)) {
            flushText();
            i = readRecord(bytes, i, items);
            continue;
        }
        if (bytes[i] == ESC) {
            flushText();
            items.push_back(errorAt(i, i + 1 < bytes.size() ? "ESC without GS" : "ESC at the end of the stream"));
        }
        if (run.text.empty()) run.offset = i;
        run.text += bytes[i++];
    }
    flushText();
    return items;
}

std::string assembleStream(const std::vector<StreamItem> &items) {
    std::string out;
    for (const StreamItem &item : items) {
        if (item.kind == ItemKind::Text) {
            out += item.text;
        } else if (item.kind == ItemKind::Record) {
            out += ESC;
            out += GS;
            out += item.code;
            for (const std::string &p : item.params) {
                out += p;
                out += US;
            }
            out += item.trailing;
            if (item.closed) out += RS;
        }
    }
    return out;
}

}  // namespace ztkf
