/*
 * Chooses platform and architecture names from compiler macros, so they describe the build target,
 * not the machine it runs on.
 */
#include "core/app_identity.h"

namespace qv {

std::string_view buildPlatform() {
#if defined(__APPLE__)
    return "macos";
#elif defined(_WIN32)
    return "windows";
#else
    return "linux";
#endif
}

std::string_view buildArch() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#else
    return "unknown";
#endif
}

}  // namespace qv
