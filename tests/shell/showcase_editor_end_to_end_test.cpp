// The showcase editor in the running application with the real core: reached from the user's own
// full profile card, a saved block is published with the profile and shows beside the card; the
// Profile settings section opens the same editor.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "app/services/showcase_board.h"
#include "open_dialog_widget.h"
#include "running_shell.h"
#include "shell/shell_router.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/routes/screen_route.h"

namespace tarvex {
namespace showcase_editor_end_to_end_test {

using testing::fieldWithPlaceholder;
using testing::inOpenDialogs;
using testing::RunningShell;
using testing::useDataDir;
using testing::waitUntil;

TEST(ShowcaseEditorEndToEnd, TheOwnFullCardEditsAndPublishesTheShowcase) {
    QTemporaryDir home;
    useDataDir(home.path());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(
        waitUntil([&] { return shell.window.findChild<QWidget*>("Create New Identity") != nullptr; }));
    QTest::mouseClick(shell.window.findChild<QWidget*>("Create New Identity"), Qt::LeftButton);
    auto* displayName = fieldWithPlaceholder(shell.openRoute(), "Enter a display name");
    ASSERT_TRUE(displayName);
    displayName->setText("Lantern Keeper");
    QTest::keyClick(displayName->editor(), Qt::Key_Return);
    ASSERT_TRUE(shell.settledPastThePhrase());
    const std::string own = shell.state.identityProvider().state().ownId().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const UserProfile* mine = shell.state.profileProvider().find(own);
        return mine && mine->displayName == "Lantern Keeper";
    }));

    // The own card, opened as the user bar opens it, leads to the full card and its editor.
    shell.app->router()->open(ScreenRoute::of(RouteKind::peerCard, {}, QString::fromStdString(own)));
    ASSERT_TRUE(waitUntil([&] { return shell.window.findChild<QWidget*>("profileExpand") != nullptr; }));
    QTest::mouseClick(shell.window.findChild<QWidget*>("profileExpand"), Qt::LeftButton);
    auto* edit = inOpenDialogs<TarvexButton>(shell.window, "editShowcase");
    ASSERT_TRUE(edit);
    QTest::mouseClick(edit, Qt::LeftButton);

    auto* left = inOpenDialogs<QWidget>(shell.window, "showcaseSide:left");
    ASSERT_TRUE(left);
    QTest::mouseClick(left->findChild<TarvexButton*>("showcaseAddBlock"), Qt::LeftButton);
    QTest::mouseClick(inOpenDialogs<TarvexPressable>(shell.window, "blockKind:text"), Qt::LeftButton);
    inOpenDialogs<TarvexTextField>(shell.window, "textBlockTitle")->setText("Now reading");
    inOpenDialogs<TarvexTextField>(shell.window, "textBlockBody")->setText("A long book");
    QTest::mouseClick(inOpenDialogs<TarvexButton>(shell.window, "textBlockSave"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        auto* side = inOpenDialogs<QWidget>(shell.window, "showcaseSide:left");
        return side && side->findChild<QWidget*>("showcaseBlockRow") != nullptr;
    }));
    QTest::mouseClick(inOpenDialogs<TarvexButton>(shell.window, "showcaseSave"), Qt::LeftButton);

    // The core holds the published board, and the full card beneath shows it at once.
    ASSERT_TRUE(waitUntil(
        [&] {
            const UserProfile* mine = shell.state.profileProvider().find(own);
            return mine && !ShowcaseBoard::decode(mine->showcaseBoard).isEmpty();
        },
        15000));
    const ShowcaseBoard saved = ShowcaseBoard::decode(shell.state.profileProvider().find(own)->showcaseBoard);
    ASSERT_EQ(saved.left.size(), 1u);
    EXPECT_EQ(saved.left[0].textTitle(), "Now reading");
    EXPECT_TRUE(waitUntil([&] {
        auto* dialog = shell.window.findChild<QWidget*>("profileDialog");
        return dialog && dialog->findChildren<QWidget*>("showcasePanel").size() == 1;
    }));
    // What the core stored is what a restart reads.
    testing::awaitTask(shell.state.profileProvider().loadAll());
    EXPECT_EQ(ShowcaseBoard::decode(shell.state.profileProvider().find(own)->showcaseBoard), saved);
    shell.closeDialogs();
    ASSERT_TRUE(waitUntil([&] { return !shell.openRoute(); }));

    // The Profile settings section opens the same editor, holding the published board.
    shell.app->router()->open(ScreenRoute::of(RouteKind::settings, {}, QStringLiteral("profile")));
    auto* fromSettings = inOpenDialogs<TarvexButton>(shell.window, "profile:editShowcase");
    ASSERT_TRUE(fromSettings);
    QTest::mouseClick(fromSettings, Qt::LeftButton);
    auto* reopened = inOpenDialogs<QWidget>(shell.window, "showcaseSide:left");
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->findChild<QWidget*>("showcaseBlockRow"));
    shell.closeDialogs();
}

}  // namespace showcase_editor_end_to_end_test
}  // namespace tarvex
