// Quorvane Trivia host entry point.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "shell/shell.h"

int main(int argc, char** argv) {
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
