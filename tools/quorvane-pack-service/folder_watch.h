#pragma once
// Tells the service when a published file may have changed, so an answer need not look at the
// file each time. The kernel reports edits in the folder (inotify) as they happen; a file is
// still looked at again once a second whatever it reports, for what it never hears of: an edit
// made over a network file system, or a folder swapped in under the same path by a link.
// Without a watch (none could be made, or the folder went away) every answer looks.
#include <cstdint>
#include <string>

namespace qvsvc {

class FolderWatch {
public:
    // The files the service publishes from its folder's top level.
    enum File { Catalogue, Releases, kFiles };

    FolderWatch() = default;
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Starts watching `folder` from the calling process's GLib main context; false (and every
    // answer looks) when no watch can be made.
    bool start(const std::string& folder);

    // Whether an edit of `file` was reported since it was last looked at. Such a file is read
    // again even when its size and time look the same: a second edit within the file system's
    // clock tick leaves both as they were.
    bool reported(File file) const { return fd_ >= 0 && changed_[file]; }
    // Whether `file` must be looked at now (reported, or a second has passed, or no watch); the
    // caller looks at it and then calls `lookedAt`.
    bool due(File file, std::int64_t nowUs) const;
    void lookedAt(File file, std::int64_t nowUs);

private:
    // Reads what the kernel reported since the last call; run by the main loop.
    void takeEvents();

    int fd_ = -1;
    unsigned source_ = 0;
    bool changed_[kFiles] = {false, false};
    std::int64_t lookedUs_[kFiles] = {0, 0};
};

}  // namespace qvsvc
