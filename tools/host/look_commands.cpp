// show, dump and detect: a document's stream, any stream, and what a document's header holds.
#include "host/look_commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/batch_report.h"
#include "host/input_kind.h"
#include "host/input_look.h"
#include "host/interrupt_watch.h"
#include "host/json_writer.h"
#include "host/library_call.h"
#include "host/status_words.h"
#include "host/stream_io.h"

namespace ztkf {
namespace {

// The library reads a stream input (dump's, and show's standard input) through this, in turns
// that let a stop request through.
struct ReadTurns {
    // Held by reference, so the input and the watch must outlive the conversion that reads through
    // them.
    StreamInput &input;
    const InterruptWatch &watch;
    // show's standard input: its first bytes are kept, and a stream that they show to be no
    // document is read no further, where the library would copy all of it (/dev/zero) first.
    InputHead *head = nullptr;
    // Filled by the input's read when it fails and turned into words with strerror afterwards; 0
    // means that no read error was recorded.
    int cause = 0;
    // Set when a read gave way to a stop request. The library sees only a -1, so the commands need
    // this to choose the signal's exit code.
    bool stopped = false;
    // Set when a full head was not recognised; runShow then replaces the library's status with
    // ZTK_NOT_RECOGNISED.
    bool stranger = false;
};

// Answers with the number of bytes read, 0 at the end, or -1 to give up. A stop, a stranger and a
// real read error all give -1, so the reason is left in ReadTurns for the command to look at once
// the conversion has returned.
long readTurn(void *data, void *buffer, size_t size) {
    ReadTurns &r = *static_cast<ReadTurns *>(data);
    std::size_t count = 0;
    switch (r.input.read(static_cast<char *>(buffer), size, r.watch.flag(), count, r.cause)) {
    case StreamInput::Got::Bytes:
        // The head is judged once, in the turn that fills it; later turns find it full and skip
        // this. An input that ends before filling it is not judged here but left to the library.
        if (r.head != nullptr && !r.head->full()) {
            r.head->add(std::string_view(static_cast<const char *>(buffer), count));
            if (r.head->full() && !identifyBytes(r.head->bytes()).recognised()) {
                r.stranger = true;
                return -1;
            }
        }
        return static_cast<long>(count);
    case StreamInput::Got::End: return 0;
    case StreamInput::Got::Stopped: r.stopped = true; return -1;
    case StreamInput::Got::Failed: return -1;
    }
    return -1;
}

// And writes to standard output through this, which gives up on a stop or a failed write.
int writeTurn(void *data, const void *bytes, size_t size) {
    StreamOutput &out = *static_cast<StreamOutput *>(data);
    // A failure is not reported here: it stays in the StreamOutput, where the commands fetch it
    // through failure() after the conversion.
    out.write(std::string_view(static_cast<const char *>(bytes), size));
    return out.stopped() ? 1 : 0;
}

// A header text for people: quoted, with \xHH for the bytes a terminal would not show.
std::string quoted(const std::string &bytes) {
    std::string out = "\"";
    // The bytes must be unsigned: as a negative char, 0x84 would be widened before formatting and
    // would not come out as two digits. The bytes 41 84 give "A\x84".
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out + "\"";
}

// One bit of a block's attributes and its word. The order of the table is the order of the words
// in the output.
struct AttributeName {
    uint8_t bit;
    const char *name;
};

// bit   name
constexpr AttributeName attributeNames[] = {
    {0x01, "underline"},
    {0x02, "bold"},
    {0x04, "italic"},
    {0x08, "superscript"},
    {0x10, "subscript"},
};

// 0x03 gives "underline, bold". A bit that the table lacks adds no word, and 0 gives an empty
// text, so blockText calls this only when some bit is set.
std::string attributeWords(uint8_t bits) {
    std::string words;
    for (const AttributeName &a : attributeNames) {
        if (!(bits & a.bit)) continue;
        if (!words.empty()) words += ", ";
        words += a.name;
    }
    return words;
}

// A block line's bytes as stored.
std::string lineOf(const ztk_block &b, std::size_t i) { return std::string(b.lines[i], b.line_lengths[i]); }

// Stored lines are quoted one by one and joined with " / ", so a slash inside a line stays within
// its quotes. What follows in brackets depends on the family, because the Gerbil family describes
// a block by alignment and style, the other by placement and attributes.
std::string blockText(const ztk_identification &s, const ztk_block &b) {
    if (!b.present) return "none";
    std::string text;
    for (std::size_t i = 0; i < b.line_count; ++i) text += (i > 0 ? " / " : "") + quoted(lineOf(b, i));
    std::string details;
    if (s.family == ZTK_FAMILY_GERBIL) {
        details = "alignment " + quoted(std::string(1, static_cast<char>(b.alignment))) + ", style " + quoted(b.style);
    } else {
        details = "placement " + std::to_string(b.placement);
        if (b.attributes != 0) details += ", " + attributeWords(static_cast<uint8_t>(b.attributes));
        // Margins are named only for the later release; blockJson writes them in every case.
        if (s.later_release)
            details += ", margins " + std::to_string(b.left_margin) + " and " + std::to_string(b.right_margin);
    }
    return text + " (" + details + ")";
}

std::string tabText(const ztk_identification &s) {
    // Tested before the count, so a ruler in the text is never reported as "none".
    if (s.ruler_in_text) return "set in the text";
    if (s.tab_stop_count == 0) return "none";
    std::string text;
    for (std::size_t k = 0; k < s.tab_stop_count; ++k) {
        if (!text.empty()) text += ", ";
        text += std::to_string(s.tab_stops[k].column);
        if (s.tab_stops[k].decimal) text += " decimal";
    }
    return text;
}

// The label is padded to 14 characters after two spaces, so values line up from the 17th column. A
// longer label would push its value to the right, and one beyond 29 characters would be cut to fit
// head.
std::string row(const char *label, const std::string &value) {
    char head[32];
    std::snprintf(head, sizeof head, "  %-14s", label);
    return head + value + "\n";
}

// Gives either an object or the bare word null, so the result has to be added with raw(). Texts go
// through jsonDocumentText because they are header bytes and need not be UTF-8.
std::string blockJson(const ztk_identification &s, const ztk_block &b) {
    if (!b.present) return "null";
    std::string lines = "[";
    for (std::size_t i = 0; i < b.line_count; ++i) {
        if (i > 0) lines += ',';
        lines += jsonDocumentText(lineOf(b, i));
    }
    JsonObject o;
    o.raw("lines", lines + "]");
    if (s.family == ZTK_FAMILY_GERBIL) {
        o.documentText("alignment", std::string(1, static_cast<char>(b.alignment))).documentText("style", b.style);
    } else {
        o.number("placement", b.placement).number("attributes", b.attributes);
    }
    o.number("leftMargin", b.left_margin).number("rightMargin", b.right_margin);
    return o.str();
}

// Takes the length from the header's own field, so a zero byte inside the text does not end it.
std::string text(const char *bytes, std::size_t length) { return std::string(bytes, length); }

// How sure the identification is: the signature always matched; the header may not fit.
std::string confidenceWords(const ztk_identification &s) {
    // misfit is read only when the header does not fit; detectJson follows the same rule.
    if (s.header_fits) return "signature and header";
    return std::string("signature only: its header does not fit (") + s.misfit + ")";
}

// What detect says of an input that is no document, or was not looked into.
std::string notLookedWords(const InputLook &look) {
    // detectText calls this only without a recognised document, so Looked here means that the
    // input was read and found to be a stranger. runDetect returns on Stopped before it prints, so
    // that case is here to complete the switch.
    switch (look.outcome) {
    case InputLook::Outcome::Refused: return refusedKindWords(look.refused);
    case InputLook::Outcome::Unreadable: return "cannot be read: " + look.error;
    case InputLook::Outcome::Looked: return strangerWords(look.size);
    case InputLook::Outcome::Stopped: break;
    }
    return "stopped";
}

std::string detectText(const std::string &name, const InputLook &look) {
    // This must come first: s below refers to the document, and there is none in the other
    // outcomes.
    if (!look.found.recognised()) return name + ": " + notLookedWords(look) + "\n";
    const ztk_identification &s = *look.found.document;

    std::string out = name + ": " + s.product_release + " (" + s.family_name + " family, " +
                      releaseName(s.later_release) + " release)\n";
    // An identification without a PRONOM entry has an empty text here, shown as "none"; detectJson
    // writes null for it.
    out += row("PRONOM", *s.pronom_id != '\0' ? s.pronom_id : "none");
    out += row("MIME type", s.mime_type);
    out += row("confidence", confidenceWords(s));
    if (s.family == ZTK_FAMILY_GERBIL)
        out += row("signature", quoted(text(s.type_name, s.type_name_length)) + ", release number " +
                                    std::to_string(s.release_number));
    else
        out += row("type", quoted(text(s.type_name, s.type_name_length)) + ", version " +
                               quoted(text(s.version_text, s.version_text_length)) +
                               (s.unlisted_version ? " (unlisted: no version records)" : ""));
    // The width is the plain difference, 10 and 75 giving 65 columns. The cast reduces it to a
    // signed 16-bit number, so right margins left of the left one show as a negative width, and a
    // difference of 65535 would show as -1.
    out += row("margins", "left " + std::to_string(s.left_margin) + ", right " + std::to_string(s.right_margin) + " (" +
                              std::to_string(static_cast<int16_t>(s.right_margin - s.left_margin)) + " columns)");
    out += row("page", std::to_string(s.page_length) + " lines" + (s.long_page ? " (long page)" : "") + ": top " +
                           std::to_string(s.top_margin) + ", bottom " + std::to_string(s.bottom_margin) + ", " +
                           std::to_string(s.text_lines) + " lines of text");
    out += row("tab stops", tabText(s));
    out += row("block A", blockText(s, s.block_a));
    out += row("block B", blockText(s, s.block_b));
    // The PWV and PDV rows are left out for the Gerbil family, as detectJson leaves out their
    // fields.
    if (s.family != ZTK_FAMILY_GERBIL) {
        out += row("PWV", "number " + std::to_string(s.pwv_number) + ", text " +
                              quoted(text(s.pwv_text, s.pwv_text_length)));
        out += row("PDV", s.pdv_text_length == 0 ? "none" : quoted(text(s.pdv_text, s.pdv_text_length)));
    }
    return out;
}

// The size and digest of an input that was read.
void sizeAndDigest(JsonObject &o, const InputLook &look) {
    // sha256 is filled only if lookAt was asked for the digest, which runDetect does just for JSON
    // output.
    o.number("size", static_cast<long long>(look.size)).text("sha256", look.sha256);
}

// The document converted to its stream in memory, which is thrown away as it comes: what the
// conversion counts of it. Null for standard input, which is read once and not kept.
int discard(void *, const void *, size_t) { return 0; }

// Opens the file again by its name, after lookAt has finished with it, and runs a full conversion
// that only counts. No progress is shown and no deadline is set, but stop can end it. Its status
// is not looked at: without counts the field is null and the rest of the detect line still stands.
std::string documentProperties(const std::string &file, const std::atomic<bool> &stop) {
    if (file == "-") return "null";
    ConversionCall call;
    call.input = inputPath(file);
    call.output = outputCallback(discard, nullptr);
    call.properties = true;
    const ProgressRoute route{nullptr, 0, &stop, std::nullopt};
    const ConversionAnswer answer = convertWith(call, route);
    return answer.counted ? propertiesJson(answer.properties) : "null";
}

// Builds one object in up to three shapes: "error" alone after the file name, "recognised" false
// with a reason, or the full description. A reader of the output should test for them in that
// order, since the later fields are missing from the shorter shapes.
std::string detectJson(const std::string &file, const InputLook &look, const std::atomic<bool> &stop) {
    JsonObject o;
    o.path("file", file);
    if (look.outcome == InputLook::Outcome::Refused) return o.text("error", refusedKindWords(look.refused)).str();
    if (look.outcome != InputLook::Outcome::Looked) return o.text("error", look.error).str();
    o.flag("recognised", look.found.recognised());
    if (!look.found.recognised()) {
        o.text("reason", strangerWords(look.size));
        sizeAndDigest(o, look);
        return o.str();
    }
    const ztk_identification &s = *look.found.document;

    o.text("product", s.product).text("productRelease", s.product_release);
    // The key is written either way, so a recognised document always has "pronom", if only as
    // null.
    if (*s.pronom_id != '\0')
        o.text("pronom", s.pronom_id);
    else
        o.null("pronom");
    o.text("mime", s.mime_type).text("confidence", s.header_fits ? "signature and header" : "signature only");
    sizeAndDigest(o, look);
    o.text("family", s.family_name).text("release", releaseName(s.later_release));
    o.documentText("type", text(s.type_name, s.type_name_length));
    if (s.family == ZTK_FAMILY_GERBIL)
        o.number("releaseNumber", s.release_number);
    else
        o.documentText("version", text(s.version_text, s.version_text_length)).flag("unlistedVersion", s.unlisted_version);
    o.flag("headerFits", s.header_fits);
    if (!s.header_fits) o.text("misfit", s.misfit);
    o.number("leftMargin", s.left_margin).number("rightMargin", s.right_margin);
    o.number("pageLength", s.page_length).number("topMargin", s.top_margin).number("bottomMargin", s.bottom_margin);
    o.number("textLines", s.text_lines).flag("longPage", s.long_page);
    // Null says that the stops are set in the text, while an empty array says that there are none.
    // tabText makes the same distinction in words.
    if (s.ruler_in_text) {
        o.null("tabStops");
    } else {
        std::string tabs = "[";
        for (std::size_t i = 0; i < s.tab_stop_count; ++i) {
            if (i > 0) tabs += ',';
            // A temporary object for each stop: a decimal one at column 10 gives
            // {"column":10,"decimal":true}.
            tabs += JsonObject()
                        .number("column", s.tab_stops[i].column)
                        .flag("decimal", s.tab_stops[i].decimal != 0)
                        .str();
        }
        o.raw("tabStops", tabs + "]");
    }
    o.raw("blockA", blockJson(s, s.block_a)).raw("blockB", blockJson(s, s.block_b));
    if (s.family != ZTK_FAMILY_GERBIL) {
        o.number("pwvNumber", s.pwv_number).documentText("pwvText", text(s.pwv_text, s.pwv_text_length));
        if (s.pdv_text_length == 0)
            o.null("pdvText");
        else
            o.documentText("pdvText", text(s.pdv_text, s.pdv_text_length));
    }
    // Comes last because it is the costly step: it converts the whole document, where the fields
    // above only copy what identification already found.
    o.raw("properties", documentProperties(file, stop));
    return o.str();
}

}  // namespace

// Goes through the files in order and writes each answer before looking at the next. An interrupt
// or a failed write ends the run at once; an input that could not be looked into only turns the
// final code into 1, and the remaining files are still handled.
int runDetect(const std::vector<std::string> &files, bool json) {
    // Declared first because the output holds a reference to its flag: locals are destroyed in
    // reverse order, so the watch goes last.
    InterruptWatch watch;
    StreamOutput output(STDOUT_FILENO, watch.flag());
    int code = 0;
    for (const std::string &file : files) {
        // The digest is read only for --json: the text names no checksum.
        const InputLook look = lookAt(file, json, watch.flag());
        // Returns without printing, so a file whose look was broken off leaves no half-true
        // answer.
        if (look.outcome == InputLook::Outcome::Stopped || watch.requested()) return watch.exitCode();
        output.write(json ? detectJson(file, look, watch.flag()) + "\n"
                          : detectText(file == "-" ? "standard input" : file, look));
        // Asked before the write failure, so that the signal's exit code wins over 1 when both
        // apply.
        if (watch.requested()) return watch.exitCode();
        if (output.failure() != 0) {
            std::fprintf(stderr, "ztkf detect: writing to standard output failed: %s\n", std::strerror(output.failure()));
            return 1;
        }
        // A stranger is an answer; what could not be looked into is a failure.
        if (look.outcome != InputLook::Outcome::Looked) code = 1;
    }
    return code;
}

// The tests after the conversion go from cause to consequence: a stop or a failed read or write
// also ends the conversion with an error status, so each is looked for before the general status
// message.
int runDump(const std::string &file, bool json) {
    InterruptWatch watch;
    StreamInput input;
    if (int cause = 0; !input.open(file, cause)) {
        std::fprintf(stderr, "ztkf dump: %s cannot be read: %s\n", file.c_str(), std::strerror(cause));
        return 1;
    }
    const std::string name = file == "-" ? "standard input" : file;
    // No head is given, so readTurn never rejects a stranger: dump accepts any stream, not just
    // documents.
    ReadTurns reading{input, watch};
    StreamOutput output(STDOUT_FILENO, watch.flag());
    ConversionCall call;
    // The input is taken as a stream already, so the library is not asked to find a document in
    // it.
    call.source = ZTK_SOURCE_STREAM;
    call.format = json ? ZTK_FORMAT_READABLE_JSON : ZTK_FORMAT_READABLE;
    call.input = inputCallback(readTurn, &reading);
    call.output = outputCallback(writeTurn, &output);
    const ConversionAnswer answer = convertWith(call, ProgressRoute{nullptr, 0, &watch.flag()});
    // Must precede the read test: a stopped read answers -1, which would otherwise be reported as
    // a read error.
    if (watch.requested() || reading.stopped) return watch.exitCode();
    if (answer.status == ZTK_READ_FAILED) {
        std::fprintf(stderr, "ztkf dump: %s cannot be read: %s\n", name.c_str(), std::strerror(reading.cause));
        return 1;
    }
    // writeTurn breaks off the conversion when a write fails, so the system's reason is given here
    // before the status below could hide it.
    if (output.failure() != 0) {
        std::fprintf(stderr, "ztkf dump: writing to standard output failed: %s\n", std::strerror(output.failure()));
        return 1;
    }
    if (answer.status != ZTK_OK) {
        std::fprintf(stderr, "ztkf dump: %s: %s\n", name.c_str(), answer.failure.c_str());
        return 1;
    }
    // Only a warning, which leaves the exit code alone. An empty stream has no first record, so it
    // is not accused of having the wrong one.
    if (!answer.emptyStream && !answer.firstIsDid)
        std::fprintf(stderr, "ztkf dump: %s does not begin with a DID record; it may be no converted stream "
                             "(ztkf show converts a PFS document and shows its stream)\n", name.c_str());
    // Reached only with ZTK_OK: a malformed stream is a finding in the report, not a failed
    // conversion, so the readable output before this point has already been written.
    if (answer.malformed) {
        std::fprintf(stderr, "ztkf dump: %s is malformed at offset %llu: %s\n", name.c_str(),
                     static_cast<unsigned long long>(answer.errorOffset), answer.errorMessage.c_str());
        return 1;
    }
    return 0;
}

// Refuses unsuitable input and output first, then converts with output going straight to standard
// output, and last explains what went wrong. Since bytes leave while the conversion runs, a
// failure may follow output that was already written.
int runShow(const std::string &input, bool json, int format, const std::string &codePage) {
    // "-" is standard input: a pipe there is what it is for, a directory is refused as by name.
    const bool standardInput = input == "-";
    const std::string name = standardInput ? "standard input" : input;
    const InputKind kind = standardInput ? descriptorKind(STDIN_FILENO) : inputKind(input);
    if (standardInput && kind == InputKind::Missing) {
        std::fprintf(stderr, "ztkf show: standard input is not open\n");
        return 1;
    }
    // A named input must pass the full refusedKind test, while on standard input only a directory
    // is turned away.
    if (standardInput ? kind == InputKind::Directory : refusedKind(kind)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), refusedKindWords(kind).c_str());
        return 1;
    }
    // Checked before anything is converted, and only when output goes to a terminal. The code is
    // 2, unlike the 1 of the failures below.
    if (ztk_format_is_binary(format) && ::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "ztkf show: the %s export is a binary file; send it to a file (> NAME) or use convert\n",
                     ztk_format_name(format));
        return 2;
    }
    InterruptWatch watch;
    StreamOutput output(STDOUT_FILENO, watch.flag());
    ConversionCall call;
    // A regular file on standard input is read at positions like a named one; a stream goes
    // through the polled reads, which the library copies into a temporary file, so that an
    // interrupt is heard while it waits for bytes.
    StreamInput stream;
    InputHead head(false);
    // Built for every kind of input but used only by the polled one. For the others stopped and
    // stranger stay false and cause stays 0, so the tests below pass over them.
    ReadTurns reading{stream, watch, &head};
    if (!standardInput) {
        call.input = inputPath(input);
    } else if (kind == InputKind::Regular) {
        call.input = inputDescriptor(STDIN_FILENO);
    } else {
        if (int cause = 0; !stream.open("-", cause)) {
            std::fprintf(stderr, "ztkf show: standard input cannot be read: %s\n", std::strerror(cause));
            return 1;
        }
        call.input = inputCallback(readTurn, &reading);
    }
    call.output = outputCallback(writeTurn, &output);
    // The stream itself is shown readably; an export goes out as it is.
    call.format = format != ZTK_FORMAT_STREAM ? format : json ? ZTK_FORMAT_READABLE_JSON : ZTK_FORMAT_READABLE;
    call.codePage = codePage;
    ConversionAnswer answer = convertWith(call, ProgressRoute{nullptr, 0, &watch.flag()});
    // Printed before the first return below, so warnings appear even when the conversion was
    // interrupted or failed.
    for (const std::string &w : answer.warnings) std::fprintf(stderr, "%s: warning: %s\n", name.c_str(), w.c_str());
    if (answer.cancelled || watch.requested() || reading.stopped) return watch.exitCode();
    if (output.failure() != 0) {
        std::fprintf(stderr, "ztkf show: writing to standard output failed: %s\n", std::strerror(output.failure()));
        return 1;
    }
    // Handled apart from the other failures because it concerns the export, not the document. It
    // names call.format, the form actually asked of the library, which is a readable one when
    // format is the stream.
    if (answer.status == ZTK_EXPORT_FAILED || answer.status == ZTK_UNKNOWN_CODE_PAGE) {
        std::fprintf(stderr, "ztkf show: cannot export as %s: %s\n", ztk_format_name(call.format),
                     answer.failure.c_str());
        return 1;
    }
    // The library took readTurn's -1 for a failed read. The status must be put right before the
    // next test and before explainFailure chooses its words by it.
    if (reading.stranger) answer.status = ZTK_NOT_RECOGNISED;
    // A cause is recorded only by the polled reads. A named file that cannot be read leaves it at
    // 0 and is explained further down.
    if (answer.status == ZTK_READ_FAILED && reading.cause != 0) {
        std::fprintf(stderr, "ztkf show: standard input cannot be read: %s\n", std::strerror(reading.cause));
        return 1;
    }
    // Status 5 is let through here: its words are printed at the end and the exit code stays 0.
    if (answer.status != 0 && answer.status != 5) {
        // The input is identified once more so that the explanation can tell what it holds. A pipe
        // cannot be read twice, which is why the head was kept during the conversion.
        const Identified identified = !standardInput                ? identify(input)
                                      : kind == InputKind::Regular ? identifyDescriptor(STDIN_FILENO)
                                                                   : identifyBytes(head.bytes());
        Explanation e = explainFailure(answer.status, identified, input);
        // Output failures of show concern its temporary files: the library says which and why.
        if ((answer.status == ZTK_OUTPUT_NOT_CREATED || answer.status == ZTK_WRITE_FAILED ||
             answer.status == ZTK_NOTHING_STORED) &&
            !answer.failure.empty() && answer.failure != ztk_status_text(answer.status)) {
            // Replaces the general explanation only if the library gave words of its own, not just
            // the standard text for the status.
            e.what = answer.failure;
            e.advice = "check the temporary directory ($TMPDIR, else /tmp)";
        }
        std::fprintf(stderr, "%s: %s (status %d)%s%s\n", name.c_str(), e.what.c_str(), answer.status,
                     e.advice.empty() ? "" : "; ", e.advice.c_str());
        return 1;
    }
    // The readable forms are not exports, so losses are reported only when another format was
    // chosen.
    if (format != ZTK_FORMAT_STREAM) {
        if (const std::string lost = lossWords(answer.losses); !lost.empty())
            std::fprintf(stderr, "%s: warning: the %s export cannot carry %s\n", name.c_str(), ztk_format_name(format),
                         lost.c_str());
    }
    if (answer.status == 5)
        std::fprintf(stderr, "%s: %s (status 5); %s\n", name.c_str(), statusWhat(5).c_str(),
                     statusAdvice(5).c_str());
    return 0;
}

}  // namespace ztkf
