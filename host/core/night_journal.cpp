#include "core/night_journal.h"

namespace qv {

namespace {

constexpr const char* kFormat = "quorvane-night-journal";
constexpr int kVersion = 1;

std::string documentText(const Json& sections) {
    Json doc = Json::object();
    doc["format"] = kFormat;
    doc["version"] = kVersion;
    doc["sections"] = sections;
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

NightJournal::NightJournal(std::filesystem::path folder) : folder_(std::move(folder)) {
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

std::optional<Json> NightJournal::readFile() {
    std::optional<std::string> text;
    try {
        text = root().read(kNightJournalName);
    } catch (const std::exception&) {
        // A link in its place, or a data folder that cannot be opened: there is no journal to offer.
        return std::nullopt;
    }
    if (!text) return std::nullopt;
    Json doc;
    if (!tryParseJson(*text, doc) || !doc.is_object() || doc.value("format", "") != kFormat ||
        !doc.contains("sections") || !doc["sections"].is_object())
        return std::nullopt;
    return doc["sections"];
}

void NightJournal::loadOnce() {
    if (loaded_) return;
    loaded_ = true;
    // A section another layer wrote before a crash stays when this run replaces its own.
    if (auto found = readFile()) {
        for (auto& [name, value] : found->items())
            if (!sections_.contains(name)) sections_[name] = value;
    }
}

void NightJournal::put(const std::string& section, Json value, Done done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sections_[section] = std::move(value);
        dirty_ = true;
        if (done) waiting_.push_back(std::move(done));
    }
    wake_.notify_all();
}

void NightJournal::clear(Done done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Nothing of an ended night may come back from the file.
        loaded_ = true;
        sections_ = Json::object();
        dirty_ = true;
        if (done) waiting_.push_back(std::move(done));
    }
    wake_.notify_all();
}

std::optional<Json> NightJournal::read() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadOnce();
    if (sections_.empty()) return std::nullopt;
    return sections_;
}

void NightJournal::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return dirty_ || stopping_; });
        if (!dirty_) return;
        loadOnce();
        dirty_ = false;
        const bool empty = sections_.empty();
        const std::string text = empty ? std::string() : documentText(sections_);
        std::vector<Done> done;
        done.swap(waiting_);
        // The folder is opened under the lock; its descriptor is then used from this thread alone
        // for writing (reads elsewhere go through the same descriptor, which openat allows).
        DataRoot* folder = nullptr;
        std::string error;
        try {
            folder = &root();
        } catch (const std::exception&) {
            error = "The night in progress could not be saved to the data folder.";
        }
        lock.unlock();

        try {
            if (folder && empty)
                folder->remove(kNightJournalName);
            else if (folder)
                folder->writeAtomic(kNightJournalName, text);
        } catch (const LinkRefused& e) {
            error = e.what();
        } catch (const std::exception&) {
            error = empty ? "The night journal could not be removed."
                          : "The night in progress could not be saved to the data folder.";
        }
        for (auto& d : done) d(error);
        lock.lock();
    }
}

}  // namespace qv
