#include "core/link_rules.h"

#include <string>

#include "core/url_authority.h"

namespace qv {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The host text as written in an address already known to start with "https://".
std::string_view writtenHost(std::string_view raw) {
    std::string_view authority = raw.substr(8);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

}  // namespace

bool isTrustedLink(std::string_view raw, std::string_view trustedDomain) {
    if (trustedDomain.empty()) return false;
    auto url = parseUrlAuthority(raw);
    if (!url || url->scheme != "https" || url->host.empty()) return false;
    const std::string& host = url->host;
    bool trusted = host == trustedDomain || (host.size() > trustedDomain.size() + 1 &&
                                             host.compare(host.size() - trustedDomain.size(),
                                                          trustedDomain.size(), trustedDomain) == 0 &&
                                             host[host.size() - trustedDomain.size() - 1] == '.');
    if (!trusted) return false;

    // The text goes to the system's handler as written, and not every program reads it by the URL
    // standard: refuse what other parsers could take for another host. That is controls and
    // spaces anywhere (the standard drops tabs and newlines, others split there), backslashes
    // (path separators here, user information elsewhere), anything but exactly two slashes after
    // the scheme, more than one "@", and a host not written in its plain form (percent-encoded,
    // non-ASCII, short or numeric IPv4 forms).
    for (char c : raw)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '\\') return false;
    if (raw.size() < 8 || lowered(raw.substr(0, 8)) != "https://") return false;
    std::string_view authority = raw.substr(8);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != authority.rfind('@')) return false;
    return lowered(writtenHost(raw)) == host;
}

}  // namespace qv
