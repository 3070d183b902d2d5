/*
 * Declares the window-bound operations from one array of signatures and gives each a handler that
 * only throws. Names and arguments are thus fixed here, and a later handler has to fit them.
 */
#include "commands/shell_services.h"

namespace qv {

void declareShellServices(CommandTable& table) {
    const ArgSpec title = optionalArg("title");
    const ArgSpec filters = optionalArg("filters", ArgKind::Array);
    const ArgSpec defaultPath = optionalArg("defaultPath");
    const ArgSpec payload = optionalArg("payload", ArgKind::Any);
    struct Signature {
        const char* name;
        ArgList args;
    };
    // A bare name such as "label" is an argument the caller must give; optionalArg marks those
    // that may be left out.
    const Signature signatures[] = {
        {"dialog.open",
         {title, filters, defaultPath, optionalArg("multiple", ArgKind::Boolean),
          optionalArg("directory", ArgKind::Boolean)}},
        {"dialog.save", {title, filters, defaultPath}},
        {"dialog.message", {"message", title, optionalArg("kind")}},
        {"window.list", {}},
        {"window.monitors", {}},
        {"window.create",
         {"label", "url", title, optionalArg("width", ArgKind::Number),
          optionalArg("height", ArgKind::Number), optionalArg("resizable", ArgKind::Boolean),
          optionalArg("visible", ArgKind::Boolean), optionalArg("focus", ArgKind::Boolean),
          optionalArg("monitor", ArgKind::Number), optionalArg("fullscreen", ArgKind::Boolean)}},
        {"window.show", {"label"}},
        {"window.setFocus", {"label"}},
        {"window.navigate", {"label", "url"}},
        {"window.close", {"label"}},
        {"window.setFullscreen", {"label", optionalArg("fullscreen", ArgKind::Boolean)}},
        {"window.isFullscreen", {"label"}},
        {"opener.openUrl", {"url"}},
        {"event.emit", {"event", payload}},
        {"event.emitTo", {"target", "event", payload}},
        {"app.info", {}},
    };
    for (const auto& s : signatures) {
        // The handler outlives `signatures`, so it captures its own copy of the name; a reference
        // to `s` would dangle. Calling window.show too early then answers "The operation
        // window.show needs a window of the app."
        std::string name = s.name;
        table.addMain(name, s.args, [name](const Json&) -> Json {
            throw CommandError("The operation " + name + " needs a window of the app.");
        });
    }
}

}  // namespace qv
