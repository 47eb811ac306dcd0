// The user's own profile and the names they give people, in the running application against the
// real core: a saved profile shows at once in the user's own bar, member panel and message
// headers, and a direct conversation's header leads with the private nickname given its peer.

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>

#include "await_task.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "on_screen.h"
#include "running_shell.h"
#include "shell/dashboards/home_dashboard.h"
#include "shell/people/member_panel.h"
#include "shell/shell_binding.h"
#include "shell/strip/bottom_bar.h"
#include "shell/strip/server_strip.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/user_settings/profile_editor.h"

namespace tarvex {
namespace own_profile_end_to_end_test {

using testing::awaitTask;
using testing::RunningShell;
using testing::shownConversation;
using testing::useDataDir;
using testing::waitUntil;
using testing_support::shownOnScreen;

// The label inside `root` that shows exactly `text`, preferring one that is on screen.
QLabel* labelShowing(QWidget* root, const QString& text) {
    QLabel* found = nullptr;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() != text) continue;
        if (shownOnScreen(label)) return label;
        found = label;
    }
    return found;
}

TEST(OwnProfileEndToEnd, ASavedProfileShowsAtOnceInTheOwnBarMemberPanelAndMessages) {
    QTemporaryDir home;
    useDataDir(home.path());
    awaitTask(api::loadOrCreateIdentity());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QString me = shell.state.identityProvider().state().ownId();
    const QString serverId = QString::fromStdString(awaitTask(api::createServer("Quill Society")));
    shell.state.serverListProvider().onServerCreated(serverId, "Quill Society");
    const QString channelId = testing::firstTextChannel(serverId);
    awaitTask(shell.state.channelChatProvider().sendMessage(serverId, channelId, "minutes of the meeting"));
    shell.state.memberPanelProvider().set(true);
    awaitTask(shell.app->binding()->openChannel(serverId, channelId));
    ConversationPane* pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pane = shownConversation(shell);
        return pane && pane->model().rowCount() == 1;
    }));
    MemberPanel* members = shell.app->shell()->memberPanel();
    ASSERT_TRUE(waitUntil([&] { return members->rows().size() >= 2; }))
        << members->rows().join(",").toStdString();

    // The settings window's profile section saves a new name ("Profile saved").
    ProfileEditor editor(shell.state, me);
    editor.setDisplayName("Marta Quill");
    awaitTask(editor.save(&shell.window));
    ASSERT_FALSE(editor.dirty());

    // Within a second, without a restart: the bottom bar, the member panel and the message.
    BottomBar* bar = shell.app->shell()->bottomBar();
    waitUntil([&] { return bool(shownOnScreen(labelShowing(bar, "Marta Quill"))); }, 1000);
    EXPECT_TRUE(shownOnScreen(labelShowing(bar, "Marta Quill"))) << bar->identityName().toStdString();
    waitUntil([&] { return bool(shownOnScreen(labelShowing(members, "Marta Quill"))); }, 1000);
    EXPECT_TRUE(shownOnScreen(labelShowing(members, "Marta Quill")))
        << members->rows().join(",").toStdString();
    EXPECT_TRUE(shownOnScreen(pane->listView()));
    EXPECT_EQ(pane->rowContent(0).senderName, "Marta Quill");

    // A long name gives way where it is shown: the home's profile column keeps its cards whole and
    // the bottom bar's name ends in an ellipsis, never cut by what is beside it.
    editor.setDisplayName("Alexandria Montgomery-Whitfield");
    awaitTask(editor.save(&shell.window));
    emit shell.app->shell()->serverStrip()->homeClicked();
    HomeDashboard* dashboard = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dashboard = shell.window.findChild<HomeDashboard*>();
        return dashboard && dashboard->isVisible();
    }));
    ASSERT_TRUE(waitUntil([&] { return bar->identityName() == "Alexandria Montgomery-Whitfield"; }));
    QCoreApplication::processEvents();
    auto* left = dashboard->findChild<QScrollArea*>();
    ASSERT_TRUE(left);
    for (QLabel* label : {labelShowing(dashboard, "YOUR STATS"), labelShowing(dashboard, "Devices")}) {
        ASSERT_TRUE(label);
        EXPECT_TRUE(shownOnScreen(label));
        const QRect inColumn(label->mapTo(left->viewport(), QPoint(0, 0)), label->size());
        EXPECT_LE(inColumn.right(), left->viewport()->width()) << label->text().toStdString();
    }
    for (QLabel* label : bar->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
            << label->text().toStdString();
    }
}

TEST(OwnProfileEndToEnd, ADirectConversationsHeaderLeadsWithThePrivateNickname) {
    QTemporaryDir home;
    useDataDir(home.path());
    awaitTask(api::loadOrCreateIdentity());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QString peer = "12D3KooWNicknamedPeerOfTheHarbour";
    awaitTask(shell.state.localNicknameProvider().setNickname(peer, "Old Salt"));
    shell.app->binding()->openDmConversation(peer);
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->mainPane()->key() == peer; }));
    ConversationPane* pane = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (pane = shownConversation(shell)) != nullptr; }));
    auto* header = qobject_cast<DmPaneHeader*>(pane->header());
    ASSERT_NE(header, nullptr);
    waitUntil([&] { return bool(shownOnScreen(labelShowing(header, "Old Salt"))); }, 1000);
    EXPECT_TRUE(shownOnScreen(labelShowing(header, "Old Salt")));

    // A nickname given while the conversation is open shows at once.
    awaitTask(shell.state.localNicknameProvider().setNickname(peer, "First Mate"));
    EXPECT_TRUE(shownOnScreen(labelShowing(header, "First Mate")));
}

}  // namespace own_profile_end_to_end_test
}  // namespace tarvex
