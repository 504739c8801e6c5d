// Temporary outputs beside their final names, made visible only when a conversion succeeded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ztkf {

// A file in the output's directory that becomes the output in one step, or goes without a trace.
// Where the file system allows it, the file has no name at all (O_TMPFILE) until publish() links
// it to its own: nothing of a failed or interrupted conversion can stay behind, and the directory
// changes once per output. Elsewhere it is ".<name>.ztkf-XXXXXX", made unique, renamed into place
// and removed when the object ends unpublished; <name> is cut as far as needed for the whole to be
// a name the directory's file system takes.
class TemporaryOutput {
public:
    TemporaryOutput() = default;
    ~TemporaryOutput() { discard(); }
    TemporaryOutput(TemporaryOutput &&other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
        other.fd_ = -1;
        other.path_.clear();
    }
    TemporaryOutput &operator=(TemporaryOutput &&other) noexcept;
    TemporaryOutput(const TemporaryOutput &) = delete;
    TemporaryOutput &operator=(const TemporaryOutput &) = delete;

    // Makes the file in directory ("" for the current one), empty and open for reading and
    // writing, readable as mode allows; unnamed only when unnamed is true and the file system has
    // such files. On failure the object stays empty and cause is the errno of the call that failed.
    bool create(const std::string &directory, const std::string &name, mode_t mode, bool unnamed, int &cause);

    // Where the conversion writes; -1 once a named file was closed.
    int descriptor() const { return fd_; }
    // The file's name; empty for an unnamed file.
    const std::string &path() const { return path_; }
    explicit operator bool() const { return fd_ >= 0 || !path_.empty(); }

    // Ends the writing. A named file is closed here, so that a failure of its last write shows
    // before it is moved; an unnamed one must stay open until it has its name. False with cause.
    bool endWriting(int &cause);
    // The size of the file in bytes, or -1.
    long long size() const;
    // Gives the file the name target. Without replace an existing target is never touched, even
    // one that appeared during the conversion: it fails and exists is set. With replace an
    // existing target is swapped for the file in one rename. On success the object is empty.
    bool publish(const std::string &target, bool replace, bool &exists, std::string &error);
    // Copies the file from its start to the descriptor (standard output); false with error when
    // a read or a write fails.
    bool copyTo(int descriptor, std::string &error) const;
    void discard();

private:
    int fd_ = -1;
    std::string path_;  // named files only
};

// True when an unnamed file can surely be given a name here, through /proc/self/fd: asked once a run.
bool unnamedFilesCanBeLinked();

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
