// quorvane-pack as pack authors and the build of the built-in packs use it.
#include "engine_fixtures.h"

#include <sys/wait.h>
#include <cstdio>

namespace qv {
namespace {

using namespace qv::testing;

// `status` is the exit code, or -1 when the tool did not exit normally, a value no exit code can
// equal. `output` holds stdout and stderr together.
struct CliRun {
    int status;
    std::string output;
};

// The command goes through the shell, which splits it at spaces, so the paths handed in must not
// contain any.
CliRun pack(const std::string& arguments) {
    std::string command = std::string(QV_BUILD_DIR) + "/quorvane-pack " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // pclose waits for the tool and returns a wait status, not the exit code; the macros below
    // extract the code. It comes after the read loop has reached the end of the output.
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

void writeFolder(const fs::path& folder, const Files& files) {
    for (const auto& [name, data] : files) writeText(folder / name, data);
}

TEST(PackCli, BuildCheckInstallExportList) {
    TempDir dir;
    writeFolder(dir / "src", sampleFiles());
    std::string src = (dir / "src").string(), out = (dir / "p.qvquiz").string(), lib = (dir / "lib").string();
    ASSERT_EQ(pack("build " + src + " -o " + out).status, 0);
    CliRun checked = pack("check " + out);
    EXPECT_EQ(checked.status, 0);
    // The literals are the media sizes: 10 bytes for the cover, 9 for the kiwi and 9 for the
    // sound, where \x89 is a single byte. Together with the two JSON texts they make up the five
    // entries.
    EXPECT_EQ(
        checked.output,
        "OK\nTrivia Pack (trivia-pack): 2 questions in 2 rounds, 3 media files, 5 entries, " +
            std::to_string(sampleFiles()[0].second.size() + sampleFiles()[1].second.size() + 10 + 9 + 9) +
            " bytes\n");
    // The same folder always gives the same bytes.
    ASSERT_EQ(pack("build " + src + " -o " + out + ".2").status, 0);
    EXPECT_EQ(readAll(out), readAll(out + ".2"));

    EXPECT_EQ(pack("install " + out + " --library " + lib + " --official").output, "trivia-pack\n");
    // The id is already taken, so this second installation becomes a separate pack with a
    // generated suffix rather than replacing the first.
    EXPECT_TRUE(pack("install " + out + " --library " + lib + " --name Copy")
                    .output.starts_with("trivia-pack-imported-"));
    CliRun listed = pack("list --library " + lib);
    EXPECT_NE(listed.output.find("trivia-pack\tofficial\t2 questions\t2 rounds\tTrivia Pack"),
              std::string::npos)
        << listed.output;
    // The search starts at the tab after the id, because the suffix of the imported copy isn't
    // known here.
    EXPECT_NE(listed.output.find("\tlocal\t2 questions\t2 rounds\tCopy"), std::string::npos) << listed.output;
    std::string exported = (dir / "e.qvquiz").string();
    EXPECT_EQ(pack("export trivia-pack --library " + lib + " -o " + exported).status, 0);
    EXPECT_EQ(pack("check " + exported).status, 0);
}

TEST(PackCli, FailuresPrintTheInstallationMessage) {
    TempDir dir;
    Json gifDocument = sampleDocument();
    // The question names the GIF and the file is present, so its format is what the build refuses,
    // and no output file may remain.
    gifDocument["questions"][0]["media"] = "media/a.gif";
    Files gif = sampleFiles(sampleManifest(), gifDocument);
    gif.push_back({"media/a.gif", "GIF89a"});
    writeFolder(dir / "gif", gif);
    CliRun built = pack("build " + (dir / "gif").string() + " -o " + (dir / "g.qvquiz").string());
    EXPECT_EQ(built.status, 1);
    EXPECT_EQ(built.output, "Security Error: Unsupported media format - media/a.gif\n");
    EXPECT_FALSE(fs::exists(dir / "g.qvquiz"));

    // A built-in pack builds, and check then shows the refusal installation would show.
    writeFolder(dir / "builtin", sampleFiles(sampleManifest("music")));
    ASSERT_EQ(pack("build " + (dir / "builtin").string() + " -o " + (dir / "b.qvquiz").string()).status, 0);
    CliRun refused = pack("check " + (dir / "b.qvquiz").string());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "Official Quorvane packs cannot be imported as editable copies or replaced.\n");

    writeText(dir / "junk.qvquiz", "junk");
    EXPECT_EQ(pack("check " + (dir / "junk.qvquiz").string()).output, "Not a zip archive\n");
    // Exit codes differ: 2 for a command line that lacks its arguments, 1 for a refused package.
    EXPECT_EQ(pack("build").status, 2);
    EXPECT_EQ(pack("build --help").status, 0);
}

}  // namespace
}  // namespace qv
