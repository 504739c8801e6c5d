// textPart() takes off the layout-header records and nothing that the text itself wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/convert.h"
#include "support/stream_text.h"

namespace {

using ztk::test::rec;
using ztk::test::stream;
using ztk::test::textPart;

// Assembles streams from shared record fragments and compares what textPart() leaves of them with
// the expected rest. The fragments follow the order in which header records are accepted, so a
// case is formed by joining them and adding records that must stay.
const std::string did = rec("DID", "8");
const std::string geometry = stream({rec("RSM", "0", "0", "10", "75"), rec("SFL", "0", "0", "66", "60"),
                                     rec("STP", "0", "3"), rec("SBP", "3")});
const std::string tabs = stream({rec("TBT", "0"), rec("STB", "00", "00"), rec("NTB", "00", "00")});
const std::string pwv = rec("PWV", "WRD PC", "1.00", "0", "00", "00", "");
// Starts with plain characters rather than a record, which is where textPart() stops at the
// latest.
const std::string text = stream({"Hello", rec("HNL"), rec("EOD")});

TEST(TextPart, TakesOffTheLeadingHeaderRecords) {
    struct Case {
        const char *name;
        std::string stream;
        std::string text;
    };
    // Holds text and records that are no header codes; textPart() has to skip them all up to the
    // closing HFX.
    const std::string oneLineBlock =
        stream({rec("HF2", "00", "0", "10", "75", "0", "02"), "Page ", rec("PPN"), rec("HNL"), rec("HFX", "06", "04")});
    const std::string twoLineBlock =
        stream({rec("HF1", "02", "0", "10", "75", "0", "64"), rec("BBT"), "one", rec("EBT"), rec("HNL"),
                rec("BBT"), "two", rec("EBT"), rec("HNL"), rec("HFX", "08", "06")});
    // The cases with a record left over depend on codes being accepted once and in order: after
    // PWV an RSM is too late, and a second NTB belongs to the text.
    const std::vector<Case> cases = {
        {"WRD", stream({did, rec("ERJ"), geometry, tabs, pwv, rec("PDV", "x"), text}), text},
        {"running blocks", stream({did, rec("ERJ"), geometry, tabs, oneLineBlock, twoLineBlock, pwv, text}), text},
        {"Gerbil", stream({did, geometry, rec("STB", "00"), rec("NTB", "00"), text}), text},
        // A later-release file opens its text with a ruler: those records are the text's own.
        {"format block after the header",
         stream({did, rec("ERJ"), geometry, pwv, rec("RSM", "10", "75", "5", "70"), text}),
         stream({rec("RSM", "10", "75", "5", "70"), text})},
        {"NTB of the line handling after a Gerbil header",
         stream({did, geometry, rec("STB", "00"), rec("NTB", "00"), rec("NTB", "80"), text}),
         stream({rec("NTB", "80"), text})},
        {"text right after DID", stream({did, text}), text},
        {"header only", stream({did, geometry}), ""},
        {"no header", text, text},
    };
    for (const Case &c : cases) {
        // All cases share one comparison, so the name is needed to tell which of them failed.
        SCOPED_TRACE(c.name);
        ztk::test::expectStream(textPart(c.stream), c.text);
    }
}

}  // namespace
