// libFuzzer entry of the convert target: the input bytes are a whole document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_targets.h"
#include "workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static const ztk::fuzz::Workspace workspace;
    const std::string problem = ztk::fuzz::convertTarget(workspace.path(), data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "convert: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
