// Page geometry and version records of the layout header.
#include "pfs/header/page_geometry.h"

#include "io/output_writer.h"
#include "io/platform.h"
#include "stream/records.h"

namespace ztk {
namespace {

constexpr int32_t LONG_PAGE_LIMIT = 32768;
constexpr int PWV_NUMBER_LIMIT = 4;

void writeDecimals(DocumentState &st, std::initializer_list<int16_t> values) {
    for (int16_t value : values) writeDecimalParam(st, static_cast<uint16_t>(value));
}

// Bytes written as they are, each group closed by one US.
void writeField(StreamState &st, std::span<const uint8_t> bytes) {
    if (!bytes.empty()) writeAll(st, bytes.data(), bytes.size());
    writeByte(st, US);
}

}  // namespace

PageGeometry readPageGeometry(DocFamily family, const HeaderRecord &header) {
    PageGeometry g;
    if (family == FAMILY_GERBIL) {
        g.left = header.i16(gerbil::leftMargin);
        g.right = header.i16(gerbil::rightMargin);
        g.page = header.i16(gerbil::pageLength);
        g.top = header.i16(gerbil::topMargin);
        g.bottom = header.i16(gerbil::bottomMargin);
        g.lines = static_cast<int16_t>(g.page - g.top - g.bottom);
        return g;
    }
    g.left = header.i16(wrd::leftMargin);
    g.right = header.i16(wrd::rightMargin);
    g.top = header.i16(wrd::topMargin);
    g.longPage = family == FAMILY_TYPE3 && header.u8(wrd::longPageFlag) != 0;
    if (g.longPage) {
        // A long page is cut to 32768 lines; below that its low 16 bits count. The top margin
        // stands for the bottom one too.
        const int32_t length = header.i32(wrd::longPageLength);
        g.page = static_cast<int16_t>(length > LONG_PAGE_LIMIT ? LONG_PAGE_LIMIT : length & 0xFFFF);
        g.bottom = g.top;
        g.lines = static_cast<int16_t>(g.page - 2 * g.top);
    } else {
        g.page = header.i16(wrd::pageLength);
        g.bottom = header.i16(wrd::bottomMargin);
        g.lines = static_cast<int16_t>(g.page - g.top - g.bottom);
    }
    return g;
}

void writePageGeometry(DocumentState &st, const HeaderRecord &header) {
    const PageGeometry g = readPageGeometry(st.family, header);
    if (st.family != FAMILY_GERBIL) writeRecord(st, code("ERJ"));

    writeRecordStart(st, code("RSM"));
    writeDecimals(st, {0, 0, g.left, g.right});
    writeRecordEnd(st);
    st.leftMargin = g.left;
    st.currentLeftMargin = g.left;
    st.lineWidth = static_cast<int16_t>(g.right - g.left);

    writeRecordStart(st, code("SFL"));
    writeDecimals(st, {0, 0, g.page, g.lines});
    writeRecordEnd(st);
    // A long page keeps the driver's page length.
    if (!g.longPage) st.linesPerPage = g.lines;

    writeRecordStart(st, code("STP"));
    writeDecimals(st, {0, g.top});
    writeRecordEnd(st);

    writeRecordStart(st, code("SBP"));
    writeDecimals(st, {g.bottom});
    writeRecordEnd(st);
}

StatusCode writeVersionRecords(StreamState &st, const HeaderRecord &header) {
    writeRecordStart(st, code("PWV"));
    writeField(st, header.bytes(wrd::typeName, wrd::TYPE_NAME_SIZE));
    writeField(st, header.bytes(wrd::versionText, wrd::VERSION_TEXT_SIZE));

    char number[8];
    const int length = formatDecimal(number, header.i16(wrd::pwvNumber), PWV_NUMBER_LIMIT);
    writeField(st, {reinterpret_cast<const uint8_t *>(number), static_cast<std::size_t>(length)});

    writeHexParam(st, header.u8(wrd::pwvByte1), 1);
    writeHexParam(st, header.u8(wrd::pwvByte2), 1);
    // A length above the 80-byte area runs on into the fields after it, as the file holds them.
    writeField(st, header.bytes(wrd::pwvText, header.u8(wrd::pwvTextLength)));
    writeRecordEnd(st);

    const uint8_t pdvLength = header.u8(wrd::pdvTextLength);
    if (pdvLength != 0) {
        writeRecordStart(st, code("PDV"));
        writeField(st, header.bytes(wrd::pdvText, pdvLength));
        writeRecordEnd(st);
    }
    return writeStatus(st);
}

}  // namespace ztk
