// show, dump and detect: a document's stream, any stream, and what a document's header holds.
#include "host/look_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "host/filter_call.h"
#include "host/input_kind.h"
#include "host/interrupt_watch.h"
#include "host/json_writer.h"
#include "host/output_files.h"
#include "host/status_words.h"
#include "pfs/header/layout_summary.h"
#include "stream/readable_form.h"
#include "stream/stream_reader.h"

namespace ztkf {
namespace {

bool readWhole(const std::string &path, std::string &bytes, std::string &error) {
    if (path == "-") {
        std::ostringstream all;
        all << std::cin.rdbuf();
        bytes = all.str();
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "reading failed";
        return false;
    }
    return true;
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
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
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

std::string blockText(const ztk::LayoutSummary &s, const ztk::BlockSummary &b) {
    if (!b.present) return "none";
    std::string text;
    for (std::size_t i = 0; i < b.lines.size(); ++i) text += (i > 0 ? " / " : "") + quoted(b.lines[i]);
    std::string details;
    if (s.family == ztk::FAMILY_GERBIL) {
        details = "alignment " + quoted(std::string(1, b.alignment)) + ", style " + quoted(b.style);
    } else {
        details = "placement " + std::to_string(b.placement);
        if (b.attributes != 0) details += ", " + attributeWords(b.attributes);
        if (s.laterRelease)
            details += ", margins " + std::to_string(b.leftMargin) + " and " + std::to_string(b.rightMargin);
    }
    return text + " (" + details + ")";
}

std::string tabText(const ztk::LayoutSummary &s) {
    if (s.rulerInText) return "set in the text";
    if (s.tabStops.empty()) return "none";
    std::string text;
    for (const ztk::TabStopSummary &t : s.tabStops) {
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

std::string blockJson(const ztk::LayoutSummary &s, const ztk::BlockSummary &b) {
    if (!b.present) return "null";
    std::string lines = "[";
    for (std::size_t i = 0; i < b.lines.size(); ++i) lines += (i > 0 ? "," : "") + jsonDocumentText(b.lines[i]);
    JsonObject o;
    o.raw("lines", lines + "]");
    if (s.family == ztk::FAMILY_GERBIL) {
        o.documentText("alignment", std::string(1, b.alignment)).documentText("style", b.style);
    } else {
        o.number("placement", b.placement).number("attributes", b.attributes);
    }
    o.number("leftMargin", b.leftMargin).number("rightMargin", b.rightMargin);
    return o.str();
}

std::string detectText(const std::string &file, const ztk::LayoutSummary &s) {
    if (!s.opened) return file + ": cannot be read: " + whyNotOpened(file) + "\n";
    if (!s.recognised) return file + ": not a PFS document\n";

    std::string out = file + ": " + familyName(s.family) + " family, " + releaseName(s.laterRelease) + " release\n";
    if (s.family == ztk::FAMILY_GERBIL)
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
    if (s.family != ztk::FAMILY_GERBIL) {
        out += row("PWV", "number " + std::to_string(s.pwvNumber) + ", text " + quoted(s.pwvText));
        out += row("PDV", s.pdvText.empty() ? "none" : quoted(s.pdvText));
    }
    return out;
}

std::string detectJson(const std::string &file, const ztk::LayoutSummary &s) {
    JsonObject o;
    o.path("file", file);
    if (!s.opened) return o.text("error", whyNotOpened(file)).str();
    o.flag("recognised", s.recognised);
    if (!s.recognised) return o.str();

    o.text("family", familyName(s.family)).text("release", releaseName(s.laterRelease));
    o.documentText("type", s.typeName);
    if (s.family == ztk::FAMILY_GERBIL)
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
    if (s.family != ztk::FAMILY_GERBIL) {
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
        const ztk::LayoutSummary summary = ztk::summariseLayout(file);
        writeStandardOutput(json ? detectJson(file, summary) + "\n" : detectText(file, summary));
        if (!summary.opened) code = 1;
    }
    return code;
}

int runDump(const std::string &file, bool json) {
    std::string bytes, error;
    if (!readWhole(file, bytes, error)) {
        std::fprintf(stderr, "ztkf dump: %s cannot be read: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    const std::vector<StreamItem> items = parseStream(bytes);
    for (const StreamItem &item : items) writeStandardOutput(json ? jsonItem(item) : readableItem(item));
    std::fflush(stdout);

    const std::string name = file == "-" ? "standard input" : file;
    if (!items.empty() && !(items[0].kind == ItemKind::Record && items[0].code == "DID"))
        std::fprintf(stderr, "ztkf dump: %s does not begin with a DID record; it may be no converted stream "
                             "(ztkf show converts a PFS document and shows its stream)\n", name.c_str());
    for (const StreamItem &item : items) {
        if (item.kind != ItemKind::Error) continue;
        std::fprintf(stderr, "ztkf dump: %s is malformed at offset %zu: %s\n", name.c_str(), item.offset,
                     item.text.c_str());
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
        const Explanation e = explainFailure(answer.status, ztk::summariseLayout(input), input);
        std::fprintf(stderr, "%s: %s (status %d)%s%s\n", input.c_str(), e.what.c_str(), answer.status,
                     e.advice.empty() ? "" : "; ", e.advice.c_str());
        return 1;
    }
    std::string bytes;
    if (!readWhole(temporary.path(), bytes, error)) {
        std::fprintf(stderr, "ztkf show: the converted stream cannot be read back: %s\n", error.c_str());
        return 1;
    }
    temporary.discard();
    if (format == Format::Stream) {
        writeStandardOutput(json ? jsonForm(bytes) : readableForm(bytes));
    } else {
        std::string exported;
        std::vector<std::string> warnings;
        const bool exportedOk = exportStream(bytes, format, ExportOptions{codePage}, exported, warnings);
        for (const std::string &w : warnings) std::fprintf(stderr, "%s: warning: %s\n", input.c_str(), w.c_str());
        if (!exportedOk) return 1;
        writeStandardOutput(exported);
    }
    std::fflush(stdout);
    if (answer.status == 5)
        std::fprintf(stderr, "%s: %s (status 5); %s\n", input.c_str(), statusWhat(5).c_str(),
                     statusAdvice(5).c_str());
    return 0;
}

}  // namespace ztkf
