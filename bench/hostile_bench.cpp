// Conversion time of the hostile documents against plain text of the same size, at growing sizes.
//
// Each benchmark converts one kind of hostile document of about n bytes. Its counter x_plain is
// its time over that of a plain document of the same size (lines of ordinary text), measured in
// the same run; the complexity fit over the sizes shows the time growing linearly in n.
#include <chrono>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "entry/driver.h"
#include "hostile/hostile_documents.h"
#include "support/document_builder.h"
#include "support/temp_dir.h"

namespace {

using ztk::test::DocumentBuilder;
namespace hostile = ztk::test::hostile;

using Maker = std::string (*)(std::size_t n);

std::string plainWrd(std::size_t n) { return hostile::plainText(DocumentBuilder::wrd(), n); }
std::string plainType4(std::size_t n) { return hostile::plainText(DocumentBuilder::type4(), n); }

// One line of n characters and no line end.
std::string longLine(std::size_t n) { return DocumentBuilder::wrd().startText().text(std::string(n, 'a')).build(); }

// One line holding n / 5 spacing blocks that switch between two values.
std::string formatBlocks(std::size_t n) {
    DocumentBuilder doc = DocumentBuilder::type4();
    doc.startText().text("x");
    for (std::size_t i = 0; i < n / 5; ++i) doc.spacingBlock(i % 2 ? 1 : 2);
    return doc.text("y").lineEnd().endText().build();
}

// A margin-indented paragraph rewritten whole for the stop its last line needs.
std::string indentedParagraph(std::size_t n) { return hostile::indentedParagraph(n / 61); }

// Lines that each give back about 1.8 KB from their read-ahead.
std::string pushBack(std::size_t n) { return hostile::pushBackBeyondStack(static_cast<int>(n / 1800)); }

std::string asterisks(std::size_t n) {
    return DocumentBuilder::wrd().startText().text(std::string(n, '*')).lineEnd().endText().build();
}

// One run of n / 2 attribute pairs.
std::string attributeRun(std::size_t n) {
    std::string pairs;
    for (std::size_t i = 0; i < n / 2; ++i) pairs += "\xE2\x02";
    return DocumentBuilder::wrd().startText().body(pairs).lineEnd().endText().build();
}

// Converts the document in path once; the status is kept from the optimiser.
void convertOnce(const ztk::test::TempDir &dir, const std::string &document) {
    const int status = ztk::convertDocument(dir.file(document).c_str(), dir.file("out.int").c_str(), "", nullptr);
    benchmark::DoNotOptimize(status);
}

double secondsPerConversion(const ztk::test::TempDir &dir, const std::string &document) {
    convertOnce(dir, document);  // warm the page cache
    const int rounds = 3;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) convertOnce(dir, document);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void convertHostile(benchmark::State &state, Maker hostileMaker, Maker plainMaker) {
    const auto n = static_cast<std::size_t>(state.range(0));
    ztk::test::TempDir dir;
    const std::string hostileDoc = hostileMaker(n);
    const std::string plainDoc = plainMaker(hostileDoc.size() > 1025 ? hostileDoc.size() - 1025 : 0);  // header and end byte aside
    dir.write("hostile.pfs", hostileDoc);
    dir.write("plain.pfs", plainDoc);
    const double plain = secondsPerConversion(dir, "plain.pfs");

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) convertOnce(dir, "hostile.pfs");
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hostileDoc.size()));
    state.SetComplexityN(static_cast<int64_t>(hostileDoc.size()));
    state.counters["x_plain"] = spent / static_cast<double>(state.iterations()) / plain;
}

void convertPlain(benchmark::State &state, Maker plainMaker) {
    ztk::test::TempDir dir;
    const std::string doc = plainMaker(static_cast<std::size_t>(state.range(0)));
    dir.write("plain.pfs", doc);
    for (auto _ : state) convertOnce(dir, "plain.pfs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
    state.SetComplexityN(static_cast<int64_t>(doc.size()));
}

constexpr int64_t SMALLEST = 1 << 16, LARGEST = 1 << 20;

#define HOSTILE(name, maker, plain) \
    BENCHMARK_CAPTURE(convertHostile, name, maker, plain) \
        ->RangeMultiplier(4)                               \
        ->Range(SMALLEST, LARGEST)                         \
        ->Unit(benchmark::kMillisecond)                    \
        ->Complexity(benchmark::oN)

BENCHMARK_CAPTURE(convertPlain, plain_wrd, plainWrd)
    ->RangeMultiplier(4)
    ->Range(SMALLEST, LARGEST)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
HOSTILE(long_line, longLine, plainWrd);
HOSTILE(format_blocks_in_one_line, formatBlocks, plainType4);
HOSTILE(indented_paragraph_rewrite, indentedParagraph, plainWrd);
HOSTILE(push_back_beyond_1024, pushBack, plainType4);
HOSTILE(asterisks, asterisks, plainWrd);
HOSTILE(attribute_run, attributeRun, plainWrd);

}  // namespace

BENCHMARK_MAIN();
