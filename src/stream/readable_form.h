// Shows intermediate-stream items as lines for people, and as JSON lines for programs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "stream/stream_reader.h"

namespace ztkf {

// The readable form: one line per item, each ending in '\n'.
//
//   text      "Dear Sir,"       a quoted run; \" \\ and \xHH for bytes below 0x20, 0x7F and up
//   record    <HNL>             no parameters
//             <RSM 0|0|10|75>   parameters (each closed by US) joined by '|'
//             <HEX ~1F>         bytes after the last US and before RS follow " ~"
//             <PWV WRD PC|1.00|0|00|00|>   an empty last parameter leaves a '|' before '>'
//             <ABC >            one empty parameter (<ABC> has none)
//             <HNL              no '>': the record has no RS (an error line follows)
//   error     !! offset N: message
//
// Inside a record, '\\', '|', '>' and '~' are escaped with a backslash, and bytes below 0x20,
// 0x7F and up as \xHH, so the form is unambiguous; in a code anything but A-Z and 0-9 is \xHH.
std::string readableItem(const StreamItem &item);
std::string readableForm(std::string_view bytes);

// The JSON form: one object per line, with the item's byte offset.
//   {"offset":0,"record":"DID","params":["8"]}   plus "tail":"..." when there are trailing bytes
//                                                and "closed":false when the RS is missing
//   {"offset":11,"text":"Dear Sir,"}
//   {"offset":57,"error":"..."}
// Strings hold the stream's bytes one for one: each byte is the character of the same value
// (bytes 0x80 and up as \u0080-\u00FF), control bytes escaped as \u00XX.
std::string jsonItem(const StreamItem &item);
// A JSON string of the bytes as above; with keepUtf8, well-formed UTF-8 sequences are kept as the
// characters they spell (texts of a document's header), every other byte still stands for its own value.
std::string jsonString(std::string_view bytes, bool keepUtf8 = false);
std::string jsonForm(std::string_view bytes);

// The length of the well-formed UTF-8 sequence at s[i], or 0: no overlong form, no surrogate,
// nothing above U+10FFFF, nothing cut short.
std::size_t utf8Length(std::string_view s, std::size_t i);

// Where a FormWriter's lines go, some kilobytes at a time.
class FormSink {
public:
    virtual ~FormSink() = default;
    virtual void write(std::string_view text) = 0;
    // True once the sink takes nothing more (its output failed, or it was told to stop).
    virtual bool stopped() const { return false; }
};

enum class Form { Readable, Json };

// Writes the readable or the JSON form of the items it is told, as they come: a text run or a
// record part of any length takes no more memory than a piece of it.
class FormWriter final : public StreamEvents {
public:
    FormWriter(Form form, FormSink &sink) : form_(form), sink_(sink) {}
    // Hands what is still held to the sink.
    void flush();

    void textStart(std::size_t offset) override;
    void textBytes(std::string_view bytes) override;
    void textEnd() override;
    void recordStart(std::size_t offset, std::string_view code) override;
    void partStart(bool trailing) override;
    void partBytes(std::string_view bytes) override;
    void partEnd() override;
    void recordEnd(bool closed) override;
    void error(std::size_t offset, std::string_view message) override;
    bool stopped() const override { return sink_.stopped(); }

private:
    void handOver();
    // Appends bytes in the form's escaping (readable: the given one), handing over piece by piece.
    void appendInPieces(std::string_view bytes, void (*readable)(std::string &, std::string_view));

    Form form_;
    FormSink &sink_;
    std::string out_;
    std::size_t params_ = 0;  // parameters of the record so far
    bool trailing_ = false;   // the part being written is the trailing bytes
    bool listOpen_ = false;   // JSON: the "params" list is not closed yet
};

}  // namespace ztkf
