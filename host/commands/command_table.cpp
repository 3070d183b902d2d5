#include "commands/command_table.h"

#include "commands/host_context.h"
#include "commands/permissions.h"
#include "core/atomic_file.h"
#include "core/json_io.h"

#include <iostream>
#include <system_error>

namespace qv {

void CommandTable::add(Command command) {
    // The name is copied first because the command, name included, is moved into the map on the
    // next line.
    std::string name = command.name;
    commands_[name] = std::move(command);
}

// The trailing empty braces leave asyncHandler unset, which is what sends dispatch down the
// synchronous path; addLibrary and addTask rely on the same.
void CommandTable::addMain(std::string name, ArgList args, Handler h) {
    add({std::move(name), std::move(args), RunsOn::Main, std::move(h), {}});
}

void CommandTable::addLibrary(std::string name, ArgList args, Handler h) {
    add({std::move(name), std::move(args), RunsOn::Library, std::move(h), {}});
}

void CommandTable::addTask(std::string name, ArgList args, Handler h) {
    add({std::move(name), std::move(args), RunsOn::Task, std::move(h), {}});
}

void CommandTable::addAsync(std::string name, ArgList args, AsyncHandler h) {
    add({std::move(name), std::move(args), RunsOn::Main, {}, std::move(h)});
}

// The arguments and the thread stay as declared. Clearing asyncHandler matters because dispatch
// tests it first and would otherwise never reach the new handler.
void CommandTable::implement(const std::string& name, Handler h) {
    auto it = commands_.find(name);
    if (it == commands_.end()) throw std::logic_error("the command " + name + " was never declared");
    it->second.handler = std::move(h);
    it->second.asyncHandler = nullptr;
}

void CommandTable::implementAsync(const std::string& name, AsyncHandler h) {
    auto it = commands_.find(name);
    if (it == commands_.end()) throw std::logic_error("the command " + name + " was never declared");
    it->second.asyncHandler = std::move(h);
    // dispatch calls async handlers on the calling thread whatever runsOn says, so the field is
    // set to keep describe truthful.
    it->second.runsOn = RunsOn::Main;
}

void CommandTable::describeResult(const std::string& name, std::string shape) {
    auto it = commands_.find(name);
    if (it == commands_.end()) throw std::logic_error("the command " + name + " was never declared");
    it->second.result = std::move(shape);
}

// With no default case, compilers can warn when a new ArgKind is not handled here; the last return
// covers a value outside the enum.
std::string_view kindName(ArgKind kind) {
    switch (kind) {
        case ArgKind::String: return "string";
        case ArgKind::Boolean: return "boolean";
        case ArgKind::Number: return "number";
        case ArgKind::Object: return "object";
        case ArgKind::Array: return "array";
        case ArgKind::Any: return "any";
    }
    return "any";
}

std::string_view runsOnName(RunsOn runsOn) {
    switch (runsOn) {
        case RunsOn::Main: return "main";
        case RunsOn::Library: return "library";
        case RunsOn::Task: return "task";
    }
    return "main";
}

Json CommandTable::describe() const {
    Json list = Json::array();
    for (const auto& [name, command] : commands_) {  // std::map keeps them sorted by name
        Json args = Json::array();
        for (const auto& arg : command.args) {
            Json a;
            a["name"] = arg.name;
            a["kind"] = kindName(arg.kind);
            a["required"] = arg.required;
            args.push_back(std::move(a));
        }
        Json entry;
        entry["name"] = name;
        entry["runsOn"] = runsOnName(command.runsOn);
        entry["args"] = std::move(args);
        entry["result"] = command.result.empty() ? Json(nullptr) : Json(command.result);
        list.push_back(std::move(entry));
    }
    return list;
}

const Command* CommandTable::find(std::string_view name) const {
    // The map's transparent comparison accepts a string_view without building a string. The
    // returned pointer stays valid while other commands are added, since std::map does not move
    // its nodes.
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::string CommandTable::unknownCommand(const std::string& name) {
    return "The command " + name + " does not exist.";
}

std::string CommandTable::notPermittedIn(const std::string& name, std::string_view window) {
    return "The operation " + name + " is not permitted in the " + std::string(window) + " window.";
}

std::string CommandTable::notPermitted(const std::string& name) {
    return "The operation " + name + " is not permitted.";
}

std::string CommandTable::missingArgument(const std::string& name, const ArgSpec& arg) {
    // A sentence set through whenMissing wins over the generated ones. Without it, a missing path
    // for fs.stat gives "The command fs.stat needs the text argument path."
    if (!arg.missingSentence.empty()) return arg.missingSentence;
    switch (arg.kind) {
        case ArgKind::String: return "The command " + name + " needs the text argument " + arg.name + ".";
        case ArgKind::Boolean:
            return "The command " + name + " needs the true-or-false argument " + arg.name + ".";
        case ArgKind::Number: return "The command " + name + " needs the number argument " + arg.name + ".";
        case ArgKind::Object: return "The command " + name + " needs the object argument " + arg.name + ".";
        case ArgKind::Array: return "The command " + name + " needs the list argument " + arg.name + ".";
        case ArgKind::Any: break;
    }
    return "The command " + name + " needs the argument " + arg.name + ".";
}

std::string CommandTable::wrongKind(const ArgSpec& arg) {
    switch (arg.kind) {
        case ArgKind::String: return "The argument " + arg.name + " must be text.";
        case ArgKind::Boolean: return "The argument " + arg.name + " must be true or false.";
        case ArgKind::Number: return "The argument " + arg.name + " must be a number.";
        case ArgKind::Object: return "The argument " + arg.name + " must be an object.";
        case ArgKind::Array: return "The argument " + arg.name + " must be a list.";
        case ArgKind::Any: break;
    }
    return {};
}

std::string CommandTable::argumentsNotObject(const std::string& name) {
    return "The command " + name + " needs its arguments as an object.";
}

namespace {

// Null has none of the specific kinds, so it passes for Any alone. Number takes integers and
// fractions alike.
bool hasKind(const Json& value, ArgKind kind) {
    switch (kind) {
        case ArgKind::String: return value.is_string();
        case ArgKind::Boolean: return value.is_boolean();
        case ArgKind::Number: return value.is_number();
        case ArgKind::Object: return value.is_object();
        case ArgKind::Array: return value.is_array();
        case ArgKind::Any: return true;
    }
    return false;
}

// An unexpected fault still answers one sentence and keeps the host up; a failing system call
// says what it means for the user, anything else only that it failed (its text goes to the log:
// it may name the app's internals).
Outcome unexpected(const std::exception& e) {
    int code = 0;
    if (const auto* file = dynamic_cast<const FileError*>(&e)) code = file->error;
    if (const auto* system = dynamic_cast<const std::system_error*>(&e)) code = system->code().value();
    std::cerr << "command failed: " << e.what() << '\n';
    if (code != 0) return Outcome::failure("The request failed: " + plainCause(code));
    return Outcome::failure("The request failed.");
}

// CommandError must be caught before std::exception, its base; otherwise its finished sentence
// would be wrapped in "The request failed: ".
Outcome runGuarded(const Handler& handler, const Json& args) {
    try {
        return Outcome::success(handler(args));
    } catch (const CommandError& e) {
        return Outcome::failure(e.what());
    } catch (const std::exception& e) {
        return unexpected(e);
    } catch (...) {
        // Whatever a handler throws, its caller gets an answer.
        return Outcome::failure("The request failed.");
    }
}

}  // namespace

void CommandTable::dispatch(const std::string& name, const Json& args, HostContext& ctx, Reply reply) const {
    dispatch(kMainWindow, name, args, ctx, std::move(reply));
}

void CommandTable::dispatch(std::string_view window, const std::string& name, const Json& args,
                            HostContext& ctx, Reply reply) const {
    const Command* command = find(name);
    if (!command) return reply(Outcome::failure(unknownCommand(name)));
    if (!isOperationGranted(window, name, args))
        return reply(
            Outcome::failure(window == kMainWindow ? notPermitted(name) : notPermittedIn(name, window)));
    Json checked = args.is_null() ? Json::object() : args;
    if (!checked.is_object()) return reply(Outcome::failure(argumentsNotObject(name)));
    for (const auto& arg : command->args) {
        auto it = checked.find(arg.name);
        // null reads as "not given", except for an argument that takes any value.
        bool given = it != checked.end() && (arg.kind == ArgKind::Any || !it->is_null());
        if (!given) {
            if (arg.required) return reply(Outcome::failure(missingArgument(name, arg)));
            continue;
        }
        if (!hasKind(*it, arg.kind)) return reply(Outcome::failure(wrongKind(arg)));
    }

    if (command->asyncHandler) {
        try {
            command->asyncHandler(checked, reply);
        } catch (const std::exception& e) {
            reply(unexpected(e));
        } catch (...) {
            reply(Outcome::failure("The request failed."));
        }
        return;
    }
    if (command->runsOn == RunsOn::Main) return reply(runGuarded(command->handler, checked));

    // Off the main thread: run there, then hand the outcome back to the main thread.
    Handler handler = command->handler;
    auto post = ctx.postToMain;
    auto job = [handler, checked = std::move(checked), post, reply]() {
        Outcome outcome = runGuarded(handler, checked);
        post([reply, outcome = std::move(outcome)]() mutable { reply(std::move(outcome)); });
    };
    if (command->runsOn == RunsOn::Library)
        ctx.libraryWorker().post(std::move(job));
    else
        ctx.tasks().post(std::move(job));
}

std::string optionalStringArg(const Json& args, const char* key, const std::string& fallback) {
    auto it = args.find(key);
    // Kind checked by the table; a value of another kind here (nested options) reads as absent.
    return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool optionalBoolArg(const Json& args, const char* key, bool fallback) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::optional<std::string> parseBridgeRequest(std::string_view text, std::string& name, Json& args,
                                              std::string_view expectedToken) {
    if (JsonShape shape = measureJson(text); shape != JsonShape::Fits)
        return jsonShapeRefusal(shape, "The request to the host");
    Json request;
    if (!tryParseJson(text, request) || !request.is_object())
        return std::string("The request to the host was not understood.");
    if (!expectedToken.empty()) {
        const Json* token = member(request, "token");
        if (!token || !token->is_string() || token->get<std::string>() != expectedToken)
            return std::string(kForeignCaller);
    }
    if (!request.contains("name") || !request["name"].is_string())
        return std::string("The request to the host was not understood.");
    name = request["name"].get<std::string>();
    args = request.contains("args") ? std::move(request["args"]) : Json::object();
    return std::nullopt;
}

// An indent of -1 gives one compact line, and the false keeps non-ASCII characters as they are
// instead of escaping them.
std::string toJsonText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qv
