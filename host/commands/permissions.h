#pragma once
// The compiled-in permission table: which commands the page of each window may call, by the
// window's label. The main window may call the host's own commands and the services the UI uses;
// the audience window only what it needs to follow the main window; the print window only
// printing. A window of any other label may call nothing.
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kAudienceWindow = "audience";
inline constexpr std::string_view kPrintWindow = "print-preview";

// Whether `window`'s page may call `name` with `args`. Some operations are granted only on the
// caller's own window (their "label" argument must name it).
bool isOperationGranted(std::string_view window, std::string_view name, const nlohmann::ordered_json& args);

}  // namespace qv
