// What the convert command tells people and scripts: per-file lines, progress bar, JSON Lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/library_call.h"

namespace ztkf {

class AppendLog;

enum class Outcome { Converted, Skipped, Failed, Cancelled };
// The limit that made a file fail, if one did.
enum class Limit { None, Timeout, MaxSize };

struct FileResult {
    std::string input;
    std::string output;  // "-" for standard output
    Outcome outcome = Outcome::Failed;
    bool filterRan = false;  // status holds the filter's answer
    int status = 0;
    std::string what;    // what happened, in words
    std::string advice;  // what to do; may be empty
    std::vector<std::string> warnings;  // what an export met in the stream ("offset N: ...")
    std::string exportName;             // of the export made of the stream; "" for none
    LossArray losses{};                 // what the export could not carry
    Limit limit = Limit::None;
    bool recognised = false;
    std::string family;  // "WRD", "TYPE3", "GERBIL"
    bool laterRelease = false;
    std::string product, productRelease, pronom, mime;  // of a recognised document; pronom may be ""
    long long inputBytes = -1, outputBytes = -1, milliseconds = 0;
    std::string inputSha256, outputSha256;  // "" when not taken
    std::string started;                    // when the file's turn came, in UTC
    std::string format, codePage, versionText;  // the options that shape the output
    bool counted = false;                       // properties holds the stream's significant properties
    PropertyArray properties{};
    bool verified = false;  // --verify read the output back: checks and failures say what it found
    PropertyChecks checks{};
    std::size_t verifyFailures = 0;
};

// "letter.wrd: not a PFS document of a recognised family (status 9)" and the like, or "" when
// nothing is to be said (quiet success, a cancelled file).
std::string messageLine(const FileResult &result, bool quiet);
// The file's provenance record: one JSON object on one line.
std::string jsonLine(const FileResult &result);
// {"pages": 2, "paragraphs": 14, ...}: the significant properties in the interface's order.
std::string propertiesJson(const PropertyArray &properties);

// The progress line: "[#####.....]  42%  letter.wrd" for one file; for a batch the files done
// of the total come first. Cut to width.
std::string progressLine(double fraction, std::size_t done, std::size_t total, bool batch,
                         const std::string &name, int percent, std::size_t width);

// True when standard error is a terminal that moves its cursor as the bar needs (ESC [K, CR):
// not a file or a pipe, and not a terminal that says it is dumb or says nothing.
bool barTerminal();

struct ReportSettings {
    bool bar = false;  // draw the progress bar (standard error is a terminal and not quiet)
    bool quiet = false;
    bool json = false;
    bool batch = false;
    AppendLog *log = nullptr;  // receives the JSON objects too; may be null
    bool verify = false;       // --verify: the summary counts the outputs read back
};

// Safe to call from every worker thread.
class BatchReport {
public:
    BatchReport(const ReportSettings &settings, std::size_t total);
    ~BatchReport();
    BatchReport(const BatchReport &) = delete;
    BatchReport &operator=(const BatchReport &) = delete;

    void started(std::size_t index, const std::string &name);
    void progress(std::size_t index, int percent);
    // Keeps the result and prints every result now due, in input order.
    void finished(std::size_t index, FileResult result);
    // Prints what an interruption left waiting behind a file that never finished.
    void flushAll();
    // Writes a line to standard error with the bar out of the way.
    void note(const std::string &line);
    // Ends the JSON Lines (standard output with --json, and the log) with the run's summary
    // object; started is the run's start in UTC.
    void summarise(const std::string &started, long long milliseconds);

    std::size_t converted() const { return converted_; }
    std::size_t skipped() const { return skipped_; }
    std::size_t failed() const { return failed_; }  // the timed-out and too large ones among them
    std::size_t timedOut() const { return timedOut_; }
    std::size_t tooLarge() const { return tooLarge_; }
    // Outputs read back by --verify, and those of them that failed the check.
    std::size_t verified() const { return verified_; }
    std::size_t verifyFailed() const { return verifyFailed_; }
    // The log's failure in words, "" while it takes every line.
    std::string logFailure() const;

    // The errno of the first write of a JSON line that standard output did not take; 0 when none.
    int outputFailure() const { return outputFailure_; }

private:
    void print(const FileResult &result);
    void writeJson(const std::string &line);
    void clearBar();
    void drawBar(bool force);

    ReportSettings settings_;
    std::size_t total_;
    std::size_t width_ = 80;
    std::mutex mutex_;
    std::vector<std::optional<FileResult>> results_;
    std::size_t nextToPrint_ = 0;
    std::size_t done_ = 0;
    std::map<std::size_t, std::pair<std::string, int>> active_;  // index: name, percent
    std::size_t converted_ = 0, skipped_ = 0, failed_ = 0, timedOut_ = 0, tooLarge_ = 0;
    std::size_t verified_ = 0, verifyFailed_ = 0;
    long long inputBytes_ = 0, outputBytes_ = 0;  // of the converted files
    int outputFailure_ = 0;
    std::string shown_;  // the bar as last drawn, "" when none is on the screen
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace ztkf
