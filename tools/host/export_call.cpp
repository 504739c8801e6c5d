// Runs an export of a converted stream from its file into a file or standard output.
#include "host/export_call.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ztkf {

namespace {

// An open file, closed with the object.
class OpenFile {
public:
    // The mode 0600 counts only when flags include O_CREAT. Neither caller here passes it, so a
    // name that doesn't exist fails the open instead of creating a file.
    OpenFile(const std::string &path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0600)) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int fd() const { return fd_; }
    // Closes now, so that a failure of the last write shows; false with errno set.
    bool close() {
        // fd_ is given up before the close, whatever its result, so the destructor can't close the
        // same number again after another open has been handed it.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

}  // namespace

bool exportFileTo(const std::string &streamPath, int output, Format format, const ExportOptions &options,
                  ExportReport &report) {
    const OpenFile in(streamPath, O_RDONLY);
    if (in.fd() < 0) {
        report.failure = std::string("the converted stream cannot be read back: ") + std::strerror(errno);
        return false;
    }
    DescriptorSink sink(output);
    return exportDescriptor(in.fd(), format, options, sink, report);
}

bool exportFile(const std::string &streamPath, const std::string &outputPath, Format format,
                const ExportOptions &options, ExportReport &report) {
    // The output is emptied before the stream is opened, so the two paths must not name the same
    // file. If the stream then fails to open, the output stays behind empty.
    OpenFile out(outputPath, O_WRONLY | O_TRUNC);
    if (out.fd() < 0) {
        report.failure = std::string("the export cannot be written: ") + std::strerror(errno);
        return false;
    }
    if (!exportFileTo(streamPath, out.fd(), format, options, report)) return false;
    if (!out.close()) {
        report.failure = std::string("the export cannot be written: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::string lossWords(const LossCounts &losses) {
    std::string words;
    // Kinds come in the order of their values, which must run from 0 to LOSS_KINDS - 1 without
    // gaps. A kind named "printer_codes" counted twice adds "printer codes 2", and a kind counted
    // 0 adds nothing, not even a comma.
    for (std::size_t k = 0; k < LOSS_KINDS; ++k) {
        const Loss kind = static_cast<Loss>(k);
        if (losses.of(kind) == 0) continue;
        std::string name = lossName(kind);
        for (char &c : name)
            if (c == '_') c = ' ';
        words += (words.empty() ? "" : ", ") + name + " " + std::to_string(losses.of(kind));
    }
    return words;
}

}  // namespace ztkf
