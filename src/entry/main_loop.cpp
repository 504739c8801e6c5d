// The main byte loop and the end-of-document correction.
#include "entry/main_loop.h"

#include "entry/progress.h"
#include "io/input_reader.h"
#include "io/output_writer.h"
#include "pfs/lines/line_records.h"
#include "pfs/lines/line_start.h"
#include "pfs/text/control_bytes.h"
#include "stream/records.h"

namespace ztk {
namespace {

constexpr uint8_t COMMAND_DELIMITER = 0x2A;
constexpr uint8_t FULL_STOP = 0x2E;

bool isSpecial(uint8_t byte) { return byte < 0x20 || byte > 0x7F || byte == COMMAND_DELIMITER; }

// A failure of a line-start handler; 99 is a request, not a status.
bool failed(int16_t result) { return result != 0 && result != LINE_START_AGAIN; }

StatusCode lineStartType3(ConversionState &st, uint8_t *buffer) {
    if (st.spacingChangeDue == 1) {
        writeSpacingRecord(st);
        st.spacingState = 2;
        st.spacingChangeDue = 0;
    }
    st.lineStartDue = 0;
    int16_t result = startLineType3(st, buffer);
    if (failed(result)) return static_cast<StatusCode>(result);
    const bool again = result == LINE_START_AGAIN;
    if (st.spacingState == 2 && st.currentSpacing != st.lineSpacing) {
        writeSpacingRecord(st);
        st.spacingState = 0;
        st.spacingChangeDue = 0;
    }
    if (again) {
        st.lineStartDue = 0;
        result = startLineType3(st, buffer);
        if (failed(result)) return static_cast<StatusCode>(result);
    }
    return ZTKF_OK;
}

}  // namespace

StatusCode lineStartStep(ConversionState &st) {
    uint8_t *buffer = st.workBuffer;
    int16_t result = 0;
    switch (st.family) {
    case FAMILY_WRD:
        st.lineStartDue = 0;
        result = startLineWrd(st, buffer);
        break;
    case FAMILY_TYPE3:
        return lineStartType3(st, buffer);
    case FAMILY_GERBIL:
        st.lineStartDue = 0;
        result = startLineGerbil(st, buffer);
        if (failed(result)) break;
        if (st.spacingState == 1 && st.currentSpacing != st.lineSpacing) {
            writeSpacingRecord(st);
            st.spacingState = 0;
        }
        return ZTKF_OK;
    }
    return failed(result) ? static_cast<StatusCode>(result) : ZTKF_OK;
}

StatusCode runMainLoop(ConversionState &st) {
    uint8_t *buffer = st.workBuffer;
    for (;;) {
        if (readInput(st, buffer, 1) != 1 || st.endOfText == 1 || st.stopRequested == 1) return ZTKF_OK;
        advanceProgress(st, 1);
        const uint8_t byte = buffer[0];
        if (isSpecial(byte)) {
            if (StatusCode s = dispatchSpecialByte(st, buffer); s != ZTKF_OK) return s;
        } else {
            if (byte == FULL_STOP) checkDecimalTab(st);
            ++st.lineColumn;
            if (writeBytes(st, &byte, 1) < 0) return ZTKF_WRITE_FAILED;
        }
        if (st.lineStartDue == 1) {
            if (StatusCode s = lineStartStep(st); s != ZTKF_OK) return s;
        }
    }
}

void finishDocument(ConversionState &st) {
    if (st.alignedLineOpen != 1) return;
    if (unwriteRecordIf(st, st.workBuffer, code("EOD")) != -1) return;
    unwriteByte(st);
    writeRecord(st, code("HNL"));
    writeRecord(st, code("EOD"));
}

}  // namespace ztk
