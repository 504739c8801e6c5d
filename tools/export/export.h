// The exports of an intermediate stream: the stream itself, plain text, HTML and RTF.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/code_page.h"

namespace ztkf {

enum class Format { Stream, Text, Html, Rtf };

struct ExportOptions {
    CodePage codePage = CodePage::CP437;  // of the bytes 0x80 to 0xFF in the document's text
};

// "int" (the stream as it is), "text", "html", "rtf".
std::optional<Format> parseFormat(std::string_view name);
const char *formatName(Format format);
// The extension of an output file in the format, with its dot: ".int", ".txt", ".html", ".rtf".
const char *formatExtension(Format format);
// The format whose extension the path ends with (case aside); none for another or no extension.
std::optional<Format> formatOfName(std::string_view path);

// Turns stream into the format. Problems in the stream (unknown or malformed records, bytes the
// code page has no character for) add lines "offset N: what" to warnings and never stop the
// export. False, with out empty and a warning that says why, only when the code page cannot be
// had from iconv.
bool exportStream(const std::string &stream, Format format, const ExportOptions &options, std::string &out,
                  std::vector<std::string> &warnings);

}  // namespace ztkf
