// Runs the built ztkf as a child process and gives back its output, errors and exit code.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace ztk::test {

inline std::string hostBinary() { return ZTK_BINARY_DIR "/ztkf"; }

// Whether the tests, and so the ztkf built with them, run under AddressSanitizer: its shadow
// memory makes a resident size meaningless, and the unoptimised, instrumented code is many times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool underSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool underSanitizer = true;
#else
inline constexpr bool underSanitizer = false;
#endif
#else
inline constexpr bool underSanitizer = false;
#endif

struct HostCall {
    std::vector<std::string> args;       // after the program name
    std::string directory;               // working directory; "" keeps the test's
    std::string input;                   // standard input
    std::vector<std::string> environment;  // "NAME=value" added to the test's environment
    bool terminalErr = false;            // standard error is a terminal (100 columns) instead of a pipe
    std::string outFile;                 // standard output goes to this file (/dev/null, /dev/full) instead of a pipe
    // The child is killed when it runs longer, so that a test never hangs.
    std::chrono::milliseconds deadline = std::chrono::minutes(5);
};

// A call with only arguments and a working directory.
inline HostCall hostCall(std::vector<std::string> args, std::string directory) {
    HostCall call;
    call.args = std::move(args);
    call.directory = std::move(directory);
    return call;
}

struct HostResult {
    int exitCode = -1;  // the exit status; minus the signal number when a signal ended it
    std::string out, err;
    bool timedOut = false;    // killed at the deadline
    long peakKilobytes = 0;   // the child's largest resident set (VmHWM) while finish() watched it
};

// Starts at construction; a test may signal it while it runs, then finish() collects everything.
class HostProcess {
public:
    explicit HostProcess(const HostCall &call)
        : input_(call.input), deadline_(std::chrono::steady_clock::now() + call.deadline) {
        int in[2], out[2], err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
        if (call.terminalErr) {
            openTerminal(err);
        } else if (::pipe(err) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        if (call.outFile.empty())
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, call.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        if (!call.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, call.directory.c_str());

        // The child starts with no signal blocked and the usual actions, whatever the test runner set.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<std::string> argStrings = {hostBinary()};
        argStrings.insert(argStrings.end(), call.args.begin(), call.args.end());
        std::vector<char *> argv;
        for (std::string &a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStrings;
        for (char **e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
        envStrings.insert(envStrings.end(), call.environment.begin(), call.environment.end());
        std::vector<char *> envp;
        for (std::string &e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);

        const int spawned = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        inFd_ = in[1];
        outFd_ = out[0];
        if (!call.outFile.empty()) closeFd(outFd_);
        errFd_ = err[0];
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error(std::string("cannot start ztkf: ") + std::strerror(spawned));
        }
        if (input_.empty()) closeFd(inFd_);
    }

    ~HostProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        closeFd(inFd_);
        closeFd(outFd_);
        closeFd(errFd_);
    }
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    void signal(int number) { ::kill(pid_, number); }

    // Waits until the child has blocked SIGINT and SIGTERM, which ztkf does when it starts to
    // take them itself; false when that does not happen within 10 s.
    bool waitUntilSignalsAreTaken() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const unsigned long long wanted = 1ull << (SIGINT - 1) | 1ull << (SIGTERM - 1);
        while (std::chrono::steady_clock::now() < deadline) {
            if ((statusField("SigBlk: %llx") & wanted) == wanted) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // What the child's descriptors lead to, as the kernel names them: an unlinked file reads
    // "/dir/name (deleted)", one never named "/dir/#12345 (deleted)". Empty once it has ended.
    std::vector<std::string> openFiles() const {
        std::vector<std::string> targets;
        const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
        DIR *listing = ::opendir(fds.c_str());
        if (listing == nullptr) return targets;
        while (const dirent *entry = ::readdir(listing)) {
            if (entry->d_name[0] == '.') continue;
            char target[4096];
            const ssize_t length = ::readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target);
            if (length > 0) targets.emplace_back(target, static_cast<std::size_t>(length));
        }
        ::closedir(listing);
        return targets;
    }

    // True while the process has not ended (it may still be written to and read from).
    bool running() {
        if (exited_) return false;
        int status = 0;
        const pid_t got = ::waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            exited_ = true;
            status_ = status;
        }
        return !exited_;
    }

    // Feeds standard input, reads both outputs to their end and waits for the exit; kills the
    // child at the deadline.
    HostResult finish() {
        // A child that stops reading its standard input early (a refused size, a failure) leaves
        // a write into a pipe without a reader: that write answers EPIPE here instead of ending
        // the test program with SIGPIPE.
        ::signal(SIGPIPE, SIG_IGN);
        HostResult result;
        std::size_t written = 0;
        while (inFd_ >= 0 || outFd_ >= 0 || errFd_ >= 0) {
            std::vector<pollfd> fds;
            if (inFd_ >= 0) fds.push_back({inFd_, POLLOUT, 0});
            if (outFd_ >= 0) fds.push_back({outFd_, POLLIN, 0});
            if (errFd_ >= 0) fds.push_back({errFd_, POLLIN, 0});
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
            // The resident peak is looked at every 20 ms or so: the child's VmHWM only grows.
            notePeak(result);
            const int wait = result.timedOut ? -1 : static_cast<int>(std::clamp<long long>(left.count(), 0, 20));
            const int ready = ::poll(fds.data(), fds.size(), wait);
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (ready == 0 && left.count() <= 0) {
                // Past the deadline: the child's end closes its pipes, and the loop reads what is left.
                result.timedOut = true;
                ::kill(pid_, SIGKILL);
                closeFd(inFd_);
                continue;
            }
            for (const pollfd &p : fds) {
                if (p.revents == 0) continue;
                if (p.fd == inFd_) {
                    const ssize_t n = ::write(inFd_, input_.data() + written, input_.size() - written);
                    if (n > 0) written += static_cast<std::size_t>(n);
                    if (n < 0 || written == input_.size()) closeFd(inFd_);
                } else {
                    char buffer[65536];
                    const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
                    if (n <= 0) {
                        closeFd(p.fd == outFd_ ? outFd_ : errFd_);
                        continue;
                    }
                    (p.fd == outFd_ ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        if (!exited_) {
            ::waitpid(pid_, &status_, 0);
            exited_ = true;
        }
        result.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
        return result;
    }

private:
    // A pseudo-terminal: end[0] the side the test reads, end[1] the side the child writes.
    static void openTerminal(int end[2]) {
        end[0] = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (end[0] < 0 || ::grantpt(end[0]) != 0 || ::unlockpt(end[0]) != 0)
            throw std::runtime_error("no pseudo-terminal");
        end[1] = ::open(::ptsname(end[0]), O_RDWR | O_NOCTTY);
        if (end[1] < 0) throw std::runtime_error("no pseudo-terminal");
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 100;
        ::ioctl(end[0], TIOCSWINSZ, &size);
    }

    // A number from the child's /proc status, read with format ("VmHWM: %llu"); 0 when none.
    unsigned long long statusField(const char *format) const {
        std::FILE *status = std::fopen(("/proc/" + std::to_string(pid_) + "/status").c_str(), "r");
        if (status == nullptr) return 0;
        char line[256];
        unsigned long long value = 0;
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, format, &value) == 1) break;
        std::fclose(status);
        return value;
    }

    // The child's rusage would hold the test's own peak: the spawn shares its memory until exec.
    void notePeak(HostResult &result) const {
        if (!exited_) result.peakKilobytes = std::max(result.peakKilobytes, static_cast<long>(statusField("VmHWM: %llu")));
    }

    static void closeFd(int &fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    std::string input_;
    std::chrono::steady_clock::time_point deadline_;
    pid_t pid_ = -1;
    int inFd_ = -1, outFd_ = -1, errFd_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

inline HostResult runHost(const HostCall &call) { return HostProcess(call).finish(); }

}  // namespace ztk::test
