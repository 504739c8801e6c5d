// dump's input and the host's standard output, in short waits that let a stop request through.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>


namespace ztkf {

// An input read as a stream: a file, a FIFO, a device or standard input. It is opened without
// blocking, so a FIFO without a writer holds neither the open nor a stop; a read waits for bytes
// in short turns and gives up when stop is raised.
class StreamInput {
public:
    StreamInput() = default;
    ~StreamInput();
    StreamInput(const StreamInput &) = delete;
    StreamInput &operator=(const StreamInput &) = delete;

    // "-" is standard input. False with cause (an errno) when the path cannot be read.
    bool open(const std::string &path, int &cause);

    enum class Got { Bytes, End, Stopped, Failed };
    // Some bytes (count set), the end of the input, a stop, or a failure with cause set.
    Got read(char *buffer, std::size_t size, const std::atomic<bool> &stop, std::size_t &count, int &cause);

private:
    int fd_ = -1;
    bool owned_ = false;
};

// Standard output (or any descriptor) as a sink of the stream's forms. A write waits in short
// turns while the reader does not read, so a stop is seen; the first failure is kept and nothing
// more is written after it or after a stop.
class StreamOutput {
public:
    StreamOutput(int fd, const std::atomic<bool> &stop);
    void write(std::string_view text);
    bool stopped() const { return failure_ != 0 || stop_.load(); }
    int failure() const { return failure_; }  // the errno of the failed write, 0 when none

private:
    int fd_;
    const std::atomic<bool> &stop_;
    std::size_t piece_;  // the most one write takes: a pipe takes PIPE_BUF bytes without blocking
    int failure_ = 0;
};

}  // namespace ztkf
