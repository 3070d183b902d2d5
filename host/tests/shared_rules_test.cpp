// The pack rules the UI implements too, held to the cases of testdata/pack-rules.json (the UI's
// ui/tests/shared-rules.test.ts reads the same file), so neither side can drift alone.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/file_url.h"
#include "core/json_io.h"
#include "core/library_store.h"
#include "core/media_paths.h"

using namespace qv;

namespace {

const Json& sharedCases() {
    static const Json cases = [] {
        std::ifstream in(std::string(QV_SOURCE_DIR) + "/testdata/pack-rules.json", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return parseJson(text.str());
    }();
    return cases;
}

// The types the UI's browser store gives picked media, as the host's one table answers them.
TEST(SharedPackRules, MediaTypesByName) {
    for (const Json& c : sharedCases()["mimeType"])
        EXPECT_EQ(mimeTypeForPath(c["name"].get<std::string>()), c["type"].get<std::string>()) << c.dump();
}

TEST(SharedPackRules, ExportFileNames) {
    for (const Json& c : sharedCases()["exportFileName"])
        EXPECT_EQ(exportFileName(c["name"].get<std::string>(), c["id"].get<std::string>()),
                  c["file"].get<std::string>())
            << c.dump();
}

TEST(SharedPackRules, StoredMediaReferences) {
    for (const Json& c : sharedCases()["sanitizeRelativeMediaPath"])
        EXPECT_EQ(sanitizeRelativeMediaPath(c["reference"].get<std::string>()),
                  c["stored"].get<std::string>())
            << c.dump();
}

TEST(SharedPackRules, QuestionAndRoundCounts) {
    for (const Json& c : sharedCases()["counts"]) {
        EXPECT_EQ(questionCount(c["questions"]), c["questionCount"].get<int>()) << c.dump();
        EXPECT_EQ(libraryRoundCount(c["questions"]), c["roundCount"].get<int>()) << c.dump();
    }
}

TEST(SharedPackRules, ManifestDefaultsOfAnEmptyPack) {
    Json expected = sharedCases()["manifestDefaults"];
    Json manifest = buildManifest(Json::object(), Json::object(), "the-id");
    EXPECT_EQ(manifest["id"], "the-id");
    manifest.erase("id");
    // Compared as sets of members; the order export writes is checked with the archives.
    EXPECT_EQ(nlohmann::json(manifest), nlohmann::json(expected));
}

}  // namespace

TEST(SharedPackRules, PackIdRules) {
    for (const Json& c : sharedCases()["packIdProblem"]) {
        std::optional<std::string> problem = packIdProblem(c["id"].get<std::string>());
        if (c["problem"].is_null())
            EXPECT_FALSE(problem) << c["id"] << ": " << problem.value_or("");
        else
            EXPECT_EQ(problem.value_or("(none)"), c["problem"].get<std::string>()) << c["id"];
    }
}
