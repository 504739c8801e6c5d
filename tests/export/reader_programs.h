// The programs people read the exports with, found and run from the tests.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace ztk::test {

// The program's path on PATH, or "" when it is not there.
inline std::string programOnPath(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// One word for the shell, whatever it holds.
inline std::string shellQuoted(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The program with its arguments, output and errors to files, at most two minutes.
inline int run(const std::string &program, const std::vector<std::string> &args, const std::string &output,
               const std::string &errors) {
    std::string command = "timeout 120 " + shellQuoted(program);
    for (const std::string &a : args) command.append(" ").append(shellQuoted(a));
    command.append(" >").append(shellQuoted(output)).append(" 2>").append(shellQuoted(errors)).append(" </dev/null");
    return std::system(command.c_str());
}

// Standard output of a shell command, with its exit status appended when it failed.
inline std::string runCapturing(const std::string &command) {
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int rc = ::pclose(pipe);
    return rc == 0 ? out : out + "exit " + std::to_string(rc);
}

}  // namespace ztk::test
