// Looking at an input for detect and show: without blocking on it, and reading it once.
#include "host/input_look.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/stream_io.h"

namespace ztkf {
namespace {

constexpr std::size_t READ_SIZE = 256 * 1024;

// An open descriptor, closed with the object.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

InputLook unreadable(std::string error) {
    InputLook look;
    look.error = std::move(error);
    return look;
}

InputLook refused(InputKind kind) {
    InputLook look;
    look.outcome = InputLook::Outcome::Refused;
    look.refused = kind;
    return look;
}

InputLook looked(InputHead &head) {
    InputLook look;
    look.outcome = InputLook::Outcome::Looked;
    look.size = head.size();
    look.sha256 = head.sha256();
    look.found = identifyBytes(head.bytes());
    return look;
}

// A regular file at fd, read at positions from its start: its first bytes only, or all of it
// for the digest.
InputLook lookAtFile(int fd, bool digest) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return unreadable(std::strerror(errno));
    // The name may have been replaced since it was looked up.
    if (!S_ISREG(info.st_mode)) return refused(descriptorKind(fd));
    InputHead head(digest);
    std::vector<char> buffer(digest ? READ_SIZE : IDENTIFIED_BYTES);
    for (off_t at = 0; digest || !head.full();) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size() - (digest ? 0 : head.bytes().size()), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return unreadable(std::strerror(errno));
        if (n == 0) break;
        head.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        at += n;
    }
    InputLook look = looked(head);
    // Without the digest only the head was read; the size is the file's.
    if (!digest) look.size = static_cast<uint64_t>(info.st_size);
    return look;
}

// Standard input that is no regular file, read to its end.
InputLook lookAtStream(bool digest, const std::atomic<bool> &stop) {
    StreamInput input;
    if (int cause = 0; !input.open("-", cause)) return unreadable(std::strerror(cause));
    InputHead head(digest);
    std::vector<char> buffer(READ_SIZE);
    for (;;) {
        std::size_t count = 0;
        int cause = 0;
        switch (input.read(buffer.data(), buffer.size(), stop, count, cause)) {
        case StreamInput::Got::Bytes: head.add(std::string_view(buffer.data(), count)); continue;
        case StreamInput::Got::End: return looked(head);
        case StreamInput::Got::Stopped: {
            InputLook look;
            look.outcome = InputLook::Outcome::Stopped;
            return look;
        }
        case StreamInput::Got::Failed: return unreadable(std::strerror(cause));
        }
    }
}

}  // namespace

Identified identifyBytes(std::string_view bytes) {
    Identified found;
    found.opened = true;
    ztk_identification *id = nullptr;
    if (ztk_identify_memory(bytes.data(), std::min(bytes.size(), IDENTIFIED_BYTES), &id) == ZTK_OK && id != nullptr)
        found.document.reset(id, ztk_identification_free);
    return found;
}

Identified identifyDescriptor(int fd) {
    Identified found;
    ztk_identification *id = nullptr;
    const ztk_status status = ztk_identify_fd(fd, &id);
    found.opened = status == ZTK_OK || status == ZTK_NOT_RECOGNISED;
    if (id != nullptr) found.document.reset(id, ztk_identification_free);
    return found;
}

void InputHead::add(std::string_view bytes) {
    size_ += bytes.size();
    if (digest_) sum_.add(bytes);
    head_.append(bytes.substr(0, IDENTIFIED_BYTES - head_.size()));
}

std::string InputHead::sha256() { return digest_ ? sum_.hex() : std::string(); }

InputLook lookAt(const std::string &input, bool digest, const std::atomic<bool> &stop) {
    if (input == "-") {
        const InputKind kind = descriptorKind(STDIN_FILENO);
        if (kind == InputKind::Missing) return unreadable("it is closed");
        if (kind == InputKind::Directory) return refused(kind);
        return kind == InputKind::Regular ? lookAtFile(STDIN_FILENO, digest) : lookAtStream(digest, stop);
    }
    if (const InputKind kind = inputKind(input); refusedKind(kind)) return refused(kind);
    // Without blocking: the name may have become a FIFO since it was looked up.
    const Descriptor fd(::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return unreadable(std::strerror(errno));
    return lookAtFile(fd.get(), digest);
}

std::string strangerWords(uint64_t size) {
    if (size == 0) return "empty, not a PFS document";
    if (size < IDENTIFIED_BYTES)
        return "too short to be a PFS document (" + std::to_string(size) + (size == 1 ? " byte)" : " bytes)");
    return "not a PFS document";
}

}  // namespace ztkf
