#include "commands/permissions.h"

#include <array>

namespace qv {

namespace {

// Whole services the UI may use, and single operations of services it may use only in part.
constexpr std::array<std::string_view, 6> kGrantedServices{"fs",    "dialog",  "opener",
                                                           "event", "library", "package"};
constexpr std::array<std::string_view, 10> kGrantedOperations{
    "window.list",     "window.monitors", "window.create",        "window.show",         "window.setFocus",
    "window.navigate", "window.close",    "window.setFullscreen", "window.isFullscreen", "app.info"};

// Services only the main window may use: the night and its room belong to the window that runs it.
constexpr std::array<std::string_view, 2> kMainWindowServices{"room", "night"};

}  // namespace

bool isOperationGranted(std::string_view name) {
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return true;  // host commands
    auto service = name.substr(0, dot);
    for (auto s : kGrantedServices)
        if (s == service) return true;
    for (auto op : kGrantedOperations)
        if (op == name) return true;
    return false;
}

bool isOperationGranted(std::string_view name, std::string_view window) {
    auto dot = name.find('.');
    if (dot != std::string_view::npos) {
        for (auto s : kMainWindowServices)
            if (s == name.substr(0, dot)) return window == "main";
    }
    return isOperationGranted(name);
}

}  // namespace qv
