// Text of a document as XML 1.0 character data, for the archive formats' parts.
#pragma once

#include <string>
#include <string_view>

namespace ztkf {

// Appends UTF-8 text with the markup characters &, <, > and " as references. What XML cannot
// hold, or a reader would take for something else, is left out: the control characters (tabs
// and line ends are elements of their own in these formats, and none stands in text the reader
// hands on), DEL, the C1 controls, U+FFFE and U+FFFF. A byte that starts no UTF-8 sequence
// (overlong forms, surrogates and code points past U+10FFFF included) becomes U+FFFD, as the
// other exports show it. True when anything was appended.
bool appendXmlText(std::string &out, std::string_view utf8);

}  // namespace ztkf
