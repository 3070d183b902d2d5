#include "core/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw std::runtime_error("Could not " + what + " " + path.string() + ": " + std::strerror(error) + ".");
}

void step(const StepHook& hook, std::string_view name) {
  if (hook) hook(name);
}

void writeAll(int fd, std::string_view data, const fs::path& path) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", path, errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void writeFileWhole(const fs::path& path, std::string_view data, bool sync) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("create", path, errno);
  try {
    writeAll(fd, data, path);
    if (sync && ::fdatasync(fd) != 0) fail("flush", path, errno);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) fail("write", path, errno);
}

std::optional<std::string> readFileWhole(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void syncDirectory(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open folder", folder, errno);
  int rc = ::fsync(fd);
  int error = errno;
  ::close(fd);
  // Some file systems cannot flush a folder; the rename itself is still atomic there.
  if (rc != 0 && error != EINVAL && error != ENOTSUP) fail("flush folder", folder, error);
}

void writeFileAtomic(const fs::path& path, std::string_view data, const StepHook& hook) {
  fs::path tmp = path;
  tmp += ".tmp";
  try {
    writeFileWhole(tmp, data, false);
    step(hook, "tmp-written");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) fail("open", tmp, errno);
    int rc = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (rc != 0) fail("flush", tmp, error);
    step(hook, "tmp-synced");
    // rename() replaces the target in one step: there is never a moment without it.
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail("replace", path, errno);
    step(hook, "renamed");
    syncDirectory(path.parent_path());
    step(hook, "dir-synced");
  } catch (const SimulatedCrash&) {
    throw;
  } catch (...) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw;
  }
}

bool restoreFromBackup(const fs::path& path) {
  fs::path bak = path;
  bak += ".bak";
  if (pathExists(path) || !isRegularFile(bak)) return false;
  std::error_code error;
  fs::rename(bak, path, error);
  return !error;
}

bool pathExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

bool isDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace qv
