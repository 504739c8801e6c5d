// What an input is before anything converts it: its kind, its size and digest, what its first bytes say.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/checksum.h"
#include "host/input_kind.h"
#include "host/library_call.h"

namespace ztkf {

// The library looks at no more of a document than this, and fewer bytes are never one.
constexpr std::size_t IDENTIFIED_BYTES = 1024;

// The identification of bytes in memory; the first IDENTIFIED_BYTES of an input are enough.
Identified identifyBytes(std::string_view bytes);
// The same of a regular file open at fd, read from its start at positions.
Identified identifyDescriptor(int fd);

// The first IDENTIFIED_BYTES of what passes, its length, and (when asked for) its digest.
class InputHead {
public:
    explicit InputHead(bool digest) : digest_(digest) {}
    void add(std::string_view bytes);
    bool full() const { return head_.size() == IDENTIFIED_BYTES; }
    const std::string &bytes() const { return head_; }
    uint64_t size() const { return size_; }
    // The 64 hexadecimal digits of all that passed; "" when no digest was asked for.
    std::string sha256();

private:
    bool digest_;
    std::string head_;
    uint64_t size_ = 0;
    Sha256 sum_;
};

struct InputLook {
    enum class Outcome { Looked, Refused, Unreadable, Stopped };
    Outcome outcome = Outcome::Unreadable;
    InputKind refused = InputKind::Other;  // what stands there, when refused
    std::string error;                     // why it cannot be read, when unreadable
    uint64_t size = 0;
    std::string sha256;  // of the whole input, when asked for
    Identified found;    // a document or none, when looked at
};

// "-" is standard input. A regular file is read from its start at positions; a pipe or
// another stream on standard input from where it stands to its end, keeping only its first
// bytes, so that nothing is spooled and a writer is never left blocked. A name under which no
// regular file stands is never opened: the open of a FIFO would wait for a writer, and that of a
// device may act on it. stop ends the reading of a stream (Stopped).
InputLook lookAt(const std::string &input, bool digest, const std::atomic<bool> &stop);

// What an input that is no document is, told by its size: "empty, not a PFS document",
// "too short to be a PFS document (12 bytes)", "not a PFS document".
std::string strangerWords(uint64_t size);

}  // namespace ztkf
