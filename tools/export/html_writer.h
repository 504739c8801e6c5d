// Writes a document as one self-contained HTML5 file with its style sheet.
#pragma once

#include <string>

#include "export/document.h"

namespace ztkf {

// One <section class="page"> per page: running block A as its <header>, the paragraphs as <p>,
// running block B as its <footer>; later pages break before them in print. Widths, margins and
// indents are in ch of a monospaced font, so columns stay where the document had them.
std::string writeHtml(const Document &doc);

}  // namespace ztkf
