#pragma once
// What the worker processes share: the connection limits (open connections in total and per
// client address, counted once whichever worker accepted the connection); the newest valid
// version of each published file any worker has read, so a worker that missed it still falls
// back to it when the next edit is broken; and which broken edit has been reported, so each is
// logged once and not once per worker. It lives in a shared anonymous mapping (and one memory
// file per published file) made before the workers are forked, guarded by one process-shared
// mutex that is held for a few table probes at a time.
#include <cstdint>
#include <string>

#include "digest_cache.h"

namespace qvsvc {

class SharedState {
public:
    // Maps the state for limits of `maxTotal` connections and `maxPerClient` from one address.
    // Throws std::runtime_error when the mapping cannot be made.
    SharedState(unsigned maxTotal, unsigned maxPerClient);
    ~SharedState();
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    enum class Admission { Admitted, TooManyInTotal, TooManyFromClient };
    // Counts a new connection from `client` (its address as text) unless a limit is reached;
    // a refusal sets `refused` to its number (1 for the first) and `open` to the connections open.
    Admission admit(const std::string& client, std::uint64_t& refused, unsigned& open);
    void release(const std::string& client);

    // Published files: 0 the catalogue, 1 the releases.
    // True for the first caller, of all processes, to report `stamp` as the broken version of
    // `file`; false for every later one.
    bool firstToReport(int file, const FileStamp& stamp);
    // Keeps `text` as the valid version `stamp` of `file`, unless a newer one is kept already.
    void keepValid(int file, const FileStamp& stamp, const std::string& text);
    // The valid version kept for `file`; false when none is.
    bool lastValid(int file, FileStamp& stamp, std::string& text);

    unsigned maxTotal() const { return maxTotal_; }
    unsigned maxPerClient() const { return maxPerClient_; }

private:
    struct Header;
    struct Slot;
    Header* header_ = nullptr;
    Slot* slots_ = nullptr;
    std::size_t bytes_ = 0, mask_ = 0;
    int texts_[2] = {-1, -1};
    const unsigned maxTotal_, maxPerClient_;

    std::size_t find(const char* key) const;
    void erase(std::size_t i);
};

}  // namespace qvsvc
