// Helpers that write intermediate-stream bytes for tests and compare streams in their readable form.
#pragma once

#include <initializer_list>
#include <string>

namespace ztk::test {

std::string recOpenWith(const std::string &code, std::initializer_list<std::string> params);

// ESC GS code, each parameter followed by US, and no closing RS. The code is written as given,
// of any length, so recOpen("HEX1F") gives ESC GS "HEX1F".
template <typename... Params>
std::string recOpen(std::string code, Params... params) {
    return recOpenWith(code, {std::string(params)...});
}

// A whole record: recOpen(...) followed by RS. rec("RSM", "0", "0", "10", "75") gives
// ESC GS "RSM" "0" US "0" US "10" US "75" US RS; rec("HEX1F") gives ESC GS "HEX1F" RS.
template <typename... Params>
std::string rec(std::string code, Params... params) {
    return recOpenWith(code, {std::string(params)...}) + '\x1E';
}

// The pieces one after the other.
std::string stream(std::initializer_list<std::string> pieces);

// The stream as text for people: one record or text run per line (the readable form of
// tools/stream/readable_form.h).
std::string readable(const std::string &bytes);

// A gtest expectation: on a mismatch prints both streams in readable form and the first line that
// differs. Adds a failure rather than aborting, so it works under SCOPED_TRACE and in loops.
void expectStream(const std::string &actual, const std::string &expected);

}  // namespace ztk::test
