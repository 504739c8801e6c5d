// Lays a document out as plain UTF-8 text, page by page.
#pragma once

#include <memory>

#include "export/document_writer.h"

namespace ztkf {

// Paragraphs reflowed to their line width and aligned by padding with blanks; tabs expanded to
// the stops; running block A above and block B below the text of each page, each set off by an
// empty line; a form feed between pages. Column 0 of the text is the document's left margin.
// Character attributes are lost.
std::unique_ptr<DocumentWriter> makeTextWriter(OutputSink &out, LossCounts &losses);

}  // namespace ztkf
