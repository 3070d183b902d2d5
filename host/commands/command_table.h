#pragma once
// The command table behind QuorvaneHost.invoke. Each command has a name, the string arguments the
// bridge must find before it runs, the thread it runs on and its handler. Results are JSON; a
// failure is one plain sentence (throw CommandError from a handler).
//
// Threads:
//   RunsOn::Main     handler runs inline on the GTK main thread (short work only).
//   RunsOn::Library  handler runs on the one serial library worker, in arrival order.
//   RunsOn::Task     handler runs on the task pool (downloads, blocking file work).
// Whatever the thread, the reply is delivered on the main thread.
// Async commands (dialogs, anything that answers later) run on the main thread and call their
// Reply exactly once, on the main thread.
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv {

using Json = nlohmann::ordered_json;

struct HostContext;

// A command's failure; what() is the sentence the page receives as the rejection value.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const std::string& sentence) : std::runtime_error(sentence) {}
};

struct Outcome {
    bool ok = true;
    Json value;          // the result when ok
    std::string error;   // the sentence when not ok

    static Outcome success(Json v) { return {true, std::move(v), {}}; }
    static Outcome failure(std::string sentence) { return {false, nullptr, std::move(sentence)}; }
};

using Reply = std::function<void(Outcome)>;
using Handler = std::function<Json(const Json& args)>;
using AsyncHandler = std::function<void(const Json& args, Reply reply)>;

enum class RunsOn { Main, Library, Task };

struct Command {
    std::string name;
    std::vector<std::string> requiredStrings;
    RunsOn runsOn = RunsOn::Main;
    Handler handler;            // used unless asyncHandler is set
    AsyncHandler asyncHandler;  // main thread, answers later
};

class CommandTable {
public:
    void add(Command command);  // a later registration of the same name replaces the earlier one

    void addMain(std::string name, std::vector<std::string> required, Handler h);
    void addLibrary(std::string name, std::vector<std::string> required, Handler h);
    void addTask(std::string name, std::vector<std::string> required, Handler h);
    void addAsync(std::string name, std::vector<std::string> required, AsyncHandler h);

    const Command* find(std::string_view name) const;

    // Checks the request (known, permitted, arguments an object, required strings present), then
    // runs the command on its thread. `reply` is called exactly once, on the main thread
    // (through ctx.postToMain for commands that ran elsewhere).
    void dispatch(const std::string& name, const Json& args, HostContext& ctx, Reply reply) const;

    // The bridge's own sentences.
    static std::string unknownCommand(const std::string& name);
    static std::string notPermitted(const std::string& name);
    static std::string missingArgument(const std::string& name, const std::string& key);
    static std::string argumentsNotObject(const std::string& name);

private:
    std::map<std::string, Command, std::less<>> commands_;
};

// Optional arguments of handlers: the fallback when absent or not of the expected type.
std::string optionalStringArg(const Json& args, const char* key, const std::string& fallback = {});
bool optionalBoolArg(const Json& args, const char* key, bool fallback);

// Serialises a result for the page; invalid UTF-8 in strings is replaced by U+FFFD, never thrown.
std::string toJsonText(const Json& value);

}  // namespace qv
