// The two layout headers: named field offsets, and the one bounds-checked reader over a header record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ztk {

// The 1024-byte header of the WRD-layout families (FAMILY_WRD and FAMILY_TYPE3).
namespace wrd {
constexpr std::size_t RECORD_SIZE = 1024;

constexpr std::size_t pageLength = 0x000, topMargin = 0x002, bottomMargin = 0x004;
constexpr std::size_t leftMargin = 0x00A, rightMargin = 0x00C;

// Tab entry k: its kind byte at tabKindBytes + 2k, its column (16-bit) at tabColumns + 2k.
constexpr std::size_t tabEntryCount = 0x00E, tabKindBytes = 0x010, tabColumns = 0x0AC;
constexpr int TAB_ENTRY_ROOM = 78;
constexpr uint8_t DECIMAL_TAB_KIND = 0x10;

// Running blocks: a length byte, then the text area.
constexpr std::size_t blockALine1Length = 0x148, blockALine1Text = 0x149;
constexpr std::size_t blockALine2Length = 0x192, blockALine2Text = 0x193;
constexpr std::size_t blockBLine1Length = 0x1E4, blockBLine1Text = 0x1E5;
constexpr std::size_t blockBLine2Length = 0x22E, blockBLine2Text = 0x22F;
constexpr std::size_t BLOCK_A_LINE1_AREA = 72, BLOCK_LINE_AREA = 71;

constexpr std::size_t typeName = 0x281, typeNameLast = 0x286, versionText = 0x289;
constexpr std::size_t TYPE_NAME_SIZE = 6, VERSION_TEXT_SIZE = 4;

constexpr std::size_t pwvNumber = 0x28E, pwvByte1 = 0x290, pwvByte2 = 0x291;
constexpr std::size_t pwvTextLength = 0x292, pwvText = 0x293;
constexpr std::size_t pdvTextLength = 0x2E4, pdvText = 0x2E5;

constexpr std::size_t blockAPlacement = 0x336, blockBPlacement = 0x338;
constexpr std::size_t blockAAttributes = 0x33C, blockBAttributes = 0x33E;

constexpr std::size_t longPageFlag = 0x3A6, longPageLength = 0x3AC;

// TYPE4 files give their running blocks margins of their own, one byte each.
constexpr std::size_t blockALeftMargin = 0x3C3, blockARightMargin = 0x3C4;
constexpr std::size_t blockBLeftMargin = 0x3C5, blockBRightMargin = 0x3C6;
}  // namespace wrd

// The 512-byte header of FAMILY_GERBIL.
namespace gerbil {
constexpr std::size_t RECORD_SIZE = 512;

constexpr std::size_t leftMargin = 0x000, rightMargin = 0x002;
constexpr std::size_t topMargin = 0x016, bottomMargin = 0x018, pageLength = 0x01A;

constexpr std::size_t blockALine1Length = 0x01C, blockALine1Text = 0x01D;
constexpr std::size_t blockALine2Length = 0x06E, blockALine2Text = 0x06F;
constexpr std::size_t blockBLine1Length = 0x0C0, blockBLine1Text = 0x0C1;
constexpr std::size_t blockBLine2Length = 0x112, blockBLine2Text = 0x113;
constexpr std::size_t BLOCK_LINE_AREA = 81;

constexpr std::size_t blockAAlignment = 0x164, blockBAlignment = 0x165;
constexpr std::size_t blockBStyle = 0x167, blockAStyle = 0x16B;
constexpr std::size_t STYLE_SIZE = 3;

constexpr std::size_t tabLine = 0x16E;
constexpr std::size_t TAB_LINE_SIZE = 136;
// Up to this line width the tab line holds one byte per column; beyond, seven columns a byte.
constexpr int16_t DIRECT_TAB_LINE_WIDTH = 133;
constexpr std::size_t PACKED_TAB_BYTES = 36;
constexpr int PACKED_COLUMNS_PER_BYTE = 7;

constexpr std::size_t releaseNumber = 0x1F8;
}  // namespace gerbil

// A header record read field by field, little-endian. Every byte outside the record reads as 0,
// so no header value can make a read leave it.
class HeaderRecord {
public:
    explicit HeaderRecord(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    uint8_t u8(std::size_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0; }
    int16_t i16(std::size_t offset) const {
        return static_cast<int16_t>(static_cast<uint16_t>(u8(offset) | u8(offset + 1) << 8));
    }
    int32_t i32(std::size_t offset) const {
        const uint32_t value = static_cast<uint32_t>(u8(offset)) | static_cast<uint32_t>(u8(offset + 1)) << 8 |
                               static_cast<uint32_t>(u8(offset + 2)) << 16 |
                               static_cast<uint32_t>(u8(offset + 3)) << 24;
        return static_cast<int32_t>(value);
    }
    // The bytes from offset on, count of them at most, cut at the end of the record.
    std::span<const uint8_t> bytes(std::size_t offset, std::size_t count) const {
        if (offset >= bytes_.size()) return {};
        const std::size_t room = bytes_.size() - offset;
        return bytes_.subspan(offset, count < room ? count : room);
    }

private:
    std::span<const uint8_t> bytes_;
};

// Where a running block's two lines lie: their length bytes, text areas and area sizes.
struct BlockFields {
    std::size_t line1Length, line1Text, line1Area;
    std::size_t line2Length, line2Text, line2Area;
};

//                                      line 1                                                   line 2
constexpr BlockFields WRD_BLOCK_A = {wrd::blockALine1Length, wrd::blockALine1Text, wrd::BLOCK_A_LINE1_AREA,
                                     wrd::blockALine2Length, wrd::blockALine2Text, wrd::BLOCK_LINE_AREA};
constexpr BlockFields WRD_BLOCK_B = {wrd::blockBLine1Length, wrd::blockBLine1Text, wrd::BLOCK_LINE_AREA,
                                     wrd::blockBLine2Length, wrd::blockBLine2Text, wrd::BLOCK_LINE_AREA};
constexpr BlockFields GERBIL_BLOCK_A = {gerbil::blockALine1Length, gerbil::blockALine1Text, gerbil::BLOCK_LINE_AREA,
                                        gerbil::blockALine2Length, gerbil::blockALine2Text, gerbil::BLOCK_LINE_AREA};
constexpr BlockFields GERBIL_BLOCK_B = {gerbil::blockBLine1Length, gerbil::blockBLine1Text, gerbil::BLOCK_LINE_AREA,
                                        gerbil::blockBLine2Length, gerbil::blockBLine2Text, gerbil::BLOCK_LINE_AREA};

constexpr const BlockFields &blockFields(bool gerbilLayout, bool blockA) {
    return gerbilLayout ? (blockA ? GERBIL_BLOCK_A : GERBIL_BLOCK_B) : (blockA ? WRD_BLOCK_A : WRD_BLOCK_B);
}

}  // namespace ztk
