// Writes the host's command table (names, threads, arguments with their kinds, results) as JSON,
// from which the build generates the UI's command types.
//   quorvane-command-table [OUT.json]   (stdout when no file is named)
#include <cstdio>
#include <fstream>
#include <iostream>

#include "commands/command_results.h"
#include "commands/host_commands.h"
#include "commands/shell_services.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "Usage: quorvane-command-table [OUT.json]\n");
        return 2;
    }
    qv::HostContext ctx(
        {}, [](std::function<void()> f) { f(); }, 1);
    qv::CommandTable table;
    qv::registerCoreCommands(table, ctx);
    qv::declareShellServices(table);
    qv::describeResults(table);
    std::string text = table.describe().dump(2) + "\n";
    if (argc < 2) {
        std::cout << text;
        return 0;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "Could not write %s.\n", argv[1]);
        return 1;
    }
    return 0;
}
