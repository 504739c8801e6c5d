// One-line JSON objects: strings escaped, fields in order.
#include "host/json_writer.h"

#include "stream/readable_form.h"

namespace ztkf {

std::string jsonText(std::string_view bytes) { return jsonString(bytes, true); }

JsonObject &JsonObject::key(std::string_view key) {
    if (body_.size() > 1) body_ += ',';
    body_ += jsonText(key);
    body_ += ':';
    return *this;
}

JsonObject &JsonObject::text(std::string_view k, std::string_view value) {
    key(k).body_ += jsonText(value);
    return *this;
}

JsonObject &JsonObject::number(std::string_view k, long long value) {
    key(k).body_ += std::to_string(value);
    return *this;
}

JsonObject &JsonObject::flag(std::string_view k, bool value) {
    key(k).body_ += value ? "true" : "false";
    return *this;
}

JsonObject &JsonObject::null(std::string_view k) {
    key(k).body_ += "null";
    return *this;
}

JsonObject &JsonObject::raw(std::string_view k, std::string_view json) {
    key(k).body_ += json;
    return *this;
}

}  // namespace ztkf
