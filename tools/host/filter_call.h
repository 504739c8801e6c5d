// One call of the filter with progress and cancellation routed to the caller's objects.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ztkf {

class BatchReport;

// Where the progress of one conversion goes, and what asks it to stop.
struct ProgressRoute {
    BatchReport *report = nullptr;  // may be null: no display
    std::size_t index = 0;          // the file's place in the report
    const std::atomic<bool> *cancel = nullptr;
};

struct FilterAnswer {
    int status = 0;
    bool cancelled = false;  // the cancel flag was up when the filter returned
    long long milliseconds = 0;
};

// Converts input into target on the calling thread. The filter's callback carries no context,
// so the route is found through a pointer of this thread, set for the length of the call.
FilterAnswer callFilter(const std::string &input, const std::string &target, const std::string &versionText,
                        const ProgressRoute &route);

}  // namespace ztkf
