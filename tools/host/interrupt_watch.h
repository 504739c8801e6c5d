// Turns Ctrl-C (and SIGTERM, SIGHUP) into a flag that running conversions poll.
#pragma once

#include <atomic>
#include <csignal>
#include <thread>

namespace ztkf {

// While it lives, the signals are blocked in every thread started after it and are taken by a
// watcher thread of its own, so a conversion is never killed half-way: it is told to stop through
// its progress callback and the host removes what it left. Create it before any other thread.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

    const std::atomic<bool> &flag() const { return requested_; }
    bool requested() const { return requested_.load(); }
    // The exit code for the signal taken: 128 + its number (130 for Ctrl-C).
    int exitCode() const { return 128 + signal_.load(); }

private:
    void watch();

    sigset_t signals_{};
    std::atomic<bool> requested_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> signal_{0};
    std::thread watcher_;
};

}  // namespace ztkf
