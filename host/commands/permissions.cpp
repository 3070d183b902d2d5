#include "commands/permissions.h"

#include <array>

namespace qv {

namespace {

// Whole services the main window may use, and single operations of services it may use only in
// part. The room service (phones) and the night journal too: the main window owns the night.
constexpr std::array<std::string_view, 8> kMainServices{"fs",      "dialog",  "opener", "event",
                                                        "library", "package", "room",   "night"};
constexpr std::array<std::string_view, 10> kMainOperations{
    "window.list",     "window.monitors", "window.create",        "window.show",         "window.setFocus",
    "window.navigate", "window.close",    "window.setFullscreen", "window.isFullscreen", "app.info"};

enum class Scope { Any, OwnWindow };

struct Grant {
    std::string_view name;
    Scope scope;
};

// The audience looks for the main window on every heartbeat and closes itself when it is gone.
constexpr std::array<Grant, 2> kAudienceGrants{
    {{"window.list", Scope::Any}, {"window.close", Scope::OwnWindow}}};
constexpr std::array<Grant, 2> kPrintGrants{{{"print_pdf", Scope::Any}, {"close_print_window", Scope::Any}}};

bool mainGrants(std::string_view name) {
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return true;  // the host's own commands
    auto service = name.substr(0, dot);
    for (auto s : kMainServices)
        if (s == service) return true;
    for (auto op : kMainOperations)
        if (op == name) return true;
    return false;
}

template <std::size_t N>
bool listed(const std::array<Grant, N>& grants, std::string_view window, std::string_view name,
            const nlohmann::ordered_json& args) {
    for (const auto& g : grants) {
        if (g.name != name) continue;
        if (g.scope == Scope::Any) return true;
        auto label = args.is_object() ? args.find("label") : args.end();
        return label != args.end() && label->is_string() && label->get<std::string>() == window;
    }
    return false;
}

}  // namespace

bool isOperationGranted(std::string_view window, std::string_view name, const nlohmann::ordered_json& args) {
    if (window == kMainWindow) return mainGrants(name);
    if (window == kAudienceWindow) return listed(kAudienceGrants, window, name, args);
    if (window == kPrintWindow) return listed(kPrintGrants, window, name, args);
    return false;
}

}  // namespace qv
