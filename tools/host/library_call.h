// The host's calls of the library: identification, and conversion with progress and stop routed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ztk08f/ztk.h"

namespace ztkf {

class BatchReport;

// What identification found: not opened, opened but no PFS document, or a document.
struct Identified {
    bool opened = false;
    std::shared_ptr<const ztk_identification> document;  // null unless recognised
    bool recognised() const { return document != nullptr; }
};
Identified identify(const std::string &path);
// The same of a document's first bytes (1024 are enough), which were read already.
Identified identifyBytes(const std::string &bytes);

// --to and --codepage: a format of the file formats (not the readable forms).
std::optional<int> formatNamed(const std::string &name);
// "int, text, html, ...", and "CP437, CP850, ...": what the options take, for help and messages.
std::string formatNames();
std::string codePageNames();
// The file format whose extension the path ends with (case aside); none for another or none.
std::optional<int> formatOfPath(const std::string &path);

// Where the progress of one conversion goes, and what asks it to stop.
struct ProgressRoute {
    BatchReport *report = nullptr;  // may be null: no display
    std::size_t index = 0;          // the file's place in the report
    const std::atomic<bool> *cancel = nullptr;
    // When set, the first progress call after it stops the conversion.
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt;
};

using LossArray = std::array<uint64_t, ZTK_LOSS_KINDS>;
using PropertyArray = std::array<uint64_t, ZTK_PROPERTY_KINDS>;

struct ConversionAnswer {
    int status = 0;
    bool cancelled = false;  // the cancel flag was up when the conversion returned
    bool timedOut = false;   // stopped at the route's deadline (and not cancelled)
    long long milliseconds = 0;
    std::string failure;  // the library's words for what went wrong; may be empty
    std::vector<std::string> warnings;
    LossArray losses{};
    bool firstIsDid = false, emptyStream = true;  // the readable forms: the stream's first item
    bool malformed = false;
    uint64_t errorOffset = 0;
    std::string errorMessage;
    bool counted = false;  // properties holds the stream's significant properties
    PropertyArray properties{};
    // The library's report, kept for checking the written export against it.
    std::shared_ptr<ztk_report> report;
};

struct ConversionCall {
    ztk_input input{};
    ztk_output output{};
    int format = ZTK_FORMAT_STREAM;
    std::string codePage = "CP437";
    std::string versionText;
    ztk_source source = ZTK_SOURCE_DOCUMENT;
    bool properties = false;  // count the significant properties (they cost a reading of the stream)
};

ztk_input inputPath(const std::string &path);
ztk_input inputDescriptor(int fd);
ztk_input inputCallback(ztk_read_fn read, void *data);
ztk_output outputDescriptor(int fd);
ztk_output outputCallback(ztk_write_fn write, void *data);

// One property of an export set against the stream's.
struct PropertyCheck {
    ztk_verdict verdict = ZTK_VERDICT_EQUAL;
    uint64_t expected = 0, found = 0;
    std::string reason;
};
using PropertyChecks = std::array<PropertyCheck, ZTK_PROPERTY_KINDS>;

// Reads the export the conversion of answer wrote (bytes in format) back and compares it with
// the stream's properties. False, with failure set, when it cannot be read at all.
bool verifyExport(const ConversionAnswer &answer, const std::string &bytes, int format, PropertyChecks &checks,
                  std::size_t &failures, std::string &failure);
// "words 120 in the stream, 119 in the export; pages ...": the differences that failed.
std::string differenceWords(const PropertyChecks &checks);

// Runs one conversion on the calling thread, with its progress shown through the route.
ConversionAnswer convertWith(const ConversionCall &call, const ProgressRoute &route);

// "bold 3, underline 1, printer codes 2": what the export could not carry; "" for nothing.
std::string lossWords(const LossArray &losses);

}  // namespace ztkf
