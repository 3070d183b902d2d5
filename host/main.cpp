// Quorvane Trivia host entry point.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "core/app_identity.h"
#include "shell/shell.h"

namespace {

// The man page is made from this text by help2man, so its sections read as a manual's.
constexpr const char* kHelp = R"(Usage: quorvane-trivia [OPTION]... [FILE]...
Run a pub-style trivia night from one computer whose screen the room sees.

Quorvane Trivia plays quiz packs round by round with timers, pictures and audio,
reveals the answers, takes team scores, ends on a podium and prints answer sheets.
Each FILE (a .qvquiz package or a .csv question sheet) is imported into the
library; when the app is already running, the files are handed to it.

Options:
  -h, --help        show this help and exit
      --version     show the version and exit
      --automation  let a WebDriver client control the app (end-to-end tests)
      --display=DISPLAY  the X display to use
      --help-gtk    show the GTK options

Environment:
  QV_SERVER_URL     the pack service for the official packs of Explore Quiz Packs
                    (default: the vendor's service)
  XDG_DATA_HOME     where the library lives: $XDG_DATA_HOME/com.quorvane.host
                    (default: ~/.local/share/com.quorvane.host)

Keys:
  Ctrl+Q quits, Ctrl+W closes the window, F11 toggles full screen,
  Ctrl+Shift+P opens the presenter view.
)";

}  // namespace

int main(int argc, char** argv) {
    // Answered before GTK starts, so they work without a display (help2man, a terminal over ssh).
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quorvane-trivia %.*s\n", static_cast<int>(qv::kVersion.size()), qv::kVersion.data());
            return 0;
        }
        if (std::strcmp(argv[i], "--") == 0) break;
    }
    // "--automation" (given by WebKitWebDriver) is ours; everything else goes to GApplication,
    // which hands file arguments to the open-request handler.
    qv::shell::StartOptions options;
    std::vector<char*> rest;
    options.commandLine.assign(argv, argv + argc);
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--automation") == 0)
            options.automation = true;
        else
            rest.push_back(argv[i]);
    }
    rest.push_back(nullptr);
    if (options.automation) {
        // Tests check printed pages: print_pdf then writes this file instead of showing the dialog.
        if (const char* file = std::getenv("QV_PRINT_TO_FILE")) options.printToFile = file;
        if (const char* paper = std::getenv("QV_PRINT_PAPER")) options.printPaper = paper;
    }

    qv::shell::AppConfig config;
    try {
        config = qv::shell::loadConfig();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Quorvane Trivia cannot start: %s.\n", e.what());
        return 101;
    }
    qv::shell::Shell shell(std::move(config), options);
    return shell.run(static_cast<int>(rest.size()) - 1, rest.data());
}
