// Reads standard input for a conversion in short, interruptible waits, counting and digesting it.
#include "host/standard_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace ztkf {
namespace {

// How long one wait lasts before the stop conditions are looked at again.
constexpr int WAIT_MILLISECONDS = 50;
// As much as identification looks at.
constexpr std::size_t HEAD_BYTES = 1024;

}  // namespace

StandardInputSource::StandardInputSource(const std::atomic<bool> &cancel,
                                         std::optional<std::chrono::steady_clock::time_point> deadline,
                                         std::optional<uint64_t> maxSize)
    : cancel_(cancel), deadline_(deadline), maxSize_(maxSize) {}

ztk_input StandardInputSource::input() {
    ztk_input in{};
    in.struct_size = sizeof in;
    in.kind = ZTK_INPUT_CALLBACK;
    in.read = readInto;
    in.user_data = this;
    return in;
}

long StandardInputSource::readInto(void *self, void *buffer, std::size_t size) {
    return static_cast<StandardInputSource *>(self)->read(static_cast<char *>(buffer), size);
}

long StandardInputSource::read(char *buffer, std::size_t size) {
    for (;;) {
        if (cancel_.load()) stop_ = Stop::Cancelled;
        else if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) stop_ = Stop::TimedOut;
        if (stop_ != Stop::None) return -1;
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        const int polled = ::poll(&ready, 1, WAIT_MILLISECONDS);
        if (polled < 0 && errno != EINTR) {
            stop_ = Stop::Failed;
            cause_ = errno;
            return -1;
        }
        if (polled <= 0) continue;
        const ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got == 0) return 0;
        if (got < 0) {
            // Standard input may have been made non-blocking by whoever shares it.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            stop_ = Stop::Failed;
            cause_ = errno;
            return -1;
        }
        const auto count = static_cast<std::size_t>(got);
        size_ += count;
        if (maxSize_ && size_ > *maxSize_) {
            stop_ = Stop::TooLarge;
            return -1;
        }
        const std::string_view bytes(buffer, count);
        digest_.add(bytes);
        if (head_.size() < HEAD_BYTES) head_.append(bytes.substr(0, HEAD_BYTES - head_.size()));
        return got;
    }
}

}  // namespace ztkf
