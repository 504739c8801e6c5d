// The conversion driver: set-up, the first line, the main loop's call, tear-down, status.
#pragma once

#include <string>
#include <vector>

#include "entry/conversion_state.h"

namespace ztk {

// Opens the output once the input is recognised: a handle, or -1.
using OutputOpener = int (*)(ConversionState &st, void *context);

// The conversion of the input open in st.inputHandle, standing at its start, with the options
// and progress already set: recognition, the output from openOutput, the text, the tear-down.
StatusCode convertInput(ConversionState &st, OutputOpener openOutput, void *context);

// The whole conversion of the document named by arguments[1].
StatusCode runConversion(ConversionState &st, int count, char **arguments);

// The argument vector of a call: "", the input path, "/V" and the version text ("0" when
// empty), "/B", and "/T=" with the target name when there is one.
std::vector<std::string> buildArguments(const std::string &inputPath, const std::string &targetName,
                                        const std::string &versionText);

// The hooks a test gives a conversion, taken into its state; and given back after it, with the
// counters filled in and everything the state held released.
void takeHooks(ConversionState &st, const PlatformHooks *hooks);
void giveHooksBack(ConversionState &st, PlatformHooks *hooks);

// ZTKF with platform hooks for tests; ZTKF itself is convertDocument with default hooks.
StatusCode convertDocument(const char *inputPath, const char *targetName, const char *versionText,
                           ProgressCallback callback, PlatformHooks *hooks = nullptr);

}  // namespace ztk
