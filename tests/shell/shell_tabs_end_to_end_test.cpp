// The full-pane tabs in the running application against the real core: Browse, Share and Archive
// on the bottom bar and Conferences on the friends bar each take the place of the selected server,
// so its channel list and member panel leave the screen and the tab's screen shows; a channel
// opened while the tab shows brings its server and channel back.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "await_task.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "on_screen.h"
#include "running_shell.h"
#include "shell/frame/main_pane.h"
#include "ui/common/frame/shell_glyph.h"
#include "shell/people/friends_bar.h"
#include "shell/people/member_panel.h"
#include "shell/shell_router.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/sidebar/channel_tile.h"
#include "shell/strip/bottom_bar.h"

namespace tarvex {
namespace shell_tabs_end_to_end_test {

using testing::awaitTask;
using testing::RunningShell;
using testing::shownConversation;
using testing::useDataDir;
using testing::waitUntil;
using testing_support::shownOnScreen;

// The glyph button with that tooltip inside `root`.
GlyphButton* glyphButton(QWidget* root, const QString& tooltip) {
    for (auto* button : root->findChildren<GlyphButton*>()) {
        if (button->tooltip() == tooltip) return button;
    }
    return nullptr;
}

// The main pane's screen of that object or class name, when it is on screen.
bool screenShown(RunningShell& shell, const QString& name) {
    QWidget* content = shell.app->shell()->mainPane()->content();
    if (!content) return false;
    QList<QWidget*> candidates = content->findChildren<QWidget*>();
    candidates.prepend(content);
    for (QWidget* w : candidates) {
        if ((w->objectName() == name || QLatin1String(w->metaObject()->className()) == "tarvex::" + name) &&
            shownOnScreen(w))
            return true;
    }
    return false;
}

struct TabCase {
    const char* tab;
    QWidget* (*bar)(TarvexShell*);
    const char* button;
    const char* screen;
};

TEST(ShellTabsEndToEnd, EachTabTakesThePlaceOfTheSelectedServerAndAChannelBringsItBack) {
    QTemporaryDir home;
    useDataDir(home.path());
    awaitTask(api::loadOrCreateIdentity());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QString serverId = testing::createListedServer(shell, QStringLiteral("Lantern Guild"));
    const QString channelId = testing::firstTextChannel(serverId);
    ASSERT_FALSE(channelId.isEmpty());
    shell.state.memberPanelProvider().set(true);
    TarvexShell* view = shell.app->shell();
    ChannelSidebar* sidebar = view->channelSidebar();
    MemberPanel* members = view->memberPanel();
    const auto tileShown = [&] { return bool(shownOnScreen(sidebar->tileFor(channelId))); };
    const auto channelShown = [&] {
        return tileShown() && shownOnScreen(members) && shownConversation(shell) &&
               shownOnScreen(shownConversation(shell));
    };

    const TabCase cases[] = {
        {"browse", [](TarvexShell* s) -> QWidget* { return s->bottomBar(); }, "Browse Public Channels",
         "PublicChannelBrowser"},
        {"share", [](TarvexShell* s) -> QWidget* { return s->bottomBar(); }, "Share", "shareDashboard"},
        {"archive", [](TarvexShell* s) -> QWidget* { return s->bottomBar(); }, "Archive", "archiveDashboard"},
        {"conferences", [](TarvexShell* s) -> QWidget* { return s->friendsBar(); }, "Conferences",
         "conferenceDashboard"},
    };
    awaitTask(shell.app->binding()->openChannel(serverId, channelId));
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.tab);
        ASSERT_TRUE(waitUntil(channelShown)) << "the server's channel is not on screen";

        GlyphButton* button = glyphButton(c.bar(view), QString::fromLatin1(c.button));
        ASSERT_TRUE(button && shownOnScreen(button));
        QTest::mouseClick(button, Qt::LeftButton);
        waitUntil([&] { return !tileShown() && !shownOnScreen(members) && screenShown(shell, c.screen); },
                  2000);
        EXPECT_FALSE(tileShown()) << "the channel list stays on screen";
        EXPECT_FALSE(shownOnScreen(members)) << "the member panel stays on screen";
        EXPECT_TRUE(screenShown(shell, c.screen));

        // A channel opened meanwhile (a channel link, a mention, a notification) shows again.
        shell.app->router()->open(
            ScreenRoute::of(RouteKind::conversation, ConversationKey::channel(serverId, channelId)));
        EXPECT_TRUE(waitUntil(channelShown)) << "the channel does not come back";
        EXPECT_FALSE(screenShown(shell, c.screen));
    }
}

}  // namespace shell_tabs_end_to_end_test
}  // namespace tarvex
