#pragma once
// The command table behind QuorvaneHost.invoke. Each command has a name, the arguments it reads
// (each with its kind, required or optional), the thread it runs on and its handler. The table
// refuses a missing required argument and a present argument of the wrong kind before anything
// runs, so handlers read their arguments without checking them again. Results are JSON; a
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
    Json value;         // the result when ok
    std::string error;  // the sentence when not ok

    static Outcome success(Json v) { return {true, std::move(v), {}}; }
    static Outcome failure(std::string sentence) { return {false, nullptr, std::move(sentence)}; }
};

using Reply = std::function<void(Outcome)>;
using Handler = std::function<Json(const Json& args)>;
using AsyncHandler = std::function<void(const Json& args, Reply reply)>;

enum class RunsOn { Main, Library, Task };

// Any accepts every JSON value, null included.
enum class ArgKind { String, Boolean, Number, Object, Array, Any };

struct ArgSpec {
    std::string name;
    ArgKind kind = ArgKind::String;
    bool required = true;
    std::string missingSentence;  // replaces the table's own sentence for a missing argument

    ArgSpec() = default;
    // A plain name is a required text argument.
    ArgSpec(const char* n) : name(n) {}
    ArgSpec(std::string n) : name(std::move(n)) {}
    ArgSpec(std::string n, ArgKind k, bool req) : name(std::move(n)), kind(k), required(req) {}

    ArgSpec whenMissing(std::string sentence) const {
        ArgSpec copy = *this;
        copy.missingSentence = std::move(sentence);
        return copy;
    }
};

inline ArgSpec requiredArg(std::string name, ArgKind kind = ArgKind::String) {
    return {std::move(name), kind, true};
}
// Absent and null both mean "not given" for an optional argument.
inline ArgSpec optionalArg(std::string name, ArgKind kind = ArgKind::String) {
    return {std::move(name), kind, false};
}

using ArgList = std::vector<ArgSpec>;

std::string_view kindName(ArgKind kind);
std::string_view runsOnName(RunsOn runsOn);

struct Command {
    std::string name;
    ArgList args;
    RunsOn runsOn = RunsOn::Main;
    Handler handler;            // used unless asyncHandler is set
    AsyncHandler asyncHandler;  // main thread, answers later
    // The result's shape in TypeScript type notation (see command_results.cpp); the UI's command
    // types are generated from it.
    std::string result;
};

class CommandTable {
public:
    void add(Command command);  // a later registration of the same name replaces the earlier one

    void addMain(std::string name, ArgList args, Handler h);
    void addLibrary(std::string name, ArgList args, Handler h);
    void addTask(std::string name, ArgList args, Handler h);
    void addAsync(std::string name, ArgList args, AsyncHandler h);

    // Gives a declared command (see declareShellServices) its handler; throws std::logic_error for
    // a name that was never declared, so a signature cannot silently go missing.
    void implement(const std::string& name, Handler h);
    void implementAsync(const std::string& name, AsyncHandler h);
    // Names the shape of a declared command's result; throws std::logic_error for an unknown name.
    void describeResult(const std::string& name, std::string shape);

    const Command* find(std::string_view name) const;

    // Every command sorted by name, with its arguments, thread and result, in the shape the UI's
    // type generator reads: [{"name", "runsOn", "args": [{"name", "kind", "required"}], "result"}].
    // "result" is null for a command whose result was never described.
    Json describe() const;

    // Checks the request (known, permitted to the page of the window labelled `window`, arguments
    // an object, each declared argument present when required and of its kind when present), then
    // runs the command on its thread. `reply` is called exactly once, on the main thread
    // (through ctx.postToMain for commands that ran elsewhere).
    void dispatch(std::string_view window, const std::string& name, const Json& args, HostContext& ctx,
                  Reply reply) const;
    // As the main window's page asks.
    void dispatch(const std::string& name, const Json& args, HostContext& ctx, Reply reply) const;
    // The same for a request from the window labelled `window`: services granted to some windows
    // only (the room service) are refused to the others. The overload above is the main window's.
    void dispatch(const std::string& name, const Json& args, HostContext& ctx, Reply reply,
                  const std::string& window) const;

    // The bridge's own sentences.
    static std::string unknownCommand(const std::string& name);
    static std::string notPermitted(const std::string& name);
    static std::string notPermittedIn(const std::string& name, std::string_view window);
    static std::string missingArgument(const std::string& name, const ArgSpec& arg);
    static std::string wrongKind(const ArgSpec& arg);
    static std::string argumentsNotObject(const std::string& name);

private:
    std::map<std::string, Command, std::less<>> commands_;
};

// Optional arguments of handlers: the fallback when absent (the table has checked the kind).
std::string optionalStringArg(const Json& args, const char* key, const std::string& fallback = {});
bool optionalBoolArg(const Json& args, const char* key, bool fallback);

// Serialises a result for the page; invalid UTF-8 in strings is replaced by U+FFFD, never thrown.
std::string toJsonText(const Json& value);

// One bridge message as the page posts it: {"name": ..., "args": {...}, "token": ...}. Text past
// the JSON bounds every document of the host shares is refused unparsed, so no message can
// exhaust the stack. The token is the one the host gave the page's top document (`expectedToken`);
// a frame inside the page never sees it, so a message without it is refused. Answers the
// refusal sentence, or nothing with `name` and `args` set.
std::optional<std::string> parseBridgeRequest(std::string_view text, std::string& name, Json& args,
                                              std::string_view expectedToken = {});
// The refusal for a message from anything but the app's own top document.
inline constexpr const char* kForeignCaller = "This page may not use the host's commands.";

}  // namespace qv
