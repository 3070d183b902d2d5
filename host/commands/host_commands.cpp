#include "commands/host_commands.h"

#include "commands/library_commands.h"
#include "core/app_identity.h"
#include "core/link_rules.h"
#include "core/pack_download.h"

namespace qv {

namespace {

struct LinkCommand {
    const char* name;
    const char* domain;
    const char* refusal;
    const char* failure;
};

}  // namespace

void registerHostCommands(CommandTable& table, HostContext& ctx) {
    table.addMain("get_app_local_data_dir", {}, [&ctx](const Json&) -> Json {
        if (ctx.localDataDir.empty())
            throw CommandError(ctx.localDataDirError.empty() ? "The local data folder could not be found."
                                                             : ctx.localDataDirError);
        return ctx.localDataDir;
    });
    table.addMain("get_cli_args", {}, [&ctx](const Json&) -> Json { return ctx.commandLine; });
    table.addMain("get_opened_urls", {}, [&ctx](const Json&) -> Json {
        Json list = Json::array();
        for (auto& url : ctx.openedUrls.take()) list.push_back(std::move(url));
        return list;
    });

    table.addMain("get_diagnostics", {}, [&ctx](const Json&) -> Json {
        Json record = Json::object();
        record["appLocalData"] = ctx.localDataDir;
        record["arch"] = std::string(buildArch());
        record["platform"] = std::string(buildPlatform());
        record["version"] = std::string(kVersion);
        return record;
    });

    // The text goes to the system exactly as received; only the check reads the parsed form.
    static const LinkCommand links[] = {
        {"open_etsy_url", QV_ETSY_DOMAIN, "Only secure Etsy listing links can be opened.",
         "The Etsy listing could not be opened."},
        {"open_quorvane_url", QV_QUORVANE_DOMAIN, "Only secure Quorvane links can be opened.",
         "The Quorvane download page could not be opened."},
    };
    for (const auto& link : links) {
        table.addAsync(link.name, {"url"}, [&ctx, &link](const Json& args, Reply reply) {
            std::string url = args["url"].get<std::string>();
            if (!isTrustedLink(url, link.domain)) return reply(Outcome::failure(link.refusal));
            if (!ctx.openAddress) return reply(Outcome::failure(link.failure));
            ctx.openAddress(url, [reply, &link](bool opened) {
                reply(opened ? Outcome::success(nullptr) : Outcome::failure(link.failure));
            });
        });
    }

    // Without a desktop there is no print window; the shell replaces both.
    table.addMain("print_pdf", {},
                  [](const Json&) -> Json { throw CommandError("Print preview window not found"); });
    table.addMain("close_print_window", {}, [](const Json&) -> Json { return nullptr; });
}

void registerDownloadCommands(CommandTable& table, HostContext& ctx) {
    table.addTask("download_owned_pack", {"packId"}, [&ctx](const Json& args) -> Json {
        std::string packId = args["packId"].get<std::string>();
        DownloadSettings settings;
        settings.baseUrl = server_url();  // read anew, so a changed environment counts at once
        settings.localDataDir = ctx.localDataDir;
        // A pointer to the live flag, not its value, so a running download can see `quitting`
        // change.
        settings.cancelled = &ctx.quitting;
        settings.onProgress = [&ctx, packId](const DownloadProgress& p) {
            if (!ctx.emitEvent) return;
            Json payload = {{"packId", packId}, {"receivedBytes", p.receivedBytes}, {"totalBytes", nullptr}};
            // Without a known total the value stays null, so the page can tell "unknown" from 0:
            // 500 bytes received gives receivedBytes 500 and totalBytes null.
            if (p.totalBytes) payload["totalBytes"] = *p.totalBytes;
            ctx.emitEvent("pack-download-progress", payload);
        };
        try {
            return downloadOwnedPack(packId, settings);
        } catch (const DownloadError& e) {
            // Only the exception type changes; the page gets the download's own sentence.
            throw CommandError(e.what());
        }
    });
}

void registerCoreCommands(CommandTable& table, HostContext& ctx) {
    registerHostCommands(table, ctx);
    registerDownloadCommands(table, ctx);
    registerFileCommands(table, ctx);
    registerLibraryCommands(table, ctx);
    registerNightCommands(table, ctx);
    registerRoomCommands(table, ctx);
}

}  // namespace qv
