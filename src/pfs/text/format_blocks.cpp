// In-text format blocks of TYPE4 files: spacing, margins and tab stops, and the NTB record.
#include "pfs/text/format_blocks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "io/input_reader.h"
#include "io/local_heap.h"
#include "io/output_writer.h"
#include "io/progress_count.h"
#include "pfs/header/tab_sets.h"
#include "stream/records.h"

namespace ztk {
namespace {

constexpr int SPACING_BLOCK = 0, RULER_BLOCK = 1;
// Bytes of a block before its rest: 07, L, kind and the values of the kind.
constexpr int SPACING_HEAD = 5, RULER_HEAD = 7, OTHER_HEAD = 3;
// A soft line end of TYPE3 directly after a block belongs to the block.
constexpr int LAST_SOFT_LINE_END = 0x03;

// A stop list: a 200-byte block closed by 0xFF, so 199 columns at most.
constexpr std::size_t STOP_LIST_BLOCK = 200;
constexpr int STOP_LIST_ROOM = 199;
constexpr uint8_t STOP_LIST_END = 0xFF;
// The merge leaves tabGaps room for the right-margin entry.
constexpr int MERGED_STOP_ROOM = static_cast<int>(TAB_ENTRIES) - 1;

// A missing byte (-1) is stored as the byte value 255, since the lists hold bytes.
uint8_t columnByte(int value) { return static_cast<uint8_t>(value & 0xFF); }

// Reads count columns into list (closed by 0xFF); the columns beyond its room are read and
// dropped. Returns the number kept.
template <typename Bytes>
int readStopList(Bytes &bytes, uint8_t *list, int count) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t column = columnByte(bytes.next());
        if (kept < STOP_LIST_ROOM) list[kept++] = column;
    }
    list[kept] = STOP_LIST_END;
    return kept;
}

// The block's bytes read one at a time through the reader: the reference.
class ReaderBytes {
public:
    // Whether stopList answers the columns where they stand in the block, after its two counts.
    static constexpr bool LISTS_IN_PLACE = false;
    explicit ReaderBytes(DocumentState &st) : st_(st) {}
    int next() { return readByte(st_); }
    // Reads and drops count bytes; a count of 0 or less drops nothing.
    void skip(int count) {
        for (int i = 0; i < count; ++i) readByte(st_);
    }
    // The stop list of count columns, read into scratch (STOP_LIST_BLOCK bytes); kept gets the
    // number of columns it keeps.
    const uint8_t *stopList(uint8_t *scratch, int count, int &kept) {
        kept = readStopList(*this, scratch, count);
        return scratch;
    }
    // The byte after a spacing or ruler block: a soft line end goes with the block, any other
    // byte back to the input. At the end of the input there is nothing to give back.
    void takeByteAfterBlock() {
        const int next = readByte(st_);
        if (next == NO_BYTE || (next >= 0 && next <= LAST_SOFT_LINE_END)) return;
        pushBack(st_, static_cast<uint8_t>(next));
    }
    void finish() {}

private:
    DocumentState &st_;
};

// The block's bytes where they stand in the reader's window (on the stack when stacked, else in
// the input buffer), taken as ReaderBytes would read them. Entry (blockWaitsWhole): every byte
// the block's reading takes, and the byte after it, stands in the window, and when they come from
// the input buffer none of them completes a progress step. finish() consumes the bytes taken and
// counts them for progress as their reads would have.
template <bool stacked>
class WindowBytes {
public:
    static constexpr bool LISTS_IN_PLACE = !stacked;
    WindowBytes(DocumentState &st, const InputWindow &window)
        : st_(st), edge_(stacked ? window.bytes.data() + window.size() : window.bytes.data()) {}
    int next() { return at(taken_++); }
    void skip(int count) {
        if (count > 0) taken_ += static_cast<std::size_t>(count);
    }
    // The columns where they stand in the input buffer; from the stack, where they stand last
    // first, read into scratch.
    const uint8_t *stopList(uint8_t *scratch, int count, int &kept) {
        if constexpr (stacked) {
            kept = readStopList(*this, scratch, count);
            return scratch;
        } else {
            const uint8_t *list = edge_ + taken_;
            skip(count);
            kept = std::min(count, STOP_LIST_ROOM);
            return list;
        }
    }
    // A soft line end after the block is taken with it; any other byte goes back, as ReaderBytes
    // gives it back. From the stack that leaves it where it stands (its read and give-back
    // would take it off and put it back in the same place); from the buffer it is taken and
    // counted with the block, and given back onto the stack, where the reads after the block
    // expect it.
    void takeByteAfterBlock() {
        const uint8_t next = at(taken_);
        if (next <= LAST_SOFT_LINE_END) {
            ++taken_;
        } else if (!stacked) {
            ++taken_;
            finish();
            pushBack(st_, next);
        }
    }
    void finish() {
        const std::size_t n = taken_ - consumed_;
        if (n == 0) return;
        consumeInput(st_, n);
        // Bytes given back were counted when first read.
        if (!stacked) st_.byteAccumulator += static_cast<uint32_t>(n);
        consumed_ = taken_;
    }

private:
    uint8_t at(std::size_t k) const { return stacked ? edge_[-1 - static_cast<std::ptrdiff_t>(k)] : edge_[k]; }

    DocumentState &st_;
    const uint8_t *edge_;  // the first byte's place, or with stacked the place after it
    std::size_t taken_ = 0, consumed_ = 0;
};

// Withdraws the ESC GS that the dispatcher wrote for this block.
void withdrawRecord(DocumentState &st) {
    // Mostly both stand in the current buffer.
    if (!st.hooks.referencePaths && currentBufferBytes(st).size() >= 2) {
        dropLastBytes(st, 2);
    } else {
        unwriteByte(st);
        unwriteByte(st);
    }
    st.recordClosed = 1;
}

// The letters of id and the decimal parameters of the four values at text, as writeCodeLetters
// and writeDecimalParam of each write them; answers the bytes stored. Each is stored as a whole
// word, whose places past it the next one overwrites: text has room for a word past the longest.
constexpr std::size_t FOUR_PARAMS_MOST = 3 + 4 * 6;
inline std::size_t formatFourParams(uint8_t *text, CodeId id, const std::array<uint16_t, 4> &values) {
    storeWord(text, codeLetterWord(id, 0));
    std::size_t at = 3;
    const auto put = [text, &at](uint16_t value) {
        const ParamWord param = decimalParamWord(value);
        storeWord(text + at, param.word);
        at += param.count;
    };
    // Unrolled, so that constant values fold.
    put(values[0]);
    put(values[1]);
    put(values[2]);
    put(values[3]);
    return at;
}

// Such a record written where it goes in the current buffer when that has room for the longest
// (and a word past it: the buffer's allocation reaches 16 bytes past its size), else formatted
// first and written at once.
inline void writeFourParams(DocumentState &st, CodeId id, const std::array<uint16_t, 4> &values) {
    if (uint8_t *out = placeFor(st, FOUR_PARAMS_MOST)) {
        commitOutput(st, formatFourParams(out, id, values));
        return;
    }
    std::array<uint8_t, FOUR_PARAMS_MOST + sizeof(ByteWord)> text;
    writeAll(st, text.data(), formatFourParams(text.data(), id, values));
}

// The count bytes that format stores at a place with room for a word past them, stored where they
// go in the current buffer when it has that room, else formatted aside and written at once.
template <std::size_t count, typename Format>
void writeFormatted(DocumentState &st, Format format) {
    if (uint8_t *out = placeFor(st, count)) {
        format(out);
        commitOutput(st, count);
        return;
    }
    std::array<uint8_t, count + sizeof(ByteWord)> text;
    format(text.data());
    writeAll(st, text.data(), count);
}

// The SPF record's letters and parameters: 10, from, 10 and to, as writeFourParams would write
// them, with the constant parts put together once.
[[gnu::always_inline]] inline void writeSpacingChange(DocumentState &st, uint16_t from, uint16_t to) {
    constexpr std::size_t TEN_BYTES = 3;
    constexpr ByteWord TEN = decimalParamWord(10).word;
    static_assert(decimalParamWord(10).count == TEN_BYTES);
    constexpr std::size_t HEAD_BYTES = 3 + TEN_BYTES, MOST = HEAD_BYTES + 6 + TEN_BYTES + 6;
    std::array<uint8_t, MOST + sizeof(ByteWord)> text;
    uint8_t *const place = placeFor(st, MOST);
    uint8_t *const out = place != nullptr ? place : text.data();
    const ParamWord fromParam = decimalParamWord(from), toParam = decimalParamWord(to);
    const std::size_t fromCount = fromParam.count, toCount = toParam.count;
    // Each part stored as a whole word, whose places past it the next one overwrites.
    storeWord(out, codeLetterWord(code("SPF"), 0));
    storeWord(out + 3, TEN);
    storeWord(out + HEAD_BYTES, fromParam.word);
    storeWord(out + HEAD_BYTES + fromCount, TEN);
    storeWord(out + HEAD_BYTES + fromCount + TEN_BYTES, toParam.word);
    const std::size_t n = HEAD_BYTES + fromCount + TEN_BYTES + toCount;
    if (place != nullptr)
        commitOutput(st, n);
    else
        writeAll(st, text.data(), n);
}

template <typename Bytes>
[[gnu::always_inline]] inline StatusCode spacingBlock(DocumentState &st, Bytes &bytes, int length) {
    const int first = bytes.next();
    const int second = bytes.next();
    const uint16_t value = static_cast<uint16_t>(first * 256 + second);
    if (value == st.lineSpacingValue) {
        withdrawRecord(st);
    } else {
        writeSpacingChange(st, st.lineSpacingValue, value);
        st.lineSpacingValue = value;
    }
    bytes.skip(length - SPACING_HEAD);
    bytes.takeByteAfterBlock();
    return ZTKF_OK;
}

[[gnu::always_inline]] inline void changeMargins(DocumentState &st, int16_t left, int16_t right) {
    if (left == st.currentLeftMargin && static_cast<int16_t>(right - left) == st.lineWidth) {
        withdrawRecord(st);
        return;
    }
    writeFourParams(st, code("RSM"),
                    {static_cast<uint16_t>(st.currentLeftMargin), static_cast<uint16_t>(st.currentLeftMargin + st.lineWidth),
                     static_cast<uint16_t>(left), static_cast<uint16_t>(right)});
    writeRecordEnd(st);
    st.recordClosed = 1;
    st.currentLeftMargin = left;
    st.lineWidth = static_cast<int16_t>(right - left);
}

// What a ruler's merge of its stop lists leaves beside the table's first entries.
struct MergedStops {
    int merged = 0;
    int16_t previous = 0;  // the last column merged
    TabSet set{};
};

// Merges the lists into the table's first entries (tabKinds and tabGaps).
MergedStops mergeStops(DocumentState &st, const uint8_t *normal, int normalCount, const uint8_t *decimal, int decimalCount) {
    // Merged by the counts, not by the closing 0xFF, so a column 255 is an ordinary column.
    // On equal columns the decimal stop comes first. Every column has a bit in wide; those of
    // columns 160-255 lie past the set's bytes, which leave them out as addTabColumn does.
    std::array<uint8_t, 256 / 8> wide{};
    char *kinds = st.tabKinds.data();
    int16_t *gaps = st.tabGaps.data();
    int merged = 0;
    int16_t previous = 0;
    const auto put = [&](uint8_t column, char kind) {
        kinds[merged] = kind;
        gaps[merged] = static_cast<int16_t>(column - previous);
        wide[column / 8u] = static_cast<uint8_t>(wide[column / 8u] | 0x80u >> (column % 8u));
        previous = column;
        ++merged;
    };
    int ni = 0, di = 0;
    while (ni < normalCount && di < decimalCount && merged < MERGED_STOP_ROOM) {
        if (decimal[di] <= normal[ni])
            put(decimal[di++], 'D');
        else
            put(normal[ni++], 'N');
    }
    // What is left of one list, as far as the room goes.
    const int normalLeft = std::min(normalCount - ni, MERGED_STOP_ROOM - merged);
    for (int k = 0; k < normalLeft; ++k) put(normal[ni + k], 'N');
    const int decimalLeft = std::min(decimalCount - di, MERGED_STOP_ROOM - merged);
    for (int k = 0; k < decimalLeft; ++k) put(decimal[di + k], 'D');
    MergedStops stops{merged, previous, {}};
    std::copy_n(wide.begin(), stops.set.size(), stops.set.begin());
    return stops;
}

// The memo of the rulers met last (RulerMemo). Its key is a ruler's two counts and its columns,
// where they stand in the block from counts on, as the first places of two words and zeros after
// them; only rulers with a column and a key of at most RULER_MEMO_KEY_BYTES have one, so that
// every column merges and an unused memo's zero key matches none. Merging depends on nothing but
// these bytes, so a memo with the same key holds what merging them again would give.
[[gnu::always_inline]] inline bool rulerKey(const uint8_t *counts, int n, int d, std::array<uint64_t, 2> &key) {
    const auto bytes = static_cast<std::size_t>(2 + n + d);
    if (n + d == 0 || bytes > RULER_MEMO_KEY_BYTES) return false;
    constexpr std::size_t WORD = sizeof(ByteWord);
    key[0] = bytes >= WORD ? loadWord(counts) : loadPartialWord(counts, bytes, false);
    key[1] = bytes <= WORD ? 0 : bytes == 2 * WORD ? loadWord(counts + WORD) : loadPartialWord(counts + WORD, bytes - WORD, false);
    return true;
}

const RulerMemo *rulerInMemo(const LayoutState &st, const uint8_t *counts, int n, int d) {
    std::array<uint64_t, 2> key;
    if (!rulerKey(counts, n, d, key)) return nullptr;
    for (const RulerMemo &memo : st.rulerMemos)
        if (((memo.key[0] ^ key[0]) | (memo.key[1] ^ key[1])) == 0) return &memo;
    return nullptr;
}

// Keeps what the ruler whose counts stand at counts merged to, in place of the memo kept longest;
// answers the memo, or null for a ruler without a key.
const RulerMemo *keepRuler(LayoutState &st, const uint8_t *counts, int n, int d, const MergedStops &stops) {
    std::array<uint64_t, 2> key;
    if (!rulerKey(counts, n, d, key)) return nullptr;
    RulerMemo &memo = st.rulerMemos[st.nextRulerMemo];
    st.nextRulerMemo = static_cast<uint8_t>((st.nextRulerMemo + 1) % st.rulerMemos.size());
    memo.key = key;
    memo.merged = static_cast<uint8_t>(stops.merged);
    memo.previous = stops.previous;
    const auto merged = static_cast<std::size_t>(stops.merged);
    std::copy_n(st.tabKinds.begin(), merged, memo.kinds.begin());
    std::copy_n(st.tabGaps.begin(), merged, memo.gaps.begin());
    memo.set = stops.set;
    formatTabSetParams(stops.set, memo.params.data());
    return &memo;
}

// Copies count bytes (1 to 32) as two copies of a fixed size that may overlap, which stay
// inline where a copy of a count known only here calls the library; nothing past count is written.
template <std::size_t size>
void copyEnds(uint8_t *to, const uint8_t *from, std::size_t count) {
    uint8_t first[size], last[size];
    std::memcpy(first, from, size);
    std::memcpy(last, from + count - size, size);
    std::memcpy(to, first, size);
    std::memcpy(to + count - size, last, size);
}
void copyFew(uint8_t *to, const uint8_t *from, std::size_t count) {
    if (count >= 16) return copyEnds<16>(to, from, count);
    if (count >= 8) return copyEnds<8>(to, from, count);
    if (count >= 4) return copyEnds<4>(to, from, count);
    for (std::size_t k = 0; k < count; ++k) to[k] = from[k];
}

// The table's first entries as merging the memo's ruler would leave them.
MergedStops takeMergeFromMemo(LayoutState &st, const RulerMemo &memo) {
    static_assert(2 * RULER_MEMO_KEY_BYTES <= 32);
    copyFew(reinterpret_cast<uint8_t *>(st.tabKinds.data()), reinterpret_cast<const uint8_t *>(memo.kinds.data()), memo.merged);
    copyFew(reinterpret_cast<uint8_t *>(st.tabGaps.data()), reinterpret_cast<const uint8_t *>(memo.gaps.data()), 2u * memo.merged);
    return {memo.merged, memo.previous, memo.set};
}

template <typename Bytes>
[[gnu::always_inline]] inline StatusCode rulerBlock(DocumentState &st, Bytes &bytes, int length) {
    const int16_t left = static_cast<int16_t>(bytes.next());
    const int16_t right = static_cast<int16_t>(bytes.next());
    changeMargins(st, left, right);

    const TabSet oldSet = tabSetInForce(st);
    // The two stop lists are the heap's blocks by their budget: they count against it and may
    // fail as its blocks, while short scratch lists here hold them.
    LocalCharge normalCharge(st, STOP_LIST_BLOCK);
    LocalCharge decimalCharge(st, STOP_LIST_BLOCK);
    if (!normalCharge || !decimalCharge) return ZTKF_NO_WORK_BLOCK;
    std::array<uint8_t, STOP_LIST_BLOCK> normalScratch, decimalScratch;

    const int n = bytes.next();
    const int d = bytes.next();
    int normalCount = 0, decimalCount = 0;
    const uint8_t *normal = bytes.stopList(normalScratch.data(), n, normalCount);
    const uint8_t *decimal = bytes.stopList(decimalScratch.data(), d, decimalCount);

    MergedStops stops;
    const RulerMemo *memo = nullptr;
    if constexpr (Bytes::LISTS_IN_PLACE) memo = rulerInMemo(st, normal - 2, n, d);
    if (memo != nullptr) {
        stops = takeMergeFromMemo(st, *memo);
    } else {
        stops = mergeStops(st, normal, normalCount, decimal, decimalCount);
        if constexpr (Bytes::LISTS_IN_PLACE) memo = keepRuler(st, normal - 2, n, d, stops);
    }

    if (sameTabSet(stops.set, oldSet)) {
        // The count and the right-margin entry stay; the gaps and kinds just merged stand, and
        // with fewer entries merged than the table had, the gaps no longer add up to the set.
        st.recordClosed = 1;
        forgetTabSet(st);
    } else {
        st.recordClosed = 0;
        st.tabGaps[static_cast<std::size_t>(stops.merged)] = static_cast<int16_t>(st.currentLeftMargin + st.lineWidth - stops.previous);
        st.tabCount = static_cast<int16_t>(stops.merged + 1);
        // The STB record and the NTB record, which the dispatcher closes.
        TabSetParams scratch;
        const uint8_t *oldParams = paramsInForce(st, oldSet, scratch);
        writeFormatted<TAB_CHANGE_BYTES>(st, [&](uint8_t *out) {
            // The merged columns are the gaps added up: the set in force is the new one.
            if (memo != nullptr)
                noteTabSet(st, stops.set, formatTabChange(st, oldParams, memo->params.data(), out));
            else
                noteTabSet(st, stops.set, formatTabChange(st, oldParams, stops.set, out));
        });
    }

    bytes.skip(length - RULER_HEAD - n - d);
    bytes.takeByteAfterBlock();
    return ZTKF_OK;
}

template <typename Bytes>
[[gnu::always_inline]] inline StatusCode readBlock(DocumentState &st, Bytes &bytes) {
    const int length = bytes.next();
    const int kind = bytes.next();
    if (kind == SPACING_BLOCK) return spacingBlock(st, bytes, length);
    if (kind == RULER_BLOCK) return rulerBlock(st, bytes, length);
    bytes.skip(length - OTHER_HEAD);
    withdrawRecord(st);
    return ZTKF_OK;
}

// Whether the whole block after the 0x07 and the byte after it, as readBlock reads them, stand
// in the window, and none of them from the input buffer completes a progress step: the terms
// of WindowBytes.
bool blockWaitsWhole(const DocumentState &st, const InputWindow &window) {
    if (window.size() < 2) return false;
    const int length = window.at(0), kind = window.at(1);
    std::size_t count = 0;
    if (kind == SPACING_BLOCK) {
        count = 2 + 2 + static_cast<std::size_t>(std::max(length - SPACING_HEAD, 0)) + 1;
    } else if (kind == RULER_BLOCK) {
        if (window.size() < 6) return false;
        const int stops = window.at(4) + window.at(5);
        count = 6 + static_cast<std::size_t>(stops + std::max(length - RULER_HEAD - stops, 0)) + 1;
    } else {
        count = 2 + static_cast<std::size_t>(std::max(length - OTHER_HEAD, 0));
    }
    if (count > window.size()) return false;
    return window.stacked || static_cast<int>(count) < bytesBeforeStep(st);
}

template <bool stacked>
StatusCode readInWindow(DocumentState &st, const InputWindow &window) {
    WindowBytes<stacked> bytes(st, window);
    const StatusCode status = readBlock(st, bytes);
    bytes.finish();
    return status;
}

}  // namespace

StatusCode formatBlockHandler(DocumentState &st, uint8_t *, uint8_t *) {
    // Most blocks stand whole in the input buffer (or whole on the stack, given back by a line
    // start's look ahead): they are read where they stand.
    const InputWindow window = inputWindow(st);
    if (blockWaitsWhole(st, window))
        return window.stacked ? readInWindow<true>(st, window) : readInWindow<false>(st, window);
    ReaderBytes bytes(st);
    return readBlock(st, bytes);
}

int16_t writeTabStopsRecord(DocumentState &st) {
    writeFormatted<NTB_RECORD_BYTES>(st, [&](uint8_t *out) { formatNtbRecordInForce(st, out); });
    return 0;
}

}  // namespace ztk
