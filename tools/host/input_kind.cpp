// The kind of an input, from stat, and its words in messages.
#include "host/input_kind.h"

#include <sys/stat.h>

namespace ztkf {

InputKind inputKind(const std::string &path) {
    struct stat info {};
    // Any failure of stat gives Missing, not just an absent name: a dangling link or a directory
    // that may not be searched does too. refusedKind is false for Missing, so lookAt goes on to
    // its open and reports that error.
    return ::stat(path.c_str(), &info) == 0 ? inputKindOfMode(info.st_mode) : InputKind::Missing;
}

InputKind descriptorKind(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? inputKindOfMode(info.st_mode) : InputKind::Missing;
}

InputKind inputKindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return InputKind::Regular;
    if (S_ISDIR(mode)) return InputKind::Directory;
    if (S_ISFIFO(mode)) return InputKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return InputKind::Device;
    if (S_ISSOCK(mode)) return InputKind::Socket;
    // A symbolic link's own mode, as lstat gives it, would end here; inputKind follows links, so
    // it sees the target's.
    return InputKind::Other;
}

std::string refusedKindWords(InputKind kind) {
    switch (kind) {
    case InputKind::Directory: return "a directory, not a regular file";
    case InputKind::Fifo: return "a FIFO, not a regular file";
    case InputKind::Device: return "a device, not a regular file";
    case InputKind::Socket: return "a socket, not a regular file";
    // Without a default, a compiler can warn when a new kind is not handled here.
    case InputKind::Regular:
    case InputKind::Missing:
    case InputKind::Other: break;
    }
    return "not a regular file";
}

}  // namespace ztkf
