// The fuzz targets' bodies: one conversion or one stream parse per input, checked after the fact.
#include "fuzz_targets.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "entry/driver.h"
#include "export/export.h"
#include "stream/readable_form.h"
#include "stream/stream_reader.h"
#include "support/document_builder.h"
#include "ztk08f/ztk.h"

namespace ztk::fuzz {
namespace {

constexpr const char *DOCUMENT_NAME = "doc.pfs";
constexpr const char *OUTPUT_NAME = "out.int";
constexpr std::string_view DID_RECORD = "\x1B\x1D" "DID8\x1F\x1E";

// What the callback saw during one conversion. The callback has no context argument, so the
// record lives per thread.
struct ProgressSeen {
    int calls = 0;
    int last = -2;
    std::string problem;
};
thread_local ProgressSeen progressSeen;

int16_t watchProgress(int16_t percent) {
    ProgressSeen &seen = progressSeen;
    if (seen.problem.empty() && percent != seen.last + 2)
        seen.problem = "progress " + std::to_string(percent) + " after " + std::to_string(seen.last);
    seen.last = percent;
    ++seen.calls;
    return 0;
}

bool writeWhole(const std::string &path, const uint8_t *data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == size;
}

std::string readStart(const std::string &path, std::size_t count) {
    std::string bytes(count, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    const ssize_t n = ::read(fd, bytes.data(), count);
    ::close(fd);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

// The lowest free descriptor: the same before and after a conversion that closed what it opened.
int lowestFreeDescriptor() {
    const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) ::close(fd);
    return fd;
}

// Names in dir other than the document and the output; each is removed so the next run starts clean.
std::vector<std::string> strayFiles(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent *entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == DOCUMENT_NAME || name == OUTPUT_NAME) continue;
        names.push_back(name);
    }
    ::closedir(d);
    for (const std::string &name : names) ::unlink((dir + "/" + name).c_str());
    return names;
}

using test::DocumentBuilder;


// Header settings that steer the line and tab code: the default ruler, three stops (one of them
// decimal where the layout has kinds), a narrow short page, or a wide ruler (a packed Gerbil tab line).
void applySettings(DocumentBuilder &doc, uint8_t selector) {
    const int variant = (selector >> 4) & 0x03;
    const auto stops = [&doc](std::initializer_list<int> columns) {
        bool decimal = false;
        for (int c : columns) {
            if (doc.gerbilLayout()) {
                doc.gerbilTab(c);
            } else {
                doc.tab(static_cast<int16_t>(c), decimal);
            }
            decimal = !decimal;
        }
    };
    switch (variant) {
    case 1: stops({20, 40, 60}); break;
    case 2: doc.margins(0, 40).page(20, 2, 2); break;
    case 3:
        doc.margins(5, 150);
        stops({12, 30, 47, 100, 140});
        break;
    default: break;
    }
    if (selector & 0x40) {
        if (doc.gerbilLayout()) {
            doc.gerbilBlockA({"Page *1*", "second line"}, 'R', "BU").gerbilBlockB({"footer"}, 'L', "B ");
        } else {
            doc.blockA({"Page *1*", "\xC1\x01\xC2\x01"}, 1, 0x03).blockB({"footer"});
        }
    }
}

// A heap that takes stream buffers of 2048 bytes instead of 8192 (so take-backs read the output
// back from the file far sooner) and leaves about 2.7 KB for spill blocks and stop lists.
constexpr std::size_t SMALL_HEAP = 12000;
// With it, spill memory for a chunk or two: beyond them the chunks go to temporary files, which
// the usual run, inputs being short, never makes.
constexpr std::size_t SMALL_SPILL_MEMORY = 1024;

std::string readWhole(const std::string &path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

// One checked conversion, answering the status and, when asked, the output.
std::string checkedConversion(const std::string &dir, const uint8_t *data, std::size_t size, bool smallHeap,
                              int &status, std::string *outputBytes = nullptr) {
    const std::string document = dir + "/" + DOCUMENT_NAME, output = dir + "/" + OUTPUT_NAME;
    // Every run removes its output again, so none is there when the next one starts.
    if (!writeWhole(document, data, size)) return "cannot write the document into " + dir;

    const int freeBefore = lowestFreeDescriptor();
    progressSeen = ProgressSeen{};
    PlatformHooks hooks;
    if (smallHeap) {
        hooks.heapCapacity = SMALL_HEAP;
        hooks.spillMemory = SMALL_SPILL_MEMORY;
    }
    status = convertDocument(document.c_str(), output.c_str(), "", watchProgress, &hooks);
    const ProgressSeen seen = progressSeen;

    std::string problem;
    const auto note = [&problem](const std::string &what) {
        if (!problem.empty()) problem += "; ";
        problem += what;
    };
    const bool ranThrough = status == ZTKF_OK || status == ZTKF_READ_PAST_END;
    // A small heap may leave no block for a spill or a format block's stop lists.
    const bool refused = status == ZTKF_NOT_RECOGNISED || (smallHeap && status == ZTKF_NO_WORK_BLOCK);
    if (!ranThrough && !refused) note("status " + std::to_string(status));
    if (!seen.problem.empty()) note(seen.problem);
    if (seen.calls == 0 || (ranThrough && seen.last != 100) || (!ranThrough && seen.last >= 100))
        note("progress ended at " + std::to_string(seen.last) + " with status " + std::to_string(status));
    if (hooks.blocksOut != 0) note(std::to_string(hooks.blocksOut) + " heap blocks not given back");
    if (lowestFreeDescriptor() != freeBefore) note("a file handle was left open");
    for (const std::string &name : strayFiles(dir)) note("file left behind: " + name);
    if (ranThrough && readStart(output, DID_RECORD.size()) != DID_RECORD) note("output does not begin with DID");
    if (outputBytes != nullptr) *outputBytes = readWhole(output);
    ::unlink(output.c_str());
    return problem;
}

// Every fourth input (by size) is converted once more in the small heap. The buffer and block
// sizes, and where spill chunks wait, must not show in the result: when both runs get through,
// they agree byte for byte.
std::string checkedTwice(const std::string &dir, const uint8_t *data, std::size_t size, int &status) {
    if (size % 4 != 3) return checkedConversion(dir, data, size, false, status);
    std::string usual, small;
    int smallStatus = 0;
    std::string problem = checkedConversion(dir, data, size, false, status, &usual);
    const std::string smallProblem = checkedConversion(dir, data, size, true, smallStatus, &small);
    if (!smallProblem.empty()) problem += (problem.empty() ? "small heap: " : "; small heap: ") + smallProblem;
    if (smallStatus != ZTKF_NO_WORK_BLOCK && (smallStatus != status || small != usual)) {
        if (!problem.empty()) problem += "; ";
        problem += "the small heap gave status " + std::to_string(smallStatus) + " and " +
                   std::to_string(small.size()) + " bytes, the usual one status " + std::to_string(status) +
                   " and " + std::to_string(usual.size()) + " bytes";
    }
    return problem;
}

}  // namespace

std::string convertTarget(const std::string &dir, const uint8_t *data, std::size_t size) {
    int status = 0;
    return checkedTwice(dir, data, size, status);
}

std::string bodyDocument(const uint8_t *data, std::size_t size) {
    const uint8_t selector = size > 0 ? data[0] : 0;
    DocumentBuilder doc = layoutFor(selector);
    applySettings(doc, selector);
    if ((selector & 0x08) == 0) doc.startText();
    if (size > 1) doc.body(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    if (selector & 0x80) doc.endText();
    return doc.build();
}

std::string bodyTarget(const std::string &dir, const uint8_t *data, std::size_t size) {
    const std::string document = bodyDocument(data, size);
    int status = 0;
    std::string problem =
        checkedTwice(dir, reinterpret_cast<const uint8_t *>(document.data()), document.size(), status);
    // With a correct header and text opening nothing may refuse the document.
    const bool opened = size == 0 || (data[0] & 0x08) == 0;
    if (opened && status == ZTKF_NOT_RECOGNISED) {
        if (!problem.empty()) problem += "; ";
        problem += "a correctly opened document was refused (status 9)";
    }
    return problem;
}

std::string streamTarget(const uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::vector<ztkf::StreamItem> items = ztkf::parseStream(bytes);
    if (ztkf::assembleStream(items) != bytes) return "the items do not give the bytes back";
    std::size_t offset = 0;
    std::string readable, json;
    for (const ztkf::StreamItem &item : items) {
        if (item.offset < offset || item.offset > size) return "item offsets out of order";
        offset = item.offset;
        if (item.kind == ztkf::ItemKind::Text && item.text.empty()) return "an empty text item";
        if (item.kind == ztkf::ItemKind::Record && item.code.size() > 3) return "a code of more than three bytes";
        const std::string line = ztkf::readableItem(item), object = ztkf::jsonItem(item);
        // One line per item: no raw line end may hide inside one.
        if (line.empty() || line.find('\n') != line.size() - 1) return "readable line broken: " + line;
        if (object.empty() || object.find('\n') != object.size() - 1) return "JSON line broken: " + object;
        readable += line;
        json += object;
    }
    if (ztkf::readableForm(bytes) != readable) return "readableForm differs from its items";
    if (ztkf::jsonForm(bytes) != json) return "jsonForm differs from its items";
    // The exports read the same items into a document: any stream gives some output in every
    // format.
    for (const ztkf::Format format : ztkf::exportFormats()) {
        std::string out;
        std::vector<std::string> warnings;
        if (!ztkf::exportStream(std::string(bytes), format, {}, out, warnings))
            return std::string("the ") + ztkf::formatName(format) + " export failed";
    }
    return std::string();
}

test::DocumentBuilder layoutFor(uint8_t selector) {
    using test::DocumentBuilder;
    switch (selector & 0x07) {
    case 0: return DocumentBuilder::wrd('1');
    case 1: return DocumentBuilder::wrd('2');
    case 2: return DocumentBuilder::type2();
    case 3: return DocumentBuilder::type3();
    case 4: return DocumentBuilder::type4();
    case 5: return DocumentBuilder::gerbil(0);
    case 6: return DocumentBuilder::gerbil(2, true);
    default: return DocumentBuilder::gerbil(3, true);
    }
}

namespace {

struct ApiProgress {
    int last = -1;
    bool ended = false;
    std::string problem;
};

int watchApiProgress(void *data, int percent) {
    ApiProgress &seen = *static_cast<ApiProgress *>(data);
    if (seen.problem.empty() && (percent < seen.last || percent < 0 || percent > 100))
        seen.problem = "progress " + std::to_string(percent) + " after " + std::to_string(seen.last);
    seen.last = percent;
    seen.ended = percent == 100;
    return 0;
}

// One conversion from memory into memory; the problem, or "" with out and status set.
std::string convertInMemory(const std::string &dir, std::string_view bytes, int format, ztk_source source,
                            std::string &out, int &status) {
    ztk_options options;
    ztk_options_init(&options);
    options.format = format;
    options.source = source;
    options.temp_dir = dir.c_str();
    ApiProgress seen;
    options.progress = watchApiProgress;
    options.progress_data = &seen;
    void *data = nullptr;
    std::size_t size = 0;
    status = ztk_convert_memory(bytes.data(), bytes.size(), &options, &data, &size, nullptr);
    if (data != nullptr) out.assign(static_cast<const char *>(data), size);
    ztk_free(data);
    if (!seen.problem.empty()) return seen.problem;
    if ((status == ZTK_OK || status == ZTK_READ_PAST_END) && !seen.ended) return "progress did not reach 100";
    return "";
}

}  // namespace

std::string apiTarget(const std::string &dir, const uint8_t *data, std::size_t size) {
    constexpr int formats[] = {ZTK_FORMAT_STREAM,   ZTK_FORMAT_TEXT, ZTK_FORMAT_HTML,     ZTK_FORMAT_RTF,
                               ZTK_FORMAT_MARKDOWN, ZTK_FORMAT_ODT,  ZTK_FORMAT_DOCX,     ZTK_FORMAT_READABLE,
                               ZTK_FORMAT_READABLE_JSON};
    const int format = formats[(size == 0 ? 0 : data[0] >> 4) % std::size(formats)];
    const std::string document = bodyDocument(data, size);

    std::string out;
    int status = 0;
    if (std::string problem = convertInMemory(dir, document, format, ZTK_SOURCE_DOCUMENT, out, status);
        !problem.empty())
        return "document: " + problem;
    if (status != ZTK_OK && status != ZTK_READ_PAST_END && status != ZTK_NOT_RECOGNISED)
        return "document: status " + std::to_string(status);
    if (format == ZTK_FORMAT_STREAM) {
        const std::string input = dir + "/" + DOCUMENT_NAME, output = dir + "/" + OUTPUT_NAME;
        if (!writeWhole(input, reinterpret_cast<const uint8_t *>(document.data()), document.size()))
            return "the document cannot be written";
        const int16_t reference = ZTKF(input.c_str(), output.c_str(), "", 0, 0, nullptr);
        if (reference != status) return "ZTKF answers " + std::to_string(reference) + ", the interface " + std::to_string(status);
        if (status != ZTK_NOT_RECOGNISED && readWhole(output) != out) return "the stream differs from ZTKF's";
    }
    const std::string_view stream(reinterpret_cast<const char *>(data), size);
    if (std::string problem = convertInMemory(dir, stream, format, ZTK_SOURCE_STREAM, out, status); !problem.empty())
        return "stream: " + problem;
    if (status != ZTK_OK) return "stream: status " + std::to_string(status);
    if (const std::vector<std::string> stray = strayFiles(dir); !stray.empty()) return "left behind: " + stray[0];
    return "";
}

}  // namespace ztk::fuzz
