#pragma once
// Which addresses the link commands hand to the system browser: https on a trusted domain or one
// of its sub-domains, written so that every URL parser reads the same host out of it.
#include <string_view>

namespace qv {

// True when `raw` may be opened for `trustedDomain` (lower-case ASCII, e.g. "etsy.com").
bool isTrustedLink(std::string_view raw, std::string_view trustedDomain);

}  // namespace qv
