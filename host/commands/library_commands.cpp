// library.* and package.* over the library engine. Every handler runs on the serial library
// worker, so operations never overlap and one change never overwrites another's registry update.
//
// Bytes of picked files may cross as Base64 ({name, data}); the UI should prefer {name, path}
// for files the user picked in a dialog or dropped, or that the page streamed into the staging
// folder: the path must be in the host's scope and the engine reads it here, so large clips
// never travel through JSON. Packages are opened
// natively into a pending table (package.open answers a handle) and installed from it.
#include "commands/library_commands.h"

#include "core/data_root.h"
#include "core/library_store.h"
#include "core/pack_download.h"

#include <atomic>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace qv {

namespace {

// Pending packages waiting for their installation, by handle. A few at most: the oldest go
// first so an import the UI abandoned cannot keep its bytes forever.
class PendingPackages {
public:
    std::string add(PackageEntries entries) {
        std::lock_guard lock(mutex_);
        std::string handle = "pkg-" + std::to_string(++counter_);
        pending_.push_back({handle, std::make_shared<PackageEntries>(std::move(entries))});
        while (pending_.size() > kMaxPending) pending_.pop_front();
        return handle;
    }
    std::shared_ptr<PackageEntries> find(const std::string& handle) {
        std::lock_guard lock(mutex_);
        for (auto& item : pending_)
            if (item.handle == handle) return item.entries;
        return nullptr;
    }
    bool discard(const std::string& handle) {
        std::lock_guard lock(mutex_);
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->handle == handle) {
                pending_.erase(it);
                return true;
            }
        }
        return false;
    }

private:
    static constexpr size_t kMaxPending = 4;
    struct Item {
        std::string handle;
        std::shared_ptr<PackageEntries> entries;
    };
    std::mutex mutex_;
    std::deque<Item> pending_;
    uint64_t counter_ = 0;
};

struct LibraryService {
    explicit LibraryService(HostContext& context) : ctx(context) {}

    LibraryStore& store() {
        if (!store_) {
            if (ctx.localDataDir.empty())
                throw CommandError(ctx.localDataDirError.empty() ? "The local data folder could not be found."
                                                                 : ctx.localDataDirError);
            LibraryOptions options;
            options.displayRoot = ctx.localDataDir;
            options.pool = &ctx.tasks();
            options.log = [](std::string_view line) { std::cerr << "library: " << line << '\n'; };
            options.readPickedFile = [this](const std::string& path) {
                std::string checked = ctx.checkedPath(path);
                std::optional<std::string> bytes;
                try {
                    // Walked without following links: the check above resolved them all.
                    bytes = readFileWhole(checked, "/");
                } catch (const LinkRefused&) {
                    throw CommandError(PathScope::refusal(path));
                }
                if (!bytes) throw CommandError("Could not read the picked file " + path + ".");
                return *bytes;
            };
            store_ = std::make_unique<LibraryStore>(ctx.localDataDir, std::move(options));
        }
        return *store_;
    }

    HostContext& ctx;
    PendingPackages pending;
    std::atomic<bool> stagingPruned{false};

private:
    std::unique_ptr<LibraryStore> store_;
};

constexpr const char* kDraftFile = "studio-draft.json";

// Engine failures become the one sentence the page shows.
template <typename F>
Json guarded(std::string_view doing, F&& run) {
    try {
        return run();
    } catch (const CommandError&) {
        throw;
    } catch (const std::exception& error) {
        throw CommandError(plainFailure(doing, error));
    }
}

// Paths of the picked files of a save request that lie in the staging folder.
std::vector<std::string> stagedFilesOf(const MediaStaging& staging, const Json& pack) {
    std::vector<std::string> paths;
    auto note = [&](const Json& file) {
        if (!file.is_object()) return;
        auto path = file.find("path");
        if (path != file.end() && path->is_string() && staging.holds(path->get<std::string>()))
            paths.push_back(path->get<std::string>());
    };
    if (auto cover = pack.find("_tempCoverFile"); cover != pack.end()) note(*cover);
    if (auto questions = pack.find("questions"); questions != pack.end() && questions->is_array()) {
        for (const Json& question : *questions) {
            if (!question.is_object()) continue;
            if (auto file = question.find("_tempFile"); file != question.end()) note(*file);
        }
    }
    return paths;
}

std::optional<std::string> optionalString(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw CommandError(std::string("The argument ") + key + " must be text.");
    return it->get<std::string>();
}

}  // namespace

std::string plainFailure(std::string_view doing, const std::exception& failure) {
    int code = 0;
    if (const auto* file = dynamic_cast<const FileError*>(&failure)) {
        code = file->error;
    } else if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
        code = system->code().value();
    } else if (dynamic_cast<const LibraryError*>(&failure) || dynamic_cast<const LinkRefused*>(&failure) ||
               dynamic_cast<const StagingError*>(&failure)) {
        return failure.what();
    }
    // The technical detail stays in the log.
    std::cerr << "library: " << doing << ": " << failure.what() << '\n';
    if (code == 0) return std::string(doing) + "; try again.";
    return std::string(doing) + ": " + plainCause(code);
}

void registerLibraryCommands(CommandTable& table, HostContext& ctx) {
    auto service = std::make_shared<LibraryService>(ctx);

    // Creates "quizzes" and finishes an installation a crash interrupted; the registry is untouched.
    table.addLibrary("library.init", {}, [service](const Json&) {
        return guarded("Could not open the library", [&]() -> Json {
            service->store().init();
            removeAbandonedDownloads(service->ctx.localDataDir);
            return nullptr;
        });
    });
    // Files past runs staged that the studio's draft no longer names; once a run, so a later
    // window cannot take what this run's draft relies on.
    table.addLibrary("library.pruneStaging", {requiredArg("keep", ArgKind::Array)},
                     [service](const Json& args) {
                         return guarded("Could not tidy the staging folder", [&]() -> Json {
                             if (service->stagingPruned.exchange(true)) return false;
                             std::set<std::string> keep;
                             for (const Json& path : args["keep"])
                                 if (path.is_string()) keep.insert(path.get<std::string>());
                             service->ctx.staging.prune(keep);
                             return true;
                         });
                     });
    // The studio's draft of unsaved work, beside Web Storage's copy: a file written atomically on
    // the library worker survives the app being killed, where Web Storage may not have reached the disk.
    table.addLibrary("library.writeDraft", {requiredArg("text")}, [service](const Json& args) {
        return guarded("Could not keep the studio's draft", [&]() -> Json {
            constexpr std::size_t kMaxDraft = 16u * 1024 * 1024;
            const std::string& text = args["text"].get_ref<const std::string&>();
            if (text.size() > kMaxDraft) throw CommandError("The draft is too large to keep.");
            DataRoot root(service->ctx.localDataDir);
            if (text.empty())
                root.remove(kDraftFile);
            else
                root.writeAtomic(kDraftFile, text);
            return nullptr;
        });
    });
    table.addLibrary("library.readDraft", {}, [service](const Json&) {
        return guarded("Could not read the studio's draft", [&]() -> Json {
            std::optional<std::string> text = DataRoot(service->ctx.localDataDir).read(kDraftFile);
            return text ? Json(*text) : Json(nullptr);
        });
    });
    table.addLibrary("library.list", {}, [service](const Json&) {
        return guarded("Could not read the library", [&] { return service->store().listQuizzes(); });
    });
    table.addLibrary("library.get", {"id"}, [service](const Json& args) {
        return guarded("Could not load the pack", [&]() -> Json {
            std::optional<Json> pack = service->store().getQuiz(args["id"].get<std::string>());
            return pack ? *pack : Json(nullptr);
        });
    });
    table.addLibrary("library.save",
                     {"id", requiredArg("pack", ArgKind::Object).whenMissing("The pack to save is missing.")},
                     [service](const Json& args) {
                         return guarded("Could not save the pack", [&]() -> Json {
                             const Json& pack = args["pack"];  // an object: checked by the table
                             std::vector<std::string> staged = stagedFilesOf(service->ctx.staging, pack);
                             service->store().saveQuiz(args["id"].get<std::string>(), pack);
                             // Stored now; a failed save keeps them for the next try.
                             for (const std::string& path : staged) service->ctx.staging.release(path);
                             return nullptr;
                         });
                     });
    table.addLibrary("library.delete", {"id"}, [service](const Json& args) {
        return guarded("Could not delete the pack", [&]() -> Json {
            service->store().deleteQuiz(args["id"].get<std::string>());
            return nullptr;
        });
    });
    table.addLibrary("library.markOfficial", {"id", optionalArg("packVersion", ArgKind::Any)},
                     [service](const Json& args) {
                         return guarded("Could not mark the pack official", [&]() -> Json {
                             auto version = args.find("packVersion");
                             return service->store().markOfficialPack(
                                 args["id"].get<std::string>(),
                                 version == args.end() ? Json(nullptr) : *version);
                         });
                     });
    // The UI asks for the target through the save dialog (which puts it in scope), then calls this.
    table.addLibrary("library.export", {"id", "path"}, [service](const Json& args) {
        return guarded("Could not export the pack", [&]() -> Json {
            std::string path = service->ctx.checkedEntry(args["path"].get<std::string>());
            try {
                service->store().exportPackage(args["id"].get<std::string>(), path, "/");
            } catch (const LinkRefused&) {
                throw CommandError(PathScope::refusal(args["path"].get<std::string>()));
            }
            return true;
        });
    });

    // {path} of a picked, dropped, opened or downloaded file; the engine reads it here, so no
    // package travels through the bridge as text.
    table.addLibrary("package.open",
                     {requiredArg("path").whenMissing("package.open needs the path of a package.")},
                     [service](const Json& args) {
                         return guarded("Could not open the package", [&]() -> Json {
                             PackageEntries entries;
                             std::string path = args["path"].get<std::string>();
                             std::string checked = service->ctx.checkedPath(path);
                             try {
                                 entries = unpackArchiveFile(checked, {}, "/");
                             } catch (const LinkRefused&) {
                                 throw CommandError(PathScope::refusal(path));
                             }
                             OpenedPackage opened = openPackage(std::move(entries));
                             Json answer = Json::object();
                             answer["name"] = opened.name;
                             answer["id"] = opened.id;
                             answer["handle"] = service->pending.add(std::move(opened.entries));
                             return answer;
                         });
                     });
    table.addLibrary(
        "package.install",
        {"handle", optionalArg("id"), optionalArg("name"), optionalArg("official", ArgKind::Boolean)},
        [service](const Json& args) {
            return guarded("Could not install the pack", [&]() -> Json {
                std::string handle = args["handle"].get<std::string>();
                std::shared_ptr<PackageEntries> entries = service->pending.find(handle);
                if (!entries) throw CommandError("The package is no longer open; import it again.");
                auto official = args.find("official");
                std::string id = service->store().installPackage(
                    *entries, optionalString(args, "id"), optionalString(args, "name"),
                    official != args.end() && official->is_boolean() && official->get<bool>());
                service->pending.discard(handle);
                return id;
            });
        });
    table.addLibrary("package.discard", {"handle"}, [service](const Json& args) {
        return Json(service->pending.discard(args["handle"].get<std::string>()));
    });
}

}  // namespace qv
