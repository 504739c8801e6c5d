// SHA-256 digests of files and of bytes as they pass, for provenance records.
#include "host/checksum.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ztkf {

// Digests a file by path or by descriptor through one read loop, which feeds a Sha256 piece by
// piece and takes its hex() at the end.
std::string Sha256::hex() {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context_, sizeof digest, digest);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : digest) {
        // High half first: 0xA7 gives 10, then 7, so "a7".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool sha256OfDescriptor(int fd, std::string &hex, std::string &error) {
    Sha256 sum;
    std::vector<char> buffer(256 * 1024);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        // at has not moved, so the same piece is read again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        sum.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        at += n;
    }
    // Set only once the end is reached; a failed read leaves the caller's hex as it was.
    hex = sum.hex();
    return true;
}

bool sha256OfFile(const std::string &path, std::string &hex, std::string &error) {
    // With O_NONBLOCK a FIFO without a writer does not hold up the open; pread then fails on it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const bool done = sha256OfDescriptor(fd, hex, error);
    ::close(fd);
    return done;
}

}  // namespace ztkf
