// The command table without a window: bridge refusals, threads and ordering, host commands and
// the file commands' scope.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "commands/host_commands.h"
#include "commands/library_commands.h"
#include "commands/permissions.h"
#include "commands/shell_services.h"
#include "core/app_identity.h"
#include "core/atomic_file.h"
#include "core/json_io.h"

namespace fs = std::filesystem;
using namespace qv;

namespace {

// Stands in for the GTK main loop: posted functions run when the test thread drains the queue.
class MainQueue {
public:
    // The returned function keeps a pointer to this queue, so the queue must outlive every context
    // that was given it. It may be called from any thread.
    std::function<void(std::function<void()>)> poster() {
        return [this](std::function<void()> f) {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(f));
            cv_.notify_all();
        };
    }
    // Runs posted functions until `done` holds.
    void runUntil(const std::function<bool()>& done) {
        // The condition is tested on the calling thread without the lock, and only after the queue
        // has been emptied. There is no overall time limit: a reply that never comes keeps the
        // test waiting here.
        while (!done()) {
            std::unique_lock lock(mutex_);
            // The wait is cut off after 50 ms so that a condition that became true without a post
            // is still noticed.
            cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return !queue_.empty(); });
            while (!queue_.empty()) {
                auto f = std::move(queue_.front());
                queue_.pop_front();
                // The lock is released while the function runs because it may post again, and the
                // poster takes the same mutex, which is not recursive. The function has already
                // been moved out and popped, so other threads can change the queue meanwhile.
                lock.unlock();
                f();
                lock.lock();
            }
        }
    }

private:
    // Guards queue_, which worker threads fill and the test thread empties.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
};

// Gives each test its own folder, queue, context and command table. The queue is declared before
// the context, so it is destroyed later and late posts still have a target. The table would be
// destroyed before the context, which is why TearDown resets the context by hand first.
struct Fixture : ::testing::Test {
    fs::path tmp;
    std::string dataDir;
    MainQueue main;
    std::unique_ptr<HostContext> ctx;
    CommandTable table;

    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/qv-commands-XXXXXX";
        tmp = mkdtemp(tmpl);
        // Only the path is formed; the folder itself is not created. Several tests rely on that to
        // show that a command touched nothing.
        dataDir = (tmp / "data/com.quorvane.host").string();
        ctx = std::make_unique<HostContext>(dataDir, main.poster(), 2);
        registerCoreCommands(table, *ctx);
    }
    void TearDown() override {
        ctx.reset();  // joins the workers first
        fs::remove_all(tmp);
    }

    // Makes every kind of command look synchronous: it dispatches, then runs the queue until the
    // reply has arrived. The reply writes to a local variable by reference, which holds only
    // because this function does not return before that.
    Outcome call(const std::string& name, const Json& args = Json::object()) {
        std::optional<Outcome> out;
        table.dispatch(name, args, *ctx, [&out](Outcome o) { out = std::move(o); });
        main.runUntil([&] { return out.has_value(); });
        return *out;
    }
};

}  // namespace

TEST_F(Fixture, BridgeRefusesBeforeAnythingRuns) {
    int ran = 0;
    table.addMain("probe_command", {"url"}, [&ran](const Json&) -> Json { return ++ran; });
    table.addMain("window.destroy", {}, [&ran](const Json&) -> Json { return ++ran; });
    struct Case {
        const char* name;
        Json args;
        const char* error;
    };
    const Case cases[] = {
        {"get_everything", Json::object(), "The command get_everything does not exist."},
        {"probe_command", Json::object(), "The command probe_command needs the text argument url."},
        {"probe_command", Json{{"url", 5}}, "The argument url must be text."},
        {"probe_command", Json{{"url", nullptr}}, "The command probe_command needs the text argument url."},
        {"probe_command", Json::array({"x"}), "The command probe_command needs its arguments as an object."},
        {"window.destroy", Json::object(), "The operation window.destroy is not permitted."},
        {"open_etsy_url", Json::object(), "The command open_etsy_url needs the text argument url."},
        {"download_owned_pack", Json{{"packId", true}}, "The argument packId must be text."},
    };
    for (const auto& c : cases) {
        Outcome o = call(c.name, c.args);
        EXPECT_FALSE(o.ok) << c.name;
        EXPECT_EQ(o.error, c.error) << c.name;
    }
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(call("probe_command", Json{{"url", "x"}}).ok);
    EXPECT_FALSE(call("probe_command", nullptr).ok);  // absent arguments count as {}
}

// Arguments are checked by kind, required or not, before the handler runs; a wrong kind is never
// read as a default ("recursive": "yes" used to read as false).
// Whatever the page posts, the bridge answers one sentence and never parses past the bounds.
TEST(BridgeRequest, DeepOrMalformedMessagesAreRefusedUnparsed) {
    auto nested = [](size_t depth) {
        return R"({"name":"fs.exists","args":{"path":)" + std::string(depth, '[') + std::string(depth, ']') +
               "}}";
    };
    auto many = [](size_t count) {
        std::string text = R"({"name":"fs.exists","args":{"path":[)";
        for (size_t i = 0; i < count; ++i) text += "0,";
        return text + "0]}}";
    };
    struct Case {
        std::string text;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {nested(100000), "The request to the host nests deeper than 100 levels."},
        {nested(70000), "The request to the host nests deeper than 100 levels."},
        {many(1000001), "The request to the host holds more than 1000000 values."},
        {"", "The request to the host was not understood."},
        {R"({"name":7})", "The request to the host was not understood."},
        {"{\"name\":\"x\"", "The request to the host was not understood."},
    };
    for (const Case& c : cases) {
        std::string name;
        Json args;
        EXPECT_EQ(parseBridgeRequest(c.text, name, args).value_or("accepted"), c.refusal)
            << c.text.substr(0, 40);
    }
    std::string name;
    Json args;
    ASSERT_FALSE(parseBridgeRequest(nested(97), name, args));
    EXPECT_EQ(name, "fs.exists");
    EXPECT_TRUE(args["path"].is_array());
    ASSERT_FALSE(parseBridgeRequest(R"({"name":"app.info"})", name, args));
    EXPECT_EQ(args, Json::object());

    // Only the top document holds the token: a message without it, or with another, runs nothing.
    for (const char* text : {R"({"name":"app.info"})", R"({"name":"app.info","token":"guess"})",
                             R"({"name":"app.info","token":7})"})
        EXPECT_EQ(parseBridgeRequest(text, name, args, "s3cret").value_or("accepted"),
                  "This page may not use the host's commands.")
            << text;
    EXPECT_FALSE(parseBridgeRequest(R"({"name":"app.info","token":"s3cret"})", name, args, "s3cret"));
}

// Arguments are checked by kind, required or not, before the handler runs; a wrong kind is never
// read as a default ("recursive": "yes" used to read as false).
TEST_F(Fixture, ArgumentsOfTheWrongKindAreRefused) {
    int ran = 0;
    // Declares one argument of each kind. Only text and config are required, so the cases below
    // can leave out or null the other five.
    table.addMain("probe_kinds",
                  {"text", optionalArg("flag", ArgKind::Boolean), optionalArg("count", ArgKind::Number),
                   optionalArg("options", ArgKind::Object), optionalArg("items", ArgKind::Array),
                   optionalArg("payload", ArgKind::Any), requiredArg("config", ArgKind::Object)},
                  [&ran](const Json&) -> Json { return ++ran; });
    const Json good = {{"text", "t"}, {"config", Json::object()}};
    // Copies the accepted arguments and changes one key, so each refusal has a single possible
    // cause.
    auto with = [&good](const char* key, Json value) {
        Json args = good;
        args[key] = std::move(value);
        return args;
    };
    struct Case {
        Json args;
        const char* error;
    };
    const Case refused[] = {
        {with("flag", "yes"), "The argument flag must be true or false."},
        {with("flag", 1), "The argument flag must be true or false."},
        {with("count", "3"), "The argument count must be a number."},
        {with("options", Json::array()), "The argument options must be an object."},
        {with("items", Json::object()), "The argument items must be a list."},
        {with("config", "x"), "The argument config must be an object."},
        {Json{{"text", "t"}}, "The command probe_kinds needs the object argument config."},
        {with("text", Json::array({"t"})), "The argument text must be text."},
    };
    for (const auto& c : refused) EXPECT_EQ(call("probe_kinds", c.args).error, c.error) << c.args.dump();
    EXPECT_EQ(ran, 0);
    // Every kind given right, null for optional arguments, and any value at all for "any".
    const Json accepted[] = {
        good,
        {{"text", ""},
         {"config", {{"a", 1}}},
         {"flag", false},
         {"count", 2.5},
         {"options", Json::object()},
         {"items", Json::array()},
         {"payload", Json::array({1})}},
        {{"text", "t"},
         {"config", Json::object()},
         {"flag", nullptr},
         {"count", nullptr},
         {"payload", nullptr}},
    };
    for (const auto& args : accepted) EXPECT_TRUE(call("probe_kinds", args).ok) << args.dump();
    // One run for each accepted set; the refused ones added nothing.
    EXPECT_EQ(ran, 3);

    // The real commands declare their arguments too: a wrong kind touches nothing.
    std::string folder = dataDir + "/deep/er";
    EXPECT_EQ(call("fs.mkdir", {{"path", folder}, {"recursive", "yes"}}).error,
              "The argument recursive must be true or false.");
    EXPECT_EQ(call("fs.readTextFile", {{"path", dataDir}, {"baseDir", 7}}).error,
              "The argument baseDir must be text.");
    // Text that happens to contain a JSON object is still text and is not parsed on the caller's
    // behalf.
    EXPECT_EQ(call("library.save", {{"id", "x"}, {"pack", "{}"}}).error,
              "The argument pack must be an object.");
    // Had the text "yes" been taken as true, mkdir would have created this folder on the way to
    // deep/er.
    EXPECT_FALSE(fs::exists(dataDir));
}

TEST(CommandTableDescription, ListsEveryCommandSortedWithItsArgumentsAndResult) {
    CommandTable t;
    t.addTask("zeta.last", {"path", optionalArg("recursive", ArgKind::Boolean)},
              [](const Json&) -> Json { return 1; });
    t.addLibrary("alpha.first", {}, [](const Json&) -> Json { return 1; });
    t.addAsync("mid.dle", {optionalArg("payload", ArgKind::Any)},
               [](const Json&, Reply r) { r(Outcome::success(1)); });
    t.describeResult("zeta.last", "number");
    EXPECT_THROW(t.describeResult("never.declared", "null"), std::logic_error);
    EXPECT_EQ(t.describe(), Json::parse(R"([
        {"name": "alpha.first", "runsOn": "library", "args": [], "result": null},
        {"name": "mid.dle", "runsOn": "main", "args": [{"name": "payload", "kind": "any", "required": false}],
         "result": null},
        {"name": "zeta.last", "runsOn": "task", "args": [{"name": "path", "kind": "string", "required": true},
                                                         {"name": "recursive", "kind": "boolean", "required": false}],
         "result": "number"}
    ])"));
}

// The services that need a window are declared without one, so the table (and its dump) is whole;
// the shell can only implement what was declared.
TEST_F(Fixture, ShellServicesAreDeclaredWithoutAWindow) {
    declareShellServices(table);
    const Command* create = table.find("window.create");
    ASSERT_NE(create, nullptr);
    // The argument check comes before the question of a window: a wrong width is reported as such
    // even though no window exists.
    EXPECT_EQ(call("window.create", {{"label", "audience"}, {"url", "x.html"}, {"width", "wide"}}).error,
              "The argument width must be a number.");
    EXPECT_EQ(call("dialog.open", {{"multiple", "no"}}).error,
              "The argument multiple must be true or false.");
    // Nothing is wrong with this call, so it gets as far as the missing implementation and is
    // answered with a sentence instead of silence.
    EXPECT_EQ(call("window.list").error, "The operation window.list needs a window of the app.");
    table.implement("window.list", [](const Json&) -> Json { return Json::array(); });
    EXPECT_EQ(call("window.list").value, Json::array());
    // A name that was not declared is rejected when it is implemented, so a spelling mistake in
    // the shell shows up at once and not as a command that cannot be called.
    EXPECT_THROW(table.implement("window.explode", [](const Json&) -> Json { return nullptr; }),
                 std::logic_error);
}

TEST_F(Fixture, CommandsAnswerResultsAndSentences) {
    table.addMain("fails_plainly", {},
                  [](const Json&) -> Json { throw CommandError("The pack could not be found."); });
    table.addTask("fails_oddly", {}, [](const Json&) -> Json { throw std::runtime_error("disk on fire"); });
    table.addLibrary("echo", {"text"}, [](const Json& a) -> Json { return a["text"]; });
    EXPECT_EQ(call("fails_plainly").error, "The pack could not be found.");
    // Whatever else a handler throws answers no technical text: it may name the app's internals.
    EXPECT_EQ(call("fails_oddly").error, "The request failed.");
    table.addTask("disk_full", {}, [](const Json&) -> Json {
        throw FileError("Could not write /internal/path: No space left on device.", ENOSPC);
    });
    EXPECT_EQ(call("disk_full").error,
              "The request failed: the disk is full; free some space and try again.");
    // Not every throw is a std::exception; the caller still gets its answer.
    table.addTask("throws_a_number", {}, [](const Json&) -> Json { throw 42; });
    table.addLibrary("throws_a_string", {}, [](const Json&) -> Json { throw "no"; });
    table.addMain("throws_on_main", {}, [](const Json&) -> Json { throw 7; });
    for (const char* name : {"throws_a_number", "throws_a_string", "throws_on_main"})
        EXPECT_EQ(call(name).error, "The request failed.") << name;
    Outcome o = call("echo", Json{{"text", "hi"}});
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.value, "hi");
}

TEST(Shutdown, RunningJobFinishesQueuedJobsAreDroppedAndNothingRunsAfter) {
    // With a single worker, the first job keeps all later ones in the queue for as long as it
    // blocks.
    TaskPool pool(1);
    std::mutex m;
    std::condition_variable cv;
    bool started = false, release = false, finished = false;
    std::atomic<int> queuedRan{0};
    pool.post([&] {
        std::unique_lock lock(m);
        started = true;
        cv.notify_all();
        // The wait gives up the mutex, which lets the test thread see started and later set
        // release.
        cv.wait(lock, [&] { return release; });
        finished = true;
    });
    {
        // Makes sure that the first job is running before the shutdown begins; otherwise it could
        // be dropped as a queued job.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started; });
    }
    for (int i = 0; i < 5; ++i) pool.post([&] { ++queuedRan; });
    // Shutdown waits for the running job, and that job waits for release. Called on this thread it
    // would never return, so it gets a thread of its own.
    std::thread stopper([&] { pool.shutdown(); });
    while (!pool.stopping()) std::this_thread::yield();
    {
        // Released only after the pool reports that it is stopping. Earlier, the worker could
        // finish and pick up the queued jobs before the shutdown took hold.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    stopper.join();
    // Posting after the shutdown is accepted without an error, but the job does not run.
    pool.post([&] { ++queuedRan; });
    EXPECT_TRUE(finished);
    EXPECT_EQ(queuedRan.load(), 0);
}

TEST_F(Fixture, LibraryOperationsRunOneAtATimeInArrivalOrderOffTheMainThread) {
    std::mutex m;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    int running = 0, maxRunning = 0;
    for (int i = 0; i < 20; ++i) {
        // The step number is captured by value because the loop variable changes and is gone by
        // the time the job runs.
        table.addLibrary("library.step" + std::to_string(i), {}, [&, i](const Json&) -> Json {
            {
                std::lock_guard lock(m);
                // Goes above 1 as soon as two steps overlap, even if they happen to finish in
                // order.
                maxRunning = std::max(maxRunning, ++running);
                threads.insert(std::this_thread::get_id());
            }
            // Steps sleep 0, 1 or 2 ms in turn, so with overlap step 3, which does not sleep,
            // could pass step 2. The sleep is outside the lock, because the test's own mutex would
            // otherwise keep the steps apart and hide the overlap.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
            std::lock_guard lock(m);
            --running;
            order.push_back(i);
            return i;
        });
    }
    std::vector<int> replies;
    std::vector<std::thread::id> replyThreads;
    for (int i = 0; i < 20; ++i)
        table.dispatch("library.step" + std::to_string(i), Json::object(), *ctx, [&](Outcome o) {
            // Needs no lock, because replies run on the test thread while it drains the queue; the
            // last check of this test confirms that.
            replies.push_back(o.value.get<int>());
            replyThreads.push_back(std::this_thread::get_id());
        });
    // All 20 commands were dispatched before the first reply is handled here.
    main.runUntil([&] { return replies.size() == 20; });
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(replies, expected);
    EXPECT_EQ(maxRunning, 1);
    // Must hold before the next line dereferences the first element.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    for (auto id : replyThreads) EXPECT_EQ(id, std::this_thread::get_id());  // replies on "main"
}

TEST_F(Fixture, OpenedUrlsAndDataFolder) {
    ctx->openedUrls.append({"file:///a%20b.qvquiz", "file:///c.csv"});
    EXPECT_EQ(call("get_opened_urls").value, Json::array({"file:///a%20b.qvquiz", "file:///c.csv"}));
    // Reading the list also empties it, so each address is handed out once.
    EXPECT_EQ(call("get_opened_urls").value, Json::array());
    EXPECT_EQ(call("get_app_local_data_dir").value, dataDir);
    EXPECT_EQ(call("get_app_local_data_dir").value, dataDir);
    EXPECT_FALSE(fs::exists(dataDir));  // answering it creates nothing
}

TEST(LocalDataDir, FollowsXdgDataHome) {
    // An absolute data folder is used with or without a trailing slash. An empty or relative one
    // is ignored in favour of the home folder, as the XDG rules say, and with neither the result
    // is empty.
    EXPECT_EQ(localDataDirFor("/x/data", "/home/u"), "/x/data/com.quorvane.host");
    EXPECT_EQ(localDataDirFor("/x/data/", "/home/u"), "/x/data/com.quorvane.host");
    EXPECT_EQ(localDataDirFor("", "/home/u"), "/home/u/.local/share/com.quorvane.host");
    EXPECT_EQ(localDataDirFor("relative/dir", "/home/u"), "/home/u/.local/share/com.quorvane.host");
    EXPECT_EQ(localDataDirFor("", ""), "");
}

TEST_F(Fixture, FileCommandsWorkInsideTheScopeAndRefuseOutside) {
    fs::create_directories(dataDir);
    std::string inside = dataDir + "/library.json";
    std::string outside = (tmp / "elsewhere.txt").string();
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before any command runs.
    std::ofstream(outside) << "private";

    EXPECT_TRUE(call("fs.writeTextFile", {{"path", inside}, {"contents", "{\"a\":1}"}}).ok);
    EXPECT_EQ(call("fs.readTextFile", {{"path", "library.json"}, {"baseDir", "appLocalData"}}).value,
              "{\"a\":1}");
    EXPECT_EQ(call("fs.readFile", {{"path", inside}}).value, toBase64("{\"a\":1}"));
    // A failed write leaves the old file whole and no temporary file behind.
    EXPECT_FALSE(call("fs.writeFile", {{"path", inside}, {"data", "not base64!"}}).ok);
    EXPECT_EQ(call("fs.readTextFile", {{"path", inside}}).value, "{\"a\":1}");
    // Counts the entries of the folder: only library.json may be there.
    EXPECT_EQ(std::distance(fs::directory_iterator(dataDir), fs::directory_iterator()), 1);

    // Rename has its outside path as the target and copy has it as the source, so both ends are
    // covered. The last case starts in data/com.quorvane.host and climbs two levels, which lands
    // exactly on the existing outside file.
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"fs.readTextFile", {{"path", outside}}},
             {"fs.writeTextFile", {{"path", outside}, {"contents", "x"}}},
             {"fs.remove", {{"path", outside}}},
             {"fs.rename", {{"oldPath", inside}, {"newPath", outside}}},
             {"fs.copyFile", {{"fromPath", outside}, {"toPath", inside}}},
             {"fs.readTextFile", {{"path", "../../elsewhere.txt"}, {"baseDir", "appLocalData"}}},
         }) {
        Outcome o = call(name, args);
        EXPECT_FALSE(o.ok) << name;
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(o.error.rfind("The app is not allowed to access ", 0), 0u) << name << ": " << o.error;
    }
    // Read directly from disk, because the read command would be refused for this path. It shows
    // that neither the write nor the remove got through.
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "private");
    // The inside file is still in place and unchanged, so the rename did not take it away and the
    // copy did not overwrite it.
    EXPECT_EQ(call("fs.readTextFile", {{"path", inside}}).value, "{\"a\":1}");

    // The permission is for this picked path; the same read was refused a few lines above.
    ctx->allowPicked(outside);  // as after an open dialog
    EXPECT_EQ(call("fs.readTextFile", {{"path", outside}}).value, "private");
}

// A folder swapped for a link to an outside folder between the scope check and the use (as
// another local program could, thousands of times) never redirects a read or a write outside.
TEST_F(Fixture, ASwapBetweenCheckAndUseNeverReachesOutside) {
    const fs::path folder = fs::path(dataDir) / "d", link = fs::path(dataDir) / "swap",
                   outside = tmp / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    std::ofstream(folder / "f.txt") << "inside";
    std::ofstream(outside / "f.txt") << "outside";
    fs::create_directory_symlink(outside, link);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        // The folder and the link trade places in one step, over and over.
        while (!done) ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
    int outsideReads = 0;
    for (int i = 0; i < 4000; ++i) {
        Outcome read = call("fs.readTextFile", {{"path", (folder / "f.txt").string()}});
        if (read.ok && read.value == "outside") ++outsideReads;
        call("fs.writeTextFile", {{"path", (folder / "w.txt").string()}, {"contents", "x"}});
        call("fs.remove", {{"path", (folder / "w.txt").string()}});
    }
    done = true;
    swapper.join();
    EXPECT_EQ(outsideReads, 0);
    EXPECT_FALSE(fs::exists(outside / "w.txt"));
    std::ifstream in(outside / "f.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
}

TEST_F(Fixture, WritesLeaveNeighboursAndPermissionsAlone) {
    fs::create_directories(dataDir);
    std::string target = dataDir + "/notes.txt";
    // Occupies the most obvious name for a temporary file. A write that used it would destroy a
    // file it does not own.
    std::ofstream(target + ".tmp") << "the user's own";
    std::ofstream(target) << "old";
    // A write that replaces the file with a new one has to carry these permissions over, or a
    // private file could become readable to others.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(call("fs.writeTextFile", {{"path", target}, {"contents", "new"}}).ok);
    EXPECT_EQ(call("fs.readTextFile", {{"path", target}}).value, "new");
    EXPECT_EQ(call("fs.readTextFile", {{"path", target + ".tmp"}}).value, "the user's own");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Exactly the two files created above; the write leaves no third one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dataDir), fs::directory_iterator()), 2);
}

TEST_F(Fixture, FolderOperations) {
    std::string q = dataDir + "/quizzes/p1";
    EXPECT_FALSE(call("fs.mkdir", {{"path", q}}).ok);  // parents missing without the flag
    EXPECT_TRUE(call("fs.mkdir", {{"path", q}, {"recursive", true}}).ok);
    EXPECT_TRUE(call("fs.mkdir", {{"path", q}, {"recursive", true}}).ok);  // already there is fine
    // The length is given explicitly because the first byte is zero and would otherwise end the
    // string at once.
    EXPECT_TRUE(
        call("fs.writeFile", {{"path", q + "/a.bin"}, {"data", toBase64(std::string("\0\xff", 2))}}).ok);
    Json listing = call("fs.readDir", {{"path", dataDir + "/quizzes"}}).value;
    // Must hold before the first element is read below.
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0]["name"], "p1");
    EXPECT_EQ(listing[0]["isDirectory"], true);
    EXPECT_FALSE(call("fs.remove", {{"path", q}}).ok);  // not empty, no flag
    // A folder that is not empty can be renamed without any flag, and its file is then found under
    // the new name.
    EXPECT_TRUE(call("fs.rename", {{"oldPath", q}, {"newPath", dataDir + "/quizzes/p2"}}).ok);
    EXPECT_EQ(call("fs.exists", {{"path", dataDir + "/quizzes/p2/a.bin"}}).value, true);
    EXPECT_TRUE(call("fs.remove", {{"path", dataDir + "/quizzes/p2"}, {"recursive", true}}).ok);
    EXPECT_EQ(call("fs.exists", {{"path", dataDir + "/quizzes/p2"}}).value, false);
    // Removing something that is already gone is an error, not a silent success. The sentence
    // gives the full path and the system's reason in lower case.
    EXPECT_EQ(call("fs.remove", {{"path", dataDir + "/quizzes/p2"}}).error,
              "Could not remove " + dataDir + "/quizzes/p2: no such file or directory.");
}

// The one decoder every command uses (library and fs alike): padding only at the end, no blanks.
TEST(Base64, RoundTripsAndRefusesGarbage) {
    // Lengths 0 to 4 cover every padding case: "a" becomes YQ==, "ab" becomes YWI= and "abc" needs
    // none. The last sample has bytes that are not text, including a zero.
    for (std::string bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                              std::string("\0\x01\xfe\xff", 4)})
        EXPECT_EQ(fromBase64(toBase64(bytes)), bytes);
    // Covers a wrong length, padding in the middle, too much padding, foreign characters, two
    // encoded texts joined together, and blanks. " YQ=" has the right length of four, so only the
    // blank gives it away.
    for (const char* bad : {"abc", "ab=c", "a===", "@@@@", "YQ==YQ==", "YQ==\n", " YQ=", "YW\r\nJj"})
        EXPECT_THROW(fromBase64(bad), std::runtime_error) << bad;
}

TEST(JsonText, InvalidUtf8BecomesReplacementCharacters) {
    // The byte E9 is an accented letter in Latin-1 but an incomplete sequence in UTF-8. Linux
    // paths may hold such bytes, so the text gets U+FFFD (EF BF BD) and the output stays valid.
    EXPECT_EQ(toJsonText(Json("/home/u/caf\xE9")), "\"/home/u/caf\xEF\xBF\xBD\"");
}

TEST(Permissions, EachWindowMayCallOnlyWhatItNeeds) {
    const Json none = Json::object();
    for (const char* ok : {"get_opened_urls", "fs.readTextFile", "fs.remove", "dialog.open", "window.create",
                           "window.monitors", "window.setFocus", "opener.openUrl", "library.save",
                           "package.open", "event.emit", "print_pdf"})
        EXPECT_TRUE(isOperationGranted("main", ok, none)) << ok;
    for (const char* no : {"window.destroy", "shell.execute", "process.exit", "http.fetch"})
        EXPECT_FALSE(isOperationGranted("main", no, none)) << no;

    struct Case {
        const char* window;
        const char* name;
        Json args;
        bool granted;
    };
    const Case cases[] = {
        {"audience", "window.list", none, true},
        {"audience", "window.close", Json{{"label", "audience"}}, true},
        {"audience", "window.close", Json{{"label", "main"}}, false},
        {"audience", "window.close", none, false},
        {"audience", "fs.remove", Json{{"path", "/d/quizzes"}, {"recursive", true}}, false},
        {"audience", "library.delete", Json{{"id", "x"}}, false},
        {"audience", "get_app_local_data_dir", none, false},
        {"audience", "window.create", none, false},
        {"print-preview", "print_pdf", none, true},
        {"print-preview", "close_print_window", none, true},
        {"print-preview", "fs.remove", Json{{"path", "/d"}}, false},
        {"print-preview", "download_owned_pack", Json{{"packId", "x"}}, false},
        {"print-preview", "window.list", none, false},
        {"made-up", "get_diagnostics", none, false},
        {"", "app.info", none, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isOperationGranted(c.window, c.name, c.args), c.granted) << c.window << " " << c.name;
}

TEST_F(Fixture, AnotherWindowIsRefusedWithOneSentenceBeforeAnythingRuns) {
    int ran = 0;
    table.addTask("fs.remove", {"path", optionalArg("recursive", ArgKind::Boolean)},
                  [&ran](const Json&) -> Json { return ++ran; });
    Outcome out;
    table.dispatch("audience", "fs.remove", Json{{"path", "/x"}, {"recursive", true}}, *ctx,
                   [&out](Outcome o) { out = std::move(o); });
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "The operation fs.remove is not permitted in the audience window.");
    EXPECT_EQ(ran, 0);
}

TEST_F(Fixture, DiagnosticsRecordHasItsFourMembersInOrder) {
    Outcome o = call("get_diagnostics");
    ASSERT_TRUE(o.ok);
    std::vector<std::string> keys;
    for (auto it = o.value.begin(); it != o.value.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"appLocalData", "arch", "platform", "version"}));
    EXPECT_EQ(o.value["appLocalData"], dataDir);
    EXPECT_EQ(o.value["platform"], "linux");
    EXPECT_EQ(o.value["arch"], "x86_64");
    EXPECT_EQ(o.value["version"], QV_APP_VERSION);
    // The first 16 characters are the brace, the quoted key of 14 and the colon, which also pins
    // that the output has no blanks.
    EXPECT_EQ(toJsonText(o.value).substr(0, 16), R"({"appLocalData":)");

    // A context whose data folder could not be determined. Diagnostics must still answer, with an
    // empty path instead of an error.
    HostContext unresolved("", main.poster(), 1);
    CommandTable t;
    registerCoreCommands(t, unresolved);
    std::optional<Outcome> out;
    t.dispatch("get_diagnostics", Json::object(), unresolved, [&out](Outcome r) { out = std::move(r); });
    main.runUntil([&] { return out.has_value(); });
    EXPECT_TRUE(out->ok);
    EXPECT_EQ(out->value["appLocalData"], "");
}

TEST_F(Fixture, LinkCommandsHandOverTheTextAsReceivedOrRefuse) {
    std::vector<std::string> opened;
    bool handOverWorks = true;
    // Records the address and reports the result at once. The flag is captured by reference, so
    // changing it later in the test changes the answer.
    ctx->openAddress = [&](const std::string& url, std::function<void(bool)> done) {
        opened.push_back(url);
        done(handOverWorks);
    };
    // Scheme and host are compared without regard to case, yet the address is handed over exactly
    // as it was written.
    Outcome o = call("open_etsy_url", {{"url", "HTTPS://WWW.ETSY.COM/listing/7/Quiz"}});
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_TRUE(o.value.is_null());
    EXPECT_TRUE(call("open_quorvane_url", {{"url", "https://quorvane.com/download?platform=linux"}}).ok);
    EXPECT_EQ(opened, (std::vector<std::string>{"HTTPS://WWW.ETSY.COM/listing/7/Quiz",
                                                "https://quorvane.com/download?platform=linux"}));

    // An insecure scheme, the other command's site and a mail address are each refused, so neither
    // command can open what belongs to the other.
    EXPECT_EQ(call("open_etsy_url", {{"url", "http://www.etsy.com/listing/7"}}).error,
              "Only secure Etsy listing links can be opened.");
    EXPECT_EQ(call("open_etsy_url", {{"url", "https://quorvane.com/"}}).error,
              "Only secure Etsy listing links can be opened.");
    EXPECT_EQ(call("open_quorvane_url", {{"url", "https://www.etsy.com/"}}).error,
              "Only secure Quorvane links can be opened.");
    EXPECT_EQ(call("open_quorvane_url", {{"url", "mailto:help@quorvane.com"}}).error,
              "Only secure Quorvane links can be opened.");
    // The four refusals never reached openAddress.
    EXPECT_EQ(opened.size(), 2u);

    // From here the addresses are accepted but opening them fails, which has its own sentence,
    // distinct from a refusal.
    handOverWorks = false;
    EXPECT_EQ(call("open_etsy_url", {{"url", "https://etsy.com/"}}).error,
              "The Etsy listing could not be opened.");
    EXPECT_EQ(call("open_quorvane_url", {{"url", "https://quorvane.com/"}}).error,
              "The Quorvane download page could not be opened.");
}

TEST_F(Fixture, PrintCommandsWithoutAPrintWindow) {
    EXPECT_EQ(call("print_pdf").error, "Print preview window not found");
    // Closing when nothing is open succeeds, and doing it twice does too, so the caller need not
    // know whether a print window exists. Printing without one is an error.
    for (int i = 0; i < 2; ++i) {
        Outcome o = call("close_print_window");
        EXPECT_TRUE(o.ok);
        EXPECT_TRUE(o.value.is_null());
    }
}
