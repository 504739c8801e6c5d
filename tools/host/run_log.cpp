// Appends whole lines to the log, and writes moments as UTC timestamps.
#include "host/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace ztkf {

AppendLog::~AppendLog() {
    if (fd_ >= 0) ::close(fd_);
}

bool AppendLog::open(const std::string &path, std::string &error) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool AppendLog::append(const std::string &line) {
    if (fd_ < 0 || !failure_.empty()) return false;
    const std::string whole = line + "\n";
    // A regular file takes a write whole; what remains after a short one (a full disk) is an error.
    for (;;) {
        const ssize_t put = ::write(fd_, whole.data(), whole.size());
        if (put < 0 && errno == EINTR) continue;
        if (put == static_cast<ssize_t>(whole.size())) return true;
        failure_ = put < 0 ? std::strerror(errno) : "the disk is full";
        return false;
    }
}

std::string utcTimestamp(std::chrono::system_clock::time_point moment) {
    const auto since = moment.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    ::gmtime_r(&whole, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

}  // namespace ztkf
