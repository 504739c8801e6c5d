// Composes PFS documents of every family and release as bytes, header field by header field.
#include "support/document_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace ztk::test {

namespace {

// Offsets of the 1024-byte header of WRD and TYPE3.
namespace wrdField {
// Keeps a document as two parts: a zero-filled header of fixed size, written by offset, and a body
// that grows by appending. A factory picks the family, header size and signature, chained setters
// change fields or append text, and build() joins the parts. Body calls take effect in call order,
// and startText() may read the margins from the header, so those must be set before it. Gerbil
// tabs wait until build(), since their storage depends on the final margins. Misuse is reported as
// a test failure, not thrown.
constexpr std::size_t pageLength = 0x000, topMargin = 0x002, bottomMargin = 0x004;
constexpr std::size_t leftMargin = 0x00A, rightMargin = 0x00C, tabCount = 0x00E;
// Both tables have two bytes per entry and follow each other without a gap: 0x010 + 2 * 78 is
// 0x0AC, and another 156 bytes lead to 0x148, where the first block line starts. More than 78
// entries would overwrite the neighbours.
constexpr std::size_t tabKinds = 0x010, tabColumns = 0x0AC, maxTabs = 78;
constexpr std::size_t blockA1 = 0x148, blockA2 = 0x192, blockB1 = 0x1E4, blockB2 = 0x22E;
constexpr std::size_t typeName = 0x280;
constexpr std::size_t pwvNumber = 0x28E, pwvByte1 = 0x290, pwvByte2 = 0x291, pwvText = 0x292;
// A length byte, the 80 characters and one more byte make 82, the distance from this field to the
// placements at 0x336.
constexpr std::size_t pdvText = 0x2E4, textArea = 80;
constexpr std::size_t placementA = 0x336, placementB = 0x338;
constexpr std::size_t attributesA = 0x33C, attributesB = 0x33E;
constexpr std::size_t longPageFlag = 0x3A6, longPageLength = 0x3AC, blockMargins = 0x3C3;
constexpr std::size_t size = 1024;
}  // namespace wrdField

// Offsets of the 512-byte Gerbil header.
namespace gerbilField {
constexpr std::size_t leftMargin = 0x000, rightMargin = 0x002, signature = 0x008;
constexpr std::size_t topMargin = 0x016, bottomMargin = 0x018, pageLength = 0x01A;
// The four lines stand 82 bytes apart, one length byte and 81 characters, and the last ends right
// before the alignment at 0x164.
constexpr std::size_t blockA1 = 0x01C, blockA2 = 0x06E, blockB1 = 0x0C0, blockB2 = 0x112;
constexpr std::size_t lineArea = 81;
// The style of B comes before that of A. Each takes three bytes, so the style of A ends at 0x16D,
// just before the tab line.
constexpr std::size_t alignmentA = 0x164, alignmentB = 0x165, styleB = 0x167, styleA = 0x16B;
constexpr std::size_t tabLine = 0x16E, tabLineSize = 136, release = 0x1F8;
constexpr std::size_t size = 512;
}  // namespace gerbilField

// build() pads shorter Gerbil documents to this size; their header alone is only half of it.
constexpr std::size_t recognitionSize = 1024;

}  // namespace

// Fields that no setter touches read as zero.
DocumentBuilder::DocumentBuilder(DocFamily family, bool laterRelease, std::size_t headerSize)
    : family_(family), laterRelease_(laterRelease), header_(headerSize, '\0') {}

static DocumentBuilder wrdLayout(DocumentBuilder b, const char *typeName, char version) {
    // The lengths are given explicitly because a zero byte inside a literal would otherwise end
    // the string. The 6 matches the length of the type names passed in, and the 4 that of a
    // version such as "2.00".
    std::string signature = std::string("\x06", 1) + typeName + std::string("\0\x04", 2);
    signature += version;
    signature += ".00";
    b.setBytes(wrdField::typeName, signature);
    // Default margins and page size, so that a new document is usable at once; later calls simply
    // overwrite them.
    return b.margins(10, 75).page(66, 3, 3);
}

DocumentBuilder DocumentBuilder::wrd(char version) {
    return wrdLayout(DocumentBuilder(FAMILY_WRD, false, wrdField::size), "WRD PC", version);
}
DocumentBuilder DocumentBuilder::type2() {
    return wrdLayout(DocumentBuilder(FAMILY_WRD, false, wrdField::size), "TYPE 2", '2');
}
DocumentBuilder DocumentBuilder::type3() {
    return wrdLayout(DocumentBuilder(FAMILY_TYPE3, false, wrdField::size), "TYPE 3", '2');
}
DocumentBuilder DocumentBuilder::type4() {
    // The running blocks of this release take their margins from these bytes.
    return wrdLayout(DocumentBuilder(FAMILY_TYPE3, true, wrdField::size), "TYPE 4", '2').blockMargins(10, 75, 10, 75);
}

DocumentBuilder DocumentBuilder::gerbil(int16_t release, bool second) {
    // Only the low byte of the number decides, so 0x0103 counts as the later release just as 3
    // does.
    DocumentBuilder b(FAMILY_GERBIL, (release & 0xFF) == 3, gerbilField::size);
    // The hex escape ends where it should because G is not a hex digit. The two signatures differ
    // in their last character alone.
    b.setBytes(gerbilField::signature, second ? "\x0CGERBILDOC2" : "\x0CGERBILDOC ");
    b.set8(gerbilField::alignmentA, 'C').set8(gerbilField::alignmentB, 'C');
    b.set8(gerbilField::styleA, 'N').set8(gerbilField::styleB, 'N');
    b.release(release);
    return b.margins(10, 75).page(66, 3, 3);
}

DocumentBuilder &DocumentBuilder::margins(int16_t left, int16_t right) {
    if (gerbilLayout()) return set16(gerbilField::leftMargin, left).set16(gerbilField::rightMargin, right);
    return set16(wrdField::leftMargin, left).set16(wrdField::rightMargin, right);
}

DocumentBuilder &DocumentBuilder::page(int16_t length, int16_t top, int16_t bottom) {
    if (gerbilLayout())
        return set16(gerbilField::pageLength, length).set16(gerbilField::topMargin, top).set16(gerbilField::bottomMargin, bottom);
    return set16(wrdField::pageLength, length).set16(wrdField::topMargin, top).set16(wrdField::bottomMargin, bottom);
}

DocumentBuilder &DocumentBuilder::tab(int16_t column, bool decimal) {
    // The next free entry is read back from the header itself, so a count set with tabCount() also
    // decides where the next tab goes. The casts to uint8_t keep bytes above 0x7F from turning
    // negative.
    const std::size_t k = static_cast<uint8_t>(header_[wrdField::tabCount]) |
                          static_cast<std::size_t>(static_cast<uint8_t>(header_[wrdField::tabCount + 1])) << 8;
    if (gerbilLayout() || k >= wrdField::maxTabs) {
        ADD_FAILURE() << "tab(): no room for another WRD tab entry";
        return *this;
    }
    // Entry k uses the same distance in both tables: the second tab, k = 1, has its kind at 0x012
    // and its column at 0x0AE.
    set8(wrdField::tabKinds + 2 * k, decimal ? 0x10 : 0x00);
    set16(wrdField::tabColumns + 2 * k, column);
    return set16(wrdField::tabCount, static_cast<int16_t>(k + 1));
}

// Changes the kind byte of one entry, counted from 0, and leaves the column and the number of tabs
// as they are.
DocumentBuilder &DocumentBuilder::tabKind(int entry, uint8_t kindByte) {
    return set8(wrdField::tabKinds + 2 * static_cast<std::size_t>(entry), kindByte);
}

// Sets the number without writing entries, so a header can claim more or fewer tabs than it holds.
DocumentBuilder &DocumentBuilder::tabCount(int16_t count) { return set16(wrdField::tabCount, count); }

void DocumentBuilder::setLines(std::size_t line1, std::size_t line2, std::size_t area1, std::size_t area2,
                               std::initializer_list<std::string> lines) {
    if (lines.size() < 1 || lines.size() > 2) {
        ADD_FAILURE() << "a running block has one or two lines";
        return;
    }
    const std::size_t places[2] = {line1, line2}, areas[2] = {area1, area2};
    std::size_t i = 0;
    for (const std::string &line : lines) {
        // The length byte tells the full length up to 255, while the characters are cut to the
        // area. A line of 100 characters in an area of 72 is stored as 100 followed by 72
        // characters.
        set8(places[i], static_cast<uint8_t>(std::min<std::size_t>(line.size(), 255)));
        // With one line given, the second place is not touched and keeps its earlier content.
        setBytes(places[i] + 1, line.substr(0, areas[i]));
        ++i;
    }
}

DocumentBuilder &DocumentBuilder::blockA(std::initializer_list<std::string> lines, int16_t placement,
                                         uint8_t attributes) {
    setLines(wrdField::blockA1, wrdField::blockA2, 72, 71, lines);
    return set16(wrdField::placementA, placement).set8(wrdField::attributesA, attributes);
}

DocumentBuilder &DocumentBuilder::blockB(std::initializer_list<std::string> lines, int16_t placement,
                                         uint8_t attributes) {
    setLines(wrdField::blockB1, wrdField::blockB2, 71, 71, lines);
    return set16(wrdField::placementB, placement).set8(wrdField::attributesB, attributes);
}

DocumentBuilder &DocumentBuilder::blockMargins(uint8_t leftA, uint8_t rightA, uint8_t leftB, uint8_t rightB) {
    return set8(wrdField::blockMargins, leftA)
        .set8(wrdField::blockMargins + 1, rightA)
        .set8(wrdField::blockMargins + 2, leftB)
        .set8(wrdField::blockMargins + 3, rightB);
}

DocumentBuilder &DocumentBuilder::longPage(uint8_t flag, int32_t length) {
    return set8(wrdField::longPageFlag, flag).set32(wrdField::longPageLength, length);
}

DocumentBuilder &DocumentBuilder::pwv(int16_t number, uint8_t byte1, uint8_t byte2, const std::string &text) {
    set16(wrdField::pwvNumber, number).set8(wrdField::pwvByte1, byte1).set8(wrdField::pwvByte2, byte2);
    set8(wrdField::pwvText, static_cast<uint8_t>(std::min<std::size_t>(text.size(), 255)));
    return setBytes(wrdField::pwvText + 1, text.substr(0, 255));
}

DocumentBuilder &DocumentBuilder::pdv(const std::string &text) {
    set8(wrdField::pdvText, static_cast<uint8_t>(std::min<std::size_t>(text.size(), 255)));
    return setBytes(wrdField::pdvText + 1, text.substr(0, wrdField::textArea));
}

// Only remembered here; build() writes the column once the margins are final.
DocumentBuilder &DocumentBuilder::gerbilTab(int column) {
    gerbilTabs_.push_back(column);
    return *this;
}

// Writes the raw line into the header. Columns from gerbilTab() are still added on top of it in
// build().
DocumentBuilder &DocumentBuilder::gerbilTabLine(const std::string &line136) {
    return setBytes(gerbilField::tabLine, line136.substr(0, gerbilField::tabLineSize));
}

DocumentBuilder &DocumentBuilder::gerbilBlockA(std::initializer_list<std::string> lines, char alignment,
                                               const std::string &style) {
    setLines(gerbilField::blockA1, gerbilField::blockA2, gerbilField::lineArea, gerbilField::lineArea, lines);
    set8(gerbilField::alignmentA, static_cast<uint8_t>(alignment));
    // Padding to three bytes clears what an earlier, longer style left behind: "B" is written as B
    // and two zeros.
    return setBytes(gerbilField::styleA, (style + std::string(3, '\0')).substr(0, 3));
}

DocumentBuilder &DocumentBuilder::gerbilBlockB(std::initializer_list<std::string> lines, char alignment,
                                               const std::string &style) {
    setLines(gerbilField::blockB1, gerbilField::blockB2, gerbilField::lineArea, gerbilField::lineArea, lines);
    set8(gerbilField::alignmentB, static_cast<uint8_t>(alignment));
    return setBytes(gerbilField::styleB, (style + std::string(3, '\0')).substr(0, 3));
}

DocumentBuilder &DocumentBuilder::release(int16_t number) { return set16(gerbilField::release, number); }

// The wider setters all end up here, so this one check guards the header. A byte outside is
// reported and dropped; the header does not grow.
DocumentBuilder &DocumentBuilder::set8(std::size_t offset, uint8_t value) {
    if (offset >= header_.size()) {
        ADD_FAILURE() << "header offset " << offset << " lies beyond the " << header_.size() << "-byte header";
        return *this;
    }
    header_[offset] = static_cast<char>(value);
    return *this;
}

// Low byte first. The conversion to unsigned makes the shift well defined for negative values: -1
// is stored as FF FF.
DocumentBuilder &DocumentBuilder::set16(std::size_t offset, int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    return set8(offset, v & 0xFF).set8(offset + 1, v >> 8);
}

DocumentBuilder &DocumentBuilder::set32(std::size_t offset, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return set16(offset, static_cast<int16_t>(v & 0xFFFF)).set16(offset + 2, static_cast<int16_t>(v >> 16));
}

DocumentBuilder &DocumentBuilder::setBytes(std::size_t offset, const std::string &bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) set8(offset + i, static_cast<uint8_t>(bytes[i]));
    return *this;
}

DocumentBuilder &DocumentBuilder::body(const std::string &bytes) {
    body_ += bytes;
    return *this;
}

// Gerbil text needs no opening. The later TYPE3 release opens with a ruler and the others with a
// page start.
DocumentBuilder &DocumentBuilder::startText() {
    if (gerbilLayout()) return *this;
    if (family_ == FAMILY_TYPE3 && laterRelease_) {
        // Takes the low byte of each margin as it stands now, so a later margins() call changes
        // the header but not this ruler.
        const auto left = static_cast<uint8_t>(header_[wrdField::leftMargin]);
        const auto right = static_cast<uint8_t>(header_[wrdField::rightMargin]);
        body("\x0C");
        marginBlock(left, right);
        // Built with a count because the literal "\0" would convert to an empty string and append
        // nothing.
        return body(std::string(1, '\0'));
    }
    return pageStart();
}

DocumentBuilder &DocumentBuilder::pageStart() {
    return gerbilLayout() ? body("\x0C") : pageStart(family_ == FAMILY_WRD ? 0x0D : 0x00);
}

DocumentBuilder &DocumentBuilder::pageStart(uint8_t lineByte) {
    body("\x0C");
    // In Gerbil text the mark stands alone and the given byte is ignored.
    if (!gerbilLayout()) body_ += static_cast<char>(lineByte);
    return *this;
}

DocumentBuilder &DocumentBuilder::text(const std::string &characters) { return body(characters); }

uint8_t DocumentBuilder::softLineEnd() const {
    switch (family_) {
    case FAMILY_TYPE3: return 0x00;
    case FAMILY_GERBIL: return 0x0C;
    default: return 0x0D;
    }
}

DocumentBuilder &DocumentBuilder::lineEnd() { return lineEnd(softLineEnd()); }

DocumentBuilder &DocumentBuilder::lineEnd(uint8_t byte) {
    body_ += static_cast<char>(byte);
    return *this;
}

// Bit 0x10 turns a soft end into a hard one: 0x0D becomes 0x1D, 0x00 becomes 0x10 and 0x0C becomes
// 0x1C.
DocumentBuilder &DocumentBuilder::hardLineEnd() { return lineEnd(softLineEnd() | 0x10); }

DocumentBuilder &DocumentBuilder::attr(char c, uint8_t attributeByte) {
    // The high bit marks a character that is followed by its attribute: A, 0x41, is stored as
    // 0xC1.
    body_ += static_cast<char>(static_cast<uint8_t>(c) | 0x80);
    body_ += static_cast<char>(attributeByte);
    return *this;
}

DocumentBuilder &DocumentBuilder::attr(const std::string &characters, uint8_t attributeByte) {
    for (char c : characters) attr(c, attributeByte);
    return *this;
}

DocumentBuilder &DocumentBuilder::command(const std::string &name) { return body("*" + name + "*"); }

DocumentBuilder &DocumentBuilder::spacingBlock(uint16_t value) {
    // The second byte is the length of the whole block. The value goes high byte first, unlike the
    // header fields: 2 gives 07 05 00 00 02.
    const char block[] = {0x07, 0x05, 0x00, static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
    // The size is passed because the block contains zero bytes, which would cut a plain C string
    // short.
    return body(std::string(block, sizeof block));
}

DocumentBuilder &DocumentBuilder::marginBlock(uint8_t left, uint8_t right, std::vector<uint8_t> normalStops,
                                              std::vector<uint8_t> decimalStops) {
    std::string block;
    block += '\x07';
    // The length covers the 7 fixed bytes as well: 4 normal stops and 1 decimal stop give 12. It
    // is a single byte, so the total must stay within 255.
    block += static_cast<char>(7 + normalStops.size() + decimalStops.size());
    block += '\x01';
    block += static_cast<char>(left);
    block += static_cast<char>(right);
    // Both counts come before the stops, since the two lists follow each other with nothing
    // between them.
    block += static_cast<char>(normalStops.size());
    block += static_cast<char>(decimalStops.size());
    for (uint8_t c : normalStops) block += static_cast<char>(c);
    for (uint8_t c : decimalStops) block += static_cast<char>(c);
    return body(block);
}

DocumentBuilder &DocumentBuilder::endText() { return body("\x0E"); }

DocumentBuilder &DocumentBuilder::pad(bool on) {
    pad_ = on;
    return *this;
}

std::string DocumentBuilder::build() const {
    // Works on a copy, so build() can be called again after further changes without old tab bits
    // remaining.
    std::string header = header_;
    if (gerbilLayout() && !gerbilTabs_.empty()) {
        const auto left = static_cast<int16_t>(static_cast<uint8_t>(header[gerbilField::leftMargin]) |
                                               static_cast<uint8_t>(header[gerbilField::leftMargin + 1]) << 8);
        const auto right = static_cast<int16_t>(static_cast<uint8_t>(header[gerbilField::rightMargin]) |
                                                static_cast<uint8_t>(header[gerbilField::rightMargin + 1]) << 8);
        // Beyond a width of 133 the columns are packed as bits, because one byte per column would
        // no longer fit the 136-byte line. Margins of 10 and 75 give 65 and the plain form.
        const bool packed = static_cast<int16_t>(right - left) > 133;
        for (int column : gerbilTabs_) {
            if (column < 0 || column >= (packed ? 252 : 136)) {
                ADD_FAILURE() << "gerbilTab(" << column << "): no place for it in the tab line";
                continue;
            }
            if (packed) {
                // Seven columns share a byte, after a first byte that is skipped, so the top bit
                // stays free. Column 40 goes to byte 40 / 7 + 1 = 6, bit 40 % 7 = 5.
                header[gerbilField::tabLine + column / 7 + 1] |= static_cast<char>(1 << (column % 7));
            } else {
                header[gerbilField::tabLine + column] = '\x01';
            }
        }
    }
    std::string bytes = header + body_;
    // The zeros follow the end of the body, so the text itself does not change.
    if (gerbilLayout() && pad_ && bytes.size() < recognitionSize) bytes.resize(recognitionSize, '\0');
    return bytes;
}

void DocumentBuilder::writeTo(const std::string &path) const {
    // Binary mode keeps the line-end bytes from being translated on platforms that do so.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = build();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also catches a file that could not be opened, since the stream then stays in its failed
    // state.
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace ztk::test
