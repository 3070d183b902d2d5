// The night journal's commands. The page hands over its record of the night; the journal's own
// thread writes it, and the reply comes once it is in the file.
#include "commands/host_commands.h"

namespace qv {

namespace {

constexpr const char* kNoJournal = "The night in progress cannot be kept: the data folder is not known.";

NightJournal& journalOf(HostContext& ctx) {
    NightJournal* journal = ctx.nightJournal();
    if (!journal) throw CommandError(kNoJournal);
    return *journal;
}

NightJournal::Done replyOnMain(HostContext& ctx, Reply reply) {
    auto post = ctx.postToMain;
    return [post, reply](const std::string& error) {
        post([reply, error] { reply(error.empty() ? Outcome::success(nullptr) : Outcome::failure(error)); });
    };
}

}  // namespace

void registerNightCommands(CommandTable& table, HostContext& ctx) {
    table.addAsync("night.journal", {requiredArg("state", ArgKind::Object)},
                   [&ctx](const Json& args, Reply reply) {
                       NightJournal* journal = ctx.nightJournal();
                       if (!journal) return reply(Outcome::failure(kNoJournal));
                       const Json& state = args["state"];
                       if (state.dump().size() > kNightJournalSectionLimit)
                           return reply(Outcome::failure("The night in progress is too large to keep."));
                       journal->put("night", state, replyOnMain(ctx, reply));
                   });
    table.addTask("night.read", {}, [&ctx](const Json&) -> Json {
        auto sections = journalOf(ctx).read();
        if (!sections) return Json(nullptr);
        // The teams' tokens stay in the file for the room service; the page never needs them.
        if (auto phones = sections->find("phones"); phones != sections->end() && phones->is_object())
            if (auto teams = phones->find("teams"); teams != phones->end() && teams->is_array())
                for (auto& t : *teams)
                    if (t.is_object()) t.erase("token");
        return *sections;
    });
    table.addAsync("night.clear", {}, [&ctx](const Json&, Reply reply) {
        NightJournal* journal = ctx.nightJournal();
        if (!journal) return reply(Outcome::failure(kNoJournal));
        journal->clear(replyOnMain(ctx, reply));
    });
}

}  // namespace qv
