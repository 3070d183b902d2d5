/*
 * Produces lower-case hexadecimal SHA-256 digests, either on the calling thread or through a ring
 * of blocks that a second thread hashes. In the ring, update() copies bytes into the head block
 * and publish() queues it once full, while run() takes blocks from the tail in the same order. The
 * ring's finishHex() queues the partly filled last block, closes the ring and joins the thread
 * before it reads the result. The descriptor and file helpers answer an empty string on a failed
 * open or read.
 */
#include "core/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qv {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        // A constructor that throws gets no destructor call, so the context is freed here;
        // EVP_MD_CTX_free accepts null.
        EVP_MD_CTX_free(ctx_);
        throw std::runtime_error("SHA-256 is not available.");
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(const void* data, std::size_t size) {
    if (size) EVP_DigestUpdate(ctx_, data, size);
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, digest, &length);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

struct PipelinedSha256::State {
    std::size_t blockSize, blocks;
    std::vector<char> storage;
    std::vector<std::size_t> filled;  // bytes in each block
    // head is the block being filled and tail the next to hash. They are equal both when the ring
    // is empty and when it is full, so queued tells the two apart.
    std::size_t head = 0, tail = 0, queued = 0;
    std::size_t fillPos = 0;  // bytes copied into the head block so far (writer's side only)
    bool closing = false;
    std::mutex mutex;
    std::condition_variable changed;
    Sha256 hash;
    std::string hex;
    std::thread worker;

    State(std::size_t size, std::size_t count)
        : blockSize(size), blocks(count), storage(size * count), filled(count, 0) {
        worker = std::thread([this] { run(); });
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return queued > 0 || closing; });
            // Tested apart from closing, so blocks still queued at close() are hashed before the
            // thread ends.
            if (queued == 0) break;
            std::size_t block = tail;
            // Hashing runs unlocked so the writer can go on; the block stays counted in queued
            // until it is done, which keeps the writer from refilling it.
            lock.unlock();
            hash.update(storage.data() + block * blockSize, filled[block]);
            lock.lock();
            tail = (tail + 1) % blocks;
            --queued;
            changed.notify_all();
        }
        hex = hash.finishHex();
    }

    // Queues the head block with what has been copied into it.
    void publish() {
        {
            std::lock_guard lock(mutex);
            filled[head] = fillPos;
            head = (head + 1) % blocks;
            ++queued;
        }
        fillPos = 0;
        changed.notify_all();
    }

    void close() {
        {
            std::lock_guard lock(mutex);
            // finishHex() closes first and the destructor closes again; joining the thread twice
            // would throw.
            if (closing) return;
            closing = true;
        }
        changed.notify_all();
        worker.join();
    }
};

// With a block size of 0, update() would copy nothing per pass and never end. Two blocks are the
// least that lets one fill while the other is hashed.
PipelinedSha256::PipelinedSha256(std::size_t blockSize, std::size_t blocks)
    : state_(new State(std::max<std::size_t>(blockSize, 1), std::max<std::size_t>(blocks, 2))) {}

PipelinedSha256::~PipelinedSha256() {
    state_->close();
    delete state_;
}

void PipelinedSha256::update(const void* data, std::size_t size) {
    auto* bytes = static_cast<const char*>(data);
    State& s = *state_;
    while (size > 0) {
        if (s.fillPos == 0) {  // wait for a free block to fill
            std::unique_lock lock(s.mutex);
            s.changed.wait(lock, [&s] { return s.queued < s.blocks; });
        }
        // The head block is ours until it is queued: the hashing thread only reads queued blocks.
        std::size_t n = std::min(size, s.blockSize - s.fillPos);
        std::memcpy(s.storage.data() + s.head * s.blockSize + s.fillPos, bytes, n);
        s.fillPos += n;
        bytes += n;
        size -= n;
        if (s.fillPos == s.blockSize) s.publish();
    }
}

std::string PipelinedSha256::finishHex() {
    if (state_->fillPos > 0) state_->publish();
    state_->close();
    return state_->hex;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.finishHex();
}

std::string sha256OfFd(int fd) {
    Sha256 h;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        h.update(buffer.data(), static_cast<std::size_t>(n));
    }
    return h.finishHex();
}

std::string sha256OfFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string digest = sha256OfFd(fd);
    ::close(fd);
    return digest;
}

}  // namespace qv
