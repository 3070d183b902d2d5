#pragma once
// The compiled-in permission table: which service operations ("service.operation") the UI of any
// window may call. The host's own snake_case commands are always callable.
#include <string_view>

namespace qv {

bool isOperationGranted(std::string_view name);

// Whether the page of the window with this label may call the operation (the night journal is
// the main window's alone).
bool isGrantedToWindow(std::string_view name, std::string_view windowLabel);

}  // namespace qv
