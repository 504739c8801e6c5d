// The exports of hostile documents and streams: memory bounded by the paragraph, not the document.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "export/export.h"
#include "hostile/hostile_documents.h"
#include "support/bench_documents.h"
#include "support/convert.h"
#include "support/stream_text.h"

namespace {

using ztk::test::rec;

// Keeps nothing, and notes how much the heap holds each time a piece of output is handed on.
class SamplingSink final : public ztkf::OutputSink {
public:
    explicit SamplingSink(std::size_t base) : base_(base) {}
    std::size_t peak() const { return peak_; }
    std::size_t bytes() const { return bytes_; }

private:
    void take(std::string_view piece) override {
        bytes_ += piece.size();
        const std::size_t used = mallinfo2().uordblks;
        peak_ = std::max(peak_, used > base_ ? used - base_ : 0);
    }
    std::size_t base_, peak_ = 0, bytes_ = 0;
};

struct Measure {
    std::size_t peak, output;
};

// The stream is fed in pieces, as the host reads it, so that only the export holds memory.
Measure exportOf(const std::string &stream, ztkf::Format format) {
    const std::size_t base = mallinfo2().uordblks;
    SamplingSink sink(base);
    ztkf::ExportReport report;
    {
        ztkf::Exporter exporter(format, {}, sink, report);
        constexpr std::size_t PIECE = 64 * 1024;
        for (std::size_t at = 0; at < stream.size(); at += PIECE)
            exporter.feed(std::string_view(stream).substr(at, PIECE));
        EXPECT_TRUE(exporter.finish()) << report.failure;
    }
    return {sink.peak(), sink.bytes()};
}

std::string streamOf(const std::string &document) {
    const ztk::test::Conversion c = ztk::test::convert(document);
    EXPECT_TRUE(c.status == 0 || c.status == 5) << c.status;
    return c.output;
}

// A stream many times over: what repeats is short, so paragraphs stay small however long it is.
std::string repeated(const std::string &head, const std::string &unit, std::size_t times) {
    std::string bytes = rec("DID", "8") + head;
    for (std::size_t k = 0; k < times; ++k) bytes += unit;
    return bytes + rec("EOD");
}

std::string everyLayoutDiffers(std::size_t times) {
    std::string bytes = rec("DID", "8");
    for (std::size_t k = 0; k < times; ++k)
        bytes += rec("RSM", "0", "0", std::to_string(k % 40), std::to_string(45 + k % 200)) + "line " +
                 std::to_string(k) + rec("HNL");
    return bytes + rec("EOD");
}

struct BoundCase {
    const char *name;
    std::function<std::string(std::size_t)> stream;  // of about n units
    bool uniform = true;  // every unit alike, so that the output must grow as the stream does
};

const std::vector<BoundCase> boundCases = {
    {"typical text", [](std::size_t n) {
         return streamOf(ztk::bench::typicalDocument(ztk::bench::Layout::Wrd, n * 200));
     },
     false},
    {"a tab rewrite through spill files", [](std::size_t n) { return streamOf(ztk::test::hostile::indentedParagraph(n / 4)); }},
    {"format blocks beyond the push-back stack",
     [](std::size_t n) { return streamOf(ztk::test::hostile::pushBackBeyondStack(static_cast<int>(n / 20))); }},
    {"an attribute on every character",
     [](std::size_t n) { return repeated("", rec("BBT") + "a" + rec("EBT") + rec("ITO") + "b" + rec("ITF") + rec("HNL"), n * 4); }},
    {"a layout of its own for every paragraph", [](std::size_t n) { return everyLayoutDiffers(n * 4); }},
    {"records with every parameter too long",
     [](std::size_t n) { return repeated("", rec("NTB", std::string(300, '8'), std::string(70, 'F')) + "x" + rec("HNL"), n); }},
    {"placeholders and page breaks",
     [](std::size_t n) {
         return repeated("", rec("IGR", "chart") + rec("PCD", "27", "15") + "text" + rec("HNL") + rec("HNP"), n * 2);
     }},
    {"text that needs decoding", [](std::size_t n) { return repeated("", "\xB0\xB1\xB2 \xC9\xCD\xBB caf\x82 " + rec("SNL") + "line" + rec("HNL"), n * 4); }},
};

// Eight times the document may take a little more, never eight times the memory.
TEST(ExportBounds, MemoryStaysWhenTheDocumentGrows) {
    constexpr std::size_t SMALL = 1000, LARGE = 8 * SMALL;
    for (const BoundCase &c : boundCases) {
        const std::string small = c.stream(SMALL), large = c.stream(LARGE);
        ASSERT_GT(large.size(), 6 * small.size()) << c.name;
        for (const ztkf::Format format : ztkf::exportFormats()) {
            SCOPED_TRACE(std::string(c.name) + ", " + ztkf::formatName(format));
            const Measure a = exportOf(small, format), b = exportOf(large, format);
            EXPECT_LE(b.peak, a.peak + a.peak / 2 + (1u << 20)) << a.peak << " bytes, then " << b.peak;
            // And the output grows with the document, not faster.
            const std::size_t times = large.size() / small.size() + 1;
            if (c.uniform) {
                EXPECT_LE(b.output, times * a.output + 4096);
            }
        }
    }
}

}  // namespace
