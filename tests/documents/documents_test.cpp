// Realistic documents of every family, converted whole and compared with their reviewed streams.
//
// The expected streams are checked in under tests/documents/golden/ in readable form, one record
// or text run per line. After a deliberate change, ZTK_UPDATE_GOLDEN=1 writes the new streams;
// review every changed line against the algorithms before checking it in.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/convert.h"
#include "support/document_builder.h"
#include "support/stream_text.h"

namespace ztk::test {
namespace {

// Builds six sample documents in code, converts each one whole and compares the readable form of
// the result with a stored text. The builder functions set up a header and a body and return a
// DocumentBuilder that is not yet built; the goldens table pairs each function with a name, and
// the test at the end does the building, converting and comparing. The name doubles as the file
// name of the expected text, so renaming an entry means renaming its file. With ZTK_UPDATE_GOLDEN
// set, the same loop writes the files instead of comparing them.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// Built from a count and a character so that zero survives: a std::string made from the literal
// "\x00" would be empty.
std::string byte(int b) { return std::string(1, static_cast<char>(b)); }
// Text padded with blanks to width characters.
std::string padded(const std::string &text, std::size_t width) {
    // Text that already reaches width comes back whole, never cut; the test also keeps the
    // unsigned subtraction from wrapping.
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// --- WRD

DocumentBuilder wrdLetter() {
    DocumentBuilder d = DocumentBuilder::wrd('1');
    // The second stop is a decimal one. The amounts in the text are padded so that their points
    // share one offset: 38 + 2 for 12.50, 37 + 3 for 125.00 and 39 + 1 for 4.75 all give 40.
    d.tab(15).tab(50, true).blockB({"Page *1*"});
    // A blank before a line end marks a sentence that runs on into the next line. These blanks are
    // part of the input, so dropping one changes what is tested.
    d.startText()
        .text(blanks(20) + "ACME Widget Company Ltd.").lineEnd()
        .text(blanks(24) + "12 Market Street").lineEnd()
        .text(" ").lineEnd()
        .text("Mr. John Smith").lineEnd()
        .text("Dear Mr. Smith,").lineEnd()
        .text(" ").lineEnd()
        .text(blanks(5) + "Thank you for your letter of the third of May and for ").lineEnd()
        .text("the order that came with it. We are ").attr("pleased", 0x02).text(" to confirm ").lineEnd()
        .text("that the goods will be shipped to you on Monday.").lineEnd()
        .text(" ").lineEnd()
        .text(padded("Blue widgets, box of ten", 38) + "12.50").lineEnd()
        .text(padded("Red widgets, box of ten", 37) + "125.00").lineEnd()
        .text(padded("Delivery", 39) + "4.75").lineEnd()
        .text(" ").lineEnd()
        .text("Please note that ").attr("payment", 0x01).text(" is due within thirty days of the date ").lineEnd()
        .text("of delivery.").lineEnd()
        .command("NEW PAGE").lineEnd()
        .text("Yours sincerely,").lineEnd()
        .text(" ").lineEnd()
        .text(blanks(42) + "J. Brown, Sales Manager").lineEnd()
        .endText();
    return d;
}

// Covers what the letter lacks: neighbouring lines with the same indentation, list items indented
// further, and a last line that runs straight into the end of the text without a line end.
DocumentBuilder wrdReport() {
    DocumentBuilder d = DocumentBuilder::type2();
    d.tab(20).tab(40).blockA({"Annual Report 1990"});
    d.startText()
        .text(blanks(26) + "ANNUAL REPORT").lineEnd()
        .text(" ").lineEnd()
        .text("The year was a good one for the company, and the board is glad ").lineEnd()
        .text("to report the following figures to the members, as the rules ").lineEnd()
        .text("require.").lineEnd()
        .text(" ").lineEnd()
        .text(blanks(5) + "The committee notes that sales rose in every region this ").lineEnd()
        .text(blanks(5) + "year, and that the new works at Riverside opened on time:").lineEnd()
        .text(blanks(12) + "- output rose by a third;").lineEnd()
        .text(blanks(12) + "- costs fell by a tenth.").lineEnd()
        .text("The board thanks all staff for their work.").lineEnd()
        .text(" ").lineEnd()
        .command("JUSTIFY YES").lineEnd()
        .text("The accounts follow on the next pages, and the auditors' report ").lineEnd()
        .text("closes the volume.").lineEnd()
        .text(blanks(24) + "- End of report -")
        .endText();
    return d;
}

// --- TYPE3: the line byte stands in front of its line

DocumentBuilder type3Letter() {
    DocumentBuilder d = DocumentBuilder::type3();
    d.tab(15).tab(50, true).blockB({"Page *1*"}, 0, 0x02);
    // Closes the line before and opens the next one, so lineByte belongs to the text passed with
    // it. The return type must stay a reference: a deduced one would be a copy, and an attr()
    // chained to the call would never reach d.
    const auto line = [&d](int lineByte, const std::string &text) -> DocumentBuilder & {
        return d.lineEnd(static_cast<uint8_t>(lineByte)).text(text);
    };
    // The first line has no line end in front of it, so its line byte goes in with the page start.
    d.pageStart(0x01).text("Springfield, 3rd May 1990");
    line(0x01, blanks(20) + "ACME Widget Company Ltd.");
    line(0x01, " ");
    line(0x01, "Dear Mr. Smith,");
    line(0x01, " ");
    // Here 0x00 stands before lines whose sentence runs on, and 0x01 before the line that finishes
    // the paragraph.
    line(0x00, blanks(5) + "Thank you for your letter of the third of May and for ");
    line(0x00, "the order that came with it. We are ").attr("pleased", 0x02).text(" to confirm ");
    line(0x01, "that the goods will be shipped to you on Monday.");
    line(0x01, " ");
    line(0x01, padded("Blue widgets, box of ten", 38) + "12.50");
    line(0x01, padded("Delivery", 39) + "4.75");
    line(0x01, " ");
    // Double-spaced text: each text line is followed by a line of one blank under the same byte,
    // 0x02 while the sentence runs on and 0x03 where it ends.
    line(0x02, "The new price list, which we enclose, takes effect from the ");
    line(0x02, " ");
    line(0x03, "first of June.");
    line(0x03, " ");
    // Bit 0x40 marks an extended character, so the pair is not a styled letter i.
    line(0x01, "We hope to see you at the caf").attr('i', 0x40).text(" in the square.");
    line(0x01, "*NEW PAGE*");
    line(0x01, "Yours sincerely,");
    line(0x01, " ");
    line(0x01, blanks(42) + "J. Brown, Sales Manager");
    // This last line byte has no text behind it; the end of the text follows at once.
    d.lineEnd(0x01).endText();
    return d;
}

DocumentBuilder type4Letter() {
    DocumentBuilder d = DocumentBuilder::type4();
    // Put together by hand instead of with startText(), because the format block has to stand
    // between the page mark 0x0C and the line byte 0x00.
    d.body("\x0C").marginBlock(10, 75, {15}, {50}).body(byte(0x00));
    const auto line = [&d](int lineByte, const std::string &text) -> DocumentBuilder & {
        return d.lineEnd(static_cast<uint8_t>(lineByte)).text(text);
    };
    d.text("Springfield, 3rd May 1990");
    // Centred between margins 10 and 75: the title has 24 characters, and (65 - 24) / 2 gives 20
    // blanks.
    line(0x01, blanks(20) + "ACME Widget Company Ltd.");
    line(0x01, " ");
    line(0x01, "Dear Mr. Smith,");
    line(0x01, " ");
    line(0x00, blanks(5) + "Thank you for your letter of the third of May and for ");
    line(0x00, "the order that came with it. We are ").attr("pleased", 0x01).text(" to confirm ");
    line(0x01, "that the goods will be shipped to you on Monday.");
    line(0x01, " ");
    // The point is at offset 40, which with the left margin of 10 is column 50, the decimal stop
    // of the first ruler.
    line(0x01, padded("Blue widgets, box of ten", 38) + "12.50");
    line(0x01, padded("Delivery", 39) + "4.75");
    // A new ruler for the rest of the letter: normal stops at 20 and 30.
    d.lineEnd(0x01).marginBlock(10, 70, {20, 30}).text(" ");
    // Ten blanks after the left margin of 10 reach column 20, the first stop of the new ruler.
    line(0x00, blanks(10) + "Please sign the enclosed copy of the order and send it back ");
    line(0x00, blanks(10) + "to us in the envelope that we have also enclosed for you.");
    line(0x01, " ");
    d.lineEnd(0x01).spacingBlock(2).text("With our thanks,");
    // 37 blanks and 23 characters make 60, the width between margins 10 and 70, so the line ends
    // at the right margin.
    line(0x01, blanks(37) + "J. Brown, Sales Manager");
    d.lineEnd(0x01).endText();
    return d;
}

// --- GERBIL

DocumentBuilder gerbilLetter() {
    DocumentBuilder d = DocumentBuilder::gerbil();
    d.gerbilTab(15).gerbilTab(40).gerbilBlockB({"Page *1*"}, 'C', "B ");
    // The bytes after "400 m" are written raw: the digit 2 with its high bit set (0x32 | 0x80 =
    // 0xB2), its attribute byte 0x40 and one script byte. Empty lines are bare line ends here,
    // without a blank.
    d.startText()
        .text(blanks(20) + "ACME Widget Company Ltd.").lineEnd()
        .lineEnd()
        .text("Dear Mr. Smith,").lineEnd()
        .lineEnd()
        .text(blanks(5) + "Thank you for your letter of the third of May and for ").lineEnd()
        .text("the order that came with it. We are ").attr("pleased", 0x02).text(" to confirm ").lineEnd()
        .text("that the goods will be shipped to you on Monday.").lineEnd()
        .lineEnd()
        .text("The new hall covers 400 m").body("\xB2\x40\x04").text(" and opens in June; ")
        .attr("all", 0x01).text(" are welcome.").hardLineEnd()
        .command("NEW").lineEnd()
        .text("Yours sincerely,").lineEnd()
        .lineEnd()
        .text(blanks(42) + "J. Brown, Sales Manager").lineEnd()
        .endText();
    return d;
}

DocumentBuilder gerbilMemo() {
    DocumentBuilder d = DocumentBuilder::gerbil(3, true);
    d.gerbilTab(20).gerbilTab(40).gerbilBlockA({"Memo to all staff"}, 'L', "U ");
    // Three lines end in 0x0D, which switches to double spacing, and the text then returns to the
    // default line end, so the spacing changes twice.
    d.startText()
        .text("To all staff:").lineEnd()
        .lineEnd()
        .text(blanks(5) + "From Monday the canteen opens at eight in the morning and ").lineEnd()
        .text(blanks(5) + "closes at six in the evening, every day of the week.").lineEnd()
        .lineEnd()
        .text("Please read the following notes with care.").lineEnd(0x0D)
        .text("The car park will be closed for repairs in the first week of ").lineEnd(0x0D)
        .text("July.").lineEnd(0x0D)
        .text("Bicycles may be left by the north door.").lineEnd()
        .lineEnd()
        .text(blanks(30) + "The Management, 1st June").lineEnd()
        .endText();
    return d;
}

struct Golden {
    const char *name;
    DocumentBuilder (*make)();
};

// A new entry has no expected text until a run in update mode writes it; before that the test
// fails on it.
const Golden goldens[] = {
    {"wrd_letter", wrdLetter},       {"wrd_report", wrdReport},     {"type3_letter", type3Letter},
    {"type4_letter", type4Letter},   {"gerbil_letter", gerbilLetter}, {"gerbil_memo", gerbilMemo},
};

std::string goldenPath(const std::string &name) {
    return std::string(ZTK_SOURCE_DIR) + "/tests/documents/golden/" + name + ".txt";
}

// A file that cannot be opened gives an empty string and no error, which the test takes as a
// missing golden stream.
std::string readText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Documents, MatchTheirGoldenStreams) {
    // Only the variable's presence counts: setting it to 0 also turns updating on.
    const bool update = std::getenv("ZTK_UPDATE_GOLDEN") != nullptr;
    for (const Golden &g : goldens) {
        SCOPED_TRACE(g.name);
        const Conversion c = convert(g.make().build());
        EXPECT_EQ(c.status, ZTKF_OK);
        const std::string actual = readable(c.output);
        if (update) {
            // The temporary stream replaces the old file and is closed at the end of this
            // statement.
            std::ofstream(goldenPath(g.name), std::ios::binary) << actual;
            continue;
        }
        const std::string expected = readText(goldenPath(g.name));
        // Leaves the whole test, so the documents after this one are not compared; a mismatch
        // below lets the loop go on.
        ASSERT_FALSE(expected.empty()) << "no golden stream at " << goldenPath(g.name);
        EXPECT_EQ(actual, expected);
    }
}

}  // namespace
}  // namespace ztk::test
