// The floor of a whole conversion: a filter with nothing but the work every conversion must do.
//
// Blocks in, each byte classified by the family's byte table, runs of plain characters copied,
// a record written for every control byte (its class as the code, the byte as a hex parameter),
// a character with attributes written as its character with a record where the attribute
// changes, and one write per block's output. It reads no header and decides nothing about lines,
// so a whole `ztkf convert` of the same document cannot be faster than this program by design;
// how much slower it is tells what the rest of the process costs. It uses none of the library's
// code, only the format's byte tables.
//
// Usage: ztk_bench_minimal_filter wrd|type3|gerbil INPUT OUTPUT [BLOCK_BYTES]
// BLOCK_BYTES is the size of the input blocks (default: the library's own buffer size, 8 KiB);
// the output of each block goes out in one write.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "pfs/bytes.h"

namespace {

using ztk::ByteClass;

constexpr std::size_t DEFAULT_BLOCK = 8192;
// ESC GS c c c h h US RS: the only record this filter writes.
constexpr std::size_t RECORD_BYTES = 9;
// The most one input byte makes: a record and a character (for a lead byte, whose attribute
// byte makes nothing of its own), or a record.
constexpr std::size_t MOST_PER_BYTE = RECORD_BYTES + 1;

// The code of a record for each class that is no plain character.
constexpr std::array<const char *, 10> CLASS_CODES = {"PLN", "PNT", "HNL", "EOT", "PAG",
                                                      "FMT", "CTL", "CMD", "ATR", "CEN"};

// The family's classes as bytes, for a load per input byte; 0 for the bytes copied as they are
// (plain characters and the full stop).
using Table = std::array<uint8_t, 256>;

Table tableFor(const ztk::ByteClassTable &classes) {
    Table t{};
    for (std::size_t b = 0; b < 256; ++b)
        t[b] = ztk::isSpecial(classes[b]) ? static_cast<uint8_t>(classes[b]) : 0;
    return t;
}

bool writeAll(int fd, const uint8_t *bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

uint8_t *putRecord(uint8_t *o, const char *code, uint8_t byte) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    o[0] = 0x1B;
    o[1] = 0x1D;
    std::memcpy(o + 2, code, 3);
    o[5] = static_cast<uint8_t>(HEX[byte >> 4]);
    o[6] = static_cast<uint8_t>(HEX[byte & 15]);
    o[7] = 0x1F;
    o[8] = 0x1E;
    return o + RECORD_BYTES;
}

// What the filter carries from one block to the next.
struct FilterState {
    uint8_t attribute = 0;       // of the characters written last, 0 for none
    bool attributeNext = false;  // the block ended between a lead byte and its attribute byte
    uint8_t character = 0;       // the character of that lead byte
};

// One block's output, from o on (room for MOST_PER_BYTE per input byte); returns its end. *end
// must be a byte of a class of its own, which ends a plain run. The state is worked on in
// locals: stores through a byte pointer could alias it.
uint8_t *filterBlock(const Table &table, FilterState &f, const uint8_t *p, const uint8_t *end, uint8_t *o) {
    uint8_t attribute = f.attribute;
    // A character with attributes: a record when its attribute is not the one in force, then
    // the character itself, as a conversion writes an attributed word.
    const auto putAttributed = [&](uint8_t character, uint8_t itsAttribute) {
        if (itsAttribute != attribute) {
            o = putRecord(o, "ATR", itsAttribute);
            attribute = itsAttribute;
        }
        *o++ = character;
    };
    if (f.attributeNext) {
        putAttributed(f.character, *p++);
        f.attributeNext = false;
    }
    while (p < end) {
        if (table[*p] == 0) {
            if (attribute != 0) {
                o = putRecord(o, "EAT", attribute);
                attribute = 0;
            }
            // A plain run, to the next byte of another class: the sentinel after the block
            // stops it at the end. Each byte is stored before it is looked at.
            for (;;) {
                const uint8_t byte = *p;
                *o = byte;
                if (table[byte] != 0) break;
                ++o;
                ++p;
            }
            if (p == end) break;
        }
        const uint8_t byte = *p++;
        const uint8_t byteClass = table[byte];
        if (byteClass == static_cast<uint8_t>(ByteClass::Lead) ||
            byteClass == static_cast<uint8_t>(ByteClass::CentreEnd)) {
            const auto character = static_cast<uint8_t>(byte & 0x7F);
            if (p == end) {
                f.attributeNext = true;
                f.character = character;
            } else {
                putAttributed(character, *p++);
            }
        } else {
            o = putRecord(o, CLASS_CODES[byteClass], byte);
        }
    }
    f.attribute = attribute;
    return o;
}

bool filter(const Table &table, int in, int out, std::size_t blockBytes) {
    // One byte more than a block, for the sentinel.
    std::vector<uint8_t> block(blockBytes + 1), output(blockBytes * MOST_PER_BYTE);
    FilterState f;
    for (;;) {
        const ssize_t got = ::read(in, block.data(), blockBytes);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        block[static_cast<std::size_t>(got)] = ztk::END_OF_TEXT;  // no plain character in any family
        const uint8_t *end = filterBlock(table, f, block.data(), block.data() + got, output.data());
        if (!writeAll(out, output.data(), static_cast<std::size_t>(end - output.data()))) return false;
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s wrd|type3|gerbil INPUT OUTPUT [BLOCK_BYTES]\n", argv[0]);
        return 2;
    }
    const std::string_view family = argv[1];
    const ztk::ByteClassTable *classes = family == "wrd"      ? &ztk::byte_tables::wrdBytes
                                         : family == "type3"  ? &ztk::byte_tables::type3Bytes
                                         : family == "gerbil" ? &ztk::byte_tables::gerbilBytes
                                                              : nullptr;
    const long blockBytes = argc == 5 ? std::strtol(argv[4], nullptr, 10) : static_cast<long>(DEFAULT_BLOCK);
    if (classes == nullptr || blockBytes <= 0) {
        std::fprintf(stderr, "%s: unknown family %s or block size\n", argv[0], argv[1]);
        return 2;
    }
    const int in = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    const int outFd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (in < 0 || outFd < 0) {
        std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(errno));
        return 1;
    }
    const bool ok = filter(tableFor(*classes), in, outFd, static_cast<std::size_t>(blockBytes));
    if (!ok || ::close(outFd) != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(errno));
        return 1;
    }
    return 0;
}
