#pragma once
// The night journal: where a quiz night stands, kept in the data folder so that a crash, a kill
// or a power cut of the app loses nothing. The file holds named sections (the presentation's
// "night"; other layers add their own, such as the phones' answers), each replaced whole by its
// owner. One writer thread of its own writes the file, so neither the window nor the room
// service ever waits for the disk; each write is the library's atomic write (a flushed temporary
// file renamed over the journal, the folder flushed), made from the data folder's held
// descriptor like every library file (a link in the journal's place is replaced, never followed).
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/data_root.h"
#include "core/json_io.h"

namespace qv {

inline constexpr const char* kNightJournalName = "night-journal.json";
// A section larger than this is refused: no night's record comes near it.
inline constexpr size_t kNightJournalSectionLimit = 4 * 1024 * 1024;

class NightJournal {
public:
    // Called on the writer thread once the request is in the file (""), or with the sentence
    // that says why it is not.
    using Done = std::function<void(const std::string& error)>;

    // The journal is `folder`/night-journal.json; `folder` is the data folder (created if missing).
    explicit NightJournal(std::filesystem::path folder);
    // Writes what is still waiting, then stops the thread.
    ~NightJournal();
    NightJournal(const NightJournal&) = delete;
    NightJournal& operator=(const NightJournal&) = delete;

    // Replaces one section. Requests arriving while a write runs are gathered into the next one.
    void put(const std::string& section, Json value, Done done = {});
    // Ends the night: every section goes and the file is removed.
    void clear(Done done = {});
    // The sections as the file holds them (the latest request once the writer has it), or nullopt
    // when there is no journal. A file that is not a journal is reported as none (and kept).
    std::optional<Json> read();

    std::filesystem::path path() const { return folder_ / kNightJournalName; }

private:
    void loop();
    void loadOnce();   // mutex held
    DataRoot& root();  // opened on first use; mutex held
    std::optional<Json> readFile();

    std::filesystem::path folder_;
    std::unique_ptr<DataRoot> root_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool loaded_ = false;
    bool dirty_ = false;
    bool stopping_ = false;
    Json sections_ = Json::object();
    std::vector<Done> waiting_;
    std::thread thread_;
};

}  // namespace qv
