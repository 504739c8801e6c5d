// What the statuses of a conversion and the releases of a document are called in messages.
#pragma once

#include <string>

#include "host/library_call.h"

namespace ztkf {

// What happened, in words ("not a PFS document of a recognised family").
std::string statusWhat(int status);
// What to do about it; empty when nothing needs doing.
std::string statusAdvice(int status);

// What a failed conversion of input means for that file, told apart by what its header says:
// a status 9 of a recognised document is a damaged one, not a stranger.
struct Explanation {
    std::string what, advice;
};
Explanation explainFailure(int status, const Identified &identified, const std::string &input);

// "first" or "later".
const char *releaseName(bool laterRelease);

}  // namespace ztkf
