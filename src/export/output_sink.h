// Where an export writes: bytes gathered in a buffer and handed on in large pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ztkf {

// Buffered output. A failure of the target is sticky: failed() says so and problem() why, and
// nothing more is handed on. The exports write through put() only.
class OutputSink {
public:
    OutputSink();
    virtual ~OutputSink() = default;
    OutputSink(const OutputSink &) = delete;
    OutputSink &operator=(const OutputSink &) = delete;

    void put(std::string_view bytes) {
        if (buffer_.size() + bytes.size() > BUFFER_BYTES) drainBuffer();
        if (bytes.size() >= BUFFER_BYTES) {
            handOn(bytes);
            return;
        }
        buffer_.append(bytes);
    }
    void put(char c) {
        if (buffer_.size() >= BUFFER_BYTES) drainBuffer();
        buffer_ += c;
    }
    // Hands on what the buffer holds; false once the target has failed.
    bool flush();
    bool failed() const { return !problem_.empty(); }
    const std::string &problem() const { return problem_; }
    // Bytes put so far, whether handed on yet or not.
    std::size_t written() const { return handedOn_ + buffer_.size(); }

protected:
    // Takes the bytes, or records a problem with fail().
    virtual void take(std::string_view bytes) = 0;
    void fail(std::string problem);

private:
    static constexpr std::size_t BUFFER_BYTES = 64 * 1024;
    void drainBuffer();
    void handOn(std::string_view bytes);

    std::string buffer_;
    std::size_t handedOn_ = 0;
    std::string problem_;
};

// Collects everything in a string (tests and small outputs).
class StringSink final : public OutputSink {
public:
    explicit StringSink(std::string &out) : out_(out) {}
    ~StringSink() override { flush(); }

private:
    void take(std::string_view bytes) override { out_.append(bytes); }
    std::string &out_;
};

// Writes to an open file descriptor, which stays the caller's.
class DescriptorSink final : public OutputSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    ~DescriptorSink() override { flush(); }
    // The failure was a full disk (or a write that stored nothing).
    bool fullDisk() const { return fullDisk_; }

private:
    void take(std::string_view bytes) override;
    int fd_;
    bool fullDisk_ = false;
};

}  // namespace ztkf
