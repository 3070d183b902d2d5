#include "shared_state.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace qvsvc {

// Client addresses are kept as text (an IPv6 address is at most 45 characters).
constexpr std::size_t kKey = 48;

struct SharedState::Header {
    pthread_mutex_t mutex;
    unsigned open = 0;
    std::uint64_t refused = 0;
    bool reported[2] = {false, false}, kept[2] = {false, false};
    FileStamp reportedStamp[2], keptStamp[2];
};

struct SharedState::Slot {
    char key[kKey];  // "" when free
    unsigned count;
};

namespace {

std::size_t hashOf(const char* key) {
    std::size_t h = 1469598103934665603ull;
    for (; *key; ++key) h = (h ^ static_cast<unsigned char>(*key)) * 1099511628211ull;
    return h;
}

class Lock {
public:
    explicit Lock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~Lock() { pthread_mutex_unlock(m_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pthread_mutex_t* m_;
};

}  // namespace

SharedState::SharedState(unsigned maxTotal, unsigned maxPerClient)
    : maxTotal_(maxTotal), maxPerClient_(maxPerClient) {
    // Every counted client has a connection open, so at most maxTotal slots are used: twice as
    // many keep the probes short.
    std::size_t slots = 64;
    while (slots < 2 * static_cast<std::size_t>(maxTotal)) slots *= 2;
    mask_ = slots - 1;
    bytes_ = sizeof(Header) + slots * sizeof(Slot);
    void* p =
        mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("the memory the workers share could not be mapped");
    header_ = new (p) Header();
    slots_ = reinterpret_cast<Slot*>(static_cast<char*>(p) + sizeof(Header));  // zeroed by mmap
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&header_->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    for (int& fd : texts_) {
        fd = memfd_create("quorvane-published", MFD_CLOEXEC);
        if (fd < 0) throw std::runtime_error("the memory the workers share could not be made");
    }
}

SharedState::~SharedState() {
    if (header_) munmap(header_, bytes_);
    for (int fd : texts_)
        if (fd >= 0) ::close(fd);
}

std::size_t SharedState::find(const char* key) const {
    std::size_t i = hashOf(key) & mask_;
    while (slots_[i].key[0] && std::strcmp(slots_[i].key, key) != 0) i = (i + 1) & mask_;
    return i;
}

// Linear probing's deletion: later entries of the same run move back into the hole, so every
// lookup still finds its key before the first free slot.
void SharedState::erase(std::size_t i) {
    std::size_t j = i;
    for (;;) {
        j = (j + 1) & mask_;
        if (!slots_[j].key[0]) break;
        std::size_t home = hashOf(slots_[j].key) & mask_;
        bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (stays) continue;
        slots_[i] = slots_[j];
        i = j;
    }
    slots_[i].key[0] = '\0';
    slots_[i].count = 0;
}

SharedState::Admission SharedState::admit(const std::string& client, std::uint64_t& refused, unsigned& open) {
    char key[kKey] = {};
    std::strncpy(key, client.empty() ? "?" : client.c_str(), kKey - 1);
    Lock lock(&header_->mutex);
    open = header_->open;
    if (header_->open >= maxTotal_) {
        refused = ++header_->refused;
        return Admission::TooManyInTotal;
    }
    Slot& slot = slots_[find(key)];
    if (slot.key[0] && slot.count >= maxPerClient_) {
        refused = ++header_->refused;
        return Admission::TooManyFromClient;
    }
    if (!slot.key[0]) std::memcpy(slot.key, key, kKey);
    ++slot.count;
    ++header_->open;
    return Admission::Admitted;
}

void SharedState::release(const std::string& client) {
    char key[kKey] = {};
    std::strncpy(key, client.empty() ? "?" : client.c_str(), kKey - 1);
    Lock lock(&header_->mutex);
    std::size_t i = find(key);
    if (!slots_[i].key[0]) return;  // never admitted
    if (header_->open > 0) --header_->open;
    if (--slots_[i].count == 0) erase(i);
}

bool SharedState::firstToReport(int file, const FileStamp& stamp) {
    Lock lock(&header_->mutex);
    if (header_->reported[file] && header_->reportedStamp[file] == stamp) return false;
    header_->reported[file] = true;
    header_->reportedStamp[file] = stamp;
    return true;
}

void SharedState::keepValid(int file, const FileStamp& stamp, const std::string& text) {
    Lock lock(&header_->mutex);
    // A worker that read an older version late must not replace a newer one.
    if (header_->kept[file] && header_->keptStamp[file].mtimeNs > stamp.mtimeNs) return;
    if (header_->kept[file] && header_->keptStamp[file] == stamp) return;
    header_->kept[file] = false;
    if (::ftruncate(texts_[file], static_cast<off_t>(text.size())) != 0) return;
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::pwrite(texts_[file], text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
    header_->kept[file] = true;
    header_->keptStamp[file] = stamp;
}

bool SharedState::lastValid(int file, FileStamp& stamp, std::string& text) {
    Lock lock(&header_->mutex);
    struct stat st {};
    if (!header_->kept[file] || ::fstat(texts_[file], &st) != 0) return false;
    text.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::pread(texts_[file], text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    stamp = header_->keptStamp[file];
    return true;
}

}  // namespace qvsvc
