// Runs an export of a converted stream from its file into a file or standard output.
#pragma once

#include <string>

#include "export/export.h"

namespace ztkf {

// Reads the stream at streamPath as it is exported into the file at outputPath, which is
// emptied first. False with report.failure (or report.cancelled) telling why.
bool exportFile(const std::string &streamPath, const std::string &outputPath, Format format,
                const ExportOptions &options, ExportReport &report);
// The same to an open descriptor, which stays open.
bool exportFileTo(const std::string &streamPath, int output, Format format, const ExportOptions &options,
                  ExportReport &report);

// "bold 3, underline 1, printer codes 2": what the export could not carry; "" for nothing.
std::string lossWords(const LossCounts &losses);

}  // namespace ztkf
