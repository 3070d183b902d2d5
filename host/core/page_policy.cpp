#include "core/page_policy.h"

#include "core/url_authority.h"

namespace qv {

std::optional<std::string> packServiceOrigin(std::string_view baseUrl) {
    auto url = parseUrlAuthority(baseUrl);
    if (!url || !url->special || url->host.empty() || url->hasUserInfo) return std::nullopt;
    bool loopback = url->host == "127.0.0.1" || url->host == "localhost" || url->host == "[::1]";
    if (url->scheme != "https" && !(url->scheme == "http" && loopback)) return std::nullopt;
    // The parser serialises the host (lower-case ASCII, dotted IPv4 or bracketed IPv6) and the
    // port (digits); a host with any other character (";" passes the URL parser) could add a
    // directive, so it gives no origin.
    for (char c : url->host) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '[' ||
                     c == ']' || c == ':';
        if (!plain) return std::nullopt;
    }
    return url->scheme + "://" + url->host + (url->port.empty() ? "" : ":" + url->port);
}

std::string contentSecurityPolicy(std::string_view serviceBaseUrl) {
    const std::string own = "quorvane: asset: blob: data:";
    auto origin = packServiceOrigin(serviceBaseUrl);
    const std::string network = origin ? own + " " + *origin : own;
    return "default-src 'none'; script-src quorvane:; style-src quorvane: 'unsafe-inline'; img-src " +
           network + "; media-src " + own + "; font-src quorvane: data:; connect-src " + network +
           "; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace qv
