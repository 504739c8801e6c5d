// What the statuses of a conversion and the families of a document are called in messages.
#pragma once

#include <string>

#include "pfs/header/layout_summary.h"

namespace ztkf {

// What happened, in words ("not a PFS document of a recognised family").
std::string statusWhat(int status);
// What to do about it; empty when nothing needs doing.
std::string statusAdvice(int status);

// The family as scripts see it: "WRD", "TYPE3" or "GERBIL".
const char *familyName(ztk::DocFamily family);
// "first" or "later".
const char *releaseName(bool laterRelease);

}  // namespace ztkf
