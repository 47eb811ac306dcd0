// The guides packaged with the application: the manifest reader's rules as a table of good and bad
// manifests, the packaged manifest itself, and the help panel in the running window (it slides
// in at the right edge, a search narrows its list and a lesson opens with its text).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <QTemporaryDir>
#include <memory>

#include "app/providers/shell/guides_manifest.h"
#include "app/providers/shell/guides_notifier.h"
#include "bridge/api/identity.h"
#include "on_screen.h"
#include "running_shell.h"
#include "shell/dashboards/help_panel_slider.h"
#include "shell/people/friends_bar.h"
#include "ui/components/tarvex_text_field.h"
#include "qstring_printer.h"

namespace tarvex {
namespace guides_test {

using testing::awaitTask;
using testing::RunningShell;
using testing::waitUntil;

// One table drives both outcomes: a row with a count must parse to that many modules, and a row
// with -1 must throw GuidesManifestError. The good rows show how lenient the reader is: missing
// fields, null modules, unknown keys and a version written 2.0 pass, while 1.5 or a value of the
// wrong type is refused.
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
        // An exception leaving the test body would end the test at this row, so an unexpected
        // refusal is caught and reported with its JSON, and the remaining rows still run.
        try {
            EXPECT_EQ(int(readGuidesManifest(c.json).modules.size()), c.modules) << c.json;
        } catch (const GuidesManifestError& e) {
            ADD_FAILURE() << c.json << ": " << e.what();
        }
    }
    // Index 4 is the row with module "a" and its two sections. A row inserted above it shifts the
    // index, and the checks below would then read another manifest.
    const GuidesManifest one = readGuidesManifest(cases[4].json);
    const GuidesLesson& lesson = one.modules[0].lessons[0];
    // A null subtitle arrives as an empty optional, not as an empty string.
    EXPECT_FALSE(one.modules[0].subtitle);
    EXPECT_EQ(lesson.id, "1");
    ASSERT_EQ(lesson.sections.size(), 2u);
    EXPECT_EQ(lesson.sections[0], (GuidesSection{std::nullopt, "**b**"}));
    // An empty section object is kept as a default section, so the list has two entries and not
    // one.
    EXPECT_EQ(lesson.sections[1], GuidesSection{});
}

TEST(GuidesManifestReader, SearchesLessonTitlesOnly) {
    const GuidesManifest manifest = readGuidesManifest(R"({"modules":[
        {"id":"m1","title":"Invites","lessons":[{"title":"Invite a friend",
          "sections":[{"text":"Share your link"}]},{"title":"Servers"}]},
        {"id":"m2","title":"More","lessons":[{"title":"Friends and invites"},{"title":"Servers"}]}]})");
    // The query is trimmed and compared without regard to case: "  INVITE " finds "Invite a
    // friend" and "Friends and invites". "servers" counts twice because two modules have a lesson
    // of that title. "link" occurs just in a section's text and "more" just in a module title, so
    // both find nothing, and a blank query matches nothing instead of everything.
    const struct {
        const char* query;
        int found;
    } searches[] = {{"  INVITE ", 2}, {"servers", 2}, {"link", 0}, {"more", 0}, {"", 0}, {"   ", 0}};
    for (const auto& c : searches) EXPECT_EQ(int(searchGuides(manifest, c.query).size()), c.found) << c.query;
}

// The guides the application ships read well, and every picture they name is packaged.
TEST(GuidesManifestReader, ThePackagedGuidesLoad) {
    // The manifest is read from the source tree through a path fixed at compile time, so the
    // working directory does not matter.
    const QDir assets(QStringLiteral(TARVEX_SOURCE_DIR "/assets"));
    QFile file(assets.filePath("help/manifest.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const GuidesManifest manifest = readGuidesManifest(file.readAll());
    // A lower bound lets guides be added without touching this test; dropping below eight modules
    // fails it.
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
                    // Media paths are resolved against the assets folder, not against the help
                    // folder that holds the manifest.
                    EXPECT_TRUE(QFile::exists(assets.filePath(*s.media))) << s.media->toStdString();
                }
            }
        }
    }
}

// ---- the running application ----

template <typename T = QWidget>
T* shown(QWidget* root, const QString& name) {
    // Polls until a visible widget of that name exists and gives null if none appears in time.
    // Hidden widgets with the same name are passed over, and of several visible ones the last
    // found is returned.
    T* found = nullptr;
    waitUntil([&] {
        // Cleared on each poll, so a widget found earlier and since hidden or deleted is not
        // returned.
        found = nullptr;
        for (T* w : root->findChildren<T*>(name))
            if (w->isVisible()) found = w;
        return found != nullptr;
    });
    return found;
}

// Counts at this instant without waiting, so a caller that has just changed the list must poll it.
int shownLessons(QWidget* root) {
    int count = 0;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->objectName().startsWith("lesson:") && w->isVisible()) ++count;
    return count;
}

class GuidesInTheApp : public ::testing::Test {
  protected:
    void SetUp() override {
        // The data directory has to be set before the identity is created and the shell started,
        // so that both use this test's temporary folder.
        testing::useDataDir(home.path());
        awaitTask(api::loadOrCreateIdentity());
        shell = std::make_unique<RunningShell>(testing::loopbackHost());
        ASSERT_TRUE(waitUntil([&] { return shell->settled(); }, 30000));
        // The notifier is a single instance shared by the tests in this process, so the path is
        // set anew here; otherwise the path set by the broken-manifest test could carry over.
        GuidesNotifier::instance().setManifestPath(
            QStringLiteral(TARVEX_SOURCE_DIR "/assets/help/manifest.json"));
    }
    // Declared before the shell so that it is destroyed after it: the folder outlives the
    // application using it.
    QTemporaryDir home;
    std::unique_ptr<RunningShell> shell;
};

TEST_F(GuidesInTheApp, HelpSlidesThePanelInAndItSearchesAndOpensALesson) {
    auto* bar = shell->window.findChild<FriendsBar*>();
    auto* slider = shell->window.findChild<HelpPanelSlider*>();
    ASSERT_TRUE(bar && slider);
    EXPECT_FALSE(slider->isVisible());
    EXPECT_EQ(slider->center(), nullptr);  // nothing is built while it is closed
    emit bar->helpClicked();
    // The flag changes within the signal call, whereas the slide takes time and is awaited below.
    EXPECT_TRUE(shell->state.helpPanelOpenProvider().state());
    ASSERT_TRUE(waitUntil([&] { return slider->value() == 1.0; }));
    HelpResourceCenter* panel = slider->center();
    ASSERT_TRUE(panel);
    // A 340 px column whose right edge is the window's.
    QWidget* chrome = slider->child();
    EXPECT_TRUE(waitUntil([&] { return bool(testing_support::shownOnScreen(chrome)); }))
        << testing_support::shownOnScreen(chrome).message();
    EXPECT_EQ(chrome->width(), HelpPanelSlider::kWidth);
    const QRect inWindow(chrome->mapTo(&shell->window, QPoint(0, 0)), chrome->size());
    // QRect::right() is left + width - 1. In a window 1280 wide, a 340 column starts at 940 and
    // its right() is 1279.
    EXPECT_EQ(inWindow.right(), shell->window.width() - 1);

    // The first module starts open; the others are collapsed.
    QWidget* first = shown(panel, "lesson:Create your identity");
    ASSERT_TRUE(first);
    EXPECT_TRUE(testing_support::shownOnScreen(first)) << testing_support::shownOnScreen(first).message();
    // A collapsed module's lessons are not built at all, hence a null check and not a visibility
    // check.
    EXPECT_EQ(panel->findChild<QWidget*>("lesson:TURN for calls"), nullptr);
    const int listed = shownLessons(panel);

    // A search narrows the list to the lessons whose titles hold it.
    auto* search = shown<TarvexTextField>(panel, "guidesSearch");
    ASSERT_TRUE(search);
    search->setText("  SHARE ");
    ASSERT_TRUE(shown(panel, "lesson:The Share tab"));
    // Four is the number of packaged lesson titles containing "share"; adding or renaming such a
    // lesson changes it.
    EXPECT_TRUE(waitUntil([&] { return shownLessons(panel) == 4; })) << shownLessons(panel);
    EXPECT_LT(shownLessons(panel), listed + 4);
    // Passes whether the filtered-out lesson was deleted or merely hidden.
    EXPECT_FALSE(panel->findChild<QWidget*>("lesson:Create your identity") &&
                 panel->findChild<QWidget*>("lesson:Create your identity")->isVisible());
    search->setText("nothing like it");
    EXPECT_TRUE(shown(panel, "guidesNoMatch"));
    search->setText("share");

    // A lesson opens with its text; "Back" returns to the results with the query kept.
    QTest::mouseClick(shown(panel, "lesson:The Share tab"), Qt::LeftButton);
    QLabel* title = shown<QLabel>(panel, "lessonTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "The Share tab");
    // The lesson replaces the list's header: nothing of it is left beneath the lesson's.
    for (QWidget* w : panel->findChildren<QWidget*>("helpClose")) EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(testing_support::shownOnScreen(shown(panel, "lessonBack")));
    // Waits for the lesson's text to show, because the search through the labels below looks just
    // once.
    ASSERT_TRUE(shown<QLabel>(panel, "lessonText"));
    QLabel* text = nullptr;
    // A lesson can have several text labels, so the one wanted is picked by a phrase. The
    // asterisks are part of the match because the label's text keeps the Markdown source.
    for (QLabel* l : panel->findChildren<QLabel*>("lessonText"))
        if (l->isVisible() && l->text().contains("**Paste Link** downloads one")) text = l;
    ASSERT_TRUE(text);
    EXPECT_TRUE(waitUntil([&] { return bool(testing_support::shownOnScreen(text)); }))
        << testing_support::shownOnScreen(text).message();
    QTest::mouseClick(shown(panel, "lessonBack"), Qt::LeftButton);
    ASSERT_TRUE(shown(panel, "lesson:The Share tab"));
    EXPECT_EQ(shown<TarvexTextField>(panel, "guidesSearch")->text(), "share");

    // "Close" slides it out and clears the help flag; opened again it starts afresh.
    QTest::mouseClick(shown(panel, "helpClose"), Qt::LeftButton);
    EXPECT_FALSE(shell->state.helpPanelOpenProvider().state());
    // The panel is destroyed once the slide-out ends, so `panel` must not be used from here on;
    // the steps below ask the slider for its centre again.
    ASSERT_TRUE(waitUntil([&] { return !slider->isVisible() && slider->center() == nullptr; }));
    emit bar->helpClicked();
    ASSERT_TRUE(waitUntil([&] { return slider->center() != nullptr; }));
    EXPECT_TRUE(slider->center()->query().isEmpty());
    emit bar->helpClicked();  // Help again closes it
    EXPECT_FALSE(shell->state.helpPanelOpenProvider().state());
}

// A manifest that cannot be read says so and offers to read it again.
TEST_F(GuidesInTheApp, ABrokenManifestSaysSoAndTriesAgain) {
    QTemporaryDir folder;
    const QString path = folder.filePath("manifest.json");
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(R"({"version":"one"})");
    // Closing flushes the buffered bytes, so the reader finds the whole text at this path.
    broken.close();
    // Replaces the path from SetUp before the panel is opened, so the first list it tries to show
    // comes from the broken file.
    GuidesNotifier::instance().setManifestPath(path);
    emit shell->window.findChild<FriendsBar*>()->helpClicked();
    auto* slider = shell->window.findChild<HelpPanelSlider*>();
    ASSERT_TRUE(waitUntil([&] { return slider->center() != nullptr; }));
    HelpResourceCenter* panel = slider->center();
    ASSERT_TRUE(shown(panel, "guidesError"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(R"({"modules":[{"id":"m","title":"Only","lessons":[{"id":"1","title":"One lesson"}]}]})");
    broken.close();
    // The path is not set again: the file was rewritten in place, so the press on retry is what
    // brings in the new content.
    QTest::mouseClick(shown(panel, "guidesRetry"), Qt::LeftButton);
    // The lesson shows without a click on its module because the first module starts open. It has
    // no sections, which the reader accepts.
    EXPECT_TRUE(shown(panel, "lesson:One lesson"));
}

}  // namespace guides_test
}  // namespace tarvex
