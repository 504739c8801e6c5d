// The exports of an intermediate stream: the stream itself and each format a reader opens today.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/code_page.h"
#include "export/document_writer.h"
#include "export/output_sink.h"

namespace ztkf {

enum class Format { Stream, Text, Html, Rtf, Markdown, Odt, Docx };

struct ExportOptions {
    CodePage codePage = CodePage::CP437;  // of the bytes 0x80 to 0xFF in the document's text
    // Checked between pieces of the stream: once set, the export stops and says it was cancelled.
    const std::atomic<bool> *cancel = nullptr;
    // The byte-at-a-time reference paths instead of the fast ones (tests hold one to the other).
    bool referencePaths = false;
    // Where a long record part of a broken stream waits; "" is the system's temporary directory.
    std::string tempDirectory;
};

// "int" (the stream as it is), "text", "html", "rtf", "markdown", "odt", "docx", or the extension
// of a format without its dot ("txt", "md").
std::optional<Format> parseFormat(std::string_view name);
const char *formatName(Format format);
// The extension of an output file in the format, with its dot: ".int", ".txt", ".html", ".md", ...
const char *formatExtension(Format format);
// The format whose extension the path ends with (case aside); none for another or no extension.
std::optional<Format> formatOfName(std::string_view path);
// Bytes that are no text for a terminal.
bool isBinary(Format format);
// Every format but the stream itself, in the order of the table.
std::vector<Format> exportFormats();
// "int, text, html, ...": the names --to takes, for help and messages.
std::string formatNames();

// What an export met: problems in the stream ("offset N: what"), what the format could not
// carry, and why it failed when it did.
struct ExportReport {
    std::vector<std::string> warnings;
    LossCounts losses;
    std::string failure;
    bool cancelled = false;
};

class DocumentReader;
class StreamParser;

// Turns a stream fed in pieces of any size into the format, writing as it goes: memory is
// bounded by the largest paragraph, not by the document. Problems in the stream never stop it.
class Exporter {
public:
    Exporter(Format format, const ExportOptions &options, OutputSink &out, ExportReport &report);
    ~Exporter();
    Exporter(const Exporter &) = delete;
    Exporter &operator=(const Exporter &) = delete;

    // False, with report.failure saying why, when the code page cannot be had from iconv.
    bool usable() const { return usable_; }
    void feed(std::string_view bytes);
    // Ends the document and flushes the output; false, with report.failure saying why, when
    // the export could not be made or the output failed.
    bool finish();

private:
    OutputSink &out_;
    ExportReport &report_;
    bool usable_ = false;
    std::unique_ptr<CodePageDecoder> decoder_;
    std::unique_ptr<DocumentWriter> writer_;
    std::unique_ptr<DocumentReader> reader_;
    std::unique_ptr<StreamParser> parser_;
};

// Exports the stream read from fd to its end. False, with report.failure (or report.cancelled)
// telling why, when it could not be read, exported or written.
bool exportDescriptor(int fd, Format format, const ExportOptions &options, OutputSink &out, ExportReport &report);

// The whole stream at once, into a string. False, with out empty and the last warning saying
// why, when the code page cannot be had from iconv.
bool exportStream(const std::string &stream, Format format, const ExportOptions &options, std::string &out,
                  std::vector<std::string> &warnings);

}  // namespace ztkf
