// File access on POSIX, temporary names from the clock, and the small text helpers.
#include "io/platform.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ztk {
namespace {

// True when the test hooks make this call of a kind fail.
bool injectFault(long &calls, long failAt) {
    ++calls;
    return failAt != 0 && calls == failAt;
}

// Every open of the system goes through here, so that a failure the hooks inject strikes where a
// real one would: inside the platform's own fallbacks too. An injected failure looks like a
// process out of descriptors.
int systemOpen(StreamState &st, const std::string &path, int flags, mode_t mode = 0) {
    if (injectFault(st.hooks.openCalls, st.hooks.failOpen)) {
        errno = EMFILE;
        return -1;
    }
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

ClockReading systemClock() {
    const auto now = std::chrono::system_clock::now();
    const auto since = now.time_since_epoch();
    const auto hundredths = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() / 10;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    return ClockReading{local.tm_min, local.tm_sec, static_cast<int>(hundredths % 100)};
}

// Opens the input for reading. O_NONBLOCK keeps a FIFO without a writer from holding the open
// for ever; it changes nothing for a regular file. A FIFO, socket or device is refused before a
// byte is read from it. A directory opens, and is then not recognised, as before.
int openForReading(StreamState &st, const std::string &path) {
    const int handle = systemOpen(st, path, O_RDONLY | O_NONBLOCK);
    if (handle < 0) return handle;
    struct stat info {};
    if (::fstat(handle, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return handle;
    ::close(handle);
    errno = EINVAL;
    return -1;
}

// Opens path for reading and writing, created when missing and emptied when it holds anything.
// An existing file is opened without O_CREAT, which would lock its directory for the look-up, and
// without O_TRUNC, which even on an empty file counts as a truncation to zero and makes ext4 write
// the data out when the file is closed: a batch of conversions into files made beforehand would
// queue on the directory and wait on the disk for each.
int openEmptied(StreamState &st, const std::string &path) {
    int handle = systemOpen(st, path, O_RDWR);
    if (handle < 0 && errno == ENOENT) handle = systemOpen(st, path, O_RDWR | O_CREAT, 0666);
    if (handle < 0) return handle;
    struct stat info {};
    if (::fstat(handle, &info) == 0 && (!S_ISREG(info.st_mode) || info.st_size == 0)) return handle;
    if (::ftruncate(handle, 0) == 0) return handle;
    const int error = errno;
    ::close(handle);
    errno = error;
    return -1;
}

}  // namespace

// POSIX has no sharing modes, so none are emulated: the modes fix access, creation and
// truncation only. O_CLOEXEC keeps the handles out of processes the host may start.
int openFile(StreamState &st, const std::string &path, OpenMode mode) {
    switch (mode) {
    case OPEN_READ:
        return openForReading(st, path);
    case OPEN_CREATE:
        return openEmptied(st, path);
    case OPEN_UPDATE: {
        // Only a missing file is created: a file that exists but cannot be opened now (no
        // descriptor free, no access) is not emptied by a second try.
        const int handle = systemOpen(st, path, O_RDWR);
        if (handle >= 0 || errno != ENOENT) return handle;
        return systemOpen(st, path, O_RDWR | O_CREAT, 0666);
    }
    }
    return -1;
}

int createExclusive(StreamState &st, const std::string &path) {
    const int handle = systemOpen(st, path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (handle < 0 && errno == EEXIST) return NAME_TAKEN;
    return handle;
}

namespace {

constexpr long AT_POSITION = -1;  // read or write at the file's position, and move it

// Reads until count bytes came or the file ended, going on after short reads and interrupts.
long readFully(int handle, uint8_t *destination, std::size_t count, long offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = offset == AT_POSITION
                              ? ::read(handle, destination + done, count - done)
                              : ::pread(handle, destination + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

// Writes all count bytes, going on after short writes and interrupts.
long writeFully(int handle, const uint8_t *source, std::size_t count, long offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = offset == AT_POSITION
                              ? ::write(handle, source + done, count - done)
                              : ::pwrite(handle, source + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return (errno == ENOSPC || errno == EDQUOT) ? 0 : -1;
        }
        if (n == 0) return 0;  // a write that stores nothing counts as a full disk
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(count);
}

// Reads the borrowed input at its own position (or at offset), which a read at the position moves.
long readBorrowed(BorrowedInput &in, uint8_t *destination, std::size_t count, long offset) {
    const uint64_t at = offset == AT_POSITION ? in.position : static_cast<uint64_t>(offset);
    long got = 0;
    if (in.data != nullptr) {
        const uint64_t left = at < in.size ? in.size - at : 0;
        got = static_cast<long>(count < left ? count : left);
        if (got > 0) std::memcpy(destination, in.data + at, static_cast<std::size_t>(got));
    } else {
        got = readFully(in.fd, destination, count, static_cast<long>(at));
        if (got < 0) return -1;
    }
    if (offset == AT_POSITION) in.position = at + static_cast<uint64_t>(got);
    return got;
}

}  // namespace

long readFile(StreamState &st, int handle, uint8_t *destination, std::size_t count) {
    if (injectFault(st.hooks.readCalls, st.hooks.failRead)) return -1;
    if (handle == BORROWED_INPUT) return readBorrowed(st.borrowed, destination, count, AT_POSITION);
    return readFully(handle, destination, count, AT_POSITION);
}

long writeFile(StreamState &st, int handle, const uint8_t *source, std::size_t count) {
    if (injectFault(st.hooks.writeCalls, st.hooks.failWrite)) return -1;
    if (handle == BORROWED_INPUT) return -1;  // an input is never written
    return writeFully(handle, source, count, AT_POSITION);
}

long readFileAt(StreamState &st, int handle, uint8_t *destination, std::size_t count, long offset) {
    if (injectFault(st.hooks.readCalls, st.hooks.failRead)) return -1;
    if (handle == BORROWED_INPUT) return readBorrowed(st.borrowed, destination, count, offset);
    return readFully(handle, destination, count, offset);
}

long writeFileAt(StreamState &st, int handle, const uint8_t *source, std::size_t count, long offset) {
    if (injectFault(st.hooks.writeCalls, st.hooks.failWrite)) return -1;
    if (handle == BORROWED_INPUT) return -1;
    return writeFully(handle, source, count, offset);
}

long seekFile(StreamState &st, int handle, long offset, SeekFrom from) {
    if (injectFault(st.hooks.seekCalls, st.hooks.failSeek)) return -1;
    if (handle == BORROWED_INPUT) {
        const long base = from == SEEK_FROM_START ? 0 : static_cast<long>(st.borrowed.position);
        if (offset < -base) return -1;
        st.borrowed.position = static_cast<uint64_t>(base + offset);
        return static_cast<long>(st.borrowed.position);
    }
    const off_t result = ::lseek(handle, offset, from == SEEK_FROM_START ? SEEK_SET : SEEK_CUR);
    return result < 0 ? -1 : static_cast<long>(result);
}

// Cutting the file changes it as a write does, and counts as one for the test hooks.
int truncateFile(StreamState &st, int handle, uint32_t length) {
    if (injectFault(st.hooks.writeCalls, st.hooks.failWrite)) return -1;
    if (handle == BORROWED_INPUT) return -1;
    return ::ftruncate(handle, static_cast<off_t>(length)) == 0 ? 0 : -1;
}

void closeFile(StreamState &, int handle) {
    if (handle >= 0 && handle != BORROWED_INPUT) ::close(handle);
}

void deleteFile(StreamState &, const std::string &path) { ::unlink(path.c_str()); }

int fileExists(const std::string &path) {
    struct stat info {};
    return (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ? 0 : -1;
}

uint64_t fileSize(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<uint64_t>(info.st_size);
}

bool sameFile(int handle, const std::string &path) {
    if (handle == BORROWED_INPUT) return false;
    struct stat open {}, named {};
    if (::fstat(handle, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

std::string directoryPart(const std::string &path) {
    const auto cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

int makeTempName(StreamState &st, const std::string &referencePath, std::string &out) try {
    const std::string prefix = directoryPart(referencePath) + "JX";
    for (int t = 0; t < 100; ++t) {
        const ClockReading now = st.hooks.clock ? st.hooks.clock(st.hooks.clockContext) : systemClock();
        out = prefix + std::to_string(now.minute) + std::to_string(now.second) +
              std::to_string((now.hundredth + t) % 100) + ".TMP";
        // Anything at all under the name (a directory, a link) makes it taken.
        struct stat info {};
        if (::lstat(out.c_str(), &info) != 0 && errno == ENOENT) return 0;
    }
    out = prefix;
    return -1;
} catch (const std::bad_alloc &) {
    return -1;  // no memory for the name: the spill cannot be made, as when no name is free
}

std::size_t copyBounded(char *destination, const char *source, std::size_t size) {
    if (size == 0) return 0;
    std::size_t n = 0;
    while (n + 1 < size && source[n] != '\0') {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = '\0';
    return n;
}

int formatDecimal(char *destination, int16_t value, int limit) {
    const std::string text = std::to_string(static_cast<int>(value));
    std::memcpy(destination, text.c_str(), text.size() + 1);
    const int length = static_cast<int>(text.size());
    return length > limit ? limit : length;
}

const char *findByte(const char *text, char byte) {
    if (byte == '\0') return nullptr;
    return std::strchr(text, byte);
}

}  // namespace ztk
