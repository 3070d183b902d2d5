#pragma once
// Address building for local files: file:// addresses of opened documents, asset:// addresses the
// UI loads library media from, and the MIME types both schemes answer with.
#include <optional>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kAssetUrlPrefix = "asset://localhost/";
inline constexpr std::string_view kAppUrlPrefix = "quorvane://localhost/";

// Percent-encodes every byte except those encodeURIComponent leaves alone, so the native side and
// QuorvaneHost.convertFileSrc build the same address.
std::string percentEncodeComponent(std::string_view text);

// The one percent-decoder of the host: decodes %XX escapes (either letter case) into bytes;
// nothing when an escape is malformed, or decodes to a NUL byte unless `allowNul` (paths never hold
// one). decodeUriComponent (media_paths.h) adds the UTF-8 check of the web's decodeURIComponent.
std::optional<std::string> percentDecode(std::string_view text, bool allowNul = false);

// "file://" + the absolute path with the escapes GLib uses (blank as "%20"; "/" and sub-delimiters
// kept), so a file:// address reads the same whichever side built it.
std::string fileUrlForPath(std::string_view absolutePath);

// "asset://localhost/" + the absolute path encoded as one component.
std::string assetUrlForPath(std::string_view absolutePath);

// The absolute path an asset:// address names; nothing for another host, a malformed escape or a
// path that is not absolute.
std::optional<std::string> pathFromAssetUrl(std::string_view url);

// The resource path a quorvane:// address names ("quorvane-trivia.html", "assets/js/x.js"), without
// query or fragment; nothing for another host or a path that climbs out with "..".
std::optional<std::string> resourcePathFromAppUrl(std::string_view url);

// MIME type by file extension (letter case ignored); "application/octet-stream" when unknown.
std::string mimeTypeForPath(std::string_view path);

}  // namespace qv
