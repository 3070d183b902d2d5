#pragma once
// The product's compiled-in identity.
#include <string_view>

namespace qv {

inline constexpr std::string_view kProductName = "Quorvane Trivia";
#ifndef QV_APP_VERSION
#error "QV_APP_VERSION comes from the CMake project version"
#endif
inline constexpr std::string_view kVersion = QV_APP_VERSION;
inline constexpr std::string_view kIdentifier = "com.quorvane.host";

// Build-target values in the lower-case naming the diagnostics record uses.
std::string_view buildPlatform();
std::string_view buildArch();

}  // namespace qv
