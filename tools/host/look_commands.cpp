// show, dump and detect: a document's stream, any stream, and what a document's header holds.
#include "host/look_commands.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "host/export_call.h"
#include "host/filter_call.h"
#include "host/input_kind.h"
#include "host/interrupt_watch.h"
#include "host/json_writer.h"
#include "host/output_files.h"
#include "host/status_words.h"
#include "host/stream_io.h"
#include "summary/ztk_summary.h"
#include "stream/readable_form.h"
#include "stream/stream_reader.h"

namespace ztkf {
namespace {

// How much of one record part dump and show keep in memory; the rest waits in a temporary file.
constexpr std::size_t PART_MEMORY = std::size_t{1} << 20;

// What dump says about a stream once it has shown it.
struct StreamFindings {
    bool seenAny = false;
    bool beginsWithDid = false;
    bool malformed = false;  // the first error follows
    std::size_t errorOffset = 0;
    std::string errorMessage;
};

// Passes the events on to next, noting the findings on the way.
class FindingsTap final : public StreamEvents {
public:
    FindingsTap(StreamEvents &next, StreamFindings &findings) : next_(next), findings_(findings) {}

    void textStart(std::size_t offset) override {
        first(false);
        next_.textStart(offset);
    }
    void textBytes(std::string_view bytes) override { next_.textBytes(bytes); }
    void textEnd() override { next_.textEnd(); }
    void recordStart(std::size_t offset, std::string_view code) override {
        first(code == "DID");
        next_.recordStart(offset, code);
    }
    void partStart(bool trailing) override { next_.partStart(trailing); }
    void partBytes(std::string_view bytes) override { next_.partBytes(bytes); }
    void partEnd() override { next_.partEnd(); }
    void recordEnd(bool closed) override { next_.recordEnd(closed); }
    void error(std::size_t offset, std::string_view message) override {
        first(false);
        if (!findings_.malformed) {
            findings_.malformed = true;
            findings_.errorOffset = offset;
            findings_.errorMessage = message;
        }
        next_.error(offset, message);
    }
    bool stopped() const override { return next_.stopped(); }

private:
    void first(bool did) {
        if (findings_.seenAny) return;
        findings_.seenAny = true;
        findings_.beginsWithDid = did;
    }
    StreamEvents &next_;
    StreamFindings &findings_;
};

enum class PassEnd { Done, Interrupted, Failed };

// Reads input to its end and writes the stream's form to standard output as it comes, noting the
// findings. A failure is said on standard error, under the command's name.
PassEnd passStream(const char *command, const std::string &name, StreamInput &input, Form form,
                   const InterruptWatch &watch, StreamFindings &findings) {
    StreamOutput output(STDOUT_FILENO, watch.flag());
    FormWriter writer(form, output);
    FindingsTap tap(writer, findings);
    StreamParser parser(tap, PART_MEMORY);
    std::vector<char> buffer(65536);
    for (bool end = false; !end;) {
        std::size_t count = 0;
        int cause = 0;
        switch (input.read(buffer.data(), buffer.size(), watch.flag(), count, cause)) {
        case StreamInput::Got::Bytes: parser.feed(std::string_view(buffer.data(), count)); break;
        case StreamInput::Got::End:
            parser.finish();
            writer.flush();
            end = true;
            break;
        case StreamInput::Got::Stopped: return PassEnd::Interrupted;
        case StreamInput::Got::Failed:
            std::fprintf(stderr, "%s: %s cannot be read: %s\n", command, name.c_str(), std::strerror(cause));
            return PassEnd::Failed;
        }
        if (watch.requested()) return PassEnd::Interrupted;
        if (output.failure() != 0) {
            std::fprintf(stderr, "%s: writing to standard output failed: %s\n", command, std::strerror(output.failure()));
            return PassEnd::Failed;
        }
        if (!parser.failure().empty()) {
            std::fprintf(stderr, "%s: %s: %s\n", command, name.c_str(), parser.failure().c_str());
            return PassEnd::Failed;
        }
    }
    return PassEnd::Done;
}

void writeStandardOutput(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// A header text for people: quoted, with \xHH for the bytes a terminal would not show.
std::string quoted(const std::string &bytes) {
    std::string out = "\"";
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

std::string whyNotOpened(const std::string &file) {
    // Without blocking: the name may have become a FIFO since it was looked at.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return "it cannot be read";
}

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

std::string attributeWords(uint8_t bits) {
    std::string words;
    for (const AttributeName &a : attributeNames) {
        if (!(bits & a.bit)) continue;
        if (!words.empty()) words += ", ";
        words += a.name;
    }
    return words;
}

std::string blockText(const ztk::summary::LayoutSummary &s, const ztk::summary::BlockSummary &b) {
    if (!b.present) return "none";
    std::string text;
    for (std::size_t i = 0; i < b.lines.size(); ++i) text += (i > 0 ? " / " : "") + quoted(b.lines[i]);
    std::string details;
    if (s.family == ztk::summary::Family::Gerbil) {
        details = "alignment " + quoted(std::string(1, b.alignment)) + ", style " + quoted(b.style);
    } else {
        details = "placement " + std::to_string(b.placement);
        if (b.attributes != 0) details += ", " + attributeWords(b.attributes);
        if (s.laterRelease)
            details += ", margins " + std::to_string(b.leftMargin) + " and " + std::to_string(b.rightMargin);
    }
    return text + " (" + details + ")";
}

std::string tabText(const ztk::summary::LayoutSummary &s) {
    if (s.rulerInText) return "set in the text";
    if (s.tabStops.empty()) return "none";
    std::string text;
    for (const ztk::summary::TabStopSummary &t : s.tabStops) {
        if (!text.empty()) text += ", ";
        text += std::to_string(t.column);
        if (t.decimal) text += " decimal";
    }
    return text;
}

std::string row(const char *label, const std::string &value) {
    char head[32];
    std::snprintf(head, sizeof head, "  %-14s", label);
    return head + value + "\n";
}

std::string blockJson(const ztk::summary::LayoutSummary &s, const ztk::summary::BlockSummary &b) {
    if (!b.present) return "null";
    std::string lines = "[";
    for (std::size_t i = 0; i < b.lines.size(); ++i) lines += (i > 0 ? "," : "") + jsonDocumentText(b.lines[i]);
    JsonObject o;
    o.raw("lines", lines + "]");
    if (s.family == ztk::summary::Family::Gerbil) {
        o.documentText("alignment", std::string(1, b.alignment)).documentText("style", b.style);
    } else {
        o.number("placement", b.placement).number("attributes", b.attributes);
    }
    o.number("leftMargin", b.leftMargin).number("rightMargin", b.rightMargin);
    return o.str();
}

std::string detectText(const std::string &file, const ztk::summary::LayoutSummary &s) {
    if (!s.opened) return file + ": cannot be read: " + whyNotOpened(file) + "\n";
    if (!s.recognised) return file + ": not a PFS document\n";

    std::string out = file + ": " + familyName(s.family) + " family, " + releaseName(s.laterRelease) + " release\n";
    if (s.family == ztk::summary::Family::Gerbil)
        out += row("signature", quoted(s.typeName) + ", release number " + std::to_string(s.releaseNumber));
    else
        out += row("type", quoted(s.typeName) + ", version " + quoted(s.versionText) +
                               (s.unlistedVersion ? " (unlisted: no version records)" : ""));
    if (!s.headerFits) out += row("header", "does not fit its family: " + s.misfit);
    out += row("margins", "left " + std::to_string(s.leftMargin) + ", right " + std::to_string(s.rightMargin) + " (" +
                              std::to_string(static_cast<int16_t>(s.rightMargin - s.leftMargin)) + " columns)");
    out += row("page", std::to_string(s.pageLength) + " lines" + (s.longPage ? " (long page)" : "") + ": top " +
                           std::to_string(s.topMargin) + ", bottom " + std::to_string(s.bottomMargin) + ", " +
                           std::to_string(s.textLines) + " lines of text");
    out += row("tab stops", tabText(s));
    out += row("block A", blockText(s, s.blockA));
    out += row("block B", blockText(s, s.blockB));
    if (s.family != ztk::summary::Family::Gerbil) {
        out += row("PWV", "number " + std::to_string(s.pwvNumber) + ", text " + quoted(s.pwvText));
        out += row("PDV", s.pdvText.empty() ? "none" : quoted(s.pdvText));
    }
    return out;
}

std::string detectJson(const std::string &file, const ztk::summary::LayoutSummary &s) {
    JsonObject o;
    o.path("file", file);
    if (!s.opened) return o.text("error", whyNotOpened(file)).str();
    o.flag("recognised", s.recognised);
    if (!s.recognised) return o.str();

    o.text("family", familyName(s.family)).text("release", releaseName(s.laterRelease));
    o.documentText("type", s.typeName);
    if (s.family == ztk::summary::Family::Gerbil)
        o.number("releaseNumber", s.releaseNumber);
    else
        o.documentText("version", s.versionText).flag("unlistedVersion", s.unlistedVersion);
    o.flag("headerFits", s.headerFits);
    if (!s.headerFits) o.text("misfit", s.misfit);
    o.number("leftMargin", s.leftMargin).number("rightMargin", s.rightMargin);
    o.number("pageLength", s.pageLength).number("topMargin", s.topMargin).number("bottomMargin", s.bottomMargin);
    o.number("textLines", s.textLines).flag("longPage", s.longPage);
    if (s.rulerInText) {
        o.null("tabStops");
    } else {
        std::string tabs = "[";
        for (std::size_t i = 0; i < s.tabStops.size(); ++i)
            tabs += (i > 0 ? "," : "") +
                    JsonObject().number("column", s.tabStops[i].column).flag("decimal", s.tabStops[i].decimal).str();
        o.raw("tabStops", tabs + "]");
    }
    o.raw("blockA", blockJson(s, s.blockA)).raw("blockB", blockJson(s, s.blockB));
    if (s.family != ztk::summary::Family::Gerbil) {
        o.number("pwvNumber", s.pwvNumber).documentText("pwvText", s.pwvText);
        if (s.pdvText.empty())
            o.null("pdvText");
        else
            o.documentText("pdvText", s.pdvText);
    }
    return o.str();
}

}  // namespace

int runDetect(const std::vector<std::string> &files, bool json) {
    int code = 0;
    for (const std::string &file : files) {
        // What is not a regular file is not opened: the open of a FIFO would wait for a writer.
        if (const InputKind kind = inputKind(file); refusedKind(kind)) {
            const std::string words = refusedKindWords(kind);
            writeStandardOutput(json ? JsonObject().path("file", file).text("error", words).str() + "\n"
                                     : file + ": " + words + "\n");
            code = 1;
            continue;
        }
        const ztk::summary::LayoutSummary summary = ztk::summary::summariseLayout(file);
        writeStandardOutput(json ? detectJson(file, summary) + "\n" : detectText(file, summary));
        if (!summary.opened) code = 1;
    }
    return code;
}

int runDump(const std::string &file, bool json) {
    InterruptWatch watch;
    StreamInput input;
    if (int cause = 0; !input.open(file, cause)) {
        std::fprintf(stderr, "ztkf dump: %s cannot be read: %s\n", file.c_str(), std::strerror(cause));
        return 1;
    }
    const std::string name = file == "-" ? "standard input" : file;
    StreamFindings findings;
    switch (passStream("ztkf dump", name, input, json ? Form::Json : Form::Readable, watch, findings)) {
    case PassEnd::Done: break;
    case PassEnd::Interrupted: return watch.exitCode();
    case PassEnd::Failed: return 1;
    }
    if (findings.seenAny && !findings.beginsWithDid)
        std::fprintf(stderr, "ztkf dump: %s does not begin with a DID record; it may be no converted stream "
                             "(ztkf show converts a PFS document and shows its stream)\n", name.c_str());
    if (findings.malformed) {
        std::fprintf(stderr, "ztkf dump: %s is malformed at offset %zu: %s\n", name.c_str(), findings.errorOffset,
                     findings.errorMessage.c_str());
        return 1;
    }
    return 0;
}

int runShow(const std::string &input, bool json, Format format, CodePage codePage) {
    if (const InputKind kind = inputKind(input); refusedKind(kind)) {
        std::fprintf(stderr, "%s: %s\n", input.c_str(), refusedKindWords(kind).c_str());
        return 1;
    }
    InterruptWatch watch;
    std::error_code ec;
    const std::string directory = std::filesystem::temp_directory_path(ec).string();
    TemporaryOutput temporary;
    std::string error;
    if (int cause = 0; !temporary.create(directory, nameOf(input), S_IRUSR | S_IWUSR, cause)) {
        const std::string advice = temporaryAdvice(cause);
        std::fprintf(stderr, "ztkf show: cannot make a temporary file in %s: %s%s%s\n", directory.c_str(),
                     std::strerror(cause), advice.empty() ? "" : "; ", advice.c_str());
        return 1;
    }
    const FilterAnswer answer = callFilter(input, temporary.path(), "", ProgressRoute{nullptr, 0, &watch.flag()});
    if (answer.cancelled) return watch.exitCode();
    if (answer.status != 0 && answer.status != 5) {
        const Explanation e = explainFailure(answer.status, ztk::summary::summariseLayout(input), input);
        std::fprintf(stderr, "%s: %s (status %d)%s%s\n", input.c_str(), e.what.c_str(), answer.status,
                     e.advice.empty() ? "" : "; ", e.advice.c_str());
        return 1;
    }
    if (format == Format::Stream) {
        // Read as it is shown: a stream many times the size of its document never stands whole in memory.
        StreamInput converted;
        if (int cause = 0; !converted.open(temporary.path(), cause)) {
            std::fprintf(stderr, "ztkf show: the converted stream cannot be read back: %s\n", std::strerror(cause));
            return 1;
        }
        temporary.discard();  // its name goes at once; the open file stays readable
        StreamFindings findings;
        switch (passStream("ztkf show", "the converted stream", converted, json ? Form::Json : Form::Readable, watch,
                           findings)) {
        case PassEnd::Done: break;
        case PassEnd::Interrupted: return watch.exitCode();
        case PassEnd::Failed: return 1;
        }
    } else {
        if (isBinary(format) && ::isatty(STDOUT_FILENO)) {
            std::fprintf(stderr, "ztkf show: the %s export is a binary file; send it to a file (> NAME) or use convert\n",
                         formatName(format));
            return 2;
        }
        ExportOptions options;
        options.codePage = codePage;
        options.cancel = &watch.flag();
        ExportReport report;
        const bool exportedOk = exportFileTo(temporary.path(), STDOUT_FILENO, format, options, report);
        for (const std::string &w : report.warnings)
            std::fprintf(stderr, "%s: warning: %s\n", input.c_str(), w.c_str());
        if (report.cancelled) return watch.exitCode();
        if (!exportedOk) {
            std::fprintf(stderr, "ztkf show: cannot export as %s: %s\n", formatName(format), report.failure.c_str());
            return 1;
        }
        if (const std::string lost = lossWords(report.losses); !lost.empty())
            std::fprintf(stderr, "%s: warning: the %s export cannot carry %s\n", input.c_str(), formatName(format),
                         lost.c_str());
    }
    if (answer.status == 5)
        std::fprintf(stderr, "%s: %s (status 5); %s\n", input.c_str(), statusWhat(5).c_str(),
                     statusAdvice(5).c_str());
    return 0;
}

}  // namespace ztkf
