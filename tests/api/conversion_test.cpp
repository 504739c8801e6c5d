// Every input and output route of the interface gives the bytes of ZTKF's stream and of its exports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/api_fixtures.h"
#include "export/export.h"
#include "stream/readable_form.h"

namespace ztk::test::api {
namespace {

// Every output the interface makes: the stream, each export, and the two forms for people.
std::vector<int> everyFormat() {
    std::vector<int> formats{ZTK_FORMAT_STREAM};
    for (const int f : exportFormats()) formats.push_back(f);
    formats.push_back(ZTK_FORMAT_READABLE);
    formats.push_back(ZTK_FORMAT_READABLE_JSON);
    return formats;
}

constexpr const char *CODE_PAGES[] = {"cp437", "CP850", "cp852", "860", "cp863", "Cp865", "cp1252"};

// What the format of ZTKF's stream must be, made without the interface.
std::string expectedOutput(const std::string &stream, int format, const char *codePage) {
    if (format == ZTK_FORMAT_STREAM) return stream;
    if (format == ZTK_FORMAT_READABLE) return ztkf::readableForm(stream);
    if (format == ZTK_FORMAT_READABLE_JSON) return ztkf::jsonForm(stream);
    ztkf::ExportOptions options;
    options.codePage = *ztkf::parseCodePage(codePage);
    std::string out;
    std::vector<std::string> warnings;
    EXPECT_TRUE(ztkf::exportStream(stream, static_cast<ztkf::Format>(format), options, out, warnings));
    return out;
}

// A read callback over a string, in pieces of an odd size so that no piece lines up with anything.
struct Chunks {
    const std::string *bytes;
    std::size_t at = 0;
};
long readChunk(void *data, void *buffer, size_t size) {
    Chunks &c = *static_cast<Chunks *>(data);
    const std::size_t n = std::min({size, std::size_t{4093}, c.bytes->size() - c.at});
    std::memcpy(buffer, c.bytes->data() + c.at, n);
    c.at += n;
    return static_cast<long>(n);
}

// The document through a pipe, written by a thread of its own since it may not fit the pipe.
Result convertThroughPipe(const std::string &document, const ztk_options &options) {
    int ends[2];
    if (::pipe(ends) != 0) return {ZTK_READ_FAILED, {}};
    Fd readEnd(ends[0]);
    std::thread writer([fd = ends[1], &document] {
        for (std::size_t at = 0; at < document.size();) {
            const ssize_t n = ::write(fd, document.data() + at, document.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    Result r = convertToString(fdInput(readEnd.get()), options);
    writer.join();
    return r;
}

TEST(Conversion, EveryRouteGivesTheBytesOfZtkfAndOfItsExports) {
    TempDir dir;
    const std::vector<Document> documents = allDocuments();
    for (std::size_t d = 0; d < documents.size(); ++d) {
        const Document &doc = documents[d];
        SCOPED_TRACE(doc.name);
        const ZtkfResult reference = ztkfStream(doc.bytes);
        ASSERT_EQ(reference.status, 0);
        const std::string inputPath = dir.file("input");
        writeFileBytes(inputPath, doc.bytes);
        // One code page a document, so that every page is asked for over the documents.
        const char *codePage = CODE_PAGES[d % std::size(CODE_PAGES)];

        for (const int format : everyFormat()) {
            SCOPED_TRACE(ztk_format_name(format));
            const std::string expected = expectedOutput(reference.stream, format, codePage);
            const ztk_options options = optionsFor(format, codePage);

            const Result fromMemory = convertToString(memoryInput(doc.bytes), options);
            EXPECT_EQ(fromMemory.status, ZTK_OK);
            EXPECT_TRUE(fromMemory.bytes == expected) << "memory in, callback out";

            const std::string target = dir.file("out");
            const ztk_input in = pathInput(inputPath);
            const ztk_output out = pathOutput(target);
            EXPECT_EQ(ztk_convert(&in, &out, &options, nullptr), ZTK_OK);
            EXPECT_TRUE(readFileBytes(target) == expected) << "path in, path out";

            void *data = nullptr;
            size_t size = 0;
            EXPECT_EQ(ztk_convert_memory(doc.bytes.data(), doc.bytes.size(), &options, &data, &size, nullptr), ZTK_OK);
            ASSERT_NE(data, nullptr);
            EXPECT_TRUE(std::string(static_cast<const char *>(data), size) == expected) << "ztk_convert_memory";
            ztk_free(data);

            Chunks chunks{&doc.bytes};
            ztk_input fromCallback{};
            fromCallback.struct_size = sizeof fromCallback;
            fromCallback.kind = ZTK_INPUT_CALLBACK;
            fromCallback.read = readChunk;
            fromCallback.user_data = &chunks;
            const Result viaCallback = convertToString(fromCallback, options);
            EXPECT_EQ(viaCallback.status, ZTK_OK);
            EXPECT_TRUE(viaCallback.bytes == expected) << "callback in";

            const Result viaPipe = convertThroughPipe(doc.bytes, options);
            EXPECT_EQ(viaPipe.status, ZTK_OK);
            EXPECT_TRUE(viaPipe.bytes == expected) << "pipe in";
        }
    }
}

// A seekable descriptor is read from its start whatever its offset, which stays; an output
// descriptor is written from where it stands and stays open.
TEST(Conversion, DescriptorsKeepTheirOffsetsAndStayOpen) {
    TempDir dir;
    const std::string document = readFileBytes(samplePath("letter-type4.doc"));
    const std::string stream = ztkfStream(document).stream;
    dir.write("input", document);
    for (const int format :
         {static_cast<int>(ZTK_FORMAT_STREAM), static_cast<int>(ZTK_FORMAT_HTML), static_cast<int>(ZTK_FORMAT_DOCX)}) {
        SCOPED_TRACE(ztk_format_name(format));
        Fd in(::open(dir.file("input").c_str(), O_RDONLY));
        ASSERT_GE(in.get(), 0);
        ASSERT_EQ(::lseek(in.get(), 700, SEEK_SET), 700);
        Fd out(::open(dir.file("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
        ASSERT_EQ(::write(out.get(), "head", 4), 4);

        const ztk_input input = fdInput(in.get());
        const ztk_output output = fdOutput(out.get());
        const ztk_options options = optionsFor(format);
        EXPECT_EQ(ztk_convert(&input, &output, &options, nullptr), ZTK_OK);
        EXPECT_EQ(::lseek(in.get(), 0, SEEK_CUR), 700);
        // Still open and usable: the library closes no descriptor it was given.
        EXPECT_EQ(::write(out.get(), "tail", 4), 4);
        EXPECT_TRUE(readFileBytes(dir.file("out")) == "head" + expectedOutput(stream, format, "cp437") + "tail");
    }
}

TEST(Conversion, MemoryOutputOfEveryStatus) {
    // An empty output is still a block to free; a failure leaves nothing to free.
    ztk_options options = optionsFor(ZTK_FORMAT_STREAM);
    options.source = ZTK_SOURCE_STREAM;
    void *data = nullptr;
    size_t size = 99;
    ASSERT_EQ(ztk_convert_memory("", 0, &options, &data, &size, nullptr), ZTK_OK);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    ztk_free(data);

    const std::string noDocument(2048, 'x');
    data = &size;
    size = 99;
    EXPECT_EQ(ztk_convert_memory(noDocument.data(), noDocument.size(), nullptr, &data, &size, nullptr),
              ZTK_NOT_RECOGNISED);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);

    EXPECT_EQ(ztk_convert_memory(noDocument.data(), noDocument.size(), nullptr, nullptr, &size, nullptr),
              ZTK_INVALID_ARGUMENT);
    EXPECT_EQ(ztk_convert_memory(noDocument.data(), noDocument.size(), nullptr, &data, nullptr, nullptr),
              ZTK_INVALID_ARGUMENT);
}

// The report tells what was written; the losses and warnings are those of the export.
TEST(Conversion, ReportOfAnExport) {
    const std::string document = readFileBytes(samplePath("price-list.wrd"));
    const std::string stream = ztkfStream(document).stream;
    ztkf::ExportReport expected;
    {
        std::string ignored;
        ztkf::StringSink sink(ignored);
        ztkf::Exporter exporter(ztkf::Format::Text, {}, sink, expected);
        exporter.feed(stream);
        ASSERT_TRUE(exporter.finish());
    }
    std::string out;
    const ztk_input in = memoryInput(document);
    const ztk_output output = callbackOutput(out);
    const ztk_options options = optionsFor(ZTK_FORMAT_TEXT);
    ztk_report *raw = nullptr;
    EXPECT_EQ(ztk_convert(&in, &output, &options, &raw), ZTK_OK);
    const Report report(raw);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(ztk_report_status(report.get()), ZTK_OK);
    EXPECT_STREQ(ztk_report_failure(report.get()), "");
    EXPECT_EQ(ztk_report_output_bytes(report.get()), out.size());
    for (int kind = 0; kind < ZTK_LOSS_KINDS; ++kind) {
        SCOPED_TRACE(ztk_loss_name(kind));
        EXPECT_EQ(ztk_report_losses(report.get(), kind), expected.losses.of(static_cast<ztkf::Loss>(kind)));
    }
    ASSERT_EQ(ztk_report_warning_count(report.get()), expected.warnings.size());
    for (std::size_t i = 0; i < expected.warnings.size(); ++i)
        EXPECT_EQ(ztk_report_warning(report.get(), i), expected.warnings[i]);
    EXPECT_EQ(ztk_report_warning(report.get(), expected.warnings.size()), nullptr);
}

}  // namespace
}  // namespace ztk::test::api
