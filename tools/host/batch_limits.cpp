// Reads and writes the numbers of --timeout and --max-size.
#include "host/batch_limits.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ztkf {

// Reads two kinds of limit from text and writes seconds back as text. Both parsers take the string
// whole or answer nullopt, so a bad number never turns into a partial or wrapped value.
std::optional<double> parseSeconds(const std::string &text) {
    // Plain decimals only: strtod would also take "inf", "0x10" and leading blanks.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    // The end check refuses "1.2.3", where strtod stops at the second dot, and ".", where it reads
    // nothing.
    if (errno != 0 || end != text.c_str() + text.size() || !(seconds > 0) || seconds > 366.0 * 24 * 3600)
        return std::nullopt;
    return seconds;
}

std::optional<uint64_t> parseByteCount(const std::string &text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || text.size() - digits > 1) return std::nullopt;
    unsigned shift = 0;
    if (digits < text.size()) {
        switch (text[digits]) {
        case 'K': case 'k': shift = 10; break;
        case 'M': case 'm': shift = 20; break;
        case 'G': case 'g': shift = 30; break;
        default: return std::nullopt;
        }
    }
    uint64_t count = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With count
        // 1844674407370955161, digit 5 still fits and gives UINT64_MAX, while digit 6 is refused.
        if (count > (UINT64_MAX - digit) / 10) return std::nullopt;
        count = count * 10 + digit;
    }
    // The same care for the suffix: 17179869183G is the largest count that survives a shift by 30.
    if (shift != 0 && count > (UINT64_MAX >> shift)) return std::nullopt;
    return count << shift;
}

std::string secondsWords(double seconds) {
    char words[32];
    std::snprintf(words, sizeof words, "%g", seconds);
    return words;
}

}  // namespace ztkf
