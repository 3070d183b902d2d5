#pragma once
// The scheme and authority of an address as a browser's URL parser reads them, for special
// schemes (http, https, ws, wss, ftp, file): no paths, queries or fragments are kept. Link checks
// rely on it because the browser that finally opens a link reads the address the same way.
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct UrlAuthority {
    std::string scheme;    // lower case, without the ":"
    bool special = false;  // false: a scheme whose authority is not read here (host stays empty)
    std::string host;      // serialised: lower-case ASCII domain, dotted IPv4 or "[...]" IPv6
    std::string port;      // "" for none or the scheme's default port
    bool hasUserInfo = false;
};

// Parses `input` as an absolute address, or against `base` when given. Nothing when the parser
// fails.
std::optional<UrlAuthority> parseUrlAuthority(std::string_view input,
                                              const std::optional<UrlAuthority>& base = {});

// The host parser of special schemes (percent-decoding, domain to ASCII, IPv4 and IPv6 forms).
std::optional<std::string> parseSpecialHost(std::string_view input);

// Domain to ASCII with the URL standard's processing (UTS #46, non-transitional).
std::optional<std::string> domainToAscii(std::string_view domain);

}  // namespace qv
