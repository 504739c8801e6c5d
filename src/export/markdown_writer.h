// Writes a document as CommonMark: paragraphs, headings, bold and italic.
#pragma once

#include <memory>

#include "export/document_writer.h"

namespace ztkf {

// One Markdown paragraph per paragraph, its lines kept as soft breaks; a single centred line
// that is bold throughout becomes a heading, "#" for the first and "##" for the others. Bold
// and italic become "**" and "*" where CommonMark can open and close them; every other
// attribute, tabs, alignment, indents, spacing, running blocks and page breaks are lost and
// counted. The document's text is escaped so that a CommonMark reader gives it back as it was.
std::unique_ptr<DocumentWriter> makeMarkdownWriter(OutputSink &out, LossCounts &losses);

}  // namespace ztkf
