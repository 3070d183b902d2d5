#include "core/package_archive.h"

#include "core/atomic_file.h"
#include "core/data_root.h"
#include "core/media_paths.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace fs = std::filesystem;

// ---- entry table ----------------------------------------------------------------------------

void PackageEntries::set(std::string name, std::string data, bool inflated) {
    // Names stay unique: a second set under the same name overwrites the entry in place, keeps its
    // position and clears its tooLarge mark, so a caller that wants the mark kept must set it
    // again.
    auto it = index_.find(name);
    if (it != index_.end()) {
        items_[it->second].data = std::move(data);
        items_[it->second].inflated = inflated;
        items_[it->second].tooLarge = false;
        return;
    }
    // The index takes its copy of the name first, while size() is still the position the new entry
    // will get and before the name is moved away.
    index_.emplace(name, items_.size());
    items_.push_back(PackageEntry{std::move(name), std::move(data), inflated});
}

// The pointer refers into the items_ vector, so an append, an erase or stripPrefix can leave it
// dangling. Look the name up again after such a change.
const PackageEntry* PackageEntries::find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &items_[it->second];
}

bool PackageEntries::erase(std::string_view name) {
    auto it = index_.find(std::string(name));
    if (it == index_.end()) return false;
    // Erasing shifts every later entry down by one, which makes their stored positions stale,
    // hence the full reindex. With entries a, b, c, erasing a moves b from 1 to 0.
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(it->second));
    reindex();
    return true;
}

void PackageEntries::markTooLarge(size_t position) { items_[position].tooLarge = true; }

void PackageEntries::markTooLarge(const PackageEntry* entry) {
    // The position comes from pointer arithmetic, so the entry must belong to this very table.
    // Null is ignored, which lets the result of find be passed straight in.
    if (entry) items_[static_cast<size_t>(entry - items_.data())].tooLarge = true;
}

void PackageEntries::releaseData(std::string_view name) {
    auto it = index_.find(std::string(name));
    // Swapping with an empty string gives the memory back, where clear() could keep the capacity.
    // The entry itself, its position and its flags stay.
    if (it != index_.end()) std::string().swap(items_[it->second].data);
}

// Rebuilds the table through set, so index and positions come out right even when two names become
// equal; the later entry then wins. With the prefix "pack/", "pack/quiz.json" becomes "quiz.json",
// the folder entry "pack/" itself disappears, and names without the prefix are kept as they are.
void PackageEntries::stripPrefix(const std::string& prefix) {
    std::vector<PackageEntry> old = std::move(items_);
    items_.clear();
    index_.clear();
    for (PackageEntry& entry : old) {
        if (entry.name == prefix) continue;
        std::string name =
            entry.name.starts_with(prefix) ? entry.name.substr(prefix.size()) : std::move(entry.name);
        bool tooLarge = entry.tooLarge;
        set(name, std::move(entry.data), entry.inflated);
        // set has just cleared the mark, so it is put back here. This is also why the name was
        // copied into set and not moved.
        if (tooLarge) markTooLarge(find(name));
    }
}

void PackageEntries::reindex() {
    index_.clear();
    // Names are unique in items_, so no emplace is turned away and each entry gets its own
    // position.
    for (size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].name, i);
}

// ---- reading --------------------------------------------------------------------------------

namespace {

struct ZipCloser {
    // Discarding closes the archive without writing anything, which suits reading and also
    // abandons a half-built archive when writeArchive throws.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;
// A source not yet handed to libzip (which frees it once it takes it).
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipSourceHandle = std::unique_ptr<zip_source_t, ZipSourceFree>;
// Ties a zip_error_t to a scope. It cannot be copied, because two holders would both finish the
// same error. text() returns a std::string of its own, since the message libzip hands out belongs
// to the error and ends with it.
struct ZipErrorHolder {
    zip_error_t error;
    ZipErrorHolder() { zip_error_init(&error); }
    explicit ZipErrorHolder(int code) { zip_error_init_with_code(&error, code); }
    ~ZipErrorHolder() { zip_error_fini(&error); }
    ZipErrorHolder(const ZipErrorHolder&) = delete;
    ZipErrorHolder& operator=(const ZipErrorHolder&) = delete;
    std::string text() { return zip_error_strerror(&error); }
};

// Matches anywhere in the path, so "__MACOSX/pack/._quiz.json" goes too. These names are left out
// before the top folder is worked out; otherwise "__MACOSX" would count as a second top folder and
// prevent the stripping.
bool droppedName(std::string_view name) {
    return name.find("__MACOSX") != std::string_view::npos ||
           name.find(".DS_Store") != std::string_view::npos;
}

// Inflates entry `index` into `out`, keeping at most `keep` bytes and reading at most `cap`: an
// entry that is larger is cut there, whatever size its header declares. Answers the number of
// bytes read, which is below `cap` only when the entry was read to its end. The buffer is sized
// once from the declared size; an entry that inflates past what its header declares is damaged
// and refused, so no buffer ever grows by doubling past the limit.
uint64_t inflateEntry(zip_t* archive, zip_uint64_t index, const std::string& name, uint64_t keep,
                      uint64_t cap, std::string& out) {
    ZipFileHandle file(zip_fopen_index(archive, index, 0));
    if (!file) throw LibraryError(zip_strerror(archive));
    zip_stat_t stat;
    zip_stat_init(&stat);
    std::optional<uint64_t> declared;
    if (zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) declared = stat.size;
    // The reservation is limited by keep as well, so a header that declares a huge size cannot
    // make this allocate more than may be kept.
    if (declared) out.reserve(static_cast<size_t>(std::min<uint64_t>(*declared, keep)));
    // Read through one buffer so an entry's string grows only as far as its real size.
    constexpr size_t kChunk = 1 << 18;
    // One 256 KiB buffer per thread, reused for each entry. Its contents are overwritten by the
    // next read, so bytes must be copied out before the loop goes round.
    static thread_local std::string buffer(kChunk, '\0');
    uint64_t read = 0;
    while (read < cap) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, cap - read));
        zip_int64_t n = zip_fread(file.get(), buffer.data(), want);
        if (n < 0) throw LibraryError(zip_file_strerror(file.get()));
        if (n == 0) break;
        // Tested before the bytes are appended, so out never outgrows its reservation when a size
        // is declared.
        if (declared && read + static_cast<uint64_t>(n) > *declared)
            throw LibraryError("The package is damaged: the entry " + name +
                               " is larger than the archive declares.");
        // Beyond keep the bytes are still read and counted but thrown away; that count is how the
        // caller tells an oversized entry from one that merely did not fit the remaining budget.
        if (read < keep)
            out.append(buffer.data(),
                       static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), keep - read)));
        read += static_cast<uint64_t>(n);
    }
    // A header may promise more than the entry holds: give back what the promise reserved.
    if (out.capacity() - out.size() > (1u << 20)) out.shrink_to_fit();
    return read;
}

uint64_t littleEndian(const unsigned char* p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

// The entry count the end records of an archive declare, read from its last bytes (`tail`, which
// ends where the archive ends; `at` reads bytes at an offset, for a ZIP64 record).
std::optional<uint64_t> declaredEntries(std::string_view tail,
                                        const std::function<std::string(uint64_t, size_t)>& at) {
    if (tail.size() < 22) return std::nullopt;
    for (size_t i = tail.size() - 22 + 1; i-- > 0;) {
        const auto* p = reinterpret_cast<const unsigned char*>(tail.data() + i);
        if (p[0] != 'P' || p[1] != 'K' || p[2] != 5 || p[3] != 6) continue;
        uint64_t count = littleEndian(p + 10, 2);
        if (count != 0xFFFF || i < 20) return count;
        const auto* locator = p - 20;
        if (locator[0] != 'P' || locator[1] != 'K' || locator[2] != 6 || locator[3] != 7) return count;
        std::string record = at(littleEndian(locator + 8, 8), 56);
        const auto* r = reinterpret_cast<const unsigned char*>(record.data());
        if (record.size() < 56 || r[0] != 'P' || r[1] != 'K' || r[2] != 6 || r[3] != 6) return count;
        return littleEndian(r + 32, 8);
    }
    return std::nullopt;
}

// Every entry counts, folders included, before the reader builds its table of them: an archive
// of hundreds of thousands of empty folders is refused from its last bytes.
void refuseTooManyEntries(std::optional<uint64_t> declared, const PackageLimits& limits) {
    if (declared && *declared > limits.maxArchiveEntries())
        throw LibraryError("Package exceeds file limit (" + std::to_string(limits.maxEntries) + ").");
}

constexpr size_t kEndRecordsSpan = 22 + 65535;

PackageEntries readArchive(zip_t* archive, const PackageLimits& limits) {
    PackageEntries raw;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    refuseTooManyEntries(count < 0 ? std::nullopt : std::optional<uint64_t>(static_cast<uint64_t>(count)),
                         limits);
    // Enough to know an entry or the total passed its limit, never more.
    const uint64_t cap = limits.maxBytes + 1;
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!rawName) throw LibraryError(zip_strerror(archive));
        std::string name = rawName;
        if (droppedName(name)) continue;
        if (raw.totalExceeded) {
            raw.set(std::move(name), {}, false);
            continue;
        }
        // Bytes are kept only within the total budget; the entry that passes it is read on (and
        // dropped) up to the per-entry cap, so a single oversized entry is still named.
        // A later entry of the same name replaces the earlier one: only the table's copy counts.
        if (const PackageEntry* earlier = raw.find(name)) {
            total -= earlier->data.size();
            raw.releaseData(name);
        }
        std::string data;
        uint64_t read = inflateEntry(archive, static_cast<zip_uint64_t>(i), name, cap - total, cap, data);
        total += data.size();
        bool complete = read < cap && data.size() == read;
        if (total > limits.maxBytes) raw.totalExceeded = true;
        if (read >= cap) {
            raw.set(name, {}, false);
            raw.markTooLarge(raw.find(name));
        } else {
            if (!complete) data.clear();
            raw.set(std::move(name), std::move(data), complete);
        }
    }

    // A package zipped together with its folder: strip that single top folder.
    std::string top;
    bool flatten = true;
    bool anyNested = false;
    for (const PackageEntry& entry : raw.items()) {
        size_t slash = entry.name.find('/');
        if (slash == std::string::npos) {
            if (!entry.data.empty() || !entry.inflated) flatten = false;
            continue;
        }
        std::string segment = entry.name.substr(0, slash);
        if (!anyNested) {
            top = segment;
            anyNested = true;
        } else if (segment != top) {
            flatten = false;
        }
    }
    if (flatten && anyNested) raw.stripPrefix(top + "/");
    return raw;
}

}  // namespace

PackageEntries unpackArchiveFile(const fs::path& file, const PackageLimits& limits,
                                 const fs::path& walkFrom) {
    UniqueFd fd;
    if (walkFrom.empty()) {
        fd.reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    } else {
        try {
            fd = DataRoot(walkFrom, false)
                     .openFile(file.lexically_normal().lexically_relative(walkFrom), O_RDONLY);
        } catch (const FileError& error) {
            errno = error.error;
        }
    }
    if (!fd) throw LibraryError(ZipErrorHolder(errno == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN).text());
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        auto readAt = [&](uint64_t offset, size_t size) {
            std::string out(size, '\0');
            ssize_t n = ::pread(fd.get(), out.data(), size, static_cast<off_t>(offset));
            out.resize(n > 0 ? static_cast<size_t>(n) : 0);
            return out;
        };
        uint64_t size = static_cast<uint64_t>(st.st_size);
        uint64_t from = size > kEndRecordsSpan ? size - kEndRecordsSpan : 0;
        refuseTooManyEntries(declaredEntries(readAt(from, static_cast<size_t>(size - from)), readAt), limits);
    }
    int code = 0;
    ZipHandle archive(zip_fdopen(fd.get(), ZIP_RDONLY, &code));
    if (!archive) throw LibraryError(ZipErrorHolder(code).text());
    fd.release();  // the archive closes it
    return readArchive(archive.get(), limits);
}

PackageEntries unpackArchiveBytes(std::string_view bytes, const PackageLimits& limits) {
    size_t from = bytes.size() > kEndRecordsSpan ? bytes.size() - kEndRecordsSpan : 0;
    refuseTooManyEntries(declaredEntries(bytes.substr(from),
                                         [&](uint64_t offset, size_t size) {
                                             return offset < bytes.size()
                                                        ? std::string(bytes.substr(offset, size))
                                                        : std::string();
                                         }),
                         limits);
    ZipErrorHolder error;
    ZipSourceHandle source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error.error));
    if (!source) throw LibraryError(error.text());
    ZipHandle archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error.error));
    if (!archive) throw LibraryError(error.text());
    source.release();  // the archive owns it now
    return readArchive(archive.get(), limits);
}

// Makes a JSON library message presentable: "[json.exception.type_error.302] type must be string"
// becomes "Type must be string." An empty message stays empty.
std::string jsonErrorText(const std::exception& error) {
    std::string text = error.what();
    if (text.starts_with("[json.exception.")) {
        size_t close = text.find("] ");
        if (close != std::string::npos) text = text.substr(close + 2);
    }
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// A first, light look: it needs both documents to be present and reads the name and id from the
// manifest, without parsing quiz.json. The full rules are in checkPackage.
OpenedPackage openPackage(PackageEntries entries) {
    const PackageEntry* manifest = entries.find("manifest.json");
    const PackageEntry* quiz = entries.find("quiz.json");
    if (!manifest || !quiz) throw LibraryError("Invalid .qvquiz package: Missing manifest.json or quiz.json");
    // Inflation stopped before a document was reached: the package is over the limit.
    if (!manifest->inflated || !quiz->inflated) throw LibraryError("Package exceeds size limit (50MB).");
    // The shape is measured before parsing, so a manifest that does not fit is refused without
    // building its tree.
    if (JsonShape shape = measureJson(manifest->data); shape != JsonShape::Fits)
        throw LibraryError(jsonShapeRefusal(shape, "Invalid package: manifest.json"));
    Json parsed;
    try {
        parsed = parseJson(manifest->data);
    } catch (const std::exception& error) {
        throw LibraryError(jsonErrorText(error));
    }
    const Json* name = member(parsed, "name");
    if (!name || !name->is_string()) throw LibraryError("Invalid manifest: missing name.");
    OpenedPackage opened;
    opened.name = name->get<std::string>();
    const Json* id = member(parsed, "id");
    // The id is optional here: a missing one or one that is not a string becomes null instead of
    // an error.
    opened.id = id && id->is_string() ? *id : Json(nullptr);
    // Moved last, because manifest and quiz point into the table that is given away here.
    opened.entries = std::move(entries);
    return opened;
}

// ---- checks ---------------------------------------------------------------------------------

bool isBuiltInPackId(std::string_view id) { return id == "default" || id == "music" || id == "abc"; }

namespace {

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A name that would not land where it says once written below the pack folder.
bool unsafeEntryName(std::string_view name) {
    std::string lower = lowerAscii(name);
    // ".." is refused anywhere in the name, not only as a whole path segment, so "a..b.png" is
    // turned down too.
    if (lower.find("..") != std::string::npos || lower.starts_with("/") ||
        lower.find('\\') != std::string::npos)
        return true;
    std::string_view path = name;
    // Folder entries end in "/"; that one slash is removed so the containment test sees a plain
    // path.
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return !isContainedRelativePath(path);
}

// Accepts 1 and also 1.0, which JSON may spell as a float, but not 1.5. The finite test is needed
// because infinity equals its own floor.
bool isInteger(const Json& value) {
    if (value.is_number_integer()) return true;
    if (!value.is_number_float()) return false;
    double number = value.get<double>();
    return std::isfinite(number) && std::floor(number) == number;
}

std::string asText(const Json& value) {
    return value.is_string() ? value.get<std::string>() : dumpCompact(value);
}

}  // namespace

CheckedPackage checkPackage(const PackageEntries& entries, const std::optional<std::string>& requestedId,
                            const PackageLimits& limits, bool refuseBuiltInIds) {
    size_t count = 0;
    uint64_t total = 0;
    std::unordered_set<std::string_view> files;
    for (const PackageEntry& entry : entries.items())
        if (!entry.isDirectory()) files.insert(entry.name);
    // An entry below a name that is a file could never be written: refuse it before anything is.
    auto checkInsideFile = [&](const std::string& name) {
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            std::string_view folder(name.data(), slash);
            if (files.count(folder))
                throw LibraryError("Invalid package: the entry " + name + " lies inside the file " +
                                   std::string(folder) + ".");
        }
    };
    for (const PackageEntry& entry : entries.items()) {
        if (entry.isDirectory()) {
            // Folders are recreated on installation, so their names must be safe as well.
            if (unsafeEntryName(entry.name))
                throw LibraryError("Security Error: Invalid path in package - " + entry.name);
            checkInsideFile(entry.name);
            continue;
        }
        if (unsafeEntryName(entry.name) || entry.name.ends_with("/"))
            throw LibraryError("Security Error: Invalid path in package - " + entry.name);
        checkInsideFile(entry.name);
        if (entry.name.starts_with("media/") && !isPackageMediaExtension(entry.name))
            throw LibraryError("Security Error: Unsupported media format - " + entry.name);
        ++count;
        total += entry.data.size();
        if (entry.tooLarge || (entry.inflated && entry.data.size() > limits.maxBytes))
            throw LibraryError("Security Error: File too large - " + entry.name);
    }
    if (count > limits.maxEntries) throw LibraryError("Package exceeds file limit (500).");
    // Folders count too: named ones and every parent an entry's name implies.
    std::unordered_set<std::string_view> folders;
    for (const PackageEntry& entry : entries.items()) {
        std::string_view name = entry.name;
        if (!name.empty() && name.back() == '/') name.remove_suffix(1);
        if (entry.isDirectory()) folders.insert(name);
        for (size_t slash = name.find('/'); slash != std::string_view::npos;
             slash = name.find('/', slash + 1))
            folders.insert(name.substr(0, slash));
        if (folders.size() > limits.maxFolders)
            throw LibraryError("Package exceeds folder limit (" + std::to_string(limits.maxFolders) + ").");
    }
    if (entries.totalExceeded || total > limits.maxBytes)
        throw LibraryError("Package exceeds size limit (50MB).");

    const PackageEntry* quiz = entries.find("quiz.json");
    if (!quiz) throw LibraryError("Invalid package: missing quiz.json.");
    if (JsonShape shape = measureJson(quiz->data); shape != JsonShape::Fits)
        throw LibraryError(jsonShapeRefusal(shape, "Invalid package: quiz.json"));
    Json document;
    if (!tryParseJson(quiz->data, document)) throw LibraryError("Invalid package: quiz.json is malformed.");
    bool documentChanged = false;
    if (!document.is_object()) throw LibraryError("Invalid quiz.json: root must be an object.");
    if (!isNonBlankString(member(document, "name")))
        throw LibraryError("Invalid quiz.json: missing or empty name.");
    Json* questions = document.contains("questions") ? &document["questions"] : nullptr;
    if (!questions || !questions->is_array())
        throw LibraryError("Invalid quiz.json: questions must be an array.");
    for (Json& question : *questions) {
        if (!question.is_object()) throw LibraryError("Invalid question structure.");
        const Json* round = member(question, "round");
        if (!round || !round->is_number() || !(round->get<double>() > 0))
            throw LibraryError("Invalid question round number.");
        const Json* type = member(question, "type");
        std::string typeText = type && type->is_string() ? type->get<std::string>() : "";
        if (typeText != "text" && typeText != "mc" && typeText != "image" && typeText != "music")
            throw LibraryError("Invalid question type: " + (type ? asText(*type) : std::string("undefined")));
        if (question.erase("resolvedMedia") > 0) documentChanged = true;
        const Json* media = member(question, "media");
        bool present = media && !media->is_null() &&
                       !(media->is_string() && media->get<std::string>().empty()) &&
                       !(media->is_boolean() && !media->get<bool>()) &&
                       !(media->is_number() && media->get<double>() == 0);
        if (!present) continue;
        if (!media->is_string()) throw LibraryError("Invalid media path in question: " + asText(*media));
        std::string reference = media->get<std::string>();
        if (reference.find("..") != std::string::npos || reference.starts_with("/"))
            throw LibraryError("Invalid media path in question: " + reference);
        const PackageEntry* file = entries.find(reference);
        if (!file || file->isDirectory()) throw LibraryError("Missing required media file: " + reference);
    }

    const PackageEntry* manifestEntry = entries.find("manifest.json");
    if (manifestEntry)
        if (JsonShape shape = measureJson(manifestEntry->data); shape != JsonShape::Fits)
            throw LibraryError(jsonShapeRefusal(shape, "Invalid package: manifest.json"));
    Json manifest;
    if (!manifestEntry || !tryParseJson(manifestEntry->data, manifest) || !manifest.is_object())
        throw LibraryError("Invalid package: manifest.json is malformed.");
    const Json* formatVersion = member(manifest, "formatVersion");
    if (!formatVersion || !isInteger(*formatVersion))
        throw LibraryError("Invalid manifest: unsupported formatVersion.");
    const Json* type = member(manifest, "type");
    if (!type || !type->is_string() || type->get<std::string>() != "qvquiz")
        throw LibraryError("Invalid manifest: type must be 'qvquiz'.");
    if (!isNonBlankString(member(manifest, "name"))) throw LibraryError("Invalid manifest: missing name.");
    if (!isNonBlankString(member(manifest, "id"))) throw LibraryError("Invalid manifest: missing id.");

    std::string packageId = trim(manifest["id"].get<std::string>());
    if (packageId.find('/') != std::string::npos || packageId.find('\\') != std::string::npos ||
        packageId.find("..") != std::string::npos || !isSafePackId(packageId))
        throw LibraryError("Invalid manifest: illegal characters in ID.");
    if (refuseBuiltInIds && (isBuiltInPackId(packageId) || (requestedId && isBuiltInPackId(*requestedId))))
        throw LibraryError("Official Quorvane packs cannot be imported as editable copies or replaced.");
    return CheckedPackage{std::move(document), documentChanged, std::move(manifest), std::move(packageId)};
}

}  // namespace qv
