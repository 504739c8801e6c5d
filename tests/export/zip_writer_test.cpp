// The ZIP writer: archives read back by independent readers, the fixed layout, limits and misuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "export/zip_writer.h"
#include "support/temp_dir.h"

namespace {

using ztkf::ZipLimits;
using ztkf::ZipStatus;
using ztkf::ZipWriter;

// Drives the archive writer with lists of entries and judges the bytes it produces. A test
// describes its archive as EntrySpec values; build feeds them through writeEntries into a string
// and hands back bytes, status and problem together. The bytes then go to python3 or unzip, or are
// read at fixed header offsets with le. The Python path yields EntrySpec values again, so what was
// asked for and what was read compare field by field. Tests about misuse, entry counts and failing
// output hold the writer themselves, because they need it or its sink while it is still alive.
struct EntrySpec {
    std::string name;
    std::string content;
    bool stored = false;
    std::vector<std::size_t> pieces;  // sizes of the writes in turn, repeated; empty writes it whole
};

// Looks at no result on the way: the writer keeps its first failure, so callers ask for it once at
// the end. Sizes in pieces must be above zero, or the loop would never get through the content.
void writeEntries(ZipWriter &zip, const std::vector<EntrySpec> &entries) {
    for (const EntrySpec &e : entries) {
        if (e.stored) {
            zip.storedEntry(e.name, e.content);
            continue;
        }
        zip.beginEntry(e.name);
        std::string_view rest = e.content;
        for (std::size_t k = 0; !rest.empty(); ++k) {
            // The sizes repeat until the content is used up, and the last write is cut to what is
            // left. Twenty bytes with {1, 2, 3} go out as 1, 2, 3 three times over, then 1 and 1.
            // Empty content makes no write at all, just a begin and an end.
            const std::size_t n = e.pieces.empty() ? rest.size() : std::min(rest.size(), e.pieces[k % e.pieces.size()]);
            zip.write(rest.substr(0, n));
            rest.remove_prefix(n);
        }
        zip.endEntry();
    }
}

struct Built {
    std::string bytes;
    bool finished = false;
    ZipStatus status = ZipStatus::Ok;
    std::string problem;
};

// Status and problem are copied inside the block because the writer is gone after it. The writer
// is declared after the sink and so is destroyed first, while the sink it refers to still exists.
Built build(const std::vector<EntrySpec> &entries, ZipLimits limits = {}) {
    Built b;
    {
        ztkf::StringSink sink(b.bytes);
        ZipWriter zip(sink, limits);
        writeEntries(zip, entries);
        b.finished = zip.finish();
        b.status = zip.status();
        b.problem = zip.problem();
    }
    return b;
}

// Little-endian number of up to four bytes, built from the highest byte down: 50 4B 03 04 gives
// 0x04034B50. The cast keeps bytes above 0x7F from being sign-extended, and at() throws when the
// archive is too short, rather than reading past it.
std::uint32_t le(const std::string &bytes, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int k = width - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes.at(at + k));
    return v;
}

// The name reaches the shell unquoted, so it has to be a plain word.
bool haveProgram(const char *name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A failed command gets its status in front of its output. That makes readWithPython stumble over
// the first header it parses, and makes the unzip comparison with an empty string fail, with the
// program's own message in view.
std::string runCapturing(const std::string &command) {
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int rc = ::pclose(pipe);
    return rc == 0 ? out : "exit " + std::to_string(rc) + ": " + out;
}

// The entries as Python's zipfile reads them, after it has checked every CRC: per entry a line
// "<name length> <method> <size>" and then the name and the content.
constexpr const char *pythonReader = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
out = sys.stdout.buffer
for info in z.infolist():
    data = z.read(info)
    name = info.filename.encode('utf-8')
    out.write(b'%d %d %d\n' % (len(name), info.compress_type, len(data)) + name + data)
)";

std::vector<EntrySpec> readWithPython(const std::string &path) {
    // The script travels in an environment variable, which the caller must have set, so its quotes
    // and newlines need no escaping: the shell does not parse the expanded text again. The path
    // stands in single quotes and must not contain one.
    const std::string out = runCapturing("python3 -c \"$ZTK_ZIP_READER\" '" + path + "'");
    std::vector<EntrySpec> entries;
    std::size_t at = 0;
    // Lengths, not separators, delimit the answer, so names and contents may hold newlines or any
    // other byte. For the stored mimetype the header "8 0 39" and its newline take 7 bytes, the
    // name 8 and the content 39, which puts the next header at 54.
    while (at < out.size()) {
        const std::size_t eol = out.find('\n', at);
        std::size_t nameLength = 0, size = 0;
        int method = -1;
        if (eol == std::string::npos ||
            std::sscanf(out.c_str() + at, "%zu %d %zu", &nameLength, &method, &size) != 3 ||
            eol + 1 + nameLength + size > out.size()) {
            ADD_FAILURE() << "unreadable answer of the reader: " << out.substr(at, 200);
            break;
        }
        EntrySpec e;
        e.name = out.substr(eol + 1, nameLength);
        e.content = out.substr(eol + 1 + nameLength, size);
        // Method 0 is stored in the ZIP format; deflate is 8.
        e.stored = method == 0;
        entries.push_back(std::move(e));
        at = eol + 1 + nameLength + size;
    }
    return entries;
}

// Text that deflates neither too well nor not at all, from a fixed seed.
std::string variedBytes(std::size_t size) {
    std::string out;
    out.reserve(size);
    // Unsigned arithmetic wraps, so the sequence is the same on every platform. Choices come from
    // the upper bits, since the low bits of such a generator repeat after short periods.
    std::uint32_t state = 12345;
    const char *words[] = {"<text:p>", "</text:p>", "Absatz ", "\xC3\xA4", "lorem ", "\n", "  "};
    while (out.size() < size) {
        state = state * 1103515245 + 12345;
        if ((state >> 16) % 5 == 0)
            out += static_cast<char>(state >> 24);
        else
            out += words[(state >> 16) % 7];
    }
    // The last word may overshoot by up to eight bytes. Cutting it gives the exact size, which the
    // limit tests count on, even if that splits a two-byte character.
    out.resize(size);
    return out;
}

const std::string mediaType = "application/vnd.oasis.opendocument.text";

struct ReadBackCase {
    const char *name;
    std::vector<EntrySpec> entries;
};

std::vector<ReadBackCase> readBackCases() {
    std::vector<EntrySpec> many;
    // Entry k holds k copies of one letter, and every third is stored: 0 is empty and stored, 3 is
    // "ddd" stored, 4 is "eeee" deflated. Each length up to 299 occurs once, so an offset that
    // slips between neighbours shows.
    for (int k = 0; k < 300; ++k)
        many.push_back({"part/" + std::to_string(k) + ".xml", std::string(static_cast<std::size_t>(k), 'a' + k % 26),
                        k % 3 == 0, {}});
    // The pieces of the 5 MB entry straddle 64 KiB by a byte on either side. One round of them is
    // 496,617 bytes, so the content takes ten full rounds and ends inside the third piece of the
    // eleventh.
    return {
        {"an empty deflated entry", {{"empty.xml", "", false, {}}}},
        {"an empty stored entry", {{"empty", "", true, {}}}},
        {"an ODF package's small entries",
         {{"mimetype", mediaType, true, {}},
          {"content.xml", "<office:document-content/>", false, {}},
          {"META-INF/manifest.xml", "<manifest:manifest/>", false, {1, 2, 3}}}},
        {"5 MB in uneven pieces", {{"big.xml", variedBytes(5'000'000), false, {1, 7, 65'535, 65'536, 65'537, 300'001}}}},
        {"a name with non-ASCII bytes", {{"Gr\xC3\xBC\xC3\x9F" "e.xml", "hallo", false, {}}}},
        {"many entries", many},
    };
}

TEST(ZipWriter, PythonReadsBackEveryEntry) {
    if (!haveProgram("python3")) GTEST_SKIP() << "python3 is not installed: the archives are not read back";
    ::setenv("ZTK_ZIP_READER", pythonReader, 1);
    const ztk::test::TempDir dir;
    for (const ReadBackCase &c : readBackCases()) {
        SCOPED_TRACE(c.name);
        const Built b = build(c.entries);
        ASSERT_TRUE(b.finished) << b.problem;
        const std::string path = dir.file("out.zip");
        ztk::test::writeFileBytes(path, b.bytes);
        const std::vector<EntrySpec> read = readWithPython(path);
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same k.
        ASSERT_EQ(read.size(), c.entries.size());
        for (std::size_t k = 0; k < read.size(); ++k) {
            EXPECT_EQ(read[k].name, c.entries[k].name);
            // Checks the method as well as the data: the empty deflated entry must still be marked
            // as deflated.
            EXPECT_EQ(read[k].stored, c.entries[k].stored) << c.entries[k].name;
            // Compared as a whole only when they differ, so that a failure does not print 5 MB.
            if (read[k].content != c.entries[k].content)
                ADD_FAILURE() << c.entries[k].name << ": " << read[k].content.size() << " bytes read back, "
                              << c.entries[k].content.size() << " written";
        }
    }
}

TEST(ZipWriter, UnzipTestsEveryEntry) {
    if (!haveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";
    const ztk::test::TempDir dir;
    for (const ReadBackCase &c : readBackCases()) {
        SCOPED_TRACE(c.name);
        const Built b = build(c.entries);
        ASSERT_TRUE(b.finished) << b.problem;
        ztk::test::writeFileBytes(dir.file("out.zip"), b.bytes);
        // With -qq a good archive prints nothing, so an empty answer means both a zero status and
        // no complaint; 2>&1 brings error messages into the comparison.
        EXPECT_EQ(runCapturing("unzip -tqq '" + dir.file("out.zip") + "' 2>&1"), "");
    }
}

// ODF wants this entry first and uncompressed so that a document's type can be recognised at a
// fixed place. The local header is 30 bytes, the name 8 more, and without an extra field the media
// type starts at 38.
TEST(ZipWriter, MimetypeComesFirstAndPlain) {
    const Built b = build({{"mimetype", mediaType, true, {}}, {"content.xml", "<x/>", false, {}}});
    ASSERT_TRUE(b.finished) << b.problem;
    EXPECT_EQ(le(b.bytes, 0, 4), 0x04034B50u);
    EXPECT_EQ(le(b.bytes, 6, 2), 0u) << "flags: no data descriptor, no UTF-8 mark";
    EXPECT_EQ(le(b.bytes, 8, 2), 0u) << "stored";
    EXPECT_EQ(le(b.bytes, 18, 4), mediaType.size()) << "compressed size";
    EXPECT_EQ(le(b.bytes, 22, 4), mediaType.size()) << "size";
    EXPECT_EQ(le(b.bytes, 28, 2), 0u) << "extra field length";
    EXPECT_EQ(b.bytes.substr(30, 8), "mimetype");
    EXPECT_EQ(b.bytes.substr(38, mediaType.size()), mediaType);
}

TEST(ZipWriter, SameCallsGiveSameBytes) {
    // Large entries go through the second thread, the small one not; whatever its timing and the
    // sizes of the writes, the bytes are the same.
    auto entries = [](std::vector<std::size_t> pieces) {
        return std::vector<EntrySpec>{{"mimetype", mediaType, true, {}},
                                      {"content.xml", variedBytes(2'000'000), false, pieces},
                                      {"styles.xml", variedBytes(3'000), false, {}},
                                      {"more.xml", variedBytes(700'000), false, pieces}};
    };
    const Built first = build(entries({999})), second = build(entries({999})), whole = build(entries({}));
    const Built uneven = build(entries({1, 300'001, 65'536}));
    ASSERT_TRUE(first.finished) << first.problem;
    // Compared with == inside EXPECT_TRUE so that a failure does not print megabytes of archive.
    EXPECT_TRUE(first.bytes == second.bytes);
    EXPECT_TRUE(first.bytes == whole.bytes);
    EXPECT_TRUE(first.bytes == uneven.bytes);
    // The fixed date, 1980-01-01 00:00, in the first local header.
    EXPECT_EQ(le(first.bytes, 10, 2), 0u);
    // A DOS date packs years since 1980 from bit 9, the month from bit 5 and the day below: 0 *
    // 512 + 1 * 32 + 1 = 0x21.
    EXPECT_EQ(le(first.bytes, 12, 2), 0x21u);
}

// The calls run on a fresh writer, and the test then calls finish itself. Two cases fail only at
// that call: the entry left open, and the second finish.
struct MisuseCase {
    const char *name;
    std::function<void(ZipWriter &)> calls;
    ZipStatus status;
};

TEST(ZipWriter, MisuseFailsAndSticks) {
    // The long name has 65,536 bytes, one more than the format's 16-bit name length can express.
    const std::vector<MisuseCase> cases = {
        {"write without an entry", [](ZipWriter &z) { z.write("x"); }, ZipStatus::Misuse},
        {"end without an entry", [](ZipWriter &z) { z.endEntry(); }, ZipStatus::Misuse},
        {"an end twice",
         [](ZipWriter &z) {
             z.beginEntry("a");
             z.endEntry();
             z.endEntry();
         },
         ZipStatus::Misuse},
        {"an entry inside another",
         [](ZipWriter &z) {
             z.beginEntry("a");
             z.write("some");
             z.beginEntry("b");
         },
         ZipStatus::Misuse},
        {"a stored entry inside another",
         [](ZipWriter &z) {
             z.beginEntry("a");
             z.storedEntry("b", "x");
         },
         ZipStatus::Misuse},
        {"an entry left open", [](ZipWriter &z) { z.beginEntry("a"); z.write("open"); }, ZipStatus::Misuse},
        {"an entry after finishing",
         [](ZipWriter &z) {
             z.finish();
             z.beginEntry("a");
         },
         ZipStatus::Misuse},
        {"finishing twice", [](ZipWriter &z) { z.finish(); }, ZipStatus::Misuse},
        {"an empty name", [](ZipWriter &z) { z.storedEntry("", "x"); }, ZipStatus::BadName},
        {"a name too long", [](ZipWriter &z) { z.beginEntry(std::string(65'536, 'n')); }, ZipStatus::BadName},
    };
    for (const MisuseCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        ztkf::StringSink sink(bytes);
        ZipWriter zip(sink);
        c.calls(zip);
        const bool finished = zip.finish();
        EXPECT_FALSE(finished);
        EXPECT_EQ(zip.status(), c.status);
        const std::string problem = zip.problem();
        EXPECT_FALSE(problem.empty());
        // Nothing more is written, and the first problem stays.
        sink.flush();
        // Measured after a flush, so that bytes the sink was still holding do not count as written
        // by the calls below.
        const std::size_t size = bytes.size();
        // These calls would be in good order on a healthy writer, so it is the earlier failure
        // that has to turn them away.
        zip.storedEntry("later", "x");
        zip.beginEntry("later2");
        zip.write("y");
        zip.endEntry();
        EXPECT_FALSE(zip.finish());
        sink.flush();
        EXPECT_EQ(bytes.size(), size);
        EXPECT_EQ(zip.problem(), problem);
    }
}

TEST(ZipWriter, LimitsAreRefusedNotOverrun) {
    const std::vector<EntrySpec> three = {{"a", "12345", true, {}}, {"b", "abcde", false, {}}, {"c", "", true, {}}};
    // The same calls give the same bytes, so this size serves below as an exact limit: it just
    // fits, and one byte less does not.
    const Built whole = build(three);
    ASSERT_TRUE(whole.finished) << whole.problem;

    struct LimitCase {
        const char *name;
        std::vector<EntrySpec> entries;
        ZipLimits limits;
        ZipStatus status;  // Ok when the archive is written
        std::string problem;
    };
    // Limits are given as bytes per entry, bytes of the archive, and number of entries. An entry
    // counts by its size before deflating. In writes of 7, 500 bytes are 71 writes and a last one
    // of 3; for 501 the last one has 4 and crosses the limit.
    const std::vector<LimitCase> cases = {
        {"the archive at its limit", three, {1000, whole.bytes.size(), 3}, ZipStatus::Ok, ""},
        {"the archive a byte past", three, {1000, whole.bytes.size() - 1, 3}, ZipStatus::TooLarge,
         "the archive would exceed " + std::to_string(whole.bytes.size() - 1) + " bytes"},
        {"one entry too many", three, {1000, 1000, 2}, ZipStatus::TooManyEntries, "the archive would have more than 2 entries"},
        {"a stored entry at its limit", {{"s", std::string(50, 's'), true, {}}}, {50, 1000, 10}, ZipStatus::Ok, ""},
        {"a stored entry too large", {{"s", std::string(51, 's'), true, {}}}, {50, 1000, 10}, ZipStatus::TooLarge,
         "an entry of the archive would exceed 50 bytes"},
        {"a deflated entry at its limit", {{"d", std::string(500, 'd'), false, {7}}}, {500, 1000, 10}, ZipStatus::Ok, ""},
        {"a deflated entry too large, though it deflates small", {{"d", std::string(501, 'd'), false, {7}}},
         {500, 1000, 10}, ZipStatus::TooLarge, "an entry of the archive would exceed 500 bytes"},
        {"deflated data past the archive's limit", {{"d", variedBytes(100'000), false, {4'096}}}, {200'000, 10'000, 10},
         ZipStatus::TooLarge, "the archive would exceed 10000 bytes"},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = build(c.entries, c.limits);
        EXPECT_EQ(b.status, c.status);
        EXPECT_EQ(b.finished, c.status == ZipStatus::Ok);
        EXPECT_EQ(b.problem, c.problem);
        // Holds for refused archives too: the writer must stop before the limit, not notice
        // afterwards that it went over.
        EXPECT_LE(b.bytes.size(), c.limits.archiveBytes);
    }
}

TEST(ZipWriter, CountsEntriesUpToTheFormatsLimit) {
    std::string bytes;
    ztkf::StringSink sink(bytes);
    ZipWriter zip(sink);
    // 0xFFFE is the highest count a plain archive can state, as 0xFFFF in that field points to the
    // ZIP64 records.
    for (int k = 0; k < 0xFFFE; ++k) zip.storedEntry(std::to_string(k), "");
    ASSERT_FALSE(zip.failed()) << zip.problem();
    std::string copy;
    {
        ztkf::StringSink other(copy);
        ZipWriter more(other);
        // One call more than allowed; the last one is refused, and this writer is never finished.
        for (int k = 0; k < 0xFFFF; ++k) more.storedEntry(std::to_string(k), "");
        EXPECT_EQ(more.status(), ZipStatus::TooManyEntries);
        EXPECT_EQ(more.problem(), "the archive would have more than 65534 entries");
    }
    // The sink is still open when the bytes are read below, so finish must have passed everything
    // on by itself.
    ASSERT_TRUE(zip.finish()) << zip.problem();
    // The end record's two counts, this disk's and the whole archive's.
    EXPECT_EQ(le(bytes, bytes.size() - 14, 2), 0xFFFEu);
    // The end record is 22 bytes when no archive comment follows, with the counts at offsets 8 and
    // 10, hence 14 and 12 from the end.
    EXPECT_EQ(le(bytes, bytes.size() - 12, 2), 0xFFFEu);
}

// Takes bytes until a given count, then fails as a full disk would.
class FailingSink final : public ztkf::OutputSink {
public:
    explicit FailingSink(std::size_t room) : room_(room) {}
    // Flushed here because a virtual call made from the base class's destructor would no longer
    // reach take.
    ~FailingSink() override { flush(); }

private:
    // All or nothing: bytes that do not fit are refused whole and leave the room as it was. With
    // room for 10, a take of 4 leaves 6, and a take of 7 then fails.
    void take(std::string_view bytes) override {
        if (bytes.size() > room_) fail("no space left");
        else room_ -= bytes.size();
    }
    std::size_t room_;
};

TEST(ZipWriter, FailingOutputFailsTheArchive) {
    const std::vector<EntrySpec> entries = {{"mimetype", mediaType, true, {}},
                                            {"content.xml", variedBytes(400'000), false, {10'000}},
                                            {"styles.xml", "<s/>", false, {}}};
    const std::size_t size = build(entries).bytes.size();
    // The rooms put the failure at different stages: at the first byte, one byte short of the
    // first header and its name (30 + 8), within the data, and at the very last byte. That last
    // case shows that finish reports a failure which comes only as the end is written.
    for (std::size_t room : {std::size_t{0}, std::size_t{37}, std::size_t{65'536}, size / 2, size - 1, size}) {
        SCOPED_TRACE(room);
        FailingSink sink(room);
        ZipWriter zip(sink);
        writeEntries(zip, entries);
        const bool finished = zip.finish();
        EXPECT_EQ(finished, room == size);
        if (room < size) {
            EXPECT_EQ(zip.status(), ZipStatus::Output);
            EXPECT_EQ(zip.problem(), "no space left");
        }
    }
}

}  // namespace
