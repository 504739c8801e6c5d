// A small writer of one-line JSON objects for --json output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ztkf {

// A JSON string of any bytes: well-formed UTF-8 is kept, every other byte stands for the
// character of its own value (so a Latin-1 file name still reads), control bytes are escaped.
std::string jsonText(std::string_view bytes);

// Fields in the order they are added.
class JsonObject {
public:
    JsonObject &text(std::string_view key, std::string_view value);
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
