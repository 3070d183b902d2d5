#pragma once
// Incremental SHA-256 over OpenSSL EVP (which uses the CPU's SHA instructions where present).
#include <cstddef>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace qv {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // 64 lower-case hexadecimal digits; the object cannot be updated afterwards.
    std::string finishHex();

private:
    evp_md_ctx_st* ctx_;
};

// SHA-256 computed on a thread of its own, so hashing overlaps receiving and writing: update()
// copies the bytes into the blocks of a small fixed ring (waiting while every block is queued)
// and the hashing thread consumes full blocks in order. Memory stays at the ring's size.
class PipelinedSha256 {
public:
    PipelinedSha256() : PipelinedSha256(1024 * 1024, 8) {}
    PipelinedSha256(std::size_t blockSize, std::size_t blocks);
    ~PipelinedSha256();
    PipelinedSha256(const PipelinedSha256&) = delete;
    PipelinedSha256& operator=(const PipelinedSha256&) = delete;

    void update(const void* data, std::size_t size);
    // Waits for the queued bytes, then answers 64 lower-case hexadecimal digits.
    std::string finishHex();

private:
    struct State;
    State* state_;
};

// The digest of a whole string (small inputs: tests, catalogue bodies).
std::string sha256Hex(std::string_view bytes);

// The digest of a file read in large blocks, or an empty string when it cannot be read.
std::string sha256OfFile(const std::string& path);
// The same over an open descriptor, from its current offset to the end.
std::string sha256OfFd(int fd);

}  // namespace qv
