// Temporary outputs: unnamed files linked into place, or named ones renamed; never replacing unasked.
#include "host/output_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace ztkf {
namespace {

std::string lastError() { return std::strerror(errno); }

// The target is taken only if nothing has its name, decided by the file system itself.
// 1 moved, 0 the target exists, -1 another failure (errno set).
int moveWithoutReplacing(const std::string &from, const std::string &to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
    if (errno == EEXIST) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // A file system without that kind of rename: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 1;
    }
    if (errno == EEXIST) return 0;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    // Neither (some removable media): look once more, as late as possible, then rename.
    if (nameTaken(to)) return 0;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 1 : -1;
}

// The directory as the start of a path in it: "" stays "", else it ends in a slash.
std::string withSlash(const std::string &directory) {
    if (directory.empty() || directory.back() == '/') return directory;
    return directory + '/';
}

// The longest name the directory takes; most file systems say 255, some fewer.
std::size_t nameMaxOf(const char *directory) {
    const long nameMax = ::pathconf(directory, _PC_NAME_MAX);
    return nameMax > 0 ? static_cast<std::size_t>(nameMax) : NAME_MAX;
}

// Gives the unnamed file open as fd the name name: by the descriptor itself where the kernel
// allows that to the caller (many ask for a privilege, and answer ENOENT without it), else
// through /proc, which every kernel allows for a walk of a path more. False with errno set;
// EEXIST when the name is taken.
bool linkDescriptor(int fd, const std::string &name) {
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Links the unnamed file open as fd to a new name beside target, made unique as mkstemp makes
// it; linked is that name, or empty when none could be made (errno set).
bool linkUnderTemporaryName(int fd, const std::string &target, std::string &linked) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string directory = directoryOf(target);
    const std::string pattern =
        withSlash(directory) + temporaryPattern(nameOf(target), nameMaxOf(directory.empty() ? "." : directory.c_str()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char bytes[6] = {};
        if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
            // No entropy yet: the clock and the attempt still make a name unlikely to be taken.
            const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            for (std::size_t k = 0; k < sizeof bytes; ++k)
                bytes[k] = static_cast<unsigned char>((now >> (8 * k)) + static_cast<uint64_t>(attempt));
        }
        std::string name = pattern;
        for (std::size_t k = 0; k < sizeof bytes; ++k)
            name[name.size() - sizeof bytes + k] = letters[bytes[k] % (sizeof letters - 1)];
        if (linkDescriptor(fd, name)) {
            linked = std::move(name);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

TemporaryOutput &TemporaryOutput::operator=(TemporaryOutput &&other) noexcept {
    if (this != &other) {
        discard();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

std::string temporaryPattern(const std::string &name, std::size_t nameMax) {
    static constexpr std::string_view suffix = ".ztkf-XXXXXX";
    const std::size_t room = nameMax > suffix.size() + 1 ? nameMax - suffix.size() - 1 : 0;
    std::size_t keep = std::min(name.size(), room);
    // A cut before a continuation byte would leave the character before it in halves.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    std::string pattern(1, '.');
    pattern.append(name, 0, keep).append(suffix);
    return pattern;
}

bool TemporaryOutput::create(const std::string &directory, const std::string &name, mode_t mode, bool unnamed,
                             int &cause) {
    discard();
    const char *place = directory.empty() ? "." : directory.c_str();
    if (unnamed) {
        fd_ = ::open(place, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) return true;
        // Only a file system (or a kernel) without unnamed files falls back to a name.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            cause = errno;
            return false;
        }
    }
    const std::string pattern = withSlash(directory) + temporaryPattern(name, nameMaxOf(place));
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd_ < 0) {
        cause = errno;
        return false;
    }
    path_ = buffer.data();
    // mkostemp makes the file private; the output should carry the usual permissions.
    ::fchmod(fd_, mode);
    return true;
}

bool TemporaryOutput::endWriting(int &cause) {
    if (path_.empty() || fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        cause = errno;
        return false;
    }
    return true;
}

long long TemporaryOutput::size() const {
    if (fd_ < 0) return sizeOf(path_);
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

std::string temporaryAdvice(int cause) {
    switch (cause) {
    case ENOENT:
    case ENOTDIR: return "check that the directory exists";
    case EACCES:
    case EPERM: return "check that you may write in the directory";
    case EROFS: return "choose a directory on a disk that can be written";
    case ENOSPC:
    case EDQUOT: return "free some space on the directory's disk";
    case EMFILE:
    case ENFILE: return "too many files are open; convert fewer at once (-j)";
    case ENAMETOOLONG: return "the directory's path is too long; choose one with a shorter path";
    default: return "";
    }
}

bool TemporaryOutput::publish(const std::string &target, bool replace, bool &exists, std::string &error) {
    exists = false;
    if (!path_.empty()) {
        if (int cause = 0; !endWriting(cause)) {
            error = std::strerror(cause);
            return false;
        }
        const int moved = replace ? (::rename(path_.c_str(), target.c_str()) == 0 ? 1 : -1)
                                  : moveWithoutReplacing(path_, target);
        if (moved <= 0) {
            exists = moved == 0;
            error = exists ? "it exists" : lastError();
            return false;
        }
        path_.clear();
        return true;
    }

    // An unnamed file: a link fails on an existing name, decided by the file system itself.
    if (!linkDescriptor(fd_, target)) {
        if (errno != EEXIST || !replace) {
            exists = errno == EEXIST;
            error = exists ? "it exists" : lastError();
            return false;
        }
        // Replacing: under a name of its own first, then renamed over the old file, so that the
        // target never lacks a whole file.
        std::string linked;
        if (!linkUnderTemporaryName(fd_, target, linked) || ::rename(linked.c_str(), target.c_str()) != 0) {
            error = lastError();
            if (!linked.empty()) ::unlink(linked.c_str());
            return false;
        }
    }
    const int fd = fd_;
    fd_ = -1;
    // The file is whole only when its last write stored everything; else no output at all.
    if (::close(fd) != 0) {
        error = lastError();
        ::unlink(target.c_str());
        return false;
    }
    return true;
}

bool TemporaryOutput::copyTo(int descriptor, std::string &error) const {
    const int fd = fd_ >= 0 ? fd_ : ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return false;
    }
    char buffer[65536];
    bool ok = true;
    // Read at positions: the conversion left the offset at the end.
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) {
                error = lastError();
                ok = false;
            }
            break;
        }
        at += got;
        for (ssize_t done = 0; done < got && ok;) {
            const ssize_t put = ::write(descriptor, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                error = lastError();
                ok = false;
            } else {
                done += put;
            }
        }
        if (!ok) break;
    }
    if (fd != fd_) ::close(fd);
    return ok;
}

void TemporaryOutput::discard() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    fd_ = -1;
    path_.clear();
}

bool unnamedFilesCanBeLinked() { return ::access("/proc/self/fd", X_OK) == 0; }

std::string directoryOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

long long sizeOf(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

bool nameTaken(const std::string &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool sameFile(const std::string &a, const std::string &b) {
    struct stat x {}, y {};
    if (::stat(a.c_str(), &x) != 0 || ::stat(b.c_str(), &y) != 0) return false;
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace ztkf
