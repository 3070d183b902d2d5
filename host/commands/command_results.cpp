#include "commands/command_results.h"

#include <utility>

namespace qv {

namespace {

const char* const kDirEntry = "{ name: string; isDirectory: boolean; isFile: boolean; isSymlink: boolean }";
const char* const kFileStat =
    "{ isFile: boolean; isDirectory: boolean; isSymlink: boolean; size: number; mtime: number | null }";
const char* const kWindowInfo =
    "{ label: string; title: string; url: string; visible: boolean; focused: boolean; fullscreen: boolean; "
    "width: number; height: number }";
// Geometry in application pixels, as GTK lists the monitors.
const char* const kMonitorInfo =
    "{ index: number; model: string; primary: boolean; x: number; y: number; width: number; height: number }";

// The room as the host sees it: the phone teams, a count per shown question, the lock.
const char* const kRoomStatus =
    "{ url: string; code: string; round: number; locked: boolean; "
    "teams: { name: string; connected: boolean; answered: number }[]; "
    "questions: { number: number; answered: number }[]; handedInNothing: string[]; allowRejoin: boolean; "
    "showPictures: boolean }";

}  // namespace

void describeResults(CommandTable& table) {
    const std::pair<const char*, std::string> results[] = {
        {"get_app_local_data_dir", "string"},
        {"get_cli_args", "string[]"},
        {"get_opened_urls", "string[]"},
        {"get_diagnostics", "{ appLocalData: string; arch: string; platform: string; version: string }"},
        {"open_etsy_url", "null"},
        {"open_quorvane_url", "null"},
        {"print_pdf", "null"},
        {"close_print_window", "null"},
        {"download_owned_pack", "string"},
        {"library.init", "null"},
        {"library.list", "Record<string, LibraryEntry> | null"},
        {"library.get", "QuizPack | null"},
        {"library.save", "null"},
        {"library.delete", "null"},
        {"library.markOfficial", "boolean"},
        {"library.export", "boolean"},
        {"library.pruneStaging", "boolean"},
        {"library.writeDraft", "null"},
        {"library.readDraft", "string | null"},
        {"package.open", "{ handle: string; name: string; id: string | null }"},
        {"package.install", "string"},
        {"package.discard", "boolean"},
        {"fs.exists", "boolean"},
        {"fs.stat", kFileStat},
        {"fs.readTextFile", "string"},
        {"fs.readFile", "string"},  // Base64
        {"fs.writeTextFile", "null"},
        {"fs.writeFile", "null"},
        {"fs.mkdir", "null"},
        {"fs.readDir", std::string(kDirEntry) + "[]"},
        {"fs.remove", "null"},
        {"fs.rename", "null"},
        {"fs.copyFile", "null"},
        {"dialog.open", "string | string[] | null"},
        {"dialog.save", "string | null"},
        {"dialog.message", "null"},
        {"window.list", std::string(kWindowInfo) + "[]"},
        {"window.monitors", std::string(kMonitorInfo) + "[]"},
        {"window.create", "null"},
        {"window.show", "null"},
        {"window.setFocus", "null"},
        {"window.navigate", "null"},
        {"window.close", "null"},
        {"window.setFullscreen", "null"},
        {"window.isFullscreen", "boolean"},
        {"opener.openUrl", "null"},
        {"event.emit", "null"},
        {"event.emitTo", "null"},
        {"app.info", "{ name: string; version: string; identifier: string }"},
        // Addresses of this computer that phones on the same network can reach.
        {"room.addresses", "{ address: string; interface: string }[]"},
        // Where the room service listens: the join address and the room's code.
        {"room.start", "{ url: string; address: string; port: number; code: string }"},
        {"room.stop", "null"},
        {"room.state", "null"},
        {"room.results", "null"},
        {"room.setMarks", "null"},
        {"room.resume",
         "{ url: string; address: string; port: number; code: string; allowRejoin: boolean; showPictures: "
         "boolean; marks: unknown[] }"},
        {"room.setOptions", "null"},
        {"room.picture", "null"},
        {"room.removeTeam", "null"},
        {"room.renameTeam", "null"},
        {"room.status", kRoomStatus},
        {"room.answers", "{ team: string; number: number; text: string }[]"},
        {"night.journal", "null"},
        {"night.read", "Record<string, unknown> | null"},
        {"night.clear", "null"},
    };
    for (const auto& [name, shape] : results) table.describeResult(name, shape);
}

}  // namespace qv
