// Temporary directories and whole-file helpers for tests.
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <cstdlib>

namespace ztk::test {

// Gives each test a directory of its own that disappears with the object, plus whole-file reads
// and writes. mkdtemp replaces the X characters in place, so it needs a writable string, which
// then holds the real path. Files are opened in binary mode to keep every byte unchanged.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ztk-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    // Directory iteration has no specified order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

void TempDir::write(const std::string &name, const std::string &bytes) const { writeFileBytes(file(name), bytes); }
std::string TempDir::read(const std::string &name) const { return readFileBytes(file(name)); }

std::string readFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ztk::test
