// Comparing names the way people type them: ASCII letters in either case are the same.
#pragma once

#include <cstddef>
#include <string_view>

namespace ztkf {

constexpr char foldedLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldedLetter(a[i]) != foldedLetter(b[i])) return false;
    return true;
}

}  // namespace ztkf
