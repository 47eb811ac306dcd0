// The chrome against the real core in a fresh data folder: the sidebar's home list and channel
// list follow the holders, a server opens again on the channel used last in it, the channel
// header's connection badge and the user bar read the same connection holder, the header's
// member-panel button survives its own click, text typed in the dock layout survives unrelated
// holder changes, and a drop on the strip while the dragged entry's drag is still running leaves
// both entries alive (strip_drag_asan_test drops on the strip with its code under AddressSanitizer).

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTest>

#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "qstring_printer.h"
#include "app/providers/network/relay_network_notifier.h"
#include "on_screen.h"
#include "running_shell.h"
#include "shell/sidebar/channel_sidebar.h"
#include "ui/common/sidebar/channel_sidebar_state.h"
#include "theme/kit_scale.h"
#include "shell/sidebar/channel_tile.h"
#include "shell/frame/main_pane.h"
#include "shell/people/member_panel.h"
#include "shell/strip/server_strip.h"
#include "shell/shell_binding.h"
#include "ui/common/shell_rules.h"
#include "shell/strip/strip_entry.h"
#include "shell/sidebar/user_bar.h"
#include "shell/frame/window_title_bar.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_tooltip.h"
#include "app/providers/network/room_budget_notifier.h"
#include "ui/chat/panes/header_button.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/components/connection_progress.h"
#include "ui/components/panel_resize_handle.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {
namespace shell_chrome_test {

using testing::awaitTask;
using testing::RunningShell;
using testing::waitUntil;
using testing_support::shownOnScreen;

// A settled shell in the given layout on a fresh identity.
struct Fixture {
    QTemporaryDir home;
    std::unique_ptr<RunningShell> shell;

    explicit Fixture(LayoutMode mode) {
        testing::useDataDir(home.path());
        awaitTask(api::loadOrCreateIdentity());
        // Alone on loopback: nodes of other suites running beside this one must not count as peers.
        awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
        awaitTask(api::saveSetting("node_lan_discovery", "false"));
        shell = std::make_unique<RunningShell>();
        awaitTask(shell->state.layoutModeProvider().setMode(mode));
    }
    bool settled() {
        return waitUntil([&] { return shell->settled(); }, 30000);
    }
    AppState& state() { return shell->state; }
    TarvexShell* chrome() { return shell->app->shell(); }
    QString createServer(const QString& name) {
        awaitTask(shell->app->binding()->createServer(name));
        return state().selectedServerProvider().state().value_or(QString());
    }
    template <typename T>
    T* inPane() {
        QWidget* content = chrome()->mainPane()->content();
        return content ? content->findChild<T*>() : nullptr;
    }
};

TEST(ShellChrome, TheSidebarFollowsTheHoldersAndAServerOpensOnItsLastChannel) {
    Fixture f(LayoutMode::classic);
    ASSERT_TRUE(f.settled());
    const QString ownId = f.state().identityProvider().state().ownId();
    ChannelSidebar* sidebar = f.chrome()->channelSidebar();

    // The home list has the saved-messages conversation; the user bar tells this user apart.
    ASSERT_TRUE(waitUntil([&] { return sidebar->findChild<QWidget*>("peer:" + ownId) != nullptr; }));
    UserBar* user = sidebar->userBar();
    EXPECT_EQ(user->nameText(), shortPeerIdText(ownId));
    EXPECT_EQ(user->nameText(), ownId.left(8) + "..." + ownId.right(6));
    EXPECT_EQ(TarvexAvatar::initialsFor(QString(), ownId), ownId.mid(8, 2).toUpper());
    awaitTask(f.state().profileProvider().updateMyProfile("Ada Lovelace", "", "", ""));
    awaitTask(f.state().profileProvider().reloadProfile(ownId.toStdString()));
    ASSERT_TRUE(waitUntil([&] { return user->nameText() == "Ada Lovelace"; }));
    EXPECT_EQ(TarvexAvatar::initialsFor("Ada Lovelace", ownId), "AL");
    // A click on the name puts the whole peer id on the clipboard.
    QApplication::clipboard()->clear();
    QTest::mouseClick(user->findChild<QLabel*>(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), ownId);

    // Clicking the saved-messages row opens that conversation.
    QTest::mouseClick(sidebar->findChild<QWidget*>("peer:" + ownId), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.state().selectedPeerProvider().state() == ownId; }));

    const QString serverId = f.createServer("Lantern Club");
    ASSERT_FALSE(serverId.isEmpty());
    awaitTask(api::createChannel(serverId.toStdString(), "lounge", std::nullopt, "text"));
    ASSERT_TRUE(waitUntil([&] { return sidebar->visibleChannelIds().size() == 2; }, 10000));
    QString lounge, general;
    for (const ChannelInfo& c : f.shell->sidebar().channels)
        (c.name == "lounge" ? lounge : general) = c.channelId;
    ASSERT_FALSE(lounge.isEmpty());
    // The owner manages channels: the list offers to create one.
    ASSERT_TRUE(waitUntil([&] { return f.shell->sidebar().canManageChannels; }));

    // A click on a tile selects it and remembers it for the server.
    ASSERT_TRUE(sidebar->tileFor(lounge));
    QTest::mouseClick(sidebar->tileFor(lounge), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.state().selectedChannelProvider().state() == lounge; }));
    EXPECT_EQ(f.state().lastChannelPerServerProvider().state().at(serverId), lounge);

    // Home and back: the server opens on lounge again, not on its first channel.
    emit f.chrome()->serverStrip()->homeClicked();
    ASSERT_TRUE(waitUntil([&] { return !f.state().selectedServerProvider().state(); }));
    emit f.chrome()->serverStrip()->serverClicked(serverId);
    ASSERT_TRUE(waitUntil([&] { return f.state().selectedServerProvider().state() == serverId; }));
    EXPECT_EQ(f.state().selectedChannelProvider().state(), lounge);

    // A channel the user may no longer view leaves the list, and the selection moves on.
    f.state().channelListProvider().updateChannel(lounge, [](ChannelInfo c) {
        c.canView = false;
        return c;
    });
    ASSERT_TRUE(waitUntil([&] { return f.state().selectedChannelProvider().state() == general; }));
    EXPECT_EQ(sidebar->visibleChannelIds(), QStringList{general});
    EXPECT_EQ(sidebar->tileFor(lounge), nullptr);
    EXPECT_EQ(f.state().lastChannelPerServerProvider().state().at(serverId), general);
}

// The Home button's badge counts the unread direct messages of conversations whose notifications
// are on; a muted conversation keeps its own count but leaves the badge.
TEST(ShellChrome, TheHomeBadgeLeavesMutedConversationsOut) {
    Fixture f(LayoutMode::classic);
    ASSERT_TRUE(f.settled());
    ASSERT_FALSE(f.createServer("Lantern Club").isEmpty());
    const QString quiet = QStringLiteral("12D3KooWQuietFriendOfTheLanternClub");
    const QString loud = QStringLiteral("12D3KooWLoudFriendOfTheLanternClub");
    f.state().unreadProvider().onDmMessage(quiet, "m1", false);
    f.state().unreadProvider().onDmMessage(loud, "m2", false);
    f.state().unreadProvider().onDmMessage(loud, "m3", false);
    StripEntry* home = f.chrome()->serverStrip()->homeEntry();
    ASSERT_TRUE(waitUntil([&] { return home->badge() == QString("3"); }))
        << home->badge().value_or("none").toStdString();
    EXPECT_TRUE(shownOnScreen(home));
    awaitTask(f.state().notificationSettingsProvider().setDmEnabled(quiet, false));
    EXPECT_TRUE(waitUntil([&] { return home->badge() == QString("2"); }))
        << home->badge().value_or("none").toStdString();
    EXPECT_EQ(f.state().unreadProvider().state().dmUnreadCount(quiet), 1);
    awaitTask(f.state().notificationSettingsProvider().setDmEnabled(loud, false));
    EXPECT_TRUE(waitUntil([&] { return !home->badge(); })) << home->badge().value_or("none").toStdString();
}

// The direct-message home lists a friend request the user sent under PENDING until it is
// withdrawn; incoming requests come first.
TEST(ShellChrome, TheHomeListsPendingFriendRequests) {
    Fixture f(LayoutMode::classic);
    ASSERT_TRUE(f.settled());
    const QString asked = QStringLiteral("12D3KooWQAzFprvST8ZJuGJ8tTPvW6VsRVTeuvYKUW836uDZE2yg");
    awaitTask(f.state().friendsProvider().sendRequest(asked));
    ChannelSidebar* sidebar = f.chrome()->channelSidebar();
    QWidget* tile = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (tile = sidebar->findChild<QWidget*>("pendingRequest-" + asked)) != nullptr; }));
    // Once the sidebar has its width (it may still be sliding in).
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(tile)); })) << shownOnScreen(tile);
    EXPECT_EQ(tile->findChild<QLabel*>("pendingWhat")->text(), "Request sent");
    EXPECT_FALSE(tile->findChild<QWidget*>("acceptRequest"));
    bool headed = false;
    for (QLabel* l : sidebar->findChildren<QLabel*>())
        headed = headed || (l->isVisible() && l->text() == QStringLiteral("PENDING — 1"));
    EXPECT_TRUE(headed);
    awaitTask(f.state().friendsProvider().removeFriend(asked));
    EXPECT_TRUE(waitUntil([&] { return !sidebar->findChild<QWidget*>("pendingRequests"); }));

    // The order: incoming requests, then the user's own, each as the friends list has them.
    FriendsState friends;
    friends.friends = {{"o1", "pending", "outgoing"},
                       {"a1", "accepted", "incoming"},
                       {"i1", "pending", "incoming"},
                       {"x1", "pending", ""},
                       {"i2", "pending", "incoming"}};
    const QList<PendingRequestRow> rows =
        pendingRequestRows(friends, [](const QString& id) { return id.toUpper(); });
    EXPECT_EQ(rows, (QList<PendingRequestRow>{{"i1", "I1", true}, {"i2", "I2", true}, {"o1", "O1", false}}));
}

TEST(ShellChrome, TheChannelHeaderAndTheUserBarReadOneConnectionHolder) {
    Fixture f(LayoutMode::classic);
    ASSERT_TRUE(f.settled());
    f.createServer("Lantern Club");
    ASSERT_TRUE(waitUntil([&] { return f.inPane<ChannelPaneHeader>() != nullptr; }));
    ChannelPaneHeader* header = f.inPane<ChannelPaneHeader>();
    UserBar* user = f.chrome()->channelSidebar()->userBar();
    ConnectionProgress* badge = header->status()->findChild<ConnectionProgress*>();
    ASSERT_TRUE(badge);
    // No relay answers here and nobody else is around: neither claims a connection.
    ASSERT_NE(f.state().connectionStatusProvider().state().relay, RelayConnectionStatus::connected);
    EXPECT_EQ(badge->stage(), ConnectionStage::offline);
    EXPECT_NE(user->statusText(), "Online");
    // The relay answers: both show the connection, the badge with the user alone in the server.
    f.state().connectionStatusProvider().onRelayStatusChanged("connected");
    ASSERT_TRUE(waitUntil([&] { return badge->stage() == ConnectionStage::alone; }));
    EXPECT_EQ(user->statusText(), "Online");
    // It reads whole in the sidebar, beside the bar's buttons.
    QLabel* status = nullptr;
    for (auto* label : user->findChildren<QLabel*>())
        if (label->text() == "Online") status = label;
    EXPECT_TRUE(shownOnScreen(status));
    // Without the relay, a peer on the same network is a connection too.
    f.state().connectionStatusProvider().onRelayStatusChanged("disconnected");
    ASSERT_TRUE(waitUntil([&] { return badge->stage() == ConnectionStage::offline; }));
    EXPECT_EQ(user->statusText(), "No connection");
    f.state().connectionStatusProvider().onPeerConnected("12D3KooWNeighbourOnTheSameNetwork");
    ASSERT_TRUE(waitUntil([&] { return badge->stage() == ConnectionStage::alone; }));
    EXPECT_EQ(user->statusText(), "Online");
}

// The node holds a bounded number of network rooms (here 8, lowered for the test): past half of
// them the user bar shows the connection budget with its count, and a server past the limit is
// refused with the Part's advice.
TEST(ShellChrome, TheUserBarShowsTheConnectionBudgetAndAServerPastItIsRefusedAloud) {
    ::setenv("TARVEX_ROOM_LIMIT", "8", 1);
    Fixture f(LayoutMode::classic);
    ASSERT_TRUE(f.settled());
    UserBar* user = f.chrome()->channelSidebar()->userBar();
    ASSERT_TRUE(waitUntil([&] { return roomBudgetProvider(f.state()).state().limit == 8; }));
    EXPECT_FALSE(user->budgetStrip()->isVisible());
    const QString advice = "Connection limit reached. Try leaving unused servers or stopping share seeds.";
    const auto refused = [&] {
        return TarvexToast::current() && TarvexToast::current()->accessibleName() == advice;
    };
    for (int i = 0; i < 8 && !refused(); ++i) {
        f.createServer(QString("Guild %1").arg(i));
        waitUntil(refused, 1500);
        if (user->budgetStrip()->isVisible()) {
            const RoomBudget budget = roomBudgetProvider(f.state()).state();
            EXPECT_GT(budget.joined, 4);
            EXPECT_TRUE(shownOnScreen(user->budgetStrip()));
            EXPECT_EQ(TarvexTooltip::of(user->budgetStrip())->message(),
                      QString("%1 / 8 connections used").arg(budget.joined));
        }
    }
    ::unsetenv("TARVEX_ROOM_LIMIT");
    EXPECT_TRUE(refused());
    EXPECT_TRUE(user->budgetStrip()->isVisible());
    EXPECT_EQ(roomBudgetProvider(f.state()).state().joined, 8);
    EXPECT_EQ(user->budget().tone, BudgetBarVisual::Tone::danger);
}

TEST(ShellChrome, TheHeaderMemberPanelButtonSurvivesItsClick) {
    Fixture f(LayoutMode::classic);
    ASSERT_TRUE(f.settled());
    f.createServer("Lantern Club");
    ASSERT_TRUE(waitUntil([&] { return f.inPane<ChannelPaneHeader>() != nullptr; }));
    QPointer<ChannelPaneHeader> header = f.inPane<ChannelPaneHeader>();
    ASSERT_TRUE(waitUntil([&] { return header->memberButton()->isVisible(); }));
    const bool before = f.state().memberPanelProvider().state();
    QTest::mouseClick(header->memberButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.state().memberPanelProvider().state() != before; }));
    ASSERT_TRUE(header);
    EXPECT_EQ(f.chrome()->memberPanelVisible(), !before);
    QTest::mouseClick(header->memberButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.state().memberPanelProvider().state() == before; }));
    EXPECT_TRUE(header);
}

TEST(ShellChrome, TextTypedInTheDockLayoutSurvivesPresenceAndHolderChanges) {
    Fixture f(LayoutMode::dock);
    ASSERT_TRUE(f.settled());
    const QString ownId = f.state().identityProvider().state().ownId();
    f.shell->app->binding()->openDmConversation(ownId);
    ASSERT_TRUE(waitUntil([&] { return f.inPane<QPlainTextEdit>() != nullptr; }));
    QPointer<QWidget> pane = f.chrome()->mainPane()->content();
    QPlainTextEdit* editor = f.inPane<QPlainTextEdit>();
    editor->setFocus();
    QTest::keyClicks(editor, "half a thought");
    ASSERT_EQ(editor->toPlainText(), "half a thought");

    // A peer comes online, the connection changes, a panel flag and the unread state move.
    f.state().connectionStatusProvider().onPeerConnected("12D3KooWSomeoneElseComesOnline");
    f.state().connectionStatusProvider().onRelayStatusChanged("connected");
    f.state().memberPanelProvider().set(!f.state().memberPanelProvider().state());
    f.state().unreadProvider().onDmMessage("12D3KooWSomeoneElseComesOnline", "m-1", false);
    // Whatever the changes queued runs before the checks.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(pane);
    EXPECT_EQ(f.chrome()->mainPane()->content(), pane.data());
    EXPECT_EQ(f.inPane<QPlainTextEdit>(), editor);
    EXPECT_EQ(editor->toPlainText(), "half a thought");
}

TEST(ShellChrome, ADropOnTheStripWhileTheDragRunsKeepsTheDraggedEntry) {
    Fixture f(LayoutMode::classic);
    ASSERT_TRUE(f.settled());
    const QString first = f.createServer("Lantern Club");
    const QString second = f.createServer("Night Owls");
    ServerStrip* strip = f.chrome()->serverStrip();
    ASSERT_TRUE(
        waitUntil([&] { return strip->entryForServer(first) && strip->entryForServer(second); }, 30000));
    QPointer<StripEntry> dragged = strip->entryForServer(first);
    QPointer<StripEntry> target = strip->entryForServer(second);
    int index = 0;
    for (; index < strip->state().items.size(); ++index) {
        const auto* s = std::get_if<ServerStripItem>(&strip->state().items[index]);
        if (s && s->serverId == first) break;
    }
    // The drop arrives while the dragged entry's drag is running, as a real drag delivers it.
    bool dropped = false;
    QObject::connect(dragged, &StripEntry::dragStarted, target, [&] {
        auto* mime = new QMimeData();
        mime->setData(kStripDragMime, StripDragData{first, index}.encode());
        const QPointF at = QRectF(target->rect()).center();
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        dropped = true;
        delete mime;
    });
    QTest::mousePress(dragged, Qt::LeftButton, {}, QRect(dragged->rect()).center());
    ASSERT_TRUE(waitUntil([&] { return dropped; }, 30000));
    if (dragged) QTest::mouseRelease(dragged, Qt::LeftButton, {}, QRect(dragged->rect()).center());
    // The two servers became one folder; the old entries went once the drag had returned.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto& items = f.state().serverStripLayoutProvider().state();
            return items.size() == 1 && std::holds_alternative<FolderStripItem>(items[0]);
        },
        30000));
    ASSERT_TRUE(waitUntil([&] { return !dragged && !target; }, 30000));
    const auto& folder = std::get<FolderStripItem>(f.state().serverStripLayoutProvider().state()[0]);
    EXPECT_EQ(folder.serverIds, (QStringList{first, second}));
    EXPECT_TRUE(strip->entryForFolder(folder.id));
    EXPECT_EQ(strip->gapCount(), 2);
}

TEST(PanelScaleRule, TheStripKeepsItsMinimumHeightInView) {
    struct Case {
        double preference, height, minimum, expected;
    };
    for (const Case& c : {Case{1.0005, 700, 0, 1.0}, Case{1.4, 700, 0, 1.4}, Case{1.4, 700, 560, 1.25},
                          Case{1.4, 400, 560, 1.0}, Case{0.8, 400, 560, 0.8}, Case{1.2, 0, 560, 1.2}}) {
        EXPECT_DOUBLE_EQ(effectivePanelScale(c.preference, c.height, c.minimum), c.expected)
            << c.preference << " in " << c.height << " with " << c.minimum;
    }
}

TEST(ShellChrome, TheSidePanelSizeScalesTheStripTheSidebarAndTheMemberPanel) {
    Fixture f(LayoutMode::classic);
    ASSERT_TRUE(f.settled());
    const QString serverId = f.createServer("Lantern Club");
    ASSERT_FALSE(serverId.isEmpty());
    ChannelSidebar* sidebar = f.chrome()->channelSidebar();
    ServerStrip* strip = f.chrome()->serverStrip();
    MemberPanel* members = f.chrome()->memberPanel();
    ASSERT_TRUE(waitUntil([&] { return !sidebar->visibleChannelIds().isEmpty(); }, 10000));
    const auto tileHeight = [&] {
        for (ChannelTile* tile : sidebar->findChildren<ChannelTile*>())
            if (tile->isVisibleTo(sidebar)) return tile->height();
        return 0;
    };
    const auto titlePx = [&] { return sidebar->findChild<QLabel*>()->font().pixelSize(); };
    const int sidebarWidth = sidebar->minimumWidth();
    const int memberWidth = members->minimumWidth();
    const int titleSize = titlePx();
    EXPECT_EQ(strip->minimumWidth(), ServerStrip::kWidth);
    EXPECT_EQ(tileHeight(), 36);

    awaitTask(f.state().panelScaleProvider().setScale(1.25));
    const double stripScale = std::min(1.25, std::max(1.0, strip->height() / 560.0));
    EXPECT_EQ(strip->minimumWidth(), qRound(ServerStrip::kWidth * stripScale));
    EXPECT_EQ(strip->homeEntry()->size(), QSize(qRound(72 * stripScale), qRound(48 * stripScale)));
    EXPECT_EQ(sidebar->minimumWidth(), qRound(sidebarWidth * 1.25));
    EXPECT_EQ(members->minimumWidth(), qRound(memberWidth * 1.25));
    EXPECT_EQ(titlePx(), qRound(titleSize * 1.25));
    ASSERT_TRUE(waitUntil([&] { return tileHeight() == 45; }));
    // Dragging the seam moves the drawn edge with the pointer: 50 pixels are 40 at scale 1.
    PanelResizeHandle* seam = f.chrome()->sidebarSeam();
    QTest::mousePress(seam, Qt::LeftButton, {}, QPoint(2, 100));
    QTest::mouseMove(seam, QPoint(52, 100));
    QTest::mouseRelease(seam, Qt::LeftButton, {}, QPoint(52, 100));
    ASSERT_TRUE(
        waitUntil([&] { return f.state().channelSidebarWidthProvider().state() == sidebarWidth + 40; }));
    EXPECT_EQ(sidebar->minimumWidth(), qRound((sidebarWidth + 40) * 1.25));
    awaitTask(f.state().channelSidebarWidthProvider().setWidth(sidebarWidth));
    // The rows built after the change come at the new size too.
    awaitTask(api::createChannel(serverId.toStdString(), "lounge", std::nullopt, "text"));
    ASSERT_TRUE(waitUntil([&] { return sidebar->visibleChannelIds().size() == 2; }, 10000));
    EXPECT_EQ(tileHeight(), 45);

    awaitTask(f.state().panelScaleProvider().setScale(0.8));
    EXPECT_EQ(strip->minimumWidth(), qRound(ServerStrip::kWidth * 0.8));
    EXPECT_EQ(sidebar->minimumWidth(), qRound(sidebarWidth * 0.8));
    ASSERT_TRUE(waitUntil([&] { return tileHeight() == qRound(36 * 0.8); }));
    awaitTask(f.state().panelScaleProvider().reset());
    EXPECT_EQ(strip->minimumWidth(), ServerStrip::kWidth);
    EXPECT_EQ(members->minimumWidth(), memberWidth);
}

// The window zoom grows every fixed size of the shell, rows built while zoomed included, leaves the
// title bar alone and steps back to the sizes at zoom 1 exactly.
TEST(ShellChrome, TheWindowZoomGrowsTheBarsPanelsRowsAndButtons) {
    Fixture f(LayoutMode::classic);
    ASSERT_TRUE(f.settled());
    const QString serverId = f.createServer("Lantern Club");
    ASSERT_FALSE(serverId.isEmpty());
    ChannelSidebar* sidebar = f.chrome()->channelSidebar();
    ASSERT_TRUE(waitUntil([&] { return !sidebar->visibleChannelIds().isEmpty(); }, 10000));
    const auto tileHeight = [&] {
        for (ChannelTile* tile : sidebar->findChildren<ChannelTile*>())
            if (tile->isVisibleTo(sidebar)) return tile->height();
        return 0;
    };
    UserBar* user = sidebar->userBar();
    struct Sizes {
        int strip, sidebar, members, tile, userBar, titleBar;
        QSize home, recovery;
        QMargins userRow;
        bool operator==(const Sizes&) const = default;
    };
    const auto measure = [&] {
        return Sizes{f.chrome()->serverStrip()->minimumWidth(),
                     sidebar->minimumWidth(),
                     f.chrome()->memberPanel()->minimumWidth(),
                     tileHeight(),
                     user->minimumHeight(),
                     f.shell->app->titleBar()->height(),
                     f.chrome()->serverStrip()->homeEntry()->size(),
                     user->recoveryButton()->minimumSize(),
                     user->layout()->contentsMargins()};
    };
    const Sizes atOne = measure();
    const auto z = [](int v) { return static_cast<int>(std::lround(v * 1.5)); };
    // The composer's send button of the conversation shown, and of one opened while zoomed.
    const auto composerGlyph = [&]() -> QSize {
        QWidget* content = f.chrome()->mainPane()->content();
        if (!content) return QSize();
        for (TarvexPressable* button : content->findChildren<TarvexPressable*>()) {
            if (button->accessibleName() == "Send message" && button->isVisible()) return button->size();
        }
        return QSize();
    };
    ASSERT_TRUE(waitUntil([&] { return composerGlyph().isValid(); }));
    const int sendAtOne = composerGlyph().width();

    awaitTask(f.state().uiScaleProvider().setScale(1.5));
    ASSERT_DOUBLE_EQ(f.shell->app->uiScale()->info().effectiveScale, 1.5);
    const Sizes zoomed = measure();
    EXPECT_EQ(zoomed.strip, z(atOne.strip));
    EXPECT_EQ(zoomed.sidebar, z(atOne.sidebar));
    EXPECT_EQ(zoomed.members, z(atOne.members));
    EXPECT_EQ(zoomed.userBar, z(atOne.userBar));
    EXPECT_EQ(zoomed.home, QSize(z(atOne.home.width()), z(atOne.home.height())));
    EXPECT_EQ(zoomed.recovery, QSize(z(atOne.recovery.width()), z(atOne.recovery.height())));
    EXPECT_EQ(zoomed.userRow.left(), z(atOne.userRow.left()));
    EXPECT_EQ(zoomed.titleBar, atOne.titleBar);
    ASSERT_TRUE(waitUntil([&] { return tileHeight() == z(36); }));
    EXPECT_EQ(composerGlyph().width(), z(sendAtOne));
    // A row built while zoomed comes at the zoom once.
    awaitTask(api::createChannel(serverId.toStdString(), "lounge", std::nullopt, "text"));
    ASSERT_TRUE(waitUntil([&] { return sidebar->visibleChannelIds().size() == 2; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return tileHeight() > 0; }));
    for (ChannelTile* tile : sidebar->findChildren<ChannelTile*>())
        if (tile->isVisibleTo(sidebar)) {
            EXPECT_EQ(tile->height(), z(36));
        }
    // The seam's drag is divided by the zoom: 60 pixels are 40 at zoom 1.
    const double width = f.state().channelSidebarWidthProvider().state();
    PanelResizeHandle* seam = f.chrome()->sidebarSeam();
    QTest::mousePress(seam, Qt::LeftButton, {}, QPoint(2, 100));
    QTest::mouseMove(seam, QPoint(62, 100));
    QTest::mouseRelease(seam, Qt::LeftButton, {}, QPoint(62, 100));
    ASSERT_TRUE(waitUntil([&] { return f.state().channelSidebarWidthProvider().state() == width + 40; }));
    EXPECT_EQ(sidebar->minimumWidth(), z(static_cast<int>(width) + 40));
    awaitTask(f.state().channelSidebarWidthProvider().setWidth(width));
    const QString ownId = f.state().identityProvider().state().ownId();
    f.shell->app->binding()->openDmConversation(ownId);
    ASSERT_TRUE(waitUntil([&] {
        return f.chrome()->mainPane()->route().conversation == ConversationKey::direct(ownId) &&
               composerGlyph().isValid();
    }));
    EXPECT_EQ(composerGlyph().width(), z(sendAtOne));
    awaitTask(f.shell->app->binding()->selectServer(serverId));

    for (double step : {1.25, 1.1}) awaitTask(f.state().uiScaleProvider().setScale(step));
    awaitTask(f.state().uiScaleProvider().reset());
    ASSERT_TRUE(waitUntil([&] { return tileHeight() == 36; }));
    EXPECT_EQ(measure(), atOne);
}

// Annotation mode turns the window into a bare sheet; leaving it puts back the layout as it was:
// the shell at the same place, the status banner hidden when no notice is up.
TEST(ShellChrome, LeavingAnnotationModeLeavesTheLayoutAsItWas) {
    Fixture f(LayoutMode::dock);
    ASSERT_TRUE(f.settled());
    auto* banner = f.shell->window.findChild<QWidget*>("systemStatusBanner");
    ASSERT_NE(banner, nullptr);
    QCoreApplication::processEvents();
    const bool bannerShown = banner->isVisible();
    const QRect shellAt = QRect(f.chrome()->mapTo(&f.shell->window, QPoint(0, 0)), f.chrome()->size());
    f.state().annotationModeProvider().set(true);
    ASSERT_TRUE(waitUntil([&] { return !f.chrome()->isVisible(); }));
    EXPECT_FALSE(banner->isVisible());
    f.state().annotationModeProvider().set(false);
    ASSERT_TRUE(waitUntil([&] { return f.chrome()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] {
        return QRect(f.chrome()->mapTo(&f.shell->window, QPoint(0, 0)), f.chrome()->size()) == shellAt;
    })) << "the shell moved to "
        << f.chrome()->mapTo(&f.shell->window, QPoint(0, 0)).y() << " from " << shellAt.y();
    EXPECT_EQ(banner->isVisible(), bannerShown);
}

// Without a relay named, the home dashboard's relay field is empty and shows its hint, rather than
// the build's stand-in host that never resolves.
TEST(ShellChrome, TheRelayFieldIsEmptyWithItsHintWhenNoRelayIsNamed) {
    Fixture f(LayoutMode::dock);
    ASSERT_TRUE(f.settled());
    ASSERT_FALSE(relayIsSet(f.state().relayNetworkProvider().state().relayInUse));
    const auto field = [&] { return f.shell->window.findChild<TarvexTextField*>("relayAddress"); };
    ASSERT_TRUE(waitUntil([&] { return field() && field()->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return f.state().relayNetworkProvider().state().loaded; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(field()->text().isEmpty()) << field()->text().toStdString();
    auto* editor = qobject_cast<QLineEdit*>(field()->editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->placeholderText(), "Relay (host or host:port)");
    EXPECT_TRUE(shownOnScreen(field()->editor()));
    EXPECT_FALSE(f.state().relayNetworkProvider().state().restartNeeded());
}

// The home dashboard's controls take the height the zoom gives them, and its side columns scroll
// when the zoomed pane is too short for them.
TEST(ShellChrome, TheDashboardsFieldsAndButtonsFitAtTheZoom) {
    Fixture f(LayoutMode::dock);
    ASSERT_TRUE(f.settled());
    const auto field = [&] { return f.shell->window.findChild<TarvexTextField*>("relayAddress"); };
    ASSERT_TRUE(waitUntil([&] { return field() && field()->isVisible(); }));
    const auto fits = [&](double zoom) {
        EXPECT_TRUE(waitUntil([&] { return field()->height() == field()->sizeHint().height(); }))
            << zoom << ": " << field()->height() << " for " << field()->sizeHint().height() << " min "
            << field()->minimumHeight() << " max " << field()->maximumHeight();
    };
    for (double zoom : {1.5, 1.0, 1.25}) {
        awaitTask(f.state().uiScaleProvider().setScale(zoom));
        fits(zoom);
    }
    // A start with the zoom stored.
    awaitTask(f.state().uiScaleProvider().setScale(1.5));
    f.shell.reset();
    f.shell = std::make_unique<RunningShell>();
    ASSERT_TRUE(f.settled());
    ASSERT_TRUE(waitUntil([&] { return field() && field()->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return KitScale::factor() == 1.5; }));
    fits(1.5);
    // The window keeps the size it was given: the columns scroll instead of asking for more.
    EXPECT_EQ(f.shell->window.height(), 800);
}

}  // namespace shell_chrome_test
}  // namespace tarvex
