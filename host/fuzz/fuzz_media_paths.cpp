// Media references and picked file names from anywhere: the stored form and cleaned names keep
// their promises for every input.
#include "core/media_paths.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string stored = sanitizeRelativeMediaPath(text);
    if (!(stored.empty() || stored == text || stored.starts_with("media/"))) std::abort();
    // Sanitising twice changes nothing more for a library reference.
    if (stored.starts_with("media/") && text.find("media/") != std::string::npos &&
        text.find('%') == std::string::npos && sanitizeRelativeMediaPath(stored) != stored)
        std::abort();
    std::string cleaned = cleanMediaFileName(text);
    if (cleaned.empty() && !text.empty()) std::abort();
    for (char c : cleaned) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) std::abort();
    }
    if (cleaned == "." || cleaned == "..") std::abort();
    if (isSafePackId(text) && (text.find('/') != std::string::npos || text.find("..") != std::string::npos))
        std::abort();
    std::string name = exportFileName(text, "id");
    if (!name.ends_with(".qvquiz")) std::abort();
    if (auto url = resolveLibraryMediaUrl("/data", "p", stored)) {
        if (!url->starts_with("asset://localhost/")) std::abort();
    }
    return 0;
}
