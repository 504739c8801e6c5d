// The convert command: plans every output, converts on worker threads, reports in input order.
#include "host/convert_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <unordered_map>

#include "host/batch_report.h"
#include "host/interrupt_watch.h"
#include "host/library_call.h"
#include "host/output_files.h"
#include "host/status_words.h"

namespace ztkf {
namespace fs = std::filesystem;
namespace {

std::string withExtension(fs::path path, const std::string &extension) {
    path.replace_extension(extension);
    return path.string();
}

// The names by which two spellings of one path compare equal, whether they exist or not. A
// file's directory is resolved, its own name kept: an output is put in place by renaming, so its
// name is what counts, not what a link there points to. Each directory is resolved once, as a
// batch has many files in few directories.
class PathKeys {
public:
    std::string of(const std::string &path) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(path, ec);
        if (ec) return fs::path(path).lexically_normal().string();
        const fs::path name = absolute.filename();
        if (name.empty() || name == "." || name == "..") return resolved(absolute);
        const fs::path directory = absolute.parent_path();
        auto place = directories_.find(directory.string());
        if (place == directories_.end()) place = directories_.emplace(directory.string(), resolved(directory)).first;
        return (fs::path(place->second) / name).string();
    }

private:
    static std::string resolved(const fs::path &absolute) {
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(absolute, ec);
        return (ec ? absolute.lexically_normal() : canonical).string();
    }
    std::map<std::string, std::string> directories_;
};

// The files of a directory and its subdirectories, sorted, with the FIFOs, sockets and devices
// among them, which the conversion names as skipped. Names that begin with a dot are left out:
// among them are the temporary outputs of a run that was killed. So is the directory that
// receives the outputs, when it lies inside.
std::vector<fs::path> filesBelow(const std::string &directory, const std::string &outputDirectory,
                                 std::string &error) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code kind;
        const bool isDirectory = it->is_directory(kind);
        if ((!name.empty() && name[0] == '.') ||
            (isDirectory && !outputDirectory.empty() && fs::equivalent(it->path(), outputDirectory, kind))) {
            if (isDirectory) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(kind) || it->is_fifo(kind) || it->is_socket(kind) || it->is_character_file(kind) ||
            it->is_block_file(kind))
            found.push_back(it->path());
    }
    if (ec) error = ec.message();
    std::sort(found.begin(), found.end());
    return found;
}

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

std::string ownInputWords(const std::string &output) {
    return "its output " + output + " would be the input itself; name another with -o or -d";
}

// Only PFS documents write outputs, so only they can clash: with their own input, or with each
// other (the first in input order keeps the name). Only inputs whose output is named by another
// or by themselves need to be known as documents before the conversions start: those are
// identified here, on jobs threads. That another name of the input (a link) is the output is
// found where the input is converted, for the others.
void refuseConflicts(std::vector<PlannedFile> &files, unsigned jobs) {
    struct Candidate {
        std::size_t index;
        std::string key;
        bool ownName;
    };
    PathKeys keys;
    std::vector<Candidate> candidates;
    std::unordered_map<std::string, std::size_t> sharing;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const PlannedFile &file = files[i];
        if (!file.refusal.empty() || file.output == "-" || refusedKind(file.kind)) continue;
        std::string key = keys.of(file.output);
        const bool ownName = key == keys.of(file.input);
        ++sharing[key];
        candidates.push_back({i, std::move(key), ownName});
    }
    std::vector<const Candidate *> doubtful;
    for (const Candidate &c : candidates)
        if (c.ownName || sharing[c.key] > 1) doubtful.push_back(&c);
    forEachOnThreads(doubtful.size(), workersFor(jobs, doubtful.size()), [&](std::size_t k) {
        PlannedFile &file = files[doubtful[k]->index];
        file.identified = identify(file.input);
    }, [] { return false; });

    std::map<std::string, std::size_t> outputs;
    for (const Candidate *c : doubtful) {
        PlannedFile &file = files[c->index];
        if (!file.identified.recognised()) continue;
        if (c->ownName || sameFile(file.input, file.output)) {
            file.refusal = ownInputWords(file.output);
            continue;
        }
        const auto [place, fresh] = outputs.emplace(c->key, c->index);
        if (!fresh)
            file.refusal = "its output " + file.output + " is also the output of " + files[place->second].input +
                           "; convert one of them on its own with -o";
    }
}

// An input open for reading, closed with the object.
struct InputFile {
    explicit InputFile(const std::string &path) : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~InputFile() {
        if (fd >= 0) ::close(fd);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    const int fd;
};

// A file that is not converted at all, and why.
FileResult refused(const PlannedFile &file, std::string why) {
    FileResult r;
    r.input = file.input;
    r.output = file.output;
    r.what = std::move(why);
    return r;
}

struct RunContext {
    const ConvertOptions &options;
    bool batch;
    mode_t mode;
    bool unnamedOutputs;  // outputs may be unnamed files until they are whole
    const std::atomic<bool> &cancel;
    BatchReport &report;
};

FileResult convertFile(const PlannedFile &file, const RunContext &run, std::size_t index) {
    const ConvertOptions &o = run.options;
    if (!file.refusal.empty()) return refused(file, file.refusal);
    FileResult r;
    r.input = file.input;
    r.output = file.output;
    if (refusedKind(file.kind)) {
        r.outcome = run.batch ? Outcome::Skipped : Outcome::Failed;
        r.what = refusedKindWords(file.kind);
        return r;
    }

    // The input is opened once, for its kind, its size, its header and the conversion. Should a
    // FIFO have taken the name of a regular file since the listing, the open does not wait for it.
    const InputFile input(file.input);
    struct stat inputInfo {};
    if (input.fd >= 0 && ::fstat(input.fd, &inputInfo) == 0 && !S_ISREG(inputInfo.st_mode)) {
        r.outcome = run.batch ? Outcome::Skipped : Outcome::Failed;
        r.what = refusedKindWords(inputKindOfMode(inputInfo.st_mode));
        return r;
    }
    const Identified identified = input.fd >= 0 ? identifyDescriptor(input.fd) : Identified{};
    r.recognised = identified.recognised();
    if (r.recognised) {
        r.family = identified.document->family_name;
        r.laterRelease = identified.document->later_release != 0;
    }
    r.inputBytes = input.fd >= 0 ? static_cast<long long>(inputInfo.st_size) : sizeOf(file.input);

    const bool toStandardOutput = file.output == "-";
    // A file that is no PFS document writes nothing, so an output of its name is no obstacle.
    if (struct stat there {}; !toStandardOutput && r.recognised && ::lstat(file.output.c_str(), &there) == 0) {
        // Another name of the input itself is no output even with --force.
        struct stat target = there;
        if ((!S_ISLNK(there.st_mode) || ::stat(file.output.c_str(), &target) == 0) &&
            target.st_dev == inputInfo.st_dev && target.st_ino == inputInfo.st_ino)
            return refused(file, ownInputWords(file.output));
        if (!o.force) {
            r.what = "kept the existing " + file.output;
            r.advice = "use --force to replace it";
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

    ConversionCall call;
    // What cannot be opened goes to the library by name: it fails as it should and says why.
    call.input = input.fd >= 0 ? inputDescriptor(input.fd) : inputPath(file.input);
    // Open for reading too, so that the library writes the stream straight into it.
    call.output = outputDescriptor(temporary.descriptor());
    call.format = o.format;
    call.codePage = o.codePage;
    call.versionText = o.versionText;
    const ProgressRoute route{&run.report, index, &run.cancel};
    ConversionAnswer answer = convertWith(call, route);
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
    if (o.format != ZTK_FORMAT_STREAM) r.exportName = ztk_format_name(o.format);
    if (answer.cancelled) {
        r.outcome = Outcome::Cancelled;
        r.what = "cancelled";
        return r;  // the temporary output goes with its object
    }

    if (answer.status == 0 || answer.status == 5) {
        r.outputBytes = temporary.size();
        if (toStandardOutput) {
            if (!temporary.copyTo(STDOUT_FILENO, error)) {
                r.what = "writing to standard output failed: " + error;
                return r;
            }
        } else if (bool exists = false; !temporary.publish(file.output, o.force, exists, error)) {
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
    // What the library adds to a failure of the output or of an export says which file and why.
    if ((answer.status == ZTK_WRITE_FAILED || answer.status == ZTK_OUTPUT_NOT_CREATED ||
         answer.status == ZTK_EXPORT_FAILED || answer.status == ZTK_UNKNOWN_CODE_PAGE) &&
        !answer.failure.empty() && answer.failure != ztk_status_text(answer.status))
        r.what += ": " + answer.failure;
    return r;
}

// The order in which to convert the files: in input order, but taking the output directories
// in turn. Creating and renaming files locks their directory, so workers that stay within one
// directory of a tree wait for each other while the other directories stand idle.
std::vector<std::size_t> workOrder(const std::vector<PlannedFile> &files) {
    std::map<std::string, std::size_t> groupOf;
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
    return std::to_string(report.converted()) + " converted, " + std::to_string(report.skipped()) + " skipped, " +
           std::to_string(report.failed()) + " failed";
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
    plan.batch = o.inputs.size() > 1;
    for (const std::string &input : o.inputs) {
        std::error_code ec;
        if (!fs::is_directory(input, ec)) {
            std::string output = o.output;
            if (output.empty())
                output = withExtension(o.directory.empty() ? fs::path(input) : fs::path(o.directory) / fs::path(input).filename(),
                                       o.extension);
            plan.files.push_back({input, output, "", {}});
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
        for (const fs::path &found : filesBelow(input, o.directory, error)) {
            const std::string output = withExtension(
                o.directory.empty() ? found : fs::path(o.directory) / found.lexically_relative(input), o.extension);
            plan.files.push_back({found.string(), output, "", {}});
        }
        if (!error.empty()) plan.files.push_back({input, "", "not all of its files can be listed: " + error, {}});
    }
    // What is not a regular file is never opened: the open of a FIFO would wait for a writer.
    forEachOnThreads(plan.files.size(), workersFor(o.jobs, plan.files.size()), [&plan](std::size_t k) {
        PlannedFile &file = plan.files[k];
        if (file.refusal.empty()) file.kind = inputKind(file.input);
    }, [] { return false; });
    refuseConflicts(plan.files, o.jobs);
    return plan;
}

int runConvert(const ConvertOptions &o) {
    const ConversionPlan plan = planConversion(o);
    if (!plan.usageError.empty()) {
        std::fprintf(stderr, "ztkf convert: %s\nRun with --help for more information.\n", plan.usageError.c_str());
        return 2;
    }

    // Outputs get the permissions any new file of the user would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A closed pipe on standard output is a failed write, reported like any other.
    if (o.output == "-") std::signal(SIGPIPE, SIG_IGN);

    InterruptWatch watch;
    const std::size_t total = plan.files.size();
    const ReportSettings settings{::isatty(STDERR_FILENO) == 1 && !o.quiet, o.quiet, o.json, plan.batch};
    BatchReport report(settings, total);
    const RunContext run{o, plan.batch, static_cast<mode_t>(0666 & ~mask), unnamedFilesCanBeLinked(), watch.flag(),
                         report};

    const std::vector<std::size_t> order = workOrder(plan.files);
    forEachOnThreads(total, workersFor(o.jobs, total), [&](std::size_t k) {
        const std::size_t i = order[k];
        report.started(i, plan.files[i].input);
        report.finished(i, convertFile(plan.files[i], run, i));
    }, [&watch] { return watch.requested(); });

    report.flushAll();
    if (watch.requested()) {
        report.note("ztkf: interrupted (" + counts(report) + "); no partial output was left behind");
        return watch.exitCode();
    }
    if (plan.batch && !o.quiet && !o.json) report.note("ztkf: " + counts(report));
    return report.failed() > 0 ? 1 : 0;
}

}  // namespace ztkf
