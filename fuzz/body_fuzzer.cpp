// libFuzzer entry of the body target: the first byte picks the layout, the rest is the text body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_targets.h"
#include "workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static const ztk::fuzz::Workspace workspace;
    const std::string problem = ztk::fuzz::bodyTarget(workspace.path(), data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "body: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
