#include "core/opened_urls.h"

namespace qv {

void OpenedUrls::append(const std::vector<std::string>& batch) {
    std::lock_guard lock(mutex_);
    list_.insert(list_.end(), batch.begin(), batch.end());
}

std::vector<std::string> OpenedUrls::take() {
    std::vector<std::string> copy;
    {
        std::lock_guard lock(mutex_);
        copy.swap(list_);
    }
    return copy;
}

}  // namespace qv
