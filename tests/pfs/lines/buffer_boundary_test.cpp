// Look-backs that rewrite the end of the output give the same output wherever a buffer boundary
// falls in the bytes they look at: in place within the current buffer, through the writer beyond.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "pfs/lines/indentation.h"
#include "pfs/lines/line_records.h"
#include "pfs/lines/lines_fixture.h"
#include "pfs/text/control_bytes.h"
#include "stream/records.h"

namespace ztk::test {
namespace {

constexpr uint16_t SMALL_BUFFERS = 64;

struct BoundaryCase {
    const char *name;
    DocFamily family;
    std::string tail;      // the last bytes written before the routine runs
    std::string expected;  // what the tail becomes
    std::function<void(Harness &)> run;
};

TEST(BufferBoundary, RewritesComeOutTheSameAtEveryOffset) {
    const std::string oldTable = ntbRecord({10, 20, 30}, "NNNN", 4);
    const std::string newTable = ntbRecord({10, 20, 25, 30}, "NNNNN", 5);
    const BoundaryCase cases[] = {
        {"soft line end made hard", FAMILY_WRD, "text" + rec("SNL"), "text" + rec("HNL"),
         [](Harness &h) {
             h.st.lineEndRewriteAllowed = 1;
             EXPECT_EQ(hardenPreviousLineEnd(h.st), ZTKF_OK);
         }},
        {"no record within reach", FAMILY_WRD, rec("SNL") + std::string(35, 'y'), rec("SNL") + std::string(35, 'y'),
         [](Harness &h) {
             h.st.lineEndRewriteAllowed = 1;
             EXPECT_EQ(hardenPreviousLineEnd(h.st), ZTKF_OK);
         }},
        {"number on a decimal stop", FAMILY_WRD, " 12", stream({" ", rec("DTB"), "12"}),
         [](Harness &h) {
             setTabs(h.st, {30, 70}, "DN");
             h.st.leftMargin = 10;
             h.st.lineColumn = 20;
             EXPECT_EQ(checkDecimalTab(h.st), ZTKF_OK);
         }},
        {"blank before a hard line end", FAMILY_WRD, "ab ", "ab" + rec("HNL"),
         [](Harness &h) {
             h.buffer()[0] = 0x1D;
             EXPECT_EQ(dispatchSpecialByte(h.st, h.buffer()), ZTKF_OK);
         }},
        {"two blanks before a hard line end", FAMILY_TYPE3, "ab  ", "ab " + rec("HNL"),
         [](Harness &h) {
             h.buffer()[0] = 0x10;
             EXPECT_EQ(dispatchSpecialByte(h.st, h.buffer()), ZTKF_OK);
         }},
        {"tab table rewritten behind the last hard line end", FAMILY_WRD,
         rec("HNL") + "one" + oldTable + "two" + rec("SNL"), rec("HNL") + newTable + "one" + "two" + rec("SNL"),
         [](Harness &h) {
             setTabs(h.st, {10, 20, 30, 70});
             h.st.leftMargin = 5;
             h.st.lineIndent = 20;
             EXPECT_EQ(insertIndentStop(h.st), ZTKF_OK);
         }},
    };
    for (const BoundaryCase &c : cases) {
        // Boundaries come every 64 bytes: fillers of 64 lengths put one at every offset of the
        // tail, and the longer look-backs reach buffers already in the file.
        for (std::size_t filler = 256; filler < 256 + SMALL_BUFFERS; ++filler) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << filler << " bytes in front");
            Harness h("", c.family, 0, SMALL_BUFFERS);
            const std::string front(filler, 'x');
            written(h, front + c.tail);
            c.run(h);
            expectStream(h.output(), front + c.expected);
        }
    }
}

}  // namespace
}  // namespace ztk::test
