// A directory of the fuzzing process's own, on tmpfs when there is one, removed when the process ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace ztk::fuzz {

class Workspace {
public:
    Workspace() {
        const char *shm = "/dev/shm";
        const std::string base = ::access(shm, W_OK) == 0 ? shm : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/ztk-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~Workspace() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

}  // namespace ztk::fuzz
