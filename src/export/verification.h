// Compares the properties read back from an export with those counted from its stream.
#pragma once

#include <array>
#include <string>

#include "export/document_writer.h"
#include "export/readback.h"

namespace ztkf {

// The values of ztk_verdict, in its order.
enum class Verdict : uint8_t { Equal, Different, Explained, NotCarried };

struct PropertyCheck {
    Verdict verdict = Verdict::Equal;
    uint64_t expected = 0, found = 0;  // both 0 when not carried
    std::string reason;                // why explained or not carried
};

struct Verification {
    std::array<PropertyCheck, PROPERTY_KINDS> checks;
    std::size_t failures = 0;
    const PropertyCheck &of(Property kind) const { return checks[static_cast<std::size_t>(kind)]; }
};

// What the export of the format should hold, by the stream's properties and what the format
// adds of its own, set against what it holds; a difference that a loss the export counted
// accounts for is explained, any other one a failure.
Verification compareProperties(Format format, const Properties &source, const LossCounts &losses,
                               const ReadBack &found);

// "equal", "different", "explained", "not carried".
const char *verdictName(Verdict verdict);

}  // namespace ztkf
