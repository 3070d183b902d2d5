/*
 * Turns the text of a release list into checked Release records, and picks from such records the
 * answer for one target and running version. parseReleases stops at the first bad entry, so a
 * caller gets the whole list or an exception. Its version check is what lets compareVersions split
 * those strings later without testing them again. latestReleaseAnswer hands the running version
 * straight to compareVersions, so that string must already satisfy isReleaseVersion.
 */
#include "releases.h"

#include <regex>
#include <stdexcept>

namespace qvsvc {

namespace {

struct Parsed {
    unsigned long long n[3];
    std::string label;
};

// Each number ends at the first non-digit, whatever it is, and std::stoull throws when a piece is
// empty. "1.0.5-rc.2" gives n = 1, 0, 5 and label "rc.2"; the label starts after the first dash,
// so later dashes stay in it.
Parsed parse(const std::string& v) {
    Parsed p{};
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t end = v.find_first_not_of("0123456789", pos);
        p.n[i] = std::stoull(v.substr(pos, end - pos));
        pos = end == std::string::npos ? v.size() : end + 1;
    }
    auto dash = v.find('-');
    if (dash != std::string::npos) p.label = v.substr(dash + 1);
    return p;
}

}  // namespace

bool isReleaseVersion(const std::string& v) {
    // Nine digits at most keep each number far inside unsigned long long. A dash must be followed
    // by at least one character, so an empty label in parse means there was no dash.
    static const std::regex rule(R"(^\d{1,9}\.\d{1,9}\.\d{1,9}(?:-[0-9A-Za-z.-]+)?$)");
    return std::regex_match(v, rule);
}

int compareVersions(const std::string& a, const std::string& b) {
    Parsed x = parse(a), y = parse(b);
    // Compared as numbers, so 1.0.10 is newer than 1.0.9, which a text comparison would reverse.
    for (int i = 0; i < 3; ++i)
        if (x.n[i] != y.n[i]) return x.n[i] < y.n[i] ? -1 : 1;
    if (x.label == y.label) return 0;
    if (x.label.empty()) return 1;
    if (y.label.empty()) return -1;
    return x.label < y.label ? -1 : 1;
}

std::vector<Release> parseReleases(const std::string& text) {
    // The false argument makes a syntax error come back as a discarded value instead of nlohmann's
    // own exception, so the message stays ours.
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) throw std::runtime_error("it is not JSON");
    if (!doc.is_object() || !doc.contains("releases") || !doc["releases"].is_array())
        throw std::runtime_error("it needs a list named releases");
    std::vector<Release> out;
    for (std::size_t i = 0; i < doc["releases"].size(); ++i) {
        const auto& r = doc["releases"][i];
        std::string who = "release " + std::to_string(i + 1);
        if (!r.is_object()) throw std::runtime_error(who + " is not an object");
        Release rel;
        for (auto [key, field] : {std::pair{"platform", &rel.platform},
                                  {"arch", &rel.arch},
                                  {"version", &rel.version},
                                  {"title", &rel.title},
                                  {"downloadPageUrl", &rel.downloadPageUrl}}) {
            if (!r.contains(key) || !r[key].is_string() || r[key].get<std::string>().empty())
                throw std::runtime_error(who + " needs " + key + " as a text");
            *field = r[key].get<std::string>();
        }
        if (!isReleaseVersion(rel.version))
            throw std::runtime_error(who + " needs a version of three numbers such as 1.0.5");
        if (rel.downloadPageUrl.rfind("https://", 0) != 0)
            throw std::runtime_error(who + " needs downloadPageUrl as an https address");
        if (r.contains("required") && !r["required"].is_boolean())
            throw std::runtime_error(who + " needs required as true or false");
        // The type test above has to come first, because value() throws on a member of another
        // type; the default covers only a missing one.
        rel.required = r.value("required", false);
        out.push_back(std::move(rel));
    }
    return out;
}

nlohmann::ordered_json latestReleaseAnswer(const std::vector<Release>& releases, const std::string& platform,
                                           const std::string& arch, const std::string& current) {
    const Release* latest = nullptr;
    bool required = false;
    for (const auto& r : releases) {
        if (r.platform != platform || r.arch != arch) continue;
        // The strict comparison keeps the earlier entry when two have equal versions.
        if (!latest || compareVersions(r.version, latest->version) > 0) latest = &r;
        // Looks at every newer release, not just the latest: running 1.0.0 with 1.0.1 required and
        // 1.0.2 optional offers 1.0.2 as required.
        if (r.required && compareVersions(r.version, current) > 0) required = true;
    }
    bool newer = latest && compareVersions(latest->version, current) > 0;
    nlohmann::ordered_json answer;
    answer["updateAvailable"] = newer;
    answer["latestVersion"] = latest ? latest->version : current;
    answer["required"] = newer && required;
    answer["title"] = newer ? latest->title : "";
    answer["downloadPageUrl"] = newer ? latest->downloadPageUrl : "";
    return answer;
}

}  // namespace qvsvc
