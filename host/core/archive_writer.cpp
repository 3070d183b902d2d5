// The package writer. Entries are compressed on the task pool, a bounded window of pieces ahead
// of the one thread that writes them in order, so an export runs at the speed of the disk and
// holds at most the current entry plus the window in memory.
//
// An entry of up to one chunk is deflated whole with libdeflate. A larger one is cut into chunks
// deflated side by side with zlib, each primed with the 32 KiB before it and ended on a byte
// boundary, so the pieces join into one DEFLATE stream. An entry that DEFLATE would not make
// smaller is stored, as zip does: pictures and audio are already compressed.
#include "core/atomic_file.h"
#include "core/package_archive.h"
#include "core/serial_worker.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr size_t kDictionary = 32768;
constexpr uint64_t kZip32Max = 0xFFFFFFFFu;
constexpr size_t kStoredBlock = 65535;

size_t storedFraming(uint64_t length) {
    return 5 * static_cast<size_t>((length + kStoredBlock - 1) / kStoredBlock);
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_compressor* threadCompressor() {
    // Level 6, as zip uses; libdeflate's level 6 already packs tighter than zlib's.
    static thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(6));
    if (!compressor) throw std::bad_alloc();
    return compressor.get();
}

// One item's bytes: in memory, or a file opened once, of the size it had then.
struct Source {
    std::string_view data;
    UniqueFd fd;
    std::string shown;
    uint64_t size = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
};

// One chunk of one entry, and what compressing it gave.
struct Job {
    std::shared_ptr<const Source> source;
    uint64_t offset = 0;
    size_t length = 0;
    bool whole = false;        // the entry is this one chunk
    bool last = false;         // the entry's last chunk
    size_t keepThreshold = 0;  // a chunk keeps its deflated form only when it saves more than this

    std::string owned;
    std::string_view bytes;  // the piece: deflated, or the chunk's own bytes
    bool deflated = false;
    uint32_t crc = 0;
    std::exception_ptr error;
    bool done = false;
};

std::string readRange(const Source& source, uint64_t offset, size_t length) {
    std::string out(length, '\0');
    size_t got = 0;
    while (got < length) {
        ssize_t n =
            ::pread(source.fd.get(), out.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot read " + source.shown + ": " + std::strerror(errno));
        if (n == 0) throw std::runtime_error(source.shown + " changed while it was read");
        got += static_cast<size_t>(n);
    }
    return out;
}

void deflateWhole(Job& job) {
    const Source& source = *job.source;
    std::string raw;
    std::string_view in = source.data;
    if (source.fd) {
        raw = readRange(source, 0, job.length);
        in = raw;
    }
    job.crc = static_cast<uint32_t>(libdeflate_crc32(0, in.data(), in.size()));
    if (!in.empty()) {
        libdeflate_compressor* compressor = threadCompressor();
        // Room for the worst case: a smaller buffer makes libdeflate give up a few bytes early.
        std::string out(libdeflate_deflate_compress_bound(compressor, in.size()), '\0');
        size_t n = libdeflate_deflate_compress(compressor, in.data(), in.size(), out.data(), out.size());
        if (n > 0 && n < in.size()) {
            out.resize(n);
            out.shrink_to_fit();
            job.owned = std::move(out);
            job.deflated = true;
        }
    }
    if (!job.deflated && source.fd) job.owned = std::move(raw);
    job.bytes = job.deflated || source.fd ? std::string_view(job.owned) : in;
}

void deflateChunk(Job& job) {
    const Source& source = *job.source;
    const uint64_t start = job.offset - std::min<uint64_t>(job.offset, kDictionary);
    const size_t primed = static_cast<size_t>(job.offset - start);
    std::string raw;
    std::string_view all;
    if (source.fd) {
        raw = readRange(source, start, primed + job.length);
        all = raw;
    } else {
        all = source.data.substr(static_cast<size_t>(start), primed + job.length);
    }
    std::string_view in = all.substr(primed);
    job.crc = static_cast<uint32_t>(libdeflate_crc32(0, in.data(), in.size()));

    // Level 6 as zip; the larger hash (memory level 9) packs recordings as tightly as zip does.
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    if (primed > 0 && deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(all.data()),
                                           static_cast<uInt>(primed)) != Z_OK)
        throw std::runtime_error("the compressor refused its dictionary");
    std::string out(deflateBound(&z, in.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    const int flush = job.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        int status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR) throw std::runtime_error("the compressor failed");
        if (job.last ? status == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) break;
        if (z.avail_out == 0) out.resize(out.size() * 2);
    }
    const size_t produced = static_cast<size_t>(z.total_out);
    if (produced + job.keepThreshold < in.size()) {
        out.resize(produced);
        out.shrink_to_fit();
        job.owned = std::move(out);
        job.deflated = true;
        job.bytes = job.owned;
    } else if (source.fd) {
        raw.erase(0, primed);
        job.owned = std::move(raw);
        job.bytes = job.owned;
    } else {
        job.bytes = in;
    }
}

void runJob(Job& job) noexcept {
    try {
        if (job.whole)
            deflateWhole(job);
        else
            deflateChunk(job);
    } catch (...) {
        job.error = std::current_exception();
    }
}

// Jobs handed to the pool. The writer takes the job it waits for itself when no pool thread has
// started it, so an export never waits behind downloads that hold every pool thread.
struct Window {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> queue;  // released, not yet started
    size_t running = 0;
    unsigned helpers = 0;
    bool closed = false;

    static void help(const std::shared_ptr<Window>& self) {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::lock_guard lock(self->mutex);
                if (self->closed || self->queue.empty()) {
                    --self->helpers;
                    return;
                }
                job = std::move(self->queue.front());
                self->queue.pop_front();
                ++self->running;
            }
            runJob(*job);
            {
                std::lock_guard lock(self->mutex);
                job->done = true;
                --self->running;
            }
            self->changed.notify_all();
        }
    }

    void await(const std::shared_ptr<Job>& job) {
        std::unique_lock lock(mutex);
        if (!job->done && !queue.empty() && queue.front() == job) {
            queue.pop_front();
            ++running;
            lock.unlock();
            runJob(*job);
            lock.lock();
            job->done = true;
            --running;
            changed.notify_all();
            return;
        }
        changed.wait(lock, [&] { return job->done; });
    }

    // No job starts after this; the ones running finish (they read the caller's items).
    void close() {
        std::unique_lock lock(mutex);
        closed = true;
        queue.clear();
        changed.wait(lock, [&] { return running == 0; });
    }
};

void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

void setDosTime(Source& source, time_t when, bool utc) {
    std::tm parts{};
    if (utc ? !gmtime_r(&when, &parts) : !localtime_r(&when, &parts)) parts = std::tm{};
    if (parts.tm_year < 80) {  // DOS dates start in 1980
        parts = std::tm{};
        parts.tm_year = 80;
        parts.tm_mday = 1;
    }
    source.dosTime = static_cast<uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
    source.dosDate =
        static_cast<uint16_t>(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
}

struct CentralRecord {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
};

void putHeader(std::string& out, const CentralRecord& r, bool central) {
    const uint16_t needed = r.method == 8 ? 20 : 10;
    put32(out, central ? 0x02014b50 : 0x04034b50);
    if (central) put16(out, (3 << 8) | 20);  // made on Unix, so the mode below counts
    put16(out, needed);
    put16(out, r.flags);
    put16(out, r.method);
    put16(out, r.dosTime);
    put16(out, r.dosDate);
    put32(out, r.crc);
    put32(out, static_cast<uint32_t>(r.compressed));
    put32(out, static_cast<uint32_t>(r.size));
    put16(out, static_cast<uint32_t>(r.name.size()));
    put16(out, 0);  // no extra field
    if (central) {
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        put32(out, 0100644u << 16);
        put32(out, static_cast<uint32_t>(r.offset));
    }
    out += r.name;
}

// Sequential output with small writes gathered.
class Output {
public:
    explicit Output(const ChunkSink& sink) : sink_(sink) {}
    void small(const std::string& bytes) {
        pending_ += bytes;
        written_ += bytes.size();
        if (pending_.size() >= (1u << 18)) flush();
    }
    void large(std::string_view bytes) {
        if (bytes.size() < 4096) {
            pending_.append(bytes);
            written_ += bytes.size();
            return;
        }
        flush();
        sink_(bytes);
        written_ += bytes.size();
    }
    void flush() {
        if (!pending_.empty()) sink_(pending_);
        pending_.clear();
    }
    uint64_t written() const { return written_; }

private:
    const ChunkSink& sink_;
    std::string pending_;
    uint64_t written_ = 0;
};

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

void writeArchive(const fs::path& target, const std::vector<ArchiveItem>& items,
                  std::optional<int64_t> fixedTime, const fs::path& confineTo, const fs::path& targetWalkFrom,
                  TaskPool* pool, size_t chunkSize) {
    auto failure = [&](const std::string& text) {
        return LibraryError("Could not write " + target.string() + ": " + text + ".");
    };
    if (chunkSize == 0) chunkSize = kArchiveChunkSize;

    // A name given twice keeps its first place and its later bytes.
    std::vector<const ArchiveItem*> entries;
    {
        std::unordered_map<std::string_view, size_t> seen;
        for (const ArchiveItem& item : items) {
            auto [it, fresh] = seen.emplace(item.name, entries.size());
            if (fresh)
                entries.push_back(&item);
            else
                entries[it->second] = &item;
        }
    }
    if (entries.size() > 0xFFFF) throw failure("a package holds at most 65535 files");

    const time_t started = fixedTime ? static_cast<time_t>(*fixedTime) : std::time(nullptr);
    auto open = [&](const ArchiveItem& item) {
        auto source = std::make_shared<Source>();
        time_t when = started;
        if (item.file.empty()) {
            source->data = item.data;
            source->size = item.data.size();
        } else {
            source->shown = item.file.string();
            // Non-blocking, so a pipe planted in the media folder cannot hold the export.
            const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
            if (confineTo.empty()) {
                source->fd.reset(::open(item.file.c_str(), flags));
            } else {
                UniqueFd folder;
                try {
                    folder = openFolder(item.file.parent_path(), confineTo);
                } catch (const LinkRefused& refused) {
                    throw LibraryError(refused.what());  // a link below the library, not the target's
                }
                source->fd.reset(::openat(folder.get(), item.file.filename().c_str(), flags | O_NOFOLLOW));
                if (!source->fd && errno == ELOOP)
                    throw LibraryError(linkRefusal(item.file.lexically_relative(confineTo)));
            }
            if (!source->fd) {
                int error = errno;
                throw failure("cannot read " + source->shown + ": " + std::strerror(error));
            }
            struct stat st {};
            if (::fstat(source->fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
                throw failure("cannot read " + source->shown + ": not a regular file");
            source->size = static_cast<uint64_t>(st.st_size);
            if (!fixedTime) when = st.st_mtime;
        }
        if (source->size >= kZip32Max) throw failure("a package entry must stay below 4 GiB");
        setDosTime(*source, when, fixedTime.has_value());
        return source;
    };

    // One job in flight per thread that compresses (the pool's and this one), so memory stays
    // within the entry being written plus that many chunks and their compressed forms.
    const unsigned helpersMax = pool ? pool->threads() : 0;
    const size_t windowJobs = static_cast<size_t>(helpersMax) + 1;
    auto window = std::make_shared<Window>();
    struct Closer {
        Window& window;
        ~Closer() { window.close(); }
    } closer{*window};

    // The jobs released so far, in writing order, and where releasing goes on.
    std::deque<std::shared_ptr<Job>> released;
    size_t nextEntry = 0;
    std::shared_ptr<const Source> current;
    uint64_t nextOffset = 0;
    size_t threshold = 0;
    auto release = [&] {
        while (released.size() < windowJobs) {
            if (!current) {
                if (nextEntry == entries.size()) return;
                current = open(*entries[nextEntry++]);
                nextOffset = 0;
                threshold = current->size > chunkSize ? storedFraming(current->size) : 0;
            }
            auto job = std::make_shared<Job>();
            job->source = current;
            job->offset = nextOffset;
            job->whole = current->size <= chunkSize;
            job->length = static_cast<size_t>(std::min<uint64_t>(chunkSize, current->size - nextOffset));
            job->last = nextOffset + job->length >= current->size;
            job->keepThreshold = threshold;
            nextOffset += job->length;
            if (job->last) current.reset();
            released.push_back(job);
            bool post = false;
            {
                std::lock_guard lock(window->mutex);
                window->queue.push_back(job);
                if (window->helpers < helpersMax) {
                    ++window->helpers;
                    post = true;
                }
            }
            if (post) pool->post([window] { Window::help(window); });
        }
    };

    std::vector<CentralRecord> central;
    central.reserve(entries.size());
    size_t entryIndex = 0;
    try {
        writeFileAtomic(
            target,
            [&](const ChunkSink& sink) {
                Output out(sink);
                std::vector<std::shared_ptr<Job>> pieces;  // chunks of the entry being written
                uint32_t crc = 0;
                auto begin = [&](const Job& job) {
                    CentralRecord record;
                    record.name = entries[entryIndex]->name;
                    if (!isAscii(record.name)) record.flags |= 1u << 11;  // the name is UTF-8
                    record.dosTime = job.source->dosTime;
                    record.dosDate = job.source->dosDate;
                    record.offset = out.written();
                    record.size = job.source->size;
                    if (record.offset >= kZip32Max) throw failure("a package must stay below 4 GiB");
                    return record;
                };
                release();
                while (!released.empty()) {
                    std::shared_ptr<Job> job = std::move(released.front());
                    released.pop_front();
                    window->await(job);
                    if (job->error) std::rethrow_exception(job->error);
                    release();

                    if (job->whole) {
                        CentralRecord record = begin(*job);
                        record.method = job->deflated ? 8 : 0;
                        record.crc = job->crc;
                        record.compressed = job->bytes.size();
                        std::string header;
                        putHeader(header, record, false);
                        out.small(header);
                        out.large(job->bytes);
                        central.push_back(std::move(record));
                        ++entryIndex;
                        continue;
                    }
                    crc = pieces.empty() ? job->crc
                                         : static_cast<uint32_t>(crc32_combine(
                                               crc, job->crc, static_cast<z_off_t>(job->length)));
                    pieces.push_back(std::move(job));
                    if (!pieces.back()->last) continue;

                    // The whole entry is in: deflated when any chunk kept its deflated form (each such
                    // chunk saves more than all the stored framing together), stored otherwise.
                    CentralRecord record = begin(*pieces.front());
                    record.crc = crc;
                    bool deflated =
                        std::any_of(pieces.begin(), pieces.end(), [](const auto& p) { return p->deflated; });
                    record.method = deflated ? 8 : 0;
                    record.compressed = 0;
                    for (const auto& piece : pieces)
                        record.compressed +=
                            piece->bytes.size() +
                            (deflated && !piece->deflated ? storedFraming(piece->length) : 0);
                    if (record.compressed >= kZip32Max)
                        throw failure("a package entry must stay below 4 GiB");
                    std::string header;
                    putHeader(header, record, false);
                    out.small(header);
                    for (const auto& piece : pieces) {
                        if (!deflated || piece->deflated) {
                            out.large(piece->bytes);
                            continue;
                        }
                        // A chunk kept as it is goes in as stored blocks, the last one final when it ends the
                        // entry.
                        for (size_t at = 0; at < piece->bytes.size(); at += kStoredBlock) {
                            size_t n = std::min(kStoredBlock, piece->bytes.size() - at);
                            std::string block;
                            block += static_cast<char>(piece->last && at + n == piece->bytes.size() ? 1 : 0);
                            put16(block, static_cast<uint32_t>(n));
                            put16(block, static_cast<uint32_t>(~n & 0xffff));
                            out.small(block);
                            out.large(piece->bytes.substr(at, n));
                        }
                    }
                    central.push_back(std::move(record));
                    pieces.clear();
                    ++entryIndex;
                }

                const uint64_t start = out.written();
                std::string directory;
                for (const CentralRecord& record : central) putHeader(directory, record, true);
                const uint64_t size = directory.size();
                if (start + size >= kZip32Max) throw failure("a package must stay below 4 GiB");
                put32(directory, 0x06054b50);
                put16(directory, 0);
                put16(directory, 0);
                put16(directory, static_cast<uint32_t>(central.size()));
                put16(directory, static_cast<uint32_t>(central.size()));
                put32(directory, static_cast<uint32_t>(size));
                put32(directory, static_cast<uint32_t>(start));
                put16(directory, 0);
                out.small(directory);
                out.flush();
            },
            {}, targetWalkFrom);
    } catch (const LibraryError&) {
        throw;
    } catch (const LinkRefused&) {
        throw;  // on the way to the target: the caller answers with its path refusal
    } catch (const std::exception& error) {
        std::string text = error.what();
        if (text.starts_with("Could not")) throw LibraryError(text);
        while (!text.empty() && text.back() == '.') text.pop_back();
        throw failure(text);
    }
}

}  // namespace qv
