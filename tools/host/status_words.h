// What the statuses of a conversion and the families of a document are called in messages.
#pragma once

#include <string>

#include "summary/ztk_summary.h"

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
Explanation explainFailure(int status, const ztk::summary::LayoutSummary &summary, const std::string &input);

// The family as scripts see it: "WRD", "TYPE3" or "GERBIL".
const char *familyName(ztk::summary::Family family);
// "first" or "later".
const char *releaseName(bool laterRelease);

}  // namespace ztkf
