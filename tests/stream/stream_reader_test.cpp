// The stream parser and its readable and JSON forms: record shapes, malformed streams, any bytes.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "stream/readable_form.h"
#include "stream/stream_reader.h"
#include "support/convert.h"
#include "support/stream_text.h"
#include "support/temp_dir.h"

namespace {

using ztk::test::rec;
using ztk::test::recOpen;
using ztk::test::stream;
using ztkf::ItemKind;

// A stream and the readable form it must give, one line for each item. In a record's line a space
// after the code says that parameters follow, a bar parts them, and a tilde leads in the bytes
// after the last US: ABC with parameters 1 and 2 and then xy reads ABC 1|2 ~xy. That space is what
// tells PDV with one empty parameter from HNL with none. Marks that belong to the data get a
// backslash, control and high bytes a \x form. A line that starts with !! is an error with its
// offset.
struct FormCase {
    const char *name;
    std::string bytes;
    std::string readable;
};

// Every shape a record or a text run can take, well formed.
const std::vector<FormCase> wellFormed = {
    {"record without parameters", rec("HNL"), "<HNL>\n"},
    {"decimal parameters", rec("RSM", "0", "0", "10", "75"), "<RSM 0|0|10|75>\n"},
    {"digits after the code without US", rec("HEX1F"), "<HEX ~1F>\n"},
    {"one empty parameter", rec("PDV", ""), "<PDV >\n"},
    {"empty last parameter", rec("PWV", "WRD PC", "1.00", "0", "00", "00", ""), "<PWV WRD PC|1.00|0|00|00|>\n"},
    {"parameters and trailing bytes", recOpen("ABC", "1", "2") + "xy\x1E", "<ABC 1|2 ~xy>\n"},
    {"empty parameter and trailing bytes", recOpen("ABC", "") + "xy\x1E", "<ABC  ~xy>\n"},
    {"marks inside a parameter", rec("ITR", "*a|b>c~d\\*"), "<ITR *a\\|b\\>c\\~d\\\\*>\n"},
    {"control and high bytes in a parameter", rec("PWV", std::string("\x01\xFF", 2)), "<PWV \\x01\\xFF>\n"},
    {"ESC inside a record", rec("ITR", "*\x1B*"), "<ITR *\\x1B*>\n"},
    {"odd code bytes", rec("a b"), "<\\x61\\x20\\x62>\n"},
    {"text run", "Dear Sir,", "\"Dear Sir,\"\n"},
    {"text escapes", std::string("a\"b\\c\x0C\x1F\x7F\x80\xFF", 10), "\"a\\\"b\\\\c\\x0C\\x1F\\x7F\\x80\\xFF\"\n"},
    {"text between records", stream({rec("DID", "8"), "Page", rec("PPN"), " of", rec("HNL")}),
     "<DID 8>\n\"Page\"\n<PPN>\n\" of\"\n<HNL>\n"},
    // A running block: its parameter part closes with RS, its lines follow, HFX closes it.
    {"running block",
     stream({rec("HF2", "00", "0", "10", "75", "0", "02"), "Page ", rec("PPN"), rec("HNL"), rec("HFX", "06", "04")}),
     "<HF2 00|0|10|75|0|02>\n\"Page \"\n<PPN>\n<HNL>\n<HFX 06|04>\n"},
    {"a line end that completes a page", stream({"x", rec("HNL"), rec("SNP")}), "\"x\"\n<HNL>\n<SNP>\n"},
    {"empty stream", "", ""},
};

// Broken streams: shown as far as they go, with the place where they break.
const std::vector<FormCase> malformed = {
    {"ESC without GS in text", "ab\x1BXcd", "\"ab\"\n!! offset 2: ESC without GS\n\"\\x1BXcd\"\n"},
    {"ESC at the end", "ab\x1B", "\"ab\"\n!! offset 2: ESC at the end of the stream\n\"\\x1B\"\n"},
    {"ESC ESC GS", "\x1B\x1B\x1DHNL\x1E", "!! offset 0: ESC without GS\n\"\\x1B\"\n<HNL>\n"},
    {"record without RS before the next", stream({recOpen("HNL"), rec("EOD")}),
     "<HNL\n!! offset 5: record \"HNL\" (from offset 0) has no RS before the next record\n<EOD>\n"},
    {"record cut short in its code", "x\x1B\x1DHN",
     "\"x\"\n<HN\n!! offset 5: record \"HN\" (from offset 1) is cut short by the end of the stream\n"},
    {"record cut short in a parameter", "\x1B\x1DRSM0\x1F" "10",
     "<RSM 0 ~10\n!! offset 9: record \"RSM\" (from offset 0) is cut short by the end of the stream\n"},
    {"ESC GS alone at the end", "\x1B\x1D",
     "<\n!! offset 2: record \"\" (from offset 0) is cut short by the end of the stream\n"},
    {"code of two bytes", "\x1B\x1D" "AB\x1E", "<AB>\n!! offset 0: record code of 2 bytes\n"},
    {"code cut by US", "\x1B\x1D" "A\x1F\x1E", "<A >\n!! offset 0: record code of 1 byte\n"},
    {"ESC GS right after ESC GS", "\x1B\x1D\x1B\x1DHNL\x1E",
     "<\n!! offset 2: record \"\" (from offset 0) has no RS before the next record\n<HNL>\n"},
    {"line feed as a code byte", "\x1B\x1D\n",
     "<\\x0A\n!! offset 3: record \"\\x0A\" (from offset 0) is cut short by the end of the stream\n"},
    {"stray RS and US in text", "a\x1E\x1F" "b", "\"a\\x1E\\x1Fb\"\n"},
};

// Both tables also go through the way back: assembling the parsed items must give the input byte
// for byte, broken streams included. This holds because an error item adds no bytes of its own and
// an unclosed record gets no RS. For ab and a lone ESC the items are a text, an error and a text,
// and the two texts alone make up the three bytes.
TEST(StreamReader, ReadableFormOfEveryShape) {
    for (const auto *table : {&wellFormed, &malformed}) {
        for (const FormCase &c : *table) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(ztkf::readableForm(c.bytes), c.readable);
            EXPECT_EQ(ztkf::assembleStream(ztkf::parseStream(c.bytes)), c.bytes);
        }
    }
}

TEST(StreamReader, ItemsCarryTheirPartsAndOffsets) {
    // Offsets follow from the lengths. DID with 8 takes 8 bytes (ESC, GS, three letters, the
    // digit, US, RS), so the text starts at 8; its two bytes put HEX at 10, and the 8 bytes of HEX
    // put RSM at 18.
    const std::string bytes = stream({rec("DID", "8"), "Hi", rec("HEX07"), recOpen("RSM", "0", "")});
    const auto items = ztkf::parseStream(bytes);
    // Four parts give five items, since the unclosed record at the end brings an error item with
    // it. The check is fatal because the lines below index the items.
    ASSERT_EQ(items.size(), 5u);

    EXPECT_EQ(items[0].kind, ItemKind::Record);
    EXPECT_EQ(items[0].offset, 0u);
    EXPECT_EQ(items[0].code, "DID");
    EXPECT_EQ(items[0].params, std::vector<std::string>{"8"});
    EXPECT_TRUE(items[0].closed);

    EXPECT_EQ(items[1].kind, ItemKind::Text);
    EXPECT_EQ(items[1].offset, 8u);
    EXPECT_EQ(items[1].text, "Hi");

    EXPECT_EQ(items[2].offset, 10u);
    EXPECT_EQ(items[2].code, "HEX");
    EXPECT_TRUE(items[2].params.empty());
    // No US follows the digits, so they are no parameter but bytes left over before the RS.
    EXPECT_EQ(items[2].trailing, "07");

    EXPECT_EQ(items[3].offset, 18u);
    // It is the US that ends a parameter, so the second one counts although it is empty and the RS
    // is missing.
    EXPECT_EQ(items[3].params, (std::vector<std::string>{"0", ""}));
    EXPECT_FALSE(items[3].closed);
    EXPECT_EQ(items[4].kind, ItemKind::Error);
    // The error stands where the bytes ran out, not where the broken record began.
    EXPECT_EQ(items[4].offset, bytes.size());
}

TEST(StreamReader, JsonForm) {
    const std::string bytes = stream({rec("DID", "8"), std::string("a\"\x0C\xE9", 4), rec("HEX1F"), "\x1B"});
    EXPECT_EQ(ztkf::jsonForm(bytes),
              "{\"offset\":0,\"record\":\"DID\",\"params\":[\"8\"]}\n"
              "{\"offset\":8,\"text\":\"a\\\"\\u000C\xC3\xA9\"}\n"
              "{\"offset\":12,\"record\":\"HEX\",\"params\":[],\"tail\":\"1F\"}\n"
              "{\"offset\":20,\"error\":\"ESC at the end of the stream\"}\n"
              "{\"offset\":20,\"text\":\"\\u001B\"}\n");
    // The closed key appears for a record that lacks its RS; the closed records above go without
    // it.
    EXPECT_EQ(ztkf::jsonForm(recOpen("HNL")),
              "{\"offset\":0,\"record\":\"HNL\",\"params\":[],\"closed\":false}\n"
              "{\"offset\":5,\"error\":\"record \\\"HNL\\\" (from offset 0) is cut short by the end of the stream\"}\n");
}

// Bytes that lean towards the stream's marks, so that records and broken records are common.
rc::Gen<std::string> streamishBytes() {
    // Of ten bytes about four are marks, each of the four marks equally likely, so roughly one
    // neighbouring pair in a hundred is ESC GS. With evenly spread bytes it would be one in 65536,
    // and hardly a record would come up.
    return rc::gen::container<std::string>(rc::gen::weightedOneOf<char>({
        {4, rc::gen::element<char>('\x1B', '\x1D', '\x1E', '\x1F')},
        {4, rc::gen::inRange<char>('A', 'Z')},
        {2, rc::gen::arbitrary<char>()},
    }));
}

RC_GTEST_PROP(StreamReader, AnyBytesParseAndAssembleBack, ()) {
    const std::string bytes = *rc::gen::weightedOneOf<std::string>(
        {{3, streamishBytes()}, {1, rc::gen::arbitrary<std::string>()}});
    const auto items = ztkf::parseStream(bytes);
    RC_ASSERT(ztkf::assembleStream(items) == bytes);
    std::size_t lastOffset = 0;
    for (const auto &item : items) {
        // Equality is allowed, because the error for a cut-short record lies just past the last
        // byte.
        RC_ASSERT(item.offset <= bytes.size());
        // Offsets may repeat but not fall: an ESC without GS gives an error and a text at the same
        // place, and a code of the wrong length puts the error at the start of its record.
        RC_ASSERT(item.offset >= lastOffset);
        lastOffset = item.offset;
    }
    const std::string readable = ztkf::readableForm(bytes), json = ztkf::jsonForm(bytes);
    // This works as a count of items because a line feed in the data is written as an escape, so a
    // raw one can only be the end of an item's line.
    RC_ASSERT(std::count(readable.begin(), readable.end(), '\n') == static_cast<long>(items.size()));
    RC_ASSERT(std::count(json.begin(), json.end(), '\n') == static_cast<long>(items.size()));
}

RC_GTEST_PROP(StreamReader, TextWithoutEscIsOneRun, ()) {
    std::string bytes = *rc::gen::arbitrary<std::string>();
    // Outside a record ESC is the one byte that opens a record or an error. GS, RS and US without
    // it are plain text and must not split the run.
    std::erase(bytes, '\x1B');
    const auto items = ztkf::parseStream(bytes);
    if (bytes.empty()) {
        // An empty stream has no items at all, not one empty text.
        RC_ASSERT(items.empty());
    } else {
        RC_ASSERT(items.size() == 1u);
        RC_ASSERT(items[0].kind == ItemKind::Text);
        RC_ASSERT(items[0].text == bytes);
    }
}

// Well-formed records with any parameters free of the marks come back exactly as written.
RC_GTEST_PROP(StreamReader, WrittenRecordsComeBack, ()) {
    const auto count = *rc::gen::inRange(0, 20);
    std::string bytes;
    std::vector<std::pair<std::string, std::vector<std::string>>> written;
    for (int i = 0; i < count; ++i) {
        // The length is fixed at three, since a closed record with a shorter code brings an extra
        // error item and the counts below would differ.
        const auto code = *rc::gen::container<std::string>(3, rc::gen::inRange<char>('A', 'Z'));
        // The range is 0x20 to 0x7E, so no mark can end a parameter early. Both the list and a
        // single parameter may be empty.
        const auto params = *rc::gen::container<std::vector<std::string>>(
            rc::gen::container<std::string>(rc::gen::inRange<char>(0x20, 0x7F)));
        bytes += "\x1B\x1D" + code;
        // US goes after each parameter, the last one too. Without it the last parameter would come
        // back as trailing bytes, and an empty one would be lost.
        for (const auto &p : params) bytes += p + '\x1F';
        bytes += '\x1E';
        written.emplace_back(code, params);
    }
    const auto items = ztkf::parseStream(bytes);
    RC_ASSERT(items.size() == written.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        RC_ASSERT(items[i].kind == ItemKind::Record);
        RC_ASSERT(items[i].closed);
        RC_ASSERT(items[i].code == written[i].first);
        RC_ASSERT(items[i].params == written[i].second);
        RC_ASSERT(items[i].trailing.empty());
    }
}

// The form of a stream fed to the parser in pieces of the given sizes (the last size repeats),
// with the given memory for a record part.
class PieceSink final : public ztkf::FormSink {
public:
    std::string text;
    // Appends, so that a form handed over in many writes reads the same as one written at once.
    void write(std::string_view piece) override { text.append(piece); }
};

// Feeds the stream in pieces of the sizes given, the last size repeated, then finishes it.
void feedInPieces(ztkf::StreamParser &parser, const std::string &bytes, const std::vector<std::size_t> &sizes) {
    std::size_t done = 0;
    for (std::size_t k = 0; done < bytes.size(); ++k) {
        // The inner min stays on the last size once the list is used up, the max turns a size of 0
        // into 1 so that the loop moves on, and the outer min stops at the end of the stream.
        // Sizes 5 and 1 cut 8 bytes into 5, 1, 1, 1. The list must not be empty, as there would be
        // no last size to repeat.
        const std::size_t n = std::min(std::max<std::size_t>(sizes[std::min(k, sizes.size() - 1)], 1), bytes.size() - done);
        parser.feed(std::string_view(bytes).substr(done, n));
        done += n;
    }
    // Just here can the parser learn that an open record or a final ESC will get no more bytes.
    // The call is made for an empty stream too.
    parser.finish();
}

std::string formInPieces(ztkf::Form form, const std::string &bytes, const std::vector<std::size_t> &sizes,
                         std::size_t partMemory) {
    // The parser tells its events to the writer and the writer writes to the sink, so they are
    // declared in the reverse order of use and each outlives the one that refers to it.
    PieceSink sink;
    ztkf::FormWriter writer(form, sink);
    ztkf::StreamParser parser(writer, partMemory);
    feedInPieces(parser, bytes, sizes);
    // Must come after the parser has finished, whose last events may still add lines, and before
    // the sink's text is read.
    writer.flush();
    EXPECT_EQ(parser.failure(), "");
    return sink.text;
}

// The streams of the bundled samples, as the filter writes them.
std::vector<std::pair<std::string, std::string>> sampleStreams() {
    std::vector<std::pair<std::string, std::string>> streams;
    for (const auto &entry : std::filesystem::directory_iterator(ZTK_SOURCE_DIR "/samples")) {
        if (entry.path().extension() == ".md") continue;
        const ztk::test::Conversion c = ztk::test::convert(ztk::test::readFileBytes(entry.path().string()));
        // A fatal check cannot be used in a function that returns a value, so a failed sample is
        // reported and the rest go on.
        EXPECT_EQ(c.status, 0) << entry.path();
        streams.emplace_back(entry.path().filename().string(), c.output);
    }
    // A directory is listed in no fixed order; sorting by file name keeps the order of the runs
    // the same everywhere.
    std::sort(streams.begin(), streams.end());
    return streams;
}

TEST(StreamReader, PiecesParseAsTheWholeDoes) {
    std::vector<std::pair<std::string, std::string>> streams = sampleStreams();
    // Without this an empty sample folder would pass unnoticed, as the tables alone would still
    // fill the loop.
    ASSERT_GE(streams.size(), 9u);
    for (const auto *table : {&wellFormed, &malformed})
        for (const FormCase &c : *table) streams.emplace_back(c.name, c.bytes);
    // Pieces of one byte split every record and every ESC GS; memory of 0 and 2 bytes sends the
    // parameters through the temporary file.
    const std::vector<std::vector<std::size_t>> pieceSizes = {{1}, {2}, {3}, {5, 1}, {7}, {4096}};
    for (const auto &[name, bytes] : streams) {
        SCOPED_TRACE(name);
        const std::string readable = ztkf::readableForm(bytes), json = ztkf::jsonForm(bytes);
        for (const std::vector<std::size_t> &sizes : pieceSizes) {
            // Six lists of sizes, three memory limits and two forms make 36 parses of each stream,
            // all held against the two forms of the whole.
            for (const std::size_t memory : {SIZE_MAX, std::size_t{0}, std::size_t{2}}) {
                // Naming the first size is enough, because no two lists above start with the same
                // one.
                SCOPED_TRACE("pieces of " + std::to_string(sizes[0]) + ", part memory " + std::to_string(memory));
                EXPECT_EQ(formInPieces(ztkf::Form::Readable, bytes, sizes, memory), readable);
                EXPECT_EQ(formInPieces(ztkf::Form::Json, bytes, sizes, memory), json);
            }
        }
    }
}

RC_GTEST_PROP(StreamReader, AnySplitParsesAsTheWholeDoes, ()) {
    const std::string bytes = *streamishBytes();
    const auto sizes = *rc::gen::container<std::vector<std::size_t>>(rc::gen::inRange<std::size_t>(1, 9));
    const std::size_t memory = *rc::gen::element<std::size_t>(0, 1, 3, SIZE_MAX);
    // An empty list is a valid draw but not a valid argument of feedInPieces, so it becomes pieces
    // of one byte.
    const std::vector<std::size_t> pieces = sizes.empty() ? std::vector<std::size_t>{1} : sizes;
    RC_ASSERT(formInPieces(ztkf::Form::Readable, bytes, pieces, memory) == ztkf::readableForm(bytes));
    RC_ASSERT(formInPieces(ztkf::Form::Json, bytes, pieces, memory) == ztkf::jsonForm(bytes));
}

// Every event as it is told, pieces included.
class EventLog final : public ztkf::StreamEvents {
public:
    // Each call adds its own entry, so the cuts between pieces stay visible: ab told at once is
    // t[ab]; while a and b told apart are t[a];t[b]; and the two logs differ. A tilde marks the
    // trailing part of a record, and an exclamation mark at the end of a record says that it was
    // not closed.
    std::string log;
    void textStart(std::size_t offset) override { log += "T@" + std::to_string(offset) + ";"; }
    void textBytes(std::string_view bytes) override { log += "t[" + std::string(bytes) + "];"; }
    void textEnd() override { log += "/T;"; }
    void recordStart(std::size_t offset, std::string_view code) override {
        log += "R@" + std::to_string(offset) + "[" + std::string(code) + "];";
    }
    void partStart(bool trailing) override { log += trailing ? "P~;" : "P;"; }
    void partBytes(std::string_view bytes) override { log += "p[" + std::string(bytes) + "];"; }
    void partEnd() override { log += "/P;"; }
    void recordEnd(bool closed) override { log += closed ? "/R;" : "/R!;"; }
    void error(std::size_t offset, std::string_view message) override {
        log += "E@" + std::to_string(offset) + "[" + std::string(message) + "];";
    }
};

std::string eventsInPieces(const std::string &bytes, const std::vector<std::size_t> &sizes, std::size_t partMemory,
                           bool reference) {
    EventLog log;
    ztkf::StreamParser parser(log, partMemory);
    // Set before the first byte is fed, so that the whole stream takes the same way.
    if (reference) parser.useReferencePaths();
    feedInPieces(parser, bytes, sizes);
    return log.log;
}

// Records held whole in a piece go through one fast path; the states of the byte-at-a-time
// parse are its reference, and every event, piece by piece, must be the same.
RC_GTEST_PROP(StreamReader, WholeRecordsTellWhatTheStatesTell, ()) {
    // Well-formed records, with a tail that is empty or sits between the last US and the RS. The
    // upper bounds are one past Z and 9 because inRange leaves its upper end out.
    const auto record = rc::gen::apply(
        [](const std::string &code, const std::vector<std::string> &params, const std::string &tail) {
            std::string r = "\x1B\x1D" + code;
            for (const std::string &p : params) r += p + '\x1F';
            return r + tail + '\x1E';
        },
        rc::gen::container<std::string>(3, rc::gen::inRange<char>('A', 'Z' + 1)),
        rc::gen::container<std::vector<std::string>>(rc::gen::container<std::string>(rc::gen::inRange<char>('0', '9' + 1))),
        rc::gen::element<std::string>("", "x", "1F"));
    // Whole records are the most common, mixed with broken ones and plain bytes, so that the
    // parser has to change between its two ways within one stream.
    const auto piece = rc::gen::weightedOneOf<std::string>({{4, record}, {2, streamishBytes()}, {1, rc::gen::arbitrary<std::string>()}});
    std::string bytes;
    for (const std::string &p : *rc::gen::container<std::vector<std::string>>(piece)) bytes += p;
    // Sizes from 1 to 39 both cut records apart and hold short ones whole.
    const auto sizes = *rc::gen::container<std::vector<std::size_t>>(rc::gen::inRange<std::size_t>(1, 40));
    // One byte more than the stream is a single piece that holds everything.
    const std::vector<std::size_t> pieces = sizes.empty() ? std::vector<std::size_t>{bytes.size() + 1} : sizes;
    const std::size_t memory = *rc::gen::element<std::size_t>(0, 1, 3, 8, SIZE_MAX);
    RC_ASSERT(eventsInPieces(bytes, pieces, memory, false) == eventsInPieces(bytes, pieces, memory, true));
}

}  // namespace
