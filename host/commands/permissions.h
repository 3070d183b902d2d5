#pragma once
// The compiled-in permission table: which service operations ("service.operation") the UI of any
// window may call. The host's own snake_case commands are always callable.
#include <string_view>

namespace qv {

bool isOperationGranted(std::string_view name);

}  // namespace qv
