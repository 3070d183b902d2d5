#pragma once
// Addresses the operating system asked the app to open, kept until the UI collects them.
#include <mutex>
#include <string>
#include <vector>

namespace qv {

class OpenedUrls {
public:
    // Appends one batch in order, under the lock.
    void append(const std::vector<std::string>& batch);
    // Copies the whole list, empties it and answers the copy.
    std::vector<std::string> take();

private:
    std::mutex mutex_;
    std::vector<std::string> list_;
};

}  // namespace qv
