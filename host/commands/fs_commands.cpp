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
#include <random>
#include <system_error>

#include "commands/host_commands.h"
#include "core/atomic_file.h"
#include "core/json_io.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

std::string reason(const std::error_code& ec) {
    std::string m = ec.message();
    if (!m.empty()) m[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(m[0])));
    return m;
}

[[noreturn]] void fail(const std::string& what, const std::string& path, const std::error_code& ec) {
    throw CommandError("Could not " + what + " " + path + ": " + reason(ec) + ".");
}

std::string readWhole(const std::string& path, const std::string& shown) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) fail("read the file", shown, std::make_error_code(std::errc::is_a_directory));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("read the file", shown, std::error_code(errno, std::generic_category()));
    std::string data;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto err = std::error_code(errno, std::generic_category());
            ::close(fd);
            fail("read the file", shown, err);
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

// Writes beside the target and renames over it, so a failed write never leaves half a file. The
// library's writeFileAtomic is not used here: its fixed "<name>.tmp" would be shared by two writes of
// one file running at once on the task pool, and would clobber a user's own "<name>.tmp" in a folder
// they picked.
void writeWhole(const std::string& path, const std::string& shown, std::string_view data) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    fs::path target(path);
    std::string name = ".";
    name += target.filename().string();
    name += ".part-" + std::to_string(rng() % 1000000000);
    std::string tmp = (target.parent_path() / name).string();
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail("write the file", shown, std::error_code(errno, std::generic_category()));
    auto abandon = [&](int error) {
        ::unlink(tmp.c_str());
        fail("write the file", shown, std::error_code(error, std::generic_category()));
    };
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            abandon(error);
        }
        done += static_cast<size_t>(n);
    }
    // The descriptor is closed whether or not the flush worked.
    int synced = ::fsync(fd) == 0 ? 0 : errno;
    int closed = ::close(fd) == 0 ? 0 : errno;
    if (synced || closed) abandon(synced ? synced : closed);
    // Keep the permissions of a file being replaced.
    std::error_code ec;
    auto st = fs::status(target, ec);
    if (!ec && fs::is_regular_file(st)) fs::permissions(tmp, st.permissions(), ec);
    if (::rename(tmp.c_str(), path.c_str()) != 0) abandon(errno);
    // The new name is on disk too once the folder is flushed; the file is already written if not.
    try {
        syncDirectory(target.parent_path());
    } catch (const std::exception&) {
    }
}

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

    const ArgSpec base = optionalArg("baseDir");
    const ArgSpec recursive = optionalArg("recursive", ArgKind::Boolean);

    table.addTask("fs.exists", {"path", base}, [pathOf](const Json& a) -> Json {
        std::error_code ec;
        return fs::exists(fs::symlink_status(pathOf(a, "path"), ec));
    });

    table.addTask("fs.stat", {"path", base}, [pathOf](const Json& a) -> Json {
        std::string shown = a["path"].get<std::string>();
        std::string p = pathOf(a, "path");
        std::error_code ec;
        auto link = fs::symlink_status(p, ec);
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

    table.addTask("fs.writeTextFile", {"path", "contents", base}, [pathOf](const Json& a) -> Json {
        writeWhole(pathOf(a, "path"), a["path"].get<std::string>(), a["contents"].get<std::string>());
        return nullptr;
    });

    table.addTask("fs.writeFile", {"path", "data", base}, [pathOf](const Json& a) -> Json {
        std::string p = pathOf(a, "path");
        auto bytes = decodeBase64(a["data"].get<std::string>());
        if (!bytes) throw CommandError("The data to write is not valid Base64.");
        writeWhole(p, a["path"].get<std::string>(), *bytes);
        return nullptr;
    });

    table.addTask("fs.mkdir", {"path", recursive, base}, [pathOf](const Json& a) -> Json {
        std::string p = pathOf(a, "path");
        std::error_code ec;
        if (optionalBoolArg(a, "recursive", false)) {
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
            auto link = it->symlink_status(e2);
            auto st = it->status(e2);
            Json entry;
            entry["name"] = it->path().filename().string();
            entry["isDirectory"] = fs::is_directory(st);
            entry["isFile"] = fs::is_regular_file(st);
            entry["isSymlink"] = fs::is_symlink(link);
            entries.push_back(std::move(entry));
        }
        if (ec) fail("list the folder", a["path"].get<std::string>(), ec);
        return entries;
    });

    table.addTask("fs.remove", {"path", recursive, base}, [pathOf](const Json& a) -> Json {
        std::string p = pathOf(a, "path");
        std::string shown = a["path"].get<std::string>();
        std::error_code ec;
        auto link = fs::symlink_status(p, ec);
        if (!fs::exists(link)) fail("remove", shown, std::make_error_code(std::errc::no_such_file_or_directory));
        if (fs::is_directory(link) && optionalBoolArg(a, "recursive", false))
            fs::remove_all(p, ec);
        else
            fs::remove(p, ec);
        if (ec) fail("remove", shown, ec);
        return nullptr;
    });

    table.addTask("fs.rename", {"oldPath", "newPath", base}, [pathOf](const Json& a) -> Json {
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
        std::string data = readWhole(from, a["fromPath"].get<std::string>());
        writeWhole(to, a["toPath"].get<std::string>(), data);
        return nullptr;
    });
}

}  // namespace qv
