// Routines the line-start handlers share: line bytes, spacing, the SNL rewrite, CTX, AFR and DTB.
#include "pfs/lines/line_records.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "io/progress_count.h"
#include "io/byte_runs.h"
#include "io/input_reader.h"
#include "io/output_writer.h"
#include "pfs/lines/line_bytes.h"
#include "stream/records.h"
#include "pfs/bytes.h"

namespace ztk {
namespace {

using lines::wrap16;

// Read back by the dispatcher as an ECT record, between a centred line's text and its end.
// Line bytes are reduced to their low four bits below this; none from it on ends a line.
// The bytes hardenPreviousLineEnd may take back looking for the GS of the last record.
constexpr std::size_t LINE_END_LOOK_BACK = 39;
// The bytes checkDecimalTab may take back behind the digit, looking for the blank or RS.
constexpr std::size_t NUMBER_LOOK_BACK = LOOK_BACK_AREA_SIZE - 1;

using lines::isDigit;

// The tab entry at column: its index when the walk over the table reaches column exactly, -1
// otherwise. stop is the place where the walk ended: it read the gaps in front of it and the one
// there, and the tab count.
int walkToTabEntry(const DocumentState &st, int16_t column, int &stop) {
    int16_t position = 0;
    int i = 0;
    for (; i < st.tabCount && i < static_cast<int>(TAB_ENTRIES); ++i) {
        position = wrap16(position + st.tabGaps[static_cast<std::size_t>(i)]);
        if (column <= position) break;
    }
    stop = i;
    // With no entries the walk stays at column 0 and looks at the first place.
    if (column != position || i >= static_cast<int>(TAB_ENTRIES)) return -1;
    return i;
}

static_assert(TAB_MEMO_GAPS <= TAB_ENTRIES && TAB_MEMO_GAPS * sizeof(int16_t) % sizeof(uint64_t) == 0);

// Whether the table's first TAB_MEMO_GAPS gaps are those memo kept: compared a word at a time,
// all of them, without a branch.
bool sameLeadingGaps(const DocumentState &st, const LineState::TabEntryMemo &memo) {
    const auto *table = reinterpret_cast<const unsigned char *>(st.tabGaps.data());
    const auto *kept = reinterpret_cast<const unsigned char *>(memo.gaps.data());
    uint64_t differ = 0;
    for (std::size_t k = 0; k < sizeof memo.gaps; k += sizeof(uint64_t)) {
        uint64_t a = 0, b = 0;
        std::memcpy(&a, table + k, sizeof a);
        std::memcpy(&b, kept + k, sizeof b);
        differ |= a ^ b;
    }
    return differ == 0;
}

// The entry remembered for column, as a walk would find it now.
// Entry: any state; nothing is remembered with the reference paths on. Return: the entry (or -1)
// when the memo is of column and the table's count and first gaps are those the walk read then;
// nothing when the table has to be walked.
std::optional<int> rememberedTabEntry(const DocumentState &st, int16_t column) {
    const LineState::TabEntryMemo &memo = st.tabEntryMemo;
    if (!memo.set || memo.column != column || memo.tabCount != st.tabCount || st.hooks.referencePaths)
        return std::nullopt;
    if (!sameLeadingGaps(st, memo)) return std::nullopt;
    return memo.entry;
}

// The tab entry at column, from the memo or by the walk.
int findTabEntry(const DocumentState &st, int16_t column) {
    if (const std::optional<int> entry = rememberedTabEntry(st, column)) return *entry;
    int stop = 0;
    return walkToTabEntry(st, column, stop);
}

// The walk of tabEntryAt, remembering what it found when it ended within the gaps the memo keeps.
// Out of line: mostly the memo answers.
[[gnu::noinline]] int walkAndRemember(DocumentState &st, int16_t column) {
    int stop = 0;
    const int entry = walkToTabEntry(st, column, stop);
    if (stop < static_cast<int>(TAB_MEMO_GAPS) && !st.hooks.referencePaths) {
        LineState::TabEntryMemo &memo = st.tabEntryMemo;
        memo.set = true;
        memo.column = column;
        memo.tabCount = st.tabCount;
        memo.entry = static_cast<int16_t>(entry);
        std::copy_n(st.tabGaps.begin(), TAB_MEMO_GAPS, memo.gaps.begin());
    }
    return entry;
}

// findTabEntry, remembering what a walk finds.
int tabEntryAt(DocumentState &st, int16_t column) {
    if (const std::optional<int> entry = rememberedTabEntry(st, column)) return *entry;
    return walkAndRemember(st, column);
}

// The column reached: the left margin and the line column.
int16_t columnReached(const DocumentState &st) { return wrap16(st.leftMargin + st.lineColumn); }

bool onDecimalStop(const DocumentState &st, int entry) {
    return entry >= 0 && st.tabKinds[static_cast<std::size_t>(entry)] == 'D';
}

// A digit last in the output, with the column reached on a decimal stop: the number's point is next.
bool endsAtDecimalStop(DocumentState &st, int last) {
    return isDigit(last) && onDecimalStop(st, tabEntryAt(st, columnReached(st)));
}

constexpr uint8_t HARD_RECORD_END[] = {GS, 'H', 'N', 'L', RS};

bool softLineEndLetters(const uint8_t *afterGs) { return afterGs[0] == 'S' && afterGs[1] == 'N' && afterGs[2] == 'L'; }

// The look-back of rewriteSoftLineEnd where the output ends with the whole record of a line end,
// as it mostly does: its GS stands fifth from the end in the current buffer, and a soft one's
// letters become "HNL" where they stand, as the rewrite leaves them; any other is left as it is.
// Entry: any state; nothing is looked at with the reference paths on. Return: the look-back's
// status, with the output as the byte-by-byte look-back leaves it; nothing, with nothing
// changed, for any other ending.
std::optional<StatusCode> rewriteRecordAtEnd(DocumentState &st) {
    if (st.hooks.referencePaths) return std::nullopt;
    const std::span<uint8_t> held = currentBufferBytes(st);
    if (held.size() < sizeof HARD_RECORD_END) return std::nullopt;
    uint8_t *record = held.data() + held.size() - sizeof HARD_RECORD_END;
    if (record[0] != GS || record[1] == GS || record[2] == GS || record[3] == GS || record[4] == GS) return std::nullopt;
    if (!softLineEndLetters(record + 1)) return ZTKF_OK;
    std::copy(std::begin(HARD_RECORD_END), std::end(HARD_RECORD_END), record);
    return writeStatus(st);
}

// The look-back for any other ending, in place, for the output's tail as it stands in the current
// buffer (mostly all the bytes to look at stand there).
// Entry: any state; it answers nothing when the look-back could reach beyond the current buffer,
// or with the reference paths on. Return: the status of the look-back, with the output as the
// byte-by-byte look-back leaves it; nothing, with nothing changed, when that one has to look.
std::optional<StatusCode> rewriteSoftLineEndInPlace(DocumentState &st) {
    if (st.hooks.referencePaths) return std::nullopt;
    const std::span<uint8_t> held = currentBufferBytes(st);
    // The bytes behind the last GS within reach, scanned back from the end a vector at a time
    // (a long record's parameters often fill the whole reach); taken counts the GS too.
    const std::size_t reach = std::min(held.size(), LINE_END_LOOK_BACK);
    const std::size_t taken = 1 + trailingRun(held.data() + held.size(), reach, [](auto w) { return bytesEqual(w, GS); });
    if (taken <= reach) {
        if (taken < 4 || !softLineEndLetters(held.data() + held.size() - taken + 1)) return ZTKF_OK;
        dropLastBytes(st, taken);
        writeAll(st, HARD_RECORD_END, sizeof HARD_RECORD_END);
        return writeStatus(st);
    }
    if (reach == LINE_END_LOOK_BACK) return ZTKF_OK;  // no GS within reach: all written back unchanged
    return std::nullopt;
}

// The look-back of hardenPreviousLineEnd past a line end's record at the end: in place, else
// byte by byte. Out of line, and reached by a tail call, so that the common ending costs no more
// than its own test.
[[gnu::noinline]] StatusCode rewriteSoftLineEndLookingBack(DocumentState &st) {
    if (const std::optional<StatusCode> done = rewriteSoftLineEndInPlace(st)) return *done;

    // Byte by byte, into the buffers before and from the file. The bytes stand at the end of the
    // area in the order in which they were written.
    auto &area = st.lookBackArea;
    std::size_t start = area.size();
    bool sawGs = false;
    while (area.size() - start < LINE_END_LOOK_BACK) {
        const int byte = unwriteByte(st);
        if (byte < 0) break;
        area[--start] = static_cast<uint8_t>(byte);
        if (byte == GS) {
            sawGs = true;
            break;
        }
    }
    const std::size_t count = area.size() - start;
    const uint8_t *kept = area.data() + start;
    if (sawGs && count >= 4 && softLineEndLetters(kept + 1)) {
        // What followed the letters goes: the record ends with the new RS.
        writeAll(st, HARD_RECORD_END, sizeof HARD_RECORD_END);
    } else {
        writeAll(st, kept, count);
    }
    return writeStatus(st);
}

// The look-back of hardenPreviousLineEnd: when it ends with a GS followed by "SNL", the record
// from the GS on becomes GS "HNL" RS; any other end of the output stays as it is.
StatusCode rewriteSoftLineEnd(DocumentState &st) {
    if (const std::optional<StatusCode> done = rewriteRecordAtEnd(st)) return *done;
    return rewriteSoftLineEndLookingBack(st);
}

// The look of checkDecimalTab at the output's last byte where it stands in the current buffer:
// mostly it tells at once that no number ends at a decimal stop, and taking the byte back and
// writing it again would leave the writer as it is.
// Entry: lastOutput is what peekLastByte answers. Return: true when that byte shows that the
// check has nothing to do; false when the check has to take bytes back (always with the
// reference paths on).
bool tailShowsNoNumberAtStop(DocumentState &st, int lastOutput) {
    if (st.hooks.referencePaths || lastOutput < 0) return false;
    return !endsAtDecimalStop(st, lastOutput);
}

}  // namespace

bool lines::columnOnDecimalStop(const DocumentState &st) { return onDecimalStop(st, findTabEntry(st, columnReached(st))); }

int readAheadRun(DocumentState &st, uint8_t *place, int max, HighBytes high, bool &stoppedAtByte) {
    // Bytes from 0x14 on are no line bytes: examined, they only leave their value in lineByte.
    const bool alone = high == HighBytes::Alone;
    const auto takes = [alone](uint8_t b) { return b >= FIRST_NON_LINE_BYTE && (alone || b <= LAST_PLAIN_BYTE); };
    const auto notTaken = [alone](auto word) {
        return alone ? bytesBelow(word, FIRST_NON_LINE_BYTE) : bytesBelowOrHigh(word, FIRST_NON_LINE_BYTE);
    };
    if (max <= 0) return 0;
    const InputWindow source = inputWindow(st);  // empty with the reference paths on
    if (source.empty() || !takes(source.at(0))) return 0;
    // While checkDecimalTab finds nothing to do it changes nothing, so the examination of the
    // last byte of the run does the work of all of them.
    if (!examinationsWriteNothing(st)) return 0;

    const std::size_t limit = std::min(static_cast<std::size_t>(max), source.size());
    // place is in workBuffer, a block of the local heap: a word stored where the run ends stays
    // within it, and places past the run are filled before they are read.
    const std::size_t n = source.copyRunTo<Landing::WordPastRun>(place, limit, notTaken);
    const uint8_t lastTaken = source.at(n - 1);  // read from the source: its copy was only just stored
    consumeInput(st, n);
    advanceProgressByBytes(st, static_cast<int>(n));
    // Its examination, with the output's last byte, which the run has not changed.
    examineLineByte(st, lastTaken);
    // Short of the limit, the byte after the run is one that it does not take.
    stoppedAtByte = n < limit;
    return static_cast<int>(n);
}

void writeSpacingRecord(DocumentState &st) {
    writeRecordStart(st, code("RSP"));
    writeDecimalParam(st, static_cast<uint16_t>(st.currentSpacing));
    writeDecimalParam(st, static_cast<uint16_t>(st.lineSpacing));
    writeRecordEnd(st);
    // The record stands behind the last line end, so that line end must not be rewritten.
    st.lineEndRewriteAllowed = 0;
    st.currentSpacing = st.lineSpacing;
    st.wideSpacing = st.lineSpacing > 2 ? 1 : 0;
}

StatusCode hardenPreviousLineEnd(DocumentState &st) {
    // The flag stands at 1 afterwards, whatever the rewrite answers (it is 1 for the rewrite),
    // so the rewrite comes last and its status is the answer.
    if (st.lineEndRewriteAllowed != 1) {
        st.lineEndRewriteAllowed = 1;
        return ZTKF_OK;
    }
    return rewriteSoftLineEnd(st);
}

namespace {

// The blanks of countLeadingSpaces that wait in the reader's window, counted where they stand.
// Entry: buffer[0] holds a blank just read; nothing is taken with the reference paths on or while
// the overflow block serves the push-back. Return: the blanks taken (each as a read of one byte);
// when the window shows the first other byte after them, also that byte, left where it waits and
// stored in buffer[0] as its read and give-back leave it, and done is true. It is left where it
// waits only when its give-back would stay on the stack and it opens no format block (whose handler
// counts bytes from the input for progress, and not those given back).
std::size_t takeLeadingSpacesInPlace(DocumentState &st, uint8_t *buffer, bool &done) {
    const InputWindow input = inputWindow(st);  // empty with the reference paths on
    std::size_t blanks = 0;
    while (blanks < input.size() && input.at(blanks) == BLANK) ++blanks;
    consumeInput(st, blanks);
    done = blanks < input.size() && input.at(blanks) != FORMAT_BLOCK && stackHolds(st, input.stacked ? 0 : 1);
    if (done) {
        buffer[0] = input.at(blanks);
        takenAsSingleReads(st);
    }
    return blanks;
}

}  // namespace

int countLeadingSpaces(DocumentState &st, uint8_t *buffer) {
    bool done = false;
    // The blank in buffer[0] and those taken where they wait.
    int count = 1 + static_cast<int>(takeLeadingSpacesInPlace(st, buffer, done));
    if (done) return count - 1;
    for (;;) {
        const int n = readInput(st, buffer, 1);
        if (n < 0) return recordStatus(st, ZTKF_READ_FAILED);
        if (n == 0) return count - 1;  // the input ended among the blanks: nothing to give back
        if (buffer[0] != BLANK) break;
        ++count;
    }
    pushBack(st, buffer[0]);
    return count - 1;
}

StatusCode writeCentreRecord(DocumentState &st, uint8_t *first, uint8_t *last) {
    *last = static_cast<uint8_t>(*last | HARD_LINE_END);
    // Read again: the text, then 0xFF for the ECT record, then the hard line end.
    pushBack(st, *last);
    pushBack(st, CENTRE_END);
    pushBackBytes(st, first, static_cast<int>(last - first));
    writeRecordStart(st, code("CTX"));
    writeDecimalParam(st, 0);
    writeDecimalParam(st, static_cast<uint16_t>(wrap16(st.lineWidth - st.leftMargin) / 2));
    writeDecimalParam(st, static_cast<uint16_t>(wrap16(st.lineIndent + 1)));
    writeRecordEnd(st);
    st.alignedLineOpen = 1;
    st.indentOpen = 0;
    return ZTKF_OK;
}

StatusCode writeFlushRightRecord(DocumentState &st, uint8_t *first, uint8_t *last) {
    *last = static_cast<uint8_t>(*last | HARD_LINE_END);
    pushBackBytes(st, first, static_cast<int>(last + 1 - first));
    return openFlushRightLine(st);
}

StatusCode openFlushRightLine(DocumentState &st) {
    writeRecordStart(st, code("AFR"));
    writeDecimalParam(st, 10);
    writeDecimalParam(st, static_cast<uint16_t>(wrap16(st.leftMargin + st.lineWidth)));
    writeDecimalParam(st, static_cast<uint16_t>(st.lineIndent));
    writeRecordEnd(st);
    st.alignedLineOpen = 1;
    st.indentOpen = 0;
    return ZTKF_OK;
}

namespace {

// The mark of checkDecimalTab where the number and the blank or RS in front of it stand in the
// current buffer (mostly they do): the DTB record goes in behind that byte with one move of the
// number, instead of the take-back and write-back of each byte.
// Entry: the output's last byte is a digit on a decimal stop; nothing is done when the look-back
// could reach beyond the current buffer, when the record would fill it, or with the reference
// paths on. Return: true, the output and forceHardLineEnd as the byte-by-byte check leaves them;
// false with nothing changed.
bool markDecimalTabInPlace(DocumentState &st) {
    if (st.hooks.referencePaths) return false;
    const std::span<uint8_t> held = currentBufferBytes(st);
    if (held.empty()) return false;
    const std::size_t digit = held.size() - 1;
    const std::size_t reach = std::min(digit, NUMBER_LOOK_BACK);
    std::size_t behind = 1;  // how far the byte looked at stands behind the digit
    while (behind <= reach && held[digit - behind] != BLANK && held[digit - behind] != RS) ++behind;
    if (behind > reach) {
        if (reach < NUMBER_LOOK_BACK) return false;  // the look-back goes on in front of the buffer
        st.forceHardLineEnd = 1;  // none within reach: the number is written back unchanged
        return true;
    }
    if (placeFor(st, RECORD_BYTES) == nullptr) return false;
    uint8_t *number = held.data() + digit - behind + 1;
    // A number of a word or less moves in one: the buffer's allocation reaches 16 bytes past its
    // size, the word loaded from the number's start ends within it, and what the word stored
    // behind the record lands past the number is written over before it counts.
    const ByteWord record = recordWord(code("DTB"));
    if (behind <= sizeof(ByteWord)) {
        const ByteWord digits = loadWord(number);
        storeWord(number, record);
        storeWord(number + RECORD_BYTES, digits);
    } else {
        uint8_t recordBytes[sizeof(ByteWord)];
        storeWord(recordBytes, record);
        std::memmove(number + RECORD_BYTES, number, behind);
        std::memcpy(number, recordBytes, RECORD_BYTES);
    }
    commitOutput(st, RECORD_BYTES);
    st.forceHardLineEnd = 1;
    return true;
}

// The check of checkDecimalTab byte by byte: the output's last byte taken back, and with a digit
// on a decimal stop the number in front of it. Out of line, so that the look in place keeps a
// small frame.
[[gnu::noinline]] StatusCode checkDecimalTabTakingBack(DocumentState &st) {
    const int last = unwriteByte(st);
    if (last < 0) return ZTKF_OK;  // nothing written yet
    const auto digit = static_cast<uint8_t>(last);
    if (!endsAtDecimalStop(st, last)) {
        writeAll(st, &digit, 1);
        return writeStatus(st);
    }

    st.forceHardLineEnd = 1;
    // The number is taken back up to the blank or record in front of it, the digit last in the area.
    auto &area = st.lookBackArea;
    std::size_t start = area.size() - 1;
    area[start] = digit;
    bool found = false;
    while (area.size() - 1 - start < NUMBER_LOOK_BACK) {
        const int byte = unwriteByte(st);
        if (byte < 0) break;
        area[--start] = static_cast<uint8_t>(byte);
        if (byte == BLANK || byte == RS) {
            found = true;
            break;
        }
    }
    const uint8_t *kept = area.data() + start;
    const std::size_t held = area.size() - start;
    if (found) {
        writeAll(st, kept, 1);
        writeRecord(st, code("DTB"));
        writeAll(st, kept + 1, held - 1);
    } else {
        writeAll(st, kept, held);
    }
    return writeStatus(st);
}

}  // namespace

StatusCode checkDecimalTab(DocumentState &st) {
    const int lastOutput = peekLastByte(st);
    if (tailShowsNoNumberAtStop(st, lastOutput)) return ZTKF_OK;
    // Past that look, a last byte in the current buffer is a digit on a decimal stop.
    if (lastOutput >= 0 && markDecimalTabInPlace(st)) return writeStatus(st);
    return checkDecimalTabTakingBack(st);
}

}  // namespace ztk
