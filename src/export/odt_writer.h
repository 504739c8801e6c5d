// Writes a document as an OpenDocument text file, a ZIP of XML parts made in one pass.
#pragma once

#include <memory>

#include "export/document_writer.h"

namespace ztkf {

// The page size and margins of the document, a monospaced font at ten characters an inch;
// paragraphs with their alignment, indents, line spacing and tab stops (decimal ones aligned on
// the point); character attributes; running blocks A and B as the header and footer of every
// page with a page-number field; a page break before the first paragraph of each later page.
// content.xml goes out paragraph by paragraph and names its styles; styles.xml, which follows
// it in the archive, declares them. Distinct paragraph styles are capped: past the cap a
// paragraph takes a plain style of its alignment and its tab stops, indents and spacing count
// as lost.
std::unique_ptr<DocumentWriter> makeOdtWriter(OutputSink &out, LossCounts &losses);

}  // namespace ztkf
