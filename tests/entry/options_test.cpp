// The argument vector of a call and the option parser.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry/driver.h"
#include "entry/options.h"

namespace ztk::test {
namespace {

// Parses a vector as the driver does: from its entry 2 on.
std::unique_ptr<ConversionState> parsed(std::vector<std::string> texts) {
    auto st = std::make_unique<ConversionState>();
    // The pointers go into the by-value texts, so they are good only inside this call; what a test
    // reads afterwards has to be held by the returned state itself.
    std::vector<char *> vector;
    for (std::string &t : texts) vector.push_back(t.data());
    // A vector needs at least its two leading entries, as every one here has; a shorter one would
    // make the count negative and the pointer run past the end.
    parseOptions(*st, static_cast<int>(vector.size()) - 2, vector.data() + 2);
    return st;
}

// Entry 0 is empty and entry 1 is the input. An empty version becomes /V0, and /T= is added only
// for a target that is not empty.
TEST(Arguments, VectorOfACall) {
    EXPECT_EQ(buildArguments("in.wrd", "", "4"), (std::vector<std::string>{"", "in.wrd", "/V4", "/B"}));
    EXPECT_EQ(buildArguments("in.wrd", "out.int", ""),
              (std::vector<std::string>{"", "in.wrd", "/V0", "/B", "/T=out.int"}));
}

TEST(Options, FlagsAndFields) {
    struct Case {
        const char *name;
        std::vector<std::string> vector;
        uint16_t flags;
        const char *outputName;
        const char *versionDigit;
    };
    // The row with unknown arguments shows the starting word 0x0001. Options add bits to it: /n
    // gives 0x0081 with 0x0080, /PC gives 0x0029 with 0x0008 and 0x0020. /I instead takes 0x0001
    // away and leaves 0x0002. Comparing the whole word also catches a bit too many.
    const Case cases[] = {
        {"no target", buildArguments("in", "", "4"), 0x0101, "ZTK99INT.TMP", "4"},
        {"target", buildArguments("in", "Out.Int", "4"), 0x0111, "Out.Int", "4"},
        {"empty version", buildArguments("in", "", ""), 0x0101, "ZTK99INT.TMP", "0"},
        {"two-digit version", buildArguments("in", "", "12"), 0x0101, "ZTK99INT.TMP", "12"},
        {"lower-case version letter", buildArguments("in", "", "abc"), 0x0101, "ZTK99INT.TMP", "Abc"},
        {"version cut to seven", buildArguments("in", "", "123456789"), 0x0101, "ZTK99INT.TMP", "1234567"},
        {"target directory, backslash", buildArguments("in", "C:\\OUT\\", ""), 0x0111, "C:\\OUT\\ZTK99INT.TMP", "0"},
        {"target directory, slash", buildArguments("in", "out/", ""), 0x0111, "out/ZTK99INT.TMP", "0"},
        {"/N", {"", "in", "/n"}, 0x0081, "ZTK99INT.TMP", "0"},
        {"/I clears bit 1", {"", "in", "/I"}, 0x0002, "ZTK99INT.TMP", "0"},
        {"/PE without =", {"", "in", "/PEX"}, 0x0009, "ZTK99INT.TMP", "0"},
        {"/PC", {"", "in", "/PC"}, 0x0029, "ZTK99INT.TMP", "0"},
        {"/P", {"", "in", "/P"}, 0x0041, "ZTK99INT.TMP", "0"},
        {"unknown", {"", "in", "-x", "/"}, 0x0001, "ZTK99INT.TMP", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto holder = parsed(c.vector);
        const ConversionState &st = *holder;
        EXPECT_EQ(st.optionFlags, c.flags);
        EXPECT_EQ(st.outputName, c.outputName);
        EXPECT_EQ(st.versionDigit, c.versionDigit);
    }
}

TEST(Options, NameFieldsAreNeverCut) {
    // The path has 309 characters and must come back whole.
    const std::string longPath = "/" + std::string(300, 'd') + "/out.int";
    EXPECT_EQ(parsed(buildArguments("in", longPath, ""))->outputName, longPath);
    const auto st = parsed({"", "in", "/PE=except", "/F=defs\\", "/Rsome text that is far too long"});
    EXPECT_EQ(st->exceptionListName, "except");
    EXPECT_EQ(st->definitionListName, "defs\\ZTKDEF.LST");
    // The /R text, by contrast, is cut to 19 characters and gets a capital first letter.
    EXPECT_EQ(st->optionRText, "Some text that is f");  // its first letter is the third of the argument
    EXPECT_EQ(st->optionFlags, 0x1209);
}

}  // namespace
}  // namespace ztk::test
