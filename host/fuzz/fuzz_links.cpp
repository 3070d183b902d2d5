// Addresses from anywhere: the link rule only ever accepts https addresses on the trusted domain,
// and a host the parser produced reads back as itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/link_rules.h"
#include "core/url_authority.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    std::string text(reinterpret_cast<const char*>(data), size);
    auto url = parseUrlAuthority(text);
    if (url && url->special && !url->host.empty()) {
        auto again = parseSpecialHost(url->host);
        if (!again || *again != url->host) std::abort();
    }
    if (isTrustedLink(text, "etsy.com")) {
        if (!url || url->scheme != "https") std::abort();
        const std::string& h = url->host;
        if (h != "etsy.com" && !(h.size() > 9 && h.compare(h.size() - 9, 9, ".etsy.com") == 0)) std::abort();
        for (char c : text)
            if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') std::abort();
    }
    return 0;
}
