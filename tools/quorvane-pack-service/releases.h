#pragma once
// The application releases the service announces, from "releases.json" in the published folder:
//   {"releases": [{"platform": "linux", "arch": "x86_64", "version": "1.0.5", "required": false,
//                  "title": "...", "downloadPageUrl": "https://..."}]}
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvsvc {

struct Release {
    std::string platform, arch, version, title, downloadPageUrl;
    bool required = false;
};

// Throws std::runtime_error completing "The releases file F is not valid: ..." (no full stop).
std::vector<Release> parseReleases(const std::string& text);

// Three dot-separated numbers with an optional pre-release label after "-".
bool isReleaseVersion(const std::string& v);
// <0, 0, >0 like strcmp; a pre-release sorts before its release. Both must be release versions.
int compareVersions(const std::string& a, const std::string& b);

// The answer for one target and running version: the newest release of the target, whether it
// is newer than the running one, and required when any newer release of the target is required.
nlohmann::ordered_json latestReleaseAnswer(const std::vector<Release>& releases, const std::string& platform,
                                           const std::string& arch, const std::string& currentVersion);

}  // namespace qvsvc
