// The exports of an intermediate stream: the stream itself and each format a reader opens today.
#include "export/export.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "export/document_reader.h"
#include "export/docx_writer.h"
#include "export/html_writer.h"
#include "export/letters.h"
#include "export/markdown_writer.h"
#include "export/odt_writer.h"
#include "export/rtf_writer.h"
#include "export/text_writer.h"
#include "stream/stream_reader.h"

namespace ztkf {

namespace {

using WriterMaker = std::unique_ptr<DocumentWriter> (*)(OutputSink &, LossCounts &);

// One row ties a format to everything the lookups below need. A null makeWriter, not the value
// Format::Stream, is what exportFormats and the Exporter test to tell the raw stream apart.
struct FormatEntry {
    Format format;
    const char *name;
    const char *extension;
    WriterMaker makeWriter;  // none for the stream, which goes out as it is
    bool binary;
};

// format          name    extension  writer          binary
constexpr FormatEntry formatTable[] = {
    {Format::Stream, "int", ".int", nullptr, false},
    {Format::Text, "text", ".txt", makeTextWriter, false},
    {Format::Html, "html", ".html", makeHtmlWriter, false},
    {Format::Rtf, "rtf", ".rtf", makeRtfWriter, false},
    {Format::Markdown, "markdown", ".md", makeMarkdownWriter, false},
    {Format::Odt, "odt", ".odt", makeOdtWriter, true},
    {Format::Docx, "docx", ".docx", makeDocxWriter, true},
};

// Each enumerator has a row, so the fallback to the first one, the stream, serves only a value
// outside the enumeration.
const FormatEntry &entryOf(Format format) {
    for (const FormatEntry &row : formatTable)
        if (row.format == format) return row;
    return formatTable[0];
}

// A record part of a broken stream may be of any length: beyond this it waits in a file.
constexpr std::size_t PART_MEMORY = 1 << 20;
// Also the spacing of the cancel checks in exportDescriptor, which come once per read.
constexpr std::size_t READ_BYTES = 256 * 1024;

}  // namespace

// A format goes by its name or by its extension without the dot ("md", "txt"), case aside.
std::optional<Format> parseFormat(std::string_view name) {
    // Both spellings lead to one row: "markdown" matches the name, and "md" matches ".md" once
    // substr(1) has dropped the dot.
    for (const FormatEntry &row : formatTable)
        if (sameLetters(name, row.name) || sameLetters(name, std::string_view(row.extension).substr(1))) return row.format;
    return std::nullopt;
}

const char *formatName(Format format) { return entryOf(format).name; }
const char *formatExtension(Format format) { return entryOf(format).extension; }
bool isBinary(Format format) { return entryOf(format).binary; }

std::vector<Format> exportFormats() {
    std::vector<Format> formats;
    for (const FormatEntry &row : formatTable)
        if (row.makeWriter) formats.push_back(row.format);
    return formats;
}

std::string formatNames() {
    std::string names;
    // The separator goes before each name but the first, so none trails: "int", then "int, text".
    for (const FormatEntry &row : formatTable) names += (names.empty() ? "" : ", ") + std::string(row.name);
    return names;
}

std::optional<Format> formatOfName(std::string_view path) {
    // Searching for the slash as well keeps a dot in a directory name from counting:
    // "notes.d/letter" stops at the slash and has no extension, while "a.b.txt" gives ".txt".
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string_view::npos || path[dot] != '.') return std::nullopt;
    const std::string_view extension = path.substr(dot);
    for (const FormatEntry &row : formatTable)
        if (sameLetters(extension, row.extension)) return row.format;
    return std::nullopt;
}

// Builds the chain from its far end, because each stage takes a reference to the one it feeds:
// parser to reader to writer to out. Both out and report are kept by reference and must outlive
// the exporter.
Exporter::Exporter(Format format, const ExportOptions &options, OutputSink &out, ExportReport &report)
    : out_(out), report_(report) {
    const FormatEntry &entry = entryOf(format);
    // The stream needs no decoder, so a bad code page cannot fail it. parser_ stays null, which
    // feed and finish take as the sign to pass bytes straight through.
    if (!entry.makeWriter) {
        usable_ = true;
        return;
    }
    decoder_ = std::make_unique<CodePageDecoder>(options.codePage);
    if (!decoder_->usable()) {
        report_.failure = decoder_->problem();
        return;
    }
    usable_ = true;
    writer_ = entry.makeWriter(out, report_.losses);
    reader_ = std::make_unique<DocumentReader>(*decoder_, *writer_, report_.losses, report_.warnings);
    parser_ = std::make_unique<StreamParser>(*reader_, PART_MEMORY, options.tempDirectory);
    if (options.referencePaths) {
        writer_->useReferencePaths();
        reader_->useReferencePaths();
        parser_->useReferencePaths();
    }
}

// Defined here because the header only declares DocumentReader and StreamParser, and unique_ptr
// needs the complete types to delete them.
Exporter::~Exporter() = default;

void Exporter::feed(std::string_view bytes) {
    if (!usable_) return;
    if (!parser_) {
        out_.put(bytes);
        return;
    }
    parser_->feed(bytes);
}

bool Exporter::finish() {
    if (!usable_) return false;
    if (parser_) {
        // The parser must finish before the reader, which ends the document. If the parser failed,
        // the document is left unended and the output unflushed.
        parser_->finish();
        if (!parser_->failure().empty()) {
            report_.failure = "a record part could not be kept: " + parser_->failure();
            return false;
        }
        reader_->finish();
        // The first failure recorded is kept; later ones do not replace it.
        if (report_.failure.empty()) report_.failure = writer_->failure();
    }
    if (!out_.flush()) {
        if (report_.failure.empty()) report_.failure = out_.problem();
        return false;
    }
    // A flush that succeeds is not enough: a failure noted earlier still makes the result false.
    return report_.failure.empty();
}

bool exportDescriptor(int fd, Format format, const ExportOptions &options, OutputSink &out, ExportReport &report) {
    Exporter exporter(format, options, out, report);
    if (!exporter.usable()) return false;
    std::string buffer(READ_BYTES, '\0');
    for (;;) {
        if (options.cancel && options.cancel->load()) {
            report.cancelled = true;
            report.failure = "cancelled";
            return false;
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // Retrying from the top of the loop checks the cancel flag again after a signal.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            report.failure = std::string("the stream cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        exporter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        // Stops at the first failed write instead of reading the rest of the input for nothing.
        if (out.failed()) {
            report.failure = out.problem();
            return false;
        }
    }
    return exporter.finish();
}

bool exportStream(const std::string &stream, Format format, const ExportOptions &options, std::string &out,
                  std::vector<std::string> &warnings) {
    out.clear();
    ExportReport report;
    bool done = false;
    {
        // The inner scope destroys the exporter and the sink, which refers to out, before out may
        // be cleared below.
        StringSink sink(out);
        Exporter exporter(format, options, sink, report);
        exporter.feed(stream);
        done = exporter.finish();
    }
    // Appended after whatever the caller's list already holds, with the failure last.
    for (std::string &w : report.warnings) warnings.push_back(std::move(w));
    if (!done) {
        out.clear();
        if (!report.failure.empty()) warnings.push_back(report.failure);
    }
    return done;
}

}  // namespace ztkf
