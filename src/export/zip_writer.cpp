// A ZIP archive written in one pass to an output sink: stored and deflated entries, then the directory.
#include "export/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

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

// What deflate is given room for in one turn, and the least the output grows by.
constexpr std::size_t DEFLATE_CHUNK = 64 * 1024;
// zlib counts its input in an unsigned int; a larger piece goes in several turns.
constexpr std::size_t DEFLATE_PIECE = std::size_t{1} << 30;
// A deflated entry goes to the compressor in pieces of this size: large enough that the second
// thread's hand-offs cost little beside the deflating, small enough that two stay cheap to keep.
constexpr std::size_t ENTRY_PIECE = 256 * 1024;
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
// The browser build has no threads, and catches no exception from a thread that cannot start.
constexpr bool SECOND_THREAD = false;
#else
constexpr bool SECOND_THREAD = true;
#endif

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

// The raw-deflate stream, ended by the destructor whatever happened, and the piece it works on.
// While the second thread deflates a piece, it alone touches this; the writer waits for it first.
struct ZipWriter::Deflater {
    z_stream stream{};
    bool started = false;
    bool failed = false;
    std::uint32_t crc = 0;  // of the open entry's bytes so far
    std::string input;      // the piece to deflate
    std::string output;     // what deflating it gave, not yet emitted

    ~Deflater() {
        if (started) deflateEnd(&stream);
    }

    // Deflates the piece, and ends the entry's stream when last.
    void run(bool last) {
        crc = crcOf(crc, input);
        std::string_view bytes = input;
        std::size_t made = output.size();
        for (;;) {
            if (stream.avail_in == 0 && !bytes.empty()) {
                const std::size_t piece = std::min(bytes.size(), DEFLATE_PIECE);
                stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
                stream.avail_in = static_cast<uInt>(piece);
                bytes.remove_prefix(piece);
            }
            const bool finishing = last && bytes.empty();
            if (stream.avail_in == 0 && !finishing) break;
            if (output.size() - made < DEFLATE_CHUNK) output.resize(made + DEFLATE_CHUNK);
            stream.next_out = reinterpret_cast<Bytef *>(output.data() + made);
            stream.avail_out = static_cast<uInt>(output.size() - made);
            const int rc = deflate(&stream, finishing ? Z_FINISH : Z_NO_FLUSH);
            made = output.size() - stream.avail_out;
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                failed = true;
                break;
            }
            if (rc == Z_STREAM_END) break;
        }
        output.resize(made);
        input.clear();
    }
};

// The second thread: it deflates one piece at a time while the writer fills the next, and is
// stopped and joined by its destructor.
struct ZipWriter::Worker {
    std::mutex mutex;
    std::condition_variable wake, done;
    bool busy = false, stop = false;
    std::thread thread;

    void loop(Deflater &deflater) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return busy || stop; });
            if (!busy) return;
            lock.unlock();
            deflater.run(false);
            lock.lock();
            busy = false;
            done.notify_one();
        }
    }

    void start() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            busy = true;
        }
        wake.notify_one();
    }

    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return !busy; });
    }

    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_one();
        if (thread.joinable()) thread.join();
    }
};

ZipWriter::ZipWriter(OutputSink &out, ZipLimits limits) : out_(out), limits_(limits) {}

// The thread goes first: it may still be deflating with the compressor's state.
ZipWriter::~ZipWriter() { worker_.reset(); }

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

// The fields that the local header and the central directory record share, in their order:
// version needed, flags, method, time, date, CRC, sizes, name length, and no extra field.
void ZipWriter::putEntryFields(std::string &header, const Entry &entry) {
    put16(header, versionNeeded(entry.method));
    put16(header, entry.flags);
    put16(header, entry.method);
    put16(header, zip::fixedTime);
    put16(header, zip::fixedDate);
    put32(header, entry.crc);
    put32(header, entry.compressedSize);
    put32(header, entry.size);
    put16(header, static_cast<std::uint16_t>(entry.name.size()));
    put16(header, 0);
}

void ZipWriter::localHeader(const Entry &entry) {
    std::string header;
    header.reserve(zip::localHeaderBytes + entry.name.size());
    put32(header, zip::localSignature);
    // Zero sizes and CRC for a deflated entry: its descriptor carries them.
    putEntryFields(header, entry);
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
    deflater_->crc = 0;
    piece_.clear();
    piece_.reserve(ENTRY_PIECE);
    entryStart_ = offset_;
    entrySize_ = 0;
    phase_ = Phase::InEntry;
}

bool ZipWriter::collect() {
    if (worker_) worker_->wait();
    Deflater &d = *deflater_;
    if (d.failed) {
        fail(ZipStatus::Compressor, "the compressor failed");
        return false;
    }
    const bool emitted = d.output.empty() || emit(d.output);
    d.output.clear();
    return emitted;
}

void ZipWriter::handOff(bool last) {
    if (!collect()) return;
    deflater_->input.swap(piece_);
    if (!last && !worker_ && SECOND_THREAD) {
        // The thread starts with the first piece an entry fills; where it cannot, the pieces
        // are deflated here.
        try {
            auto worker = std::make_unique<Worker>();
            worker->thread = std::thread([w = worker.get(), d = deflater_.get()] { w->loop(*d); });
            worker_ = std::move(worker);
        } catch (const std::exception &) {
        }
    }
    if (!last && worker_) {
        worker_->start();
        return;
    }
    deflater_->run(last);
    collect();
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
    entrySize_ += bytes.size();
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), ENTRY_PIECE - piece_.size());
        piece_.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (piece_.size() == ENTRY_PIECE) {
            handOff(false);
            if (failed()) return;
        }
    }
}

void ZipWriter::endEntry() {
    if (!ready("endEntry")) return;
    if (phase_ != Phase::InEntry) {
        fail(ZipStatus::Misuse, "an end of entry without an open entry");
        return;
    }
    handOff(true);
    if (failed()) return;
    Entry &entry = entries_.back();
    entry.crc = deflater_->crc;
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
    // Every entry is closed: the thread has nothing left to do.
    worker_.reset();
    const std::uint64_t directoryStart = offset_;
    std::string header;
    for (const Entry &entry : entries_) {
        header.clear();
        put32(header, zip::centralSignature);
        put16(header, zip::versionMadeBy);
        putEntryFields(header, entry);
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
