// Reads the document out of an intermediate stream, reporting what it cannot use by its offset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/code_page.h"
#include "export/document.h"

namespace ztkf {

// Columns and line counts beyond this are taken as this: the widest ruler of the files ends at
// column 251, and a broken stream cannot make an export of millions of blanks.
inline constexpr int MAX_COLUMN = 255;

// Never fails. Every record the reader does not know, every record or parameter it cannot use
// and every malformed place of the stream adds a line "offset N: what" to warnings and is
// skipped; at most 100 such lines are kept, then one that counts the rest.
Document readDocument(std::string_view stream, const CodePageDecoder &decoder, std::vector<std::string> &warnings);

}  // namespace ztkf
