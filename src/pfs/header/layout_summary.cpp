// Reads a document's family and layout header into a summary, without converting anything.
#include "pfs/header/layout_summary.h"

#include <algorithm>
#include <array>
#include <span>

#include "io/platform.h"
#include "pfs/header/header_fields.h"
#include "pfs/header/recognition.h"

namespace ztk {
namespace {

// Opens a document, recognises its family and copies what its layout header says into a
// LayoutSummary, converting no text. Control runs down summariseLayout, which returns early with a
// partly filled summary when the file does not open or is not recognised. After that, one
// HeaderRecord over the bytes read serves the helpers, which pass results to each other through
// the summary. Their order matters: the family and release number come before checkFamily, and the
// margins from readGeometry come before readTabStops and readBlock. A misfit found by checkFamily
// is noted but does not stop the reading.
constexpr uint8_t CR = 0x0D;
constexpr uint8_t HIGH_BIT = 0x80;
// The recognised signature starts one byte earlier with 0x0C; these ten bytes are the readable
// part, GERBILDOC followed by a blank or a 2.
constexpr std::size_t GERBIL_SIGNATURE = 0x009, GERBIL_SIGNATURE_SIZE = 10;
// One more than an int16_t can hold, so the comparison with it has to be made in 32 bits, before
// any narrowing.
constexpr int32_t LONG_PAGE_LIMIT = 32768;

std::string textOf(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// A running-block line as the header holds it: its length's worth of its area, up to a CR.
std::string blockLine(const HeaderRecord &header, std::size_t length, std::size_t text, std::size_t area) {
    // The stored length is not trusted beyond the area: with an area of 80 bytes, a length byte of
    // 90 reads 80, so the neighbouring fields stay out of the line.
    const std::span<const uint8_t> bytes = header.bytes(text, std::min<std::size_t>(header.u8(length), area));
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), CR));
}

// Header offsets of each line's length byte and text, with the size of the text area. All six
// share one type, so a row with two values swapped still compiles and reads the wrong bytes.
struct BlockPlace {
    std::size_t line1Length, line1Text, line1Area, line2Length, line2Text, line2Area;
};

//                                line 1                                                    line 2
constexpr BlockPlace WRD_A = {wrd::blockALine1Length, wrd::blockALine1Text, wrd::BLOCK_A_LINE1_AREA,
                              wrd::blockALine2Length, wrd::blockALine2Text, wrd::BLOCK_LINE_AREA};
// In the WRD layout only the first line of block A has an area size of its own; the other three
// lines share BLOCK_LINE_AREA.
constexpr BlockPlace WRD_B = {wrd::blockBLine1Length, wrd::blockBLine1Text, wrd::BLOCK_LINE_AREA,
                              wrd::blockBLine2Length, wrd::blockBLine2Text, wrd::BLOCK_LINE_AREA};
constexpr BlockPlace GERBIL_A = {gerbil::blockALine1Length, gerbil::blockALine1Text, gerbil::BLOCK_LINE_AREA,
                                 gerbil::blockALine2Length, gerbil::blockALine2Text, gerbil::BLOCK_LINE_AREA};
constexpr BlockPlace GERBIL_B = {gerbil::blockBLine1Length, gerbil::blockBLine1Text, gerbil::BLOCK_LINE_AREA,
                                 gerbil::blockBLine2Length, gerbil::blockBLine2Text, gerbil::BLOCK_LINE_AREA};

// Picks the row for layout and block, then reads both layouts through the same steps up to the
// margins. It copies the page margins out of the summary, so readGeometry must have run.
BlockSummary readBlock(const LayoutSummary &s, const HeaderRecord &header, bool a) {
    const bool gerbilLayout = s.family == FAMILY_GERBIL;
    const BlockPlace &place = gerbilLayout ? (a ? GERBIL_A : GERBIL_B) : (a ? WRD_A : WRD_B);
    BlockSummary b;
    b.present = header.u8(place.line1Length) != 0;
    // The first line decides whether the block exists. A second line with a length is not looked
    // at when the first has none.
    if (!b.present) return b;
    b.lines.push_back(blockLine(header, place.line1Length, place.line1Text, place.line1Area));
    if (header.u8(place.line2Length) != 0)
        b.lines.push_back(blockLine(header, place.line2Length, place.line2Text, place.line2Area));

    // Margins are kept here as unsigned 16-bit values, so a stored -1 becomes 65535.
    b.leftMargin = static_cast<uint16_t>(s.leftMargin);
    b.rightMargin = static_cast<uint16_t>(s.rightMargin);
    if (gerbilLayout) {
        b.alignment = static_cast<char>(header.u8(a ? gerbil::blockAAlignment : gerbil::blockBAlignment));
        const std::span<const uint8_t> style = header.bytes(a ? gerbil::blockAStyle : gerbil::blockBStyle,
                                                            gerbil::STYLE_SIZE);
        // The style ends at its first zero byte, or fills the whole area when there is none.
        b.style = std::string(style.begin(), std::find(style.begin(), style.end(), 0));
        return b;
    }
    b.placement = header.i16(a ? wrd::blockAPlacement : wrd::blockBPlacement);
    if (s.family == FAMILY_TYPE3) {
        // The high bit is dropped, so a stored 0x83 is summarised as 0x03. Plain WRD files leave
        // attributes at its default.
        b.attributes = header.u8(a ? wrd::blockAAttributes : wrd::blockBAttributes) & static_cast<uint8_t>(~HIGH_BIT);
        if (s.laterRelease) {
            // These files give each block a pair of one-byte margins of its own.
            b.leftMargin = header.u8(a ? wrd::blockALeftMargin : wrd::blockBLeftMargin);
            b.rightMargin = header.u8(a ? wrd::blockARightMargin : wrd::blockBRightMargin);
        }
    }
    return b;
}

void readGeometry(LayoutSummary &s, const HeaderRecord &header) {
    if (s.family == FAMILY_GERBIL) {
        s.leftMargin = header.i16(gerbil::leftMargin);
        s.rightMargin = header.i16(gerbil::rightMargin);
        s.pageLength = header.i16(gerbil::pageLength);
        s.topMargin = header.i16(gerbil::topMargin);
        s.bottomMargin = header.i16(gerbil::bottomMargin);
        // The lines left for text: a page of 66 with margins of 6 and 6 gives 54. The result is
        // narrowed to 16 bits.
        s.textLines = static_cast<int16_t>(s.pageLength - s.topMargin - s.bottomMargin);
        return;
    }
    s.leftMargin = header.i16(wrd::leftMargin);
    s.rightMargin = header.i16(wrd::rightMargin);
    s.topMargin = header.i16(wrd::topMargin);
    // The flag byte counts for TYPE3 only; in a WRD file the same byte is ignored and the ordinary
    // page length is used.
    s.longPage = s.family == FAMILY_TYPE3 && header.u8(wrd::longPageFlag) != 0;
    if (s.longPage) {
        // A long page is cut to 32768 lines; its top margin stands for the bottom one too.
        const int32_t length = header.i32(wrd::longPageLength);
        // A length of 40000 becomes 32768, while 1000 stays 1000. The test comes before the mask,
        // since masking 70000 first would leave 4464.
        s.pageLength = length >= LONG_PAGE_LIMIT ? LONG_PAGE_LIMIT : static_cast<int16_t>(length & 0xFFFF);
        s.bottomMargin = s.topMargin;
        s.textLines = static_cast<int16_t>(s.pageLength - 2 * s.topMargin);
    } else {
        s.pageLength = header.i16(wrd::pageLength);
        s.bottomMargin = header.i16(wrd::bottomMargin);
        s.textLines = static_cast<int16_t>(s.pageLength - s.topMargin - s.bottomMargin);
    }
}

// Fills tabStops from one of three sources: a byte per column, packed bits, or a list of columns.
// The Gerbil choice depends on the line width, so the margins must already be set.
void readTabStops(LayoutSummary &s, const HeaderRecord &header) {
    if (s.family == FAMILY_GERBIL) {
        // A narrow page keeps one byte per column; a wider one packs seven columns a byte.
        const int16_t width = static_cast<int16_t>(s.rightMargin - s.leftMargin);
        if (width <= gerbil::DIRECT_TAB_LINE_WIDTH) {
            // The index of a non-zero byte is itself the column, and its value does not matter.
            // Gerbil stops are listed as not decimal.
            for (std::size_t c = 0; c < gerbil::TAB_LINE_SIZE; ++c)
                if (header.u8(gerbil::tabLine + c) != 0) s.tabStops.push_back({static_cast<int16_t>(c), false});
            return;
        }
        // Packed bytes start at index 1, so byte 0 of the tab line is skipped and j - 1 gives the
        // group of columns. Bit 2 of byte 3 is column 7 * 2 + 2 = 16; the top bit of a byte is not
        // used.
        for (std::size_t j = 1; j <= gerbil::PACKED_TAB_BYTES; ++j) {
            const uint8_t byte = header.u8(gerbil::tabLine + j);
            for (int b = 0; b < gerbil::PACKED_COLUMNS_PER_BYTE; ++b)
                if (byte & (1u << b))
                    s.tabStops.push_back(
                        {static_cast<int16_t>(gerbil::PACKED_COLUMNS_PER_BYTE * static_cast<int>(j - 1) + b), false});
        }
        return;
    }
    s.rulerInText = s.family == FAMILY_TYPE3 && s.laterRelease;
    // Here tabStops stays empty, and rulerInText tells the reader of the summary why.
    if (s.rulerInText) return;
    // The count is held to the room in the header; a negative count simply makes the loop run no
    // times.
    const int entries = std::min<int>(header.i16(wrd::tabEntryCount), wrd::TAB_ENTRY_ROOM);
    for (int k = 0; k < entries; ++k) {
        const int16_t column = header.i16(wrd::tabColumns + 2 * static_cast<std::size_t>(k));
        // An entry at column 0 or left of it is listed in the ruler but sets no stop.
        if (column <= 0) continue;
        // Columns and kinds both advance two bytes per entry, so entry 3 has its column and its
        // kind 6 bytes into their tables. Any kind other than the decimal one counts as a normal
        // stop.
        const uint8_t kind = header.u8(wrd::tabKindBytes + 2 * static_cast<std::size_t>(k));
        s.tabStops.push_back({column, kind == wrd::DECIMAL_TAB_KIND});
    }
}

// Sets headerFits and, when it is false, the reason in misfit. The Gerbil case reads releaseNumber
// from the summary, not from the header.
void checkFamily(LayoutSummary &s, const HeaderRecord &header) {
    switch (s.family) {
    case FAMILY_WRD: {
        const uint8_t last = header.u8(wrd::typeNameLast);
        s.headerFits = last == 'C' || last == '2';
        if (!s.headerFits) s.misfit = "its type name does not end in C or 2";
        const uint8_t version = header.u8(wrd::versionText);
        // Kept apart from headerFits: a WRD header with another version still fits, but
        // summariseLayout then reports no version records.
        s.unlistedVersion = version != '1' && version != '2';
        return;
    }
    case FAMILY_TYPE3: {
        const char last = s.laterRelease ? '4' : '3';
        // Only the first failed test is reported, the version before the type name. An empty
        // misfit afterwards means that both passed.
        if (header.u8(wrd::versionText) != '2')
            s.misfit = "its version text does not begin with 2";
        else if (header.u8(wrd::typeNameLast) != last)
            s.misfit = std::string("its type name does not end in ") + last;
        s.headerFits = s.misfit.empty();
        return;
    }
    case FAMILY_GERBIL: {
        const int16_t highest = s.laterRelease ? 3 : 2;
        // Only the upper bound is tested, so a lower number than expected also fits.
        s.headerFits = s.releaseNumber <= highest;
        if (!s.headerFits) s.misfit = "its release number is above " + std::to_string(highest);
        return;
    }
    }
}

}  // namespace

// The flags opened and recognised show how far the reading got; the other fields are meaningful
// only when both are set.
LayoutSummary summariseLayout(const std::string &path) {
    LayoutSummary s;
    ConversionState st;  // closes the file on every return
    st.inputHandle = openFile(st, path, OPEN_READ);
    if (st.inputHandle < 0) return s;
    s.opened = true;

    s.recognition = recogniseFormat(st, st.inputHandle);
    if (s.recognition == -1) return s;
    s.recognised = true;
    // Turns the result number into family and release, for example 4 into TYPE3 with laterRelease
    // 1. It must come before the record size is chosen.
    applyRecognition(st, s.recognition);
    s.family = st.family;
    s.laterRelease = st.laterRelease != 0;

    // Recognition has read 1024 bytes and gone back to the start, so the header is all there.
    std::array<uint8_t, wrd::RECORD_SIZE> bytes{};
    // The buffer is sized for the WRD record, so gerbil::RECORD_SIZE must not grow beyond
    // wrd::RECORD_SIZE.
    const std::size_t size = s.family == FAMILY_GERBIL ? gerbil::RECORD_SIZE : wrd::RECORD_SIZE;
    const long got = readFile(st, st.inputHandle, bytes.data(), size);
    // The record covers only the bytes really read, and a failed read gives an empty one.
    const HeaderRecord header({bytes.data(), got > 0 ? static_cast<std::size_t>(got) : 0});

    if (s.family == FAMILY_GERBIL) {
        s.typeName = textOf(header.bytes(GERBIL_SIGNATURE, GERBIL_SIGNATURE_SIZE));
        s.releaseNumber = header.i16(gerbil::releaseNumber);
    } else {
        s.typeName = textOf(header.bytes(wrd::typeName, wrd::TYPE_NAME_SIZE));
        s.versionText = textOf(header.bytes(wrd::versionText, wrd::VERSION_TEXT_SIZE));
    }
    checkFamily(s, header);
    readGeometry(s, header);
    readTabStops(s, header);
    s.blockA = readBlock(s, header, true);
    s.blockB = readBlock(s, header, false);

    s.hasVersionRecords = s.family != FAMILY_GERBIL && !s.unlistedVersion;
    if (s.family != FAMILY_GERBIL) {
        s.pwvNumber = header.i16(wrd::pwvNumber);
        // The length byte is used without a limit to the text's area, the same way
        // writeVersionRecords takes it, so summary and record agree.
        s.pwvText = textOf(header.bytes(wrd::pwvText, header.u8(wrd::pwvTextLength)));
        s.pdvText = textOf(header.bytes(wrd::pdvText, header.u8(wrd::pdvTextLength)));
    }
    return s;
}

}  // namespace ztk
