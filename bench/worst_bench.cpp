// Conversion speed on the worst cases, at 64 KB and at 6 MB: compare with typical text of the
// same size and family, and the two sizes with each other (the cost should grow with the size).
#include <benchmark/benchmark.h>

#include "support/bench_documents.h"
#include "bench_support.h"

int main(int argc, char **argv) {
    using namespace ztk::bench;
    const ztk::test::TempDir dir;
    for (std::size_t size : {SMALL_DOCUMENT, LARGE_DOCUMENT}) {
        for (Layout layout : ALL_LAYOUTS)
            registerConversion(dir, benchmarkName("worst/attributes", layout, size),
                               [layout, size] { return attributePairsDocument(layout, size); });
        for (Layout layout : ALL_LAYOUTS)
            registerConversion(dir, benchmarkName("worst/read-ahead", layout, size),
                               [layout, size] { return readAheadLimitDocument(layout, size); });
        registerConversion(dir, benchmarkName("worst/format-blocks", Layout::Type4, size),
                           [size] { return formatBlockDocument(size); });
        registerConversion(dir, benchmarkName("worst/margin-rewrites", Layout::Type4, size),
                           [size] { return marginRewriteDocument(size); });
        registerConversion(dir, benchmarkName("worst/margin-rewrites-spilling", Layout::Type4, size),
                           [size] { return marginRewriteDocument(size, 12); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
