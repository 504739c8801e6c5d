// What the format reading works with: the byte layer below it and the format's own parts.
#pragma once

#include <cstddef>

#include "io/stream_state.h"
#include "pfs/header/layout_state.h"
#include "pfs/lines/line_state.h"
#include "pfs/text/text_state.h"

namespace ztk {

// The work buffer the driver hands to the line starts and the control handlers.
constexpr std::size_t WORK_BUFFER_SIZE = 2048;

// A routine of the format takes this where it reads or writes bytes as well as format state;
// one that needs only a part takes that part.
struct DocumentState : StreamState, LayoutState, LineState, TextState {};

}  // namespace ztk
