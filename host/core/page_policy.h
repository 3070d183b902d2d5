#pragma once
// The Content-Security-Policy every page of the app is served with: scripts only from the app's
// own scheme (never inline), pictures, media and requests only from the app's schemes, blob: and
// data:, and of the network only the pack service the host is configured for (its catalogue,
// covers and update check).
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// "https://host[:port]" of an https address, or "http://host[:port]" of an http address on a
// loopback host (127.0.0.1, localhost, [::1]); nothing for any other address.
std::optional<std::string> packServiceOrigin(std::string_view baseUrl);

// The policy for pages of an app whose pack service is `serviceBaseUrl` (as server_url() answers).
std::string contentSecurityPolicy(std::string_view serviceBaseUrl);

}  // namespace qv
