// The conversion driver: set-up in order, the first line of each family, the main loop, tear-down.
#include "entry/driver.h"

#include <new>
#include <string>
#include <vector>

#include "entry/main_loop.h"
#include "entry/options.h"
#include "entry/progress.h"
#include "io/input_reader.h"
#include "io/local_heap.h"
#include "io/platform.h"
#include "pfs/header/layout_header.h"
#include "pfs/header/recognition.h"
#include "pfs/lines/line_records.h"
#include "pfs/lines/line_start.h"
#include "pfs/text/control_bytes.h"
#include "stream/records.h"
#include "pfs/bytes.h"

namespace ztk {
namespace {

constexpr uint16_t STREAM_BUFFER_SIZE = 8192;

// One byte of the first line into buffer[0]: 0, 2 when the read fails, 9 at the end of the input.
StatusCode readFirstLineByte(ConversionState &st, uint8_t *buffer) {
    const int n = readInput(st, buffer, 1);
    if (n < 0) return ZTKF_READ_FAILED;
    if (n == 0) return ZTKF_NOT_RECOGNISED;
    return ZTKF_OK;
}

// A first line opens with 0x0C and a line byte (or 0x07 in TYPE4 files).
StatusCode startFirstLine(ConversionState &st) {
    uint8_t *buffer = st.workBuffer;
    if (st.family == FAMILY_GERBIL) {
        st.alignmentTestAllowed = 1;
        return startLineGerbil(st, buffer);
    }
    if (StatusCode s = readFirstLineByte(st, buffer); s != ZTKF_OK) return s;
    if (buffer[0] != PAGE_START) return ZTKF_NOT_RECOGNISED;
    if (StatusCode s = readFirstLineByte(st, buffer); s != ZTKF_OK) return s;
    if (st.family == FAMILY_TYPE3 && st.laterRelease) {
        if (buffer[0] != FORMAT_BLOCK) return ZTKF_NOT_RECOGNISED;
        if (StatusCode s = dispatchSpecialByte(st, buffer); s != ZTKF_OK) return s;
    } else {
        if (examineLineByte(st, buffer[0]) != 0) return ZTKF_NOT_RECOGNISED;
        noteAlignmentTest(st, buffer[0]);
    }
    if (st.family == FAMILY_WRD) return startLineWrd(st, buffer);
    const LineStartAnswer first = startLineType3(st, buffer);
    // A first line that consumed a line of its own asks for the next one at once; a second such
    // answer counts as done.
    if (first.status != ZTKF_OK || !first.again) return first.status;
    return startLineType3(st, buffer).status;
}

// From the first record to the end-of-document step: 0, or the status that ends the conversion.
StatusCode convertText(ConversionState &st) {
    st.workBuffer = static_cast<uint8_t *>(allocLocal(st, WORK_BUFFER_SIZE));
    if (st.workBuffer == nullptr) return ZTKF_NO_WORK_BLOCK;

    writeRecordStart(st, code("DID"));
    writeDecimalParam(st, 8);
    writeRecordEnd(st);

    if (StatusCode s = readLayoutHeader(st, st.workBuffer); s != ZTKF_OK) return s;
    if (StatusCode s = startFirstLine(st); s != ZTKF_OK) return s;
    if (st.spacingState == 1 && st.currentSpacing != st.lineSpacing) {
        st.alignmentTestAllowed = 1;
        writeSpacingRecord(st);
    }

    st.lineEndRewriteAllowed = 1;
    if (StatusCode s = runMainLoop(st); s != ZTKF_OK) return s;
    finishDocument(st);
    return ZTKF_OK;
}

void closeFiles(ConversionState &st) {
    if (st.outputHandle >= 0) closeFile(st, st.outputHandle);
    if (st.inputHandle >= 0) closeFile(st, st.inputHandle);
    st.outputHandle = -1;
    st.inputHandle = -1;
}

}  // namespace

StatusCode convertInput(ConversionState &st, OutputOpener openOutput, void *context) {
    const int16_t recognised = recogniseFormat(st, st.inputHandle);
    if (recognised == -1) return ZTKF_NOT_RECOGNISED;
    applyRecognition(st, recognised);

    st.outputHandle = openOutput(st, context);
    if (st.outputHandle < 0) return ZTKF_OUTPUT_NOT_CREATED;

    if (StatusCode s = setUpStreams(st, st.inputHandle, st.outputHandle, STREAM_BUFFER_SIZE); s != ZTKF_OK)
        return s;
    st.streamsSetUp = true;
    if (StatusCode s = convertText(st); s != ZTKF_OK) {
        // The output is unusable, but what was converted up to the failure stays readable.
        tearDownStreams(st);
        // A routine sees a failed write; the writer knows when it was a full disk.
        if (s == ZTKF_WRITE_FAILED && st.firstStatus == ZTKF_NOTHING_STORED) return ZTKF_NOTHING_STORED;
        return s;
    }

    finishProgress(st);
    tearDownStreams(st);
    closeFiles(st);
    freeLocal(st, st.workBuffer);
    st.workBuffer = nullptr;
    return static_cast<StatusCode>(st.firstStatus);
}

namespace {

// ZTKF's output: the named file, emptied, unless it is the input itself (creating it would empty
// the input).
int openNamedOutput(ConversionState &st, void *) {
    if (sameFile(st.inputHandle, st.outputName)) return -1;
    return openFile(st, st.outputName, OPEN_CREATE);
}

}  // namespace

StatusCode runConversion(ConversionState &st, int count, char **arguments) {
    parseOptions(st, count - 2, arguments + 2);
    st.spillNamePath = st.outputName;  // the spill files lie beside the output
    st.endOfText = 0;
    st.inputPath = arguments[1];

    startProgress(st, fileSize(st.inputPath));

    st.inputHandle = openFile(st, st.inputPath, OPEN_READ);
    if (st.inputHandle < 0) return ZTKF_INPUT_NOT_OPENED;
    return convertInput(st, openNamedOutput, nullptr);
}

std::vector<std::string> buildArguments(const std::string &inputPath, const std::string &targetName,
                                        const std::string &versionText) {
    std::vector<std::string> texts = {"", inputPath, "/V" + (versionText.empty() ? std::string("0") : versionText),
                                      "/B"};
    if (!targetName.empty()) texts.push_back("/T=" + targetName);
    return texts;
}

void takeHooks(ConversionState &st, const PlatformHooks *hooks) {
    if (hooks == nullptr) return;
    st.hooks = *hooks;
    st.heap.capacity = hooks->heapCapacity;
}

void giveHooksBack(ConversionState &st, PlatformHooks *hooks) {
    if (hooks == nullptr) return;
    st.releaseAll();
    const std::size_t capacity = hooks->heapCapacity;
    *hooks = st.hooks;
    hooks->heapCapacity = capacity;
    hooks->blocksOut = st.heap.blocksOut;
    hooks->heapPeak = st.heap.peak;
    hooks->spillMemoryPeak = st.spillHeldPeak;
}

StatusCode convertDocument(const char *inputPath, const char *targetName, const char *versionText,
                           ProgressCallback callback, PlatformHooks *hooks) {
    if (inputPath == nullptr) return ZTKF_INPUT_NOT_OPENED;

    // The state ends with this scope and releases whatever an early return left open.
    ConversionState st;
    takeHooks(st, hooks);
    st.progressCallback = callback;

    StatusCode status = ZTKF_OK;
    // The texts of the call and the spill files' names come from the system's allocator; running
    // out of it is a shortage of memory like the local heap's, answered as a status.
    try {
        std::vector<std::string> texts =
            buildArguments(inputPath, targetName ? targetName : "", versionText ? versionText : "");
        std::vector<char *> vector;
        for (std::string &text : texts) vector.push_back(text.data());
        status = runConversion(st, static_cast<int>(vector.size()), vector.data());
    } catch (const std::bad_alloc &) {
        status = st.streamsSetUp ? ZTKF_NO_WORK_BLOCK : ZTKF_NO_MEMORY;
    }
    giveHooksBack(st, hooks);
    return status;
}

}  // namespace ztk
