// Writes the seed corpus of every fuzz target: make_seeds SAMPLES_DIR OUT_DIR fills OUT_DIR/<target>/.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "seeds.h"

namespace {

// Files of the same name are overwritten, but others already in dir stay, so a seed that was
// renamed or dropped remains in the corpus until the directory is emptied.
void writeAll(const std::filesystem::path &dir, const std::vector<ztk::fuzz::Seed> &seeds) {
    std::filesystem::create_directories(dir);
    for (const ztk::fuzz::Seed &seed : seeds) {
        std::ofstream out(dir / seed.name, std::ios::binary | std::ios::trunc);
        out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds SAMPLES_DIR OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[2];
    writeAll(out / "convert", ztk::fuzz::convertSeeds(argv[1]));
    writeAll(out / "body", ztk::fuzz::bodySeeds());
    writeAll(out / "api", ztk::fuzz::bodySeeds());  // the interface takes the body target's documents
    // streamSeeds opens its files inside this directory, and an ofstream does not create missing
    // directories.
    std::filesystem::create_directories(out / "work");
    writeAll(out / "stream", ztk::fuzz::streamSeeds(argv[1], (out / "work").string()));
    // The returned seeds carry their own bytes, so nothing needs the scratch files any more.
    std::filesystem::remove_all(out / "work");
    return 0;
}
