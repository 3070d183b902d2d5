#include "commands/host_commands.h"

#include "commands/library_commands.h"

namespace qv {

namespace {

// The sentence of a command whose behaviour is not part of this build yet.
std::string notAvailableYet(const std::string& name) {
    return "The " + name + " command is not available yet.";
}

}  // namespace

void registerHostCommands(CommandTable& table, HostContext& ctx) {
    table.addMain("get_app_local_data_dir", {}, [&ctx](const Json&) -> Json {
        if (ctx.localDataDir.empty())
            throw CommandError(ctx.localDataDirError.empty() ? "The local data folder could not be found."
                                                             : ctx.localDataDirError);
        return ctx.localDataDir;
    });
    table.addMain("get_opened_urls", {}, [&ctx](const Json&) -> Json {
        Json list = Json::array();
        for (auto& url : ctx.openedUrls.take()) list.push_back(std::move(url));
        return list;
    });

    struct Later {
        const char* name;
        ArgList args;
        RunsOn runsOn;
    };
    const Later later[] = {
        {"get_diagnostics", {}, RunsOn::Main},          {"print_pdf", {}, RunsOn::Main},
        {"close_print_window", {}, RunsOn::Main},       {"open_etsy_url", {"url"}, RunsOn::Main},
        {"open_quorvane_url", {"url"}, RunsOn::Main},   {"download_owned_pack", {"packId"}, RunsOn::Task},
    };
    for (const auto& c : later) {
        std::string name = c.name;
        table.add({name, c.args, c.runsOn, [name](const Json&) -> Json { throw CommandError(notAvailableYet(name)); }, {}});
    }
}

void registerCoreCommands(CommandTable& table, HostContext& ctx) {
    registerHostCommands(table, ctx);
    registerFileCommands(table, ctx);
    registerLibraryCommands(table, ctx);
}

}  // namespace qv
