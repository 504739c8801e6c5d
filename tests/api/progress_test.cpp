// Progress carries the caller's pointer on the caller's thread; a stop answers its own status and leaves nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "api/api_fixtures.h"

namespace ztk::test::api {
namespace {

// What one conversion's callback saw, and the call at which it asks to stop (0: never).
struct Seen {
    // Starts as the id of the thread that constructs the object. A test that converts on another
    // thread must overwrite it there before the first callback, or record sets foreignThread.
    std::thread::id thread = std::this_thread::get_id();
    bool foreignThread = false;
    std::vector<int> percents;
    // Counted from 1, since record compares it with the size of percents after adding the current
    // call.
    std::size_t stopAtCall = 0;
    int stopAbove = -1;  // stops at the first percent above this and below 100
};

// The percent is stored before the decision to stop, so the stopping call is itself the last entry
// of percents. With stopAtCall = 3, the third call brings the size to 3 and returns 1.
int record(void *data, int percent) {
    Seen &s = *static_cast<Seen *>(data);
    if (std::this_thread::get_id() != s.thread) s.foreignThread = true;
    s.percents.push_back(percent);
    // Equality, not "at least": a call made after the stop would answer 0 and still be counted, so
    // a size of k + 1 gives it away.
    if (s.stopAtCall != 0 && s.percents.size() == s.stopAtCall) return 1;
    // With stopAbove = 50, the percents 50 and 100 go on and 51 to 99 stop. The test for >= 0 is
    // needed because at the default of -1 even percent 0 would be above the limit.
    return s.stopAbove >= 0 && percent > s.stopAbove && percent < 100 ? 1 : 0;
}

// 0, 2, 4 and so on to 100, which is 51 entries. The list serves both as the exact percents
// expected of a stream conversion and, by its size, as the number of calls at which a stop is
// tried.
std::vector<int> ztkfSteps() {
    std::vector<int> steps;
    for (int p = 0; p <= 100; p += 2) steps.push_back(p);
    return steps;
}

void expectWholeRun(const Seen &s) {
    EXPECT_FALSE(s.foreignThread);
    // Guards front() and back(), which are undefined on an empty vector. A failure here returns
    // from this helper only, and the calling test goes on.
    ASSERT_FALSE(s.percents.empty());
    EXPECT_EQ(s.percents.front(), 0);
    EXPECT_EQ(s.percents.back(), 100);
    // Equal neighbours are allowed, only a step back fails. The message counts calls from 1, as
    // stopAtCall does.
    for (std::size_t i = 1; i < s.percents.size(); ++i)
        ASSERT_LE(s.percents[i - 1], s.percents[i]) << "at call " << i + 1;
}

TEST(Progress, EightConversionsAtOnceEachSeeTheirOwn) {
    constexpr int THREADS = 8;
    constexpr int FORMATS[THREADS] = {ZTK_FORMAT_STREAM, ZTK_FORMAT_HTML,     ZTK_FORMAT_TEXT, ZTK_FORMAT_DOCX,
                                      ZTK_FORMAT_STREAM, ZTK_FORMAT_READABLE, ZTK_FORMAT_ODT,  ZTK_FORMAT_RTF};
    std::vector<std::string> documents;
    // Sizes run from 600 KiB to 1300 KiB with seeds 1 to 8, so each thread has input of its own
    // and a mix-up between conversions shows in the bytes.
    for (int i = 0; i < THREADS; ++i)
        documents.push_back(
            bench::typicalDocument(bench::ALL_LAYOUTS[i % 4], (600 + 100 * i) * 1024, static_cast<unsigned>(i + 1)));
    // Both vectors get their full size before any thread starts, because the threads keep
    // references and pointers to their elements. Growing them later would leave those dangling.
    std::vector<Seen> seen(THREADS);
    std::vector<Result> results(THREADS);
    {
        // Declared before the threads, so it is destroyed after them: the jthreads join at the end
        // of this block while the latch still exists. The join also makes seen and results
        // readable afterwards without a lock.
        std::latch start(THREADS);
        std::vector<std::jthread> threads;
        for (int i = 0; i < THREADS; ++i) {
            threads.emplace_back([&, i] {
                // The element was constructed on the test's main thread, so its id has to be
                // replaced before the conversion can call back.
                seen[i].thread = std::this_thread::get_id();
                ztk_options options = optionsFor(FORMATS[i]);
                options.progress = record;
                options.progress_data = &seen[i];
                // Holds each thread until the last one arrives, so that the conversions overlap
                // instead of running one after another.
                start.arrive_and_wait();
                results[i] = convertToString(memoryInput(documents[i]), options);
            });
        }
    }
    for (int i = 0; i < THREADS; ++i) {
        SCOPED_TRACE("thread " + std::to_string(i) + ", " + ztk_format_name(FORMATS[i]));
        EXPECT_EQ(results[i].status, ZTK_OK);
        expectWholeRun(seen[i]);
        // Only the stream format is held to the exact steps. The others need just a rising run
        // from 0 to 100.
        if (FORMATS[i] == ZTK_FORMAT_STREAM) {
            EXPECT_EQ(seen[i].percents, ztkfSteps());
        }
        // The same bytes as the conversion alone.
        const Result alone = convertToString(memoryInput(documents[i]), optionsFor(FORMATS[i]));
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both outputs on a failure, and
        // these are large.
        EXPECT_TRUE(results[i].bytes == alone.bytes);
    }
}

// The conversion takes the first half of an export's progress and the export the second, piece
// by piece.
TEST(Progress, AnExportReportsBothPhases) {
    const std::string document = bench::typicalDocument(bench::Layout::Wrd, 2 * 1024 * 1024);
    for (const int format : {static_cast<int>(ZTK_FORMAT_HTML), static_cast<int>(ZTK_FORMAT_READABLE_JSON)}) {
        SCOPED_TRACE(ztk_format_name(format));
        Seen seen;
        ztk_options options = optionsFor(format);
        options.progress = record;
        options.progress_data = &seen;
        EXPECT_EQ(convertToString(memoryInput(document), options).status, ZTK_OK);
        expectWholeRun(seen);
        // Both bounds are exclusive, so 0, 50 and 100 count for neither half. A run that reported
        // just 0, 50, 100 would fail both checks below.
        const auto within = [&](int low, int high) {
            return std::any_of(seen.percents.begin(), seen.percents.end(), [&](int p) { return p > low && p < high; });
        };
        EXPECT_TRUE(within(0, 50));
        EXPECT_TRUE(within(50, 100));
    }
}

// A stream as the input has no conversion phase: its export takes the whole range.
TEST(Progress, AStreamSourceReportsItsExportAlone) {
    const std::string stream = ztkfStream(bench::typicalDocument(bench::Layout::Type3, 1024 * 1024)).stream;
    Seen seen;
    ztk_options options = optionsFor(ZTK_FORMAT_MARKDOWN);
    options.source = ZTK_SOURCE_STREAM;
    options.progress = record;
    options.progress_data = &seen;
    EXPECT_EQ(convertToString(memoryInput(stream), options).status, ZTK_OK);
    expectWholeRun(seen);
    EXPECT_GT(seen.percents.size(), 3u);
    // Had the export kept to the second half of the range, nothing would lie between 0 and 50.
    EXPECT_TRUE(std::any_of(seen.percents.begin(), seen.percents.end(), [](int p) { return p > 0 && p < 50; }));
}

// A stop at any call of a stream conversion: ZTK_CANCELLED, no further call, and no file made.
TEST(Cancel, AtEveryCallOfAConversionNothingStays) {
    const std::string document = readFileBytes(samplePath("letter.wrd"));
    TempDir dir;
    const std::string outDir = dir.file("out"), tempDir = dir.file("tmp");
    std::filesystem::create_directory(outDir);
    std::filesystem::create_directory(tempDir);
    const std::string target = outDir + "/letter.int";
    // k runs from 1, a stop at 0 percent, to 51, a stop at 100 percent. Even a stop at the last
    // call must cancel the job.
    for (std::size_t k = 1; k <= ztkfSteps().size(); ++k) {
        SCOPED_TRACE("stop at call " + std::to_string(k));
        for (const bool toPath : {true, false}) {
            SCOPED_TRACE(toPath ? "path output" : "callback output");
            // A new object for each run, since the size of percents is what record counts calls
            // by.
            Seen seen;
            seen.stopAtCall = k;
            ztk_options options = optionsFor(ZTK_FORMAT_STREAM);
            options.progress = record;
            options.progress_data = &seen;
            options.temp_dir = tempDir.c_str();
            std::string written;
            const ztk_output out = toPath ? pathOutput(target) : callbackOutput(written);
            const ztk_input in = memoryInput(document);
            ztk_report *raw = nullptr;
            EXPECT_EQ(ztk_convert(&in, &out, &options, &raw), ZTK_CANCELLED);
            const Report report(raw);
            EXPECT_EQ(ztk_report_status(report.get()), ZTK_CANCELLED);
            EXPECT_EQ(seen.percents.size(), k) << "called again after the stop";
            EXPECT_FALSE(exists(target));
            // Looks at the whole directory, as a partial file left under some other name would
            // escape the check of the target alone.
            EXPECT_EQ(entriesOf(outDir), std::vector<std::string>{});
            EXPECT_EQ(entriesOf(tempDir), std::vector<std::string>{});
            // Says something only in the callback round. With a path as the output, nothing is
            // connected to written.
            EXPECT_EQ(written.size(), 0u);
        }
    }
}

// A stop in the second half, while the export writes: the target never appears.
TEST(Cancel, DuringTheExport) {
    const std::string document = bench::typicalDocument(bench::Layout::Gerbil, 3 * 1024 * 1024);
    TempDir dir;
    const std::string outDir = dir.file("out"), tempDir = dir.file("tmp");
    std::filesystem::create_directory(outDir);
    std::filesystem::create_directory(tempDir);
    std::vector<int> formats = exportFormats();
    formats.push_back(ZTK_FORMAT_READABLE);
    for (const int format : formats) {
        SCOPED_TRACE(ztk_format_name(format));
        const std::string target = outDir + "/out" + ztk_format_extension(format);
        Seen seen;
        // The first half belongs to the conversion, so the first percent above 50 falls in the
        // export.
        seen.stopAbove = 50;
        ztk_options options = optionsFor(format);
        options.progress = record;
        options.progress_data = &seen;
        options.temp_dir = tempDir.c_str();
        const ztk_input in = memoryInput(document);
        const ztk_output out = pathOutput(target);
        EXPECT_EQ(ztk_convert(&in, &out, &options, nullptr), ZTK_CANCELLED);
        ASSERT_FALSE(seen.percents.empty());
        // These two bounds show that the stop was really asked for in the export and that no final
        // 100 followed it.
        EXPECT_GT(seen.percents.back(), 50);
        EXPECT_LT(seen.percents.back(), 100);
        EXPECT_FALSE(exists(target));
        EXPECT_EQ(entriesOf(outDir), std::vector<std::string>{});
        EXPECT_EQ(entriesOf(tempDir), std::vector<std::string>{});

        // Into memory: nothing is handed over.
        Seen again;
        // The options are used again, so progress_data must point to a new Seen. The old one
        // already holds the percents of the first run.
        again.stopAbove = 50;
        options.progress_data = &again;
        // The pointer and the size start with values other than null and 0, so the checks below
        // prove that the cancelled call cleared them.
        void *data = &again;
        size_t size = 1;
        EXPECT_EQ(ztk_convert_memory(document.data(), document.size(), &options, &data, &size, nullptr), ZTK_CANCELLED);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
    }
}

// The old file under the target's name stays as it was until a job succeeds.
TEST(Cancel, AnExistingTargetStaysUntilTheJobSucceeds) {
    TempDir dir;
    const std::string target = dir.file("out.html");
    dir.write("out.html", "old");
    const std::string document = readFileBytes(samplePath("letter-type3.doc"));
    // A run of one repeated letter that is recognised as no document, which gives a failure of
    // another kind than a stop.
    const std::string noDocument(2048, 'n');
    Seen seen;
    // Needs a job of at least 30 progress calls. With fewer, the conversion would succeed and
    // replace the old file.
    seen.stopAtCall = 30;
    ztk_options options = optionsFor(ZTK_FORMAT_HTML);
    options.progress = record;
    options.progress_data = &seen;
    const ztk_output out = pathOutput(target);
    const ztk_input cancelled = memoryInput(document), unrecognised = memoryInput(noDocument);
    EXPECT_EQ(ztk_convert(&cancelled, &out, &options, nullptr), ZTK_CANCELLED);
    EXPECT_EQ(ztk_convert(&unrecognised, &out, nullptr, nullptr), ZTK_NOT_RECOGNISED);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.html"});
    EXPECT_EQ(dir.read("out.html"), "old");
    // With no callback nothing can ask for a stop, so the same input and output now run to the
    // end.
    options.progress = nullptr;
    EXPECT_EQ(ztk_convert(&cancelled, &out, &options, nullptr), ZTK_OK);
    // Still a single entry: the new content took over the old name, and no working file is left
    // beside it.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.html"});
    EXPECT_NE(dir.read("out.html"), "old");
}

// Ignores the percent, so the very first call asks to stop. ZTKF's callback takes no data pointer,
// which is why record can't serve here.
int16_t alwaysStop(int16_t) { return -1; }

// ZTKF, for its old callers, still answers 0 after a stop.
TEST(Cancel, ZtkfStillAnswersZero) {
    TempDir dir;
    EXPECT_EQ(ZTKF(samplePath("letter.wrd").c_str(), dir.file("out.int").c_str(), "", 0, 0, alwaysStop), 0);
}

}  // namespace
}  // namespace ztk::test::api
