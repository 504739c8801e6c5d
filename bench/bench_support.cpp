// In-process conversions of benchmark documents, each document written once per benchmark.
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "entry/driver.h"

namespace ztk::bench {
namespace {

struct Conversion {
    std::function<std::string()> make;
    std::string input, output;
    std::size_t inputBytes = 0;
};

void runConversion(benchmark::State &state, Conversion &c) {
    if (c.inputBytes == 0) {
        const std::string bytes = c.make();
        ztk::test::writeFileBytes(c.input, bytes);
        c.inputBytes = bytes.size();
    }
    PlatformHooks hooks;
    for (auto _ : state) {
        // Into a new file each time, as the host converts: emptying the last one would make the
        // file system write it out when it is closed.
        state.PauseTiming();
        std::filesystem::remove(c.output);
        state.ResumeTiming();
        hooks = PlatformHooks{};
        const StatusCode status = convertDocument(c.input.c_str(), c.output.c_str(), "4", nullptr, &hooks);
        if (status != ZTKF_OK) {
            state.SkipWithError(("the conversion answered " + std::to_string(status)).c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.inputBytes));
    std::error_code ec;
    const auto outputBytes = std::filesystem::file_size(c.output, ec);
    state.counters["in_bytes"] = static_cast<double>(c.inputBytes);
    state.counters["out_per_in"] = ec ? 0.0 : static_cast<double>(outputBytes) / static_cast<double>(c.inputBytes);
    state.counters["heap_peak"] = static_cast<double>(hooks.heapPeak);
    // The spill store's chunks in memory, outside the local heap and within a budget of their own.
    state.counters["spill_peak"] = static_cast<double>(hooks.spillMemoryPeak);
}

}  // namespace

void registerConversion(const ztk::test::TempDir &dir, const std::string &name, std::function<std::string()> make) {
    auto c = std::make_shared<Conversion>();
    std::string file = name;
    for (char &ch : file)
        if (ch == '/') ch = '-';
    c->make = std::move(make);
    c->input = dir.file(file + ".pfs");
    c->output = dir.file(file + ".int");
    benchmark::RegisterBenchmark(name.c_str(), [c](benchmark::State &state) { runConversion(state, *c); })
        ->Unit(benchmark::kMillisecond);
}

}  // namespace ztk::bench
