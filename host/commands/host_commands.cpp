#include "commands/host_commands.h"

#include "commands/library_commands.h"
#include "core/pack_download.h"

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
        std::vector<std::string> required;
        RunsOn runsOn;
    };
    const Later later[] = {
        {"get_diagnostics", {}, RunsOn::Main},          {"print_pdf", {}, RunsOn::Main},
        {"close_print_window", {}, RunsOn::Main},       {"open_etsy_url", {"url"}, RunsOn::Main},
        {"open_quorvane_url", {"url"}, RunsOn::Main},
    };
    for (const auto& c : later) {
        std::string name = c.name;
        table.add({name, c.required, c.runsOn, [name](const Json&) -> Json { throw CommandError(notAvailableYet(name)); }, {}});
    }
}

void registerDownloadCommands(CommandTable& table, HostContext& ctx) {
    table.addTask("download_owned_pack", {"packId"}, [&ctx](const Json& args) -> Json {
        std::string packId = args["packId"].get<std::string>();
        DownloadSettings settings;
        settings.baseUrl = server_url();  // read anew, so a changed environment counts at once
        settings.localDataDir = ctx.localDataDir;
        settings.cancelled = &ctx.quitting;
        settings.onProgress = [&ctx, packId](const DownloadProgress& p) {
            if (!ctx.emitEvent) return;
            Json payload = {{"packId", packId}, {"receivedBytes", p.receivedBytes}, {"totalBytes", nullptr}};
            if (p.totalBytes) payload["totalBytes"] = *p.totalBytes;
            ctx.emitEvent("pack-download-progress", payload);
        };
        try {
            return downloadOwnedPack(packId, settings);
        } catch (const DownloadError& e) {
            throw CommandError(e.what());
        }
    });
}

void registerCoreCommands(CommandTable& table, HostContext& ctx) {
    registerHostCommands(table, ctx);
    registerDownloadCommands(table, ctx);
    registerFileCommands(table, ctx);
    registerLibraryCommands(table, ctx);
}

}  // namespace qv
