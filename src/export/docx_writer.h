// Writes a document as an Office Open XML word-processing package (.docx).
#pragma once

#include <memory>

#include "export/document_writer.h"

namespace ztkf {

// The document's page size, margins and page length in a monospaced font at ten characters an
// inch; paragraphs with their alignment, indents, line spacing and tab stops (decimal ones
// included), character attributes, running blocks A and B as header and footer with a PAGE
// field, and a page break before the first paragraph of each later page. The package is written
// in one pass: the body goes into its ZIP entry paragraph by paragraph, and the parts that
// depend on the layout alone follow it.
std::unique_ptr<DocumentWriter> makeDocxWriter(OutputSink &out, LossCounts &losses);

}  // namespace ztkf
