// The bytes of one record part while the parser cannot yet tell whether it is a parameter.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <string_view>

namespace ztkf {

class StreamEvents;

// Up to its memory limit the bytes stay in memory, beyond it in a temporary file (removed at
// once, so nothing stays behind), so that a stream of any length is read with bounded memory.
// A failed write or read of the file is sticky: failure() says why, and nothing more is kept.
class PartBuffer {
public:
    // The file goes in directory; "" is the system's temporary directory.
    explicit PartBuffer(std::size_t memoryLimit, std::string directory = {})
        : limit_(memoryLimit), directory_(std::move(directory)) {}
    ~PartBuffer();
    PartBuffer(const PartBuffer &) = delete;
    PartBuffer &operator=(const PartBuffer &) = delete;

    void append(std::string_view bytes);
    bool empty() const { return memory_.empty() && spilled_ == 0; }
    // Tells every byte kept to events.partBytes, in order, and empties the buffer. What waits in
    // the file is not read once events.stopped().
    void tellTo(StreamEvents &events);
    const std::string &failure() const { return failure_; }
    std::size_t limit() const { return limit_; }

private:
    bool openFile();
    void fail(const char *what);

    std::string memory_;
    std::size_t limit_;
    std::string directory_;
    int file_ = -1;
    std::size_t spilled_ = 0;  // bytes in the file, after those in memory
    std::string failure_;
};

}  // namespace ztkf
