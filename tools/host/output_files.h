// Temporary outputs beside their final names, moved into place only when a conversion succeeded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ztkf {

// A file ".<name>.ztkf-XXXXXX" made unique in a directory, removed when the object ends unless
// it was published. The filter writes into it (and empties it first). <name> is cut as far as
// needed for the whole to be a name the directory's file system takes.
class TemporaryOutput {
public:
    TemporaryOutput() = default;
    ~TemporaryOutput() { discard(); }
    TemporaryOutput(TemporaryOutput &&other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TemporaryOutput &operator=(TemporaryOutput &&other) noexcept;
    TemporaryOutput(const TemporaryOutput &) = delete;
    TemporaryOutput &operator=(const TemporaryOutput &) = delete;

    // Makes the file in directory ("" for the current one), readable as mode allows. On failure
    // the object stays empty and cause is the errno of the call that failed.
    bool create(const std::string &directory, const std::string &name, mode_t mode, int &cause);

    const std::string &path() const { return path_; }
    explicit operator bool() const { return !path_.empty(); }

    // Moves the file to target. Without replace an existing target is never touched, even one
    // that appeared during the conversion: the move fails and exists is set. On success the
    // object is empty.
    bool publish(const std::string &target, bool replace, bool &exists, std::string &error);
    // The whole file, and the file emptied and given new contents (an export of the stream).
    bool read(std::string &bytes, std::string &error) const;
    bool replaceContents(const std::string &bytes, std::string &error) const;
    // Copies the file to the descriptor (standard output); false with error when a write fails.
    bool copyTo(int descriptor, std::string &error) const;
    void discard();

private:
    std::string path_;
};

// What to do when a temporary file cannot be made in a directory for that errno; may be empty.
std::string temporaryAdvice(int cause);
// The name of a temporary file for name, within nameMax bytes; a UTF-8 character is not cut.
std::string temporaryPattern(const std::string &name, std::size_t nameMax);

// The directory part of a path as the output's directory ("" for a bare name).
std::string directoryOf(const std::string &path);
// The last part of a path.
std::string nameOf(const std::string &path);
// The size of a file in bytes, or -1.
long long sizeOf(const std::string &path);
// True when something (a file, a directory, a dangling link) has that name.
bool nameTaken(const std::string &path);
// True when both names lead to the same file.
bool sameFile(const std::string &a, const std::string &b);

}  // namespace ztkf
