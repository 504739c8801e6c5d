// Identification of every family and release from memory, a path and a descriptor, and of what is no document.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "api/api_fixtures.h"
#include "summary/ztk_summary.h"

namespace ztk::test::api {
namespace {

// The three ways to identify, which must agree.
struct Identified {
    ztk_status status;
    // Owns what the library handed out, so nothing inside it may be used once its Identified is
    // gone.
    Identification id;
};

// raw starts as null, so a call that fails without setting it gives an empty id.
Identified fromMemory(const std::string &bytes) {
    ztk_identification *raw = nullptr;
    const ztk_status s = ztk_identify_memory(bytes.data(), bytes.size(), &raw);
    return {s, Identification(raw)};
}

Identified fromPath(const std::string &path) {
    ztk_identification *raw = nullptr;
    const ztk_status s = ztk_identify_path(path.c_str(), &raw);
    return {s, Identification(raw)};
}

// The descriptor stays the caller's, who closes it and may check its offset afterwards.
Identified fromFd(int fd) {
    ztk_identification *raw = nullptr;
    const ztk_status s = ztk_identify_fd(fd, &raw);
    return {s, Identification(raw)};
}

// Copies each line by its stated length after checking that strlen agrees. A line of length 5 with
// a NUL at index 3 would give 3 and fail.
std::vector<std::string> blockLines(const ztk_block &b) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < b.line_count; ++i) {
        EXPECT_EQ(std::strlen(b.lines[i]), b.line_lengths[i]);  // NUL-terminated at its length
        lines.emplace_back(b.lines[i], b.line_lengths[i]);
    }
    return lines;
}

// The C structure holds its flags as numbers, so they are turned into truth values before they
// meet the summary's.
void expectSameBlock(const ztk_block &b, const summary::BlockSummary &s) {
    EXPECT_EQ(b.present != 0, s.present);
    EXPECT_EQ(blockLines(b), s.lines);
    EXPECT_EQ(b.placement, s.placement);
    // Without the cast, a character above 0x7F would be negative where char is signed and would
    // not equal the same byte in the block.
    EXPECT_EQ(b.alignment, static_cast<unsigned char>(s.alignment));
    EXPECT_EQ(b.style, s.style);
    EXPECT_EQ(b.attributes, s.attributes);
    EXPECT_EQ(b.left_margin, s.leftMargin);
    EXPECT_EQ(b.right_margin, s.rightMargin);
}

// Every field of the layout header as the summary the host's detect prints reads it.
void expectSameLayout(const ztk_identification &id, const summary::LayoutSummary &s) {
    EXPECT_EQ(id.family, static_cast<int>(s.family));
    EXPECT_EQ(id.later_release != 0, s.laterRelease);
    EXPECT_EQ(id.recognition, s.recognition);
    EXPECT_EQ(id.header_fits != 0, s.headerFits);
    EXPECT_EQ(id.misfit, s.misfit);
    EXPECT_EQ(id.type_name, s.typeName);
    EXPECT_EQ(id.version_text, s.versionText);
    EXPECT_EQ(id.unlisted_version != 0, s.unlistedVersion);
    EXPECT_EQ(id.release_number, s.releaseNumber);
    EXPECT_EQ(id.left_margin, s.leftMargin);
    EXPECT_EQ(id.right_margin, s.rightMargin);
    EXPECT_EQ(id.page_length, s.pageLength);
    EXPECT_EQ(id.top_margin, s.topMargin);
    EXPECT_EQ(id.bottom_margin, s.bottomMargin);
    EXPECT_EQ(id.text_lines, s.textLines);
    EXPECT_EQ(id.long_page != 0, s.longPage);
    EXPECT_EQ(id.ruler_in_text != 0, s.rulerInText);
    // A different count leaves this function, so the loop can't read past the stops. The blocks
    // and version records are then not compared, but the caller goes on.
    ASSERT_EQ(id.tab_stop_count, s.tabStops.size());
    for (std::size_t i = 0; i < s.tabStops.size(); ++i) {
        EXPECT_EQ(id.tab_stops[i].column, s.tabStops[i].column);
        EXPECT_EQ(id.tab_stops[i].decimal != 0, s.tabStops[i].decimal);
    }
    {
        // The braces end this trace before the next block gets its own, so a failure names just
        // the block it is in.
        SCOPED_TRACE("block A");
        expectSameBlock(id.block_a, s.blockA);
    }
    {
        SCOPED_TRACE("block B");
        expectSameBlock(id.block_b, s.blockB);
    }
    EXPECT_EQ(id.has_version_records != 0, s.hasVersionRecords);
    EXPECT_EQ(id.pwv_number, s.pwvNumber);
    EXPECT_EQ(id.pwv_text, s.pwvText);
    EXPECT_EQ(id.pdv_text, s.pdvText);
}

// What ztk.h's table says of each family and release.
struct Product {
    ztk_family family;
    // Compared with the field itself and not as a truth value, so later_release has to be exactly
    // 0 or 1.
    int later, recognition;
    const char *familyName, *product, *release, *pronom, *mime;
};
// clang-format off
// family             later rec  name      product               release                       PRONOM       MIME
constexpr Product WRITE =
    {ZTK_FAMILY_WRD,    0,   0,   "WRD",    "PFS:Write",          "PFS:Write ver C",            "fmt/1414",  "application/x-pfs-write"};
// Both Professional Write releases share one PRONOM identifier and MIME type; the later flag, the
// recognition number and the release text tell them apart.
constexpr Product PRO_1 =
    {ZTK_FAMILY_TYPE3,  0,   1,   "TYPE3",  "Professional Write", "PFS:Professional Write 1.0", "x-fmt/353", "application/x-professional-write"};
constexpr Product PRO_2 =
    {ZTK_FAMILY_TYPE3,  1,   4,   "TYPE3",  "Professional Write", "PFS:Professional Write 2.0", "x-fmt/353", "application/x-professional-write"};
constexpr Product CHOICE_1 =
    {ZTK_FAMILY_GERBIL, 0,   2,   "GERBIL", "First Choice",       "PFS:First Choice 1.03",      "fmt/1282",  "application/x-first-choice"};
// Unlike Professional Write, the second First Choice release has a PRONOM identifier of its own.
constexpr Product CHOICE_2 =
    {ZTK_FAMILY_GERBIL, 1,   3,   "GERBIL", "First Choice",       "PFS:First Choice 2.00",      "fmt/1283",  "application/x-first-choice"};
// clang-format on

TEST(Identification, EveryFamilyAndRelease) {
    struct Case {
        const char *name;
        DocumentBuilder doc;
        Product expected;
    };
    // TYPE 2 belongs with the two WRD releases, not with TYPE 3 and TYPE 4. In the GERBIL family,
    // release numbers 0 to 2 give 1.03 and 3 gives 2.00.
    const std::vector<Case> cases = {
        {"wrd 1.00", DocumentBuilder::wrd('1'), WRITE},
        {"wrd 2.00", DocumentBuilder::wrd('2'), WRITE},
        {"type 2", DocumentBuilder::type2(), WRITE},
        {"type 3", DocumentBuilder::type3(), PRO_1},
        {"type 4", DocumentBuilder::type4(), PRO_2},
        {"gerbil release 0", DocumentBuilder::gerbil(0), CHOICE_1},
        {"gerbil release 1", DocumentBuilder::gerbil(1), CHOICE_1},
        {"gerbil release 2", DocumentBuilder::gerbil(2), CHOICE_1},
        // The release number decides, not which of the two signatures the file carries.
        {"gerbil2 release 2", DocumentBuilder::gerbil(2, true), CHOICE_1},
        {"gerbil release 3", DocumentBuilder::gerbil(3), CHOICE_2},
        {"gerbil2 release 3", DocumentBuilder::gerbil(3, true), CHOICE_2},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = withText(c.doc);
        dir.write("doc", bytes);
        Fd fd(::open(dir.file("doc").c_str(), O_RDONLY));
        // An offset that is neither the start nor the end, so that both a read that moves it and a
        // rewind to 0 would be noticed.
        ASSERT_EQ(::lseek(fd.get(), 100, SEEK_SET), 100);
        const struct {
            const char *name;
            Identified w;
        } ways[] = {{"memory", fromMemory(bytes)}, {"path", fromPath(dir.file("doc"))}, {"fd", fromFd(fd.get())}};
        EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 100) << "the descriptor's offset stays";
        // Read once from the file and held against all three answers, so the three ways also agree
        // with each other in every field compared.
        const summary::LayoutSummary summary = summary::summariseLayout(dir.file("doc"));
        for (const auto &[way, w] : ways) {
            SCOPED_TRACE(way);
            // The assertions come before the dereference below, which needs an id.
            ASSERT_EQ(w.status, ZTK_OK);
            ASSERT_NE(w.id, nullptr);
            const ztk_identification &id = *w.id;
            const Product &e = c.expected;
            EXPECT_EQ(id.family, e.family);
            EXPECT_EQ(id.later_release, e.later);
            EXPECT_EQ(id.recognition, e.recognition);
            EXPECT_STREQ(id.family_name, e.familyName);
            EXPECT_STREQ(id.product, e.product);
            EXPECT_STREQ(id.product_release, e.release);
            EXPECT_STREQ(id.pronom_id, e.pronom);
            EXPECT_STREQ(id.mime_type, e.mime);
            expectSameLayout(id, summary);
        }
    }
}

// The layout of the samples, field by field as the summary reads it, and a few values as the
// samples were made.
TEST(Identification, LayoutOfTheSamplesAgreesWithTheSummary) {
    // The fixed values below hold for every sample, so a sample added with other margins, another
    // page length or another block B fails here.
    for (const std::string &name : sampleNames()) {
        SCOPED_TRACE(name);
        const Identified w = fromPath(samplePath(name));
        ASSERT_EQ(w.status, ZTK_OK);
        expectSameLayout(*w.id, summary::summariseLayout(samplePath(name)));
        EXPECT_EQ(w.id->left_margin, 10);
        EXPECT_EQ(w.id->right_margin, 75);
        EXPECT_EQ(w.id->page_length, 66);
        EXPECT_TRUE(w.id->header_fits);
        EXPECT_EQ(blockLines(w.id->block_b), std::vector<std::string>{"Page *1*"});
    }

    const Identified wrd = fromPath(samplePath("price-list.wrd"));
    // Asserted, as the lines after it index both stops.
    ASSERT_EQ(wrd.id->tab_stop_count, 2u);
    EXPECT_EQ(wrd.id->tab_stops[0].column, 40);
    EXPECT_EQ(wrd.id->tab_stops[0].decimal, 0);
    EXPECT_EQ(wrd.id->tab_stops[1].column, 60);
    // The stop at column 60 is decimal and the one at 40 is not, so a reader that mixed up the two
    // would fail.
    EXPECT_EQ(wrd.id->tab_stops[1].decimal, 1);
    EXPECT_EQ(blockLines(wrd.id->block_a), std::vector<std::string>{"ACME Widgets Ltd"});

    // Its ruler is in the text: the header has no stops to tell.
    const Identified type4 = fromPath(samplePath("price-list-type4.doc"));
    EXPECT_EQ(type4.id->ruler_in_text, 1);
    EXPECT_EQ(type4.id->tab_stop_count, 0u);

    const Identified gerbil = fromPath(samplePath("price-list.gerbil"));
    EXPECT_EQ(gerbil.id->release_number, 3);
    EXPECT_EQ(gerbil.id->block_a.alignment, 'L');
    // The trailing blank is part of the style; the comparison is exact, and "B" alone would fail.
    EXPECT_STREQ(gerbil.id->block_a.style, "B ");
    EXPECT_EQ(gerbil.id->block_b.alignment, 'R');
    ASSERT_EQ(gerbil.id->tab_stop_count, 2u);
    EXPECT_EQ(gerbil.id->tab_stops[1].column, 60);
    // The stop at 60 is an ordinary one in this sample, while the WRD sample has a decimal one at
    // the same column.
    EXPECT_EQ(gerbil.id->tab_stops[1].decimal, 0);
}

TEST(Identification, WhatIsNoDocumentAnswersAStatus) {
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(17);
    std::string noise(4096, '\0');
    // The cast keeps the low 8 bits of each 32-bit number.
    for (char &c : noise) c = static_cast<char>(random());
    std::string text;
    while (text.size() < 3000) text += "This is a plain text file, line after line.\n";
    const std::string wrd = withText(DocumentBuilder::wrd());
    // The cut document still has its beginning, so its length alone can refuse it. Release 4 and
    // version 3 are each one past the last number the library knows for that signature.
    const std::vector<Document> cases = {
        {"empty", ""},
        {"1023 bytes of a document", wrd.substr(0, 1023)},
        {"random bytes", noise},
        {"a text file", text},
        {"gerbil release 4", withText(DocumentBuilder::gerbil(4))},
        {"wrd version 3", withText(DocumentBuilder::wrd('3'))},
    };
    TempDir dir;
    for (const Document &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("file", c.bytes);
        Fd fd(::open(dir.file("file").c_str(), O_RDONLY));
        // The same bytes go through all three ways, and each must answer both the status and a
        // null id.
        Identified ways[] = {fromMemory(c.bytes), fromPath(dir.file("file")), fromFd(fd.get())};
        for (const Identified &w : ways) {
            EXPECT_EQ(w.status, ZTK_NOT_RECOGNISED);
            EXPECT_EQ(w.id, nullptr);
        }
    }
    ztk_identification *out = nullptr;
    // Null with size 0 is an empty input, which is merely not recognised. With any size above 0 it
    // is a bad argument, as NullArguments tries with 5.
    EXPECT_EQ(ztk_identify_memory(nullptr, 0, &out), ZTK_NOT_RECOGNISED);
    EXPECT_EQ(out, nullptr);
}

TEST(Identification, PathsThatAreNoRegularFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // Nothing there, a directory, a character device and a FIFO: all four answer as an input that
    // can't be opened, not as an unrecognised document.
    for (const std::string &path : {dir.file("missing"), dir.path(), std::string("/dev/null"), dir.file("fifo")}) {
        SCOPED_TRACE(path);
        // A FIFO without a writer would hold an open that waits: the call must come back by itself.
        auto answer = std::async(std::launch::async, [&path] { return fromPath(path).status; });
        // Ten seconds is only the limit for a call that hangs; one that returns at once costs no
        // wait.
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the identification waits";
            // A non-blocking open for writing succeeds when a reader is waiting and fails at once
            // when there is none. Without it, get() below would wait for as long as the call
            // hangs.
            Fd release(::open(path.c_str(), O_WRONLY | O_NONBLOCK));  // lets a waiting open go
        }
        EXPECT_EQ(answer.get(), ZTK_INPUT_NOT_OPENED);
    }
}

TEST(Identification, APipeCannotBeReadAtPositions) {
    const std::string letter = readFileBytes(samplePath("letter.wrd"));
    // The whole letter is written before anything reads, in this same thread, so a letter larger
    // than the buffer would block the write for good.
    ASSERT_LT(letter.size(), 60000u);  // fits a pipe's buffer
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Fd readEnd(ends[0]), writeEnd(ends[1]);
    ASSERT_EQ(::write(writeEnd.get(), letter.data(), letter.size()), static_cast<ssize_t>(letter.size()));
    const Identified w = fromFd(readEnd.get());
    // The descriptor is valid, so this is not a bad argument: it is the read at a position that a
    // pipe refuses.
    EXPECT_EQ(w.status, ZTK_READ_FAILED);
    EXPECT_EQ(w.id, nullptr);
    // Nothing was taken out of the pipe.
    writeEnd.reset();
    std::string left;
    char buffer[4096];
    // read() answers 0 only when no write end is open any more. The reset above must therefore
    // come first, or this loop would wait after the last byte.
    for (ssize_t n; (n = ::read(readEnd.get(), buffer, sizeof buffer)) > 0;)
        left.append(buffer, static_cast<std::size_t>(n));
    EXPECT_TRUE(left == letter);
}

TEST(Identification, NullArguments) {
    const std::string letter = readFileBytes(samplePath("letter.wrd"));
    // Starts as the variable's own address, which is not null, so the check after the next call
    // proves that the failing call cleared it. Nothing reads through this value.
    ztk_identification *out = reinterpret_cast<ztk_identification *>(&out);
    EXPECT_EQ(ztk_identify_memory(nullptr, 5, &out), ZTK_INVALID_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ztk_identify_memory(letter.data(), letter.size(), nullptr), ZTK_INVALID_ARGUMENT);
    EXPECT_EQ(ztk_identify_path(nullptr, &out), ZTK_INVALID_ARGUMENT);
    EXPECT_EQ(ztk_identify_path(samplePath("letter.wrd").c_str(), nullptr), ZTK_INVALID_ARGUMENT);
    EXPECT_EQ(ztk_identify_fd(-1, &out), ZTK_INVALID_ARGUMENT);
    // A good descriptor on a real document, which leaves the null result pointer as the one thing
    // to refuse.
    Fd fd(::open(samplePath("letter.wrd").c_str(), O_RDONLY));
    EXPECT_EQ(ztk_identify_fd(fd.get(), nullptr), ZTK_INVALID_ARGUMENT);
    ztk_identification_free(nullptr);
}

}  // namespace
}  // namespace ztk::test::api
