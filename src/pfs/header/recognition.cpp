// Recognition of the PFS family from the signatures in the first 1024 bytes of the input file.
#include "pfs/header/recognition.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "io/local_heap.h"
#include "io/platform.h"
#include "pfs/bytes.h"

namespace ztk {
namespace {

constexpr std::size_t PROBE_SIZE = 1024;
constexpr std::size_t SIGNATURE_SIZE = 11;  // the twelfth byte of a row is a NUL, never compared
constexpr std::size_t RELEASE_BYTE = 0x1F8;

constexpr int16_t NOT_RECOGNISED = -1;
// A Gerbil signature leaves the result to the release byte.
constexpr int16_t BY_RELEASE = -2;

struct Signature {
    std::size_t offset;
    std::array<uint8_t, 12> bytes;
    int16_t result;
};

// Searched in order: the offset-8 rows come first, so a Gerbil signature wins over any other.
// offset  signature bytes                                                            result
constexpr Signature signatureTable[] = {
    {0x008, {0x0C, 0x47, 0x45, 0x52, 0x42, 0x49, 0x4C, 0x44, 0x4F, 0x43, 0x20, 0x00}, BY_RELEASE},  // GERBILDOC
    {0x008, {0x0C, 0x47, 0x45, 0x52, 0x42, 0x49, 0x4C, 0x44, 0x4F, 0x43, 0x32, 0x00}, BY_RELEASE},  // GERBILDOC2
    {0x280, {0x06, 0x57, 0x52, 0x44, 0x20, 0x50, 0x43, 0x00, 0x04, 0x31, 0x2E, 0x00}, 0},           // WRD PC 1.
    {0x280, {0x06, 0x57, 0x52, 0x44, 0x20, 0x50, 0x43, 0x00, 0x04, 0x32, 0x2E, 0x00}, 0},           // WRD PC 2.
    {0x280, {0x06, 0x54, 0x59, 0x50, 0x45, 0x20, 0x32, 0x00, 0x04, 0x32, 0x2E, 0x00}, 0},           // TYPE 2 2.
    {0x280, {0x06, 0x54, 0x59, 0x50, 0x45, 0x20, 0x33, 0x00, 0x04, 0x32, 0x2E, 0x00}, 1},           // TYPE 3 2.
    {0x280, {0x06, 0x54, 0x59, 0x50, 0x45, 0x20, 0x34, 0x00, 0x04, 0x32, 0x2E, 0x00}, 4},           // TYPE 4 2.
};

struct RecognitionRow {
    int16_t result;
    DocFamily family;
    int16_t laterRelease;
    std::array<uint8_t, 4> lineEndBytes;
};

// result  family         laterRelease  lineEndBytes
constexpr RecognitionRow recognitionTable[] = {
    {0, FAMILY_WRD,    0, {0x0D, 0x0D, 0x0D, 0x0D}},
    {1, FAMILY_TYPE3,  0, {0x00, 0x01, 0x02, 0x03}},
    {4, FAMILY_TYPE3,  1, {0x00, 0x01, 0x02, 0x03}},
    {2, FAMILY_GERBIL, 0, {0x0C, 0x0C, 0x0D, 0x0D}},
    {3, FAMILY_GERBIL, 1, {0x0C, 0x0C, 0x0D, 0x0D}},
};

// The line ends a family's text is read with are the ones its byte table knows.
constexpr bool lineEndsAgreeWithByteTables() {
    for (const RecognitionRow &row : recognitionTable)
        for (const uint8_t end : row.lineEndBytes)
            if (byteClasses(row.family)[end] != ByteClass::LineEnd ||
                byteClasses(row.family)[end | HARD_LINE_END] != ByteClass::LineEnd)
                return false;
    return true;
}
static_assert(lineEndsAgreeWithByteTables());

int16_t resultByRelease(uint8_t release) {
    if (release <= 2) return 2;
    if (release == 3) return 3;
    return NOT_RECOGNISED;
}

}  // namespace

int16_t recogniseFormat(StreamState &st, int inputHandle) {
    LocalBlock probe(st, PROBE_SIZE);
    if (!probe) return NOT_RECOGNISED;
    const long got = readFile(st, inputHandle, probe.get(), PROBE_SIZE);
    if (got < static_cast<long>(PROBE_SIZE)) return NOT_RECOGNISED;
    // The input reader starts from the first byte; a file that cannot go back there is not usable.
    if (seekFile(st, inputHandle, 0, SEEK_FROM_START) != 0) return NOT_RECOGNISED;

    for (const Signature &row : signatureTable) {
        if (std::memcmp(probe.get() + row.offset, row.bytes.data(), SIGNATURE_SIZE) != 0) continue;
        return row.result == BY_RELEASE ? resultByRelease(probe.get()[RELEASE_BYTE]) : row.result;
    }
    return NOT_RECOGNISED;
}

void applyRecognition(LayoutState &st, int16_t result) {
    for (const RecognitionRow &row : recognitionTable) {
        if (row.result != result) continue;
        st.family = row.family;
        st.laterRelease = row.laterRelease;
        st.lineEndBytes = row.lineEndBytes;
        return;
    }
}

}  // namespace ztk
