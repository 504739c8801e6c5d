// libFuzzer entry of the stream target: the input bytes are an intermediate stream for the reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string problem = ztk::fuzz::streamTarget(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "stream: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
