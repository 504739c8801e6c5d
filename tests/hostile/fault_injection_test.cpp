// One failing platform call at a time, swept over every call of a whole conversion.
//
// For each document a fault-free run counts the calls of each kind (heap allocations, opens, reads,
// writes, seeks, progress callbacks); then for every k the k-th call of one kind fails (for the
// callback: answers -1). Every run must end with a status the failure can cause, give back every
// heap block and file handle, and leave no temporary file beside the output. A run that still
// answers 0 must have written exactly the fault-free output; a cancelled one an output that agrees
// with it at least up to its last hard line end (later line handling may still rewrite what
// follows, and the tear-down may close the last line).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "entry/driver.h"
#include "hostile/hostile_documents.h"
#include "support/temp_dir.h"

namespace ztk::test {
namespace {

enum class Kind { Alloc, Open, Read, Write, Seek, Cancel };
constexpr Kind KINDS[] = {Kind::Alloc, Kind::Open, Kind::Read, Kind::Write, Kind::Seek, Kind::Cancel};

const char *kindName(Kind kind) {
    switch (kind) {
    case Kind::Alloc: return "alloc";
    case Kind::Open: return "open";
    case Kind::Read: return "read";
    case Kind::Write: return "write";
    case Kind::Seek: return "seek";
    case Kind::Cancel: return "progress";
    }
    return "";
}

long &counter(PlatformHooks &h, Kind kind) {
    switch (kind) {
    case Kind::Alloc: return h.allocCalls;
    case Kind::Open: return h.openCalls;
    case Kind::Read: return h.readCalls;
    case Kind::Write: return h.writeCalls;
    case Kind::Seek: return h.seekCalls;
    case Kind::Cancel: return h.progressCalls;
    }
    return h.allocCalls;
}

long &trigger(PlatformHooks &h, Kind kind) {
    switch (kind) {
    case Kind::Alloc: return h.failAlloc;
    case Kind::Open: return h.failOpen;
    case Kind::Read: return h.failRead;
    case Kind::Write: return h.failWrite;
    case Kind::Seek: return h.failSeek;
    case Kind::Cancel: return h.cancelProgressAt;
    }
    return h.failAlloc;
}

// The statuses a failure of the k-th call of a kind may end with. The first allocation, read and
// seek are recognition's (a file that cannot be examined is not recognised), the first open is the
// input's and the second the output's. Later opens, reads and seeks belong to the spill files and
// to the output writer's read-back; allocations that have a smaller fallback may end with 0.
std::set<int> allowedStatuses(Kind kind, long k) {
    switch (kind) {
    case Kind::Alloc:
        if (k == 1) return {ZTKF_NOT_RECOGNISED};
        return {ZTKF_OK, ZTKF_NO_MEMORY, ZTKF_NO_WORK_BLOCK};
    case Kind::Open:
        // The output takes one open or two (the second creates it); the spill files one each.
        if (k == 1) return {ZTKF_INPUT_NOT_OPENED};
        return {ZTKF_OUTPUT_NOT_CREATED, ZTKF_READ_FAILED, ZTKF_WRITE_FAILED, ZTKF_NO_WORK_BLOCK};
    case Kind::Read:
        if (k == 1) return {ZTKF_NOT_RECOGNISED};
        return {ZTKF_READ_FAILED, ZTKF_WRITE_FAILED};
    case Kind::Write: return {ZTKF_WRITE_FAILED, ZTKF_NOTHING_STORED};
    case Kind::Seek:
        if (k == 1) return {ZTKF_NOT_RECOGNISED};
        return {ZTKF_READ_FAILED, ZTKF_WRITE_FAILED};
    case Kind::Cancel: return {ZTKF_OK};
    }
    return {};
}

// Faults that strike before the output is created.
bool beforeOutput(Kind kind, long k) { return k == 1 && kind != Kind::Write && kind != Kind::Cancel; }

ClockReading fixedClock(void *) { return ClockReading{7, 5, 33}; }
int16_t quietCallback(int16_t) { return 0; }

int lowestFreeDescriptor() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd;
}

constexpr const char *DOCUMENT = "doc.pfs";
constexpr const char *OUTPUT = "out.int";
const std::string DID = "\x1B\x1D" "DID8\x1F\x1E";
const std::string HNL = "\x1B\x1D" "HNL\x1E";

struct Outcome {
    int status = 0;
    bool outputExists = false;
    std::string output;
    std::vector<std::string> stray;  // files beside the document and the output
    bool handleLeft = false;
    PlatformHooks hooks;
};

struct SweepCase {
    std::string name;
    std::string document;
    std::size_t heap = DEFAULT_HEAP_CAPACITY;
    bool reachesDisk = false;  // the fault-free run writes spill files
    long stride = 1;           // every k, or every stride-th k plus the first and last eight
    std::size_t spillMemory = DEFAULT_SPILL_MEMORY;
    bool heldInMemory = false;  // the fault-free run keeps spill chunks in memory
};

// The input's open, and the output's two (the first finds no file, the second creates it).
constexpr long OPENS_WITHOUT_SPILL = 3;

// gtest names the case in its messages instead of dumping its bytes.
void PrintTo(const SweepCase &c, std::ostream *out) { *out << c.name; }

class Sweep {
public:
    explicit Sweep(const SweepCase &c) : case_(c) { dir_.write(DOCUMENT, c.document); }

    Outcome run(PlatformHooks hooks) const {
        const std::string output = dir_.file(OUTPUT);
        ::unlink(output.c_str());
        hooks.heapCapacity = case_.heap;
        hooks.spillMemory = case_.spillMemory;
        hooks.clock = fixedClock;
        const int before = lowestFreeDescriptor();
        Outcome o;
        o.status = convertDocument(dir_.file(DOCUMENT).c_str(), output.c_str(), "", quietCallback, &hooks);
        o.handleLeft = lowestFreeDescriptor() != before;
        o.hooks = hooks;
        for (const std::string &name : dir_.entries()) {
            if (name == OUTPUT) {
                o.outputExists = true;
            } else if (name != DOCUMENT) {
                o.stray.push_back(name);
                std::filesystem::remove(dir_.file(name));
            }
        }
        if (o.outputExists) o.output = dir_.read(OUTPUT);
        return o;
    }

private:
    const SweepCase &case_;
    TempDir dir_;
};

std::vector<long> sweepPoints(long count, long stride) {
    std::vector<long> ks;
    for (long k = 1; k <= count; ++k)
        if (stride <= 1 || k <= 8 || k > count - 8 || k % stride == 0) ks.push_back(k);
    return ks;
}

std::size_t commonPrefix(const std::string &a, const std::string &b) {
    return static_cast<std::size_t>(std::ranges::mismatch(a, b).in1 - a.begin());
}

void checkOutcome(Kind kind, long k, const Outcome &o, const Outcome &clean) {
    SCOPED_TRACE(std::string(kindName(kind)) + " call " + std::to_string(k) + " failed, status " +
                 std::to_string(o.status));
    EXPECT_TRUE(allowedStatuses(kind, k).count(o.status));
    EXPECT_EQ(o.hooks.blocksOut, 0u) << "heap blocks not given back";
    EXPECT_FALSE(o.handleLeft) << "a file handle stayed open";
    EXPECT_TRUE(o.stray.empty()) << "left behind: " << (o.stray.empty() ? "" : o.stray.front());
    if (beforeOutput(kind, k) || o.status == ZTKF_OUTPUT_NOT_CREATED) {
        EXPECT_FALSE(o.outputExists);
    }
    if (kind == Kind::Cancel) {
        ASSERT_TRUE(o.outputExists);
        EXPECT_EQ(o.output.substr(0, DID.size()), DID);
        const std::size_t lastHard = o.output.rfind(HNL);
        const std::size_t agreed = lastHard == std::string::npos ? DID.size() : lastHard + HNL.size();
        EXPECT_GE(commonPrefix(o.output, clean.output), agreed)
            << "the cancelled output departs from the fault-free one before its last hard line end";
    } else if (o.status == ZTKF_OK) {
        EXPECT_TRUE(o.output == clean.output) << "status 0, but the output differs from the fault-free one";
    }
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EveryFailingCallEndsCleanly) {
    const SweepCase &c = GetParam();
    const Sweep sweep(c);
    const Outcome clean = sweep.run(PlatformHooks{});
    ASSERT_EQ(clean.status, ZTKF_OK);
    ASSERT_EQ(clean.hooks.blocksOut, 0u);
    ASSERT_TRUE(clean.stray.empty());
    // Input and output, and the spill files on top when the document is meant to reach them.
    if (c.reachesDisk) {
        ASSERT_GT(clean.hooks.openCalls, OPENS_WITHOUT_SPILL);
    } else if (c.heldInMemory) {
        ASSERT_EQ(clean.hooks.openCalls, OPENS_WITHOUT_SPILL);
    }
    if (c.heldInMemory) {
        ASSERT_GT(clean.hooks.spillMemoryPeak, 0u);
    }
    for (Kind kind : KINDS) {
        PlatformHooks counts = clean.hooks;
        const long total = counter(counts, kind);
        RecordProperty(kindName(kind), std::to_string(total));
        for (long k : sweepPoints(total, c.stride)) {
            PlatformHooks hooks;
            trigger(hooks, kind) = k;
            checkOutcome(kind, k, sweep.run(hooks), clean);
            if (::testing::Test::HasFailure()) return;  // the first broken k tells enough
        }
    }
}

std::vector<SweepCase> sweepCases() {
    std::vector<SweepCase> cases;
    const std::filesystem::path samples = std::filesystem::path(ZTK_SOURCE_DIR) / "samples";
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(samples))
        if (entry.path().extension() != ".md") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto &path : files) cases.push_back({path.filename().string(), readFileBytes(path.string())});
    // The rewrite of a paragraph of about 1.3 KB goes through a spill block of 1024 bytes and,
    // with no spill memory, through a temporary file; one of about 20 KB also reads output
    // buffers back from the file.
    cases.push_back({"tab rewrite through a spill file", hostile::indentedParagraph(22), DEFAULT_HEAP_CAPACITY, true, 1, 0});
    cases.push_back({"tab rewrite reading the output back", hostile::indentedParagraph(340), DEFAULT_HEAP_CAPACITY,
                     true, 7, 0});
    // In a small heap the stream buffers hold 2048 bytes, so a rewrite of some 3.6 KB already
    // reads output back from the file, and the spill block is smaller.
    cases.push_back({"tab rewrite in a small heap", hostile::indentedParagraph(60), 12000, true, 1, 0});
    // The spill memory first: the same rewrite kept all in memory, and one whose six chunks
    // outgrow a budget of two, so that the block takes a file in the middle of its stack.
    cases.push_back({"tab rewrite held in memory", hostile::indentedParagraph(60), DEFAULT_HEAP_CAPACITY, false, 1,
                     DEFAULT_SPILL_MEMORY, true});
    cases.push_back({"tab rewrite outgrowing the spill memory", hostile::indentedParagraph(60), DEFAULT_HEAP_CAPACITY,
                     true, 1, 1024, true});
    // Lines whose read-ahead gives back about 1.8 KB: beyond the stack, into the overflow block.
    // (It stays in memory: the block gets at least 896 bytes in any heap that held the header.)
    cases.push_back({"push-back into the overflow block", hostile::pushBackBeyondStack(3)});
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<SweepCase> &info) {
    std::string name;
    for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Documents, FaultSweep, ::testing::ValuesIn(sweepCases()), caseName);

}  // namespace
}  // namespace ztk::test
