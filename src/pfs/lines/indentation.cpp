// Indentation announced as tab steps (TAB) or a temporary margin (STM), with stops inserted for it.
#include "pfs/lines/indentation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "io/byte_runs.h"
#include "io/input_reader.h"
#include "io/output_writer.h"
#include "io/spill_store.h"
#include "pfs/header/tab_sets.h"
#include "pfs/lines/line_bytes.h"
#include "pfs/text/format_blocks.h"
#include "stream/records.h"

namespace ztk {
namespace {

using lines::wrap16;

// The rewrite holds everything written since the last hard line end; the store spills beyond it.
constexpr uint16_t REWRITE_BLOCK_SIZE = 1024;

int entriesInForce(const DocumentState &st) {
    return std::clamp<int>(st.tabCount, 0, static_cast<int>(TAB_ENTRIES));
}

// The walk of nextTabSegment over the tab entries, held outside the state while it goes: a loop
// of steps stores where it stands once, at the end.
class TabWalk {
public:
    explicit TabWalk(const DocumentState &st)
        : gaps_(st.tabGaps.data()), margin_(st.leftMargin), indent_(st.lineIndent), column_(st.tabWalkColumn),
          index_(st.tabWalkIndex), start_(st.tabSegmentStart), end_(st.tabSegmentEnd), entries_(entriesInForce(st)) {}
    // Whether a segment follows (nextTabSegment's 0); the walk is over otherwise.
    bool next() {
        int16_t c = column_;
        // A margin of 0 or 1 counts as no margin: the column is compared with the indentation itself.
        const bool reached = margin_ > 1 ? wrap16(c - margin_) >= indent_ : c >= indent_;
        if (reached) return false;
        if (index_ < 0 || index_ >= entries_) return false;
        const int16_t gap = gaps_[index_];
        if (index_ == 0) {
            start_ = margin_;
            c = gap;
        } else {
            start_ = c;
            c = wrap16(c + gap);
        }
        end_ = c;
        ++index_;
        column_ = c;
        return true;
    }
    int16_t segmentStart() const { return start_; }
    int16_t segmentEnd() const { return end_; }
    void store(DocumentState &st) const {
        st.tabWalkColumn = column_;
        st.tabWalkIndex = index_;
        st.tabSegmentStart = start_;
        st.tabSegmentEnd = end_;
    }

private:
    // The state's own, unchanged while the walk goes (the records written touch none of them).
    const int16_t *gaps_;
    int16_t margin_, indent_;
    int16_t column_, index_, start_, end_;
    int entries_;
};

// ESC GS STM, the segment's start and end, RS: put together word by word in the current buffer
// where it has room for them, else aside and written at once.
void writeMarginSegment(DocumentState &st, int16_t start, int16_t end) {
    constexpr std::size_t MOST = RECORD_START_BYTES + 2 * 6 + 1;
    uint8_t aside[MOST + sizeof(ByteWord)];
    uint8_t *const room = placeFor(st, MOST + sizeof(ByteWord));  // the last word lands in it too
    uint8_t *const text = room != nullptr ? room : aside;
    storeWord(text, recordStartWord(code("STM")));
    std::size_t at = RECORD_START_BYTES;
    for (const int16_t value : {start, end}) {
        const ParamWord param = decimalParamWord(static_cast<uint16_t>(value));
        storeWord(text + at, param.word);
        at += param.count;
    }
    text[at++] = RS;
    if (room != nullptr)
        commitOutput(st, at);
    else
        writeAll(st, aside, at);
}

void writeBackByte(DocumentState &st, int byte) {
    if (byte >= 0) writeByte(st, static_cast<uint8_t>(byte));
}

// Pushes the count bytes before end onto the block, the last first: the order of taking back.
void pushTakenBack(DocumentState &st, int16_t block, const uint8_t *end, std::size_t count) {
    uint8_t batch[256];
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(sizeof batch, count - done);
        copyReversed(batch, end - done, n);
        spillPushBytes(st, batch, n, block);
        done += n;
    }
}

// The run before end (at most count) of bytes that are neither RS nor ESC, scanned by vectors
// where the target has them.
std::size_t runBeforeRecordByte(const uint8_t *end, std::size_t count) {
    return trailingRun(end, count, [](auto w) { return bytesEqual(w, RS) | bytesEqual(w, ESC); });
}

// Up to 64 places of the output in two bit sets, place lo as bit 0: those that hold RS and
// those that hold ESC. Only where a vector's marks take one bit per place.
constexpr std::size_t MARKED_PLACES = 64;
constexpr bool HAVE_PLACE_BITS = HAVE_BYTE_VECTORS && MARK_BITS_PER_PLACE == 1;
struct RecordBytePlaces {
    uint64_t separators = 0, escapes = 0;
};
// The places lo to hi - 1 of held (at most 64 of them; held at least a vector long). The last
// vector is the one that ends at hi, its places before the one before it shifted out.
[[maybe_unused]] inline RecordBytePlaces recordBytePlaces(std::span<const uint8_t> held, std::size_t lo, std::size_t hi) {
    RecordBytePlaces places;
    if (hi - lo == MARKED_PLACES) {
        // A whole set: four vectors side by side.
        for (unsigned place = 0; place < MARKED_PLACES; place += VECTOR_BYTES) {
            const ByteVector v = loadVector(held.data() + lo + place);
            places.separators |= markBits(bytesEqual(v, RS)) << place;
            places.escapes |= markBits(bytesEqual(v, ESC)) << place;
        }
        return places;
    }
    for (std::size_t at = lo; at < hi; at += VECTOR_BYTES) {
        const std::size_t from = std::min(at, hi - VECTOR_BYTES);
        const ByteVector v = loadVector(held.data() + from);
        const auto shift = static_cast<unsigned>(at - from), place = static_cast<unsigned>(at - lo);
        places.separators |= (markBits(bytesEqual(v, RS)) >> shift) << place;
        places.escapes |= (markBits(bytesEqual(v, ESC)) >> shift) << place;
    }
    return places;
}
// The bits of the places below count (at most 64). Both are unused where marks take more than
// one bit a place.
[[maybe_unused]] constexpr uint64_t placesBelow(std::size_t count) {
    return count >= MARKED_PLACES ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

// The last hard line end of the text, HNL RS, met from the end of the output as RS, L, N, H. A
// byte that breaks a partial match is kept like any other and starts no new one. One whose H
// stands before textStart, where the header phase ended, ends a line of a running block: the
// match is not taken, and the look goes on as when there is none.
class LastLineEnd {
public:
    explicit LastLineEnd(uint32_t textStart) : textStart_(textStart) {}
    // Whether byte, at place `at` of the output, completes the match.
    bool completes(uint8_t byte, uint32_t at) {
        static constexpr uint8_t bytes[] = {RS, 'L', 'N', 'H'};
        if (byte != bytes[matched_]) {
            matched_ = 0;
            return false;
        }
        if (matched_ == 3) {
            matched_ = 0;
            return at >= textStart_;
        }
        ++matched_;
        return false;
    }
    // The bytes at the end of held, the last of which stands at place end - 1 of the output, that
    // come after the match's H; all of them when it is not completed there. found tells which.
    std::size_t scan(std::span<const uint8_t> held, uint32_t end, bool &found) {
        const auto runOf = [](const uint8_t *before, std::size_t count) {
            return trailingRun(before, count, [](ByteWord w) { return bytesEqual(w, RS); });
        };
        return scan(held, end, found, runOf, [](std::size_t) {});
    }
    // The same, with runOf(end, count) the run before end (at most count) of bytes that can be
    // passed over (it stops at every RS at least), and seen(i) for each byte held[i] looked at.
    template <typename Run, typename Seen>
    std::size_t scan(std::span<const uint8_t> held, uint32_t end, bool &found, Run runOf, Seen seen) {
        const uint8_t *last = held.data() + held.size();
        std::size_t taken = 0;
        found = false;
        while (taken < held.size()) {
            // Out of a match only an RS can begin one: the bytes before the next are passed over.
            if (matched_ == 0) {
                taken += runOf(last - taken, held.size() - taken);
                if (taken == held.size()) break;
            }
            const std::size_t i = held.size() - 1 - taken;
            seen(i);
            if (completes(held[i], static_cast<uint32_t>(end - 1 - taken))) {
                found = true;
                break;
            }
            ++taken;
        }
        return taken;
    }
    // The same as scan with runBeforeRecordByte for a seen that heeds ESCs only, out of a match:
    // the hard line end is looked for from RS to RS, each checked for the HNL before it, and the
    // ESCs after the place where the look stops are met last first; 64 places are classified at
    // a time.
    template <typename Seen>
    std::size_t scanToRecordBytes(std::span<const uint8_t> held, uint32_t end, bool &found, Seen seen) {
        if constexpr (HAVE_PLACE_BITS) {
            if (matched_ == 0 && held.size() >= VECTOR_BYTES) return scanByPlaces(held, end, found, seen);
        }
        return scan(held, end, found, runBeforeRecordByte, seen);
    }
    // Whether the look stands inside a partial match.
    bool inMatch() const { return matched_ != 0; }

private:
    // The fast path of scanToRecordBytes. Entry: out of a match; held at least a vector long; one
    // mark bit per place. Return: what scan returns, with found and the match as it leaves them,
    // seen called for every ESC it looks at, last first.
    template <typename Seen>
    std::size_t scanByPlaces(std::span<const uint8_t> held, uint32_t end, bool &found, Seen seen) {
        static constexpr uint8_t bytes[] = {RS, 'L', 'N', 'H'};
        const std::size_t size = held.size();
        std::size_t before = size;  // the places from before on are passed over
        std::size_t taken = size;
        found = false;
        for (std::size_t hi = size; hi > 0;) {
            const std::size_t lo = hi > MARKED_PLACES ? hi - MARKED_PLACES : 0;
            const RecordBytePlaces places = recordBytePlaces(held, lo, hi);
            std::size_t first = lo;  // the first place looked at
            bool done = false;
            for (uint64_t left = places.separators; before > lo;) {
                left &= placesBelow(before - lo);
                if (left == 0) break;
                const std::size_t rs = lo + static_cast<std::size_t>(63 - std::countl_zero(left));
                std::size_t k = 1;
                while (k < 4 && rs >= k && held[rs - k] == bytes[k]) ++k;
                if (k < 4 && rs < k) {
                    // The stretch ends inside the match (rs is below 3: this is the last turn).
                    matched_ = k;
                    first = 0;
                    done = true;
                    break;
                }
                if (k < 4) {
                    // The byte that breaks the match is passed over with it.
                    before = rs - k;
                    continue;
                }
                const std::size_t h = rs - 3;
                if (end - static_cast<uint32_t>(size - h) >= textStart_) {
                    found = true;
                    taken = size - 1 - h;
                    first = std::max(h + 1, lo);  // below lo the places after h hold L and N
                    done = true;
                    break;
                }
                before = h;
            }
            for (uint64_t left = places.escapes & ~placesBelow(first - lo); left != 0;) {
                const int top = 63 - std::countl_zero(left);
                seen(lo + static_cast<std::size_t>(top));
                left &= ~(uint64_t{1} << top);
            }
            if (done) return taken;
            hi = lo;
        }
        return size;
    }

    uint32_t textStart_;
    std::size_t matched_ = 0;
};

// The take-back of takeBackToLastLineEnd over the bytes of the current buffer, looked at in place
// and taken back together.
// Entry: lineEnd holds the match so far; nothing is taken with the reference paths on. Return:
// true when the last hard line end was found there, its H taken back too; every other byte
// taken back stands on the block, and the writer and lineEnd are where the byte-by-byte
// take-back of those bytes leaves them.
bool takeBackHeldToLastLineEnd(DocumentState &st, int16_t block, LastLineEnd &lineEnd) {
    if (st.hooks.referencePaths) return false;
    const std::span<uint8_t> held = currentBufferBytes(st);
    bool found = false;
    const std::size_t taken = lineEnd.scan(held, st.bytesWritten, found);
    pushTakenBack(st, block, held.data() + held.size(), taken);
    dropLastBytes(st, taken + (found ? 1 : 0));
    return found;
}

// Takes back the output to the last hard line end, pushing every byte onto the block, and says
// whether it was found; its H stays out of the block.
bool takeBackToLastLineEnd(DocumentState &st, int16_t block) {
    LastLineEnd lineEnd(st.textOutputStart);
    for (;;) {
        if (takeBackHeldToLastLineEnd(st, block, lineEnd)) return true;
        // One byte through the writer, which reads the buffer before back from the file if need be.
        const int byte = unwriteByte(st);
        if (byte < 0) return false;
        if (lineEnd.completes(static_cast<uint8_t>(byte), st.bytesWritten)) return true;
        spillPush(st, static_cast<uint8_t>(byte), block);
    }
}

// The bytes to write back, in the order in which they were first written, popped from the block
// in batches of what stays in memory; a pop that reads a chunk back comes alone, at its turn.
// With the reference paths on, each byte is popped alone and none waits in place.
class BlockBytes {
public:
    BlockBytes(DocumentState &st, int16_t block) : st_(st), block_(block) {}
    int next() {
        if (at_ == held_) {
            at_ = 0;
            held_ = st_.hooks.referencePaths ? 0 : spillPopInMemory(st_, batch_, sizeof batch_, block_);
            if (held_ == 0) return spillPop(st_, block_);
        }
        return batch_[at_++];
    }
    // The bytes after the last one taken that can be looked at in place; skip(n) takes n of them.
    std::span<const uint8_t> waiting() const { return {batch_ + at_, held_ - at_}; }
    void skip(std::size_t n) { at_ += n; }

private:
    DocumentState &st_;
    int16_t block_;
    uint8_t batch_[256];
    std::size_t at_ = 0, held_ = 0;
};

// Writes the bytes back without the tab tables among them: with no hard line end found, the new
// table stands in place of each old one.
template <typename Bytes>
void writeBackWithoutTabTables(DocumentState &st, Bytes &bytes, bool found) {
    for (int byte = bytes.next(); byte >= 0; byte = bytes.next()) {
        if (byte != ESC) {
            // With the plain bytes after it that wait in place.
            const std::span<const uint8_t> rest = bytes.waiting();
            const void *escape = std::memchr(rest.data(), ESC, rest.size());
            const std::size_t run = escape ? static_cast<std::size_t>(static_cast<const uint8_t *>(escape) - rest.data()) : rest.size();
            const uint8_t first = static_cast<uint8_t>(byte);
            writeAll(st, &first, 1);
            writeAll(st, rest.data(), run);
            bytes.skip(run);
            continue;
        }
        int head[4] = {-1, -1, -1, -1};  // GS and the three letters
        for (int &h : head) h = bytes.next();
        if (head[1] == 'N' && head[2] == 'T' && head[3] == 'B') {
            // The old record is dropped up to its RS, what waits in place at once.
            for (;;) {
                const std::span<const uint8_t> rest = bytes.waiting();
                if (const void *end = std::memchr(rest.data(), RS, rest.size())) {
                    bytes.skip(static_cast<std::size_t>(static_cast<const uint8_t *>(end) - rest.data()) + 1);
                    break;
                }
                bytes.skip(rest.size());
                if (const int skipped = bytes.next(); skipped < 0 || skipped == RS) break;
            }
            if (!found) writeTabStopsRecord(st);
        } else if (head[3] >= 0) {
            const uint8_t record[5] = {ESC, static_cast<uint8_t>(head[0]), static_cast<uint8_t>(head[1]),
                                       static_cast<uint8_t>(head[2]), static_cast<uint8_t>(head[3])};
            writeAll(st, record, sizeof record);
        } else {
            writeByte(st, ESC);
            for (const int h : head) writeBackByte(st, h);
        }
    }
}

// Writes back the bytes taken back: with the hard line end found, its H, the three bytes after
// it and the new tab table first; then the rest without its tab tables.
template <typename Bytes>
void writeParagraphBack(DocumentState &st, Bytes &bytes, bool found) {
    if (found) {
        writeByte(st, 'H');
        for (int i = 0; i < 3; ++i) writeBackByte(st, bytes.next());
        writeTabStopsRecord(st);
    }
    writeBackWithoutTabTables(st, bytes, found);
}

// writeParagraphBack with the hard line end found, over bytes held in one piece: the bytes
// between the tab tables dropped go in runs written at once. As there, an ESC's four bytes
// after it (its head) go with it and open nothing, and a dropped table runs to the first RS past
// its head.
void writeHeldParagraphBack(DocumentState &st, std::span<const uint8_t> bytes) {
    writeByte(st, 'H');
    const std::size_t size = bytes.size(), lineEnd = std::min<std::size_t>(3, size);
    writeAll(st, bytes.data(), lineEnd);
    writeTabStopsRecord(st);
    const uint8_t *const data = bytes.data();
    std::size_t run = lineEnd;  // the first byte of the run that waits to be written
    for (std::size_t at = lineEnd; at < size;) {
        const void *escape = std::memchr(data + at, ESC, size - at);
        if (escape == nullptr) break;
        const auto esc = static_cast<std::size_t>(static_cast<const uint8_t *>(escape) - data);
        if (esc + 4 >= size || data[esc + 2] != 'N' || data[esc + 3] != 'T' || data[esc + 4] != 'B') {
            at = std::min(esc + 5, size);
            continue;
        }
        writeAll(st, data + run, esc - run);
        const void *end = std::memchr(data + esc + 5, RS, size - (esc + 5));
        at = run = end != nullptr ? static_cast<std::size_t>(static_cast<const uint8_t *>(end) - data) + 1 : size;
    }
    writeAll(st, data + run, size - run);
}

// What the look back from the end of the current buffer to the last hard line end sees: where
// its H stands, and the ESCs after it that may open a tab table the write-back drops (those with
// N T B two to four places after them: every one it drops, and maybe more).
struct ParagraphLook {
    std::span<uint8_t> held;
    bool found = false;
    std::size_t taken = 0;       // the bytes after the H
    int tabTables = 0;
    std::size_t tabTable = 0;    // the place in held of the first of them
    bool escapeNear = false;     // an ESC in the four places before that one
    LastLineEnd lineEnd{0};      // the look's match where it stopped
    // The place of the table the last rewrite in place wrote, when the look took it from the mark:
    // a whole NTB record whose only RS is its last byte. None otherwise.
    std::size_t markedTable = ~std::size_t{0};
};

// What the look back notes of place i of held, met after every place behind it.
void noteSeen(ParagraphLook &look, std::size_t i) {
    const std::span<const uint8_t> held = look.held;
    if (held[i] != ESC) return;
    if (look.tabTables > 0 && look.tabTable - i <= 4) look.escapeNear = true;
    if (i + 4 < held.size() && held[i + 2] == 'N' && held[i + 3] == 'T' && held[i + 4] == 'B') {
        ++look.tabTables;
        look.tabTable = i;
        look.escapeNear = false;
    }
}

// The look back of lookBackInCurrentBuffer over the bytes written since the last rewrite in
// place only, the rest taken from its mark.
// Entry: look holds the current buffer and nothing else. The mark stands for the current buffer
// when it is set, its H is in the buffer and nothing was taken back since it was set: then the
// bytes from its H to its end stand as that rewrite left them (HNL RS, the new table, the rest of
// the paragraph), and a look back that comes to its end out of a match meets no hard line end
// and no tab table before the table, which ends any match, and the H after it. Return: true with
// look as the whole look back leaves it; false with look unchanged.
bool lookBackFromMark(const DocumentState &st, ParagraphLook &look) {
    const LineState::RewriteMark &mark = st.rewriteMark;
    if (!mark.set || mark.takenBack != st.bytesTakenBack) return false;
    const std::span<const uint8_t> held = look.held;
    const uint32_t sinceLineEnd = st.bytesWritten - mark.lineEnd, sinceEnd = st.bytesWritten - mark.end;
    if (sinceLineEnd > held.size() || sinceEnd > sinceLineEnd) return false;
    const std::size_t lineEndAt = held.size() - sinceLineEnd, markAt = held.size() - sinceEnd;

    ParagraphLook marked = look;
    LastLineEnd lineEnd(st.textOutputStart);
    const auto seen = [&marked, markAt](std::size_t i) { noteSeen(marked, markAt + i); };
    marked.taken = lineEnd.scanToRecordBytes(held.subspan(markAt), st.bytesWritten, marked.found, seen);
    if (!marked.found) {
        if (lineEnd.inMatch()) return false;
        // An ESC in the last four places before the mark may open a table, now that bytes follow.
        if (std::find(held.data() + markAt - 4, held.data() + markAt, ESC) != held.data() + markAt) return false;
        noteSeen(marked, lineEndAt + 4);
        marked.markedTable = lineEndAt + 4;
        marked.found = true;
        marked.taken = held.size() - 1 - lineEndAt;
    }
    look = marked;
    return true;
}

ParagraphLook lookBackInCurrentBuffer(DocumentState &st) {
    ParagraphLook look;
    look.held = currentBufferBytes(st);
    if (lookBackFromMark(st, look)) return look;
    look.lineEnd = LastLineEnd(st.textOutputStart);
    // Places are met from the last to the first.
    const auto seen = [&look](std::size_t i) { noteSeen(look, i); };
    look.taken = look.lineEnd.scanToRecordBytes(look.held, st.bytesWritten, look.found, seen);
    return look;
}

// The rewrite done in the current buffer itself, for a paragraph that holds one tab table of the
// length of the new one: its H, N, L and RS stay, the bytes between them and the old table move
// up by the table's length, and the new table goes in front of them.
// Entry: look found the last hard line end in the current buffer, with exactly one ESC after it
// that may open a tab table and no ESC in the four places before that one; the table runs to
// the first RS past its head, NTB_RECORD_BYTES in all (known without a look for the table the
// look took from the mark). Return: true, with the output as the
// rewrite through the block leaves it (of the same length, so the writer stands where it
// stood); false with nothing done.
bool rewriteInPlace(DocumentState &st, const ParagraphLook &look) {
    if (!look.found || look.tabTables != 1 || look.escapeNear) return false;
    const std::span<uint8_t> held = look.held;
    const std::size_t rest = held.size() - look.taken + 3, table = look.tabTable;
    const std::size_t head = table + 5;
    if (head > held.size()) return false;
    if (table != look.markedTable) {
        const void *end = std::memchr(held.data() + head, RS, held.size() - head);
        if (end != held.data() + table + NTB_RECORD_BYTES - 1) return false;
    }
    NtbRecordText text;
    formatNtbRecordInForce(st, text.data());
    std::memmove(held.data() + rest + NTB_RECORD_BYTES, held.data() + rest, table - rest);
    std::memcpy(held.data() + rest, text.data(), NTB_RECORD_BYTES);

    // A look back from the end meets the bytes after the old table as before; it comes to the
    // moved bytes out of a match, as it came from the old table (a table's RS and the separator
    // under it end any match, and none begins in it), when the first byte after the table can
    // neither begin a match nor go on with one.
    const std::size_t after = table + NTB_RECORD_BYTES;
    const bool outOfMatch = after == held.size() || (held[after] != RS && held[after] != 'L' && held[after] != 'N');
    st.rewriteMark = {outOfMatch, st.bytesWritten - static_cast<uint32_t>(look.taken) - 1, st.bytesWritten,
                      st.bytesTakenBack};
    return true;
}

// The rewrite, with the bytes after the last hard line end copied aside instead of through the
// block. Entry: the block open and empty; nothing is done unless look found the last hard line
// end in the current buffer and all after it would stay in the block's memory. Return: true, the
// paragraph written back as the rewrite through the block writes it; false with nothing done.
bool rewriteFromCurrentBuffer(DocumentState &st, int16_t block, const ParagraphLook &look) {
    if (!look.found || look.taken > spillMemoryRoom(st, block)) return false;
    if (rewriteInPlace(st, look)) return true;
    const std::span<uint8_t> held = look.held;
    const std::size_t taken = look.taken;
    // Behind the H: N, L, RS, then the rest.
    std::array<uint8_t, REWRITE_BLOCK_SIZE> after;  // only the bytes copied in are read
    std::memcpy(after.data(), held.data() + held.size() - taken, taken);
    dropLastBytes(st, taken + 1);
    writeHeldParagraphBack(st, std::span<const uint8_t>(after.data(), taken));
    return true;
}

// The same for a paragraph whose hard line end stands in the buffer before the current one, while
// that buffer waits in memory: the bytes after the H are copied aside from both buffers, and taken
// back as the byte-by-byte take-back takes them (the writer steps back into that buffer).
// Entry: the block open and empty; nothing is done unless look went over the whole current buffer
// without finding the hard line end (its lineEnd as it stopped there), and the look on finds it
// in the waiting buffer with all after it staying in the block's memory. Return: true, the
// paragraph written back as the rewrite through the block writes it; false with nothing done.
bool rewriteFromWaitingBuffer(DocumentState &st, int16_t block, ParagraphLook &look) {
    if (look.found) return false;
    const std::span<const uint8_t> before = waitingBufferBytes(st);
    const std::size_t inCurrent = look.held.size();
    const std::size_t room = std::min<std::size_t>(spillMemoryRoom(st, block), REWRITE_BLOCK_SIZE);
    if (before.empty() || inCurrent > room) return false;
    // Looked at only as far back as the block's memory reaches.
    const std::span<const uint8_t> looked = before.last(std::min(before.size(), room - inCurrent));
    bool found = false;
    const std::size_t taken = look.lineEnd.scan(looked, st.bytesWritten - static_cast<uint32_t>(inCurrent), found);
    if (!found) return false;
    std::array<uint8_t, REWRITE_BLOCK_SIZE> after;  // only the bytes copied in are read
    std::memcpy(after.data(), before.data() + before.size() - taken, taken);
    std::memcpy(after.data() + taken, look.held.data(), inCurrent);
    dropLastBytes(st, inCurrent);
    unwriteByte(st);  // into the waiting buffer, which it reads from memory
    dropLastBytes(st, taken);
    writeHeldParagraphBack(st, std::span<const uint8_t>(after.data(), taken + inCurrent));
    return true;
}

}  // namespace

int nextTabSegment(DocumentState &st) {
    TabWalk walk(st);
    const bool segment = walk.next();
    walk.store(st);
    return segment ? 0 : -1;
}

namespace {

// The indentation announced as a temporary margin: its stop inserted, then its segments. Out of
// line: the tab steps, the commoner announcement, then save no registers for it.
[[gnu::noinline]] StatusCode writeMarginIndentation(DocumentState &st) {
    if (StatusCode s = insertIndentStop(st); s != ZTKF_OK) return s;
    TabWalk walk(st);
    if (st.previousIndent == st.lineIndent) {
        while (walk.next()) writeMarginSegment(st, walk.segmentStart(), walk.segmentEnd());
    } else {
        // A deeper indentation moves the margin by the one segment that reaches it.
        const int16_t column = wrap16(st.leftMargin + st.lineIndent);
        while (walk.next())
            if (walk.segmentEnd() >= column) writeMarginSegment(st, walk.segmentStart(), walk.segmentEnd());
        st.previousIndent = st.lineIndent;
    }
    walk.store(st);
    return ZTKF_OK;
}

}  // namespace

StatusCode writeIndentation(DocumentState &st) {
    st.tabWalkColumn = 0;
    st.tabWalkIndex = 0;
    if (st.indentAsMargin == 1) return writeMarginIndentation(st);
    if (st.indentAsTabs == 1) {
        // ESC GS TAB RS, put together once.
        constexpr ByteWord TAB_RECORD = recordWord(code("TAB"));
        TabWalk walk(st);
        while (walk.next()) writeAllOf(st, TAB_RECORD, RECORD_BYTES);
        walk.store(st);
    } else {
        for (int i = 0; i < st.lineIndent; ++i) pushBack(st, BLANK);
    }
    return ZTKF_OK;
}

StatusCode insertIndentStop(DocumentState &st) {
    const int16_t target = wrap16(st.leftMargin + st.lineIndent);
    const int entries = entriesInForce(st);
    int16_t column = 0;
    int k = 0;
    for (; k < entries; ++k) {
        column = wrap16(column + st.tabGaps[static_cast<std::size_t>(k)]);
        if (column >= target) break;
    }
    if (k == entries) return ZTKF_OK;                                // beyond the right margin
    if (column == target) return ZTKF_OK;                            // the stop exists
    if (entries == static_cast<int>(TAB_ENTRIES)) return ZTKF_OK;    // no room for another entry

    // The new normal stop splits entry k; the old stop keeps its column and kind one place up.
    const auto at = static_cast<std::size_t>(k);
    const int16_t previousColumn = wrap16(column - st.tabGaps[at]);
    const char oldKind = st.tabKinds[at];
    st.tabGaps[at] = wrap16(target - previousColumn);
    st.tabKinds[at] = 'N';
    for (auto j = static_cast<std::size_t>(entries); j > at + 1; --j) {
        st.tabGaps[j] = st.tabGaps[j - 1];
        st.tabKinds[j] = st.tabKinds[j - 1];
    }
    st.tabGaps[at + 1] = wrap16(column - target);
    st.tabKinds[at + 1] = oldKind;
    st.tabCount = wrap16(entries + 1);
    // The gaps add up to the columns they did, and to target at the new entry: the set in
    // force gains target (entry k keeps its column one place up, a stop or the right margin).
    addKnownTabColumn(st, target);
    return rewriteTabTable(st);
}

StatusCode rewriteTabTable(DocumentState &st) {
    const int16_t block = spillCreate(st, REWRITE_BLOCK_SIZE);
    if (block < 0) return ZTKF_NO_WORK_BLOCK;

    // The fast paths look at the current buffer, where the paragraph mostly stands whole.
    if (!st.hooks.referencePaths) {
        ParagraphLook look = lookBackInCurrentBuffer(st);
        if (rewriteFromCurrentBuffer(st, block, look) || rewriteFromWaitingBuffer(st, block, look)) {
            spillClose(st, block);
            return ZTKF_OK;
        }
    }
    const bool found = takeBackToLastLineEnd(st, block);
    BlockBytes bytes(st, block);
    writeParagraphBack(st, bytes, found);
    spillClose(st, block);
    return ZTKF_OK;
}

}  // namespace ztk
