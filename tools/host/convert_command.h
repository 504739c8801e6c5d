// The convert command: one document or a batch, each output made whole before it takes its name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/input_kind.h"
#include "host/library_call.h"

namespace ztkf {

struct ConvertOptions {
    std::vector<std::string> inputs;  // "-" for standard input
    std::string output;     // -o: one input only; "-" for standard output
    std::string directory;  // -d
    bool recursive = false;
    unsigned jobs = 0;  // 0: one per core
    bool force = false;
    // An input whose output exists is skipped, so that the same command finishes a stopped run.
    bool skipExisting = false;
    // letter.wrd becomes letter.wrd.int, not letter.int: inputs that differ in their extension
    // keep outputs apart.
    bool keepExtension = false;
    std::string versionText;
    bool quiet = false;
    bool json = false;
    // --verify: each output is read back and its significant properties set against the stream's.
    bool verify = false;
    // --to: the stream itself, or an export of it; --codepage for the exports' characters.
    int format = ZTK_FORMAT_STREAM;
    std::string codePage = "CP437";
    // What replaces the input's extension in a default output name: the format's.
    std::string extension = ".int";
    // --log: JSON Lines appended to this file as well; "" for none.
    std::string log;
    // --timeout, in seconds; --max-size, in bytes, with the text given for messages.
    std::optional<double> timeout;
    std::optional<uint64_t> maxSize;
    std::string maxSizeText;
};

// The planned output of each input, before anything is converted.
struct PlannedFile {
    std::string input;
    std::string output;
    std::string refusal;  // why it is not converted at all; empty when it is
    Identified identified;  // known while planning only where outputs may clash; else found as it is converted
    InputKind kind = InputKind::Regular;  // a refused kind is skipped in a batch, a failure alone
};

struct ConversionPlan {
    std::vector<PlannedFile> files;
    bool batch = false;  // several files or a directory: files that are not PFS documents are skipped
    std::string usageError;
};

ConversionPlan planConversion(const ConvertOptions &options);

// Runs the command; the process's exit code: 0 all converted, 1 any failed, 2 a usage error,
// 128 + the signal when interrupted.
int runConvert(const ConvertOptions &options);

}  // namespace ztkf
