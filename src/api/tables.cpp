// The interface's words and numbers: status sentences, the version, formats and loss kinds.
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "api/report.h"
#include "export/export.h"
#include "ztk08f/ztk.h"

// Answers the C interface's lookups from fixed tables and from a finished report. Numbers arrive
// as plain ints and are checked against a range or searched for in a table before they are cast to
// the engine's enumerations, so an unknown number gets a fallback answer. The report functions
// only read the report and accept null. The texts they return mostly point into the report's own
// strings, so a caller must finish with them before ztk_report_free.
#define ZTK_API extern "C" __attribute__((visibility("default")))

namespace {

struct StatusText {
    int status;
    const char *text;
};

// status                   sentence
constexpr StatusText statusTexts[] = {
    {ZTK_OK, "done"},
    {ZTK_NO_MEMORY, "memory ran out"},
    {ZTK_INPUT_NOT_OPENED, "the input cannot be opened"},
    {ZTK_READ_FAILED, "reading the input failed"},
    {ZTK_OUTPUT_NOT_CREATED, "the output cannot be created"},
    {ZTK_WRITE_FAILED, "writing the output failed"},
    {ZTK_READ_PAST_END, "the text was read past its end again and again; the document may be damaged"},
    {ZTK_NO_WORK_BLOCK, "a work block or a temporary file cannot be obtained"},
    {ZTK_NOT_RECOGNISED, "not a PFS document of a recognised family"},
    {ZTK_NOTHING_STORED, "a write stored nothing; the disk is full"},
    {ZTK_CANCELLED, "cancelled"},
    {ZTK_INVALID_ARGUMENT, "an argument is missing or invalid"},
    {ZTK_UNKNOWN_CODE_PAGE, "the code page is not known"},
    {ZTK_EXPORT_FAILED, "the stream cannot be exported"},
};

struct ViewForm {
    int format;
    const char *name;
    const char *extension;
};

// The readable forms of the stream, which are no files for a reader and so stand outside the
// format table.
constexpr ViewForm viewForms[] = {
    {ZTK_FORMAT_READABLE, "readable", ".txt"},
    {ZTK_FORMAT_READABLE_JSON, "json", ".jsonl"},
};

// Valid file formats are 0 to 6; this bound guards each cast to ztkf::Format below.
constexpr int FILE_FORMATS = 7;  // ZTK_FORMAT_STREAM to ZTK_FORMAT_DOCX, as ztkf::Format counts them

const ViewForm *viewForm(int format) {
    for (const ViewForm &v : viewForms)
        if (v.format == format) return &v;
    return nullptr;
}

}  // namespace

// The casts between the two enumerations rely on equal numbering. These checks pin the last value
// and the count, so a format or loss kind appended on one side alone stops the build; a swap in
// the middle would pass.
static_assert(static_cast<int>(ztkf::Format::Docx) == ZTK_FORMAT_DOCX && ZTK_FORMAT_DOCX + 1 == FILE_FORMATS);
static_assert(static_cast<int>(ztkf::Loss::PageBreak) == ZTK_LOSS_PAGE_BREAK && ztkf::LOSS_KINDS == ZTK_LOSS_KINDS);

ZTK_API const char *ztk_status_text(int status) {
    for (const StatusText &row : statusTexts)
        if (row.status == status) return row.text;
    return "an unknown status";
}

ZTK_API const char *ztk_version(void) { return ZTK_VERSION_TEXT; }
ZTK_API int ztk_version_number(void) { return ZTK_VERSION_NUMBER; }

ZTK_API int ztk_format_count(void) { return FILE_FORMATS; }

// The file range is tried first, then the readable forms: 6 goes to ztkf::formatName,
// ZTK_FORMAT_READABLE gives "readable", and a number in neither gives null.
ZTK_API const char *ztk_format_name(int format) {
    if (format >= 0 && format < FILE_FORMATS) return ztkf::formatName(static_cast<ztkf::Format>(format));
    const ViewForm *v = viewForm(format);
    return v != nullptr ? v->name : nullptr;
}

ZTK_API const char *ztk_format_extension(int format) {
    if (format >= 0 && format < FILE_FORMATS) return ztkf::formatExtension(static_cast<ztkf::Format>(format));
    const ViewForm *v = viewForm(format);
    return v != nullptr ? v->extension : nullptr;
}

// Readable forms and unknown numbers both give 0, so 0 does not show that the format exists.
ZTK_API int ztk_format_is_binary(int format) {
    return format >= 0 && format < FILE_FORMATS && ztkf::isBinary(static_cast<ztkf::Format>(format)) ? 1 : 0;
}

// Failure is -1 because 0 is itself a valid format.
ZTK_API int ztk_format_from_name(const char *name) {
    if (name == nullptr) return -1;
    const auto format = ztkf::parseFormat(name);
    return format ? static_cast<int>(*format) : -1;
}

// No exception may leave through the C interface, so a lookup that throws also answers 0.
ZTK_API int ztk_code_page_usable(const char *name) {
    try {
        return name != nullptr && ztkf::parseCodePage(name) ? 1 : 0;
    } catch (...) {
        return 0;  // no memory to look
    }
}

// Callers can list the pages by counting up from 0 until null comes back.
ZTK_API const char *ztk_code_page_at(int index) {
    const std::vector<ztkf::CodePage> &pages = ztkf::commonCodePages();
    if (index < 0 || static_cast<std::size_t>(index) >= pages.size()) return nullptr;
    return pages[static_cast<std::size_t>(index)].name().c_str();
}

ZTK_API const char *ztk_loss_name(int kind) {
    if (kind < 0 || kind >= ZTK_LOSS_KINDS) return nullptr;
    return ztkf::lossName(static_cast<ztkf::Loss>(kind));
}

ZTK_API ztk_status ztk_report_status(const ztk_report *report) { return report ? report->status : ZTK_INVALID_ARGUMENT; }
ZTK_API const char *ztk_report_failure(const ztk_report *report) { return report ? report->failure.c_str() : ""; }

// A null report or a kind out of range reads as 0, the same as no loss.
ZTK_API uint64_t ztk_report_losses(const ztk_report *report, int kind) {
    if (report == nullptr || kind < 0 || kind >= ZTK_LOSS_KINDS) return 0;
    return report->losses.of(static_cast<ztkf::Loss>(kind));
}

ZTK_API size_t ztk_report_warning_count(const ztk_report *report) { return report ? report->warnings.size() : 0; }

ZTK_API const char *ztk_report_warning(const ztk_report *report, size_t index) {
    if (report == nullptr || index >= report->warnings.size()) return nullptr;
    return report->warnings[index].c_str();
}

// Null means the stream had no item, which keeps that case apart from a first record that is empty
// text.
ZTK_API const char *ztk_report_first_record(const ztk_report *report) {
    if (report == nullptr || !report->anyItem) return nullptr;
    return report->firstRecord.c_str();
}

// When the result is 0, offset and message are left untouched; either may be null if not wanted.
ZTK_API int ztk_report_stream_error(const ztk_report *report, uint64_t *offset, const char **message) {
    if (report == nullptr || !report->malformed) return 0;
    if (offset != nullptr) *offset = report->errorOffset;
    if (message != nullptr) *message = report->errorMessage.c_str();
    return 1;
}

ZTK_API uint64_t ztk_report_output_bytes(const ztk_report *report) { return report ? report->outputBytes : 0; }

// Ends the life of every text obtained from the report; null is accepted.
ZTK_API void ztk_report_free(ztk_report *report) { delete report; }

// For malloc-style memory only. A report must go to ztk_report_free, since its strings and vectors
// need their destructors.
ZTK_API void ztk_free(void *data) { std::free(data); }
