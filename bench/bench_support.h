// In-process conversions of benchmark documents, each document written once per benchmark.
#pragma once

#include <functional>
#include <string>

#include "support/temp_dir.h"

namespace ztk::bench {

// Registers a benchmark that converts, in every iteration, the document that make() returns
// into an output in dir, through the same path as the exported entry point. The document is
// made and written before the benchmark's first iteration; figures are bytes of input per
// second, with the output's size, the local heap's peak and the spill store's memory peak as counters.
void registerConversion(const ztk::test::TempDir &dir, const std::string &name, std::function<std::string()> make);

}  // namespace ztk::bench
