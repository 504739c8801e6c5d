// The significant properties through the interface: those a report counted, and the check of an export.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "api/report.h"
#include "export/verification.h"

// Gives C callers the property counts of a report and checks an export's bytes against them. Both
// verify entry points end in the internal verify(), which reads the export back, compares it with
// the report's counts and losses, and hands out a heap object. The accessors then read that object
// by property kind, answering a fixed fallback for a null object or an unknown kind. The caller
// owns the object until ztk_verification_free.
#define ZTK_API extern "C" __attribute__((visibility("default")))

struct ztk_verification {
    ztkf::Verification result;
};

namespace {

bool knownKind(int kind) { return kind >= 0 && kind < ZTK_PROPERTY_KINDS; }

ztk_status verify(std::string_view bytes, int format, const ztk_report *report, ztk_verification **out) {
    // Cleared before the arguments are judged, so a failure leaves the caller a null pointer and
    // not a stale one.
    if (out != nullptr) *out = nullptr;
    if (out == nullptr || report == nullptr || !report->counted || format < ZTK_FORMAT_STREAM || format > ZTK_FORMAT_DOCX)
        return ZTK_INVALID_ARGUMENT;
    // An allocation failure is turned into a status here, since an exception must not cross the C
    // interface.
    try {
        const auto kind = static_cast<ztkf::Format>(format);
        const ztkf::ReadBack found = ztkf::readExport(kind, bytes, report->properties);
        if (!found.failure.empty()) return ZTK_EXPORT_FAILED;
        // Held by the unique_ptr until the comparison has succeeded; if that throws, the object is
        // freed and *out stays null.
        auto made = std::make_unique<ztk_verification>();
        made->result = ztkf::compareProperties(kind, report->properties, report->losses, found);
        *out = made.release();
        return ZTK_OK;
    } catch (const std::bad_alloc &) {
        return ZTK_NO_MEMORY;
    }
}

}  // namespace

// knownKind tests against the C constant, but the accepted value is then cast to the library's
// enum, so both counts must agree.
static_assert(ZTK_PROPERTY_KINDS == ztkf::PROPERTY_KINDS);

ZTK_API const char *ztk_property_name(int kind) {
    return knownKind(kind) ? ztkf::propertyName(static_cast<ztkf::Property>(kind)) : nullptr;
}

ZTK_API int ztk_report_has_properties(const ztk_report *report) { return report != nullptr && report->counted; }

ZTK_API uint64_t ztk_report_property(const ztk_report *report, int kind) {
    // A 0 may also be a real count; ztk_report_has_properties tells the two apart.
    if (report == nullptr || !report->counted || !knownKind(kind)) return 0;
    return report->properties.of(static_cast<ztkf::Property>(kind));
}

ZTK_API ztk_status ztk_verify_memory(const void *data, size_t size, int format, const ztk_report *report,
                                     ztk_verification **out) {
    // Null with size 0 passes as an empty export; null with a size is refused.
    if (data == nullptr && size > 0) {
        if (out != nullptr) *out = nullptr;
        return ZTK_INVALID_ARGUMENT;
    }
    return verify(std::string_view(data != nullptr ? static_cast<const char *>(data) : "", size), format, report, out);
}

ZTK_API ztk_status ztk_verify_path(const char *path, int format, const ztk_report *report, ztk_verification **out) {
    // Cleared here too, because the returns below come before verify() is reached.
    if (out != nullptr) *out = nullptr;
    if (path == nullptr) return ZTK_INVALID_ARGUMENT;
    try {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return ZTK_INPUT_NOT_OPENED;
        std::string bytes;
        char piece[65536];
        for (;;) {
            const ssize_t n = ::read(fd, piece, sizeof piece);
            // A read interrupted by a signal has delivered nothing, so it is simply repeated.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ::close(fd);
                return ZTK_READ_FAILED;
            }
            if (n == 0) break;
            bytes.append(piece, static_cast<std::size_t>(n));
        }
        ::close(fd);
        // Report and format are judged only now, so an unopenable path answers
        // ZTK_INPUT_NOT_OPENED even when the report is null.
        return verify(bytes, format, report, out);
    } catch (const std::bad_alloc &) {
        return ZTK_NO_MEMORY;
    }
}

ZTK_API ztk_verdict ztk_verification_verdict(const ztk_verification *v, int kind) {
    if (v == nullptr || !knownKind(kind)) return ZTK_VERDICT_NOT_CARRIED;
    return static_cast<ztk_verdict>(v->result.checks[static_cast<std::size_t>(kind)].verdict);
}

ZTK_API uint64_t ztk_verification_expected(const ztk_verification *v, int kind) {
    return v != nullptr && knownKind(kind) ? v->result.checks[static_cast<std::size_t>(kind)].expected : 0;
}

ZTK_API uint64_t ztk_verification_found(const ztk_verification *v, int kind) {
    return v != nullptr && knownKind(kind) ? v->result.checks[static_cast<std::size_t>(kind)].found : 0;
}

ZTK_API size_t ztk_verification_failures(const ztk_verification *v) { return v != nullptr ? v->result.failures : 0; }

ZTK_API const char *ztk_verification_reason(const ztk_verification *v, int kind) {
    // The text belongs to v and must not be used after v is freed.
    return v != nullptr && knownKind(kind) ? v->result.checks[static_cast<std::size_t>(kind)].reason.c_str() : "";
}

ZTK_API void ztk_verification_free(ztk_verification *v) { delete v; }
