// A failing platform call under the interface answers what ZTKF answers for the same call, and leaves nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_fixtures.h"
#include "api/convert.h"
#include "entry/driver.h"

namespace ztk::test::api {
namespace {

// Opens are left out: ZTKF opens its input and output through the platform layer, the interface
// neither (it is given memory, and makes the stream's file itself), so their counts differ.
enum class Kind { Alloc, Read, Write, Seek, Cancel };
// The test walks this list, so a new kind is tried only once it is entered here, in counter() and
// in trigger().
constexpr Kind KINDS[] = {Kind::Alloc, Kind::Read, Kind::Write, Kind::Seek, Kind::Cancel};

const char *kindName(Kind kind) {
    switch (kind) {
    case Kind::Alloc: return "alloc";
    case Kind::Read: return "read";
    case Kind::Write: return "write";
    case Kind::Seek: return "seek";
    case Kind::Cancel: return "progress";
    }
    return "";
}

// How many calls of a kind a finished run made. It must pair with trigger(), or the test would
// fail calls of one sort by the count of another.
long counter(const PlatformHooks &h, Kind kind) {
    switch (kind) {
    case Kind::Alloc: return h.allocCalls;
    case Kind::Read: return h.readCalls;
    case Kind::Write: return h.writeCalls;
    case Kind::Seek: return h.seekCalls;
    case Kind::Cancel: return h.progressCalls;
    }
    return h.allocCalls;
}

// Returns a reference so that the test can assign through it: trigger(hooks, Kind::Read) = 3 makes
// the third read fail.
long &trigger(PlatformHooks &h, Kind kind) {
    switch (kind) {
    case Kind::Alloc: return h.failAlloc;
    case Kind::Read: return h.failRead;
    case Kind::Write: return h.failWrite;
    case Kind::Seek: return h.failSeek;
    case Kind::Cancel: return h.cancelProgressAt;
    }
    return h.failAlloc;
}

int16_t quietCallback(int16_t) { return 0; }
int quietProgress(void *, int) { return 0; }

struct Outcome {
    int status;
    std::string output;
    // The copy this run worked on, with its call counts.
    PlatformHooks hooks;
};

// The hooks come by value, so each run starts from the counts it was given and the caller's copy
// stays as it was.
Outcome throughZtkf(const TempDir &dir, PlatformHooks hooks) {
    const std::string target = dir.file("out.int");
    // Without this, a run that fails before it creates its output would be credited with the file
    // of the run before.
    std::filesystem::remove(target);
    const int status = convertDocument(dir.file("doc").c_str(), target.c_str(), "", quietCallback, &hooks);
    return {status, exists(target) ? readFileBytes(target) : std::string(), hooks};
}

Outcome throughInterface(const std::string &document, const std::string &tempDir, PlatformHooks hooks) {
    std::string out;
    const ztk_input in = memoryInput(document);
    const ztk_output output = callbackOutput(out);
    ztk_options options = optionsFor(ZTK_FORMAT_STREAM);
    // A directory used for nothing else, so that whatever is left in it came from the interface.
    options.temp_dir = tempDir.c_str();
    options.progress = quietProgress;
    const ztk_status status = ztk::api::convert(&in, &output, &options, nullptr, &hooks);
    return {status, out, hooks};
}

// A run without faults first counts the calls of each kind; then every one of those calls is made
// to fail in turn, on both sides. With 5 reads counted, k goes from 1 to 5 and makes ten runs.
TEST(Faults, EveryFailingCallAnswersAsZtkf) {
    struct Case {
        Document doc;
        std::size_t spillMemory = DEFAULT_SPILL_MEMORY;
    };
    const std::vector<Case> cases = {
        {{"letter-type4.doc", readFileBytes(samplePath("letter-type4.doc"))}},
        {{"price-list.gerbil", readFileBytes(samplePath("price-list.gerbil"))}},
        // Its tab tables go through spill files, which take reads, writes and seeks of their own;
        // then through the spill memory, which takes none.
        {{"spilling", bench::marginRewriteDocument(24 * 1024, 12)}, 0},
        {{"spilling held in memory", bench::marginRewriteDocument(24 * 1024, 12)}},
    };
    for (const auto &[doc, spillMemory] : cases) {
        SCOPED_TRACE(doc.name);
        TempDir dir, tempDir;
        dir.write("doc", doc.bytes);
        PlatformHooks none;
        none.spillMemory = spillMemory;
        const Outcome clean = throughZtkf(dir, none);
        ASSERT_EQ(clean.status, 0);
        if (doc.name == "spilling") {
            // Guards the case itself: without spill files it would repeat what the plain samples
            // already try.
            EXPECT_GT(clean.hooks.openCalls, 3) << "no spill file beside the input and the output";
        }
        const Outcome cleanApi = throughInterface(doc.bytes, tempDir.path(), none);
        ASSERT_EQ(cleanApi.status, ZTK_OK);
        ASSERT_TRUE(cleanApi.output == clean.output);
        for (const Kind kind : KINDS) {
            const long calls = counter(clean.hooks, kind);
            // Equal counts are what make call k the same call on both sides; otherwise the
            // statuses below would belong to different failures.
            EXPECT_EQ(counter(cleanApi.hooks, kind), calls) << kindName(kind) << " calls";
            for (long k = 1; k <= calls; ++k) {
                SCOPED_TRACE(std::string(kindName(kind)) + " call " + std::to_string(k));
                PlatformHooks hooks = none;
                trigger(hooks, kind) = k;
                const Outcome ztkf = throughZtkf(dir, hooks);
                const Outcome api = throughInterface(doc.bytes, tempDir.path(), hooks);
                // ZTKF answers 0 after a stop; the interface says it stopped.
                EXPECT_EQ(api.status, kind == Kind::Cancel ? ZTK_CANCELLED : ztkf.status);
                EXPECT_EQ(api.hooks.blocksOut, 0u) << "heap blocks not given back";
                EXPECT_EQ(entriesOf(tempDir.path()), std::vector<std::string>{});
                // A read past the end still delivers the whole output, so it is held to the clean
                // run like a success. A failure of any other status must deliver nothing.
                if (api.status == ZTK_OK || api.status == ZTK_READ_PAST_END) {
                    EXPECT_TRUE(api.output == clean.output);
                } else {
                    EXPECT_EQ(api.output, "") << "output delivered after a failure";
                }
            }
        }
    }
}

}  // namespace
}  // namespace ztk::test::api
