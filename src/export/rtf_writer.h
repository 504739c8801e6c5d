// Writes a document as RTF 1.x that word processors open.
#pragma once

#include <memory>

#include "export/document_writer.h"

namespace ztkf {

// Letter-sized paper with the document's margins and page length, in a monospaced font at ten
// characters an inch and six lines an inch; paragraphs with their alignment, indents and tab
// stops (decimal ones as \tqdec), character attributes, running blocks A and B as header and
// footer with a PAGE field, and a page break before the first paragraph of each later page.
std::unique_ptr<DocumentWriter> makeRtfWriter(OutputSink &out, LossCounts &losses);

}  // namespace ztkf
