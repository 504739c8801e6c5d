// Export speed of every format beside the stream conversion of the same typical documents.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "bench_support.h"
#include "entry/driver.h"
#include "export/export.h"
#include "support/bench_documents.h"
#include "support/temp_dir.h"

namespace {

using namespace ztk::bench;

constexpr std::size_t HUGE_DOCUMENT = 60 * 1024 * 1024;

// Counts what an export writes and keeps nothing.
class CountingSink final : public ztkf::OutputSink {
private:
    // The bytes are dropped here. The count that runExport reads through written() comes from the
    // base class, so this override has nothing to add up.
    void take(std::string_view) override {}
};

// The stream of a document, made once, before the first export of it.
struct Source {
    std::function<std::string()> make;
    std::string input, output, stream;
    std::size_t inputBytes = 0;
};

// A non-empty stream marks the work as done, so whichever export of a document runs first converts
// it and the other formats reuse the result. On failure the stream stays empty, and the caller
// must return without entering its timing loop.
bool makeStream(benchmark::State &state, Source &s) {
    if (!s.stream.empty()) return true;
    const std::string bytes = s.make();
    ztk::test::writeFileBytes(s.input, bytes);
    s.inputBytes = bytes.size();
    ztk::PlatformHooks hooks;
    if (ztk::convertDocument(s.input.c_str(), s.output.c_str(), "4", nullptr, &hooks) != ZTKF_OK) {
        state.SkipWithError("the document does not convert");
        return false;
    }
    // Held in memory from here on, so the timed exports read no file.
    s.stream = ztk::test::readFileBytes(s.output);
    return true;
}

// Figures are bytes of the document per second, so that they stand beside the conversion's.
void runExport(benchmark::State &state, Source &s, ztkf::Format format) {
    if (!makeStream(state, s)) return;
    std::size_t written = 0;
    for (auto _ : state) {
        // Sink, report and exporter are new in each iteration, so no count or state carries over;
        // building them is part of the measured time.
        CountingSink sink;
        ztkf::ExportReport report;
        ztkf::Exporter exporter(format, {}, sink, report);
        // In pieces of the size the host reads.
        constexpr std::size_t PIECE = 256 * 1024;
        // substr cuts the last piece short: a stream of 600 KiB is fed as 256, 256 and 88 KiB.
        for (std::size_t at = 0; at < s.stream.size(); at += PIECE)
            exporter.feed(std::string_view(s.stream).substr(at, PIECE));
        if (!exporter.finish()) {
            state.SkipWithError(report.failure.c_str());
            return;
        }
        // The sink ends with its iteration, so its count is copied out. Each iteration exports the
        // same stream, so the last count serves for the ratio below.
        written = sink.written();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.inputBytes));
    state.counters["stream_per_in"] = static_cast<double>(s.stream.size()) / static_cast<double>(s.inputBytes);
    state.counters["out_per_in"] = static_cast<double>(written) / static_cast<double>(s.inputBytes);
}

void registerDocument(const ztk::test::TempDir &dir, Layout layout, std::size_t size) {
    const std::string name = benchmarkName("typical", layout, size);
    registerConversion(dir, "convert/" + name, [layout, size] { return typicalDocument(layout, size); });
    // Each format's benchmark holds a share of this one Source, which keeps it alive after this
    // function returns and lets the formats use one stream.
    auto source = std::make_shared<Source>();
    std::string file = name;
    // A slash in the name would make the file path point into a subdirectory.
    for (char &ch : file)
        if (ch == '/') ch = '-';
    source->make = [layout, size] { return typicalDocument(layout, size); };
    source->input = dir.file("export-" + file + ".pfs");
    source->output = dir.file("export-" + file + ".int");
    for (const char *formatName : {"text", "html", "rtf", "odt", "docx", "markdown"}) {
        const std::optional<ztkf::Format> format = ztkf::parseFormat(formatName);
        if (!format) continue;  // not built in
        benchmark::RegisterBenchmark(("export/" + std::string(formatName) + "/" + name).c_str(),
                                     [source, f = *format](benchmark::State &state) { runExport(state, *source, f); })
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char **argv) {
    // Must outlive RunSpecifiedBenchmarks: registering only stores paths in this directory, and
    // the documents are written when the benchmarks run.
    const ztk::test::TempDir dir;
    for (Layout layout : ALL_LAYOUTS) registerDocument(dir, layout, LARGE_DOCUMENT);
    registerDocument(dir, Layout::Wrd, HUGE_DOCUMENT);
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows, so whatever is left is a mistake in the call.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
