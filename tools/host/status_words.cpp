// The words for every status the library returns, and the names of the releases.
#include "host/status_words.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ztk08f/ztk.h"
#include "ztk08f/ztkf.h"

namespace ztkf {
namespace {

struct StatusRow {
    int status;
    const char *what;
    const char *advice;
};

// status                  what happened                                       what to do
constexpr StatusRow statusTable[] = {
    {ZTKF_OK,                 "converted",                                         ""},
    {ZTKF_NO_MEMORY,          "not enough memory for the stream buffers",          "close other programs and try again"},
    {ZTKF_INPUT_NOT_OPENED,   "the input cannot be opened",                        "check its name and that you may read it"},
    {ZTKF_READ_FAILED,        "reading the input failed",                          "the file or its disk may be damaged; copy it to another disk and try again"},
    {ZTKF_OUTPUT_NOT_CREATED, "the output cannot be created",                      "check that the output's directory exists and that you may write in it"},
    {ZTKF_WRITE_FAILED,       "writing the output failed",                         "check the output's disk and try again"},
    {ZTKF_READ_PAST_END,      "the text was read past its end again and again",    "the file may be cut short; check the end of the output"},
    {ZTKF_NO_WORK_BLOCK,      "a work block or temporary file cannot be obtained", "check free memory and the space in the output's directory"},
    {ZTKF_NOT_RECOGNISED,     "not a PFS document of a recognised family",         ""},
    {ZTKF_NOTHING_STORED,     "a write stored nothing: the disk is full",          "free some space on the output's disk and try again"},
    {ZTK_CANCELLED,           "cancelled",                                         ""},
    {ZTK_INVALID_ARGUMENT,    "the library was called wrongly",                    "report this as a bug of ztkf"},
    {ZTK_UNKNOWN_CODE_PAGE,   "the code page is not available",                    "install the C library's code page converters (gconv modules)"},
    {ZTK_EXPORT_FAILED,       "the stream cannot be exported",                     "check the space in the temporary directory"},
};

const StatusRow *findStatus(int status) {
    for (const StatusRow &row : statusTable)
        if (row.status == status) return &row;
    return nullptr;
}

}  // namespace

std::string statusWhat(int status) {
    const StatusRow *row = findStatus(status);
    return row ? row->what : "an unknown failure";
}

std::string statusAdvice(int status) {
    const StatusRow *row = findStatus(status);
    return row ? row->advice : "";
}

Explanation explainFailure(int status, const Identified &identified, const std::string &input) {
    if (status == ZTKF_NOT_RECOGNISED && identified.recognised())
        return {std::string("a ") + identified.document->family_name +
                    " document whose header or first line does not fit its family",
                "the file may be damaged; ztkf detect shows what its header holds"};
    Explanation e{statusWhat(status), statusAdvice(status)};
    if (status == ZTKF_INPUT_NOT_OPENED) {
        // The filter says only that it could not; the system says why. The open does not block,
        // as that of a FIFO would.
        const int fd = ::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        else
            e.what += std::string(": ") + std::strerror(errno);
    }
    return e;
}

const char *releaseName(bool laterRelease) { return laterRelease ? "later" : "first"; }

}  // namespace ztkf
