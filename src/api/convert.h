// The conversion of the interface with the engine's platform hooks, for the tests.
#pragma once

#include "io/stream_state.h"
#include "ztk08f/ztk.h"

namespace ztk::api {

// ztk_convert, with the hooks of the engine's conversion when they are given; their counters
// are filled in as convertDocument fills them. countProperties: ztk_convert_with_properties.
ztk_status convert(const ztk_input *input, const ztk_output *output, const ztk_options *options, ztk_report **report,
                   PlatformHooks *hooks, bool countProperties = false);

}  // namespace ztk::api
