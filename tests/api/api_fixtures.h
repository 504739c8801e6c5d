// What the tests of the C interface share: the documents, inputs and outputs of every kind, and ZTKF's stream.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/bench_documents.h"
#include "support/document_builder.h"
#include "support/temp_dir.h"
#include "ztk08f/ztk.h"
#include "ztk08f/ztkf.h"

namespace ztk::test::api {

// The report and the identification are the library's: these release them on every path.
struct ReportFree {
    void operator()(ztk_report *r) const { ztk_report_free(r); }
};
struct IdentificationFree {
    void operator()(ztk_identification *id) const { ztk_identification_free(id); }
};
using Report = std::unique_ptr<ztk_report, ReportFree>;
using Identification = std::unique_ptr<ztk_identification, IdentificationFree>;

// A descriptor of the test's own.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

struct Document {
    std::string name;
    std::string bytes;
};

inline std::string samplePath(const std::string &name) { return std::string(ZTK_SOURCE_DIR) + "/samples/" + name; }

inline std::vector<std::string> sampleNames() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(std::string(ZTK_SOURCE_DIR) + "/samples"))
        if (entry.path().filename() != "README.md") names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A short text in the builder's family, with a hard line end, attributes and a page mark.
inline std::string withText(DocumentBuilder doc) {
    return doc.startText()
        .text("Dear customer,")
        .hardLineEnd()
        .text("the ")
        .attr("order", 0x82)
        .text(" is on its way.")
        .lineEnd()
        .pageStart()
        .text("Regards")
        .hardLineEnd()
        .endText()
        .build();
}

// One built document of each family and release the recogniser tells apart.
inline std::vector<Document> builtDocuments() {
    return {
        {"built wrd 1.00", withText(DocumentBuilder::wrd('1'))},
        {"built wrd 2.00", withText(DocumentBuilder::wrd('2'))},
        {"built type 2", withText(DocumentBuilder::type2())},
        {"built type 3", withText(DocumentBuilder::type3())},
        {"built type 4", withText(DocumentBuilder::type4())},
        {"built gerbil release 0", withText(DocumentBuilder::gerbil(0))},
        {"built gerbil release 2", withText(DocumentBuilder::gerbil(2))},
        {"built gerbil release 3", withText(DocumentBuilder::gerbil(3, true))},
    };
}

// The samples, the built documents, and a typical text of every layout long enough to take
// several pieces of the delivery.
inline std::vector<Document> allDocuments() {
    std::vector<Document> docs;
    for (const std::string &name : sampleNames()) docs.push_back({name, readFileBytes(samplePath(name))});
    for (Document &d : builtDocuments()) docs.push_back(std::move(d));
    for (const bench::Layout layout : bench::ALL_LAYOUTS)
        docs.push_back(
            {std::string("typical ") + bench::layoutName(layout), bench::typicalDocument(layout, 300 * 1024)});
    return docs;
}

inline ztk_input memoryInput(const std::string &bytes) {
    ztk_input in{};
    in.struct_size = sizeof in;
    in.kind = ZTK_INPUT_MEMORY;
    in.data = bytes.data();
    in.size = bytes.size();
    return in;
}

// The structures borrow the path: a temporary string would leave them pointing at nothing.
ztk_input pathInput(std::string &&) = delete;
ztk_output pathOutput(std::string &&) = delete;

inline ztk_input pathInput(const std::string &path) {
    ztk_input in{};
    in.struct_size = sizeof in;
    in.kind = ZTK_INPUT_PATH;
    in.path = path.c_str();
    return in;
}

inline ztk_input fdInput(int fd) {
    ztk_input in{};
    in.struct_size = sizeof in;
    in.kind = ZTK_INPUT_FD;
    in.fd = fd;
    return in;
}

inline int appendTo(void *data, const void *bytes, size_t size) {
    static_cast<std::string *>(data)->append(static_cast<const char *>(bytes), size);
    return 0;
}

inline ztk_output callbackOutput(std::string &into) {
    ztk_output out{};
    out.struct_size = sizeof out;
    out.kind = ZTK_OUTPUT_CALLBACK;
    out.write = appendTo;
    out.user_data = &into;
    return out;
}

inline ztk_output pathOutput(const std::string &path) {
    ztk_output out{};
    out.struct_size = sizeof out;
    out.kind = ZTK_OUTPUT_PATH;
    out.path = path.c_str();
    return out;
}

inline ztk_output fdOutput(int fd) {
    ztk_output out{};
    out.struct_size = sizeof out;
    out.kind = ZTK_OUTPUT_FD;
    out.fd = fd;
    return out;
}

inline ztk_options optionsFor(int format, const char *codePage = nullptr) {
    ztk_options o;
    ztk_options_init(&o);
    o.format = format;
    o.code_page = codePage;
    return o;
}

struct Result {
    ztk_status status;
    std::string bytes;
};

// Converts into a write callback.
inline Result convertToString(const ztk_input &in, const ztk_options &options) {
    Result r{ZTK_OK, {}};
    const ztk_output out = callbackOutput(r.bytes);
    r.status = ztk_convert(&in, &out, &options, nullptr);
    return r;
}

// What ZTKF writes for the document, or the status it answers (and "") when it is not 0.
struct ZtkfResult {
    int status;
    std::string stream;
};
inline ZtkfResult ztkfStream(const std::string &document) {
    TempDir dir;
    dir.write("document", document);
    const std::string target = dir.file("out.int");
    const int status = ZTKF(dir.file("document").c_str(), target.c_str(), "", 0, 0, nullptr);
    return {status, status == 0 ? readFileBytes(target) : std::string()};
}

// The export formats, the ones after the stream.
inline std::vector<int> exportFormats() {
    std::vector<int> formats;
    for (int f = ZTK_FORMAT_STREAM + 1; f < ztk_format_count(); ++f) formats.push_back(f);
    return formats;
}

// The names in a directory, hidden ones too, sorted.
inline std::vector<std::string> entriesOf(const std::string &directory) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

inline bool exists(const std::string &path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace ztk::test::api
