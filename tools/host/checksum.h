// SHA-256 digests of files and of bytes as they pass, for provenance records.
#pragma once

#include <nettle/sha2.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ztkf {

// A digest fed in pieces.
class Sha256 {
public:
    Sha256() { sha256_init(&context_); }
    void add(std::string_view bytes) {
        sha256_update(&context_, bytes.size(), reinterpret_cast<const uint8_t *>(bytes.data()));
    }
    // The 64 lower-case hexadecimal digits; the digest starts again afterwards.
    std::string hex();

private:
    sha256_ctx context_;
};

// The digest of what fd holds from offset 0 to its end, read at positions (its offset stays);
// false with error (an errno's words) when it cannot be read.
bool sha256OfDescriptor(int fd, std::string &hex, std::string &error);
// The same of the file at path.
bool sha256OfFile(const std::string &path, std::string &hex, std::string &error);

}  // namespace ztkf
