// Conversion speed on typical text of every family, at 64 KB and at 6 MB.
#include <benchmark/benchmark.h>

#include "support/bench_documents.h"
#include "bench_support.h"

int main(int argc, char **argv) {
    using namespace ztk::bench;
    const ztk::test::TempDir dir;
    for (std::size_t size : {SMALL_DOCUMENT, LARGE_DOCUMENT})
        for (Layout layout : ALL_LAYOUTS)
            registerConversion(dir, benchmarkName("typical", layout, size),
                               [layout, size] { return typicalDocument(layout, size); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
