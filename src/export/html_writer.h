// Writes a document as one self-contained HTML file that browsers and word processors lay out alike.
#pragma once

#include <memory>

#include "export/document_writer.h"

namespace ztkf {

// The document flat in the body, the way both browsers and word processors lay it out: one <div>
// per paragraph, or per line where tab steps make columns, and a <p> that breaks the page for the
// first line of every page after the first. Running blocks stand as lines at the head and foot of
// each page. A monospaced font of ten characters an inch and lines of six an inch keep columns
// and lines where the document had them; lengths are in inches of ten columns each.
std::unique_ptr<DocumentWriter> makeHtmlWriter(OutputSink &out, LossCounts &losses);

}  // namespace ztkf
