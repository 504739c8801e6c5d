// Temporary outputs: made with mkstemp, moved into place with no-replace semantics, or removed.
#include "host/output_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace

TemporaryOutput &TemporaryOutput::operator=(TemporaryOutput &&other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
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
    return "." + name.substr(0, keep) + std::string(suffix);
}

bool TemporaryOutput::create(const std::string &directory, const std::string &name, mode_t mode, int &cause) {
    discard();
    // The longest name the directory takes; most file systems say 255, some fewer.
    const long nameMax = ::pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
    std::string pattern = directory;
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern += temporaryPattern(name, nameMax > 0 ? static_cast<std::size_t>(nameMax) : NAME_MAX);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        cause = errno;
        return false;
    }
    path_ = buffer.data();
    // mkstemp makes the file private; the output should carry the usual permissions.
    ::fchmod(fd, mode);
    ::close(fd);
    return true;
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
    if (replace) {
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            error = lastError();
            return false;
        }
    } else {
        const int moved = moveWithoutReplacing(path_, target);
        if (moved <= 0) {
            exists = moved == 0;
            error = exists ? "it exists" : lastError();
            return false;
        }
    }
    path_.clear();
    return true;
}

bool TemporaryOutput::read(std::string &bytes, std::string &error) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = lastError();
        if (got <= 0) {
            ::close(fd);
            return got == 0;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

bool TemporaryOutput::replaceContents(const std::string &bytes, std::string &error) const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return false;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = put < 0 ? lastError() : "the disk is full";
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    if (::close(fd) != 0) {
        error = lastError();
        return false;
    }
    return true;
}

bool TemporaryOutput::copyTo(int descriptor, std::string &error) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) {
                error = lastError();
                ok = false;
            }
            break;
        }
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
    ::close(fd);
    return ok;
}

void TemporaryOutput::discard() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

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
