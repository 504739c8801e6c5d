// Conversion through the interface: inputs and outputs of every kind around the one engine.
#include "api/convert.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "api/report.h"
#include "entry/conversion_state.h"
#include "entry/driver.h"
#include "entry/options.h"
#include "entry/progress.h"
#include "export/export.h"
#include "export/output_sink.h"
#include "stream/readable_form.h"
#include "stream/stream_reader.h"

#define ZTK_API extern "C" __attribute__((visibility("default")))

namespace ztk::api {
namespace {

constexpr std::size_t PIECE_BYTES = 256 * 1024;
// A record part of a broken stream may be of any length: beyond this it waits in a file.
constexpr std::size_t PART_MEMORY = std::size_t{1} << 20;

// A descriptor of the call's own, closed with the object.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() { reset(); }
    OwnedFd(const OwnedFd &) = delete;
    OwnedFd &operator=(const OwnedFd &) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Hands the descriptor over: the object no longer closes it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

struct Settings {
    int format = ZTK_FORMAT_STREAM;
    ztkf::CodePage codePage = ztkf::CodePage::CP437;
    ztk_progress_fn progress = nullptr;
    void *progressData = nullptr;
    std::string tempDir;
    ztk_source source = ZTK_SOURCE_DOCUMENT;
    std::string versionText;
    bool countProperties = false;
};

// The int a C caller stored in an enum field. C lets it store any int there; loaded as the C++
// enum, a value beyond the enumerators is undefined, so a kind is read as an int and checked before
// any switch on it.
template <typename Enum>
int storedValue(const Enum &field) {
    static_assert(sizeof(Enum) == sizeof(int));
    int value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

bool knownFormat(int format) {
    return (format >= ZTK_FORMAT_STREAM && format <= ZTK_FORMAT_DOCX) || format == ZTK_FORMAT_READABLE ||
           format == ZTK_FORMAT_READABLE_JSON;
}

ztk_status readSettings(const ztk_options *o, Settings &s, std::string &failure) {
    ztk_options defaults;
    ztk_options_init(&defaults);
    if (o == nullptr) o = &defaults;
    if (o->struct_size < sizeof(ztk_options)) {
        failure = "the options' struct_size is too small: initialise them with ztk_options_init";
        return ZTK_INVALID_ARGUMENT;
    }
    if (!knownFormat(o->format)) {
        failure = "the format " + std::to_string(o->format) + " is not known";
        return ZTK_INVALID_ARGUMENT;
    }
    s.format = o->format;
    if (o->code_page != nullptr) {
        const auto page = ztkf::parseCodePage(o->code_page);
        if (!page) {
            failure = "the code page " + std::string(o->code_page) + " is not known";
            return ZTK_UNKNOWN_CODE_PAGE;
        }
        s.codePage = *page;
    }
    const int source = storedValue(o->source);
    if (source != ZTK_SOURCE_DOCUMENT && source != ZTK_SOURCE_STREAM) {
        failure = "the source kind is not known";
        return ZTK_INVALID_ARGUMENT;
    }
    s.source = static_cast<ztk_source>(source);
    s.progress = o->progress;
    s.progressData = o->progress_data;
    if (o->temp_dir != nullptr && o->temp_dir[0] != '\0') {
        s.tempDir = o->temp_dir;
    } else {
        const char *fromEnvironment = std::getenv("TMPDIR");
        s.tempDir = fromEnvironment != nullptr && fromEnvironment[0] == '/' ? fromEnvironment : "/tmp";
    }
    while (s.tempDir.size() > 1 && s.tempDir.back() == '/') s.tempDir.pop_back();
    s.versionText = o->version_text != nullptr ? o->version_text : "";
    return ZTK_OK;
}

// The percentage of the whole job, told to the caller's callback, which may ask to stop.
class Progress {
public:
    explicit Progress(const Settings &s) : fn_(s.progress), data_(s.progressData) {}
    // Tells percent (never less than before), each value once: the stream's own steps end at 100
    // before its delivery does, and a small export takes several pieces of the same percentage.
    // True once a stop was asked for.
    bool tell(int percent) {
        if (fn_ == nullptr || stopped_) return stopped_;
        if (percent < last_) percent = last_;
        if (percent > 100) percent = 100;
        if (told_ && percent == last_) return false;
        told_ = true;
        last_ = percent;
        if (fn_(data_, percent) != 0) stopped_ = true;
        return stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    ztk_progress_fn fn_;
    void *data_;
    int last_ = 0;
    bool told_ = false;
    bool stopped_ = false;
};

// One phase of the job, from first to first + span percent of the whole.
struct Phase {
    Progress &progress;
    int first;
    int span;
    bool tell(uint64_t done, uint64_t total) {
        const int share = total == 0 ? 0 : static_cast<int>(done >= total ? span : done * span / total);
        return progress.tell(first + share);
    }
};

// --- inputs read in order: the stream of an earlier conversion, or the one just made

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes read, 0 at the end, -1 on a failure (failure() says why).
    virtual long read(char *buffer, std::size_t size) = 0;
    virtual uint64_t total() const { return 0; }  // 0 when not known
    const std::string &failure() const { return failure_; }

protected:
    std::string failure_;
};

// Reads a descriptor from where it stands, waiting when one opened without blocking has nothing.
class FdSource final : public ByteSource {
public:
    FdSource(int fd, uint64_t total) : fd_(fd), total_(total) {}
    long read(char *buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<long>(n);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd_, POLLIN, 0};
                ::poll(&p, 1, -1);
                continue;
            }
            failure_ = std::strerror(errno);
            return -1;
        }
    }
    uint64_t total() const override { return total_; }

private:
    int fd_;
    uint64_t total_;
};

// Reads a regular file from its start at positions of its own, so that the caller's offset stays.
class PositionalSource final : public ByteSource {
public:
    PositionalSource(int fd, uint64_t total) : fd_(fd), total_(total) {}
    long read(char *buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(at_));
            if (n >= 0) {
                at_ += static_cast<uint64_t>(n);
                return static_cast<long>(n);
            }
            if (errno == EINTR) continue;
            failure_ = std::strerror(errno);
            return -1;
        }
    }
    uint64_t total() const override { return total_; }

private:
    int fd_;
    uint64_t total_;
    uint64_t at_ = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const char *data, std::size_t size) : data_(data), size_(size) {}
    long read(char *buffer, std::size_t size) override {
        const std::size_t n = std::min(size, size_ - at_);
        if (n > 0) std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return static_cast<long>(n);
    }
    uint64_t total() const override { return size_; }

private:
    const char *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class CallbackSource final : public ByteSource {
public:
    CallbackSource(ztk_read_fn read, void *data) : read_(read), data_(data) {}
    long read(char *buffer, std::size_t size) override {
        const long n = read_(data_, buffer, size);
        if (n < 0 || static_cast<std::size_t>(n) > size) {
            failure_ = "the read callback failed";
            return -1;
        }
        return n;
    }

private:
    ztk_read_fn read_;
    void *data_;
};

// --- outputs

class CallbackSink final : public ztkf::OutputSink {
public:
    CallbackSink(ztk_write_fn write, void *data) : write_(write), data_(data) {}
    ~CallbackSink() override { flush(); }

private:
    void take(std::string_view bytes) override {
        if (write_(data_, bytes.data(), bytes.size()) != 0) fail("the write callback failed");
    }
    ztk_write_fn write_;
    void *data_;
};

// A new file beside path, which takes the path's place once the job succeeded and is removed
// otherwise. Created with O_EXCL under a name no other file has; the mode is what any new file of
// the user gets.
class PathOutput {
public:
    ~PathOutput() {
        fd_.reset();
        if (!name_.empty() && !published_) ::unlink(name_.c_str());
    }
    bool create(const std::string &path, std::string &failure) {
        const std::size_t slash = path.find_last_of('/');
        const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        static std::atomic<unsigned> counter{0};  // tells apart the calls of one process, read-modify-write only
        for (int tries = 0; tries < 100; ++tries) {
            name_ = directory + "." + base + ".ztk-" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1));
            const int fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                fd_.reset(fd);
                return true;
            }
            if (errno != EEXIST) break;
        }
        failure = "cannot create a file beside " + path + ": " + std::strerror(errno);
        name_.clear();
        return false;
    }
    int fd() const { return fd_.get(); }
    bool publish(const std::string &path, std::string &failure) {
        // Closed first, so that a failure of the last write shows.
        const bool closed = ::close(fd_.release()) == 0;
        if (!closed || ::rename(name_.c_str(), path.c_str()) != 0) {
            failure = "cannot put the output in place as " + path + ": " + std::strerror(errno);
            return false;
        }
        published_ = true;
        return true;
    }

private:
    OwnedFd fd_;
    std::string name_;
    bool published_ = false;
};

// --- the readable forms

class SinkForm final : public ztkf::FormSink {
public:
    explicit SinkForm(ztkf::OutputSink &out) : out_(out) {}
    void write(std::string_view text) override { out_.put(text); }
    bool stopped() const override { return out_.failed(); }

private:
    ztkf::OutputSink &out_;
};

// Passes the events on, noting the stream's first item and its first error for the report.
class FindingsTap final : public ztkf::StreamEvents {
public:
    FindingsTap(StreamEvents &next, ztk_report &report) : next_(next), report_(report) {}
    void textStart(std::size_t offset) override {
        first("");
        next_.textStart(offset);
    }
    void textBytes(std::string_view bytes) override { next_.textBytes(bytes); }
    void textEnd() override { next_.textEnd(); }
    void recordStart(std::size_t offset, std::string_view code) override {
        first(code);
        next_.recordStart(offset, code);
    }
    void partStart(bool trailing) override { next_.partStart(trailing); }
    void partBytes(std::string_view bytes) override { next_.partBytes(bytes); }
    void partEnd() override { next_.partEnd(); }
    void recordEnd(bool closed) override { next_.recordEnd(closed); }
    void error(std::size_t offset, std::string_view message) override {
        first("");
        if (!report_.malformed) {
            report_.malformed = true;
            report_.errorOffset = offset;
            report_.errorMessage = message;
        }
        next_.error(offset, message);
    }
    bool stopped() const override { return next_.stopped(); }

private:
    void first(std::string_view code) {
        if (report_.anyItem) return;
        report_.anyItem = true;
        report_.firstRecord = code;
    }
    StreamEvents &next_;
    ztk_report &report_;
};

// --- delivery: the stream read from a source and written to the sink in the asked format

// descriptorSink is sink when it writes to a descriptor, which tells a full disk apart; else null.
ztk_status deliver(ByteSource &source, const Settings &s, ztkf::OutputSink &sink,
                   const ztkf::DescriptorSink *descriptorSink, Phase phase, ztk_report &report) {
    const auto sinkFailure = [&] {
        report.failure = sink.problem();
        return descriptorSink != nullptr && descriptorSink->fullDisk() ? ZTK_NOTHING_STORED : ZTK_WRITE_FAILED;
    };
    std::unique_ptr<ztkf::Exporter> exporter;
    ztkf::ExportReport exportReport;
    std::unique_ptr<SinkForm> form;
    std::unique_ptr<ztkf::FormWriter> formWriter;
    std::unique_ptr<FindingsTap> tap;
    std::unique_ptr<ztkf::StreamParser> parser;
    if (s.format == ZTK_FORMAT_READABLE || s.format == ZTK_FORMAT_READABLE_JSON) {
        form = std::make_unique<SinkForm>(sink);
        formWriter = std::make_unique<ztkf::FormWriter>(
            s.format == ZTK_FORMAT_READABLE ? ztkf::Form::Readable : ztkf::Form::Json, *form);
        tap = std::make_unique<FindingsTap>(*formWriter, report);
        parser = std::make_unique<ztkf::StreamParser>(*tap, PART_MEMORY, s.tempDir);
    } else {
        ztkf::ExportOptions options;
        options.codePage = s.codePage;
        options.tempDirectory = s.tempDir;
        exporter = std::make_unique<ztkf::Exporter>(static_cast<ztkf::Format>(s.format), options, sink, exportReport);
        if (!exporter->usable()) {
            report.failure = exportReport.failure;
            return ZTK_UNKNOWN_CODE_PAGE;
        }
    }
    const auto takeExportReport = [&] {
        report.losses = exportReport.losses;
        report.warnings = std::move(exportReport.warnings);
    };

    // The properties are counted from the pieces as they pass, in the same pass as the delivery.
    std::unique_ptr<ztkf::PropertyCounter> counter;
    std::unique_ptr<ztkf::StreamParser> counting;
    if (s.countProperties) {
        counter = std::make_unique<ztkf::PropertyCounter>(s.codePage);
        counting = std::make_unique<ztkf::StreamParser>(*counter, PART_MEMORY, s.tempDir);
    }
    std::vector<char> buffer(PIECE_BYTES);
    uint64_t done = 0;
    for (;;) {
        const long n = source.read(buffer.data(), buffer.size());
        if (n < 0) {
            takeExportReport();
            report.failure = "the stream cannot be read: " + source.failure();
            return ZTK_READ_FAILED;
        }
        if (n == 0) break;
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
        if (counting) counting->feed(piece);
        if (exporter)
            exporter->feed(piece);
        else
            parser->feed(piece);
        done += static_cast<uint64_t>(n);
        if (sink.failed()) {
            takeExportReport();
            return sinkFailure();
        }
        if (parser && !parser->failure().empty()) {
            report.failure = "a record part could not be kept: " + parser->failure();
            return ZTK_EXPORT_FAILED;
        }
        if (phase.tell(done, source.total())) {
            takeExportReport();
            return ZTK_CANCELLED;
        }
    }
    bool finished = true;
    if (exporter) {
        finished = exporter->finish();
        takeExportReport();
        if (!finished && !sink.failed()) {
            report.failure = exportReport.failure;
            return ZTK_EXPORT_FAILED;
        }
    } else {
        parser->finish();
        formWriter->flush();
        if (!parser->failure().empty()) {
            report.failure = "a record part could not be kept: " + parser->failure();
            return ZTK_EXPORT_FAILED;
        }
    }
    if (!sink.flush()) return sinkFailure();
    report.outputBytes = sink.written();
    if (counting) {
        counting->finish();
        if (counting->failure().empty()) {
            report.properties = counter->finish();
            report.counted = true;
        }
    }
    return phase.progress.tell(phase.first + phase.span) ? ZTK_CANCELLED : ZTK_OK;
}

// --- the document's input, as the engine reads it

struct DocumentInput {
    OwnedFd own;  // a file the call opened, or the copy of what a pipe or a callback gave
    BorrowedInput borrowed;
    uint64_t size = 0;
};

int unlinkedTemporary(const std::string &directory);

// Copies what source gives to its end into an unlinked temporary file, which the engine then
// reads at positions: the memory stays that of one piece however long the input is.
ztk_status copyToTemporary(ByteSource &source, const std::string &directory, DocumentInput &in, std::string &failure) {
    in.own.reset(unlinkedTemporary(directory));
    if (in.own.get() < 0) {
        failure = "cannot make a temporary file in " + directory + ": " + std::strerror(errno);
        return ZTK_OUTPUT_NOT_CREATED;
    }
    std::vector<char> piece(64 * 1024);
    for (;;) {
        const long n = source.read(piece.data(), piece.size());
        if (n < 0) {
            failure = "the input cannot be read: " + source.failure();
            return ZTK_READ_FAILED;
        }
        if (n == 0) break;
        for (long done = 0; done < n;) {
            const ssize_t w = ::write(in.own.get(), piece.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                const bool full = w == 0 || errno == ENOSPC || errno == EDQUOT;
                failure = "cannot copy the input into " + directory + ": " +
                          (w == 0 ? std::string("the disk took no bytes") : std::strerror(errno));
                return full ? ZTK_NOTHING_STORED : ZTK_WRITE_FAILED;
            }
            done += w;
        }
        in.size += static_cast<uint64_t>(n);
    }
    in.borrowed.fd = in.own.get();
    return ZTK_OK;
}

bool isRegular(int fd, uint64_t &size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

// Opens a regular file without waiting on what is none.
ztk_status openRegular(const char *path, OwnedFd &fd, uint64_t &size, std::string &failure) {
    fd.reset(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        failure = std::string(path) + ": " + std::strerror(errno);
        return ZTK_INPUT_NOT_OPENED;
    }
    if (!isRegular(fd.get(), size)) {
        struct stat info {};
        const bool directory = ::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode);
        failure = std::string(path) + (directory ? " is a directory" : " is no regular file");
        fd.reset();
        return ZTK_INPUT_NOT_OPENED;
    }
    return ZTK_OK;
}

ztk_status prepareDocument(const ztk_input &input, const std::string &tempDir, DocumentInput &in,
                           std::string &failure) {
    switch (input.kind) {
    case ZTK_INPUT_PATH:
        if (input.path == nullptr) return ZTK_INVALID_ARGUMENT;
        if (ztk_status s = openRegular(input.path, in.own, in.size, failure); s != ZTK_OK) return s;
        in.borrowed.fd = in.own.get();
        return ZTK_OK;
    case ZTK_INPUT_FD: {
        if (input.fd < 0) return ZTK_INVALID_ARGUMENT;
        if (isRegular(input.fd, in.size)) {
            in.borrowed.fd = input.fd;
            return ZTK_OK;
        }
        FdSource source(input.fd, 0);
        return copyToTemporary(source, tempDir, in, failure);
    }
    case ZTK_INPUT_MEMORY:
        if (input.data == nullptr && input.size > 0) return ZTK_INVALID_ARGUMENT;
        in.borrowed.data = input.data != nullptr ? static_cast<const uint8_t *>(input.data)
                                                 : reinterpret_cast<const uint8_t *>("");
        in.borrowed.size = in.size = input.size;
        return ZTK_OK;
    case ZTK_INPUT_CALLBACK: {
        if (input.read == nullptr) return ZTK_INVALID_ARGUMENT;
        CallbackSource source(input.read, input.user_data);
        return copyToTemporary(source, tempDir, in, failure);
    }
    }
    return ZTK_INVALID_ARGUMENT;
}

// The stream's temporary file: unlinked at once, so that nothing stays whatever happens.
int unlinkedTemporary(const std::string &directory) {
    std::string pattern = directory + "/.ztk-stream-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}

struct OutputContext {
    const std::string *directory;
    OwnedFd *kept;  // a second descriptor of the stream's file, which outlives the engine's
    int direct;     // the caller's file that takes the stream itself, or -1
};

int openStreamFile(ConversionState &, void *context) {
    OutputContext &c = *static_cast<OutputContext *>(context);
    if (c.direct >= 0) return ::dup(c.direct);  // the engine closes its own descriptor
    const int fd = unlinkedTemporary(*c.directory);
    if (fd < 0) return -1;
    c.kept->reset(::dup(fd));
    if (c.kept->get() < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct EngineProgress {
    Progress *progress;
    int span;
};

int16_t engineProgress(void *context, int16_t percent) {
    EngineProgress &e = *static_cast<EngineProgress *>(context);
    return e.progress->tell(percent * e.span / 100) ? -1 : 0;
}

// Converts the document into the stream's temporary file, kept in stream.
ztk_status convertDocument(const ztk_input &input, const Settings &s, Progress &progress, int span, OwnedFd &stream,
                           int direct, PlatformHooks *hooks, ztk_report &report) {
    DocumentInput in;
    if (ztk_status st = prepareDocument(input, s.tempDir, in, report.failure); st != ZTK_OK) return st;

    ConversionState st;
    takeHooks(st, hooks);
    // The same options as ZTKF's: the version text and /B.
    std::vector<std::string> texts = buildArguments("", "", s.versionText);
    std::vector<char *> vector;
    for (std::string &text : texts) vector.push_back(text.data());
    parseOptions(st, static_cast<int>(vector.size()) - 2, vector.data() + 2);
    st.spillNamePath = s.tempDir + "/";  // the spill files go in the temporary directory
    st.endOfText = 0;
    st.inputPath = input.kind == ZTK_INPUT_PATH ? input.path : "";
    EngineProgress engine{&progress, span};
    st.progressFunction = engineProgress;
    st.progressContext = &engine;

    ztk_status status = ZTK_OK;
    try {
        startProgress(st, in.size);
        st.borrowed = in.borrowed;
        st.inputHandle = BORROWED_INPUT;
        OutputContext context{&s.tempDir, &stream, direct};
        status = static_cast<ztk_status>(convertInput(st, openStreamFile, &context));
    } catch (const std::bad_alloc &) {
        status = st.streamsSetUp ? ZTK_NO_WORK_BLOCK : ZTK_NO_MEMORY;
    }
    giveHooksBack(st, hooks);
    if (st.stopRequested != 0 && (status == ZTK_OK || status == ZTK_READ_PAST_END)) return ZTK_CANCELLED;
    if (status == ZTK_OUTPUT_NOT_CREATED)
        report.failure = "cannot make a temporary file in " + s.tempDir + ": " + std::strerror(errno);
    return status;
}

// The source of the delivery: the stream just made, or the stream input itself.
struct StreamInput {
    OwnedFd own;
    std::unique_ptr<ByteSource> source;
};

ztk_status openStreamInput(const ztk_input &input, StreamInput &in, std::string &failure) {
    uint64_t size = 0;
    switch (input.kind) {
    case ZTK_INPUT_PATH:
        if (input.path == nullptr) return ZTK_INVALID_ARGUMENT;
        // A stream may come through a FIFO or a device: anything but a directory is read in order.
        in.own.reset(::open(input.path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (in.own.get() < 0) {
            failure = std::string(input.path) + ": " + std::strerror(errno);
            return ZTK_INPUT_NOT_OPENED;
        }
        if (struct stat info {}; ::fstat(in.own.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
            failure = std::string(input.path) + " is a directory";
            return ZTK_INPUT_NOT_OPENED;
        }
        isRegular(in.own.get(), size);
        in.source = std::make_unique<FdSource>(in.own.get(), size);
        return ZTK_OK;
    case ZTK_INPUT_FD:
        if (input.fd < 0) return ZTK_INVALID_ARGUMENT;
        // As a document's descriptor: a file from its start, its offset left alone; else in order.
        if (isRegular(input.fd, size))
            in.source = std::make_unique<PositionalSource>(input.fd, size);
        else
            in.source = std::make_unique<FdSource>(input.fd, 0);
        return ZTK_OK;
    case ZTK_INPUT_MEMORY:
        if (input.data == nullptr && input.size > 0) return ZTK_INVALID_ARGUMENT;
        in.source = std::make_unique<MemorySource>(input.data != nullptr ? static_cast<const char *>(input.data) : "",
                                                   input.size);
        return ZTK_OK;
    case ZTK_INPUT_CALLBACK:
        if (input.read == nullptr) return ZTK_INVALID_ARGUMENT;
        in.source = std::make_unique<CallbackSource>(input.read, input.user_data);
        return ZTK_OK;
    }
    return ZTK_INVALID_ARGUMENT;
}

// The stream may go straight into the caller's file, as ZTKF writes it, when that file can be
// everything the engine asks of its output: a regular file, empty, standing at its start, open
// for reading (a take-back reads written bytes again) as well as writing.
bool takesStreamDirectly(const ztk_output &o, const Settings &s) {
    if (o.kind != ZTK_OUTPUT_FD || s.format != ZTK_FORMAT_STREAM || s.source != ZTK_SOURCE_DOCUMENT) return false;
    uint64_t size = 0;
    const int flags = ::fcntl(o.fd, F_GETFL);
    return isRegular(o.fd, size) && size == 0 && flags >= 0 && (flags & O_ACCMODE) == O_RDWR &&
           (flags & O_APPEND) == 0 && ::lseek(o.fd, 0, SEEK_CUR) == 0;
}

// The stream the engine wrote straight into the caller's file has passed no delivery: its
// properties are counted from the file, read at positions so that its offset stays.
void countWritten(int fd, uint64_t size, const Settings &s, ztk_report &report) {
    ztkf::PropertyCounter counter(s.codePage);
    ztkf::StreamParser parser(counter, PART_MEMORY, s.tempDir);
    PositionalSource source(fd, size);
    std::vector<char> buffer(PIECE_BYTES);
    for (;;) {
        const long n = source.read(buffer.data(), buffer.size());
        if (n < 0) return;
        if (n == 0) break;
        parser.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    parser.finish();
    if (!parser.failure().empty()) return;
    report.properties = counter.finish();
    report.counted = true;
}

bool knownKinds(const ztk_input &input, const ztk_output &output) {
    const int in = storedValue(input.kind), out = storedValue(output.kind);
    return in >= ZTK_INPUT_PATH && in <= ZTK_INPUT_CALLBACK && out >= ZTK_OUTPUT_PATH && out <= ZTK_OUTPUT_CALLBACK;
}

bool validOutput(const ztk_output &o) {
    switch (o.kind) {
    case ZTK_OUTPUT_PATH: return o.path != nullptr && o.path[0] != '\0';
    case ZTK_OUTPUT_FD: return o.fd >= 0;
    case ZTK_OUTPUT_CALLBACK: return o.write != nullptr;
    }
    return false;
}

ztk_status run(const ztk_input *input, const ztk_output *output, const ztk_options *options, PlatformHooks *hooks,
               bool countProperties, ztk_report &report) {
    if (input == nullptr || output == nullptr || input->struct_size < sizeof(ztk_input) ||
        output->struct_size < sizeof(ztk_output) || !knownKinds(*input, *output) || !validOutput(*output)) {
        report.failure = "the input or the output is missing or not set up (struct_size, kind and its field)";
        return ZTK_INVALID_ARGUMENT;
    }
    Settings s;
    if (ztk_status st = readSettings(options, s, report.failure); st != ZTK_OK) return st;
    s.countProperties = countProperties;
    if (s.format != ZTK_FORMAT_STREAM && s.format != ZTK_FORMAT_READABLE && s.format != ZTK_FORMAT_READABLE_JSON) {
        // The code page is looked up before any work, so that a missing one costs no conversion.
        if (ztkf::CodePageDecoder decoder(s.codePage); !decoder.usable()) {
            report.failure = decoder.problem();
            return ZTK_UNKNOWN_CODE_PAGE;
        }
    }
    Progress progress(s);

    // The stream: converted from the document into a temporary file, or the input itself.
    OwnedFd streamFile;
    StreamInput streamInput;
    ztk_status converted = ZTK_OK;
    int first = 0;
    if (takesStreamDirectly(*output, s)) {
        converted = convertDocument(*input, s, progress, 100, streamFile, output->fd, hooks, report);
        if (converted == ZTK_OK || converted == ZTK_READ_PAST_END) {
            isRegular(output->fd, report.outputBytes);
            if (s.countProperties) countWritten(output->fd, report.outputBytes, s, report);
        }
        return converted;
    }
    if (s.source == ZTK_SOURCE_DOCUMENT) {
        // The stream as it is reports the conversion's own steps; an export takes the second half.
        const int span = s.format == ZTK_FORMAT_STREAM ? 100 : 50;
        converted = convertDocument(*input, s, progress, span, streamFile, -1, hooks, report);
        if (converted != ZTK_OK && converted != ZTK_READ_PAST_END) return converted;
        if (::lseek(streamFile.get(), 0, SEEK_SET) != 0) {
            report.failure = std::string("the stream cannot be read back: ") + std::strerror(errno);
            return ZTK_READ_FAILED;
        }
        uint64_t size = 0;
        isRegular(streamFile.get(), size);
        streamInput.source = std::make_unique<FdSource>(streamFile.get(), size);
        first = span;
    } else {
        if (ztk_status st = openStreamInput(*input, streamInput, report.failure); st != ZTK_OK) return st;
        if (progress.tell(0)) return ZTK_CANCELLED;
    }
    const Phase phase{progress, first, 100 - first};

    ztk_status delivered = ZTK_OK;
    switch (output->kind) {
    case ZTK_OUTPUT_PATH: {
        PathOutput file;
        if (!file.create(output->path, report.failure)) return ZTK_OUTPUT_NOT_CREATED;
        {
            ztkf::DescriptorSink sink(file.fd());
            delivered = deliver(*streamInput.source, s, sink, &sink, phase, report);
        }
        if (delivered == ZTK_OK && !file.publish(output->path, report.failure)) delivered = ZTK_WRITE_FAILED;
        break;
    }
    case ZTK_OUTPUT_FD: {
        ztkf::DescriptorSink sink(output->fd);
        delivered = deliver(*streamInput.source, s, sink, &sink, phase, report);
        break;
    }
    case ZTK_OUTPUT_CALLBACK: {
        CallbackSink sink(output->write, output->user_data);
        delivered = deliver(*streamInput.source, s, sink, nullptr, phase, report);
        break;
    }
    }
    if (delivered != ZTK_OK) return delivered;
    return converted;
}

}  // namespace

ztk_status convert(const ztk_input *input, const ztk_output *output, const ztk_options *options, ztk_report **report,
                   PlatformHooks *hooks, bool countProperties) {
    std::unique_ptr<ztk_report> made;
    ztk_report scratch;
    if (report != nullptr) {
        *report = nullptr;
        made.reset(new (std::nothrow) ztk_report);
        if (!made) return ZTK_NO_MEMORY;
    }
    ztk_report &r = made ? *made : scratch;
    // Nothing may cross into a C caller: a shortage anywhere is the status it is.
    try {
        r.status = run(input, output, options, hooks, countProperties, r);
    } catch (const std::bad_alloc &) {
        r.status = ZTK_NO_MEMORY;
    } catch (...) {
        r.status = ZTK_NO_MEMORY;
    }
    if (r.failure.empty() && r.status != ZTK_OK) r.failure = ztk_status_text(r.status);
    if (report != nullptr) *report = made.release();
    return r.status;
}

}  // namespace ztk::api

ZTK_API void ztk_options_init(ztk_options *options) {
    if (options == nullptr) return;
    *options = ztk_options{};
    options->struct_size = sizeof(ztk_options);
    options->format = ZTK_FORMAT_STREAM;
    options->source = ZTK_SOURCE_DOCUMENT;
}

ZTK_API ztk_status ztk_convert(const ztk_input *input, const ztk_output *output, const ztk_options *options,
                               ztk_report **report) {
    return ztk::api::convert(input, output, options, report, nullptr);
}

ZTK_API ztk_status ztk_convert_with_properties(const ztk_input *input, const ztk_output *output,
                                               const ztk_options *options, ztk_report **report) {
    return ztk::api::convert(input, output, options, report, nullptr, true);
}

namespace {

struct Growing {
    char *data = nullptr;
    std::size_t size = 0, capacity = 0;
};

int appendGrowing(void *context, const void *bytes, size_t size) {
    Growing &g = *static_cast<Growing *>(context);
    if (g.capacity - g.size < size) {
        std::size_t capacity = g.capacity < 65536 ? 65536 : g.capacity;
        while (capacity - g.size < size) {
            if (capacity > SIZE_MAX / 2) return 1;
            capacity *= 2;
        }
        char *grown = static_cast<char *>(std::realloc(g.data, capacity));
        if (grown == nullptr) return 1;
        g.data = grown;
        g.capacity = capacity;
    }
    std::memcpy(g.data + g.size, bytes, size);
    g.size += size;
    return 0;
}

}  // namespace

namespace {

ztk_status convertMemory(const void *data, size_t size, const ztk_options *options, void **out_data, size_t *out_size,
                         ztk_report **report, bool countProperties) {
    if (out_data != nullptr) *out_data = nullptr;
    if (out_size != nullptr) *out_size = 0;
    if (out_data == nullptr || out_size == nullptr) {
        if (report != nullptr) *report = nullptr;
        return ZTK_INVALID_ARGUMENT;
    }
    ztk_input input{};
    input.struct_size = sizeof input;
    input.kind = ZTK_INPUT_MEMORY;
    input.data = data;
    input.size = size;
    Growing out;
    ztk_output output{};
    output.struct_size = sizeof output;
    output.kind = ZTK_OUTPUT_CALLBACK;
    output.write = appendGrowing;
    output.user_data = &out;
    const ztk_status status = ztk::api::convert(&input, &output, options, report, nullptr, countProperties);
    if (status != ZTK_OK && status != ZTK_READ_PAST_END) {
        std::free(out.data);
        return status;
    }
    // An empty output is still a block the caller can free.
    if (out.data == nullptr) out.data = static_cast<char *>(std::malloc(1));
    if (out.data == nullptr) return ZTK_NO_MEMORY;
    *out_data = out.data;
    *out_size = out.size;
    return status;
}

}  // namespace

ZTK_API ztk_status ztk_convert_memory(const void *data, size_t size, const ztk_options *options, void **out_data,
                                      size_t *out_size, ztk_report **report) {
    return convertMemory(data, size, options, out_data, out_size, report, false);
}

ZTK_API ztk_status ztk_convert_memory_with_properties(const void *data, size_t size, const ztk_options *options,
                                                      void **out_data, size_t *out_size, ztk_report **report) {
    return convertMemory(data, size, options, out_data, out_size, report, true);
}
