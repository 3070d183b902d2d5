#include "commands/command_table.h"

#include "commands/host_context.h"
#include "commands/permissions.h"
#include "core/json_io.h"

namespace qv {

void CommandTable::add(Command command) {
    std::string name = command.name;
    commands_[name] = std::move(command);
}

void CommandTable::addMain(std::string name, std::vector<std::string> required, Handler h) {
    add({std::move(name), std::move(required), RunsOn::Main, std::move(h), {}});
}

void CommandTable::addLibrary(std::string name, std::vector<std::string> required, Handler h) {
    add({std::move(name), std::move(required), RunsOn::Library, std::move(h), {}});
}

void CommandTable::addTask(std::string name, std::vector<std::string> required, Handler h) {
    add({std::move(name), std::move(required), RunsOn::Task, std::move(h), {}});
}

void CommandTable::addAsync(std::string name, std::vector<std::string> required, AsyncHandler h) {
    add({std::move(name), std::move(required), RunsOn::Main, {}, std::move(h)});
}

const Command* CommandTable::find(std::string_view name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::string CommandTable::unknownCommand(const std::string& name) {
    return "The command " + name + " does not exist.";
}

std::string CommandTable::notPermitted(const std::string& name) {
    return "The operation " + name + " is not permitted.";
}

std::string CommandTable::missingArgument(const std::string& name, const std::string& key) {
    return "The command " + name + " needs the text argument " + key + ".";
}

std::string CommandTable::argumentsNotObject(const std::string& name) {
    return "The command " + name + " needs its arguments as an object.";
}

namespace {

// An unexpected fault still answers one sentence and keeps the host up.
Outcome unexpected(const std::exception& e) {
    return Outcome::failure(std::string("The request failed: ") + e.what() + ".");
}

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
    const Command* command = find(name);
    if (!command) return reply(Outcome::failure(unknownCommand(name)));
    if (!isOperationGranted(name)) return reply(Outcome::failure(notPermitted(name)));
    Json checked = args.is_null() ? Json::object() : args;
    if (!checked.is_object()) return reply(Outcome::failure(argumentsNotObject(name)));
    for (const auto& key : command->requiredStrings) {
        auto it = checked.find(key);
        if (it == checked.end() || !it->is_string()) return reply(Outcome::failure(missingArgument(name, key)));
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
    return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool optionalBoolArg(const Json& args, const char* key, bool fallback) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string toJsonText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qv
