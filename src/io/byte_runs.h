// Runs of bytes of one kind at the start or the end of a stretch, tested eight bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ztk {

// Eight bytes at once. A word test answers whether every byte of the word is of the kind; it is
// built from these marks, each of which is zero exactly when no byte of the word has the property.
// (A mark may flag bytes above one that really has it, never a word that has none.)
using ByteWord = uint64_t;
constexpr ByteWord EVERY_BYTE = 0x0101010101010101u;
constexpr ByteWord HIGH_BITS = 0x8080808080808080u;

// Bytes of value 0x80 and above.
constexpr ByteWord highBytes(ByteWord word) { return word & HIGH_BITS; }
// Bytes below limit, for a limit of at most 0x80: subtracting it borrows the high bit of exactly
// those of the bytes below 0x80.
constexpr ByteWord bytesBelow(ByteWord word, uint8_t limit) { return (word - EVERY_BYTE * limit) & ~word & HIGH_BITS; }
// Bytes equal to value: they are the zero bytes of word ^ value.
constexpr ByteWord bytesEqual(ByteWord word, uint8_t value) { return bytesBelow(word ^ (EVERY_BYTE * value), 1); }

inline ByteWord loadWord(const uint8_t *bytes) {
    ByteWord word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

inline void storeWord(uint8_t *bytes, ByteWord word) { std::memcpy(bytes, &word, sizeof word); }

// The eight bytes of word in the opposite order (compilers make one instruction of it).
constexpr ByteWord reversedBytes(ByteWord word) {
    word = (word & 0x00FF00FF00FF00FFu) << 8 | (word >> 8 & 0x00FF00FF00FF00FFu);
    word = (word & 0x0000FFFF0000FFFFu) << 16 | (word >> 16 & 0x0000FFFF0000FFFFu);
    return word << 32 | word >> 32;
}

// out[i] = end[-1 - i] for i below count: the count bytes before end, last first.
inline void copyReversed(uint8_t *out, const uint8_t *end, std::size_t count) {
    std::size_t i = 0;
    for (; i + sizeof(ByteWord) <= count; i += sizeof(ByteWord))
        storeWord(out + i, reversedBytes(loadWord(end - i - sizeof(ByteWord))));
    for (; i < count; ++i) out[i] = end[-1 - static_cast<std::ptrdiff_t>(i)];
}

// The number of bytes from first[0] on, of the count there, that are of the kind: wordOf tells it
// for eight bytes at once, byteOf for one.
template <typename WordTest, typename ByteTest>
std::size_t leadingRun(const uint8_t *first, std::size_t count, WordTest wordOf, ByteTest byteOf) {
    std::size_t n = 0;
    while (n + sizeof(ByteWord) <= count && wordOf(loadWord(first + n))) n += sizeof(ByteWord);
    while (n < count && byteOf(first[n])) ++n;
    return n;
}

// The same backwards, from end[-1] down, of the count bytes before end.
template <typename WordTest, typename ByteTest>
std::size_t trailingRun(const uint8_t *end, std::size_t count, WordTest wordOf, ByteTest byteOf) {
    std::size_t n = 0;
    while (n + sizeof(ByteWord) <= count && wordOf(loadWord(end - n - sizeof(ByteWord)))) n += sizeof(ByteWord);
    while (n < count && byteOf(end[-1 - static_cast<std::ptrdiff_t>(n)])) ++n;
    return n;
}

}  // namespace ztk
