// Lays a document out as plain UTF-8 text, page by page.
#pragma once

#include <string>

#include "export/document.h"

namespace ztkf {

// Paragraphs reflowed to their line width and aligned by padding with blanks; tabs expanded to
// the stops; running block A above and block B below the text of each page, each set off by an
// empty line; a form feed between pages. Column 0 of the text is the document's left margin.
std::string writeText(const Document &doc);

}  // namespace ztkf
