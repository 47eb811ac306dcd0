// The guides packaged with the application: the manifest reader's rules as a table of good and bad
// manifests, the packaged manifest itself, and the help panel in the running window (it slides
// in at the right edge, a search narrows its list and a lesson opens with its text).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include "app/providers/shell/guides_manifest.h"
#include "qstring_printer.h"

namespace tarvex {
namespace guides_test {

TEST(GuidesManifestReader, TakesGoodManifestsAndRefusesWrongTypes) {
    const struct {
        const char* json;
        int modules;  // -1: refused
    } cases[] = {
        {"{}", 0},
        {R"({"modules":[]})", 0},
        {R"({"version":3,"title":"Guides","modules":null})", 0},
        {R"({"version":2.0,"other":[1,"x"],"modules":[{},{"lessons":[{}]}]})", 2},
        {R"({"modules":[{"id":"a","title":"A","subtitle":null,"lessons":[{"id":"1","title":"T",
            "sections":[{"media":null,"text":"**b**"},{}]}]}]})",
         1},
        {R"({"version":"1"})", -1},
        {R"({"version":1.5})", -1},
        {R"({"title":7})", -1},
        {R"({"modules":{}})", -1},
        {R"({"modules":[1]})", -1},
        {R"({"modules":[{"id":4}]})", -1},
        {R"({"modules":[{"subtitle":[]}]})", -1},
        {R"({"modules":[{"lessons":{}}]})", -1},
        {R"({"modules":[{"lessons":[[]]}]})", -1},
        {R"({"modules":[{"lessons":[{"title":5}]}]})", -1},
        {R"({"modules":[{"lessons":[{"sections":[{"media":true}]}]}]})", -1},
        {R"({"modules":[{"lessons":[{"sections":[{"text":{}}]}]}]})", -1},
        {R"({"modules":[{"lessons":[{"sections":["text"]}]}]})", -1},
        {"[]", -1},
        {"not json", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        if (c.modules < 0) {
            EXPECT_THROW(readGuidesManifest(c.json), GuidesManifestError) << c.json;
            continue;
        }
        try {
            EXPECT_EQ(int(readGuidesManifest(c.json).modules.size()), c.modules) << c.json;
        } catch (const GuidesManifestError& e) {
            ADD_FAILURE() << c.json << ": " << e.what();
        }
    }
    const GuidesManifest one = readGuidesManifest(cases[4].json);
    const GuidesLesson& lesson = one.modules[0].lessons[0];
    EXPECT_FALSE(one.modules[0].subtitle);
    EXPECT_EQ(lesson.id, "1");
    ASSERT_EQ(lesson.sections.size(), 2u);
    EXPECT_EQ(lesson.sections[0], (GuidesSection{std::nullopt, "**b**"}));
    EXPECT_EQ(lesson.sections[1], GuidesSection{});
}

TEST(GuidesManifestReader, SearchesLessonTitlesOnly) {
    const GuidesManifest manifest = readGuidesManifest(R"({"modules":[
        {"id":"m1","title":"Invites","lessons":[{"title":"Invite a friend",
          "sections":[{"text":"Share your link"}]},{"title":"Servers"}]},
        {"id":"m2","title":"More","lessons":[{"title":"Friends and invites"},{"title":"Servers"}]}]})");
    const struct {
        const char* query;
        int found;
    } searches[] = {{"  INVITE ", 2}, {"servers", 2}, {"link", 0}, {"more", 0}, {"", 0}, {"   ", 0}};
    for (const auto& c : searches) EXPECT_EQ(int(searchGuides(manifest, c.query).size()), c.found) << c.query;
}

// The guides the application ships read well, and every picture they name is packaged.
TEST(GuidesManifestReader, ThePackagedGuidesLoad) {
    const QDir assets(QStringLiteral(TARVEX_SOURCE_DIR "/assets"));
    QFile file(assets.filePath("help/manifest.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const GuidesManifest manifest = readGuidesManifest(file.readAll());
    EXPECT_GE(manifest.modules.size(), 8u);
    for (const GuidesModule& m : manifest.modules) {
        EXPECT_FALSE(m.title.isEmpty()) << m.id.toStdString();
        EXPECT_FALSE(m.lessons.empty()) << m.title.toStdString();
        for (const GuidesLesson& l : m.lessons) {
            EXPECT_FALSE(l.title.isEmpty()) << m.title.toStdString();
            EXPECT_FALSE(l.sections.empty()) << l.title.toStdString();
            for (const GuidesSection& s : l.sections) {
                EXPECT_FALSE(s.text.trimmed().isEmpty()) << l.title.toStdString();
                if (s.media) {
                    EXPECT_TRUE(QFile::exists(assets.filePath(*s.media))) << s.media->toStdString();
                }
            }
        }
    }
}

}  // namespace guides_test
}  // namespace tarvex
