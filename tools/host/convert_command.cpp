// The convert command: plans every output, converts on worker threads, reports in input order.
#include "host/convert_command.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "host/batch_limits.h"
#include "host/batch_report.h"
#include "host/checksum.h"
#include "host/input_look.h"
#include "host/interrupt_watch.h"
#include "host/library_call.h"
#include "host/output_files.h"
#include "host/run_log.h"
#include "host/standard_input.h"
#include "host/status_words.h"

namespace ztkf {
namespace fs = std::filesystem;
namespace {

// The path of name in directory, joined as std::filesystem joins them: a directory that ends
// in a separator gets none more.
std::string joined(const std::string &directory, const std::string &name) {
    if (directory.empty() || directory.back() == '/') return directory + name;
    return directory + '/' + name;
}

// The default output of an input: the extension of its last part replaced by the format's, or
// kept before it. Replaced as std::filesystem::path::replace_extension does: the last dot of the
// part counts, unless the part starts with it (".profile") or is "..".
std::string withExtension(std::string path, const std::string &extension, bool keepExtension) {
    if (keepExtension) {
        path += extension;
        return path;
    }
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > start && path.compare(start, std::string::npos, "..") != 0) path.erase(dot);
    if (!extension.empty() && extension[0] != '.') path += '.';
    path += extension;
    return path;
}

// The name an output of standard input takes in the directory of -d.
constexpr const char *STANDARD_INPUT_NAME = "stdin";

// Where a path leads, as far as a clash of outputs goes: its directory resolved (by number) and
// its last part as written. An output is put in place by its name, so the name is what counts,
// not what a link there points to.
struct PathKey {
    std::size_t directory;
    std::string_view name;
    bool operator==(const PathKey &) const = default;
};

struct PathKeyHash {
    std::size_t operator()(const PathKey &key) const {
        return std::hash<std::string_view>{}(key.name) ^ (key.directory * 0x9E3779B97F4A7C15ull);
    }
};

// The keys by which two spellings of one path compare equal, whether they exist or not. The
// working directory is asked once, and each directory, as written and as resolved, numbered once:
// a batch has many files in few directories, so a key costs no allocation.
class PathKeys {
public:
    PathKeys() {
        std::error_code ec;
        cwd_ = fs::current_path(ec).string();
    }

    // The key of path, which must outlive it.
    PathKey of(const std::string &path) {
        const std::size_t slash = path.rfind('/');
        const std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                                 : std::string_view(path).substr(slash + 1);
        if (name.empty() || name == "." || name == "..") return whole(path);
        const std::string_view written = slash == std::string::npos ? std::string_view()
                                         : slash == 0                ? std::string_view("/")
                                                                     : std::string_view(path).substr(0, slash);
        auto place = written_.find(written);
        if (place == written_.end())
            place = written_.emplace(std::string(written), numberOf(resolved(absolute(written)))).first;
        return {place->second, name};
    }

private:
    std::string absolute(std::string_view path) const {
        if (!path.empty() && path[0] == '/') return std::string(path);
        if (path.empty()) return cwd_;
        return cwd_.empty() ? std::string(path) : joined(cwd_, std::string(path));
    }

    static std::string resolved(const std::string &absolute) {
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(absolute, ec);
        return (ec ? fs::path(absolute).lexically_normal() : canonical).string();
    }

    std::size_t numberOf(std::string directory) {
        while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
        if (directory.empty()) directory = "/";
        return resolved_.emplace(std::move(directory), resolved_.size()).first->second;
    }

    // A path whose last part is no name ("dir/", "x/.."): resolved whole, then split. What the
    // resolution leaves of a trailing separator stays, in an empty name.
    PathKey whole(const std::string &path) {
        const std::string r = resolved(absolute(path));
        const std::size_t slash = r.rfind('/');
        names_.push_back(slash == std::string::npos ? r : r.substr(slash + 1));
        return {numberOf(slash == std::string::npos ? std::string() : r.substr(0, slash)), names_.back()};
    }

    // Lookups by a view of a path need the hash and the equality to take views.
    struct ViewHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::string cwd_;
    std::unordered_map<std::string, std::size_t, ViewHash, std::equal_to<>> written_;
    std::unordered_map<std::string, std::size_t> resolved_;
    std::deque<std::string> names_;  // of whole(): the keys' views point into them
};

// The number of workers for count items: as asked, else one per core; never more than the items.
unsigned workersFor(unsigned asked, std::size_t count) {
    const unsigned jobs = asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(count, 1)));
}

// Calls work(k) for k from 0 to count - 1 on that many threads, each taking the next k; a true
// stop() ends the taking.
template <typename Work, typename Stop>
void forEachOnThreads(std::size_t count, unsigned jobs, Work work, Stop stop) {
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (;;) {
            if (stop()) return;
            const std::size_t k = next++;
            if (k >= count) return;
            work(k);
        }
    };
    if (jobs <= 1) {
        worker();
        return;
    }
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j) workers.emplace_back(worker);
    for (std::thread &t : workers) t.join();
}

// A file found below a directory: its path, where in it the path from that directory starts,
// and what it is.
struct Listed {
    std::string path;
    std::size_t relative;
    InputKind kind;
};

// One directory of a tree as it is listed: what counts among its entries, sorted by name, a
// subdirectory's with the number of its own listing.
struct ListedDirectory {
    struct Entry {
        std::string path;
        std::size_t nameAt;  // where the entry's name starts in path
        InputKind kind;
        std::size_t child = 0;
        bool operator<(const Entry &other) const {
            return std::string_view(path).substr(nameAt) < std::string_view(other.path).substr(other.nameAt);
        }
    };
    std::string path;
    std::vector<Entry> entries;
    std::string error;  // why it cannot be read, when it cannot
};

// The device and inode of the directory that receives the outputs, where there is one.
struct OutputDirectory {
    explicit OutputDirectory(const std::string &path) {
        struct stat info {};
        known = !path.empty() && ::stat(path.c_str(), &info) == 0;
        device = info.st_dev;
        inode = info.st_ino;
    }
    bool is(int fd) const {
        struct stat info {};
        return known && ::fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
    }
    bool known;
    dev_t device;
    ino_t inode;
};

// What an entry is; Other for what is left out: names that begin with a dot (among them the
// temporary outputs of a run that was killed), a link to a directory (never entered), a dangling
// link, and what is no file of a listed kind. What readdir says of the type is taken as it is,
// so a regular file costs no stat.
InputKind listedKind(int at, const dirent &entry) {
    if (entry.d_name[0] == '.') return InputKind::Other;
    switch (entry.d_type) {
    case DT_REG: return InputKind::Regular;
    case DT_DIR: return InputKind::Directory;
    case DT_FIFO: return InputKind::Fifo;
    case DT_SOCK: return InputKind::Socket;
    case DT_CHR:
    case DT_BLK: return InputKind::Device;
    default: break;  // a link, or a file system that does not say
    }
    struct stat info {};
    if (::fstatat(at, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return InputKind::Other;
    const bool link = S_ISLNK(info.st_mode);
    if (link && ::fstatat(at, entry.d_name, &info, 0) != 0) return InputKind::Other;
    const InputKind kind = inputKindOfMode(info.st_mode);
    return link && kind == InputKind::Directory ? InputKind::Other : kind;
}

// Reads one directory of the tree. One that may not be read is passed over, as is one below the
// first that receives the outputs.
void readDirectory(ListedDirectory &directory, const OutputDirectory &output, bool first) {
    const int fd = ::open(directory.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != EACCES) directory.error = std::strerror(errno);
        return;
    }
    if (!first && output.is(fd)) {
        ::close(fd);
        return;
    }
    DIR *stream = ::fdopendir(fd);
    if (stream == nullptr) {
        directory.error = std::strerror(errno);
        ::close(fd);
        return;
    }
    const std::unique_ptr<DIR, int (*)(DIR *)> closer(stream, ::closedir);
    const std::size_t nameAt = joined(directory.path, "").size();
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(stream);
        if (entry == nullptr) break;
        if (const InputKind kind = listedKind(::dirfd(stream), *entry); kind != InputKind::Other)
            directory.entries.push_back({joined(directory.path, entry->d_name), nameAt, kind});
    }
    if (errno != 0) directory.error = std::strerror(errno);
    std::sort(directory.entries.begin(), directory.entries.end());
}

// The files below directories[at], depth first and each directory's in the order of their names,
// which is the order of their paths part by part; false with error at the first directory that
// cannot be read.
bool gather(std::deque<ListedDirectory> &directories, std::size_t at, std::size_t relative, std::vector<Listed> &found,
            std::string &error) {
    ListedDirectory &directory = directories[at];
    if (!directory.error.empty()) {
        error = directory.error;
        return false;
    }
    for (ListedDirectory::Entry &entry : directory.entries) {
        if (entry.kind != InputKind::Directory)
            found.push_back({std::move(entry.path), relative, entry.kind});
        else if (!gather(directories, entry.child, relative, found, error))
            return false;
    }
    return true;
}

// The files of a directory and its subdirectories, in the order of their paths, with the FIFOs,
// sockets and devices among them, which the conversion names as skipped. The tree is read a
// level at a time, the directories of a level on up to jobs threads.
std::vector<Listed> filesBelow(const std::string &top, const std::string &outputDirectory, unsigned jobs,
                               std::string &error) {
    const OutputDirectory output(outputDirectory);
    std::deque<ListedDirectory> directories;
    directories.push_back({top, {}, {}});
    for (std::size_t level = 0, next = 1; level < next; next = directories.size()) {
        forEachOnThreads(next - level, workersFor(jobs, next - level), [&](std::size_t k) {
            readDirectory(directories[level + k], output, level + k == 0);
        }, [] { return false; });
        for (; level < next; ++level)
            for (ListedDirectory::Entry &entry : directories[level].entries)
                if (entry.kind == InputKind::Directory) {
                    entry.child = directories.size();
                    directories.push_back({entry.path, {}, {}});
                }
    }
    std::vector<Listed> found;
    gather(directories, 0, joined(top, "").size(), found, error);
    return found;
}

std::string ownInputWords(const std::string &output) {
    return "its output " + output + " would be the input itself; name another with -o or -d";
}

// Only PFS documents write outputs, so only they can clash: with their own input, or with each
// other (the first in input order keeps the name). Standard input, unread yet, counts as one.
// Only inputs whose output is named by another or by themselves need to be known as documents
// before the conversions start: those are identified here, on jobs threads. That another name of
// the input (a link) is the output is found where the input is converted, for the others.
void refuseConflicts(std::vector<PlannedFile> &files, unsigned jobs, bool keepExtension) {
    struct Candidate {
        std::size_t index;
        PathKey key;
        bool ownName;
    };
    PathKeys keys;
    std::vector<Candidate> candidates;
    std::unordered_map<PathKey, std::size_t, PathKeyHash> sharing;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const PlannedFile &file = files[i];
        if (!file.refusal.empty() || file.output == "-" || refusedKind(file.kind)) continue;
        const PathKey key = keys.of(file.output);
        // Keys keep the last part as written: the input's can only match with the same.
        const std::size_t slash = file.input.rfind('/');
        const std::string_view name = std::string_view(file.input).substr(slash == std::string::npos ? 0 : slash + 1);
        const bool ownName = file.input != "-" &&
                             (name == key.name || name.empty() || name == "." || name == "..") &&
                             keys.of(file.input) == key;
        ++sharing[key];
        candidates.push_back({i, key, ownName});
    }
    std::vector<const Candidate *> doubtful;
    for (const Candidate &c : candidates)
        if (c.ownName || sharing[c.key] > 1) doubtful.push_back(&c);
    forEachOnThreads(doubtful.size(), workersFor(jobs, doubtful.size()), [&](std::size_t k) {
        PlannedFile &file = files[doubtful[k]->index];
        if (file.input != "-") file.identified = identify(file.input);
    }, [] { return false; });

    std::unordered_map<PathKey, std::size_t, PathKeyHash> outputs;
    for (const Candidate *c : doubtful) {
        PlannedFile &file = files[c->index];
        const bool fromStandardInput = file.input == "-";
        if (!(file.identified.recognised() || fromStandardInput)) continue;
        if (!fromStandardInput && (c->ownName || sameFile(file.input, file.output))) {
            file.refusal = ownInputWords(file.output);
            continue;
        }
        const auto [place, fresh] = outputs.emplace(c->key, c->index);
        if (!fresh)
            file.refusal = "its output " + file.output + " is also the output of " + files[place->second].input +
                           (keepExtension ? "; convert one of them on its own with -o"
                                          : "; use --keep-extension, or convert one of them on its own with -o");
    }
}

// An input open for reading, closed with the object; none for a null path.
struct InputFile {
    explicit InputFile(const char *path) : fd(path ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1) {}
    ~InputFile() {
        if (fd >= 0) ::close(fd);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    const int fd;
};

struct RunContext {
    const ConvertOptions &options;
    bool batch;
    mode_t mode;
    bool unnamedOutputs;  // outputs may be unnamed files until they are whole
    const std::atomic<bool> &cancel;
    BatchReport &report;
    bool provenance;  // JSON records are written: the digests are taken
};

// What the record of every file holds from the start: its names and the options it is made with.
FileResult resultFor(const PlannedFile &file, const RunContext &run) {
    const ConvertOptions &o = run.options;
    FileResult r;
    r.input = file.input;
    r.output = file.output;
    if (run.provenance) {
        r.started = utcTimestamp(std::chrono::system_clock::now());
        r.format = ztk_format_name(o.format);
        r.codePage = o.codePage;
        r.versionText = o.versionText;
    }
    return r;
}

void noteIdentification(FileResult &r, const Identified &identified) {
    r.recognised = identified.recognised();
    if (!r.recognised) return;
    const ztk_identification &id = *identified.document;
    r.family = id.family_name;
    r.laterRelease = id.later_release != 0;
    r.product = id.product;
    r.productRelease = id.product_release;
    r.pronom = id.pronom_id;
    r.mime = id.mime_type;
}

bool verifyOutput(const TemporaryOutput &temporary, const ConversionAnswer &answer, int format, FileResult &r);

FileResult convertFile(const PlannedFile &file, const RunContext &run, std::size_t index) {
    const ConvertOptions &o = run.options;
    FileResult r = resultFor(file, run);
    if (!file.refusal.empty()) {
        r.what = file.refusal;
        return r;
    }
    if (refusedKind(file.kind)) {
        r.outcome = run.batch ? Outcome::Skipped : Outcome::Failed;
        r.what = refusedKindWords(file.kind);
        return r;
    }

    // Standard input is known only once it has been read. A file is opened once, for its kind,
    // its size, its header, the conversion and its digest; should a FIFO have taken the name of a
    // regular file since the listing, the open does not wait for it.
    const bool fromStandardInput = file.input == "-";
    const InputFile input(fromStandardInput ? nullptr : file.input.c_str());
    struct stat inputInfo {};
    if (input.fd >= 0 && ::fstat(input.fd, &inputInfo) == 0 && !S_ISREG(inputInfo.st_mode)) {
        r.outcome = run.batch ? Outcome::Skipped : Outcome::Failed;
        r.what = refusedKindWords(inputKindOfMode(inputInfo.st_mode));
        return r;
    }
    Identified identified = input.fd >= 0 ? identifyDescriptor(input.fd) : file.identified;
    noteIdentification(r, identified);
    if (!fromStandardInput) r.inputBytes = input.fd >= 0 ? static_cast<long long>(inputInfo.st_size) : sizeOf(file.input);
    // Identification read the header; the rest of the document is never read.
    if (r.recognised && o.maxSize && r.inputBytes > static_cast<long long>(*o.maxSize)) {
        r.limit = Limit::MaxSize;
        r.what = "larger than --max-size (" + std::to_string(r.inputBytes) + " bytes; the limit is " + o.maxSizeText + ")";
        return r;
    }

    const bool toStandardOutput = file.output == "-";
    // A file that is no PFS document writes nothing, so an output of its name is no obstacle.
    if (struct stat there {}; !toStandardOutput && (r.recognised || fromStandardInput) &&
                              ::lstat(file.output.c_str(), &there) == 0) {
        // Another name of the input itself is no output even with --force.
        struct stat target = there;
        if (input.fd >= 0 && (!S_ISLNK(there.st_mode) || ::stat(file.output.c_str(), &target) == 0) &&
            target.st_dev == inputInfo.st_dev && target.st_ino == inputInfo.st_ino) {
            FileResult refusal = resultFor(file, run);
            refusal.what = ownInputWords(file.output);
            return refusal;
        }
        if (o.skipExisting && !o.force) {
            r.outcome = Outcome::Skipped;
            r.what = "its output " + file.output + " exists";
            return r;
        }
        if (!o.force) {
            r.what = "kept the existing " + file.output;
            r.advice = "use --force to replace it, or --skip-existing to leave it";
            return r;
        }
    }

    std::error_code ec;
    const std::string directory = toStandardOutput ? fs::temp_directory_path(ec).string() : directoryOf(file.output);
    TemporaryOutput temporary;
    std::string error;
    // A copy bound for standard output waits in the shared temporary directory: private to the user.
    const mode_t mode = toStandardOutput ? S_IRUSR | S_IWUSR : run.mode;
    const std::string name = nameOf(toStandardOutput ? file.input : file.output);
    int cause = 0;
    bool made = temporary.create(directory, name, mode, run.unnamedOutputs, cause);
    // The directories of -d are made when a file first needs them.
    if (!made && (cause == ENOENT || cause == ENOTDIR) && !toStandardOutput && !o.directory.empty() &&
        !directory.empty()) {
        fs::create_directories(directory, ec);
        if (ec) {
            r.what = "cannot create the directory " + directory + ": " + ec.message();
            return r;
        }
        made = temporary.create(directory, name, mode, run.unnamedOutputs, cause);
    }
    if (!made) {
        r.what = "cannot make a temporary file in " + (directory.empty() ? std::string(".") : directory) + ": " +
                 std::strerror(cause);
        r.advice = temporaryAdvice(cause);
        return r;
    }

    ProgressRoute route{&run.report, index, &run.cancel, std::nullopt};
    if (o.timeout)
        route.deadline = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(*o.timeout));
    std::optional<StandardInputSource> standardInput;
    ConversionCall call;
    // What cannot be opened goes to the library by name: it fails as it should and says why.
    if (fromStandardInput)
        call.input = standardInput.emplace(run.cancel, route.deadline, o.maxSize).input();
    else
        call.input = input.fd >= 0 ? inputDescriptor(input.fd) : inputPath(file.input);
    // Open for reading too, so that the library writes the stream straight into it.
    call.output = outputDescriptor(temporary.descriptor());
    call.format = o.format;
    call.codePage = o.codePage;
    call.versionText = o.versionText;
    // The records carry the properties, and --verify compares with them.
    call.properties = run.provenance || o.verify;
    ConversionAnswer answer = convertWith(call, route);
    // The digest is read back through the descriptor the library wrote.
    if (run.provenance && (answer.status == 0 || answer.status == 5) && !answer.cancelled) {
        std::string unread;
        if (!sha256OfDescriptor(temporary.descriptor(), r.outputSha256, unread)) r.outputSha256.clear();
    }
    // Ended before anything else, so that a failure of the last write shows.
    if (!temporary.endWriting(cause) && (answer.status == 0 || answer.status == 5)) {
        answer.status = ZTK_WRITE_FAILED;
        answer.failure = std::strerror(cause);
    }
    r.filterRan = true;
    r.status = answer.status;
    r.milliseconds = answer.milliseconds;
    r.warnings = std::move(answer.warnings);
    r.losses = answer.losses;
    r.counted = answer.counted;
    r.properties = answer.properties;
    if (o.format != ZTK_FORMAT_STREAM) r.exportName = ztk_format_name(o.format);
    if (standardInput) {
        using Stop = StandardInputSource::Stop;
        const Stop stop = standardInput->stop();
        if (stop == Stop::TimedOut) answer.timedOut = !answer.cancelled;
        if (stop == Stop::TooLarge) {
            r.filterRan = false;
            r.limit = Limit::MaxSize;
            r.what = "larger than --max-size (more than " + o.maxSizeText + ")";
            return r;
        }
        if (stop == Stop::None) {
            r.inputBytes = static_cast<long long>(standardInput->size());
            r.inputSha256 = standardInput->sha256();
            identified = identifyBytes(standardInput->head());
            noteIdentification(r, identified);
        }
    }
    if (answer.cancelled) {
        r.outcome = Outcome::Cancelled;
        r.what = "cancelled";
        return r;  // the temporary output goes with its object
    }
    if (answer.timedOut) {
        r.limit = Limit::Timeout;
        r.status = ZTK_CANCELLED;
        r.what = "stopped after " + secondsWords(*o.timeout) + " s (--timeout)";
        return r;
    }
    // The library has read the whole document; the digest reads it again, mostly from the cache,
    // through the same descriptor.
    if (run.provenance && r.recognised && input.fd >= 0) {
        std::string unread;
        if (!sha256OfDescriptor(input.fd, r.inputSha256, unread)) r.inputSha256.clear();
    }

    if (answer.status == 0 || answer.status == 5) {
        r.outputBytes = temporary.size();
        // A check that fails leaves no output, so that a run again with --skip-existing tries it again.
        if (o.verify && !verifyOutput(temporary, answer, o.format, r)) return r;
        if (toStandardOutput) {
            if (!temporary.copyTo(STDOUT_FILENO, error)) {
                r.what = "writing to standard output failed: " + error;
                return r;
            }
        } else if (bool exists = false; !temporary.publish(file.output, o.force, exists, error)) {
            if (exists && o.skipExisting) {
                r.outcome = Outcome::Skipped;
                r.what = "its output " + file.output + " appeared during the conversion";
                return r;
            }
            r.what = exists ? "kept " + file.output + ", which appeared during the conversion"
                            : "cannot move the output into place as " + file.output + ": " + error;
            if (exists) r.advice = "use --force to replace it";
            return r;
        }
        r.outcome = Outcome::Converted;
        r.what = statusWhat(answer.status);
        return r;
    }

    if (answer.status == 9 && identified.opened && !r.recognised && run.batch) {
        r.outcome = Outcome::Skipped;
        r.what = "not a PFS document";
        return r;
    }
    const Explanation e = explainFailure(answer.status, identified, file.input);
    r.what = e.what;
    r.advice = e.advice;
    if (standardInput && standardInput->stop() == StandardInputSource::Stop::Failed)
        r.what += std::string(": ") + std::strerror(standardInput->cause());
    // What the library adds to a failure of the output or of an export says which file and why.
    if ((answer.status == ZTK_WRITE_FAILED || answer.status == ZTK_OUTPUT_NOT_CREATED ||
         answer.status == ZTK_EXPORT_FAILED || answer.status == ZTK_UNKNOWN_CODE_PAGE) &&
        !answer.failure.empty() && answer.failure != ztk_status_text(answer.status))
        r.what += ": " + answer.failure;
    return r;
}

// Reads the written output back through its descriptor and sets its properties against the
// stream's; false, with the file failed and why, when they differ beyond what the format loses.
bool verifyOutput(const TemporaryOutput &temporary, const ConversionAnswer &answer, int format, FileResult &r) {
    std::string bytes, failure;
    char piece[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(temporary.descriptor(), piece, sizeof piece, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.what = std::string("cannot read the output back to verify it: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        bytes.append(piece, static_cast<std::size_t>(n));
        at += n;
    }
    if (!answer.counted) {
        r.what = "cannot verify the output: the conversion counted no properties";
        return false;
    }
    if (!verifyExport(answer, bytes, format, r.checks, r.verifyFailures, failure)) {
        r.what = "cannot verify the output: " + failure;
        return false;
    }
    r.verified = true;
    if (r.verifyFailures == 0) return true;
    r.what = "the output does not hold what the document holds (--verify): " + differenceWords(r.checks);
    r.advice = "the output was not kept; please report the document";
    return false;
}

// The order in which to convert the files: in input order, but taking the output directories
// in turn. Linking a file into its directory locks the directory, so workers that stay within
// one directory of a tree wait for each other while the other directories stand idle.
std::vector<std::size_t> workOrder(const std::vector<PlannedFile> &files) {
    std::unordered_map<std::string, std::size_t> groupOf;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto [place, fresh] = groupOf.emplace(directoryOf(files[i].output), groups.size());
        if (fresh) groups.emplace_back();
        groups[place->second].push_back(i);
    }
    std::vector<std::size_t> order;
    order.reserve(files.size());
    for (std::size_t round = 0; order.size() < files.size(); ++round)
        for (const std::vector<std::size_t> &group : groups)
            if (round < group.size()) order.push_back(group[round]);
    return order;
}

std::string counts(const BatchReport &report) {
    std::string limits;
    if (report.timedOut() > 0) limits += std::to_string(report.timedOut()) + " after --timeout";
    if (report.tooLarge() > 0)
        limits += (limits.empty() ? "" : ", ") + std::to_string(report.tooLarge()) + " larger than --max-size";
    return std::to_string(report.converted()) + " converted, " + std::to_string(report.skipped()) + " skipped, " +
           std::to_string(report.failed()) + " failed" + (limits.empty() ? "" : " (" + limits + ")");
}

}  // namespace

ConversionPlan planConversion(const ConvertOptions &o) {
    ConversionPlan plan;
    if (!o.output.empty() && !o.directory.empty()) {
        plan.usageError = "-o and -d cannot be used together";
        return plan;
    }
    if (o.output == "-" && o.json) {
        plan.usageError = "-o - and --json would both write to standard output";
        return plan;
    }
    if (o.output == "-" && ztk_format_is_binary(o.format) && ::isatty(STDOUT_FILENO)) {
        plan.usageError = std::string("the ") + ztk_format_name(o.format) +
                          " export is a binary file; send standard output to a file (> NAME) or name one with -o";
        return plan;
    }
    if (!o.output.empty() && o.inputs.size() > 1) {
        plan.usageError = "-o names the output of one input; use -d for several";
        return plan;
    }
    if (std::count(o.inputs.begin(), o.inputs.end(), "-") > 1) {
        plan.usageError = "- (standard input) can be read only once";
        return plan;
    }
    plan.batch = o.inputs.size() > 1;
    for (const std::string &input : o.inputs) {
        if (input == "-") {
            if (o.output.empty() && o.directory.empty()) {
                plan.usageError = "- (standard input) needs -o to name its output, or -d (where it is called " +
                                  std::string(STANDARD_INPUT_NAME) + o.extension + ")";
                return plan;
            }
            const std::string output =
                o.output.empty() ? (fs::path(o.directory) / (STANDARD_INPUT_NAME + o.extension)).string() : o.output;
            plan.files.push_back({input, output, "", {}});
            continue;
        }
        struct stat info {};
        const bool present = ::stat(input.c_str(), &info) == 0;
        if (!present || !S_ISDIR(info.st_mode)) {
            std::string output = o.output;
            if (output.empty())
                output = withExtension(o.directory.empty() ? input : joined(o.directory, nameOf(input)), o.extension,
                                       o.keepExtension);
            plan.files.push_back({input, output, "", {}, present ? inputKindOfMode(info.st_mode) : InputKind::Missing});
            continue;
        }
        if (!o.recursive) {
            plan.usageError = input + " is a directory; add -r to convert the files in it";
            return plan;
        }
        if (!o.output.empty()) {
            plan.usageError = "-o names the output of one file; use -d for a directory";
            return plan;
        }
        plan.batch = true;
        std::string error;
        std::vector<Listed> listed = filesBelow(input, o.directory, o.jobs, error);
        plan.files.reserve(plan.files.size() + listed.size() + 1);
        for (Listed &found : listed) {
            // Made in one piece: a batch has many of them.
            std::string output;
            if (o.directory.empty()) {
                output.reserve(found.path.size() + o.extension.size());
                output = found.path;
            } else {
                output.reserve(o.directory.size() + 1 + found.path.size() - found.relative + o.extension.size());
                output = o.directory;
                if (output.back() != '/') output += '/';
                output.append(found.path, found.relative);
            }
            output = withExtension(std::move(output), o.extension, o.keepExtension);
            plan.files.push_back({std::move(found.path), std::move(output), "", {}, found.kind});
        }
        if (!error.empty()) plan.files.push_back({input, "", "not all of its files can be listed: " + error, {}});
    }
    refuseConflicts(plan.files, o.jobs, o.keepExtension);
    return plan;
}

int runConvert(const ConvertOptions &o) {
    const auto startedAt = std::chrono::system_clock::now();
    const auto startedClock = std::chrono::steady_clock::now();
    const ConversionPlan plan = planConversion(o);
    if (!plan.usageError.empty()) {
        std::fprintf(stderr, "ztkf convert: %s\nRun 'ztkf convert --help' for more information.\n",
                     plan.usageError.c_str());
        return 2;
    }
    AppendLog log;
    if (std::string error; !o.log.empty() && !log.open(o.log, error)) {
        std::fprintf(stderr, "ztkf convert: cannot open the log %s: %s\n", o.log.c_str(), error.c_str());
        return 1;
    }

    // Outputs get the permissions any new file of the user would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A closed pipe on standard output is a failed write, reported like any other.
    if (o.output == "-") std::signal(SIGPIPE, SIG_IGN);

    InterruptWatch watch;
    const std::size_t total = plan.files.size();
    const ReportSettings settings{barTerminal() && !o.quiet, o.quiet, o.json, plan.batch,
                                  log.isOpen() ? &log : nullptr, o.verify};
    BatchReport report(settings, total);
    const RunContext run{o,           plan.batch, static_cast<mode_t>(0666 & ~mask), unnamedFilesCanBeLinked(),
                         watch.flag(), report,     o.json || log.isOpen()};

    const std::vector<std::size_t> order = workOrder(plan.files);
    forEachOnThreads(total, workersFor(o.jobs, total), [&](std::size_t k) {
        const std::size_t i = order[k];
        report.started(i, plan.files[i].input);
        report.finished(i, convertFile(plan.files[i], run, i));
    }, [&watch] { return watch.requested(); });

    report.flushAll();
    report.summarise(utcTimestamp(startedAt), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - startedClock)
                                                  .count());
    // A provenance record that is lost fails the run: an archive must not believe it complete.
    const std::string logFailure = report.logFailure();
    if (!logFailure.empty()) report.note("ztkf: writing the log " + o.log + " failed: " + logFailure);
    if (watch.requested()) {
        report.note("ztkf: interrupted (" + counts(report) + "); no partial output was left behind");
        return watch.exitCode();
    }
    if (plan.batch && !o.quiet && !o.json) report.note("ztkf: " + counts(report));
    if (report.outputFailure() != 0) {
        report.note(std::string("ztkf convert: writing to standard output failed: ") +
                    std::strerror(report.outputFailure()));
        return 1;
    }
    return report.failed() > 0 || !logFailure.empty() ? 1 : 0;
}

}  // namespace ztkf
