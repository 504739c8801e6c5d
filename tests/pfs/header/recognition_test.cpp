// Recognition of the family from the signatures, and what the driver makes of each result.
#include <gtest/gtest.h>

#include <string>

#include "io/platform.h"
#include "pfs/header/recognition.h"
#include "support/temp_dir.h"

namespace ztk::test {
namespace {

// Both signatures are 11 bytes, the 0x0C and ten characters; they differ in the last one, a space
// or a 2. The cases place them at offset 8.
const std::string G1("\x0CGERBILDOC ", 11);
const std::string G2("\x0CGERBILDOC2", 11);
// Builds the 11 bytes found at offset 640: the length byte 6, the six-character name, 00 04, and
// the first two characters of the version. The explicit sizes matter, since a plain literal would
// end at the NUL.
std::string at640(const std::string &name, const std::string &version) {
    return std::string("\x06", 1) + name + std::string("\0\x04", 2) + version;
}

struct Placed {
    std::size_t offset;
    std::string bytes;
};

// Starts from zeros and lays the fields over them in the order given. Bytes that would fall beyond
// the size are dropped, so a field cannot make the file longer than the case asks for.
std::string fileOf(std::size_t size, std::initializer_list<Placed> fields) {
    std::string bytes(size, '\0');
    for (const Placed &f : fields)
        for (std::size_t i = 0; i < f.bytes.size() && f.offset + i < size; ++i) bytes[f.offset + i] = f.bytes[i];
    return bytes;
}

// Opens the bytes as an input file and recognises them; after answers the next byte read.
struct Recognised {
    // 0 stands for the WRD family, 1 for TYPE 3, 4 for TYPE 4, 2 and 3 for Gerbil without and with
    // the later release, and -1 for a refusal.
    int16_t result;
    int firstByteAfter;  // the byte a read gives after recognition, -1 when none
};

// The state comes from the caller, so that a case can set a heap limit or a failing call
// beforehand and look at the heap afterwards.
Recognised recognise(const std::string &bytes, DocumentState &st) {
    TempDir dir;
    dir.write("input", bytes);
    const int handle = openFile(st, dir.file("input"), OPEN_READ);
    EXPECT_GE(handle, 0);
    Recognised r{recogniseFormat(st, handle), -1};
    uint8_t byte = 0;
    // The read carries on from wherever recognition left the handle, so the byte tells the
    // position. When nothing can be read, the -1 set above stays.
    if (readFile(st, handle, &byte, 1) == 1) r.firstByteAfter = byte;
    closeFile(st, handle);
    return r;
}

Recognised recognise(const std::string &bytes) {
    DocumentState st;
    return recognise(bytes, st);
}

struct SignatureCase {
    const char *name;
    std::string file;
    int16_t result;
};

TEST(Recognition, SignaturesGiveTheirResults) {
    // The Gerbil signature is tried first and settles the matter: with a release of 4 the answer
    // is -1 even if a valid WRD PC signature stands at 640. Only the byte at 0x1F8 counts as the
    // release, taken unsigned, so 02 01 is release 2 here while the header validation reads the
    // same bytes as 258. A file of 1023 bytes is refused although its signature at 640 to 650 is
    // complete, because a full 1024 bytes must be read.
    const SignatureCase cases[] = {
        {"WRD PC 1.", fileOf(1024, {{640, at640("WRD PC", "1.")}}), 0},
        {"WRD PC 2.", fileOf(1024, {{640, at640("WRD PC", "2.")}}), 0},
        {"TYPE 2 2.", fileOf(1024, {{640, at640("TYPE 2", "2.")}}), 0},
        {"TYPE 3 2.", fileOf(1024, {{640, at640("TYPE 3", "2.")}}), 1},
        {"TYPE 4 2.", fileOf(1024, {{640, at640("TYPE 4", "2.")}}), 4},
        {"TYPE 3 1. is not listed", fileOf(1024, {{640, at640("TYPE 3", "1.")}}), -1},
        {"WRD PC 3. is not listed", fileOf(1024, {{640, at640("WRD PC", "3.")}}), -1},
        {"TYPE 5 is not listed", fileOf(1024, {{640, at640("TYPE 5", "2.")}}), -1},
        {"case counts", fileOf(1024, {{640, at640("wrd pc", "1.")}}), -1},
        {"the length byte counts", fileOf(1024, {{640, "\x07WRD PC"}}), -1},
        {"G1 release 0", fileOf(1024, {{8, G1}, {0x1F8, std::string(1, '\0')}}), 2},
        {"G2 release 2", fileOf(1024, {{8, G2}, {0x1F8, "\x02"}}), 2},
        {"G1 release 3", fileOf(1024, {{8, G1}, {0x1F8, "\x03"}}), 3},
        {"G2 release 4", fileOf(1024, {{8, G2}, {0x1F8, "\x04"}}), -1},
        {"release byte taken unsigned", fileOf(1024, {{8, G1}, {0x1F8, "\xFF"}}), -1},
        {"only the low byte of the release", fileOf(1024, {{8, G1}, {0x1F8, "\x02\x01"}}), 2},
        {"Gerbil wins over TYPE 4", fileOf(1024, {{8, G1}, {640, at640("TYPE 4", "2.")}}), 2},
        {"a refused Gerbil release is not tried at 640",
         fileOf(1024, {{8, G1}, {0x1F8, "\x04"}, {640, at640("WRD PC", "1.")}}), -1},
        {"Gerbil signature without its 0x0C", fileOf(1024, {{9, "GERBILDOC "}}), -1},
        {"nothing", fileOf(1024, {}), -1},
        {"1023 bytes", fileOf(1023, {{640, at640("WRD PC", "1.")}}), -1},
        {"empty file", std::string(), -1},
        {"longer file", fileOf(5000, {{640, at640("WRD PC", "1.")}}), 0},
    };
    for (const SignatureCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recognise(c.file).result, c.result);
    }
}

TEST(Recognition, LeavesTheFileAtItsStartAfterAFullRead) {
    // One accepted and one refused file, since the handle must be back at the start in both cases.
    for (int16_t expected : {int16_t{0}, int16_t{-1}}) {
        std::string file = fileOf(1500, {{0, "Z"}});
        // Eleven bytes replace eleven, so the file keeps its 1500 bytes and the Z at its start.
        if (expected == 0) file.replace(640, 11, at640("WRD PC", "1."));
        const Recognised r = recognise(file);
        EXPECT_EQ(r.result, expected);
        EXPECT_EQ(r.firstByteAfter, 'Z');
    }
}

TEST(Recognition, FilesThatCannotBeExaminedAreRefused) {
    const std::string wrd = fileOf(1024, {{640, at640("WRD PC", "1.")}});
    {
        SCOPED_TRACE("no room for the 1024-byte block");
        DocumentState st;
        // One byte less than the block needs, so the allocation fails because of the limit itself.
        st.heap.capacity = 1023;
        EXPECT_EQ(recognise(wrd, st).result, -1);
        EXPECT_EQ(st.heap.blocksOut, 0u);
    }
    {
        SCOPED_TRACE("the read fails");
        DocumentState st;
        st.hooks.failRead = 1;
        EXPECT_EQ(recognise(wrd, st).result, -1);
    }
    {
        SCOPED_TRACE("the seek back fails");
        DocumentState st;
        // The signature has been matched by now, but the answer must still be -1: a caller told 0
        // would go on reading from the wrong place. The block has to be released here as well.
        st.hooks.failSeek = 1;
        EXPECT_EQ(recognise(wrd, st).result, -1);
        EXPECT_EQ(st.heap.blocksOut, 0u);
    }
    {
        SCOPED_TRACE("a directory");
        TempDir dir;
        DocumentState st;
        // Opened by hand because recognise() always writes a regular file. The open must succeed,
        // so that the refusal comes from recogniseFormat and not from a bad handle.
        const int handle = openFile(st, dir.path(), OPEN_READ);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(recogniseFormat(st, handle), -1);
        closeFile(st, handle);
    }
}

TEST(Recognition, ResultsSetFamilyReleaseAndLineEnds) {
    struct Row {
        int16_t result;
        DocFamily family;
        int16_t laterRelease;
        std::array<uint8_t, 4> lineEnds;
    };
    // Results 1 and 4 share a family and differ only in the later-release flag, as do 2 and 3. The
    // line-end bytes depend on the family alone; where it has fewer than four different ones, they
    // are repeated to fill the array.
    const Row rows[] = {
        {0, FAMILY_WRD, 0, {0x0D, 0x0D, 0x0D, 0x0D}},
        {1, FAMILY_TYPE3, 0, {0x00, 0x01, 0x02, 0x03}},
        {4, FAMILY_TYPE3, 1, {0x00, 0x01, 0x02, 0x03}},
        {2, FAMILY_GERBIL, 0, {0x0C, 0x0C, 0x0D, 0x0D}},
        {3, FAMILY_GERBIL, 1, {0x0C, 0x0C, 0x0D, 0x0D}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.result);
        DocumentState st;
        st.family = FAMILY_GERBIL;  // not the answer of any row but the last two
        // No row expects 7, so a flag that applyRecognition left untouched would show.
        st.laterRelease = 7;
        applyRecognition(st, row.result);
        EXPECT_EQ(st.family, row.family);
        EXPECT_EQ(st.laterRelease, row.laterRelease);
        EXPECT_EQ(st.lineEndBytes, row.lineEnds);
    }
}

}  // namespace
}  // namespace ztk::test
