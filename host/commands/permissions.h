#pragma once
// The compiled-in permission table: which service operations ("service.operation") the UI may
// call. The host's own snake_case commands are always callable. Most services are open to every
// window; the room service (phones) and the night journal only to the main window, which owns
// the night.
#include <string_view>

namespace qv {

bool isOperationGranted(std::string_view name);
// The same for a request from the window labelled `window`.
bool isOperationGranted(std::string_view name, std::string_view window);

}  // namespace qv
