// The names of what an export cannot carry, and the counting of attributes lost.
#include "export/document_writer.h"

namespace ztkf {

namespace {

struct LossRow {
    Loss kind;
    const char *name;
};

// kind                      name
constexpr LossRow lossTable[] = {
    {Loss::PrinterCodes, "printer_codes"},
    {Loss::Graph, "graph"},
    {Loss::Join, "join"},
    {Loss::ControlByte, "control_byte"},
    {Loss::UnmappedCharacter, "unmapped_character"},
    {Loss::Underline, "underline"},
    {Loss::Bold, "bold"},
    {Loss::Italic, "italic"},
    {Loss::Superscript, "superscript"},
    {Loss::Subscript, "subscript"},
    {Loss::TabStop, "tab_stop"},
    {Loss::Alignment, "alignment"},
    {Loss::Indent, "indent"},
    {Loss::LineSpacing, "line_spacing"},
    {Loss::RunningBlock, "running_block"},
    {Loss::PageBreak, "page_break"},
};
// Compares counts only: a row too many or too few stops the build, but a kind listed twice in
// place of another still compiles, and the one left out is then named "unknown".
static_assert(sizeof lossTable / sizeof lossTable[0] == LOSS_KINDS);

struct AttributeLoss {
    uint8_t bit;
    Loss kind;
};

// A bit without a row here is lost without being counted.
constexpr AttributeLoss attributeLosses[] = {
    {ATTR_UNDERLINE, Loss::Underline}, {ATTR_BOLD, Loss::Bold},           {ATTR_ITALIC, Loss::Italic},
    {ATTR_SUPERSCRIPT, Loss::Superscript}, {ATTR_SUBSCRIPT, Loss::Subscript},
};

}  // namespace

// Searches by kind, so rows may stand in any order. The name is a string literal: it stays valid
// and is not the caller's to free.
const char *lossName(Loss kind) {
    for (const LossRow &row : lossTable)
        if (row.kind == kind) return row.name;
    return "unknown";
}

// Counts once per call for each attribute set but not in kept, however long the text: bold and
// underline with bold and italic kept adds one Underline.
void LossCounts::addAttributes(uint8_t attributes, uint8_t kept) {
    const uint8_t lost = attributes & static_cast<uint8_t>(~kept);
    if (lost == 0) return;
    for (const AttributeLoss &a : attributeLosses)
        if (lost & a.bit) add(a.kind);
}

}  // namespace ztkf
