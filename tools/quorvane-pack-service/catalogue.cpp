#include "catalogue.h"

#include <cctype>
#include <cstring>
#include <set>
#include <stdexcept>

#include "core/pack_download.h"

namespace qvsvc {

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of longer UTF-8 characters stay
// intact.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// The limit counts UTF-16 units, not bytes: "é" takes two bytes but uses up one.
bool isText(const Json& v, std::size_t max) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    return !blank(s) && utf16Length(s) <= max;
}

bool isPositiveInteger(const Json& v) {
    if (v.is_number_integer()) return v.get<long long>() > 0;
    // JSON may write a whole number as 12.0, which parses as a float. It is accepted, while 12.5
    // becomes 12 on the way through the integer and no longer compares equal.
    if (v.is_number_float()) {
        double d = v.get<double>();
        return d > 0 && d == static_cast<double>(static_cast<long long>(d));
    }
    return false;
}

// The host of an absolute https address, lower-cased, or nothing.
std::optional<std::string> httpsHost(const std::string& url) {
    if (lower(url.substr(0, 8)) != "https://") return std::nullopt;
    std::string rest = url.substr(8);
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority;
    // The colons of a bracketed IPv6 address are not port separators, so the text is kept up to
    // "]". Without a closing bracket, npos + 1 is 0 and the host comes out empty, hence refused.
    if (!host.empty() && host[0] == '[') {
        host = host.substr(0, host.find(']') + 1);
    } else if (auto colon = host.find(':'); colon != std::string::npos) {
        host = host.substr(0, colon);
    }
    if (host.empty()) return std::nullopt;
    return lower(host);
}

// A cover written as a path inside the published folder ("covers/x.png"): segments of unreserved
// URL characters joined by single "/", none of them "..".
bool isRelativeCover(const std::string& s) {
    if (s.empty() || s.front() == '/' || s.back() == '/' || s.find("//") != std::string::npos) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr("._~-/", c) == nullptr) return false;
    return s.find("..") == std::string::npos;
}

// YYYY-MM-DD, optionally followed by Thh:mm[:ss[.fraction]] and Z or an offset +hh:mm.
bool isDateTime(const std::string& s) {
    std::size_t i = 0;
    auto digits = [&](std::size_t n) {
        for (std::size_t k = 0; k < n; ++k, ++i)
            if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        return true;
    };
    auto take = [&](char c) {
        if (i < s.size() && s[i] == c) return ++i, true;
        return false;
    };
    if (!(digits(4) && take('-') && digits(2) && take('-') && digits(2))) return false;
    if (i < s.size()) {
        if (!(take('T') && digits(2) && take(':') && digits(2))) return false;
        if (take(':')) {
            if (!digits(2)) return false;
            if (take('.')) {
                std::size_t start = i;
                while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                if (i == start || i - start > 9) return false;
            }
        }
        if (!take('Z') && i < s.size()) {
            if (!(take('+') || take('-')) || !digits(2) || !take(':') || !digits(2)) return false;
        }
        if (i != s.size()) return false;
    }
    int month = std::stoi(s.substr(5, 2)), day = std::stoi(s.substr(8, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    if (s.size() > 10) {
        int hour = std::stoi(s.substr(11, 2)), minute = std::stoi(s.substr(14, 2));
        if (hour > 23 || minute > 59) return false;
    }
    return true;
}

// Takes the zero-based index and counts from one for the reader: index 0 with id "my-pack" begins
// "entry 1 (my-pack)". It does not return, so the checks after a call may rely on the tested
// value.
[[noreturn]] void bad(std::size_t index, const std::string& id, const std::string& what) {
    std::string who = "entry " + std::to_string(index + 1);
    if (!id.empty()) who += " (" + id + ")";
    throw std::runtime_error(who + " " + what);
}

}  // namespace

// Adds units at lead bytes only. A plain letter, a two-byte "é" and a four-byte emoji are 7 bytes
// but 1 + 1 + 2 = 4 units.
std::size_t utf16Length(const std::string& s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        n += (c >= 0xF0) ? 2 : 1;          // four-byte sequences are surrogate pairs
    }
    return n;
}

Catalogue parseCatalogue(const std::string& text) {
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::exception&) {
        throw std::runtime_error("it is not JSON");
    }
    if (!doc.is_object()) throw std::runtime_error("it must hold one JSON object");
    const Json* version = doc.contains("schemaVersion") ? &doc["schemaVersion"] : nullptr;
    if (!version || !version->is_number() || version->get<double>() != 1)
        throw std::runtime_error("schemaVersion must be 1");
    if (!doc.contains("packs") || !doc["packs"].is_array()) throw std::runtime_error("packs must be a list");

    static const std::pair<const char*, std::size_t> texts[] = {{"packVersion", 80},   {"name", 160},
                                                                {"description", 2000}, {"author", 120},
                                                                {"category", 80},      {"difficulty", 40}};

    Catalogue out;
    std::set<std::string> seen;
    const Json& packs = doc["packs"];
    for (std::size_t i = 0; i < packs.size(); ++i) {
        const Json& e = packs[i];
        if (!e.is_object()) bad(i, "", "is not an object");
        std::string id =
            e.contains("packId") && e["packId"].is_string() ? e["packId"].get<std::string>() : "";
        if (!qv::is_safe_pack_id(id))  // lower-case words joined by single hyphens, 1 to 64 bytes
            bad(i, id, "needs a packId of lower-case words joined by single hyphens, at most 64 characters");
        if (!seen.insert(id).second) bad(i, id, "repeats a packId listed before");
        for (const auto& [key, max] : texts)
            if (!e.contains(key) || !isText(e[key], max))
                bad(i, id,
                    std::string("needs ") + key + " as a text of at most " + std::to_string(max) +
                        " characters");
        // The download names its file after this version, so it must fit that header's rule too.
        if (!qv::isSafePackVersion(e["packVersion"].get<std::string>()))
            bad(i, id, "needs a packVersion of 1 to 40 letters, digits, \".\", \"_\" or \"-\"");
        for (const char* key : {"audience", "tags"}) {
            if (!e.contains(key) || !e[key].is_array())
                bad(i, id, std::string("needs ") + key + " as a list of texts");
            for (const auto& t : e[key])
                if (!isText(t, 80))
                    bad(i, id,
                        std::string("needs every ") + key + " item as a text of at most 80 characters");
        }
        for (const char* key : {"questionCount", "roundCount"})
            if (!e.contains(key) || !isPositiveInteger(e[key]))
                bad(i, id, std::string("needs ") + key + " as a whole number greater than 0");
        if (!e.contains("coverUrl") || !e["coverUrl"].is_string() ||
            !(isRelativeCover(e["coverUrl"].get<std::string>()) ||
              httpsHost(e["coverUrl"].get<std::string>())))
            bad(i, id, "needs coverUrl as a path inside the published folder or an https address");
        auto etsy = e.contains("etsyUrl") && e["etsyUrl"].is_string()
                        ? httpsHost(e["etsyUrl"].get<std::string>())
                        : std::nullopt;
        if (!etsy || !(*etsy == "etsy.com" || (etsy->size() > 9 && etsy->ends_with(".etsy.com"))))
            bad(i, id, "needs etsyUrl as an https address on etsy.com");
        if (!e.contains("isFeatured") || !e["isFeatured"].is_boolean())
            bad(i, id, "needs isFeatured as true or false");
        const Json* rank = e.contains("featuredRank") ? &e["featuredRank"] : nullptr;
        if (e["isFeatured"].get<bool>()) {
            if (!rank || !isPositiveInteger(*rank))
                bad(i, id, "is featured and needs a featuredRank greater than 0");
        } else if (!rank || !rank->is_null()) {
            bad(i, id, "is not featured and needs a featuredRank of null");
        }
        if (!e.contains("publishedAt") || !e["publishedAt"].is_string() ||
            !isDateTime(e["publishedAt"].get<std::string>()))
            bad(i, id, "needs publishedAt as a date and time such as 2026-03-01T18:00:00Z");
        out.versions[id] = e["packVersion"].get<std::string>();
    }
    out.payload = std::move(doc);
    return out;
}

std::string renderCatalogue(const Catalogue& catalogue, const std::string& publicBase) {
    // Works on a copy, so the shared catalogue keeps its relative paths and can be rendered again
    // for another base.
    Json body = catalogue.payload;
    for (auto& e : body["packs"]) {
        const std::string cover = e["coverUrl"].get<std::string>();
        if (isRelativeCover(cover)) e["coverUrl"] = publicBase + "/" + cover;
    }
    // Invalid UTF-8 is replaced instead of making dump throw.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qvsvc
