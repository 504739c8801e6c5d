// A stream as the input: exported as the document's own would be, and its first record and first error reported.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "api/api_fixtures.h"
#include "export/export.h"
#include "stream/readable_form.h"
#include "stream/stream_reader.h"
#include "support/stream_text.h"

namespace ztk::test::api {
namespace {

// Differs from optionsFor in the source alone, so a test that compares a stream's export with its
// document's changes nothing else. A null codePage is handed on as it is.
ztk_options streamOptions(int format, const char *codePage = nullptr) {
    ztk_options o = optionsFor(format, codePage);
    o.source = ZTK_SOURCE_STREAM;
    return o;
}

TEST(StreamSource, ExportingTheStreamEqualsExportingTheDocument) {
    TempDir dir;
    std::vector<int> formats{ZTK_FORMAT_STREAM, ZTK_FORMAT_READABLE, ZTK_FORMAT_READABLE_JSON};
    for (const int f : exportFormats()) formats.push_back(f);
    for (const std::string &name : sampleNames()) {
        SCOPED_TRACE(name);
        const std::string document = readFileBytes(samplePath(name));
        const std::string stream = ztkfStream(document).stream;
        // Each sample overwrites the same file, so the path always holds the stream of the sample
        // in hand.
        dir.write("stream.int", stream);
        const std::string streamPath = dir.file("stream.int");
        for (const int format : formats) {
            SCOPED_TRACE(ztk_format_name(format));
            // The reference for the three inputs below. It must succeed first, as two failed runs
            // with empty output would compare equal.
            const Result viaDocument = convertToString(memoryInput(document), optionsFor(format));
            ASSERT_EQ(viaDocument.status, ZTK_OK);
            const ztk_options options = streamOptions(format);

            const Result fromPath = convertToString(pathInput(streamPath), options);
            EXPECT_EQ(fromPath.status, ZTK_OK);
            EXPECT_TRUE(fromPath.bytes == viaDocument.bytes) << "path";

            const Result fromMemory = convertToString(memoryInput(stream), options);
            EXPECT_EQ(fromMemory.status, ZTK_OK);
            EXPECT_TRUE(fromMemory.bytes == viaDocument.bytes) << "memory";

            // As a document's: from its start, its offset left where it was.
            Fd fd(::open(streamPath.c_str(), O_RDONLY));
            // An offset other than 0 makes both mistakes visible: reading from the current
            // position would lose the first 30 bytes, and moving the shared offset would change
            // what the last check finds.
            ASSERT_EQ(::lseek(fd.get(), 30, SEEK_SET), 30);
            const Result fromFd = convertToString(fdInput(fd.get()), options);
            EXPECT_EQ(fromFd.status, ZTK_OK);
            EXPECT_TRUE(fromFd.bytes == viaDocument.bytes) << "fd";
            // Seeking by 0 from the current position reports the offset without moving it.
            EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 30);
        }
    }
}

// A stream through a FIFO, read as it comes, the reader waiting whenever it is ahead of the writer.
TEST(StreamSource, AFifoIsReadInOrder) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string stream = ztkfStream(bench::typicalDocument(bench::Layout::Type4, 512 * 1024)).stream;
    // A reader of the test's own, which reads nothing, lets the writer open at once; the
    // conversion's open then finds a writer there.
    Fd keeper(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    // Opening a FIFO for writing alone blocks until some reader has it open. Here keeper is that
    // reader, so this line doesn't wait for a conversion that has yet to start.
    Fd writeEnd(::open(fifo.c_str(), O_WRONLY));
    ASSERT_GE(writeEnd.get(), 0);
    // Writing needs a thread of its own: a pipe holds a limited amount, so a writer on the
    // conversion's thread would block with nobody reading.
    std::thread writer([&] {
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t piece = std::min<std::size_t>(7000, stream.size() - at);
            const ssize_t n = ::write(writeEnd.get(), stream.data() + at, piece);
            if (n <= 0) break;
            // A write may take less than it was offered, so the position moves by what was really
            // written.
            at += static_cast<std::size_t>(n);
        }
        // Closes the only write end, which is how the reader learns of the end of the stream.
        // Without it the conversion would wait for more and the join below would never be reached.
        writeEnd.reset();
    });
    // Has to come before the join, since the writer can finish only while something drains the
    // FIFO. keeper never reads, so it takes no bytes from the conversion.
    const Result r = convertToString(pathInput(fifo), streamOptions(ZTK_FORMAT_READABLE));
    writer.join();
    EXPECT_EQ(r.status, ZTK_OK);
    EXPECT_TRUE(r.bytes == ztkf::readableForm(stream));
}

// The code page decides what the bytes 0x80 to 0xFF of the text become.
TEST(StreamSource, TheCodePageReachesTheExport) {
    // The three high bytes tell the pages apart together. 0x82 is é in both cp437 and cp850, but
    // 0x9B is ¢ in the first and ø in the second; 0xE1 is ß in those two and á in cp1252.
    const std::string stream = rec("DID", "8") + "Caf\x82 \x9B \xE1" + rec("HNL");
    std::vector<std::string> outputs;
    for (const char *page : {"cp437", "cp850", "cp1252"}) {
        SCOPED_TRACE(page);
        const Result r = convertToString(memoryInput(stream), streamOptions(ZTK_FORMAT_TEXT, page));
        ASSERT_EQ(r.status, ZTK_OK);
        // The expected text comes from calling the exporter directly with the same page, so the
        // test checks that the option gets through, not the mapping itself.
        ztkf::ExportOptions options;
        options.codePage = *ztkf::parseCodePage(page);
        std::string expected;
        std::vector<std::string> warnings;
        ASSERT_TRUE(ztkf::exportStream(stream, ztkf::Format::Text, options, expected, warnings));
        EXPECT_EQ(r.bytes, expected);
        outputs.push_back(r.bytes);
    }
    // Without these, a page ignored on both routes would pass the comparisons above. The ASSERTs
    // in the loop end the test early, so all three outputs exist here.
    EXPECT_NE(outputs[0], outputs[1]);
    EXPECT_NE(outputs[1], outputs[2]);
}

// What parseStream finds first: the first item's code ("" for text), and the first error.
struct Findings {
    // Unset means that the stream had no item at all, which differs from "".
    std::optional<std::string> firstRecord;
    // The error's offset in the stream, then its message.
    std::optional<std::pair<uint64_t, std::string>> error;
};

// Walks all the items even after the first is known, because the first error may come much later.
Findings expectedFindings(const std::string &stream) {
    Findings f;
    for (const ztkf::StreamItem &item : ztkf::parseStream(stream)) {
        // Any item that isn't a record gives "", an error item included.
        if (!f.firstRecord) f.firstRecord = item.kind == ztkf::ItemKind::Record ? item.code : "";
        if (item.kind == ztkf::ItemKind::Error && !f.error) f.error = std::make_pair(item.offset, item.text);
    }
    return f;
}

TEST(StreamSource, FirstRecordAndFirstError) {
    const std::string letter = ztkfStream(readFileBytes(samplePath("letter.wrd"))).stream;
    const std::vector<Document> cases = {
        {"the stream of a document", letter},
        {"empty", ""},
        {"text before any record", "Dear Sir," + rec("HNL") + letter},
        {"another record first", rec("HNL") + "text" + rec("HNL")},
        {"a record without its RS", recOpen("DID", "8") + "text" + rec("HNL")},
        {"cut off inside a record", rec("DID", "8") + "text" + recOpen("HN")},
        {"an escape without GS", rec("DID", "8") +
                                     "a\x1B"
                                     "b" +
                                     rec("HNL")},
        {"the second error counts not", rec("DID", "8") + recOpen("ITR") + "x" + recOpen("HNL")},
    };
    for (const Document &c : cases) {
        SCOPED_TRACE(c.name);
        const Findings expected = expectedFindings(c.bytes);
        for (const int format : {static_cast<int>(ZTK_FORMAT_READABLE), static_cast<int>(ZTK_FORMAT_READABLE_JSON)}) {
            SCOPED_TRACE(ztk_format_name(format));
            std::string out;
            const ztk_input in = memoryInput(c.bytes);
            const ztk_output output = callbackOutput(out);
            const ztk_options options = streamOptions(format);
            ztk_report *raw = nullptr;
            // A malformed stream is still converted and answers ZTK_OK. The error is told only
            // through the report.
            EXPECT_EQ(ztk_convert(&in, &output, &options, &raw), ZTK_OK);
            const Report report(raw);
            EXPECT_TRUE(out == (format == ZTK_FORMAT_READABLE ? ztkf::readableForm(c.bytes) : ztkf::jsonForm(c.bytes)));

            const char *first = ztk_report_first_record(report.get());
            if (expected.firstRecord) {
                // Must come before the comparison, since comparing a null char pointer with a
                // std::string is undefined.
                ASSERT_NE(first, nullptr);
                EXPECT_EQ(first, *expected.firstRecord);
            } else {
                EXPECT_EQ(first, nullptr);
            }
            // A value that no case here would report, so an offset left untouched can be told from
            // one set to 0.
            uint64_t offset = 12345;
            const char *message = nullptr;
            const int malformed = ztk_report_stream_error(report.get(), &offset, &message);
            EXPECT_EQ(malformed, expected.error ? 1 : 0);
            if (expected.error) {
                EXPECT_EQ(offset, expected.error->first);
                ASSERT_NE(message, nullptr);
                EXPECT_EQ(message, expected.error->second);
            } else {
                EXPECT_EQ(offset, 12345u) << "left alone when there is no error";
            }
        }
    }
    // The document's own stream begins with DID and has no error.
    EXPECT_EQ(*expectedFindings(letter).firstRecord, "DID");
    // The loop compares the report with parseStream's findings alone. These fixed answers for a
    // known stream keep both from being wrong in the same way unnoticed.
    EXPECT_FALSE(expectedFindings(letter).error);
}

}  // namespace
}  // namespace ztk::test::api
