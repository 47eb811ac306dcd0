/*
 * Checks how the known data folders and the active one are stored as JSON, read back from damaged
 * files, and turned into rows for display. The stored text is pinned byte for byte, so a change of
 * indentation or key order fails here. The path and row checks need no files, since they work on
 * strings and on a registry built in memory.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/profile_registry.h"

namespace tarvex {
namespace profile_registry_test {

TEST(ProfileRegistry, WritesItsFixedLayoutAndReadsItBack) {
    QTemporaryDir dir;
    // The folder "nested" does not exist yet, so saving has to create it.
    const QString path = dir.filePath("nested/profiles.json");
    ProfileRegistry registry;
    registry.activePath = "/data/work";
    // An empty name is kept, and the quotes in the path must be escaped to survive the round trip.
    registry.custom = {{"Work", "/data/work"}, {"", "/data/\"quoted\""}};
    saveProfileRegistry(path, registry);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(),
              "{\n  \"version\": 1,\n  \"active\": \"/data/work\",\n  \"profiles\": [\n    {\n      "
              "\"name\": \"Work\",\n"
              "      \"path\": \"/data/work\"\n    },\n    {\n      \"name\": \"\",\n      \"path\": "
              "\"/data/\\\"quoted\\\"\"\n    }\n  ]\n}");
    EXPECT_EQ(readProfileRegistry(path), registry);

    const ProfileRegistry empty;
    saveProfileRegistry(path, empty);
    // Without an active path the key is left out altogether, not written as null or as an empty
    // string.
    EXPECT_EQ(profileRegistryJson(empty), "{\n  \"version\": 1,\n  \"profiles\": []\n}");
    EXPECT_EQ(readProfileRegistry(path), empty);
}

struct ReadCase {
    const char* what;
    const char* json;
    std::optional<QString> active;
    qsizetype profiles;
};

TEST(ProfileRegistry, ToleratesWhateverTheFileHolds) {
    // A bad part costs only itself: "/a" survives a "profiles" of the wrong type. In the last case
    // the first entry has an empty path, the second has no name and the third is a number, so one
    // of four remains.
    const ReadCase cases[] = {
        {"invalid JSON", "{", std::nullopt, 0},
        {"top level is a list", "[{\"active\": \"/a\"}]", std::nullopt, 0},
        {"empty active", "{\"active\": \"\"}", std::nullopt, 0},
        {"numeric active", "{\"active\": 5}", std::nullopt, 0},
        {"profiles not a list", "{\"active\": \"/a\", \"profiles\": {}}", QString("/a"), 0},
        {"bad entries skipped",
         "{\"profiles\": [{\"name\": \"a\", \"path\": \"\"}, {\"path\": \"/p\"}, 3, {\"name\": \"ok\", "
         "\"path\": \"/ok\"}]}",
         std::nullopt, 1},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("profiles.json");
    for (const auto& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.json);
        f.close();
        const auto registry = readProfileRegistry(path);
        EXPECT_EQ(registry.activePath, c.active) << c.what;
        EXPECT_EQ(registry.custom.size(), c.profiles) << c.what;
    }
    // A missing file reads as an empty registry.
    EXPECT_EQ(readProfileRegistry(dir.filePath("missing.json")), ProfileRegistry{});
}

TEST(ProfileRegistry, CanonicalPathsAndRows) {
    EXPECT_EQ(canonicalProfilePath("C:\\Data\\"), "C:/Data");
    EXPECT_EQ(canonicalProfilePath("/"), "/");
    EXPECT_EQ(canonicalProfilePath("/a/b///"), "/a/b");
    EXPECT_TRUE(sameProfilePath("/a/b/", "/a/b"));
    EXPECT_FALSE(sameProfilePath("/a/B", "/a/b"));  // case-sensitive file system

    ProfileRegistry registry;
    // Paths are compared in canonical form. The first entry equals the default folder and "/w/"
    // equals "/w", so both are dropped. Default, portable folder and Work remain.
    registry.custom = {{"dup of default", "/home/u/.local/share/tarvex/"}, {"Work", "/w"}, {"again", "/w/"}};
    const auto rows =
        listProfileRows(registry, "/home/u/.local/share/tarvex", QString("/opt/app/tarvex_data"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (ProfileRow{"Default", "/home/u/.local/share/tarvex", true, false}));
    EXPECT_EQ(rows[1], (ProfileRow{"Portable folder", "/opt/app/tarvex_data", true, true}));
    EXPECT_EQ(rows[2], (ProfileRow{"Work", "/w", false, false}));
    // With "/d" as the default, the first entry is no longer a duplicate. The three rows are now
    // Default, that entry and Work.
    EXPECT_EQ(listProfileRows(registry, "/d", std::nullopt).size(), 3);  // no portable row

    EXPECT_EQ(registry.copyWith(QString("/p")).activePath, QString("/p"));
    EXPECT_EQ(registry.copyWith(QString("/p")).copyWith().activePath, QString("/p"));  // cannot clear
}

}  // namespace profile_registry_test
}  // namespace tarvex
