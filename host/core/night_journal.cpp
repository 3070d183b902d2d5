#include "core/night_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qv {

namespace {

constexpr const char* kFormat = "quorvane-night-journal";
constexpr int kVersion = 1;
constexpr const char* kNotSaved = "The night in progress could not be saved to the data folder.";
// Appended records are folded into a whole write this long after the first of them, or sooner
// once this many wait: the log stays short, and a burst of answers costs one whole write.
constexpr auto kCompactAfter = std::chrono::seconds(1);
constexpr std::size_t kCompactRecords = 2000;
constexpr std::size_t kFoldRecords = 4096;

std::string documentText(const Json& sections, std::uint64_t through) {
    Json doc = Json::object();
    doc["format"] = kFormat;
    doc["version"] = kVersion;
    doc["through"] = through;
    doc["sections"] = sections;
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

NightJournal::NightJournal(std::filesystem::path folder, std::map<std::string, Replay> replays)
    : folder_(std::move(folder)), replays_(std::move(replays)) {
    thread_ = std::thread([this] { loop(); });
}

NightJournal::~NightJournal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

DataRoot& NightJournal::root() {
    if (!root_) root_ = std::make_unique<DataRoot>(folder_, true);
    return *root_;
}

void NightJournal::fold(Json& sections, const Record& r) const {
    auto replay = replays_.find(r.section);
    if (replay == replays_.end() || !sections.contains(r.section)) return;
    replay->second(sections[r.section], r.value);
}

std::optional<Json> NightJournal::readFile(std::uint64_t& seq) {
    std::optional<std::string> text, log;
    try {
        text = root().read(kNightJournalName);
    } catch (const std::exception&) {
        // A link in its place, or a data folder that cannot be opened: there is no journal to offer.
        return std::nullopt;
    }
    try {
        log = root().read(kNightJournalLogName);
    } catch (const std::exception&) {
        // A link in the log's place holds none of our lines.
    }
    std::uint64_t through = 0;
    std::optional<Json> sections;
    Json doc;
    if (text && tryParseJson(*text, doc) && doc.is_object() && doc.value("format", "") == kFormat &&
        doc.contains("sections") && doc["sections"].is_object()) {
        if (doc.contains("through") && doc["through"].is_number_unsigned()) through = doc["through"];
        sections = std::move(doc["sections"]);
    }
    seq = through;
    if (!log) return sections;
    // One record a line; a line the app was killed in the middle of does not parse and is skipped.
    std::size_t at = 0;
    while (at < log->size()) {
        std::size_t end = log->find('\n', at);
        if (end == std::string::npos) end = log->size();
        Json line;
        if (end > at && tryParseJson(std::string_view(*log).substr(at, end - at), line) && line.is_object() &&
            line.contains("seq") && line["seq"].is_number_unsigned() && line.contains("section") &&
            line["section"].is_string() && line.contains("record")) {
            std::uint64_t n = line["seq"];
            seq = std::max(seq, n);
            // Lines without a whole write under them belong to no night.
            if (n > through && sections)
                fold(*sections, Record{line["section"].get<std::string>(), std::move(line["record"])});
        }
        at = end + 1;
    }
    return sections;
}

void NightJournal::loadOnce() {
    if (loaded_) return;
    loaded_ = true;
    std::uint64_t seq = 0;
    // A section another layer wrote before a crash stays when this run replaces its own.
    if (auto found = readFile(seq)) {
        for (auto& [name, value] : found->items())
            if (!sections_.contains(name)) sections_[name] = value;
    }
    seq_ = std::max(seq_, seq);
}

void NightJournal::applyUnapplied() {
    for (const auto& r : unapplied_) fold(sections_, r);
    unapplied_.clear();
}

void NightJournal::put(const std::string& section, Json value, Done done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto other = [&](const Record& r) { return r.section == section; };
        std::erase_if(unapplied_, other);
        std::erase_if(pending_, other);
        sections_[section] = value;
        puts_[section] = std::move(value);
        dirty_ = true;
        if (done) waiting_.push_back(std::move(done));
    }
    wake_.notify_all();
}

std::string NightJournal::append(const std::string& section, const Json& record) {
    const std::string body = Json(section).dump() +
                             ",\"record\":" + record.dump(-1, ' ', false, Json::error_handler_t::replace) +
                             "}";
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loadOnce();
        try {
            if (!log_) {
                constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND;
                try {
                    log_ = root().openFile(kNightJournalLogName, kFlags);
                } catch (const LinkRefused&) {
                    // A link in the log's place is replaced, as the journal's own file is.
                    root().remove(kNightJournalLogName);
                    log_ = root().openFile(kNightJournalLogName, kFlags);
                }
            }
        } catch (const LinkRefused& e) {
            return e.what();
        } catch (const std::exception&) {
            return kNotSaved;
        }
        // Each line starts on a fresh line, so one cut short by a full disk spoils no other.
        const std::string line = "\n{\"seq\":" + std::to_string(++seq_) + ",\"section\":" + body;
        ssize_t n;
        do n = ::write(log_.get(), line.data(), line.size());
        while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(line.size())) return kNotSaved;
        const auto now = std::chrono::steady_clock::now();
        if (pending_.empty()) firstPending_ = now, wake = true;
        pending_.push_back(Record{section, record});
        unapplied_.push_back(Record{section, record});
        // Folded in now and then even when nobody reads, so a phone answering all night long
        // cannot grow them without end.
        if (unapplied_.size() >= kFoldRecords) applyUnapplied();
        if (!unflushed_) {
            unflushed_ = true;
            flushBy_ = now + std::chrono::milliseconds(kNightJournalFlushMs);
            wake = true;
        }
        wake = wake || pending_.size() == kCompactRecords;
    }
    if (wake) wake_.notify_all();
    return {};
}

void NightJournal::clear(Done done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Nothing of an ended night may come back from the file.
        loaded_ = true;
        sections_ = Json::object();
        unapplied_.clear();
        pending_.clear();
        puts_.clear();
        cleared_ = true;
        dirty_ = true;
        if (done) waiting_.push_back(std::move(done));
    }
    wake_.notify_all();
}

std::optional<Json> NightJournal::read() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadOnce();
    applyUnapplied();
    if (sections_.empty()) return std::nullopt;
    return sections_;
}

bool NightJournal::compactionDue(TimePoint now) const {
    return !pending_.empty() && (pending_.size() >= kCompactRecords || now - firstPending_ >= kCompactAfter);
}

void NightJournal::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    Json image = Json::object();  // what the file holds once the log is folded in
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (!stopping_ && !dirty_ && !compactionDue(now) && !(unflushed_ && now >= flushBy_)) {
            if (unflushed_ || !pending_.empty()) {
                TimePoint next = pending_.empty() ? flushBy_ : firstPending_ + kCompactAfter;
                if (unflushed_) next = std::min(next, flushBy_);
                wake_.wait_until(lock, next);
            } else {
                wake_.wait(lock);
            }
            continue;
        }
        loadOnce();
        if (!imageReady_) {
            // Everything so far is in sections_; the writer starts from it.
            imageReady_ = true;
            applyUnapplied();
            image = sections_;
            puts_.clear();
            pending_.clear();
            cleared_ = false;
        }
        now = std::chrono::steady_clock::now();
        if (unflushed_ && (stopping_ || now >= flushBy_)) {
            // The appended lines reach the disk; the appends go on meanwhile.
            unflushed_ = false;
            const int fd = log_.get();
            lock.unlock();
            ::fdatasync(fd);
            lock.lock();
            continue;
        }
        if (!dirty_ && !compactionDue(now) && !(stopping_ && !pending_.empty())) {
            if (stopping_) return;
            continue;
        }
        dirty_ = false;
        const bool cleared = cleared_;
        cleared_ = false;
        auto puts = std::move(puts_);
        puts_.clear();
        auto pending = std::move(pending_);
        pending_.clear();
        const std::uint64_t through = seq_;
        std::vector<Done> done;
        done.swap(waiting_);
        // The folder is opened under the lock; its descriptor is then used from this thread alone
        // for writing (reads elsewhere go through the same descriptor, which openat allows).
        DataRoot* folder = nullptr;
        std::string error;
        try {
            folder = &root();
        } catch (const std::exception&) {
            error = kNotSaved;
        }
        lock.unlock();

        if (cleared) image = Json::object();
        for (auto& [name, value] : puts) image[name] = std::move(value);
        for (const auto& r : pending) fold(image, r);
        const bool empty = image.empty();
        try {
            if (folder && empty)
                folder->remove(kNightJournalName);
            else if (folder)
                folder->writeAtomic(kNightJournalName, documentText(image, through));
        } catch (const LinkRefused& e) {
            error = e.what();
        } catch (const std::exception&) {
            error = empty ? "The night journal could not be removed." : kNotSaved;
        }
        lock.lock();
        // The whole write holds every line so far: the log starts again empty, and goes with the
        // night when it ends.
        if (error.empty() && folder && seq_ == through) {
            if (empty) {
                log_.reset();
                unflushed_ = false;
                try {
                    folder->remove(kNightJournalLogName);
                } catch (const std::exception&) {
                    // Its lines are all before `through`: no later read takes them.
                }
            } else if (log_) {
                ::ftruncate(log_.get(), 0);
            }
        }
        lock.unlock();
        for (auto& d : done) d(error);
        lock.lock();
    }
}

}  // namespace qv
