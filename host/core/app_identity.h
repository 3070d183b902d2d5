#pragma once
// The product's compiled-in identity.
#include <string_view>

#include "qv_version.h"

namespace qv {

inline constexpr std::string_view kProductName = "Quorvane Trivia";
// CMake's project version, from the configured qv_version.h.
inline constexpr std::string_view kVersion = QV_APP_VERSION;
inline constexpr std::string_view kIdentifier = "com.quorvane.host";

// Build-target values in the lower-case naming the diagnostics record uses.
std::string_view buildPlatform();
std::string_view buildArch();

}  // namespace qv
