// The exports of an intermediate stream: the stream itself, plain text, HTML and RTF.
#include "export/export.h"

#include "export/document_reader.h"
#include "export/html_writer.h"
#include "export/letters.h"
#include "export/rtf_writer.h"
#include "export/text_writer.h"

namespace ztkf {

namespace {

using DocumentWriter = std::string (*)(const Document &);

struct FormatEntry {
    Format format;
    const char *name;
    const char *extension;
    DocumentWriter writer;  // none for the stream, which goes out as it is
};

// format          name    extension  writer
constexpr FormatEntry formatTable[] = {
    {Format::Stream, "int", ".int", nullptr},
    {Format::Text, "text", ".txt", writeText},
    {Format::Html, "html", ".html", writeHtml},
    {Format::Rtf, "rtf", ".rtf", writeRtf},
};

// A value that no row holds falls back to the first row, so the Stream row has to stay first.
const FormatEntry &entryOf(Format format) {
    for (const FormatEntry &row : formatTable)
        if (row.format == format) return row;
    return formatTable[0];
}

}  // namespace

std::optional<Format> parseFormat(std::string_view name) {
    for (const FormatEntry &row : formatTable)
        if (name == row.name) return row.format;
    return std::nullopt;
}

const char *formatName(Format format) { return entryOf(format).name; }
const char *formatExtension(Format format) { return entryOf(format).extension; }

std::optional<Format> formatOfName(std::string_view path) {
    // Searching for the last dot or slash together tells an extension from a dot in a folder name:
    // "out.d/report" finds the slash and gives none, while "report.old.HTML" finds the last dot
    // and gives Html.
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string_view::npos || path[dot] != '.') return std::nullopt;
    const std::string_view extension = path.substr(dot);
    for (const FormatEntry &row : formatTable)
        if (sameLetters(extension, row.extension)) return row.format;
    return std::nullopt;
}

bool exportStream(const std::string &stream, Format format, const ExportOptions &options, std::string &out,
                  std::vector<std::string> &warnings) {
    // Emptied before anything can fail, so a false return leaves no earlier output behind. For the
    // same reason out must not be the same string as stream.
    out.clear();
    const FormatEntry &entry = entryOf(format);
    // The stream is copied before a decoder is made, so this format depends on no code page and
    // adds no warnings.
    if (!entry.writer) {
        out = stream;
        return true;
    }
    const CodePageDecoder decoder(options.codePage);
    if (!decoder.usable()) {
        warnings.push_back(decoder.problem());
        return false;
    }
    out = entry.writer(readDocument(stream, decoder, warnings));
    return true;
}

}  // namespace ztkf
