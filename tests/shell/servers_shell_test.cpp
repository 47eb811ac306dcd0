// The server area of the running application with the real core: folders made by dropping one
// server on another and from the server menu, the folder popup and its rename, leaving a server,
// the channel list's menus creating a category, renaming and deleting a channel, and the home
// dashboard. The rules behind them with numbers (the popup's place, access texts, the layout's
// category ends, guest and relay inputs, the network column's friend groups) are checked as tables.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "free_udp_port.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "app/providers/network/relay_bandwidth_notifier.h"
#include "app/providers/servers/channel_layout_notifier.h"
#include "shell/sidebar/channel_menus.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/servers/guest_browser.h"
#include "shell/dashboards/home_dashboard.h"
#include "shell/frame/main_pane.h"
#include "ui/common/servers/server_menus.h"
#include "shell/strip/server_strip.h"
#include "shell/shell_binding.h"
#include "ui/common/shell_rules.h"
#include "ui/common/dashboards/status_views.h"
#include "shell/strip/strip_entry.h"
#include "ui/common/web_link.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {
namespace servers_shell_test {

using testing::awaitTask;
using testing::buttonNamed;
using testing::RunningShell;
using testing::waitUntil;

// The open (not closing) menu of that name.
TarvexMenu* openMenu(RunningShell& shell, const QString& name) {
    TarvexMenu* menu = nullptr;
    waitUntil([&] {
        for (TarvexMenu* m : shell.window.findChildren<TarvexMenu*>(name)) {
            if (!m->isClosing()) menu = m;
        }
        return menu != nullptr;
    });
    return menu;
}

bool toastShows(const QString& part) {
    return TarvexToast::current() && TarvexToast::current()->accessibleName().contains(part);
}

// Clicks the menu row labelled `label` once it is laid out; false when there is none.
bool choose(TarvexMenu* menu, const QString& label) {
    if (!menu) return false;
    for (QWidget* row : menu->rows()) {
        if (row->accessibleName() != label) continue;
        if (!waitUntil([&] { return row->height() > 0; }, 2000)) return false;
        QTest::mouseClick(row, Qt::LeftButton);
        return true;
    }
    return false;
}

// Types `text` into the open name prompt and confirms it.
bool answerPrompt(RunningShell& shell, const QString& text) {
    TarvexTextField* field = nullptr;
    if (!waitUntil(
            [&] { return shell.openRoute() && (field = shell.openRoute()->findChild<TarvexTextField*>()); }))
        return false;
    field->setText(text);
    QTest::keyClick(field->editor(), Qt::Key_Return);
    return true;
}

// What the window system delivers when a strip entry carrying `dragged` is let go over `target`:
// the enter event, then the drop, with the strip's own payload.
bool dropOn(QWidget* target, const StripDragData& dragged) {
    if (!target) return false;
    QMimeData mime;
    mime.setData(kStripDragMime, dragged.encode());
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

int stripIndexOf(RunningShell& shell, const QString& serverId) {
    const QStringList ids = shell.state.serverStripLayoutProvider().allServerIds();
    return int(ids.indexOf(serverId));
}

QString folderOf(RunningShell& shell, const QString& serverId) {
    return shell.state.serverStripLayoutProvider().folderIdOf(serverId).value_or(QString());
}

class ServersShell : public ::testing::Test {
  protected:
    // A node on loopback alone, stopped again afterwards: the next case of this process starts its
    // own node with its own settings.
    void SetUp() override {
        testing::prepareLoopbackInstallation(home.path(), testing::freeUdpPort(), QString());
        shell = std::make_unique<RunningShell>(testing::loopbackHost());
        ASSERT_TRUE(waitUntil([&] { return shell->settled(); }, 30000));
    }
    void TearDown() override {
        shell.reset();
        testing::stopNodeQuietly();
    }
    QString create(const QString& name) {
        awaitTask(shell->app->binding()->createServer(name));
        QString id;
        waitUntil([&] {
            for (const ServerInfo& s : shell->state.serverListProvider().state().servers) {
                if (s.name == name) id = s.serverId;
            }
            return !id.isEmpty() && shell->state.serverStripLayoutProvider().allServerIds().contains(id);
        });
        return id;
    }

    QTemporaryDir home;
    std::unique_ptr<RunningShell> shell;
    const QPoint somewhere{200, 200};
};

TEST_F(ServersShell, FoldersFromADropAndFromTheServerMenu) {
    const QString a = create("Alpha"), b = create("Beta"), c = create("Gamma");
    ASSERT_FALSE(c.isEmpty());
    ServerStrip* strip = shell->app->shell()->serverStrip();

    // Dropping Beta on Alpha makes "Folder" of the two; a server refuses itself.
    ASSERT_TRUE(waitUntil([&] { return strip->entryForServer(a) && strip->entryForServer(b); }));
    EXPECT_FALSE(dropOn(strip->entryForServer(a), StripDragData{a, stripIndexOf(*shell, a)}));
    ASSERT_TRUE(dropOn(strip->entryForServer(a), StripDragData{b, stripIndexOf(*shell, b)}));
    ASSERT_TRUE(waitUntil([&] { return !folderOf(*shell, a).isEmpty(); }));
    const QString folder = folderOf(*shell, a);
    EXPECT_EQ(folderOf(*shell, b), folder);
    // A folder takes no server it holds already.
    ASSERT_TRUE(waitUntil([&] { return strip->entryForFolder(folder) != nullptr; }));
    EXPECT_FALSE(dropOn(strip->entryForFolder(folder), StripDragData{b, 0}));

    // Gamma joins it from its menu's folder list, then leaves for a new folder of its own.
    emit strip->serverMenuRequested(c, strip->mapToGlobal(somewhere));
    TarvexMenu* menu = openMenu(*shell, "serverMenu");
    ASSERT_TRUE(choose(menu, "Move to folder"));
    ASSERT_TRUE(waitUntil([&] { return menu->title() == "Move to folder"; }));
    ASSERT_TRUE(choose(menu, "Folder"));
    ASSERT_TRUE(waitUntil([&] { return folderOf(*shell, c) == folder; }));
    emit strip->serverMenuRequested(c, strip->mapToGlobal(somewhere));
    menu = openMenu(*shell, "serverMenu");
    ASSERT_TRUE(choose(menu, "Move to folder"));
    ASSERT_TRUE(waitUntil([&] { return menu->title() == "Move to folder"; }));
    ASSERT_TRUE(choose(menu, "New folder"));
    ASSERT_TRUE(answerPrompt(*shell, "  Games  "));
    ASSERT_TRUE(waitUntil([&] { return !folderOf(*shell, c).isEmpty() && folderOf(*shell, c) != folder; }));
    bool named = false;
    for (const FolderStripItem& f : shell->state.serverStripLayoutProvider().folders())
        named |= f.name == "Games";
    EXPECT_TRUE(named);

    // The popup lists the folder's servers; removing one leaves the last without a remove button.
    emit strip->folderClicked(folder, strip->mapToGlobal(QPoint(72, 100)));
    QWidget* popup = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (popup = shell->window.findChild<QWidget*>("folderPopup")) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return popup->findChild<QWidget*>("folderServer:" + a) != nullptr; }));
    QWidget* alpha = popup->findChild<QWidget*>("folderServer:" + a);
    QTest::mouseClick(alpha, Qt::LeftButton, {}, QPoint(6, 6));  // its remove button
    ASSERT_TRUE(waitUntil([&] { return folderOf(*shell, a).isEmpty(); }));
    EXPECT_EQ(folderOf(*shell, b), folder);
    // Tapping the one left selects it and closes the popup.
    QWidget* beta = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (beta = popup->findChild<QWidget*>("folderServer:" + b)) != nullptr; }));
    QTest::mouseClick(beta, Qt::LeftButton, {}, QPoint(23, 30));
    ASSERT_TRUE(waitUntil([&] { return shell->state.selectedServerProvider().state() == b; }));
    QPointer<QWidget> closing(popup);
    EXPECT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); }));

    // Renaming from the folder menu trims the name; dissolving puts the server back on the rail.
    emit strip->folderMenuRequested(folder, strip->mapToGlobal(somewhere));
    ASSERT_TRUE(choose(openMenu(*shell, "folderMenu"), "Rename folder"));
    ASSERT_TRUE(answerPrompt(*shell, "  Work  "));
    ASSERT_TRUE(waitUntil([&] {
        for (const FolderStripItem& f : shell->state.serverStripLayoutProvider().folders()) {
            if (f.id == folder) return f.name == "Work";
        }
        return false;
    }));
    emit strip->folderMenuRequested(folder, strip->mapToGlobal(somewhere));
    ASSERT_TRUE(choose(openMenu(*shell, "folderMenu"), "Dissolve folder"));
    EXPECT_TRUE(waitUntil([&] { return folderOf(*shell, b).isEmpty(); }));
}

TEST_F(ServersShell, ChannelMenusEditTheChannelsAndTheLayout) {
    const QString server = create("Workshop");
    ASSERT_TRUE(waitUntil([&] { return shell->sidebar().server && !shell->sidebar().channels.isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return shell->sidebar().canManageChannels; }, 15000));
    ChannelSidebar* sidebar = shell->app->shell()->channelSidebar();

    // A category from the list's own menu.
    emit sidebar->sidebarMenuRequested(sidebar->mapToGlobal(somewhere));
    ASSERT_TRUE(choose(openMenu(*shell, "sidebarMenu"), "Create category"));
    ASSERT_TRUE(answerPrompt(*shell, "Talk"));
    ASSERT_TRUE(waitUntil([&] { return shell->state.channelLayoutProvider().state().contains("Talk"); }));

    // Renaming the channel goes to the core and comes back through the channel list.
    const ChannelInfo channel = shell->sidebar().channels[0];
    emit sidebar->channelMenuRequested(channel.channelId, sidebar->mapToGlobal(somewhere));
    ASSERT_TRUE(choose(openMenu(*shell, "channelMenu"), "Rename channel"));
    ASSERT_TRUE(answerPrompt(*shell, "lobby"));
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const ChannelInfo& c : shell->sidebar().channels) {
                if (c.channelId == channel.channelId) return c.name == "lobby";
            }
            return false;
        },
        15000));

    // Who can post: the tier changes at once and stays once the core has it.
    emit sidebar->channelMenuRequested(channel.channelId, sidebar->mapToGlobal(somewhere));
    TarvexMenu* menu = openMenu(*shell, "channelMenu");
    ASSERT_TRUE(choose(menu, "Who can post"));
    ASSERT_TRUE(waitUntil([&] { return menu->title() == "Who can post"; }));
    ASSERT_TRUE(choose(menu, "Moderator and above"));
    ASSERT_TRUE(waitUntil([&] {
        const auto& list = shell->state.channelListProvider().state();
        const auto it = list.find(channel.channelId);
        return it != list.end() && it->second.posting == "moderator";
    }));

    // Managers reach the channel's temporary grants, its access labels and, from the category's
    // menu, one access setting for all of its channels.
    const auto fromChannelMenu = [&](const QStringList& path, const QString& dialogTitle) {
        for (TarvexMenu* m : shell->window.findChildren<TarvexMenu*>("channelMenu"))
            if (!m->isClosing()) m->dismiss();
        emit sidebar->channelMenuRequested(channel.channelId, sidebar->mapToGlobal(somewhere));
        TarvexMenu* m = openMenu(*shell, "channelMenu");
        for (const QString& entry : path) {
            if (!choose(m, entry)) {
                QStringList rows;
                for (QWidget* row : m ? m->rows() : QList<QWidget*>()) rows << row->accessibleName();
                ADD_FAILURE() << "no entry " << entry.toStdString() << " in "
                              << rows.join(", ").toStdString();
                return false;
            }
            if (entry != path.last() && !waitUntil([&] { return m->title() == entry; })) return false;
        }
        const bool shown = waitUntil([&] { return shell->openRoute(dialogTitle) != nullptr; });
        if (!shown && shell->openRoute()) {
            QStringList texts;
            for (QLabel* l : shell->openRoute()->findChildren<QLabel*>()) texts << l->text();
            ADD_FAILURE() << "open: " << texts.join(" | ").toStdString();
        }
        shell->closeDialogs();
        return shown;
    };
    EXPECT_TRUE(fromChannelMenu({"Temporary access"}, "Temporary access: #lobby"));
    EXPECT_TRUE(fromChannelMenu({"Visibility", "Require access labels"}, "Custom visibility"));
    // "Talk" went to the end of the layout, after the one channel: it holds none.
    const QList<LayoutItem> layout = effectiveLayout(shell->state.channelLayoutProvider().state(),
                                                     shell->state.channelListProvider().state());
    ASSERT_EQ(layout.size(), 2);
    ASSERT_TRUE(std::holds_alternative<CategoryItem>(layout[1]));
    emit sidebar->categoryMenuRequested("Talk", 1, sidebar->mapToGlobal(somewhere));
    ASSERT_TRUE(choose(openMenu(*shell, "categoryMenu"), "Set access for all channels"));
    EXPECT_TRUE(waitUntil([&] { return toastShows("No channels in this category"); }));

    // "Create channel here": a voice channel under its trimmed name, placed at the category's end.
    emit sidebar->categoryMenuRequested("Talk", 1, sidebar->mapToGlobal(somewhere));
    ASSERT_TRUE(choose(openMenu(*shell, "categoryMenu"), "Create channel here"));
    TarvexDialogRoute* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (dialog = shell->openRoute("Choose a type and name for your new channel.")) != nullptr;
    }));
    auto* name = dialog->findChild<TarvexTextField*>("channelName");
    ASSERT_TRUE(name);
    EXPECT_TRUE(testing::fieldWithPlaceholder(dialog, "general"));
    QTest::mouseClick(dialog->findChild<QWidget*>("channelKind:Voice"), Qt::LeftButton);
    EXPECT_TRUE(testing::fieldWithPlaceholder(dialog, "General"));
    name->setText("  Stage  ");
    QTest::keyClick(name->editor(), Qt::Key_Return);
    QString stage;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& [id, c] : shell->state.channelListProvider().state())
            if (c.name == "Stage" && c.type == ChannelType::voice) stage = id;
        return !stage.isEmpty();
    }));
    EXPECT_TRUE(waitUntil([&] {
        const QList<LayoutItem> now = effectiveLayout(shell->state.channelLayoutProvider().state(),
                                                      shell->state.channelListProvider().state());
        const auto* last = now.isEmpty() ? nullptr : std::get_if<ChannelItem>(&now.last());
        return now.size() == 3 && last && last->channelId == stage;
    }));

    // Deleting asks first, from a menu of its own once the tier change has settled: until then the
    // menu may be built from the list as it was reloading.
    const auto hasDelete = [](TarvexMenu* m) {
        for (QWidget* row : m->rows())
            if (row->accessibleName() == "Delete channel") return true;
        return false;
    };
    TarvexMenu* deleting = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (TarvexMenu* m : shell->window.findChildren<TarvexMenu*>("channelMenu"))
            if (!m->isClosing()) m->dismiss();
        emit sidebar->channelMenuRequested(channel.channelId, sidebar->mapToGlobal(somewhere));
        deleting = openMenu(*shell, "channelMenu");
        return deleting && hasDelete(deleting);
    }));
    ASSERT_TRUE(choose(deleting, "Delete channel"));
    ASSERT_TRUE(waitUntil([&] { return shell->openRoute("Delete #lobby?") != nullptr; }));
    QTest::mouseClick(buttonNamed(shell->openRoute("Delete #lobby?"), "confirm"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil(
        [&] { return shell->state.channelListProvider().state().count(channel.channelId) == 0; }, 15000));
    (void)server;
}

TEST_F(ServersShell, AnOwnerWhoTriesToLeaveIsToldWhyAndKeepsTheSelection) {
    const QString server = create("Harbour");
    ASSERT_TRUE(waitUntil([&] { return shell->state.selectedServerProvider().state() == server; }));
    ServerStrip* strip = shell->app->shell()->serverStrip();
    emit strip->serverMenuRequested(server, strip->mapToGlobal(somewhere));
    ASSERT_TRUE(choose(openMenu(*shell, "serverMenu"), "Leave server"));
    ASSERT_TRUE(waitUntil([&] { return shell->openRoute("Leave server") != nullptr; }));
    QTest::mouseClick(buttonNamed(shell->openRoute("Leave server"), "confirmLeave"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return toastShows("Failed to leave server: "); }, 15000));
    EXPECT_EQ(shell->state.selectedServerProvider().state(), server);
}

// The home dashboard's network column shows the daily relay data once the relay reports a budget
// with something used, and hides it for a relay without one.
TEST_F(ServersShell, TheNetworkColumnShowsTheDailyRelayData) {
    awaitTask(shell->state.layoutModeProvider().setMode(LayoutMode::dock));
    emit shell->app->shell()->serverStrip()->homeClicked();
    // Looked up at each use: the main pane can build the dashboard again while the test waits (seen
    // on a loaded machine), which frees the column found first.
    const auto column = [&] { return shell->window.findChild<NetworkColumn*>(); };
    ASSERT_TRUE(waitUntil([&] { return column() != nullptr; }));
    EXPECT_TRUE(relayBandwidthProvider(shell->state).polling());
    // The core's answer to the column's first request: a plain relay keeps no budget.
    ASSERT_TRUE(waitUntil([&] { return relayBandwidthProvider(shell->state).state().resetsAt.has_value(); }));
    ASSERT_TRUE(column());
    EXPECT_EQ(column()->usageMeter(), nullptr);
    auto& hub = shell->state.eventStreamProvider();
    hub.dispatch(
        wire::network_event::bandwidthStatus(wire::U64(3u << 20), wire::U64(10u << 20), wire::U64(7200)));
    DailyUsageMeter* meter = column()->usageMeter();
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->findChild<QLabel*>("usageText")->text(), "3.0 MB of 10.0 MB");
    EXPECT_TRUE(meter->findChild<StatusCountdown*>());
    hub.dispatch(wire::network_event::bandwidthStatus(wire::U64(0), wire::U64(0), wire::U64(0)));
    EXPECT_EQ(column()->usageMeter(), nullptr);
}

// The dashboard's own column: the presence, the counts card and the id chip that copies the id.
TEST_F(ServersShell, TheHomeDashboardShowsTheOwnProfileAndCounts) {
    create("Alpha");
    awaitTask(shell->state.layoutModeProvider().setMode(LayoutMode::dock));
    emit shell->app->shell()->serverStrip()->homeClicked();
    HomeDashboard* home = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (home = shell->window.findChild<HomeDashboard*>()) != nullptr; }));
    // The label of that name the dashboard shows now (rebuilt ones leave hidden copies behind).
    const auto shown = [&](const char* name) {
        for (QLabel* label : home->findChildren<QLabel*>(name))
            if (label->isVisibleTo(home)) return label->text();
        return QString();
    };
    EXPECT_TRUE(waitUntil([&] { return shown("statServers") == "1"; }));
    EXPECT_EQ(shown("statFriends"), "0");
    EXPECT_EQ(shown("statDevices"), "1");
    EXPECT_TRUE(waitUntil([&] { return shown("statDmMessages") == "0"; }));
    const bool connected = shell->state.overallConnectionProvider().state() == OverallConnection::connected;
    EXPECT_EQ(shown("dashboardPresence"), connected ? "Online" : "Offline");
    awaitTask(shell->state.invisibleModeProvider().setInvisible(true));
    EXPECT_TRUE(waitUntil([&] { return shown("dashboardPresence") == "Invisible"; }));
    EXPECT_TRUE(RunningShell::shows(home, "No conversations yet"));

    const QString own = shell->state.identityProvider().state().ownId();
    QWidget* chip = nullptr;
    for (QWidget* w : home->findChildren<QWidget*>("dashboardPeerId"))
        if (w->isVisibleTo(home)) chip = w;
    ASSERT_TRUE(chip);
    EXPECT_TRUE(RunningShell::shows(chip, shortPeerIdText(own)));
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), own);
    EXPECT_TRUE(waitUntil([&] { return toastShows("Peer ID copied"); }));
}

// Refusals the core reports for a join each open their dialog over the window: the sensitive
// content warning (Cancel sends nothing) and the Twitch-gated join with its requirements.
TEST_F(ServersShell, JoinRefusalsOpenTheirDialogs) {
    struct Case {
        const char* reason;
        const char* dialog;
        const char* shown;
    };
    const Case cases[] = {
        {"nsfw_confirm:Night Club", "nsfwConfirmDialog", "Sensitive content warning"},
        {"twitch_required:proof-1:streamer:Stream Hall:30:false", "twitchJoinDialog",
         "Follow streamer for at least 30 days"},
    };
    for (const Case& c : cases) {
        shell->state.eventStreamProvider().dispatch(
            wire::network_event::twitchJoinRejected(std::string("s-1"), std::string(c.reason)));
        QWidget* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            return (dialog = shell->window.findChild<QWidget*>(c.dialog)) != nullptr;
        })) << c.reason;
        EXPECT_TRUE(waitUntil([&] { return RunningShell::shows(dialog, c.shown); })) << c.reason;
        if (QString::fromLatin1(c.dialog) == QLatin1String("twitchJoinDialog")) {
            // Nothing here signs in to Twitch: the dialog says so and offers no sign-in.
            EXPECT_EQ(dialog->findChild<QWidget*>("connectTwitch"), nullptr);
            QWidget* unavailable = dialog->findChild<QWidget*>("twitchUnavailable");
            ASSERT_TRUE(unavailable);
            EXPECT_TRUE(testing_support::shownOnScreen(unavailable))
                << testing_support::shownOnScreen(unavailable);
        }
        QPointer<QWidget> open(dialog);
        if (QWidget* cancel = buttonNamed(dialog, "cancel"))
            QTest::mouseClick(cancel, Qt::LeftButton);
        else
            shell->closeDialogs();
        ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); })) << c.reason;
    }
    EXPECT_TRUE(shell->state.serverListProvider().state().servers.empty()) << "nothing was joined";
}

TEST(ServerRules, NetworkColumnFriendGroups) {
    using Stage = PeerConnectionStage;
    // Devices d1 and d2 belong to friend f1; f2, f3 and f4 have one device each, named as they are.
    const auto identityOf = [](const QString& id) { return id.startsWith('d') ? QStringLiteral("f1") : id; };
    const std::map<QString, PeerConnectionStatus> statuses{
        {"d1", {"d1", Stage::keyExchange, QStringLiteral("key_request_sent")}},
        {"d2", {"d2", Stage::connected, std::nullopt}},
        {"f3", {"f3", Stage::failed, std::nullopt}},
        {"f4", {"f4", Stage::failed, std::nullopt}},
    };
    const FriendGroups groups =
        groupFriends({"f1", "f2", "f3", "f4", "f5"}, {"f2"}, statuses, {"f3"}, identityOf);
    EXPECT_EQ(groups.encrypted, std::vector<QString>{"f2"});
    ASSERT_EQ(groups.inProgress.size(), 2u);
    // The connected device of f1 wins over its key exchange; f3 is online with only a failed status.
    EXPECT_EQ(groups.inProgress[0].peerId, "d2");
    EXPECT_EQ(connectionProgressText(groups.inProgress[0]), "Connected");
    EXPECT_EQ(groups.inProgress[1].peerId, "f3");
    EXPECT_EQ(connectionProgressText(groups.inProgress[1]), "Encrypting...");
    EXPECT_EQ(groups.offline, (std::vector<QString>{"f4", "f5"}));

    struct Text {
        std::optional<QString> detail;
        const char* shown;
    };
    for (const Text& t :
         {Text{QStringLiteral("key_request_sent"), "Requesting keys..."},
          Text{QStringLiteral("session_created"), "Session created"},
          Text{QStringLiteral("other"), "Encrypting..."}, Text{std::nullopt, "Encrypting..."}})
        EXPECT_EQ(connectionProgressText({"p", Stage::keyExchange, t.detail}), t.shown);
    EXPECT_EQ(devicesCountText(1, 1), "1");
    EXPECT_EQ(devicesCountText(2, 3), "2 / 3 online");

    const QDateTime now(QDate(2026, 3, 8), QTime(10, 0));
    struct When {
        QDateTime time;
        const char* shown;
    };
    for (const When& w : {When{QDateTime(QDate(2026, 3, 8), QTime(0, 1)), "00:01"},
                          When{QDateTime(QDate(2026, 3, 7), QTime(23, 59)), "Yesterday"},
                          When{QDateTime(QDate(2025, 12, 31), QTime(12, 0)), "12/31"}})
        EXPECT_EQ(formatRecentTime(w.time, now), w.shown) << w.shown;
}

TEST(ServerRules, FolderPopupPlacement) {
    struct Case {
        QPoint anchor;
        QSize window;
        bool above;
        QPoint topLeft;
    };
    const Case cases[] = {
        {{890, 100}, {900, 700}, false, {614, 100}},  // near the right edge
        {{20, 100}, {900, 700}, false, {8, 100}},     // near the left edge
        {{72, 650}, {900, 700}, false, {8, 492}},     // low on the strip
        {{450, 650}, {900, 700}, true, {311, 642 - 120}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderPopupPlacement::topLeft(c.anchor, c.window.width(), c.window.height(), c.above, 120),
                  c.topLeft);
    }
}

TEST(ServerRules, AccessTextsAndCategoryEnds) {
    EXPECT_EQ(accessTrailing("moderator", {}), "Mod+");
    EXPECT_EQ(accessTrailing("admin", {}), "Admin+");
    EXPECT_EQ(accessTrailing("anything", {}), "Everyone");
    EXPECT_EQ(accessTrailing("admin", {"l1"}), "1 label");
    EXPECT_EQ(accessTrailing("everyone", {"l1", "l2", "l3"}), "3 labels");
    const QList<LayoutItem> items{CategoryItem{"A"}, ChannelItem{"c1"}, CategoryItem{"B"},
                                  ChannelItem{"c2"}, SeparatorItem{},   ChannelItem{"c3"}};
    EXPECT_EQ(categoryEnd(items, 0), 2);
    EXPECT_EQ(categoryEnd(items, 2), 4);
    EXPECT_EQ(categoryEnd(items, 4), 6);
}

TEST(ServerRules, GuestAddInputsAndWebLinks) {
    struct Case {
        const char* input;
        const char* id;
    };
    const Case cases[] = {
        {"  abc123  ", "abc123"},
        {"https://example.org/share?server=s42&x=1", "s42"},
        {"some/path/s77", "s77"},
        {"tarvex://join?server=s9", "s9"},
    };
    for (const Case& c : cases) EXPECT_EQ(guestServerIdFromInput(c.input), c.id) << c.input;
    for (const char* ok : {"https://example.org/a", "http://127.0.0.1:8080/"})
        EXPECT_TRUE(isWebLink(ok)) << ok;
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "example.org", "ftp://host/x", ""})
        EXPECT_FALSE(isWebLink(bad)) << bad;
}

TEST(ServerRules, DashboardColumns) {
    struct Case {
        double width;
        double left;
        std::optional<double> right;
    };
    const Case cases[] = {{500, 219, std::nullopt}, {720, 204, 221}, {814, 240, 260}, {2000, 240, 260}};
    for (const Case& c : cases) {
        const auto [left, right] = dashboardColumnWidths(c.width);
        EXPECT_DOUBLE_EQ(left, c.left) << c.width;
        ASSERT_EQ(right.has_value(), c.right.has_value()) << c.width;
        if (right) {
            EXPECT_DOUBLE_EQ(*right, *c.right) << c.width;
        }
    }
}

}  // namespace servers_shell_test
}  // namespace tarvex
