// Compares the properties read back from an export with those counted from its stream.
#include "export/verification.h"

#include <string>

namespace ztkf {

namespace {

// The loss that makes a format hold less of a property than the stream does.
struct Explanation {
    Property kind;
    Loss loss;
};

// kind                        loss
constexpr Explanation explanations[] = {
    {Property::Pages, Loss::PageBreak},
    {Property::TabSteps, Loss::TabStop},
    {Property::Underline, Loss::Underline},
    {Property::Bold, Loss::Bold},
    {Property::Italic, Loss::Italic},
    {Property::Superscript, Loss::Superscript},
    {Property::Subscript, Loss::Subscript},
    {Property::CentredLines, Loss::Alignment},
    {Property::FlushRightLines, Loss::Alignment},
    {Property::RunningBlocks, Loss::RunningBlock},
    {Property::HeaderLines, Loss::RunningBlock},
    {Property::FooterLines, Loss::RunningBlock},
    {Property::PageNumberFields, Loss::RunningBlock},
};

// What the format adds to the stream's value: the placeholders of commands are text in every
// export, and italic text where the format marks them so. The formats that set a paragraph as
// one block hold its pieces between changes of layout, not its lines.
uint64_t expectedValue(Format format, Property kind, const Properties &s) {
    const uint64_t value = s.of(kind);
    if (format == Format::Stream) return value;
    const bool pieces = format == Format::Html || format == Format::Rtf || format == Format::Odt || format == Format::Docx;
    if (format == Format::Text) {
        // Plain text sets the running blocks on every page, each with its page number.
        const uint64_t pages = s.of(Property::Pages), numbers = s.of(Property::PageNumberFields);
        uint64_t digits = 0;
        for (uint64_t n = 1; n <= pages; ++n) digits += std::to_string(n).size();
        if (kind == Property::Words) return value + s.placeholderWords + pages * s.blockWords;
        if (kind == Property::Characters)
            return value + s.placeholderCharacters + pages * s.blockCharacters + numbers * digits;
        if (kind == Property::ExtendedCharacters) return value + pages * s.blockExtended;
    }
    switch (kind) {
    case Property::Paragraphs:
        if (format == Format::Html) return s.htmlPieces;
        return pieces ? s.paragraphPieces : value;
    case Property::CentredLines: return pieces ? s.centredPieces : value;
    case Property::FlushRightLines: return pieces ? s.flushRightPieces : value;
    case Property::TabSteps:
        // The formats of pages set typed blanks before a decimal number as the steps to its stop.
        if (format == Format::Rtf || format == Format::Odt || format == Format::Docx)
            return value - s.typedDecimalTabs + s.typedDecimalSteps;
        return value;
    case Property::Words: return value + s.placeholderWords;
    case Property::Characters: return value + s.placeholderCharacters;
    case Property::Italic:
        if (format == Format::Odt || format == Format::Docx || format == Format::Rtf)
            return value + s.placeholderPlainCharacters;
        return value;
    default: return value;
    }
}

}  // namespace

const char *verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Equal: return "equal";
    case Verdict::Different: return "different";
    case Verdict::Explained: return "explained";
    case Verdict::NotCarried: return "not carried";
    }
    return "unknown";
}

Verification compareProperties(Format format, const Properties &source, const LossCounts &losses,
                               const ReadBack &found) {
    Verification v;
    for (std::size_t k = 0; k < PROPERTY_KINDS; ++k) {
        const auto kind = static_cast<Property>(k);
        PropertyCheck &check = v.checks[k];
        if (!found.carries(kind)) {
            check.verdict = Verdict::NotCarried;
            check.reason = std::string("not carried by ") + formatName(format);
            continue;
        }
        check.expected = expectedValue(format, kind, source);
        check.found = found.found.of(kind);
        if (check.expected == check.found) continue;
        // A word longer than a line of plain text is cut.
        if (kind == Property::Words && format == Format::Text && check.found > check.expected &&
            check.found - check.expected <= source.wordCuts + source.of(Property::Pages) * source.blockWordCuts)
            continue;
        for (const Explanation &e : explanations) {
            if (e.kind != kind || losses.of(e.loss) == 0) continue;
            check.verdict = Verdict::Explained;
            check.reason = std::string("the export counted the loss ") + lossName(e.loss);
        }
        if (check.verdict != Verdict::Explained) {
            check.verdict = Verdict::Different;
            ++v.failures;
        }
    }
    return v;
}

}  // namespace ztkf
