// A ZIP archive written in one pass to an output sink: stored and deflated entries, then the directory.
#include "export/zip_writer.h"

#include <zlib.h>

#include <algorithm>

namespace ztkf {

namespace {

namespace zip {
constexpr std::uint32_t localSignature = 0x04034B50;
constexpr std::uint32_t descriptorSignature = 0x08074B50;
constexpr std::uint32_t centralSignature = 0x02014B50;
constexpr std::uint32_t endSignature = 0x06054B50;
constexpr std::uint16_t methodStored = 0, methodDeflated = 8;
constexpr std::uint16_t flagDescriptor = 1 << 3, flagUtf8 = 1 << 11;
// Version 2.0 is the first to know deflate and data descriptors; 1.0 reads a stored entry.
constexpr std::uint16_t versionStored = 10, versionDeflated = 20;
// The high byte 0 says the external attributes, all zero here, are the DOS ones.
constexpr std::uint16_t versionMadeBy = versionDeflated;
// 1980-01-01 00:00, the first moment a DOS date holds: year-1980 << 9 | month << 5 | day.
constexpr std::uint16_t fixedTime = 0, fixedDate = (0 << 9) | (1 << 5) | 1;
constexpr std::size_t localHeaderBytes = 30;
}  // namespace zip

// Enough that the sink takes deflate's output in large pieces, without a copy into its buffer.
constexpr std::size_t DEFLATE_CHUNK = 64 * 1024;
// zlib counts its input in an unsigned int; a larger piece goes in several turns.
constexpr std::size_t DEFLATE_PIECE = std::size_t{1} << 30;

void put16(std::string &to, std::uint16_t v) {
    to += static_cast<char>(v & 0xFF);
    to += static_cast<char>(v >> 8);
}

void put32(std::string &to, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) to += static_cast<char>((v >> shift) & 0xFF);
}

std::uint16_t versionNeeded(std::uint16_t method) {
    return method == zip::methodStored ? zip::versionStored : zip::versionDeflated;
}

std::uint32_t crcOf(std::uint32_t crc, std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(crc, reinterpret_cast<const Bytef *>(bytes.data()), static_cast<z_size_t>(bytes.size())));
}

// The limit as a reader of a message knows it.
std::string describeBytes(std::uint64_t limit) {
    return limit == ZIP_MAX_BYTES ? "4 GiB" : std::to_string(limit) + " bytes";
}

}  // namespace

// The raw-deflate stream and its output buffer, ended by the destructor whatever happened.
struct ZipWriter::Deflater {
    z_stream stream{};
    bool started = false;
    unsigned char chunk[DEFLATE_CHUNK];

    ~Deflater() {
        if (started) deflateEnd(&stream);
    }
};

ZipWriter::ZipWriter(OutputSink &out, ZipLimits limits) : out_(out), limits_(limits) {}

ZipWriter::~ZipWriter() = default;

void ZipWriter::fail(ZipStatus status, std::string problem) {
    if (failed()) return;
    status_ = status;
    problem_ = std::move(problem);
}

bool ZipWriter::ready(const char *call) {
    if (failed()) return false;
    if (phase_ == Phase::Finished) {
        fail(ZipStatus::Misuse, std::string(call) + " after the archive was finished");
        return false;
    }
    return true;
}

bool ZipWriter::emit(std::string_view bytes) {
    if (failed()) return false;
    if (out_.failed()) {
        fail(ZipStatus::Output, out_.problem());
        return false;
    }
    if (bytes.size() > limits_.archiveBytes - offset_) {
        fail(ZipStatus::TooLarge, "the archive would exceed " + describeBytes(limits_.archiveBytes));
        return false;
    }
    out_.put(bytes);
    offset_ += bytes.size();
    return true;
}

bool ZipWriter::startEntry(std::string_view name, std::uint16_t method) {
    if (phase_ == Phase::InEntry) {
        fail(ZipStatus::Misuse, "an entry begun while the entry \"" + entries_.back().name + "\" is open");
        return false;
    }
    if (name.empty() || name.size() > 0xFFFF) {
        fail(ZipStatus::BadName, name.empty() ? "an entry of the archive has no name"
                                              : "the name of an entry of the archive is too long");
        return false;
    }
    if (entries_.size() >= limits_.entries) {
        fail(ZipStatus::TooManyEntries,
             "the archive would have more than " + std::to_string(limits_.entries) + " entries");
        return false;
    }
    Entry entry;
    entry.name = name;
    entry.method = method;
    if (method == zip::methodDeflated) entry.flags |= zip::flagDescriptor;
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        entry.flags |= zip::flagUtf8;
    // The header fits the 32-bit field: emit() keeps the whole archive within the limit.
    entry.offset = static_cast<std::uint32_t>(offset_);
    entries_.push_back(std::move(entry));
    return true;
}

void ZipWriter::localHeader(const Entry &entry) {
    std::string header;
    header.reserve(zip::localHeaderBytes + entry.name.size());
    put32(header, zip::localSignature);
    put16(header, versionNeeded(entry.method));
    put16(header, entry.flags);
    put16(header, entry.method);
    put16(header, zip::fixedTime);
    put16(header, zip::fixedDate);
    // Zero for a deflated entry: its descriptor carries them.
    put32(header, entry.crc);
    put32(header, entry.compressedSize);
    put32(header, entry.size);
    put16(header, static_cast<std::uint16_t>(entry.name.size()));
    put16(header, 0);  // no extra field
    header += entry.name;
    emit(header);
}

void ZipWriter::storedEntry(std::string_view name, std::string_view content) {
    if (!ready("storedEntry")) return;
    if (content.size() > limits_.entryBytes) {
        fail(ZipStatus::TooLarge, "an entry of the archive would exceed " + describeBytes(limits_.entryBytes));
        return;
    }
    if (!startEntry(name, zip::methodStored)) return;
    Entry &entry = entries_.back();
    entry.crc = crcOf(0, content);
    entry.compressedSize = entry.size = static_cast<std::uint32_t>(content.size());
    localHeader(entry);
    emit(content);
}

void ZipWriter::beginEntry(std::string_view name) {
    if (!ready("beginEntry") || !startEntry(name, zip::methodDeflated)) return;
    if (!deflater_) {
        deflater_ = std::make_unique<Deflater>();
        // Raw deflate (no zlib wrapper), as the archive wants it; the fastest level, as an export
        // must not wait on its container.
        if (deflateInit2(&deflater_->stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            deflater_.reset();
            fail(ZipStatus::Compressor, "the compressor could not start");
            return;
        }
        deflater_->started = true;
    } else if (deflateReset(&deflater_->stream) != Z_OK) {
        fail(ZipStatus::Compressor, "the compressor could not start again");
        return;
    }
    localHeader(entries_.back());
    z_stream &z = deflater_->stream;
    z.next_out = deflater_->chunk;
    z.avail_out = DEFLATE_CHUNK;
    entryStart_ = offset_;
    entrySize_ = 0;
    entryCrc_ = 0;
    phase_ = Phase::InEntry;
}

bool ZipWriter::deflateInput(std::string_view bytes, bool last) {
    z_stream &z = deflater_->stream;
    for (;;) {
        if (z.avail_in == 0 && !bytes.empty()) {
            const std::size_t piece = std::min(bytes.size(), DEFLATE_PIECE);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
            z.avail_in = static_cast<uInt>(piece);
            bytes.remove_prefix(piece);
        }
        const bool finishing = last && bytes.empty();
        if (z.avail_in == 0 && !finishing) return true;
        const int rc = deflate(&z, finishing ? Z_FINISH : Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            fail(ZipStatus::Compressor, "the compressor failed");
            return false;
        }
        // The chunk goes out when full, and what it holds at the end of the entry.
        if (z.avail_out == 0 || rc == Z_STREAM_END) {
            const std::size_t held = DEFLATE_CHUNK - z.avail_out;
            if (held > 0 && !emit({reinterpret_cast<const char *>(deflater_->chunk), held})) return false;
            z.next_out = deflater_->chunk;
            z.avail_out = DEFLATE_CHUNK;
        }
        if (rc == Z_STREAM_END) return true;
    }
}

void ZipWriter::write(std::string_view bytes) {
    if (!ready("write")) return;
    if (phase_ != Phase::InEntry) {
        fail(ZipStatus::Misuse, "a write without an open entry");
        return;
    }
    if (bytes.size() > limits_.entryBytes - entrySize_) {
        fail(ZipStatus::TooLarge, "an entry of the archive would exceed " + describeBytes(limits_.entryBytes));
        return;
    }
    entryCrc_ = crcOf(entryCrc_, bytes);
    entrySize_ += bytes.size();
    deflateInput(bytes, false);
}

void ZipWriter::endEntry() {
    if (!ready("endEntry")) return;
    if (phase_ != Phase::InEntry) {
        fail(ZipStatus::Misuse, "an end of entry without an open entry");
        return;
    }
    if (!deflateInput({}, true)) return;
    Entry &entry = entries_.back();
    entry.crc = entryCrc_;
    // The size was checked at each write; the compressed bytes fit as the archive does.
    if (offset_ - entryStart_ > limits_.entryBytes) {
        fail(ZipStatus::TooLarge, "an entry of the archive would exceed " + describeBytes(limits_.entryBytes));
        return;
    }
    entry.size = static_cast<std::uint32_t>(entrySize_);
    entry.compressedSize = static_cast<std::uint32_t>(offset_ - entryStart_);
    std::string descriptor;
    put32(descriptor, zip::descriptorSignature);
    put32(descriptor, entry.crc);
    put32(descriptor, entry.compressedSize);
    put32(descriptor, entry.size);
    if (emit(descriptor)) phase_ = Phase::BetweenEntries;
}

bool ZipWriter::finish() {
    if (!ready("finish")) return false;
    if (phase_ == Phase::InEntry) {
        fail(ZipStatus::Misuse, "the archive finished with the entry \"" + entries_.back().name + "\" open");
        return false;
    }
    const std::uint64_t directoryStart = offset_;
    std::string header;
    for (const Entry &entry : entries_) {
        header.clear();
        put32(header, zip::centralSignature);
        put16(header, zip::versionMadeBy);
        put16(header, versionNeeded(entry.method));
        put16(header, entry.flags);
        put16(header, entry.method);
        put16(header, zip::fixedTime);
        put16(header, zip::fixedDate);
        put32(header, entry.crc);
        put32(header, entry.compressedSize);
        put32(header, entry.size);
        put16(header, static_cast<std::uint16_t>(entry.name.size()));
        put16(header, 0);  // extra field
        put16(header, 0);  // comment
        put16(header, 0);  // disk of the entry
        put16(header, 0);  // internal attributes
        put32(header, 0);  // external attributes
        put32(header, entry.offset);
        header += entry.name;
        if (!emit(header)) return false;
    }
    std::string end;
    put32(end, zip::endSignature);
    put16(end, 0);  // this disk
    put16(end, 0);  // the directory's disk
    put16(end, static_cast<std::uint16_t>(entries_.size()));
    put16(end, static_cast<std::uint16_t>(entries_.size()));
    put32(end, static_cast<std::uint32_t>(offset_ - directoryStart));
    put32(end, static_cast<std::uint32_t>(directoryStart));
    put16(end, 0);  // comment
    if (!emit(end)) return false;
    phase_ = Phase::Finished;
    if (!out_.flush()) fail(ZipStatus::Output, out_.problem());
    return !failed();
}

}  // namespace ztkf
