// Shows intermediate-stream items as lines for people, and as JSON lines for programs.
#pragma once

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
// The length of the well-formed UTF-8 sequence at s[i], or 0: no overlong form, no surrogate,
// nothing above U+10FFFF, nothing cut short.
std::size_t utf8Length(std::string_view s, std::size_t i);
std::string jsonForm(std::string_view bytes);

}  // namespace ztkf
