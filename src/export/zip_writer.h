// A ZIP archive written in one pass to an output sink: stored and deflated entries, then the directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/output_sink.h"

namespace ztkf {

enum class ZipStatus {
    Ok,
    Misuse,         // a call out of order: write without an entry, an entry inside another, ...
    BadName,        // empty, or too long for the 16-bit length field
    TooLarge,       // an entry or the archive would not fit the 32-bit fields
    TooManyEntries, // more entries than the 16-bit count holds
    Compressor,     // zlib could not start or failed
    Output,         // the sink failed
};

// How far the archive may grow. The defaults are what the fields of the format hold without the
// 64-bit extension; the all-ones values are left out because readers take them as the marker
// that the extension follows. Tests lower them to reach the limits without gigabytes.
inline constexpr std::uint64_t ZIP_MAX_BYTES = 0xFFFFFFFE;
struct ZipLimits {
    std::uint64_t entryBytes = ZIP_MAX_BYTES;  // an entry's size, before deflating and after
    std::uint64_t archiveBytes = ZIP_MAX_BYTES;
    std::size_t entries = 0xFFFE;
};

// Entries go out as they are written: nothing is kept but the directory's few bytes per entry,
// the compressor's state and two pieces of a deflated entry, whatever the entries' sizes. Once an
// entry outgrows one piece, a second thread deflates each full piece while the next one fills;
// the pieces are cut at the same places whatever the timing, so the bytes are the same. The same calls give the same bytes: every
// entry carries the same fixed date and no extra field. A failure is sticky: later calls do
// nothing, and finish() answers false with problem() saying why. The archive starts where the sink
// stands at construction, and its offsets count from there.
class ZipWriter {
public:
    explicit ZipWriter(OutputSink &out, ZipLimits limits = {});
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // An entry stored as it is, its sizes and CRC in the local header, with no data descriptor:
    // the form a first "mimetype" entry must have, its content at a fixed offset.
    void storedEntry(std::string_view name, std::string_view content);
    // A deflated entry written in pieces; its sizes and CRC follow the data in a data descriptor.
    void beginEntry(std::string_view name);
    void write(std::string_view bytes);
    void endEntry();
    // Writes the central directory and the end record and flushes the sink; false when anything failed.
    bool finish();

    bool failed() const { return status_ != ZipStatus::Ok; }
    ZipStatus status() const { return status_; }
    const std::string &problem() const { return problem_; }

private:
    struct Entry {
        std::string name;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;  // of the local header
    };
    struct Deflater;
    struct Worker;
    enum class Phase { BetweenEntries, InEntry, Finished };

    void fail(ZipStatus status, std::string problem);
    bool ready(const char *call);
    bool startEntry(std::string_view name, std::uint16_t method);
    void localHeader(const Entry &entry);
    static void putEntryFields(std::string &header, const Entry &entry);
    // Hands the piece filled so far to the compressor: to the second thread, or, at the end of
    // the entry or without that thread, deflated here.
    void handOff(bool last);
    // Emits what the compressor made of the last piece; waits for the second thread first.
    bool collect();
    // Hands bytes of the archive to the sink, unless they would take it past its limit.
    bool emit(std::string_view bytes);

    OutputSink &out_;
    ZipLimits limits_;
    std::unique_ptr<Deflater> deflater_;  // made for the first deflated entry, reset for each next one
    std::unique_ptr<Worker> worker_;      // started for the first entry larger than a piece
    std::string piece_;                   // of the open entry, filling
    std::vector<Entry> entries_;
    std::uint64_t offset_ = 0;      // bytes of the archive emitted
    std::uint64_t entrySize_ = 0;   // of the open entry, before deflating
    std::uint64_t entryStart_ = 0;  // offset of the open entry's data
    Phase phase_ = Phase::BetweenEntries;
    ZipStatus status_ = ZipStatus::Ok;
    std::string problem_;
};

}  // namespace ztkf
