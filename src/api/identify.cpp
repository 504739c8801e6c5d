// Identification: the layout summary of a document, with its product and registry identifier.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "summary/ztk_summary.h"
#include "ztk08f/ztk.h"

#define ZTK_API extern "C" __attribute__((visibility("default")))

namespace {

using ztk::summary::Family;
using ztk::summary::LayoutSummary;

struct ProductRow {
    int16_t recognition;  // the recogniser's result
    const char *product;
    const char *release;  // the version text of the product release
    const char *pronom;
    const char *mime;
};

// PRONOM lists PFS:Write as fmt/1414, Professional Write as x-fmt/353, and First Choice by its
// format version: 1 to 2 as fmt/1282, 3 as fmt/1283; the release number of a GERBIL file is that
// version, and release 3 is the later release the recogniser tells apart. None has a registered
// MIME type.
//
// result  product               release                        PRONOM       MIME
constexpr ProductRow productTable[] = {
    {0, "PFS:Write", "PFS:Write ver C", "fmt/1414", "application/x-pfs-write"},
    {1, "Professional Write", "PFS:Professional Write 1.0", "x-fmt/353", "application/x-professional-write"},
    {4, "Professional Write", "PFS:Professional Write 2.0", "x-fmt/353", "application/x-professional-write"},
    {2, "First Choice", "PFS:First Choice 1.03", "fmt/1282", "application/x-first-choice"},
    {3, "First Choice", "PFS:First Choice 2.00", "fmt/1283", "application/x-first-choice"},
};

const char *familyNames[] = {"WRD", "TYPE3", "GERBIL"};

// The identification and the texts its pointers point into. Standard layout with the
// identification first, so that the caller's pointer leads back to the whole.
struct Texts;
struct Holder {
    ztk_identification id;
    Texts *texts;
};

struct Texts {
    std::string misfit, typeName, versionText, pwvText, pdvText, styleA, styleB;
    std::vector<std::string> linesA, linesB;
    std::vector<const char *> pointersA, pointersB;
    std::vector<size_t> lengthsA, lengthsB;
    std::vector<ztk_tab_stop> tabs;
};

void fillBlock(ztk_block &out, const ztk::summary::BlockSummary &in, std::string &style, std::vector<std::string> &lines,
               std::vector<const char *> &pointers, std::vector<size_t> &lengths) {
    style = in.style;
    lines = in.lines;
    for (const std::string &line : lines) {
        pointers.push_back(line.c_str());
        lengths.push_back(line.size());
    }
    out.present = in.present ? 1 : 0;
    out.line_count = lines.size();
    out.lines = pointers.data();
    out.line_lengths = lengths.data();
    out.placement = in.placement;
    out.alignment = static_cast<unsigned char>(in.alignment);
    out.style = style.c_str();
    out.style_length = style.size();
    out.attributes = in.attributes;
    out.left_margin = in.leftMargin;
    out.right_margin = in.rightMargin;
}

ztk_identification *identificationOf(const LayoutSummary &s) {
    auto holder = std::make_unique<Holder>();
    auto texts = std::make_unique<Texts>();
    Texts &t = *texts;
    ztk_identification &id = holder->id;
    id.family = static_cast<ztk_family>(s.family);
    id.later_release = s.laterRelease ? 1 : 0;
    id.recognition = s.recognition;
    id.family_name = familyNames[static_cast<int>(s.family)];
    id.product = id.product_release = id.pronom_id = id.mime_type = "";
    for (const ProductRow &row : productTable) {
        if (row.recognition != s.recognition) continue;
        id.product = row.product;
        id.product_release = row.release;
        id.pronom_id = row.pronom;
        id.mime_type = row.mime;
    }
    id.header_fits = s.headerFits ? 1 : 0;
    t.misfit = s.misfit;
    id.misfit = t.misfit.c_str();
    t.typeName = s.typeName;
    t.versionText = s.versionText;
    id.type_name = t.typeName.c_str();
    id.version_text = t.versionText.c_str();
    id.type_name_length = t.typeName.size();
    id.version_text_length = t.versionText.size();
    id.unlisted_version = s.unlistedVersion ? 1 : 0;
    id.release_number = s.releaseNumber;
    id.left_margin = s.leftMargin;
    id.right_margin = s.rightMargin;
    id.page_length = s.pageLength;
    id.top_margin = s.topMargin;
    id.bottom_margin = s.bottomMargin;
    id.text_lines = s.textLines;
    id.long_page = s.longPage ? 1 : 0;
    id.ruler_in_text = s.rulerInText ? 1 : 0;
    for (const ztk::summary::TabStopSummary &tab : s.tabStops) t.tabs.push_back({tab.column, tab.decimal ? 1 : 0});
    id.tab_stop_count = t.tabs.size();
    id.tab_stops = t.tabs.data();
    fillBlock(id.block_a, s.blockA, t.styleA, t.linesA, t.pointersA, t.lengthsA);
    fillBlock(id.block_b, s.blockB, t.styleB, t.linesB, t.pointersB, t.lengthsB);
    id.has_version_records = s.hasVersionRecords ? 1 : 0;
    id.pwv_number = s.pwvNumber;
    t.pwvText = s.pwvText;
    t.pdvText = s.pdvText;
    id.pwv_text = t.pwvText.c_str();
    id.pdv_text = t.pdvText.c_str();
    id.pwv_text_length = t.pwvText.size();
    id.pdv_text_length = t.pdvText.size();
    holder->texts = texts.release();
    return &holder.release()->id;
}

// The answer for a summary: a status, and the identification of a recognised document.
ztk_status answer(const LayoutSummary &s, ztk_status unopened, ztk_identification **out) {
    if (!s.opened) return unopened;
    if (!s.recognised) return ZTK_NOT_RECOGNISED;
    *out = identificationOf(s);
    return ZTK_OK;
}

// Runs the body, turning a shortage of memory into its status.
template <typename Body>
ztk_status guarded(ztk_identification **out, Body body) {
    if (out == nullptr) return ZTK_INVALID_ARGUMENT;
    *out = nullptr;
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return ZTK_NO_MEMORY;
    } catch (...) {
        return ZTK_NO_MEMORY;
    }
}

}  // namespace

ZTK_API ztk_status ztk_identify_memory(const void *data, size_t size, ztk_identification **out) {
    if (data == nullptr && size > 0) {
        if (out != nullptr) *out = nullptr;
        return ZTK_INVALID_ARGUMENT;
    }
    return guarded(out, [&] {
        return answer(ztk::summary::summariseMemory(static_cast<const uint8_t *>(data), size), ZTK_READ_FAILED, out);
    });
}

ZTK_API ztk_status ztk_identify_fd(int fd, ztk_identification **out) {
    return guarded(out, [&] {
        if (fd < 0) return ZTK_INVALID_ARGUMENT;
        const LayoutSummary s = ztk::summary::summariseDescriptor(fd);
        // A descriptor that cannot be read at positions reads nothing, and so is not recognised.
        if (!s.recognised && ::lseek(fd, 0, SEEK_CUR) < 0) return ZTK_READ_FAILED;
        return answer(s, ZTK_READ_FAILED, out);
    });
}

ZTK_API ztk_status ztk_identify_path(const char *path, ztk_identification **out) {
    return guarded(out, [&] {
        if (path == nullptr) return ZTK_INVALID_ARGUMENT;
        // Only a regular file: the open of a FIFO could wait for ever, and a directory is no document.
        const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return ZTK_INPUT_NOT_OPENED;
        struct stat info {};
        ztk_status status = ZTK_INPUT_NOT_OPENED;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
            status = answer(ztk::summary::summariseDescriptor(fd), ZTK_READ_FAILED, out);
        ::close(fd);
        return status;
    });
}

ZTK_API void ztk_identification_free(ztk_identification *identification) {
    if (identification == nullptr) return;
    Holder *holder = reinterpret_cast<Holder *>(identification);
    delete holder->texts;
    delete holder;
}
