// The dock layout's split view in the running application against the real core: opened from a
// conversation's split toggle, a server picked on the bottom bar and the own notes opened from the
// friends bar go to the focused right pane, both composers send to their own conversation, the
// divider, focus and the server settings dialog work while split, and closing the left pane moves
// the right pane's conversation into the single view. A direct conversation in a half-width pane
// keeps its header and composer whole beside (or under) the profile panel, and a friend removed by
// either side takes their conversation out of the right pane (two installations).

#include <gtest/gtest.h>

#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "app/providers/app_state.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/strip/bottom_bar.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/people/friends_bar.h"
#include "ui/common/people/friends_manager.h"
#include "ui/common/frame/shell_glyph.h"
#include "ui/common/frame/shell_motion.h"
#include "shell/frame/split_chat_area.h"
#include "shell/frame/split_view_binding.h"
#include "root/tarvex_app.h"
#include "shell/tarvex_shell.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/pane_header_rules.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/panes/dm_profile_panel.h"
#include "ui/chat/panes/header_button.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/components/tarvex_dialog.h"

namespace tarvex {
namespace shell_split_test {

using testing::awaitTask;
using testing::fieldWithPlaceholder;
using testing::readNote;
using testing::RunningShell;
using testing::useDataDir;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

// A settled shell on an identity made beforehand, with one new server selected on its general channel.
QString startWithAServer(RunningShell& shell) {
    if (!waitUntil([&] { return shell.settled(); }, 30000)) return {};
    emit shell.app->shell()->bottomBar()->createServerClicked();
    if (!waitUntil([&] {
            return shell.openRoute() && fieldWithPlaceholder(shell.openRoute(), "My Awesome Server");
        }))
        return {};
    auto* name = fieldWithPlaceholder(shell.openRoute(), "My Awesome Server");
    name->setText("Lantern Club");
    QTest::keyClick(name->editor(), Qt::Key_Return);
    if (!waitUntil([&] { return shell.app->shell()->mainPane()->route().kind == RouteKind::conversation; }))
        return {};
    return *shell.strip().selectedServerId;
}

ChatComposer* composerIn(SplitPaneBox* pane) {
    return pane->content() ? pane->content()->findChild<ChatComposer*>() : nullptr;
}

void typeAndSend(ChatComposer* composer, const QString& text) {
    QTest::keyClicks(composer->editor(), text);
    QTest::keyClick(composer->editor(), Qt::Key_Return);
}

template <typename Map>
bool conversationHolds(const Map& map, const QString& key, const QString& text) {
    for (const auto& message : map.messages(key)) {
        if (message.text == text) return true;
    }
    return false;
}

TEST(ShellSplit, TheRightPaneTakesNavigationAndMovesIntoTheSingleViewWhenTheLeftCloses) {
    QTemporaryDir home;
    useDataDir(home.path());
    testing::awaitTask(api::loadOrCreateIdentity());
    RunningShell shell;
    const QString serverId = startWithAServer(shell);
    ASSERT_FALSE(serverId.isEmpty());
    TarvexShell* view = shell.app->shell();
    AppState& state = shell.state;
    const QString ownId = state.identityProvider().state().ownId();
    const QString channelId = *state.selectedChannelProvider().state();

    // The channel's split toggle opens the split view with an empty, focused right pane; the
    // member panel goes.
    ChannelPaneHeader* header = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return header = view->mainPane()->content()->findChild<ChannelPaneHeader*>(); }));
    ASSERT_TRUE(waitUntil([&] { return header->splitButton()->isVisible(); }));
    QTest::mouseClick(header->splitButton(), Qt::LeftButton);
    ASSERT_TRUE(view->showsSplit());
    SplitChatArea* area = view->splitArea();
    EXPECT_TRUE(area->isVisible());
    EXPECT_FALSE(view->memberSlider()->isVisible());
    EXPECT_EQ(state.splitViewProvider().state().focusedPane, 1);
    EXPECT_TRUE(area->rightPane()->isFocused());
    ASSERT_TRUE(area->leftPane()->route());
    EXPECT_EQ(area->leftPane()->route()->conversation, ConversationKey::channel(serverId, channelId));
    EXPECT_EQ(area->rightPane()->route()->kind, RouteKind::empty);
    EXPECT_FALSE(area->rightSidebar()->isVisible());

    // A server picked on the bottom bar opens in the right pane, with its channel list beside it;
    // the left side keeps its selection.
    state.selectedPeerProvider().set(std::nullopt);
    emit view->bottomBar()->serverClicked(serverId);
    ASSERT_TRUE(waitUntil([&] {
        const auto& right = state.splitViewProvider().state().rightPane;
        return right && right->channelId == channelId && area->rightPane()->route() &&
               area->rightPane()->route()->title == "general" &&
               !area->rightSidebar()->visibleChannelIds().isEmpty();
    }));
    EXPECT_TRUE(area->rightSidebar()->isVisible());
    EXPECT_EQ(area->rightSidebar()->visibleChannelIds(), QStringList{channelId});
    EXPECT_EQ(area->rightPane()->route()->pane, 1);
    EXPECT_EQ(view->state().strip.rightPaneServerId, serverId);

    // The own notes from the friends bar go to the focused right pane too.
    emit view->friendsBar()->savedMessagesButton()->clicked();
    ASSERT_EQ(state.splitViewProvider().state().rightPane->peerId, ownId);
    EXPECT_EQ(state.selectedPeerProvider().state(), std::nullopt);
    EXPECT_EQ(state.selectedServerProvider().state(), serverId);
    EXPECT_EQ(area->rightPane()->route()->conversation, ConversationKey::direct(ownId));
    EXPECT_FALSE(area->rightSidebar()->isVisible());

    // Each composer sends to its own pane's conversation.
    ChatComposer* left = composerIn(area->leftPane());
    ChatComposer* right = composerIn(area->rightPane());
    ASSERT_TRUE(left && right);
    typeAndSend(left, "to the channel");
    typeAndSend(right, "a note to self");
    ASSERT_TRUE(waitUntil([&] {
        return conversationHolds(state.channelChatProvider().state(),
                                 ChannelChatNotifier::key(serverId, channelId), "to the channel") &&
               conversationHolds(state.chatProvider().state(), ownId, "a note to self");
    }));
    EXPECT_FALSE(conversationHolds(state.chatProvider().state(), ownId, "to the channel"));

    // The divider moves and stops at 70/30; a click on the left pane's free edge focuses it.
    const QPoint grip(SplitDivider::kWidth / 2, area->divider()->height() / 2);
    QTest::mousePress(area->divider(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(area->divider(), grip + QPoint(area->width(), 0));
    QTest::mouseRelease(area->divider(), Qt::LeftButton, {}, grip + QPoint(area->width(), 0));
    EXPECT_DOUBLE_EQ(state.splitViewProvider().state().dividerPosition, 0.7);
    // The panes share the width beside the divider and the right channel list by the divider's
    // fraction, whatever their screens would like.
    const auto leftShare = [&] {
        const double l = area->leftPane()->width(), r = area->rightPane()->width();
        return l / (l + r);
    };
    EXPECT_TRUE(waitUntil([&] { return std::abs(leftShare() - 0.7) < 0.005; })) << leftShare();
    QTest::mouseClick(area->leftPane(), Qt::LeftButton, {}, QPoint(20, 1));
    EXPECT_EQ(state.splitViewProvider().state().focusedPane, 0);
    EXPECT_TRUE(area->leftPane()->isFocused());
    shell.app->focusPane(1);
    EXPECT_EQ(state.splitViewProvider().state().focusedPane, 1);

    // The server settings open as an 800 by 600 dialog and leave both panes as they were.
    emit view->channelSidebar()->serverSettingsRequested();
    auto* dialog = shell.window.findChild<TarvexDialog*>("server-settings-dialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->size(), QSize(800, 600));
    EXPECT_FALSE(state.serverSettingsOpenProvider().state());
    EXPECT_TRUE(view->showsSplit());
    shell.closeDialogs();

    // Closing the left pane ends the split and the single view shows the own notes.
    auto* leftHeader = area->leftPane()->content()->findChild<ChannelPaneHeader*>();
    ASSERT_TRUE(leftHeader);
    QTest::mouseClick(leftHeader->splitButton(), Qt::LeftButton);
    EXPECT_FALSE(view->showsSplit());
    ASSERT_TRUE(waitUntil([&] { return shell.app->split()->migrationIdle(); }));
    EXPECT_EQ(state.selectedPeerProvider().state(), ownId);
    EXPECT_EQ(state.selectedServerProvider().state(), std::nullopt);
    EXPECT_EQ(view->mainPane()->route().conversation, ConversationKey::direct(ownId));
    EXPECT_TRUE(view->mainPane()->isVisible());

    // The key handler's toggle opens it again; a change of the layout mode closes it.
    shell.app->toggleSplitView();
    EXPECT_TRUE(view->showsSplit());
    testing::awaitTask(state.layoutModeProvider().setMode(LayoutMode::classic));
    EXPECT_FALSE(state.splitViewProvider().state().isSplit());
    shell.app->toggleSplitView();
    EXPECT_FALSE(state.splitViewProvider().state().isSplit());
}

ChatPane* chatIn(SplitPaneBox* pane) {
    QWidget* content = pane->content();
    if (!content) return nullptr;
    if (auto* chat = qobject_cast<ChatPane*>(content)) return chat;
    return content->findChild<ChatPane*>();
}

// The header of a direct conversation shows its name whole and every button it has in full.
void expectHeaderWhole(ChatPane* pane) {
    DmPaneHeader* header = pane->dmHeader();
    EXPECT_TRUE(shownOnScreen(header));
    EXPECT_EQ(header->titleLabel()->text(), header->titleText());
    EXPECT_TRUE(shownOnScreen(header->titleLabel()));
    for (HeaderButton* button : {header->voiceButton(), header->videoButton(), header->searchButton(),
                                 header->profileButton(), header->muteButton(), header->splitButton()})
        EXPECT_TRUE(shownOnScreen(button)) << button->objectName().toStdString();
}

// The composer spans the conversation beside any panel and leaves room for text.
bool composerUsable(ChatPane* pane) {
    auto* composer = qobject_cast<ChatComposer*>(pane->composer());
    return composer && composer->isVisible() && composer->editor()->width() >= 160;
}

// A direct conversation in the right pane keeps its header and composer whole: in a pane too narrow
// for the profile panel beside it the panel stays closed, the toggle opens it over the messages
// (down to the composer), and once the pane is wide enough it stands beside them again.
TEST(ShellSplit, TheProfilePanelNeverSqueezesTheComposer) {
    QTemporaryDir home;
    useDataDir(home.path());
    testing::awaitTask(api::loadOrCreateIdentity());
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    TarvexShell* view = shell.app->shell();
    AppState& state = shell.state;
    ASSERT_EQ(state.layoutModeProvider().state(), LayoutMode::dock);
    dmProfilePanelProvider().set(true);
    const QString peer = QStringLiteral("12D3KooWRightPanePeerWhoseNameIsNotKnownYet");
    shell.app->toggleSplitView();
    ASSERT_TRUE(view->showsSplit());
    state.splitViewProvider().navigateRightToPeer(peer);
    SplitChatArea* area = view->splitArea();
    ChatPane* pane = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (pane = chatIn(area->rightPane())) && pane->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return pane->width() > 400; }));
    // Half of the window is too narrow for the panel beside the conversation.
    ASSERT_LT(pane->width(), DmProfilePanel::kWidth + kMinConversationWidth);
    EXPECT_TRUE(waitUntil([&] { return composerUsable(pane); })) << pane->width();
    EXPECT_EQ(pane->profilePanelTarget(), ProfilePanelPlace::none);
    EXPECT_FALSE(pane->profilePanel()->isVisibleTo(pane));
    EXPECT_FALSE(pane->dmHeader()->state().profilePanel);
    expectHeaderWhole(pane);
    auto* composer = qobject_cast<ChatComposer*>(pane->composer());
    ASSERT_TRUE(composer);
    QTest::keyClicks(composer->editor(), "typed where it can be read");
    EXPECT_EQ(composer->editor()->toPlainText(), "typed where it can be read");
    EXPECT_TRUE(shownOnScreen(composer->editor()));

    // The toggle opens the panel over the messages: the header and composer keep their width, and
    // the panel ends where the composer begins.
    const int composerWidth = composer->width();
    QTest::mouseClick(pane->dmHeader()->profileButton(), Qt::LeftButton);
    EXPECT_EQ(pane->profilePanelTarget(), ProfilePanelPlace::over);
    ASSERT_TRUE(
        waitUntil([&] { return pane->profilePanel()->parentWidget()->width() == DmProfilePanel::kWidth; }));
    EXPECT_TRUE(pane->dmHeader()->state().profilePanel);
    EXPECT_TRUE(shownOnScreen(pane->profilePanel()));
    EXPECT_EQ(composer->width(), composerWidth);
    EXPECT_TRUE(composerUsable(pane));
    const QRect panel(pane->profilePanel()->mapTo(pane, QPoint()), pane->profilePanel()->size());
    EXPECT_LE(panel.bottom(), composer->mapTo(pane, QPoint()).y());
    EXPECT_GE(panel.top(), pane->dmHeader()->geometry().bottom());
    expectHeaderWhole(pane);
    // The process-wide flag is not this pane's to change; the toggle closes the panel again.
    EXPECT_TRUE(dmProfilePanelProvider().state());
    QTest::mouseClick(pane->dmHeader()->profileButton(), Qt::LeftButton);
    EXPECT_EQ(pane->profilePanelTarget(), ProfilePanelPlace::none);
    EXPECT_TRUE(waitUntil([&] { return !pane->profilePanel()->isVisibleTo(pane); }));
    EXPECT_TRUE(dmProfilePanelProvider().state());

    // A right pane made wide enough shows the panel beside the conversation as the flag says, the
    // composer still usable beside it.
    const auto dragDivider = [&](int dx) {
        const QPoint grip(SplitDivider::kWidth / 2, area->divider()->height() / 2);
        QTest::mousePress(area->divider(), Qt::LeftButton, {}, grip);
        QTest::mouseMove(area->divider(), grip + QPoint(dx, 0));
        QTest::mouseRelease(area->divider(), Qt::LeftButton, {}, grip + QPoint(dx, 0));
    };
    dragDivider(-area->width());
    ASSERT_TRUE(waitUntil([&] { return pane->width() >= DmProfilePanel::kWidth + kMinConversationWidth; }));
    EXPECT_EQ(pane->profilePanelTarget(), ProfilePanelPlace::beside);
    EXPECT_TRUE(waitUntil([&] {
        return composerUsable(pane) && composer->mapTo(pane, QPoint()).x() >= DmProfilePanel::kWidth;
    }));
    EXPECT_TRUE(shownOnScreen(pane->profilePanel()));
    expectHeaderWhole(pane);
    // Half the width again: the panel goes at once and the composer has the pane's width.
    dragDivider(area->width() / 5);
    EXPECT_NEAR(state.splitViewProvider().state().dividerPosition, 0.5, 0.01);
    ASSERT_TRUE(waitUntil([&] { return pane->width() < DmProfilePanel::kWidth + kMinConversationWidth; }));
    EXPECT_EQ(pane->profilePanelTarget(), ProfilePanelPlace::none);
    EXPECT_TRUE(waitUntil([&] { return composerUsable(pane) && composer->mapTo(pane, QPoint()).x() == 0; }));
    EXPECT_FALSE(pane->profilePanel()->isVisibleTo(pane));
    expectHeaderWhole(pane);
}

constexpr char kPairRoot[] = "TARVEX_SPLIT_PAIR_ROOT";

// Opens the split view and, from the friends bar, the conversation with `peerId` in its focused
// right pane; answers that pane once its header and composer are whole.
ChatPane* openInTheRightPane(RunningShell& shell, const QString& peerId) {
    TarvexShell* view = shell.app->shell();
    shell.app->toggleSplitView();
    if (!view->showsSplit() || !shell.state.splitViewProvider().state().rightPaneFocused()) return nullptr;
    emit view->friendsBar()->friendClicked(peerId);
    ChatPane* pane = nullptr;
    if (!waitUntil([&] {
            pane = chatIn(view->splitArea()->rightPane());
            return pane && pane->peerId() == peerId && pane->isVisible() && composerUsable(pane);
        }))
        return nullptr;
    return pane;
}

// A removes B from the friends manager while B's conversation is open in A's right pane, and
// while A's is open in B's: both split views close, and each side's left pane is as it was. Each
// installation is a whole application on loopback; this process is A, B runs as a child.
TEST(ShellSplit, RemovingAFriendClosesTheirConversationInTheRightPane) {
    if (qEnvironmentVariableIsSet(kPairRoot)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString aId = testing::prepareLoopbackInstallation(root.filePath("a"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    testing::LinksClosedAtEnd links{shell};
    writeNote(root.filePath("a.txt"), {aId, QString::number(port)});
    QProcess peer;
    testing::startOtherInstallation(peer, kPairRoot, root.path(), "ShellSplit.TheRemovedFriend");
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(testing::noteAppears(QDir(root.path()), "b.txt", {&peer}));
    const QString bId = readNote(root.filePath("b.txt")).value(0);
    ASSERT_TRUE(testing::acceptRequestFrom(shell, bId));

    dmProfilePanelProvider().set(true);
    ChatPane* right = openInTheRightPane(shell, bId);
    ASSERT_TRUE(right);
    expectHeaderWhole(right);
    EXPECT_TRUE(shownOnScreen(qobject_cast<ChatComposer*>(right->composer())->editor()));
    const std::optional<QString> leftPeer = shell.state.selectedPeerProvider().state();
    ASSERT_TRUE(testing::noteAppears(QDir(root.path()), "b-split.txt", {&peer}));

    // Removed from the friends manager's list: the right pane and the split go.
    emit shell.app->shell()->friendsBar()->addFriendClicked();
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Friends") != nullptr; }));
    auto* manager = shell.openRoute("Friends")->findChild<FriendsManager*>();
    ASSERT_TRUE(manager);
    manager->setTab(FriendsTab::friends);
    ASSERT_TRUE(waitUntil([&] { return testing::buttonNamed(manager, "remove:" + bId) != nullptr; }));
    QTest::mouseClick(testing::buttonNamed(manager, "remove:" + bId), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.state.friendsProvider().state().find(bId) == nullptr; }));
    EXPECT_FALSE(shell.state.splitViewProvider().state().isSplit());
    EXPECT_FALSE(shell.app->shell()->showsSplit());
    EXPECT_EQ(shell.state.selectedPeerProvider().state(), leftPeer);

    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << "B failed a step";
}

// Installation B, run by the case above: befriends A, opens A's conversation in its right pane,
// and sees the split close when A removes it.
TEST(ShellSplit, TheRemovedFriend) {
    const QString rootPath = qEnvironmentVariable(kPairRoot);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by RemovingAFriendClosesTheirConversationInTheRightPane";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString aId = a[0];
    const QString bId =
        testing::prepareLoopbackInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    testing::LinksClosedAtEnd links{shell};
    awaitTask(shell.state.friendsProvider().sendRequest(aId));
    writeNote(root.filePath("b.txt"), {bId});
    ASSERT_TRUE(waitUntil([&] { return testing::isFriend(shell, aId, "accepted"); }, 90000));

    ChatPane* right = openInTheRightPane(shell, aId);
    ASSERT_TRUE(right);
    writeNote(root.filePath("b-split.txt"), {"split"});
    // A's removal reaches this installation: the friend goes, and so does the split view.
    ASSERT_TRUE(waitUntil([&] { return shell.state.friendsProvider().state().find(aId) == nullptr; }, 60000));
    EXPECT_FALSE(shell.state.splitViewProvider().state().isSplit());
    EXPECT_TRUE(waitUntil([&] { return !shell.app->shell()->showsSplit(); }));
}

}  // namespace shell_split_test
}  // namespace tarvex
