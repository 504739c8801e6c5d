// Parses intermediate-stream bytes into text runs and records, reporting malformed places.
#include "stream/stream_reader.h"

#include <algorithm>

namespace ztkf {

namespace {

constexpr char ESC = '\x1B', GS = '\x1D', RS = '\x1E', US = '\x1F';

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

// Gathers the events back into items.
class ItemCollector final : public StreamEvents {
public:
    std::vector<StreamItem> items;

    void textStart(std::size_t offset) override {
        StreamItem &t = items.emplace_back();
        t.offset = offset;
    }
    void textBytes(std::string_view bytes) override { items.back().text.append(bytes); }
    void textEnd() override {}
    void recordStart(std::size_t offset, std::string_view code) override {
        StreamItem &r = items.emplace_back();
        r.kind = ItemKind::Record;
        r.offset = offset;
        r.code = code;
    }
    void partStart(bool trailing) override {
        trailing_ = trailing;
        if (!trailing) items.back().params.emplace_back();
    }
    void partBytes(std::string_view bytes) override {
        (trailing_ ? items.back().trailing : items.back().params.back()).append(bytes);
    }
    void partEnd() override {}
    void recordEnd(bool closed) override { items.back().closed = closed; }
    void error(std::size_t offset, std::string_view message) override {
        StreamItem &e = items.emplace_back();
        e.kind = ItemKind::Error;
        e.offset = offset;
        e.text = message;
    }

private:
    bool trailing_ = false;
};

}  // namespace

void StreamParser::feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && failure().empty()) {
        if (escapePending_) {
            escapePending_ = false;
            if (bytes[i] == GS) {
                ++i;
                startRecord(escapeOffset_);
                continue;
            }
            ordinaryEscape();
        }
        switch (state_) {
        case State::Text: i = text(bytes, i); break;
        case State::Code: i = code(bytes, i); break;
        case State::Body: i = body(bytes, i); break;
        }
    }
    base_ += bytes.size();
}

void StreamParser::finish() {
    if (!failure().empty()) return;
    if (escapePending_) {
        escapePending_ = false;
        if (state_ == State::Text) {
            endText();
            events_.error(escapeOffset_, "ESC at the end of the stream");
            events_.textStart(escapeOffset_);
            events_.textBytes(std::string_view(&ESC, 1));
            inText_ = true;
        } else if (state_ == State::Code) {
            codeByte(ESC);
        } else {
            part_.append(std::string_view(&ESC, 1));
        }
    }
    if (state_ == State::Text)
        endText();
    else
        endRecord(false, base_, true);
}

// Text up to the next ESC, which waits for the byte after it.
std::size_t StreamParser::text(std::string_view bytes, std::size_t i) {
    const std::size_t escape = bytes.find(ESC, i);
    const std::size_t end = escape == std::string_view::npos ? bytes.size() : escape;
    if (end > i) {
        if (!inText_) events_.textStart(base_ + i);
        inText_ = true;
        events_.textBytes(bytes.substr(i, end - i));
    }
    if (end == bytes.size()) return end;
    if (!referencePaths_) {
        if (const std::size_t after = wholeRecord(bytes, escape); after != 0) return after;
    }
    escapePending_ = true;
    escapeOffset_ = base_ + escape;
    return escape + 1;
}

// Fast path, entered at an ESC in text. It takes the record only when the piece holds it whole,
// ESC GS, three code bytes that are none of ESC, US and RS, parts with no ESC among them, and
// its RS, and when it is short enough that its parts would never wait in the file: then it
// tells what the byte-at-a-time states would tell, in one go, and answers the place after the
// RS. Otherwise it answers 0 and the states take the record.
std::size_t StreamParser::wholeRecord(std::string_view bytes, std::size_t escape) {
    constexpr std::size_t CODE_START = 2, BODY_START = 5;
    if (bytes.size() - escape < BODY_START + 1 || bytes[escape + 1] != GS) return 0;
    const std::string_view code = bytes.substr(escape + CODE_START, 3);
    for (char c : code)
        if (c == ESC || c == US || c == RS) return 0;
    const std::size_t limit = std::min(bytes.size(), escape + std::min(part_.limit(), WHOLE_RECORD_LIMIT));
    const char *const first = bytes.data() + escape + BODY_START, *const last = bytes.data() + limit;
    const char *rs = first;
    while (rs < last && *rs != RS) {
        if (*rs == ESC) return 0;
        ++rs;
    }
    if (rs >= last) return 0;  // no RS within the limit, or a limit below the code
    endText();
    recordOffset_ = base_ + escape;
    std::copy_n(code.data(), 3, code_);
    codeSize_ = 3;
    codeError_.clear();
    events_.recordStart(recordOffset_, codeText());
    const char *part = first;
    for (const char *c = first; c < rs; ++c) {
        if (*c != US) continue;
        tellWholePart(false, std::string_view(part, static_cast<std::size_t>(c - part)));
        part = c + 1;
    }
    if (part < rs) tellWholePart(true, std::string_view(part, static_cast<std::size_t>(rs - part)));
    events_.recordEnd(true);
    state_ = State::Text;
    return static_cast<std::size_t>(rs - bytes.data()) + 1;
}

void StreamParser::tellWholePart(bool trailing, std::string_view bytes) {
    events_.partStart(trailing);
    if (!bytes.empty()) events_.partBytes(bytes);
    events_.partEnd();
}

// Up to three code bytes, one at a time; a US or RS cuts the code short and belongs to the body.
std::size_t StreamParser::code(std::string_view bytes, std::size_t i) {
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == ESC) {
            escapePending_ = true;
            escapeOffset_ = base_ + i;
            return i + 1;
        }
        if (c == US || c == RS) {
            codeError_ = "record code of " + std::to_string(codeSize_) + " byte" + (codeSize_ == 1 ? "" : "s");
            startBody();
            return i;
        }
        codeByte(c);
        ++i;
        if (state_ != State::Code) break;
    }
    return i;
}

// The parts: bytes up to the next US, RS or ESC go to the part being read.
std::size_t StreamParser::body(std::string_view bytes, std::size_t i) {
    static constexpr char marks[] = {US, RS, ESC};
    const std::size_t mark = bytes.find_first_of(std::string_view(marks, sizeof marks), i);
    const std::size_t end = mark == std::string_view::npos ? bytes.size() : mark;
    if (end > i) part_.append(bytes.substr(i, end - i));
    if (end == bytes.size()) return end;
    switch (bytes[mark]) {
    case US:
        tellPart(false);
        break;
    case RS:
        endRecord(true, base_ + mark, false);
        break;
    default:
        escapePending_ = true;
        escapeOffset_ = base_ + mark;
        break;
    }
    return mark + 1;
}

// An ESC followed by a byte other than GS: an error in text, an ordinary byte in a record.
void StreamParser::ordinaryEscape() {
    switch (state_) {
    case State::Text:
        endText();
        events_.error(escapeOffset_, "ESC without GS");
        events_.textStart(escapeOffset_);
        events_.textBytes(std::string_view(&ESC, 1));
        inText_ = true;
        break;
    case State::Code: codeByte(ESC); break;
    case State::Body: part_.append(std::string_view(&ESC, 1)); break;
    }
}

void StreamParser::codeByte(char c) {
    code_[codeSize_++] = c;
    if (codeSize_ == 3) startBody();
}

void StreamParser::startBody() {
    events_.recordStart(recordOffset_, codeText());
    state_ = State::Body;
}

// ESC GS at offset: whatever was open ends before it.
void StreamParser::startRecord(std::size_t offset) {
    if (state_ == State::Text)
        endText();
    else
        endRecord(false, offset, false);
    state_ = State::Code;
    recordOffset_ = offset;
    codeSize_ = 0;
    codeError_.clear();
}

void StreamParser::endText() {
    if (inText_) events_.textEnd();
    inText_ = false;
}

// The record ends with its RS (closed), or unclosed at the next record or the stream's end.
void StreamParser::endRecord(bool closed, std::size_t at, bool atStreamEnd) {
    if (state_ == State::Code) events_.recordStart(recordOffset_, codeText());
    if (!part_.empty()) tellPart(true);
    if (!failure().empty()) return;
    events_.recordEnd(closed);
    if (!codeError_.empty()) events_.error(recordOffset_, codeError_);
    if (!closed) {
        const std::string what = "record \"" + shownCode(std::string(codeText())) + "\" (from offset " + std::to_string(recordOffset_) + ")";
        events_.error(at, atStreamEnd ? what + " is cut short by the end of the stream"
                                      : what + " has no RS before the next record");
    }
    state_ = State::Text;
}

void StreamParser::tellPart(bool trailing) {
    events_.partStart(trailing);
    part_.tellTo(events_);
    if (failure().empty()) events_.partEnd();
}

std::vector<StreamItem> parseStream(std::string_view bytes) {
    ItemCollector collector;
    StreamParser parser(collector);
    parser.feed(bytes);
    parser.finish();
    return std::move(collector.items);
}

void tellItem(const StreamItem &item, StreamEvents &events) {
    switch (item.kind) {
    case ItemKind::Text:
        events.textStart(item.offset);
        events.textBytes(item.text);
        events.textEnd();
        return;
    case ItemKind::Error:
        events.error(item.offset, item.text);
        return;
    case ItemKind::Record:
        break;
    }
    events.recordStart(item.offset, item.code);
    for (const std::string &p : item.params) {
        events.partStart(false);
        events.partBytes(p);
        events.partEnd();
    }
    if (!item.trailing.empty()) {
        events.partStart(true);
        events.partBytes(item.trailing);
        events.partEnd();
    }
    events.recordEnd(item.closed);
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
