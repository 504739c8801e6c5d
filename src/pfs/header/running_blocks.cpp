// The running text blocks of the layout header: HF2 and HF1 with their lines and HFX parts.
#include "pfs/header/running_blocks.h"

#include <cstring>

#include "io/output_writer.h"
#include "io/platform.h"
#include "pfs/text/attributes.h"
#include "stream/records.h"
#include "pfs/bytes.h"

namespace ztk {
namespace {

// Writes the two running blocks of the layout header as HF2 and HF1 records. readRunningBlock
// brings the WRD and Gerbil layouts into one RunningBlockFields, so the writing below it need not
// know the family. writeRunningBlock then opens the record and hands each line to writeBlockLine,
// whose kind decides whether the opening parameters and the closing part are written. Records
// cross that boundary: writeBlockLine ends the record its caller started, and the caller ends the
// HFX part that writeBlockLine leaves open.
constexpr uint8_t ATTRIBUTE_BITS[] = {0x01, 0x02, 0x04, 0x08, 0x10};
// First parameter of the closing HFX part, chosen by whether the block had one line or two.
constexpr uint8_t ONLY_LINE_CLOSE = 0x06, SECOND_LINE_CLOSE = 0x08;

//                                       opening  mark        closing
constexpr BlockMarkers BLOCK_A_MARKERS = {0x00, {'0', '2'}, 0x04};
// Used for block B of the WRD layout only.
constexpr BlockMarkers BLOCK_B_MARKERS = {0x02, {'6', '4'}, 0x06};

// The terminator is part of the comparison, so a text that goes on after its second letter matches
// no row.
struct StyleRow {
    char text[gerbil::STYLE_SIZE];  // the whole NUL-terminated text, NUL included
    uint8_t attributes;
};

// Only these exact texts carry attributes; "N" and anything else carry none.
// text          attributes
constexpr StyleRow styleTable[] = {
    {{'B', ' ', 0}, 0x82},
    {{'U', ' ', 0}, 0x81},
    {{'B', 'U', 0}, 0x83},
    {{'U', 'B', 0}, 0x83},
};

struct AlignmentRow {
    char letter;
    int16_t placement;
};

// letter  placement
constexpr AlignmentRow alignmentTable[] = {
    {'C', 0},
    {'L', 1},
    {'R', 2},
};
// A letter the table does not know places the block on the left.
constexpr int16_t UNKNOWN_ALIGNMENT_PLACEMENT = 1;

// Gives the style as an attribute byte of the TYPE3 form: BU gives 0x83, which becomes bits 0x01
// and 0x02 once writeRunningBlock clears the high bit.
uint8_t gerbilStyleAttributes(const HeaderRecord &header, std::size_t offset) {
    const std::span<const uint8_t> style = header.bytes(offset, gerbil::STYLE_SIZE);
    // A header cut short can give fewer bytes than a row holds; the size test keeps style[0] and
    // the comparison inside the span.
    if (style.size() < gerbil::STYLE_SIZE || style[0] == 'N') return 0;
    for (const StyleRow &row : styleTable)
        if (std::memcmp(style.data(), row.text, gerbil::STYLE_SIZE) == 0) return row.attributes;
    return 0;
}

// The match is exact, so a small c is unknown and gives 1, not 0.
int16_t gerbilPlacement(uint8_t letter) {
    for (const AlignmentRow &row : alignmentTable)
        if (static_cast<uint8_t>(row.letter) == letter) return row.placement;
    return UNKNOWN_ALIGNMENT_PLACEMENT;
}

// The text of a line: its length byte's worth of its area, never more than the area.
std::span<const uint8_t> lineText(const HeaderRecord &header, std::size_t length, std::size_t text,
                                  std::size_t area) {
    // The length is limited to the area, but a CR inside the text stays; writeBlockLine stops at
    // it.
    const std::size_t count = header.u8(length);
    return header.bytes(text, count < area ? count : area);
}

// With a count of zero the US is still written, so an empty parameter keeps its place in the
// record.
void writeWithUs(DocumentState &st, const uint8_t *bytes, int count) {
    if (count > 0) writeAll(st, bytes, static_cast<std::size_t>(count));
    writeByte(st, US);
}

// A star and the digit one stand for the page number.
bool isPageNumberField(std::span<const uint8_t> text, std::size_t i) {
    return text[i] == '*' && i + 1 < text.size() && text[i + 1] == '1';
}

}  // namespace

// Fills the fields whether or not the block is there, so callers must test present first. The
// lines and the style are views, not copies: the header bytes must outlive the result.
RunningBlockFields readRunningBlock(DocFamily family, int16_t laterRelease, RunningBlock block,
                                    const HeaderRecord &header) {
    const bool a = block == RunningBlock::A;
    RunningBlockFields v{};
    const bool gerbilLayout = family == FAMILY_GERBIL;
    const BlockFields &l = blockFields(gerbilLayout, a);
    v.present = header.u8(l.line1Length) != 0;
    // A second line counts only after a first one; with no first line the count is 0 whatever the
    // second length says.
    v.lineCount = !v.present ? 0 : header.u8(l.line2Length) != 0 ? 2 : 1;
    v.lines[0] = lineText(header, l.line1Length, l.line1Text, l.line1Area);
    if (v.lineCount == 2) v.lines[1] = lineText(header, l.line2Length, l.line2Text, l.line2Area);
    if (gerbilLayout) {
        v.alignment = header.u8(a ? gerbil::blockAAlignment : gerbil::blockBAlignment);
        v.placement = gerbilPlacement(v.alignment);
        v.style = header.bytes(a ? gerbil::blockAStyle : gerbil::blockBStyle, gerbil::STYLE_SIZE);
        v.attributes = gerbilStyleAttributes(header, a ? gerbil::blockAStyle : gerbil::blockBStyle);
        v.left = static_cast<uint16_t>(header.i16(gerbil::leftMargin));
        v.right = static_cast<uint16_t>(header.i16(gerbil::rightMargin));
        // Gerbil files mark block B as block A; only the record code tells them apart.
        v.markers = BLOCK_A_MARKERS;
        return v;
    }
    v.placement = header.i16(a ? wrd::blockAPlacement : wrd::blockBPlacement);
    // Stored as it stands, high bit included. WRD blocks keep 0 and so get no attribute records.
    if (family == FAMILY_TYPE3) v.attributes = header.u8(a ? wrd::blockAAttributes : wrd::blockBAttributes);
    if (family == FAMILY_TYPE3 && laterRelease != 0) {
        // Each block has its own pair of one-byte margins.
        v.left = header.u8(a ? wrd::blockALeftMargin : wrd::blockBLeftMargin);
        v.right = header.u8(a ? wrd::blockARightMargin : wrd::blockBRightMargin);
    } else {
        v.left = static_cast<uint16_t>(header.i16(wrd::leftMargin));
        v.right = static_cast<uint16_t>(header.i16(wrd::rightMargin));
    }
    v.markers = a ? BLOCK_A_MARKERS : BLOCK_B_MARKERS;
    return v;
}

// Bits above 0x10 start nothing. For 0x03 the record for 0x01 comes first, then the one for 0x02.
void beginLineAttributes(DocumentState &st, uint8_t attributes) {
    for (uint8_t bit : ATTRIBUTE_BITS)
        if (attributes & bit) beginAttribute(st, bit);
}

// Takes no bits: what has to be ended comes from the state in st, not from the caller.
void endLineAttributes(DocumentState &st) { endActiveAttributes(st); }

// For kinds 1 and 2 the caller must have started the HF2 or HF1 record; after kinds 1 and 3 it
// must end the HFX part.
void writeBlockLine(DocumentState &st, int kind, std::span<const uint8_t> text, int16_t placement,
                          uint8_t attributes, uint16_t leftMargin, uint16_t rightMargin,
                          const BlockMarkers &markers) {
    // The parameters belong to the block, not to the line, so a second line starts directly with
    // its attributes and text.
    if (kind == ONLY_LINE || kind == FIRST_OF_TWO) {
        writeHexParam(st, markers.opening, 1);
        writeDecimalParam(st, 0);
        writeDecimalParam(st, leftMargin);
        writeDecimalParam(st, rightMargin);
        char digits[8];
        const int length = formatDecimal(digits, placement, static_cast<int>(sizeof digits));
        writeWithUs(st, reinterpret_cast<const uint8_t *>(digits), length);
        writeWithUs(st, reinterpret_cast<const uint8_t *>(markers.mark), 2);
        // Ends the record that writeRunningBlock started; the line's text follows it as plain
        // bytes.
        writeRecordEnd(st);
    }

    if (attributes != 0) beginLineAttributes(st, attributes);
    std::size_t i = 0;
    while (i < text.size() && text[i] != CR) {
        // In "Page *1 x" the star is at index 5, so reading resumes at index 8 with the x and the
        // blank between is dropped. A field at the very end takes i past the size, which the loop
        // test allows for.
        if (isPageNumberField(text, i)) {
            writeRecord(st, code("PPN"));
            i += 3;  // past the byte after the digit, whatever it is
            continue;
        }
        // Bytes outside the plain range are left out, with nothing written in their place.
        if (text[i] >= BLANK && text[i] <= LAST_PLAIN_BYTE) writeByte(st, text[i]);
        ++i;
    }
    // Attributes end before the line does, so none runs over into the next line; a second line
    // begins them again.
    if (attributes != 0) endLineAttributes(st);
    writeRecord(st, code("HNL"));

    // A first line of two leaves the block open, since its second line still has to come before
    // the closing part.
    if (kind == ONLY_LINE || kind == SECOND_OF_TWO) {
        writeRecordStart(st, code("HFX"));
        writeHexParam(st, kind == ONLY_LINE ? ONLY_LINE_CLOSE : SECOND_LINE_CLOSE, 1);
        writeHexParam(st, markers.closing, 1);
    }
}

StatusCode writeRunningBlock(DocumentState &st, RunningBlock block, const HeaderRecord &header) {
    const RunningBlockFields v = readRunningBlock(st.family, st.laterRelease, block, header);
    if (!v.present) return ZTKF_OK;
    const bool twoLines = v.lineCount == 2;
    // Clearing the high bit first matters for a byte of 0x80: it becomes 0, and no attribute is
    // begun or ended.
    const uint8_t attributes = v.attributes & static_cast<uint8_t>(~HIGH_BIT);

    writeRecordStart(st, block == RunningBlock::A ? code("HF2") : code("HF1"));
    writeBlockLine(st, twoLines ? FIRST_OF_TWO : ONLY_LINE, v.lines[0], v.placement, attributes, v.left, v.right,
                   v.markers);
    if (twoLines) writeBlockLine(st, SECOND_OF_TWO, v.lines[1], v.placement, attributes, v.left, v.right, v.markers);
    // Ends the HFX part opened by the last line, not the HF2 or HF1 record started above.
    writeRecordEnd(st);
    // The single writes are not checked one by one; a failure among them is reported here.
    return writeStatus(st);
}

}  // namespace ztk
