// The text body inside whole documents: the main loop re-reads what commands, runs and UCS give back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/convert.h"
#include "support/document_builder.h"
#include "support/stream_text.h"

namespace ztk::test {
namespace {

// The builder is kept unfinished and is built when the case runs, so a case can leave out
// endText() to stand for a file that breaks off.
struct DocumentCase {
    const char *name;
    DocumentBuilder document;
    std::string expectedText;  // the stream after the layout-header records
};

// Requires ZTKF_OK from every case, the cut-off files included, and compares what textPart()
// leaves of the stream.
void runCases(const std::vector<DocumentCase> &cases) {
    for (const DocumentCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Conversion result = convert(c.document.build());
        EXPECT_EQ(result.status, ZTKF_OK);
        expectStream(textPart(result.output), c.expectedText);
    }
}

TEST(TextInDocuments, Family0) {
    // A closed pair of asterisks around an unknown word, *3*, becomes an ITR record with both
    // asterisks kept, while *5 meets the line end before a second asterisk and stays plain text.
    // The blank after the bold word is still written inside the bold run. A run cut off by the end
    // of the file is closed by its EUL all the same, but no EOD follows, since the text has no end
    // mark.
    runCases({
        {"commands and a given-back asterisk",
         DocumentBuilder::wrd().startText().text("2*3*4 and *NEW PAGE* here").lineEnd().text("more").endText(),
         stream({"2", rec("ITR", "*3*"), "4 and ", rec("HNP"), " here", rec("HNL"), "more", rec("EOD")})},
        {"an unterminated command before a line end",
         DocumentBuilder::wrd().startText().text("price *5 each").lineEnd().text("x").endText(),
         stream({"price *5 each", rec("HNL"), "x", rec("EOD")})},
        {"a bold word and the blank after it",
         DocumentBuilder::wrd().startText().attr("bold", 0x02).text(" word").hardLineEnd().text("x").endText(),
         stream({rec("BBT"), "bold ", rec("EBT"), "word", rec("HNL"), "x", rec("EOD")})},
        {"a command inside an underlined run",
         DocumentBuilder::wrd().startText().attr("see *N* now", 0x01).hardLineEnd().endText(),
         stream({rec("BUL"), "see ", rec("HNP"), " now", rec("EUL"), rec("HNL"), rec("EOD")})},
        {"a run cut off by the end of the file",
         DocumentBuilder::wrd().startText().text("a ").attr("bc", 0x01),
         stream({"a ", rec("BUL"), "bc", rec("EUL")})},
        {"a command cut off by the end of the file", DocumentBuilder::wrd().startText().text("a *NEW"), "a *NEW"},
        {"a lone 0xFF at the end of the file", DocumentBuilder::wrd().startText().text("abc").body("\xFF"),
         stream({"abc", rec("ECT")})},
    });
}

TEST(TextInDocuments, Family1) {
    // In E9 40 01 the first two bytes are the character and its attribute and the 0x01 is the line
    // end, which comes out as HNL. Of the two blanks before the hard line end one is left, and
    // "ignored" stands after the end of the text, so it must not appear.
    runCases({
        {"an extended character before a soft line end makes it hard",
         DocumentBuilder::type3().startText().text("caf").body("\xE9\x40\x01").text("next line").endText(),
         stream({"caf", rec("UCS", "E9"), rec("HNL"), "next line", rec("EOD")})},
        {"the hard line end drops one blank; bytes after the end of the text are never read",
         DocumentBuilder::type3().startText().text("end  ").hardLineEnd().text("*(T)* and ").body("\xFF\xC0").endText().text("ignored"),
         stream({"end ", rec("HNL"), rec("ITR", "*(T)*"), " and ", rec("NBR"), rec("EOD")})},
    });
}

TEST(TextInDocuments, Family2) {
    // Here both blanks before the hard line end are kept, unlike in the TYPE3 case above. The
    // attribute 0x40 puts the letter A between SPS and EPS, and the line end right after the E9
    // character becomes HNL here too.
    runCases({
        {"blanks stay, JUSTIFY is unlisted, a script byte, UCS before a soft line end",
         DocumentBuilder::gerbil().startText().text("end  ").hardLineEnd().text("*JUSTIFY YES* ").attr("A", 0x40).body("\x04")
             .lineEnd().body("\xE9\x08\x0C").text("z").endText(),
         stream({"end  ", rec("HNL"), rec("ITR", "*JUSTIFY YES*"), " ", rec("SPS"), "A", rec("EPS"), rec("HNL"),
                 rec("UCS", "E9"), rec("HNL"), "z", rec("EOD")})},
    });
}

}  // namespace
}  // namespace ztk::test
