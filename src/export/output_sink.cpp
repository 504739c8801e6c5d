// Where an export writes: bytes gathered in a buffer and handed on in large pieces.
#include "export/output_sink.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace ztkf {

OutputSink::OutputSink() { buffer_.reserve(BUFFER_BYTES); }

void OutputSink::fail(std::string problem) {
    // Only the first problem is kept. failed() tests problem_ for emptiness, so an empty message
    // gets a default text; otherwise the failure would go unseen.
    if (problem_.empty()) problem_ = problem.empty() ? "the output failed" : std::move(problem);
}

void OutputSink::handOn(std::string_view bytes) {
    if (failed() || bytes.empty()) return;
    take(bytes);
    handedOn_ += bytes.size();
}

void OutputSink::drainBuffer() {
    handOn(buffer_);
    buffer_.clear();
}

bool OutputSink::flush() {
    drainBuffer();
    return !failed();
}

void DescriptorSink::take(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        // A signal interrupted the call before it stored a byte, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fullDisk_ = n == 0 || errno == ENOSPC || errno == EDQUOT;
            fail(n < 0 ? std::strerror(errno) : "the output took no bytes");
            return;
        }
        // A write may accept only part: 60 of 100 bytes taken leaves the last 40 for the next
        // turn.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace ztkf
