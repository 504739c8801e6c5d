// A small writer of one-line JSON objects for --json output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ztkf {

// A JSON string of a name or a message: well-formed UTF-8 is kept, every other byte becomes
// U+FFFD, control bytes are escaped.
std::string jsonText(std::string_view bytes);
// A JSON string of text from a document's header, whose bytes are in a DOS code page: well-formed
// UTF-8 is kept, every other byte stands for the character of its own value.
std::string jsonDocumentText(std::string_view bytes);
bool isUtf8(std::string_view bytes);
// The length of the well-formed UTF-8 sequence at s[i], or 0: no overlong form, no surrogate,
// nothing above U+10FFFF, nothing cut short.
std::size_t utf8Length(std::string_view s, std::size_t i);
// Two lower-case hexadecimal digits per byte.
std::string hexOf(std::string_view bytes);

// Fields in the order they are added.
class JsonObject {
public:
    JsonObject &text(std::string_view key, std::string_view value);
    // A file name: as text, and when it is not UTF-8 its exact bytes follow in key_hex, so that a
    // script can find the file again.
    JsonObject &path(std::string_view key, std::string_view value);
    JsonObject &documentText(std::string_view key, std::string_view value);
    JsonObject &number(std::string_view key, long long value);
    JsonObject &flag(std::string_view key, bool value);
    JsonObject &null(std::string_view key);
    // A value already in JSON form: an array or another object.
    JsonObject &raw(std::string_view key, std::string_view json);

    std::string str() const { return body_ + "}"; }

private:
    JsonObject &key(std::string_view key);
    std::string body_ = "{";
};

}  // namespace ztkf
