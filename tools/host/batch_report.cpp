// Per-file lines in input order, the terminal progress bar, and JSON Lines of the convert command.
#include "host/batch_report.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/json_writer.h"
#include "host/run_log.h"
#include "host/status_words.h"

namespace ztkf {
namespace {

// Turns the results of converted files into messages on stderr, JSON lines on stdout and lines for
// a log, and keeps a progress bar on stderr meanwhile. Files may finish in any order: finished()
// parks each result in the slot of its index and prints only as far as the slots are filled
// without a gap. flushAll() then prints what waits behind a gap, and summarise() reports the
// counters gathered on the way. The public calls that touch the bar, the slots or the counters
// hold mutex_; the private helpers take no lock and rely on their caller's. Text is printed only
// after clearBar(), so that it does not run into the bar.
constexpr std::size_t BAR_CELLS = 20;
constexpr auto REDRAW_PAUSE = std::chrono::milliseconds(50);

std::string outputWords(const std::string &output) { return output == "-" ? "standard output" : output; }
std::string inputWords(const std::string &input) { return input == "-" ? "standard input" : input; }

const char *outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Converted: return "converted";
    case Outcome::Skipped: return "skipped";
    case Outcome::Failed: return "failed";
    case Outcome::Cancelled: return "cancelled";
    }
    return "failed";
}

// False when the stream did not take the text.
bool writeOut(std::FILE *stream, const std::string &text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // The flush comes first in the condition so that it runs even after a short write; a full
    // buffer or disk often shows itself only here.
    return std::fflush(stream) == 0 && written;
}

// Falls back to 80 columns when stderr is no terminal or the terminal reports a width of zero.
std::size_t terminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// [{"kind": "bold", "count": 3}, ...]: what the export could not carry, in a fixed order.
std::string lossesJson(const LossArray &losses) {
    std::string json = "[";
    for (int k = 0; k < ZTK_LOSS_KINDS; ++k) {
        const uint64_t count = losses[static_cast<std::size_t>(k)];
        if (count == 0) continue;
        // Kinds with a zero count are left out, so the index cannot decide about the comma; a
        // length above 1 means an element already follows the bracket.
        if (json.size() > 1) json += ",";
        json += JsonObject().text("kind", ztk_loss_name(k)).number("count", static_cast<long long>(count)).str();
    }
    return json + "]";
}

std::string verificationJson(const FileResult &r) {
    JsonObject checks;
    for (int k = 0; k < ZTK_PROPERTY_KINDS; ++k) {
        const PropertyCheck &c = r.checks[static_cast<std::size_t>(k)];
        JsonObject one;
        switch (c.verdict) {
        // Equal counts need only one number; the other verdicts with counts give both sides.
        case ZTK_VERDICT_EQUAL: one.text("verdict", "equal").number("value", static_cast<long long>(c.found)); break;
        case ZTK_VERDICT_DIFFERENT:
        case ZTK_VERDICT_EXPLAINED:
            one.text("verdict", c.verdict == ZTK_VERDICT_DIFFERENT ? "different" : "explained");
            one.number("expected", static_cast<long long>(c.expected)).number("found", static_cast<long long>(c.found));
            if (!c.reason.empty()) one.text("reason", c.reason);
            break;
        case ZTK_VERDICT_NOT_CARRIED: one.text("verdict", "not carried"); break;
        }
        checks.raw(ztk_property_name(k), one.str());
    }
    // The overall result follows verifyFailures alone; the verdicts listed above are not counted
    // again here.
    return JsonObject()
        .text("result", r.verifyFailures == 0 ? "passed" : "failed")
        .number("failures", static_cast<long long>(r.verifyFailures))
        .raw("properties", checks.str())
        .str();
}

}  // namespace

// Stands between the two unnamed namespaces because it has external linkage, while the helpers
// around it are local to this file.
std::string propertiesJson(const PropertyArray &properties) {
    JsonObject o;
    for (int k = 0; k < ZTK_PROPERTY_KINDS; ++k)
        o.number(ztk_property_name(k), static_cast<long long>(properties[static_cast<std::size_t>(k)]));
    return o.str();
}

namespace {

std::string warningsJson(const std::vector<std::string> &warnings) {
    std::string json = "[";
    for (const std::string &w : warnings) {
        if (json.size() > 1) json += ',';
        json += jsonText(w);
    }
    return json + "]";
}

// The empty name for Limit::None becomes null in the record, by way of textOrNull().
const char *limitName(Limit limit) {
    switch (limit) {
    case Limit::Timeout: return "timeout";
    case Limit::MaxSize: return "maxSize";
    case Limit::None: break;
    }
    return "";
}

// A text member, or null for "".
JsonObject &textOrNull(JsonObject &o, std::string_view key, const std::string &value) {
    return value.empty() ? o.null(key) : o.text(key, value);
}

}  // namespace

// Drawing needs more than a terminal: the bar is erased with an escape sequence, so an unset,
// empty or "dumb" TERM turns it down.
bool barTerminal() {
    if (::isatty(STDERR_FILENO) != 1) return false;
    const char *term = std::getenv("TERM");
    return term != nullptr && term[0] != '\0' && std::string_view(term) != "dumb";
}

// Builds the message for one file without a final newline. It may span several lines, one for each
// warning, and an empty string tells print() to write nothing.
std::string messageLine(const FileResult &r, bool quiet) {
    const std::string input = inputWords(r.input);
    switch (r.outcome) {
    case Outcome::Converted: {
        std::string warned;
        for (const std::string &w : r.warnings) warned += "\n" + input + ": warning: " + w;
        if (const std::string lost = lossWords(r.losses); !lost.empty())
            warned += "\n" + input + ": warning: the " + r.exportName + " export cannot carry " + lost;
        if (r.status == 0) {
            // Each warning starts with a newline to follow the line before it. Quiet mode drops
            // that line, so the first newline goes too: "\na: warning: x" becomes "a: warning: x".
            if (quiet) return warned.empty() ? "" : warned.substr(1);
            return input + ": converted to " + outputWords(r.output) + warned;
        }
        // A soft status: the output is kept, but people should look at its end.
        return input + ": converted to " + outputWords(r.output) + ", but " + statusWhat(r.status) + " (status " +
               std::to_string(r.status) + "); " + statusAdvice(r.status) + warned;
    }
    case Outcome::Skipped:
        return quiet ? "" : input + ": skipped, " + r.what;
    case Outcome::Cancelled:
        return "";
    case Outcome::Failed:
        break;
    }
    // Failures are told in quiet mode as well, as are conversions with a nonzero status above.
    std::string line = input + ": " + r.what;
    // A limit's words say what stopped the file; the status would only repeat it.
    if (r.filterRan && r.status != 0 && r.limit == Limit::None) line += " (status " + std::to_string(r.status) + ")";
    if (!r.advice.empty()) line += "; " + r.advice;
    return line;
}

// Makes the JSON record of one file. The keys stay the same whatever the outcome, with null for
// what is unknown or does not apply, so a reader can count on them; only "verification" is absent
// when no check was made.
std::string jsonLine(const FileResult &r) {
    const bool converted = r.outcome == Outcome::Converted;
    JsonObject o;
    o.text("tool", "ztkf").text("version", ztk_version());
    o.path("input", r.input);
    // A negative size means unknown, while 0 is a real size and is written as a number.
    if (r.inputBytes >= 0)
        o.number("inputBytes", r.inputBytes);
    else
        o.null("inputBytes");
    textOrNull(o, "inputSha256", r.inputSha256);
    if (r.recognised) {
        o.text("family", r.family).text("release", releaseName(r.laterRelease));
        o.text("product", r.product).text("productRelease", r.productRelease);
        textOrNull(o, "pronom", r.pronom).text("mime", r.mime);
    } else {
        o.null("family").null("release").null("product").null("productRelease").null("pronom").null("mime");
    }
    if (converted)
        o.path("output", r.output);
    else
        o.null("output");
    o.text("format", r.format).text("codePage", r.codePage).text("versionText", r.versionText);
    if (converted && r.outputBytes >= 0)
        o.number("outputBytes", r.outputBytes);
    else
        o.null("outputBytes");
    // An output hash is given only for a converted file, even if the result holds one, to agree
    // with the null "output" and "outputBytes".
    textOrNull(o, "outputSha256", converted ? r.outputSha256 : std::string());
    o.text("result", outcomeName(r.outcome));
    // Null keeps a file the filter never ran on apart from one that ended with status 0.
    if (r.filterRan)
        o.number("status", r.status);
    else
        o.null("status");
    o.text("statusText", r.what);
    textOrNull(o, "limit", limitName(r.limit));
    textOrNull(o, "started", r.started);
    o.number("milliseconds", r.milliseconds);
    o.raw("losses", lossesJson(r.losses));
    o.raw("warnings", warningsJson(r.warnings));
    if (r.counted)
        o.raw("properties", propertiesJson(r.properties));
    else
        o.null("properties");
    if (r.verified) o.raw("verification", verificationJson(r));
    return o.str();
}

std::string progressLine(double fraction, std::size_t done, std::size_t total, bool batch, const std::string &name,
                         int percent, std::size_t width) {
    // Clamping keeps filled within 0 to BAR_CELLS; beyond that the unsigned subtraction for the
    // dots would wrap to a huge count.
    if (fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    // Adding a half rounds to the nearest cell: 0.33 gives 6.6, then 7.1, so 7 of the 20 cells.
    const auto filled = static_cast<std::size_t>(fraction * BAR_CELLS + 0.5);
    std::string line(1, '[');
    line.append(filled, '#').append(BAR_CELLS - filled, '.').push_back(']');
    char figures[64];
    if (batch) {
        std::snprintf(figures, sizeof figures, "  %zu/%zu", done, total);
        line += figures;
        if (!name.empty()) {
            // The buffer can be reused because the counts are already in the line. A batch reads
            // "[...]  3/10  name 40%", a single file "[...]  40%  name".
            std::snprintf(figures, sizeof figures, " %d%%", percent);
            line += "  " + name + figures;
        }
    } else {
        std::snprintf(figures, sizeof figures, " %3d%%", percent);
        line += figures;
        if (!name.empty()) line += "  " + name;
    }
    // One column short of the width, so the terminal never wraps the line.
    if (width > 1 && line.size() > width - 1) line.resize(width - 1);
    return line;
}

// Makes one empty slot for each input up front, so an index handed to finished() must be below
// total.
BatchReport::BatchReport(const ReportSettings &settings, std::size_t total)
    : settings_(settings), total_(total), results_(total) {
    if (settings_.bar) width_ = terminalWidth();
}

// Removes the bar so that later terminal output starts on a clean line. Results still waiting are
// not printed here; that takes a call to flushAll() before.
BatchReport::~BatchReport() {
    std::lock_guard lock(mutex_);
    clearBar();
}

void BatchReport::started(std::size_t index, const std::string &name) {
    // Only the bar needs to know what runs; without it the workers need not queue up here.
    if (!settings_.bar) return;
    std::lock_guard lock(mutex_);
    // The entry lives until finished() erases it; its percentage counts towards the bar in
    // between.
    active_[index] = {name, 0};
    drawBar(true);
}

void BatchReport::progress(std::size_t index, int percent) {
    if (!settings_.bar) return;
    std::lock_guard lock(mutex_);
    auto it = active_.find(index);
    // Progress for a file that has not started or has already finished is dropped. Inserting it
    // instead would leave a nameless entry that holds the bar open.
    if (it == active_.end()) return;
    it->second.second = percent;
    drawBar(false);
}

// Counts a result, stores it and prints whatever has become due. Call it once for each file, since
// a second call would count the file twice.
void BatchReport::finished(std::size_t index, FileResult result) {
    std::lock_guard lock(mutex_);
    active_.erase(index);
    ++done_;
    switch (result.outcome) {
    case Outcome::Converted:
        ++converted_;
        // An unknown size is negative and must not reduce the total, so it counts as 0.
        inputBytes_ += std::max(result.inputBytes, 0LL);
        outputBytes_ += std::max(result.outputBytes, 0LL);
        break;
    case Outcome::Skipped: ++skipped_; break;
    case Outcome::Failed:
        ++failed_;
        // These two are subsets of failed_, not outcomes of their own, and so play no part in the
        // sum of cancelled files.
        if (result.limit == Limit::Timeout) ++timedOut_;
        if (result.limit == Limit::MaxSize) ++tooLarge_;
        break;
    case Outcome::Cancelled: break;
    }
    if (result.verified) {
        ++verified_;
        if (result.verifyFailures > 0) ++verifyFailed_;
    }
    // Moved only after the counters have read it. If files 1, 2 and 0 finish in that order, the
    // first two wait in their slots and file 0 releases all three.
    results_[index] = std::move(result);
    while (nextToPrint_ < results_.size() && results_[nextToPrint_]) print(*results_[nextToPrint_++]);
    // Forced because printing has removed the bar, and because the last file must clear it without
    // waiting for the pause.
    drawBar(true);
}

// Meant for when no more results will come: it steps over empty slots, which the ordered printing
// would wait at. It leaves nextToPrint_ at the end, so a second call prints nothing and a result
// arriving later would be stored but not printed.
void BatchReport::flushAll() {
    std::lock_guard lock(mutex_);
    for (; nextToPrint_ < results_.size(); ++nextToPrint_)
        if (results_[nextToPrint_]) print(*results_[nextToPrint_]);
    clearBar();
}

// Goes out at once, ahead of results still waiting for their turn. The bar comes back with the
// next draw.
void BatchReport::note(const std::string &line) {
    std::lock_guard lock(mutex_);
    clearBar();
    writeOut(stderr, line + "\n");
}

// Writes the closing JSON record to stdout, the log or both. Call it after the last finished(),
// since a file without a counted outcome is taken as cancelled: of 10 files with 6 converted, 1
// skipped and 1 failed, 2 are cancelled.
void BatchReport::summarise(const std::string &started, long long milliseconds) {
    std::lock_guard lock(mutex_);
    if (!settings_.json && settings_.log == nullptr) return;
    // What never finished was stopped by the interruption, or never began because of it.
    const std::size_t cancelled = total_ - converted_ - skipped_ - failed_;
    JsonObject o;
    o.flag("summary", true).text("tool", "ztkf").text("version", ztk_version());
    o.number("files", static_cast<long long>(total_));
    o.number("converted", static_cast<long long>(converted_)).number("skipped", static_cast<long long>(skipped_));
    o.number("failed", static_cast<long long>(failed_)).number("cancelled", static_cast<long long>(cancelled));
    o.number("timedOut", static_cast<long long>(timedOut_)).number("tooLarge", static_cast<long long>(tooLarge_));
    o.number("inputBytes", inputBytes_).number("outputBytes", outputBytes_);
    if (settings_.verify)
        o.number("verified", static_cast<long long>(verified_)).number("verificationFailed", static_cast<long long>(verifyFailed_));
    o.text("started", started).number("milliseconds", milliseconds);
    const std::string line = o.str();
    clearBar();
    if (settings_.json) writeJson(line);
    if (settings_.log != nullptr) settings_.log->append(line);
}

void BatchReport::writeJson(const std::string &line) {
    // Keeps the first failure only. EIO stands in when errno is 0, because a zero outputFailure_
    // means that all went well.
    if (!writeOut(stdout, line + "\n") && outputFailure_ == 0) outputFailure_ = errno != 0 ? errno : EIO;
}

std::string BatchReport::logFailure() const {
    return settings_.log != nullptr ? settings_.log->failure() : std::string();
}

// Expects mutex_ to be held, as finished() and flushAll() do.
void BatchReport::print(const FileResult &result) {
    clearBar();
    // An interrupted file has no record: it is counted as cancelled in the summary.
    if ((settings_.json || settings_.log != nullptr) && result.outcome != Outcome::Cancelled) {
        const std::string line = jsonLine(result);
        if (settings_.json) writeJson(line);
        if (settings_.log != nullptr) settings_.log->append(line);
    }
    // With JSON on, the record replaces the message; with only a log, the file gets both.
    if (settings_.json) return;
    const std::string line = messageLine(result, settings_.quiet);
    if (!line.empty()) writeOut(stderr, line + "\n");
}

void BatchReport::clearBar() {
    // An empty shown_ means no bar is on the screen, so no escape sequence reaches a stderr on
    // which none was drawn.
    if (shown_.empty()) return;
    // Returns to the first column and erases to the end of the line.
    writeOut(stderr, "\r\033[K");
    shown_.clear();
}

void BatchReport::drawBar(bool force) {
    if (!settings_.bar) return;
    const auto now = std::chrono::steady_clock::now();
    // Limits redrawing when percentages arrive quickly. A skipped draw loses nothing, as the state
    // is already stored and the next draw shows it.
    if (!force && now - lastDraw_ < REDRAW_PAUSE) return;
    // Both tests are needed: active_ can be empty for a moment between two files while others are
    // still to come.
    if (active_.empty() && done_ == total_) {
        clearBar();
        return;
    }
    // The file shown is the first one still running: the one whose messages come next.
    std::string name;
    int percent = 0;
    double running = 0;
    // Running files count by their share. With 4 files, 1 done and two at 50 and 25 percent, the
    // fraction is 1.75 / 4 = 0.4375, which fills 9 cells.
    for (const auto &[index, state] : active_) running += state.second / 100.0;
    if (!active_.empty()) {
        name = active_.begin()->second.first;
        percent = active_.begin()->second.second;
    }
    const double fraction = total_ == 0 ? 1.0 : (static_cast<double>(done_) + running) / static_cast<double>(total_);
    const std::string line = progressLine(fraction, done_, total_, settings_.batch, name, percent, width_);
    if (line == shown_) return;
    // Overwrites the old bar in place; the erase after the text removes the tail of a longer line
    // before it.
    writeOut(stderr, "\r" + line + "\033[K");
    shown_ = line;
    lastDraw_ = now;
}

}  // namespace ztkf
