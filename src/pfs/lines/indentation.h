// Indentation announced as tab steps or as a temporary margin, with inserted stops.
#pragma once

#include <cstdint>

#include "pfs/document_state.h"

namespace ztk {

StatusCode writeIndentation(DocumentState &st);
int nextTabSegment(DocumentState &st);  // 0 a segment, -1 the walk is over
StatusCode insertIndentStop(DocumentState &st);
StatusCode rewriteTabTable(DocumentState &st);

}  // namespace ztk
