// The commands that look into files: show (a document's stream), dump (a stream), detect (a header).
#pragma once

#include <string>
#include <vector>

namespace ztkf {

// Each returns the process's exit code.
int runShow(const std::string &input, bool json);
int runDump(const std::string &file, bool json);  // "-" reads standard input
int runDetect(const std::vector<std::string> &files, bool json);

}  // namespace ztkf
