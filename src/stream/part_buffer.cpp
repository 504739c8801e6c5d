// A record part in memory, and past the memory limit in an unlinked temporary file.
#include "stream/part_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "stream/stream_reader.h"

namespace ztkf {

PartBuffer::~PartBuffer() {
    if (file_ >= 0) ::close(file_);
}

void PartBuffer::fail(const char *what) {
    failure_ = std::string(what) + ": " + std::strerror(errno);
    memory_.clear();
    spilled_ = 0;
}

bool PartBuffer::openFile() {
    if (file_ >= 0) return true;
    std::error_code ec;
    std::string pattern = directory_.empty() ? std::filesystem::temp_directory_path(ec).string() : directory_;
    if (ec) pattern = "/tmp";
    pattern += "/.ztkf-part-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    file_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (file_ < 0) {
        fail("cannot make a temporary file for a long record part");
        return false;
    }
    ::unlink(name.data());
    return true;
}

void PartBuffer::append(std::string_view bytes) {
    if (!failure_.empty()) return;
    if (spilled_ == 0 && memory_.size() + bytes.size() <= limit_) {
        memory_.append(bytes);
        return;
    }
    if (!openFile()) return;
    // The file is written at its end and read from its start; pwrite and pread keep no position.
    while (!bytes.empty()) {
        const ssize_t put = ::pwrite(file_, bytes.data(), bytes.size(), static_cast<off_t>(spilled_));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            fail("cannot keep a long record part in a temporary file");
            return;
        }
        spilled_ += static_cast<std::size_t>(put);
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

void PartBuffer::tellTo(StreamEvents &events) {
    if (!memory_.empty()) events.partBytes(memory_);
    memory_.clear();
    char chunk[65536];
    for (std::size_t done = 0; done < spilled_ && failure_.empty() && !events.stopped();) {
        const ssize_t got = ::pread(file_, chunk, std::min(sizeof chunk, spilled_ - done), static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            fail("cannot read a long record part back from its temporary file");
            break;
        }
        events.partBytes(std::string_view(chunk, static_cast<std::size_t>(got)));
        done += static_cast<std::size_t>(got);
    }
    spilled_ = 0;
    // The file is kept for the next long part; emptied, it holds no disk space.
    if (file_ >= 0 && ::ftruncate(file_, 0) != 0 && failure_.empty()) fail("cannot empty a temporary file");
}

}  // namespace ztkf
