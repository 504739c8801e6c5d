// Writes a document as one self-contained HTML5 file with its style sheet.
#pragma once

#include <memory>

#include "export/document_writer.h"

namespace ztkf {

// One <section class="page"> per page: running block A as its <header>, the paragraphs as <p>,
// running block B as its <footer>; later pages break before them in print. Widths, margins and
// indents are in ch of a monospaced font, so columns stay where the document had them.
std::unique_ptr<DocumentWriter> makeHtmlWriter(OutputSink &out, LossCounts &losses);

}  // namespace ztkf
