// Small documents the host's tests convert: one of each family, and two that fail.
#pragma once

#include <string>

#include "support/document_builder.h"

namespace ztk::test::host {

inline std::string letter() {
    return DocumentBuilder::wrd()
        .blockB({"Page *1*"})
        .startText()
        .text("Dear Sir,")
        .hardLineEnd()
        .text("Thank you for your letter of the 3rd.")
        .lineEnd()
        .text("Yours faithfully")
        .hardLineEnd()
        .endText()
        .build();
}

inline std::string gerbilMemo() {
    return DocumentBuilder::gerbil(3).startText().text("Memo").hardLineEnd().text("To all staff").hardLineEnd().endText().build();
}

inline std::string type4Note() {
    return DocumentBuilder::type4().startText().text("A note").hardLineEnd().endText().build();
}

// Recognised and its header fits, but the text does not open with a page mark: the header
// records are already written when the conversion fails.
inline std::string misfitFirstLine() { return DocumentBuilder::wrd().text("no page mark").endText().build(); }

inline const std::string notPfs = "Shopping list: bread, milk, eggs.\n";

}  // namespace ztk::test::host
