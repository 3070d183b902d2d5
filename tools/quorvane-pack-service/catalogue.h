#pragma once
// The published catalogue: the file's payload checked entry by entry at start (and whenever the
// file changes), then served with cover paths made absolute against the service's public address.
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qvsvc {

using Json = nlohmann::ordered_json;

struct Catalogue {
    Json payload;                                 // as in the file (schemaVersion 1, packs)
    std::map<std::string, std::string> versions;  // packId -> packVersion
};

// Parses and checks the catalogue text. Throws std::runtime_error whose what() completes the
// sentence "The catalogue file F is not valid: ..." (no final full stop).
Catalogue parseCatalogue(const std::string& text);

// The body served for one public base address (no trailing "/"): cover paths written relative
// to the published folder become absolute addresses under that base.
std::string renderCatalogue(const Catalogue& catalogue, const std::string& publicBase);

// Length in UTF-16 code units, the way the app's page measures texts.
std::size_t utf16Length(const std::string& utf8);

}  // namespace qvsvc
