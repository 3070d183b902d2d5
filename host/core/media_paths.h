#pragma once
// Media references of stored packs and the names files get when they are copied into a pack.
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The stored, library-relative form of a media reference ("media/..."), or the reference
// unchanged when it is a data:/blob: URI, an absolute path or a web address.
std::string sanitizeRelativeMediaPath(std::string_view reference);

// decodeURIComponent: nullopt for a malformed escape or escaped bytes that are not UTF-8.
// (Encoding as one component is percentEncodeComponent of file_url.h.)
std::optional<std::string> decodeUriComponent(std::string_view text);

// The display URL of a library-relative reference of pack `id`, built from the absolute
// library folder `appDataPath` (whose separator decides the one used): "asset://localhost/"
// and the absolute path encoded as one component. nullopt when no URL can be made.
std::optional<std::string> resolveLibraryMediaUrl(std::string_view appDataPath, std::string_view packId,
                                                  std::string_view reference);

// Every character other than ASCII letters, digits, ".", "_" and "-" becomes "_" (one per UTF-16
// unit, as the UI counts characters). A result made only of dots becomes safe with a leading "_".
std::string cleanMediaFileName(std::string_view name);

// File name of an exported package: the name (or the id when the name is empty), lower-cased,
// only a-z, 0-9, blanks and "-" kept, blank runs turned into one "-", then ".qvquiz".
std::string exportFileName(std::string_view name, std::string_view id);

// True when the extension after the last "." is one a package may carry under media/.
bool isPackageMediaExtension(std::string_view name);

// A pack id that may name a folder: not empty, no "/", "\", "..", NUL, and not ".".
bool isSafePackId(std::string_view id);

// What is wrong with `id` as the Pack ID of a pack being saved, in one sentence; nothing when it
// may be used. Stricter than isSafePackId, which guards the paths of packs already stored: at
// most 64 characters, no "/", "\", ":" or "..", no control characters, no leading dot, no
// trailing dot or blank, and none of the device names Windows reserves (packs travel).
std::optional<std::string> packIdProblem(std::string_view id);

// A library-relative reference that stays inside its pack folder: relative, "/"-separated,
// no "..", "." or empty segments, no "\" or NUL.
bool isContainedRelativePath(std::string_view path);

}  // namespace qv
