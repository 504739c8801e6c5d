// libFuzzer entry of the interface target: a document body and a stream through ztk.h.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_targets.h"
#include "workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static const ztk::fuzz::Workspace workspace;
    const std::string problem = ztk::fuzz::apiTarget(workspace.path(), data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "api: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
