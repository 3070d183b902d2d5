#pragma once
// Addresses the operating system asked the app to open, kept until the UI collects them.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qv {

class OpenedUrls {
public:
    // Appends one batch in order, under the lock; answers the batch's number.
    uint64_t append(const std::vector<std::string>& batch);
    // Copies the whole list, empties it and answers the copy.
    std::vector<std::string> take();
    // A page received the batch in its event: it leaves the list, so a reloaded page that asks
    // for the list does not open it again.
    void delivered(uint64_t batch);

private:
    std::mutex mutex_;
    uint64_t batches_ = 0;
    std::vector<std::pair<uint64_t, std::string>> list_;
};

}  // namespace qv
