// The filter's progress callback and the thread's route to the conversion it belongs to.
#include "host/filter_call.h"

#include <chrono>

#include "host/batch_report.h"
#include "ztk08f/ztkf.h"

namespace ztkf {
namespace {

// Each conversion runs wholly on one thread, and the filter calls back on that thread.
thread_local const ProgressRoute *currentRoute = nullptr;

int16_t onProgress(int16_t percent) {
    const ProgressRoute *route = currentRoute;
    if (route == nullptr) return 0;
    if (route->report != nullptr) route->report->progress(route->index, percent);
    return route->cancel != nullptr && route->cancel->load() ? -1 : 0;
}

struct RouteScope {
    explicit RouteScope(const ProgressRoute &route) { currentRoute = &route; }
    ~RouteScope() { currentRoute = nullptr; }
};

}  // namespace

FilterAnswer callFilter(const std::string &input, const std::string &target, const std::string &versionText,
                        const ProgressRoute &route) {
    FilterAnswer answer;
    const auto start = std::chrono::steady_clock::now();
    {
        RouteScope scope(route);
        answer.status = ZTKF(input.c_str(), target.c_str(), versionText.c_str(), 0, 0, onProgress);
    }
    answer.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    answer.cancelled = route.cancel != nullptr && route.cancel->load();
    return answer;
}

}  // namespace ztkf
