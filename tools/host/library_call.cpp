// The host's calls of the library: identification, and conversion with progress and stop routed.
#include "host/library_call.h"

#include <chrono>
#include <cstring>
#include <string_view>

#include "host/batch_report.h"

namespace ztkf {

// A file that was read but holds no known document still counts as opened; any other status leaves
// opened false. The shared pointer takes over the identification and releases it with the
// library's own function.
Identified identify(const std::string &path) {
    Identified found;
    ztk_identification *id = nullptr;
    const ztk_status status = ztk_identify_path(path.c_str(), &id);
    found.opened = status == ZTK_OK || status == ZTK_NOT_RECOGNISED;
    if (id != nullptr) found.document.reset(id, ztk_identification_free);
    return found;
}

Identified identifyBytes(const std::string &bytes) {
    Identified found;
    found.opened = true;
    ztk_identification *id = nullptr;
    // The status is dropped: the bytes are already in memory, so only the presence of a document
    // matters.
    ztk_identify_memory(bytes.data(), bytes.size(), &id);
    if (id != nullptr) found.document.reset(id, ztk_identification_free);
    return found;
}

std::optional<int> formatNamed(const std::string &name) {
    const int format = ztk_format_from_name(name.c_str());
    if (format < 0) return std::nullopt;
    return format;
}

std::string formatNames() {
    std::string names;
    for (int f = 0; f < ztk_format_count(); ++f) names += (f > 0 ? ", " : "") + std::string(ztk_format_name(f));
    return names;
}

std::string codePageNames() {
    std::string names;
    // The library marks the end of this list with a null pointer, so the loop asks for each entry
    // before using it.
    for (int k = 0; ztk_code_page_at(k) != nullptr; ++k) names += (k > 0 ? ", " : "") + std::string(ztk_code_page_at(k));
    return names;
}

std::optional<int> formatOfPath(const std::string &path) {
    // Looks for the last dot or slash together, so a dot in a directory name does not count:
    // "a.b/c" stops at the slash and gives none, "a/c.txt" stops at the dot.
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
    const std::string_view extension = std::string_view(path).substr(dot);
    for (int f = 0; f < ztk_format_count(); ++f) {
        const std::string_view known = ztk_format_extension(f);
        // Both sides include the dot. Comparing the sizes first keeps strncasecmp inside both
        // texts and stops a mere prefix from matching.
        if (known.size() == extension.size() && ::strncasecmp(known.data(), extension.data(), known.size()) == 0)
            return f;
    }
    return std::nullopt;
}

// The result points into path instead of holding a copy, so the string must outlive every use of
// it.
ztk_input inputPath(const std::string &path) {
    ztk_input in{};
    in.struct_size = sizeof in;
    in.kind = ZTK_INPUT_PATH;
    in.path = path.c_str();
    return in;
}

ztk_input inputDescriptor(int fd) {
    ztk_input in{};
    in.struct_size = sizeof in;
    in.kind = ZTK_INPUT_FD;
    in.fd = fd;
    return in;
}

ztk_input inputCallback(ztk_read_fn read, void *data) {
    ztk_input in{};
    in.struct_size = sizeof in;
    in.kind = ZTK_INPUT_CALLBACK;
    in.read = read;
    in.user_data = data;
    return in;
}

ztk_output outputDescriptor(int fd) {
    ztk_output out{};
    out.struct_size = sizeof out;
    out.kind = ZTK_OUTPUT_FD;
    out.fd = fd;
    return out;
}

ztk_output outputCallback(ztk_write_fn write, void *data) {
    ztk_output out{};
    out.struct_size = sizeof out;
    out.kind = ZTK_OUTPUT_CALLBACK;
    out.write = write;
    out.user_data = data;
    return out;
}

namespace {

// What one conversion's progress calls see and leave behind.
struct ProgressState {
    // A reference, so the route must last as long as the conversion; convertWith's caller holds it
    // for the whole call.
    const ProgressRoute &route;
    bool pastDeadline = false;
};

// A non-zero result asks the library to stop. The display is updated first, even on the call that
// stops. The cancel flag is tested before the deadline, so an interrupt seen here is not also
// noted as a timeout. pastDeadline stays set once raised, and convertWith reads it afterwards to
// tell the two apart.
int onProgress(void *data, int percent) {
    ProgressState &state = *static_cast<ProgressState *>(data);
    const ProgressRoute &route = state.route;
    if (route.report != nullptr) route.report->progress(route.index, percent);
    if (route.cancel != nullptr && route.cancel->load()) return 1;
    if (route.deadline && std::chrono::steady_clock::now() >= *route.deadline) state.pastDeadline = true;
    return state.pastDeadline ? 1 : 0;
}

}  // namespace

// The options hold pointers into call and to the local state, which is sound because the
// conversion runs to its end inside this function.
ConversionAnswer convertWith(const ConversionCall &call, const ProgressRoute &route) {
    ztk_options options;
    ztk_options_init(&options);
    options.format = call.format;
    options.code_page = call.codePage.c_str();
    options.version_text = call.versionText.c_str();
    options.source = call.source;
    ProgressState state{route};
    options.progress = onProgress;
    options.progress_data = &state;

    ConversionAnswer answer;
    ztk_report *made = nullptr;
    const auto start = std::chrono::steady_clock::now();
    answer.status = call.properties ? ztk_convert_with_properties(&call.input, &call.output, &options, &made)
                                    : ztk_convert(&call.input, &call.output, &options, &made);
    // Taken over before anything can return or throw, so the report is released on every path,
    // including a failed conversion.
    answer.report = std::shared_ptr<ztk_report>(made, ztk_report_free);
    answer.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The flag is read again because it may go up after the last progress call. Then cancelled is
    // set even with status ZTK_OK. If the deadline passed and the flag is up as well, the answer
    // is cancelled and not timedOut.
    const bool interrupted = route.cancel != nullptr && route.cancel->load();
    answer.timedOut = answer.status == ZTK_CANCELLED && state.pastDeadline && !interrupted;
    answer.cancelled = (answer.status == ZTK_CANCELLED && !answer.timedOut) || interrupted;
    // Without a report the answer keeps its defaults, such as no counts and an empty stream.
    if (const ztk_report *r = answer.report.get()) {
        answer.counted = ztk_report_has_properties(r) != 0;
        for (int k = 0; k < ZTK_PROPERTY_KINDS; ++k)
            answer.properties[static_cast<std::size_t>(k)] = ztk_report_property(r, k);
        if (answer.status != ZTK_OK) answer.failure = ztk_report_failure(r);
        for (std::size_t k = 0; k < ztk_report_warning_count(r); ++k) answer.warnings.push_back(ztk_report_warning(r, k));
        for (int k = 0; k < ZTK_LOSS_KINDS; ++k) answer.losses[static_cast<std::size_t>(k)] = ztk_report_losses(r, k);
        const char *first = ztk_report_first_record(r);
        answer.emptyStream = first == nullptr;
        // The null test must come first: strcmp may not be given the null that stands for an empty
        // stream.
        answer.firstIsDid = first != nullptr && std::strcmp(first, "DID") == 0;
        const char *message = nullptr;
        answer.malformed = ztk_report_stream_error(r, &answer.errorOffset, &message) != 0;
        // Copied only when an error was reported, since message may still be null otherwise and a
        // std::string cannot be built from null.
        if (answer.malformed) answer.errorMessage = message;
    }
    return answer;
}

// On success checks and failures are filled and failure is left alone; on false it is the other
// way round. True means only that the comparison took place: differences show in failures and in
// the verdicts.
bool verifyExport(const ConversionAnswer &answer, const std::string &bytes, int format, PropertyChecks &checks,
                  std::size_t &failures, std::string &failure) {
    ztk_verification *made = nullptr;
    const ztk_status status = ztk_verify_memory(bytes.data(), bytes.size(), format, answer.report.get(), &made);
    if (status != ZTK_OK) {
        failure = status == ZTK_EXPORT_FAILED ? "the export cannot be read back" : ztk_status_text(status);
        return false;
    }
    // Owned from here on, so it is released even if copying a reason below throws.
    const std::unique_ptr<ztk_verification, void (*)(ztk_verification *)> v(made, ztk_verification_free);
    for (int k = 0; k < ZTK_PROPERTY_KINDS; ++k) {
        PropertyCheck &c = checks[static_cast<std::size_t>(k)];
        c.verdict = ztk_verification_verdict(v.get(), k);
        c.expected = ztk_verification_expected(v.get(), k);
        c.found = ztk_verification_found(v.get(), k);
        c.reason = ztk_verification_reason(v.get(), k);
    }
    failures = ztk_verification_failures(v.get());
    return true;
}

std::string differenceWords(const PropertyChecks &checks) {
    std::string words;
    for (int k = 0; k < ZTK_PROPERTY_KINDS; ++k) {
        const PropertyCheck &c = checks[static_cast<std::size_t>(k)];
        // Only a verdict of ZTK_VERDICT_DIFFERENT is put into words; any other verdict is passed
        // over, whatever its numbers.
        if (c.verdict != ZTK_VERDICT_DIFFERENT) continue;
        std::string name = ztk_property_name(k);
        for (char &ch : name)
            if (ch == '_') ch = ' ';
        // The separator is added only once there is text before it, so skipped properties leave no
        // stray "; ".
        words += (words.empty() ? "" : "; ") + name + " " + std::to_string(c.expected) + " by the stream, " +
                 std::to_string(c.found) + " in the export";
    }
    return words;
}

std::string lossWords(const LossArray &losses) {
    std::string words;
    for (int k = 0; k < ZTK_LOSS_KINDS; ++k) {
        const uint64_t count = losses[static_cast<std::size_t>(k)];
        // Kinds with no loss are skipped, so an empty result means nothing was lost, and runShow
        // relies on that to stay silent.
        if (count == 0) continue;
        std::string name = ztk_loss_name(k);
        for (char &c : name)
            if (c == '_') c = ' ';
        words += (words.empty() ? "" : ", ") + name + " " + std::to_string(count);
    }
    return words;
}

}  // namespace ztkf
