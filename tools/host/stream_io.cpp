// Non-blocking opens and polled reads and writes, so that dump and show stop when asked.
#include "host/stream_io.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ztkf {
namespace {

// How long one wait lasts before the stop request is looked at again.
constexpr int WAIT_MILLISECONDS = 100;

}  // namespace

StreamInput::~StreamInput() {
    if (owned_) ::close(fd_);
}

bool StreamInput::open(const std::string &path, int &cause) {
    if (path == "-") {
        fd_ = STDIN_FILENO;
        return true;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        cause = errno;
        return false;
    }
    owned_ = true;
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
        cause = EISDIR;
        return false;
    }
    return true;
}

StreamInput::Got StreamInput::read(char *buffer, std::size_t size, const std::atomic<bool> &stop, std::size_t &count,
                                   int &cause) {
    for (;;) {
        if (stop.load()) return Got::Stopped;
        pollfd ready{fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, WAIT_MILLISECONDS);
        if (polled < 0 && errno != EINTR) {
            cause = errno;
            return Got::Failed;
        }
        if (polled <= 0) continue;
        const ssize_t got = ::read(fd_, buffer, size);
        if (got > 0) {
            count = static_cast<std::size_t>(got);
            return Got::Bytes;
        }
        if (got == 0) return Got::End;
        // Standard input may have been made non-blocking by whoever shares it.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        cause = errno;
        return Got::Failed;
    }
}

StreamOutput::StreamOutput(int fd, const std::atomic<bool> &stop) : fd_(fd), stop_(stop), piece_(SSIZE_MAX) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) piece_ = PIPE_BUF;
}

void StreamOutput::write(std::string_view text) {
    while (!text.empty() && !stopped()) {
        // A pipe that says it has room takes PIPE_BUF bytes without blocking; other descriptors
        // (files, terminals) say they have room at once.
        pollfd ready{fd_, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, WAIT_MILLISECONDS);
        if (polled < 0 && errno != EINTR) {
            failure_ = errno;
            return;
        }
        if (polled <= 0) continue;
        const ssize_t put = ::write(fd_, text.data(), std::min(text.size(), piece_));
        if (put < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (put <= 0) {
            failure_ = put < 0 ? errno : ENOSPC;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(put));
    }
}

}  // namespace ztkf
