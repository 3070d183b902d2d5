#pragma once
// The night journal: where a quiz night stands, kept in the data folder so that a crash or a kill
// of the app loses nothing. The file holds named sections (the presentation's "night"; other
// layers add their own, such as the phones' answers), each replaced whole by its owner. One
// writer thread of its own writes the file, so neither the window nor the room service ever waits
// for the disk; each write is the library's atomic write (a flushed temporary file renamed over
// the journal, the folder flushed), made from the data folder's held descriptor like every
// library file (a link in the journal's place is replaced, never followed).
//
// Small changes that come often (one phone answer) are appended instead, one line each, to
// night-journal.log beside it: the append returns once write() has the line, and the disk flush
// follows within kNightJournalFlushMs, batched. A crash or kill of the app after the append loses
// nothing; a power cut within that window may lose the last lines. The writer folds the appended
// lines into the next whole write, which says which lines it holds ("through"), and empties the
// log when no line came after it. Reading takes the file, then the log's later lines (a torn last
// line is skipped).
#include <chrono>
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
inline constexpr const char* kNightJournalLogName = "night-journal.log";
// A section larger than this is refused: no night's record comes near it.
inline constexpr size_t kNightJournalSectionLimit = 4 * 1024 * 1024;
// An appended line reaches the disk this long after it was written, at most.
inline constexpr int kNightJournalFlushMs = 100;

class NightJournal {
public:
    // Called on the writer thread once the request is in the file (""), or with the sentence
    // that says why it is not.
    using Done = std::function<void(const std::string& error)>;
    // Folds one appended record into its section (which may be null when the section is gone).
    using Replay = std::function<void(Json& section, const Json& record)>;

    // The journal is `folder`/night-journal.json; `folder` is the data folder (created if missing).
    // `replays` says how each section that takes appended records folds them in.
    explicit NightJournal(std::filesystem::path folder, std::map<std::string, Replay> replays = {});
    // Writes what is still waiting, then stops the thread.
    ~NightJournal();
    NightJournal(const NightJournal&) = delete;
    NightJournal& operator=(const NightJournal&) = delete;

    // Replaces one section. Requests arriving while a write runs are gathered into the next one.
    // The value supersedes every record appended to that section before it.
    void put(const std::string& section, Json value, Done done = {});
    // Appends one record to a section that has a Replay, on the caller's thread: "" once the
    // record is in the file (not yet flushed to the disk), or the sentence why not.
    std::string append(const std::string& section, const Json& record);
    // Ends the night: every section goes and the file is removed.
    void clear(Done done = {});
    // The sections as the file holds them (the latest request once the writer has it), or nullopt
    // when there is no journal. A file that is not a journal is reported as none (and kept).
    std::optional<Json> read();

    std::filesystem::path path() const { return folder_ / kNightJournalName; }

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Record {
        std::string section;
        Json value;
    };

    void loop();
    void loadOnce();        // mutex held
    void applyUnapplied();  // mutex held
    DataRoot& root();       // opened on first use; mutex held
    void fold(Json& sections, const Record& r) const;
    std::optional<Json> readFile(std::uint64_t& seq);
    bool compactionDue(TimePoint now) const;  // mutex held

    std::filesystem::path folder_;
    std::map<std::string, Replay> replays_;
    std::unique_ptr<DataRoot> root_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool loaded_ = false;
    bool dirty_ = false;
    bool stopping_ = false;
    Json sections_ = Json::object();  // what read() answers, once `unapplied_` is folded in
    std::vector<Record> unapplied_;
    std::vector<Done> waiting_;

    // The writer's side: what changed since its last whole write.
    bool imageReady_ = false;
    bool cleared_ = false;
    std::map<std::string, Json> puts_;
    std::vector<Record> pending_;
    TimePoint firstPending_{};

    // The log: one line per record, numbered.
    UniqueFd log_;
    std::uint64_t seq_ = 0;
    bool unflushed_ = false;
    TimePoint flushBy_{};

    std::thread thread_;
};

}  // namespace qv
