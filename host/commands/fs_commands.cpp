// fs.* operations for the UI. Every path passes the scope check first; a refusal touches nothing.
// They run on the task pool: reading or writing a large file never blocks the window.
#include <fcntl.h>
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

std::string readWhole(const std::string& path, const std::string& shown) {
    std::error_code ec;
    // Opening a folder read-only succeeds and the error would come later from read, so folders are
    // turned away up front.
    if (fs::is_directory(path, ec))
        fail("read the file", shown, std::make_error_code(std::errc::is_a_directory));
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) fail("read the file", shown, std::error_code(errno, std::generic_category()));
    std::string data;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the call before it delivered data, so it is simply repeated.
            if (errno == EINTR) continue;
            fail("read the file", shown, std::error_code(errno, std::generic_category()));
        }
        // Zero means end of file; a short read does not, which is why the loop goes on until it
        // sees zero. An empty file gives an empty string.
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

// The library's one atomic write (unique temporary name beside the target, flushed, renamed).
void writeWhole(const std::string& path, const std::string& shown, std::string_view data) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        fail("write the file", shown, std::make_error_code(std::errc::is_a_directory));
    try {
        writeFileAtomic(path, data);
    } catch (const FileError& e) {
        // The errno kept in the FileError becomes the same kind of sentence that a failed read
        // gives.
        fail("write the file", shown, std::error_code(e.error, std::generic_category()));
    }
}

// The file clock's epoch need not be that of the system clock, so the time is converted first; the
// result is milliseconds since 1970.
std::int64_t millis(fs::file_time_type t) {
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

}  // namespace

// The handlers keep a reference to ctx and use it on pool threads, so ctx must outlive the table
// and its running jobs.
void registerFileCommands(CommandTable& table, HostContext& ctx) {
    // Every path argument is a required text argument, checked by the table; baseDir is optional.
    auto pathOf = [&ctx](const Json& args, const char* key) {
        // The lookup by key relies on the table having confirmed that the argument is there and is
        // a string. An absent baseDir is passed on as an empty string.
        return ctx.checkedPath(args[key].get<std::string>(), optionalStringArg(args, "baseDir"));
    };

    const ArgSpec base = optionalArg("baseDir");
    const ArgSpec recursive = optionalArg("recursive", ArgKind::Boolean);

    table.addTask("fs.exists", {"path", base}, [pathOf](const Json& a) -> Json {
        std::error_code ec;
        // The link itself is tested, so a dangling symlink counts as existing. An error while
        // looking reads as false.
        return fs::exists(fs::symlink_status(pathOf(a, "path"), ec));
    });

    table.addTask("fs.stat", {"path", base}, [pathOf](const Json& a) -> Json {
        std::string shown = a["path"].get<std::string>();
        std::string p = pathOf(a, "path");
        std::error_code ec;
        auto link = fs::symlink_status(p, ec);
        if (ec) fail("read the status of", shown, ec);
        auto st = fs::status(p, ec);
        // Following the link fails when it dangles; its own status is then used, which gives
        // isSymlink true with isFile and isDirectory both false. For a working link the two flags
        // describe the target.
        if (ec) st = link;
        Json out;
        out["isFile"] = fs::is_regular_file(st);
        out["isDirectory"] = fs::is_directory(st);
        out["isSymlink"] = fs::is_symlink(link);
        std::error_code sizeEc;
        out["size"] = fs::is_regular_file(st) ? static_cast<std::uint64_t>(fs::file_size(p, sizeEc)) : 0;
        std::error_code timeEc;
        auto t = fs::last_write_time(p, timeEc);
        // An unreadable time is reported as null rather than failing the entire request.
        out["mtime"] = timeEc ? Json(nullptr) : Json(millis(t));
        return out;
    });

    table.addTask("fs.readTextFile", {"path", base}, [pathOf](const Json& a) -> Json {
        return readWhole(pathOf(a, "path"), a["path"].get<std::string>());
    });

    table.addTask("fs.readFile", {"path", base}, [pathOf](const Json& a) -> Json {
        // JSON strings hold text, not arbitrary bytes, so binary content travels as Base64;
        // fs.writeFile expects the same form back.
        return toBase64(readWhole(pathOf(a, "path"), a["path"].get<std::string>()));
    });

    table.addTask("fs.writeTextFile", {"path", "contents", base}, [pathOf](const Json& a) -> Json {
        writeWhole(pathOf(a, "path"), a["path"].get<std::string>(), a["contents"].get<std::string>());
        return nullptr;
    });

    table.addTask("fs.writeFile", {"path", "data", base}, [pathOf](const Json& a) -> Json {
        // The path is checked before the data is decoded, so a refused path is reported first; bad
        // Base64 stops the command before the target is touched.
        std::string p = pathOf(a, "path");
        std::string bytes;
        try {
            bytes = fromBase64(a["data"].get<std::string>());
        } catch (const std::exception&) {
            throw CommandError("The data to write is not valid Base64.");
        }
        writeWhole(p, a["path"].get<std::string>(), bytes);
        return nullptr;
    });

    table.addTask("fs.mkdir", {"path", recursive, base}, [pathOf](const Json& a) -> Json {
        std::string p = pathOf(a, "path");
        std::error_code ec;
        if (optionalBoolArg(a, "recursive", false)) {
            // The two modes treat a folder that already exists differently: the recursive one
            // succeeds, while the plain one gets false without an error code and turns that into
            // "file exists".
            fs::create_directories(p, ec);
        } else if (!fs::create_directory(p, ec) && !ec) {
            ec = std::make_error_code(std::errc::file_exists);
        }
        if (ec) fail("create the folder", a["path"].get<std::string>(), ec);
        return nullptr;
    });

    table.addTask("fs.readDir", {"path", base}, [pathOf](const Json& a) -> Json {
        std::string p = pathOf(a, "path");
        std::error_code ec;
        Json entries = Json::array();
        fs::directory_iterator it(p, ec);
        if (ec) fail("list the folder", a["path"].get<std::string>(), ec);
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) fail("list the folder", a["path"].get<std::string>(), ec);
            std::error_code e2;
            // Errors on a single entry are ignored, so a dangling link or a file deleted during
            // the listing does not fail the rest. A link to a folder reports both isDirectory and
            // isSymlink.
            auto link = it->symlink_status(e2);
            auto st = it->status(e2);
            Json entry;
            entry["name"] = it->path().filename().string();
            entry["isDirectory"] = fs::is_directory(st);
            entry["isFile"] = fs::is_regular_file(st);
            entry["isSymlink"] = fs::is_symlink(link);
            entries.push_back(std::move(entry));
        }
        // A failed increment turns the iterator into the end iterator and leaves the loop, so the
        // error has to be checked again here or a partial list would be returned.
        if (ec) fail("list the folder", a["path"].get<std::string>(), ec);
        return entries;
    });

    table.addTask("fs.remove", {"path", recursive, base}, [pathOf](const Json& a) -> Json {
        std::string p = pathOf(a, "path");
        std::string shown = a["path"].get<std::string>();
        std::error_code ec;
        // The link is examined, not its target: a dangling link can be removed, and a link to a
        // folder is removed as a link, leaving the folder's contents alone even with recursive
        // set.
        auto link = fs::symlink_status(p, ec);
        if (!fs::exists(link))
            fail("remove", shown, std::make_error_code(std::errc::no_such_file_or_directory));
        if (fs::is_directory(link) && optionalBoolArg(a, "recursive", false))
            fs::remove_all(p, ec);
        else
            fs::remove(p, ec);
        if (ec) fail("remove", shown, ec);
        return nullptr;
    });

    table.addTask("fs.rename", {"oldPath", "newPath", base}, [pathOf](const Json& a) -> Json {
        // Both paths are checked before the rename. An existing target file is replaced, and a
        // move to another file system fails, since rename does not copy.
        std::string from = pathOf(a, "oldPath");
        std::string to = pathOf(a, "newPath");
        std::error_code ec;
        fs::rename(from, to, ec);
        if (ec) fail("rename", a["oldPath"].get<std::string>(), ec);
        return nullptr;
    });

    table.addTask("fs.copyFile", {"fromPath", "toPath", base}, [pathOf](const Json& a) -> Json {
        std::string from = pathOf(a, "fromPath");
        std::string to = pathOf(a, "toPath");
        // The source is read completely into memory before writing starts, so a failed read leaves
        // the target as it was. Only the bytes are passed on, not the source's permissions or
        // times.
        std::string data = readWhole(from, a["fromPath"].get<std::string>());
        writeWhole(to, a["toPath"].get<std::string>(), data);
        return nullptr;
    });
}

}  // namespace qv
