// Reads a document's family and layout header into a summary, without converting anything.
#include "summary/ztk_summary.h"

#include <algorithm>
#include <array>
#include <span>

#include "io/platform.h"
#include "pfs/header/header_fields.h"
#include "pfs/header/header_tabs.h"
#include "pfs/header/layout_header.h"
#include "pfs/header/page_geometry.h"
#include "pfs/header/recognition.h"
#include "pfs/header/running_blocks.h"
#include "pfs/bytes.h"

namespace ztk::summary {
namespace {

// Three entry points set an input handle in a DocumentState and pass it to summariseInput, which
// recognises the format, reads the header record once and gives it to the helpers that fill the
// summary. Order matters: recognition settles the family and release that choose how the helpers
// read the header, and readTabStops needs the margins readGeometry has stored. familyOf casts the
// summary's enumeration straight to the conversion's, so these checks stop the build if the
// numbers drift apart.
static_assert(static_cast<int>(Family::Wrd) == FAMILY_WRD && static_cast<int>(Family::Type3) == FAMILY_TYPE3 &&
              static_cast<int>(Family::Gerbil) == FAMILY_GERBIL);
// The conversion's name of the family the summary holds.
DocFamily familyOf(const LayoutSummary &s) { return static_cast<DocFamily>(s.family); }

constexpr std::size_t GERBIL_SIGNATURE = 0x009, GERBIL_SIGNATURE_SIZE = 10;

std::string textOf(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// A running-block line as the summary shows it: up to a CR.
std::string blockLine(std::span<const uint8_t> bytes) {
    // With no CR, find gives the end and the whole line is kept.
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), CR));
}

BlockSummary readBlock(const LayoutSummary &s, const HeaderRecord &header, bool a) {
    const RunningBlockFields v =
        readRunningBlock(familyOf(s), s.laterRelease ? 1 : 0, a ? RunningBlock::A : RunningBlock::B, header);
    BlockSummary b;
    b.present = v.present;
    // An absent block keeps its defaults: no lines and zero margins.
    if (!b.present) return b;
    for (int i = 0; i < v.lineCount; ++i) b.lines.push_back(blockLine(v.lines[i]));
    b.leftMargin = v.left;
    b.rightMargin = v.right;
    // Gerbil blocks leave here, so their placement and attributes stay 0; the other families leave
    // alignment and style unset.
    if (familyOf(s) == FAMILY_GERBIL) {
        b.alignment = static_cast<char>(v.alignment);
        b.style = std::string(v.style.begin(), std::find(v.style.begin(), v.style.end(), 0));
        return b;
    }
    b.placement = v.placement;
    // The complement is an int, and the cast cuts it to a one-byte mask: 0x82 is shown as 0x02.
    if (familyOf(s) == FAMILY_TYPE3) b.attributes = v.attributes & static_cast<uint8_t>(~HIGH_BIT);
    return b;
}

void readGeometry(LayoutSummary &s, const HeaderRecord &header) {
    const PageGeometry g = readPageGeometry(familyOf(s), header);
    s.leftMargin = g.left;
    s.rightMargin = g.right;
    // A long page may be 32768 lines, one more than the signed field shows.
    s.pageLength = g.longPage ? static_cast<uint16_t>(g.page) : g.page;
    s.topMargin = g.top;
    s.bottomMargin = g.bottom;
    s.textLines = g.lines;
    s.longPage = g.longPage;
}

void readTabStops(LayoutSummary &s, const HeaderRecord &header) {
    s.rulerInText = familyOf(s) == FAMILY_TYPE3 && s.laterRelease;
    // The subtraction is done as int and narrowed back: margins 10 and 75 give 65.
    const auto width = static_cast<int16_t>(s.rightMargin - s.leftMargin);
    // An entry below 0 has no kind byte, so its sign is tested before the header is read and the
    // stop counts as not decimal. Kind bytes lie two apart: entry 3 has its own at tabKindBytes +
    // 6.
    forEachHeaderStop(familyOf(s), s.laterRelease ? 1 : 0, width, header, [&](int16_t column, int entry) {
        // Each entry's own kind byte (the Gerbil tab line knows no decimal stops).
        const bool decimal =
            entry >= 0 && header.u8(wrd::tabKindBytes + 2 * static_cast<std::size_t>(entry)) == wrd::DECIMAL_TAB_KIND;
        s.tabStops.push_back({column, decimal});
    });
}

// Why a header does not fit its family, in words; the decision is the conversion's own.
void checkFamily(LayoutSummary &s, const HeaderRecord &header) {
    s.headerFits = headerFitsFamily(familyOf(s), s.laterRelease ? 1 : 0, header, s.unlistedVersion);
    if (s.headerFits) return;
    switch (familyOf(s)) {
    case FAMILY_WRD:
        s.misfit = "its type name does not end in C or 2";
        return;
    case FAMILY_TYPE3:
        // The version text is looked at first, so the type name is blamed only when the version
        // begins with 2.
        s.misfit = header.u8(wrd::versionText) != '2'
                       ? "its version text does not begin with 2"
                       : std::string("its type name does not end in ") + (s.laterRelease ? '4' : '3');
        return;
    case FAMILY_GERBIL:
        s.misfit = "its release number is above " + std::to_string(s.laterRelease ? 3 : 2);
        return;
    }
}

}  // namespace

namespace {

// What the input open in st holds.
LayoutSummary summariseInput(DocumentState &st) {
    LayoutSummary s;
    if (st.inputHandle < 0) return s;
    s.opened = true;

    s.recognition = recogniseFormat(st, st.inputHandle);
    // Opened stays true here while recognised stays false, which tells a foreign file from one
    // that could not be opened.
    if (s.recognition == -1) return s;
    s.recognised = true;
    applyRecognition(st, s.recognition);
    // The helpers see the summary and not st, so the family and release are copied out before any
    // of them runs.
    s.family = static_cast<Family>(st.family);
    s.laterRelease = st.laterRelease != 0;

    // Recognition has read 1024 bytes and gone back to the start, so the header is all there.
    std::array<uint8_t, wrd::RECORD_SIZE> bytes{};
    // The buffer has the size of the WRD record, so the Gerbil record must not be larger.
    const std::size_t size = familyOf(s) == FAMILY_GERBIL ? gerbil::RECORD_SIZE : wrd::RECORD_SIZE;
    const long got = readFile(st, st.inputHandle, bytes.data(), size);
    // A failed read gives a record of length 0; cast directly, a negative count would become a
    // huge size.
    const HeaderRecord header({bytes.data(), got > 0 ? static_cast<std::size_t>(got) : 0});

    if (familyOf(s) == FAMILY_GERBIL) {
        s.typeName = textOf(header.bytes(GERBIL_SIGNATURE, GERBIL_SIGNATURE_SIZE));
        s.releaseNumber = header.i16(gerbil::releaseNumber);
    } else {
        s.typeName = textOf(header.bytes(wrd::typeName, wrd::TYPE_NAME_SIZE));
        s.versionText = textOf(header.bytes(wrd::versionText, wrd::VERSION_TEXT_SIZE));
    }
    // A misfit does not end the summary: geometry, tab stops and blocks are still read.
    checkFamily(s, header);
    readGeometry(s, header);
    readTabStops(s, header);
    s.blockA = readBlock(s, header, true);
    s.blockB = readBlock(s, header, false);

    // Must follow checkFamily, which passes unlistedVersion to the family check.
    s.hasVersionRecords = familyOf(s) != FAMILY_GERBIL && !s.unlistedVersion;
    if (familyOf(s) != FAMILY_GERBIL) {
        s.pwvNumber = header.i16(wrd::pwvNumber);
        // Each text's length comes from its own byte in the header.
        s.pwvText = textOf(header.bytes(wrd::pwvText, header.u8(wrd::pwvTextLength)));
        s.pdvText = textOf(header.bytes(wrd::pdvText, header.u8(wrd::pdvTextLength)));
    }
    return s;
}

}  // namespace

LayoutSummary summariseLayout(const std::string &path) {
    DocumentState st;  // closes the file on every return
    st.inputHandle = openFile(st, path, OPEN_READ);
    return summariseInput(st);
}

LayoutSummary summariseMemory(const uint8_t *data, std::size_t size) {
    DocumentState st;
    st.borrowed.data = data != nullptr ? data : reinterpret_cast<const uint8_t *>("");
    // Null data counts as an empty input whatever size came with it: null with 50 gives 0.
    st.borrowed.size = data != nullptr ? size : 0;
    st.inputHandle = BORROWED_INPUT;
    return summariseInput(st);
}

LayoutSummary summariseDescriptor(int fd) {
    DocumentState st;
    st.borrowed.fd = fd;
    // Any negative descriptor becomes -1, which summariseInput reports as not opened.
    st.inputHandle = fd >= 0 ? BORROWED_INPUT : -1;
    return summariseInput(st);
}

}  // namespace ztk::summary
