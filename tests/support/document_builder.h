// Composes PFS documents of every family and release as bytes, header field by header field.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "entry/conversion_state.h"

namespace ztk::test {

// A PFS document under construction: a layout header with sensible defaults and a text body.
//
// Layouts: wrd(), type2(), type3() and type4() build the 1024-byte header of the first two families
// (type name at 0x281: "WRD PC", "TYPE 2", "TYPE 3", "TYPE 4"); gerbil() builds the 512-byte header
// with "GERBILDOC " or "GERBILDOC2" at offset 8 and the release number at 0x1F8.
//
// Defaults: margins 10 and 75, page 66 lines, top 3, bottom 3, no tabs, no running blocks, PWV number
// 0 with both bytes 0 and an empty text, no PDV text. type4() also sets the running-block margin
// bytes at 0x3C3..0x3C6 to 10, 75, 10, 75. Running-block alignment letters of a Gerbil header
// default to "C" and the styles to "N".
//
// Padding: recognition wants at least 1024 bytes. A Gerbil document whose header and body come to
// fewer is padded with 0x00 bytes after its body up to 1024, unless pad(false) turns that off.
// WRD-layout documents are never padded (their header alone is 1024 bytes).
//
// Every setter writes its field at its offset at once, so a later setter (or a raw set8/16/32 or
// setBytes) overrides an earlier one where they overlap. The one exception is gerbilTab(): its stops
// are laid into the tab line in build(), in the direct or packed form that the final margins decide.
//
// The body is a thin composer: body() appends any bytes, the other helpers only spell common
// sequences; nothing is checked.
class DocumentBuilder {
public:
    // version is the first character of the version text at 0x289 ("1.00" or "2.00" for '1'/'2';
    // any character is allowed, so tests can build unlisted versions).
    static DocumentBuilder wrd(char version = '1');
    static DocumentBuilder type2();  // WRD, "TYPE 2", version "2.00"
    static DocumentBuilder type3();  // TYPE3, "TYPE 3", version "2.00"
    static DocumentBuilder type4();  // TYPE3 later release, "TYPE 4", version "2.00"
    // release goes to the 16-bit field at 0x1F8 (its low byte is the byte recognition reads);
    // second picks "GERBILDOC2" over "GERBILDOC ".
    static DocumentBuilder gerbil(int16_t release = 0, bool second = false);

    // The family and release that recognition should find for this layout's signature.
    DocFamily family() const { return family_; }
    bool laterRelease() const { return laterRelease_; }
    bool gerbilLayout() const { return family_ == FAMILY_GERBIL; }
    std::size_t headerSize() const { return header_.size(); }

    // --- header fields, either layout
    DocumentBuilder &margins(int16_t left, int16_t right);
    DocumentBuilder &page(int16_t length, int16_t top, int16_t bottom);

    // --- WRD layout (WRD and TYPE3)
    // Appends a tab entry: kind byte 0x10 when decimal, 0x00 otherwise, and its column; raises the
    // entry count at 0x00E. At most 78 entries fit.
    DocumentBuilder &tab(int16_t column, bool decimal = false);
    DocumentBuilder &tabKind(int entry, uint8_t kindByte);  // raw kind byte of entry k
    DocumentBuilder &tabCount(int16_t count);               // raw entry count at 0x00E
    // Running block A (0x148...) or B (0x1E4...): one or two lines of any bytes. The length byte
    // is the line's size (at most 255); at most the line's area (72 or 71 bytes) is filled.
    DocumentBuilder &blockA(std::initializer_list<std::string> lines, int16_t placement = 0,
                            uint8_t attributes = 0);
    DocumentBuilder &blockB(std::initializer_list<std::string> lines, int16_t placement = 0,
                            uint8_t attributes = 0);
    // The running-block margin bytes at 0x3C3, 0x3C4, 0x3C5, 0x3C6.
    DocumentBuilder &blockMargins(uint8_t leftA, uint8_t rightA, uint8_t leftB, uint8_t rightB);
    DocumentBuilder &longPage(uint8_t flag, int32_t length);  // flag at 0x3A6, length at 0x3AC
    // PWV fields at 0x28E..0x293: the whole text is written with its size as the length byte; a
    // text above 80 bytes runs on over the fields after its area, as such a file's would.
    DocumentBuilder &pwv(int16_t number, uint8_t byte1, uint8_t byte2, const std::string &text);
    DocumentBuilder &pdv(const std::string &text);  // length at 0x2E4, at most 80 bytes at 0x2E5

    // --- GERBIL layout
    // A stop at column: in build() it is laid into the tab line directly (byte column set to 0x01)
    // when right - left margin is 133 or less, otherwise packed (byte column / 7 + 1, bit
    // 1 << column % 7).
    DocumentBuilder &gerbilTab(int column);
    DocumentBuilder &gerbilTabLine(const std::string &line136);  // raw tab line at 0x16E
    // Running blocks: lines of up to 81 bytes (length byte = size, at most 255); alignment letter at
    // 0x164 (A) / 0x165 (B); style text of up to 3 bytes at 0x16B (A) / 0x167 (B), NUL-padded.
    DocumentBuilder &gerbilBlockA(std::initializer_list<std::string> lines, char alignment = 'C',
                                  const std::string &style = "N");
    DocumentBuilder &gerbilBlockB(std::initializer_list<std::string> lines, char alignment = 'C',
                                  const std::string &style = "N");
    DocumentBuilder &release(int16_t number);  // 0x1F8

    // --- raw access to the header, for anything else (bad values included)
    DocumentBuilder &set8(std::size_t offset, uint8_t value);
    DocumentBuilder &set16(std::size_t offset, int16_t value);  // little-endian
    DocumentBuilder &set32(std::size_t offset, int32_t value);  // little-endian
    DocumentBuilder &setBytes(std::size_t offset, const std::string &bytes);

    // --- text body, appended in order after the header
    DocumentBuilder &body(const std::string &bytes);  // any bytes, as they are
    // A correct opening of the text for the family:
    //   WRD:     0x0C 0x0D (page mark, then a line byte that is a line boundary);
    //   TYPE3:   0x0C 0x00 (line byte 0x00: single spacing, no alignment test);
    //   TYPE4:   0x0C, a margin block with the header's margins and no stops, and the line byte
    //            0x00 that the block consumes; it writes no record;
    //   GERBIL:  nothing (its text begins with the first line's characters).
    DocumentBuilder &startText();
    // A page mark in the text: WRD and TYPE3: 0x0C and then lineByte (default 0x0D in WRD, 0x00
    // in TYPE3), which the page mark carries and the conversion skips. GERBIL: 0x0C alone, which
    // is a soft line end there.
    DocumentBuilder &pageStart();
    DocumentBuilder &pageStart(uint8_t lineByte);
    DocumentBuilder &text(const std::string &characters);  // same as body()
    // The family's soft line end (0x0D, 0x00, 0x0C for WRD, TYPE3, GERBIL), or any byte.
    DocumentBuilder &lineEnd();
    DocumentBuilder &lineEnd(uint8_t byte);
    // The family's hard line end (0x1D, 0x10, 0x1C).
    DocumentBuilder &hardLineEnd();
    // An attribute pair: lead byte c | 0x80, then the attribute byte. The string form pairs every
    // character with the same attribute byte.
    DocumentBuilder &attr(char c, uint8_t attributeByte);
    DocumentBuilder &attr(const std::string &characters, uint8_t attributeByte);
    DocumentBuilder &command(const std::string &name);  // "*" name "*"
    DocumentBuilder &spacingBlock(uint16_t value);       // 07 05 00 hi lo
    // 07 L 01 l r n d, the normal columns, the decimal columns; L = 7 + n + d.
    DocumentBuilder &marginBlock(uint8_t left, uint8_t right, std::vector<uint8_t> normalStops = {},
                                 std::vector<uint8_t> decimalStops = {});
    DocumentBuilder &endText();  // 0x0E
    DocumentBuilder &pad(bool on);

    std::string build() const;
    void writeTo(const std::string &path) const;

private:
    DocumentBuilder(DocFamily family, bool laterRelease, std::size_t headerSize);
    void setLines(std::size_t line1, std::size_t line2, std::size_t area1, std::size_t area2,
                  std::initializer_list<std::string> lines);
    uint8_t softLineEnd() const;

    DocFamily family_;
    bool laterRelease_;
    std::string header_;
    std::string body_;
    std::vector<int> gerbilTabs_;
    bool pad_ = true;
};

}  // namespace ztk::test
