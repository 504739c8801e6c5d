// Standard input as the document of a conversion, read through the library's input callback.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "host/checksum.h"
#include "ztk08f/ztk.h"

namespace ztkf {

// The library copies a callback's document into a temporary file before it converts, so every
// byte passes here first: the digest and the size are taken on the way, and the first 1024
// bytes are kept for identification. A read waits in short turns, so that an interrupt, the
// deadline or the size limit ends it even while no writer writes.
class StandardInputSource {
public:
    StandardInputSource(const std::atomic<bool> &cancel, std::optional<std::chrono::steady_clock::time_point> deadline,
                        std::optional<uint64_t> maxSize);
    StandardInputSource(const StandardInputSource &) = delete;
    StandardInputSource &operator=(const StandardInputSource &) = delete;

    // The input for ztk_convert; valid while the object lives.
    ztk_input input();

    enum class Stop { None, Cancelled, TimedOut, TooLarge, Failed };
    // Why the reading ended early; None when it reached the end.
    Stop stop() const { return stop_; }
    int cause() const { return cause_; }  // the errno of a failed read
    uint64_t size() const { return size_; }
    const std::string &head() const { return head_; }
    // The digest of all that was read; once.
    std::string sha256() { return digest_.hex(); }

private:
    static long readInto(void *self, void *buffer, std::size_t size);
    long read(char *buffer, std::size_t size);

    const std::atomic<bool> &cancel_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::optional<uint64_t> maxSize_;
    Stop stop_ = Stop::None;
    int cause_ = 0;
    uint64_t size_ = 0;
    std::string head_;
    Sha256 digest_;
};

}  // namespace ztkf
