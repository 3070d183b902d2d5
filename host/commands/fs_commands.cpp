// fs.* operations for the UI. Every path passes the scope check first; a refusal touches nothing.
// They run on the task pool: reading or writing a large file never blocks the window.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "commands/host_commands.h"
#include "core/atomic_file.h"
#include "core/data_root.h"
#include "core/json_io.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// The first letter is lowered because the text follows a colon: "Permission denied" becomes
// "permission denied". The cast is needed since tolower is undefined for negative char values.
std::string reason(const std::error_code& ec) {
    std::string m = ec.message();
    if (!m.empty()) m[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(m[0])));
    return m;
}

// Never returns, so callers need no code after it. The path in the sentence is the one the caller
// hands in, which the commands below take from the request rather than from the scope check.
[[noreturn]] void fail(const std::string& what, const std::string& path, const std::error_code& ec) {
    throw CommandError("Could not " + what + " " + path + ": " + reason(ec) + ".");
}

// Every use walks the checked path from "/" without following a link at any level: the check
// resolved them all, so a link met now was swapped in after it and is refused.
const DataRoot& filesystemRoot() {
    static const DataRoot root("/", false);
    return root;
}

fs::path below(const std::string& path) { return fs::path(path).lexically_relative("/"); }

std::error_code codeOf(const FileError& e) { return std::error_code(e.error, std::generic_category()); }

template <typename F>
auto noFollow(const std::string& shown, const char* what, F&& use) {
    try {
        return use(filesystemRoot());
    } catch (const LinkRefused&) {
        throw CommandError(PathScope::refusal(shown));
    } catch (const FileError& e) {
        fail(what, shown, codeOf(e));
    }
}

std::string readWhole(const std::string& path, const std::string& shown) {
    UniqueFd fd = noFollow(shown, "read the file",
                           [&](const DataRoot& root) { return root.openFile(below(path), O_RDONLY); });
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode))
        fail("read the file", shown, std::make_error_code(std::errc::is_a_directory));
    std::string data;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("read the file", shown, std::error_code(errno, std::generic_category()));
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

// The library's one atomic write (unique temporary name beside the target, flushed, renamed).
void writeWhole(const std::string& path, const std::string& shown, std::string_view data) {
    noFollow(shown, "write the file", [&](const DataRoot& root) {
        if (root.kind(below(path)) == DataRoot::Kind::Folder)
            fail("write the file", shown, std::make_error_code(std::errc::is_a_directory));
        root.writeAtomic(below(path), data);
        return 0;
    });
}

// The file clock's epoch need not be that of the system clock, so the time is converted first; the
// result is milliseconds since 1970.
std::int64_t millis(fs::file_time_type t) {
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

}  // namespace

void registerFileCommands(CommandTable& table, HostContext& ctx) {
    // Every path argument is a required text argument, checked by the table; baseDir is optional.
    auto pathOf = [&ctx](const Json& args, const char* key) {
        return ctx.checkedPath(args[key].get<std::string>(), optionalStringArg(args, "baseDir"));
    };
    auto entryOf = [&ctx](const Json& args, const char* key) {
        return ctx.checkedEntry(args[key].get<std::string>(), optionalStringArg(args, "baseDir"));
    };

    const ArgSpec base = optionalArg("baseDir");
    const ArgSpec recursive = optionalArg("recursive", ArgKind::Boolean);

    table.addTask("fs.exists", {"path", base}, [pathOf](const Json& a) -> Json {
        std::error_code ec;
        return fs::exists(fs::symlink_status(pathOf(a, "path"), ec));
    });

    table.addTask("fs.stat", {"path", base}, [pathOf, entryOf](const Json& a) -> Json {
        std::string shown = a["path"].get<std::string>();
        std::string p = pathOf(a, "path");
        std::error_code ec;
        // Whether the name itself is a link; everything else describes what it leads to.
        auto link = fs::symlink_status(entryOf(a, "path"), ec);
        if (ec) fail("read the status of", shown, ec);
        auto st = fs::status(p, ec);
        if (ec) st = link;
        Json out;
        out["isFile"] = fs::is_regular_file(st);
        out["isDirectory"] = fs::is_directory(st);
        out["isSymlink"] = fs::is_symlink(link);
        std::error_code sizeEc;
        out["size"] = fs::is_regular_file(st) ? static_cast<std::uint64_t>(fs::file_size(p, sizeEc)) : 0;
        std::error_code timeEc;
        auto t = fs::last_write_time(p, timeEc);
        out["mtime"] = timeEc ? Json(nullptr) : Json(millis(t));
        return out;
    });

    table.addTask("fs.readTextFile", {"path", base}, [pathOf](const Json& a) -> Json {
        return readWhole(pathOf(a, "path"), a["path"].get<std::string>());
    });

    table.addTask("fs.readFile", {"path", base}, [pathOf](const Json& a) -> Json {
        return toBase64(readWhole(pathOf(a, "path"), a["path"].get<std::string>()));
    });

    table.addTask("fs.writeTextFile", {"path", "contents", base}, [entryOf](const Json& a) -> Json {
        writeWhole(entryOf(a, "path"), a["path"].get<std::string>(), a["contents"].get<std::string>());
        return nullptr;
    });

    table.addTask("fs.writeFile", {"path", "data", base}, [entryOf](const Json& a) -> Json {
        std::string p = entryOf(a, "path");
        std::string bytes;
        try {
            bytes = fromBase64(a["data"].get<std::string>());
        } catch (const std::exception&) {
            throw CommandError("The data to write is not valid Base64.");
        }
        writeWhole(p, a["path"].get<std::string>(), bytes);
        return nullptr;
    });

    table.addTask("fs.mkdir", {"path", recursive, base}, [entryOf](const Json& a) -> Json {
        std::string p = entryOf(a, "path");
        std::string shown = a["path"].get<std::string>();
        noFollow(shown, "create the folder", [&](const DataRoot& root) {
            fs::path rel = below(p);
            if (optionalBoolArg(a, "recursive", false)) {
                root.folder(rel, true);
            } else {
                UniqueFd parent = root.folder(rel.parent_path());
                if (::mkdirat(parent.get(), rel.filename().c_str(), 0755) != 0)
                    fail("create the folder", shown, std::error_code(errno, std::generic_category()));
            }
            return 0;
        });
        return nullptr;
    });

    table.addTask("fs.readDir", {"path", base}, [pathOf](const Json& a) -> Json {
        std::string p = pathOf(a, "path");
        std::string shown = a["path"].get<std::string>();
        UniqueFd folder =
            noFollow(shown, "list the folder", [&](const DataRoot& root) { return root.folder(below(p)); });
        Json entries = Json::array();
        DIR* dir = ::fdopendir(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
        if (!dir) fail("list the folder", shown, std::error_code(errno, std::generic_category()));
        while (struct dirent* item = ::readdir(dir)) {
            std::string_view name = item->d_name;
            if (name == "." || name == "..") continue;
            struct stat link {
            }, target{};
            if (::fstatat(folder.get(), item->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (::fstatat(folder.get(), item->d_name, &target, 0) != 0) target = link;
            Json entry;
            entry["name"] = std::string(name);
            entry["isDirectory"] = S_ISDIR(target.st_mode);
            entry["isFile"] = S_ISREG(target.st_mode);
            entry["isSymlink"] = S_ISLNK(link.st_mode);
            entries.push_back(std::move(entry));
        }
        ::closedir(dir);
        return entries;
    });

    table.addTask("fs.remove", {"path", recursive, base}, [entryOf](const Json& a) -> Json {
        std::string p = entryOf(a, "path");
        std::string shown = a["path"].get<std::string>();
        noFollow(shown, "remove", [&](const DataRoot& root) {
            fs::path rel = below(p);
            DataRoot::Kind kind = root.kind(rel);
            if (kind == DataRoot::Kind::Missing)
                fail("remove", shown, std::make_error_code(std::errc::no_such_file_or_directory));
            if (kind == DataRoot::Kind::Folder && optionalBoolArg(a, "recursive", false)) {
                root.removeAll(rel);
            } else {
                UniqueFd parent = root.folder(rel.parent_path());
                int flags = kind == DataRoot::Kind::Folder ? AT_REMOVEDIR : 0;
                if (::unlinkat(parent.get(), rel.filename().c_str(), flags) != 0)
                    fail("remove", shown, std::error_code(errno, std::generic_category()));
            }
            return 0;
        });
        return nullptr;
    });

    table.addTask("fs.rename", {"oldPath", "newPath", base}, [entryOf](const Json& a) -> Json {
        std::string from = entryOf(a, "oldPath");
        std::string to = entryOf(a, "newPath");
        noFollow(a["oldPath"].get<std::string>(), "rename", [&](const DataRoot& root) {
            root.rename(below(from), below(to));
            return 0;
        });
        return nullptr;
    });

    table.addTask("fs.copyFile", {"fromPath", "toPath", base}, [pathOf, entryOf](const Json& a) -> Json {
        std::string from = pathOf(a, "fromPath");
        std::string to = entryOf(a, "toPath");
        std::string data = readWhole(from, a["fromPath"].get<std::string>());
        writeWhole(to, a["toPath"].get<std::string>(), data);
        return nullptr;
    });
}

}  // namespace qv
