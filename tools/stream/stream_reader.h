// Parses intermediate-stream bytes into text runs and records, reporting malformed places.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// The whole stream, item by item, in order. Never fails: malformed places become Error items
// next to the bytes they concern, and the parse goes on.
//  - ESC not followed by GS is an error; the ESC stays text.
//  - A record that meets the next ESC GS or the end of the stream before its RS is reported and
//    kept unclosed; an ESC that does not start a new record is an ordinary byte of the record.
//  - A code of fewer than three bytes (cut by US or RS) is reported.
std::vector<StreamItem> parseStream(std::string_view bytes);

// The bytes the items stand for (Error items add nothing).
std::string assembleStream(const std::vector<StreamItem> &items);

}  // namespace ztkf
