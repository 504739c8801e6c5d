// The --log file of the convert command, which gathers JSON Lines over runs, and the times in it.
#pragma once

#include <chrono>
#include <string>

namespace ztkf {

// A file opened for appending: every line goes in with one write, so that the lines of runs
// that share the log (at the same time, too) never mix. The first failure is kept; nothing is
// written after it.
class AppendLog {
public:
    AppendLog() = default;
    ~AppendLog();
    AppendLog(const AppendLog &) = delete;
    AppendLog &operator=(const AppendLog &) = delete;

    // Opens or creates path, with the permissions a new file of the user gets; false with error
    // (the system's words) when it cannot be.
    bool open(const std::string &path, std::string &error);
    bool isOpen() const { return fd_ >= 0; }
    // Appends line and a line end; false once any write failed.
    bool append(const std::string &line);
    // The system's words for the first failure, "" when none.
    const std::string &failure() const { return failure_; }

private:
    int fd_ = -1;
    std::string failure_;
};

// "2025-03-14T09:26:53.589Z": the moment in UTC, to the millisecond.
std::string utcTimestamp(std::chrono::system_clock::time_point moment);

}  // namespace ztkf
