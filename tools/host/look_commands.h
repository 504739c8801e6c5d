// The commands that look into files: show (a document's stream), dump (a stream), detect (a header).
#pragma once

#include <string>
#include <vector>

#include "ztk08f/ztk.h"

namespace ztkf {

// Each returns the process's exit code.
// show prints the readable stream, or with a format other than the stream its export.
int runShow(const std::string &input, bool json, int format = ZTK_FORMAT_STREAM, const std::string &codePage = "CP437");
// dump reads its input (a file, a FIFO, a device; "-" for standard input) as it comes, holding
// little of it; a signal ends it with 128 + its number.
int runDump(const std::string &file, bool json);
int runDetect(const std::vector<std::string> &files, bool json);

}  // namespace ztkf
