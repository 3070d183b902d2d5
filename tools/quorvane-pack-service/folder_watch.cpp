#include "folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <glib-unix.h>

namespace qvsvc {

namespace {
constexpr std::int64_t kLookAgainUs = 1000000;
const char* const kNames[FolderWatch::kFiles] = {"catalogue.json", "releases.json"};
}  // namespace

FolderWatch::~FolderWatch() {
    if (source_) g_source_remove(source_);
    if (fd_ >= 0) ::close(fd_);
}

bool FolderWatch::start(const std::string& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    // Every way a file's content or presence changes: written, replaced by a rename, created,
    // removed, truncated or touched.
    const std::uint32_t mask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd_, folder.c_str(), mask) < 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // Ahead of the connections: an edit reported together with a request is taken first, so
    // the request is answered from the edited file.
    source_ = g_unix_fd_add_full(
        G_PRIORITY_HIGH, fd_, G_IO_IN,
        +[](gint, GIOCondition, gpointer self) -> gboolean {
            auto* watch = static_cast<FolderWatch*>(self);
            watch->takeEvents();
            if (watch->fd_ >= 0) return G_SOURCE_CONTINUE;
            watch->source_ = 0;
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    return true;
}

bool FolderWatch::due(File file, std::int64_t nowUs) const {
    return fd_ < 0 || changed_[file] || nowUs - lookedUs_[file] >= kLookAgainUs;
}

void FolderWatch::lookedAt(File file, std::int64_t nowUs) {
    changed_[file] = false;
    lookedUs_[file] = nowUs;
}

void FolderWatch::takeEvents() {
    if (fd_ < 0) return;
    alignas(inotify_event) char buf[16 * 1024];
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nothing more for now
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + e->len;
            if (e->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                for (bool& c : changed_) c = true;
                if (!(e->mask & IN_Q_OVERFLOW)) {  // the folder itself went: look every time
                    ::close(fd_);
                    fd_ = -1;
                    return;
                }
                continue;
            }
            for (int f = 0; f < kFiles; ++f)
                if (e->len && std::strcmp(e->name, kNames[f]) == 0) changed_[f] = true;
        }
    }
}

}  // namespace qvsvc
