/*
 * Keeps addresses in arrival order, tagged with their batch number, until take empties the list or
 * delivered drops one batch; a mutex guards each call.
 */
#include "core/opened_urls.h"

#include <algorithm>

namespace qv {

uint64_t OpenedUrls::append(const std::vector<std::string>& batch) {
    std::lock_guard lock(mutex_);
    uint64_t number = ++batches_;
    for (const auto& url : batch) list_.emplace_back(number, url);
    return number;
}

std::vector<std::string> OpenedUrls::take() {
    std::vector<std::pair<uint64_t, std::string>> taken;
    {
        std::lock_guard lock(mutex_);
        // Only the swap needs the lock; the strings are moved out afterwards.
        taken.swap(list_);
    }
    std::vector<std::string> copy;
    copy.reserve(taken.size());
    for (auto& [number, url] : taken) copy.push_back(std::move(url));
    return copy;
}

void OpenedUrls::delivered(uint64_t batch) {
    std::lock_guard lock(mutex_);
    // After a take nothing matches, which is harmless.
    list_.erase(
        std::remove_if(list_.begin(), list_.end(), [batch](const auto& item) { return item.first == batch; }),
        list_.end());
}

}  // namespace qv
