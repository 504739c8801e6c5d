// Writes the benchmark documents, or a batch of small documents, into a directory.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/bench_documents.h"
#include "support/temp_dir.h"

namespace {

// Returns the exit status, so that main can print the help and leave in one statement.
int usage(const char *program) {
    std::fprintf(stderr,
                 "usage: %s typical|worst|all DIRECTORY\n"
                 "       %s batch DIRECTORY COUNT   (COUNT small typical documents of mixed families)\n"
                 "       %s huge DIRECTORY [MB]     (typical documents of 60 MB or MB megabytes, for memory)\n",
                 program, program, program);
    return 2;
}

// A path is printed once its file has been written, which gives a script the list of documents on
// standard output.
void writeAll(const std::vector<ztk::bench::NamedDocument> &documents, const std::string &directory) {
    for (const auto &d : documents) {
        const std::string path = directory + "/" + d.fileName;
        ztk::test::writeFileBytes(path, d.bytes);
        std::printf("%s\n", path.c_str());
    }
}

}  // namespace

int main(int argc, char **argv) {
    using namespace ztk::bench;
    if (argc < 3) return usage(argv[0]);
    const std::string what = argv[1], directory = argv[2];
    std::filesystem::create_directories(directory);
    if (what == "batch") {
        if (argc != 4) return usage(argv[0]);
        const long count = std::strtol(argv[3], nullptr, 10);
        // Letters of 1 to 4 KB: each file costs about as much to open as to convert.
        for (long k = 0; k < count; ++k) {
            // Layouts repeat after 4 files and sizes after 7, so a pairing of the two comes back
            // only after 28 files.
            const Layout layout = ALL_LAYOUTS[k % 4];
            // Seven sizes in steps of 512 bytes, from 1024 to 4096: k = 9 gives 1024 + 2 * 512 =
            // 2048.
            const std::size_t size = 1024 + static_cast<std::size_t>(k % 7) * 512;
            char name[64];
            // The name brings its own slash, as it is appended straight to the directory. Padding
            // to five digits keeps names of one extension in numeric order up to 99999.
            std::snprintf(name, sizeof name, "/letter-%05ld.%s", k, layout == Layout::Gerbil ? "gerbil" : "doc");
            ztk::test::writeFileBytes(directory + name, typicalDocument(layout, size, static_cast<unsigned>(k + 1)));
        }
        std::printf("%ld documents in %s\n", count, directory.c_str());
        return 0;
    }
    if (what == "huge") {
        if (argc > 4) return usage(argv[0]);
        const long megabytes = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 60;
        if (megabytes <= 0) return usage(argv[0]);
        // A sixth of LARGE_DOCUMENT counts as one megabyte, so the default of 60 asks for ten
        // times LARGE_DOCUMENT. Multiplying before dividing rounds only once.
        writeAll(typicalDocuments(static_cast<std::size_t>(megabytes) * LARGE_DOCUMENT / 6), directory);
        return 0;
    }
    if (argc != 3) return usage(argv[0]);
    // The word "all" sets both flags; a word that sets neither is answered with the usage text.
    const bool typical = what == "typical" || what == "all", worst = what == "worst" || what == "all";
    if (!typical && !worst) return usage(argv[0]);
    for (std::size_t size : {SMALL_DOCUMENT, LARGE_DOCUMENT}) {
        if (typical) writeAll(typicalDocuments(size), directory);
        if (worst) writeAll(worstDocuments(size), directory);
    }
    return 0;
}
