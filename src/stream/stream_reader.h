// Parses intermediate-stream bytes into text runs and records, reporting malformed places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stream/part_buffer.h"

namespace ztkf {

enum class ItemKind { Text, Record, Error };

// One piece of a stream. Every byte of the input belongs to exactly one Text or Record item, so
// assembleStream() gives the input back; Error items carry no bytes, only a message.
struct StreamItem {
    ItemKind kind = ItemKind::Text;
    std::size_t offset = 0;  // first byte of the item; for an Error, the place where it breaks

    // Text: the bytes as they are. Error: the message.
    std::string text;

    // Record: ESC GS, code, each of params followed by US, trailing, then RS when closed.
    std::string code;                 // up to three bytes; fewer only when US or RS came early
    std::vector<std::string> params;  // the parts closed by US
    std::string trailing;             // bytes after the last US and before RS ("1F" of HEX1F)
    bool closed = false;              // ended by RS
};

// The items of a stream as the parser meets them, piece by piece, so that nothing of any length
// has to be held whole: a text run comes in the pieces its bytes were fed in; a record as its
// start (offset and code), its parts in order (the parameters, then the trailing bytes when
// there are any), each as a start, its bytes in pieces and an end, and the record's end. The
// errors that concern a record follow its end, as Error items follow the record in parseStream.
class StreamEvents {
public:
    virtual ~StreamEvents() = default;
    virtual void textStart(std::size_t offset) = 0;
    virtual void textBytes(std::string_view bytes) = 0;
    virtual void textEnd() = 0;
    virtual void recordStart(std::size_t offset, std::string_view code) = 0;
    virtual void partStart(bool trailing) = 0;
    virtual void partBytes(std::string_view bytes) = 0;
    virtual void partEnd() = 0;
    virtual void recordEnd(bool closed) = 0;
    virtual void error(std::size_t offset, std::string_view message) = 0;
    // True when nothing more is wanted (the output failed): what the parser keeps is not read back.
    virtual bool stopped() const { return false; }
};

// Parses a stream fed in pieces of any size, as parseStream parses it whole. Holds at most one
// byte of the stream between feeds (an ESC, whose meaning depends on the next byte) besides the
// record part being read, whose bytes past partMemory wait in a temporary file.
class StreamParser {
public:
    // A part past partMemory waits in a file in tempDirectory ("": the system's).
    explicit StreamParser(StreamEvents &events, std::size_t partMemory = SIZE_MAX, std::string tempDirectory = {})
        : events_(events), part_(partMemory, std::move(tempDirectory)) {}
    void feed(std::string_view bytes);
    // The end of the stream: what is still open is told, as cut short there.
    void finish();
    // Why a long part could not be kept; once set, nothing more is told.
    const std::string &failure() const { return part_.failure(); }
    // Every record through the byte-at-a-time states, which the whole-record path is held to.
    void useReferencePaths() { referencePaths_ = true; }

private:
    enum class State { Text, Code, Body };

    std::size_t text(std::string_view bytes, std::size_t i);
    std::size_t code(std::string_view bytes, std::size_t i);
    std::size_t body(std::string_view bytes, std::size_t i);
    void ordinaryEscape();
    void codeByte(char c);
    void startBody();
    void startRecord(std::size_t offset);
    void endText();
    void endRecord(bool closed, std::size_t at, bool atStreamEnd);
    void tellPart(bool trailing);
    std::size_t wholeRecord(std::string_view bytes, std::size_t escape);
    void tellWholePart(bool trailing, std::string_view bytes);

    // Records longer than this are left to the states.
    static constexpr std::size_t WHOLE_RECORD_LIMIT = 4096;

    StreamEvents &events_;
    PartBuffer part_;
    State state_ = State::Text;
    bool referencePaths_ = false;
    std::size_t base_ = 0;  // the offset of the first byte of the current feed
    bool inText_ = false;
    bool escapePending_ = false;  // the last byte fed was an ESC
    std::size_t escapeOffset_ = 0;
    std::size_t recordOffset_ = 0;
    char code_[3] = {};  // the code bytes read so far
    std::size_t codeSize_ = 0;
    std::string_view codeText() const { return std::string_view(code_, codeSize_); }
    std::string codeError_;  // told after the record
};

// The whole stream, item by item, in order. Never fails: malformed places become Error items
// next to the bytes they concern, and the parse goes on.
//  - ESC not followed by GS is an error; the ESC stays text.
//  - A record that meets the next ESC GS or the end of the stream before its RS is reported and
//    kept unclosed; an ESC that does not start a new record is an ordinary byte of the record.
//  - A code of fewer than three bytes (cut by US or RS) is reported.
std::vector<StreamItem> parseStream(std::string_view bytes);

// Tells one item to events, as the parser would have.
void tellItem(const StreamItem &item, StreamEvents &events);

// The bytes the items stand for (Error items add nothing).
std::string assembleStream(const std::vector<StreamItem> &items);

}  // namespace ztkf
