// quorvane-pack: check, inspect, build, install and export .qvquiz packages, over the same engine
// the app uses, so a package that passes `check` installs in the app and one that fails shows here
// the message the app would show.
#include "core/library_store.h"
#include "core/media_paths.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qv;

namespace {

// The keys are also the list of valid commands: main looks a command up here before it parses
// anything else. The empty key holds the general help. A new command needs an entry here and its
// own branch in main, where whatever is left over runs as list.
const std::map<std::string, std::string> kHelp = {
    {"", R"(Usage: quorvane-pack COMMAND [ARGS]

Commands:
  check FILE                        check a package exactly as installation would
  info FILE                         show a package's manifest and counts
  build DIR -o FILE                 build a package from a folder (manifest.json, quiz.json, media/)
  install FILE --library DIR        install a package into a library folder
  export ID --library DIR -o FILE   write a stored pack as a package
  list --library DIR                list the packs of a library folder

Run "quorvane-pack COMMAND --help" for the options of a command.
)"},
    {"check", R"(Usage: quorvane-pack check FILE

Unpacks FILE and runs every installation check against an empty library.
Prints "OK" and a one-line summary, or the message installation would show, and exits 1.
)"},
    {"info", R"(Usage: quorvane-pack info FILE

Prints the package's manifest (as stored) followed by its entry, media, question and round counts.
)"},
    {"build", R"(Usage: quorvane-pack build DIR -o FILE

Builds a package from DIR, which holds:
  manifest.json   the package manifest (formatVersion, id, packVersion, name, type "qvquiz", ...)
  quiz.json       the pack document (name, questions, ...)
  media/          the pictures and clips the document names (jpg, jpeg, png, webp, mp3, wav, ogg, oga, opus, m4a),
                  sub-folders allowed; optional when nothing is referenced
Entries are written in the order manifest.json, quiz.json, then media files sorted by path, with
the bytes of the two documents unchanged and a fixed time stamp, so the same folder always gives a
byte-identical archive. The package is checked as installation would check it before FILE is
written; on failure the message is printed, nothing is written and the exit status is 1.
The one check left out is the refusal of the built-in ids ("default", "music", "abc"), so the
built-in packs can be built; `check` on such a package still shows that refusal.
)"},
    {"install", R"(Usage: quorvane-pack install FILE --library DIR [--id ID] [--name NAME] [--official]

Installs FILE into the library folder DIR (created when missing) and prints the id it was stored
under. --id stores it under ID, replacing a pack stored there; without it a pack with the same id
is kept and the new one gets "-imported-" and the time appended. --name sets the library name.
--official installs it as a read-only official pack.
)"},
    {"export", R"(Usage: quorvane-pack export ID --library DIR [-o FILE]

Writes the stored pack ID of the library folder DIR as a package to FILE (default: the file name
made from the pack's name, in the current folder).
)"},
    {"list", R"(Usage: quorvane-pack list --library DIR [--json]

Lists the packs of the library folder DIR in registry order: id, source, counts and name.
--json prints the registry entries as JSON instead.
)"},
};

// What parseArguments found after the command word. An option given twice keeps its last value,
// since options is a map, while positional keeps the order of the command line.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::vector<std::string> flags;
    bool has(const std::string& flag) const {
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
    }
    std::optional<std::string> option(const std::string& name) const {
        auto it = options.find(name);
        if (it == options.end()) return std::nullopt;
        return it->second;
    }
};

// Marks a mistake in the command line, as opposed to a failure of the work itself. main answers it
// with the command's help and exit status 2, other exceptions with status 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Walks the words once from index first. valued names the options that consume the next word,
// flags those that stand alone. main passes the same two lists for each command, so an option of
// another command is accepted here and simply not read; required ones are tested in the command
// functions.
Arguments parseArguments(int argc, char** argv, int first, const std::vector<std::string>& valued,
                         const std::vector<std::string>& flags) {
    Arguments parsed;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            parsed.flags.push_back("--help");
        } else if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
            // The next word is taken as the value whatever it looks like, so "-o --help" stores
            // "--help" as the output and asks for no help.
            if (i + 1 >= argc) throw UsageError(arg + " needs a value.");
            parsed.options[arg] = argv[++i];
        } else if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
            // A known flag is kept as typed, which is the spelling has() is later asked for; "-h"
            // was already turned into "--help" above.
            parsed.flags.push_back(arg);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("Unknown option " + arg + ".");
        } else {
            parsed.positional.push_back(arg);
        }
    }
    return parsed;
}

// Archives are compressed on as many threads as the app's own pool has.
TaskPool& compressionPool() {
    static TaskPool pool(4);
    return pool;
}

// The console lines of the engine are for the app's developers; the tool stays quiet.
LibraryOptions quietOptions() {
    LibraryOptions options;
    options.log = [](std::string_view) {};
    options.noDisplayUrls = true;
    options.pool = &compressionPool();
    return options;
}

// Shared first step of check, info and install. The file test comes before unpacking so that a
// wrong path gets a message of its own rather than an archive error.
OpenedPackage openFile(const std::string& file) {
    if (!isRegularFile(file)) throw LibraryError("Cannot read " + file + ": no such file.");
    return openPackage(unpackArchiveFile(file));
}

struct Counts {
    size_t entries = 0, media = 0;
    uint64_t bytes = 0;
};

Counts countEntries(const PackageEntries& entries) {
    Counts counts;
    for (const PackageEntry& entry : entries.items()) {
        if (entry.isDirectory()) continue;
        ++counts.entries;
        counts.bytes += entry.data.size();
        if (entry.name.starts_with("media/")) ++counts.media;
    }
    return counts;
}

// Reads the questions member without testing for it, so it takes a CheckedPackage, which check and
// build get from checkPackage, and not a freshly parsed document.
std::string summary(const CheckedPackage& checked, const Counts& counts) {
    const Json& questions = checked.document["questions"];
    return stringMember(checked.document, "name") + " (" + checked.packageId +
           "): " + std::to_string(questionCount(questions)) + " questions in " +
           std::to_string(libraryRoundCount(questions)) + " rounds, " + std::to_string(counts.media) +
           " media files, " + std::to_string(counts.entries) + " entries, " + std::to_string(counts.bytes) +
           " bytes";
}

int commandCheck(const Arguments& args) {
    if (args.positional.size() != 1) throw UsageError("check needs exactly one FILE.");
    OpenedPackage opened = openFile(args.positional[0]);
    // No library folder is opened here. A refusal arrives as an exception, so OK is printed only
    // when this call returns, and main prints the message otherwise.
    CheckedPackage checked = checkPackage(opened.entries, std::nullopt);
    std::cout << "OK\n" << summary(checked, countEntries(opened.entries)) << '\n';
    return 0;
}

int commandInfo(const Arguments& args) {
    if (args.positional.size() != 1) throw UsageError("info needs exactly one FILE.");
    OpenedPackage opened = openFile(args.positional[0]);
    // Unlike check, info never calls checkPackage, so it can describe a package that opens but
    // would be refused. The results of find are dereferenced directly, here and for quiz.json, so
    // both entries must exist once openFile has returned.
    Json manifest = parseJson(opened.entries.find("manifest.json")->data);
    std::cout << dumpIndented(manifest) << '\n';
    Counts counts = countEntries(opened.entries);
    Json document;
    // These values stand when quiz.json does not parse or has no questions member: the output then
    // says 0 questions and 1 round instead of failing. commandList falls back to the same pair.
    int questions = 0, rounds = 1;
    if (tryParseJson(opened.entries.find("quiz.json")->data, document)) {
        const Json* list = member(document, "questions");
        questions = list ? questionCount(*list) : 0;
        rounds = list ? libraryRoundCount(*list) : 1;
    }
    std::cout << "entries: " << counts.entries << "\nmedia files: " << counts.media
              << "\nbytes: " << counts.bytes << "\nquestions: " << questions << "\nrounds: " << rounds
              << '\n';
    return 0;
}

int commandBuild(const Arguments& args) {
    auto output = args.option("-o");
    if (args.positional.size() != 1 || !output) throw UsageError("build needs a DIR and -o FILE.");
    fs::path dir = args.positional[0];
    if (!isDirectory(dir)) throw LibraryError("Cannot build from " + dir.string() + ": not a folder.");
    PackageEntries entries;
    std::vector<ArchiveItem> items;
    for (const char* name : {"manifest.json", "quiz.json"}) {
        std::optional<std::string> bytes = readFileWhole(dir / name);
        if (!bytes) throw LibraryError("Cannot build from " + dir.string() + ": " + name + " is missing.");
        entries.set(name, *bytes);
        items.push_back({name, *bytes, {}});
    }
    fs::path media = dir / "media";
    if (isDirectory(media)) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(media)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::string name = "media/" + fs::relative(file, media).generic_string();
            std::optional<std::string> bytes = readFileWhole(file);
            if (!bytes) throw LibraryError("Cannot read " + file.string() + ".");
            entries.set(name, std::move(*bytes));
            items.push_back({name, {}, file});
        }
    }
    openPackage(entries);
    // The built-in packs are built from folders too; only installing them is refused.
    CheckedPackage checked = checkPackage(entries, std::nullopt, {}, false);
    writeArchive(*output, items, int64_t{1577836800}, {}, {}, &compressionPool());  // 2020-01-01T00:00:00Z
    std::cout << "Wrote " << *output << ": " << summary(checked, countEntries(entries)) << '\n';
    return 0;
}

int commandInstall(const Arguments& args) {
    auto library = args.option("--library");
    if (args.positional.size() != 1 || !library) throw UsageError("install needs a FILE and --library DIR.");
    OpenedPackage opened = openFile(args.positional[0]);
    // Done only after the package has opened, so a wrong FILE does not leave a new empty library
    // folder behind.
    fs::create_directories(*library);
    LibraryStore store(*library, quietOptions());
    // Options that were not given are passed as nullopt, not as empty text. The returned id is
    // printed because it can differ from the one in the package.
    std::string id = store.installPackage(opened.entries, args.option("--id"), args.option("--name"),
                                          args.has("--official"));
    std::cout << id << '\n';
    return 0;
}

int commandExport(const Arguments& args) {
    auto library = args.option("--library");
    if (args.positional.size() != 1 || !library) throw UsageError("export needs an ID and --library DIR.");
    // Export and list only read an existing library, so a mistyped folder is an error here, where
    // install would create it.
    if (!isDirectory(*library)) throw LibraryError("No library folder at " + *library + ".");
    LibraryStore store(*library, quietOptions());
    const std::string& id = args.positional[0];
    std::string output;
    if (auto given = args.option("-o")) {
        output = *given;
    } else {
        // The pack is loaded only to make a file name from its name. With -o this lookup is
        // skipped, and an unknown id is left for exportPackage to deal with.
        std::optional<Json> pack = store.getQuiz(id);
        if (!pack) throw LibraryError("Quiz not found");
        output = exportFileName(stringMember(*pack, "name"), id);
    }
    store.exportPackage(id, output);
    std::cout << "Wrote " << output << '\n';
    return 0;
}

int commandList(const Arguments& args) {
    auto library = args.option("--library");
    if (!args.positional.empty() || !library) throw UsageError("list needs --library DIR.");
    if (!isDirectory(*library)) throw LibraryError("No library folder at " + *library + ".");
    LibraryStore store(*library, quietOptions());
    Json registry = store.listQuizzes();
    if (args.has("--json")) {
        std::cout << dumpIndented(registry) << '\n';
        return 0;
    }
    for (auto& [id, entry] : registry.items()) {
        // One line per pack with tabs between the columns, id first and name last. Members missing
        // from a registry entry print as source local, 0 questions and 1 rounds. The counts are
        // JSON values, so they go through dumpCompact to become text.
        std::cout << id << '\t' << stringMember(entry, "source", "local") << '\t'
                  << (entry.contains("questionCount") ? dumpCompact(entry["questionCount"]) : "0")
                  << " questions\t" << (entry.contains("roundCount") ? dumpCompact(entry["roundCount"]) : "1")
                  << " rounds\t" << stringMember(entry, "name") << '\n';
    }
    return 0;
}

}  // namespace

// Exit status is 0 for success or requested help, 1 when a command fails and 2 for a wrong command
// line. The argc test must come first in the condition, since the others read argv[1].
int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h" ||
        std::string(argv[1]) == "help") {
        std::cout << kHelp.at("");
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    // The empty word needs its own test because it is a key of kHelp; without it, an empty
    // argument would pass as a command and end up in commandList.
    if (!kHelp.count(command) || command.empty()) {
        std::cerr << "Unknown command " << command << ". Run quorvane-pack --help.\n";
        return 2;
    }
    try {
        // Parsing starts at 2, past the program name and the command. It sits inside the try so
        // that its UsageError is answered with the help of that command.
        Arguments args =
            parseArguments(argc, argv, 2, {"-o", "--library", "--id", "--name"}, {"--official", "--json"});
        // Tested before any command runs, so "check --help" works without a FILE. An unknown
        // option on the same line still wins, because parseArguments has already thrown.
        if (args.has("--help")) {
            std::cout << kHelp.at(command);
            return 0;
        }
        if (command == "check") return commandCheck(args);
        if (command == "info") return commandInfo(args);
        if (command == "build") return commandBuild(args);
        if (command == "install") return commandInstall(args);
        if (command == "export") return commandExport(args);
        // Only list can be left here, since the kHelp lookup above let through no other word.
        return commandList(args);
    } catch (const UsageError& error) {
        // This handler must stay ahead of the std::exception one, which would also match a
        // UsageError and return 1 without the help.
        std::cerr << error.what() << "\n\n" << kHelp.at(command);
        return 2;
    } catch (const std::exception& error) {
        // check answers the installation message as its result; other commands report on stderr.
        (command == "check" ? std::cout : std::cerr) << error.what() << '\n';
        return 1;
    }
}
