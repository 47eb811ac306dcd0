// Server administration through the settings panel between three installations on loopback: the
// owner (this process), a moderator and a member (child processes, each a whole application with
// its own data folder and core). The owner makes the moderator, renames the server, sets a
// channel's slow mode, arranges the layout by dragging and creates an access label, and every
// copy shows each change; the member's kick attempt is refused by the core and every copy keeps
// the moderator; the moderator's kick through the Members tab removes the member everywhere. The
// owner then exports the server's template and applies it to a second server, a hostile template
// is refused before anything reaches the server, and the owner hands the server to the moderator.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <QTest>

#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "ui/components/context_menu_target.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/settings/moderation_dialogs.h"
#include "ui/settings/server_settings_panel.h"
#include "ui/settings/server_template_flow.h"

namespace tarvex {
namespace {

using testing::awaitTask;
using testing::buttonNamed;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;

constexpr char kModeratorRoot[] = "TARVEX_ADMIN_MODERATOR_ROOT";
constexpr char kMemberRoot[] = "TARVEX_ADMIN_MEMBER_ROOT";

QString prepareInstallation(const QString& folder, quint16 port, const QString& bootstrap) {
    testing::useDataDir(folder);
    const auto identity = awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::saveSetting("node_port", std::to_string(port)));
    awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
    awaitTask(api::saveSetting("node_lan_discovery", "false"));
    awaitTask(api::saveSetting("node_bootstrap", bootstrap.toStdString()));
    return QString::fromStdString(identity.peerId);
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

std::map<QString, QString> rolesAt(const QString& serverId) {
    std::map<QString, QString> roles;
    try {
        for (const auto& m : awaitTask(api::getServerMembers(utf8(serverId))))
            roles[QString::fromStdString(m.peerId)] = QString::fromStdString(m.role);
    } catch (const std::exception&) {
    }
    return roles;
}

QString serverNameAt(const QString& serverId) {
    for (const auto& s : awaitTask(api::getJoinedServers()))
        if (QString::fromStdString(s.serverId) == serverId) return QString::fromStdString(s.name);
    return {};
}

std::optional<wire::ChannelFfi> channelNamed(const QString& serverId, const QString& name) {
    for (const auto& c : awaitTask(api::getServerChannels(utf8(serverId))))
        if (QString::fromStdString(c.name) == name) return c;
    return std::nullopt;
}

bool hasLabel(const QString& serverId, const QString& name, bool access) {
    for (const auto& l : awaitTask(api::getServerLabels(utf8(serverId))))
        if (QString::fromStdString(l.name) == name && l.isAccess == access) return true;
    return false;
}

// The layout as the core keeps it starts with the category "Talk".
bool layoutStartsWithTalk(const QString& serverId) {
    const QJsonArray layout =
        QJsonDocument::fromJson(QByteArray::fromStdString(awaitTask(api::getChannelLayout(utf8(serverId)))))
            .array();
    return !layout.isEmpty() && layout[0].toObject().value("type") == "category" &&
           layout[0].toObject().value("name") == "Talk";
}

// Everything the owner changed, as this installation's core has it.
bool seesOwnersChanges(const QString& serverId, const QString& moderatorId) {
    const auto general = channelNamed(serverId, "general");
    return serverNameAt(serverId) == "Guild Hall" && rolesAt(serverId)[moderatorId] == "moderator" &&
           general && general->slowModeSecs == 10 && hasLabel(serverId, "Helper", true) &&
           layoutStartsWithTalk(serverId);
}

ServerSettingsPanel* openPanel(RunningShell& shell, const QString& serverId) {
    shell.state.selectedServerProvider().set(serverId);
    shell.state.serverSettingsOpenProvider().set(true);
    ServerSettingsPanel* panel = nullptr;
    waitUntil([&] {
        for (auto* p : shell.window.findChildren<ServerSettingsPanel*>())
            if (p->serverId() == serverId && p->findChild<QWidget*>("admin-tab-overview")) panel = p;
        return panel != nullptr && panel->tabLabels().size() > 1;
    });
    return panel;
}

QWidget* tabView(ServerSettingsPanel* panel, const QString& key) {
    QTest::mouseClick(panel->findChild<QWidget*>("tab-" + key), Qt::LeftButton);
    QWidget* view = nullptr;
    waitUntil([&] { return (view = panel->findChild<QWidget*>("admin-tab-" + key)) != nullptr; });
    return view;
}

// Presses the entry `label` of the open menu, once it is laid out.
bool pickMenuEntry(const QString& label) {
    QPointer<QWidget> row;
    const bool open = waitUntil([&] {
        for (QWidget* top : QApplication::allWidgets()) {
            auto* menu = qobject_cast<TarvexMenu*>(top);
            if (!menu || menu->isClosing()) continue;
            for (QWidget* r : menu->rows())
                if (r->accessibleName() == label && r->height() > 0) row = r;
        }
        return row != nullptr;
    });
    if (!open) return false;
    QTest::mouseClick(row, Qt::LeftButton);
    return true;
}

// Presses the shown, enabled button of that name (in a dialog that is not closing).
bool pressWhenShown(QWidget* root, const QString& name) {
    TarvexButton* button = nullptr;
    const bool shown = waitUntil([&] {
        button = nullptr;
        for (auto* b : root->findChildren<TarvexButton*>(name)) {
            const TarvexDialogRoute* route = TarvexDialogRoute::of(b);
            if (b->isVisibleTo(root) && b->isEnabled() && b->height() > 0 && (!route || !route->isClosing()))
                button = b;
        }
        return button != nullptr;
    });
    if (!shown) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool toastSays(const QString& start) {
    return waitUntil([&] {
        QWidget* toast = TarvexToast::current();
        return toast && toast->accessibleName().startsWith(start);
    });
}

// Moves layout row `from` onto row `to` the way a drop of its handle does.
void dropRow(QWidget* view, int from, int to) {
    QWidget* target = view->findChild<QWidget*>("layout-row-" + QString::number(to));
    ASSERT_TRUE(target);
    QMimeData mime;
    mime.setData("application/x-tarvex-layout-row", QByteArray::number(from));
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Opens the member panel's menu on `peerId`'s row by a secondary click and returns its entries
// once `ready` holds for them; the menu stays open.
QStringList memberMenu(RunningShell& shell, const QString& serverId, const QString& peerId,
                       const std::function<bool(const QStringList&)>& ready) {
    shell.state.serverSettingsOpenProvider().set(false);
    shell.state.selectedServerProvider().set(serverId);
    shell.state.memberPanelProvider().set(true);
    auto* target = static_cast<ContextMenuTarget*>(nullptr);
    if (!waitUntil([&] {
            target = shell.window.findChild<ContextMenuTarget*>("mem-" + peerId);
            return target && target->isVisible();
        }))
        return {};
    QWidget* row = target->child();
    QTest::mouseClick(row, Qt::RightButton, Qt::NoModifier, QPoint(4, 4));
    QStringList labels;
    waitUntil([&] {
        labels.clear();
        for (QWidget* top : QApplication::allWidgets()) {
            auto* menu = qobject_cast<TarvexMenu*>(top);
            if (!menu || menu->isClosing() || menu->objectName() != "userMenu") continue;
            for (QWidget* r : menu->rows()) labels << r->accessibleName();
        }
        return labels.contains("Copy user ID") && ready(labels);
    });
    return labels;
}

void closeMenus() {
    for (QWidget* top : QApplication::allWidgets())
        if (auto* menu = qobject_cast<TarvexMenu*>(top); menu && !menu->isClosing()) menu->dismiss();
    waitUntil([] {
        for (QWidget* top : QApplication::allWidgets())
            if (auto* menu = qobject_cast<TarvexMenu*>(top); menu && !menu->isClosing()) return false;
        return true;
    });
}

const auto kAny = [](const QStringList&) { return true; };
const auto kModeration = [](const QStringList& labels) { return labels.contains("Kick member"); };

void startPeer(QProcess& process, const char* variable, const QString& root, const char* testCase) {
    testing::startOtherInstallation(process, variable, root, QString::fromLatin1(testCase));
}

TEST(ServerAdminEndToEnd, ChangesFromThePanelReachEveryMember) {
    if (qEnvironmentVariableIsSet(kModeratorRoot) || qEnvironmentVariableIsSet(kMemberRoot))
        GTEST_SKIP() << "a peer installation runs its own case";
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString ownerId = prepareInstallation(root.filePath("owner"), port, QString());
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QString serverId = QString::fromStdString(awaitTask(api::createServer(std::string("Guild"))));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.serverListProvider().state().find(serverId) != nullptr; }, 30000));
    if (!channelNamed(serverId, "general"))
        awaitTask(
            api::createChannel(utf8(serverId), std::string("general"), std::nullopt, std::string("text")));
    awaitTask(api::createChannel(utf8(serverId), std::string("lounge"), std::nullopt, std::string("voice")));
    writeNote(root.filePath("owner.txt"), {ownerId, QString::number(port), serverId});

    QProcess moderator, member;
    startPeer(moderator, kModeratorRoot, root.path(), "ServerAdminEndToEnd.TheModerator");
    startPeer(member, kMemberRoot, root.path(), "ServerAdminEndToEnd.TheMember");
    ASSERT_TRUE(waitUntil(
        [&] {
            return QFile::exists(root.filePath("moderator.txt")) &&
                   QFile::exists(root.filePath("member.txt"));
        },
        120000));
    const QString modId = readNote(root.filePath("moderator.txt")).value(0);
    const QString memberId = readNote(root.filePath("member.txt")).value(0);
    ASSERT_TRUE(waitUntil([&] { return rolesAt(serverId).size() == 3; }, 60000));

    // The owner sees every tab.
    ServerSettingsPanel* panel = openPanel(shell, serverId);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->tabLabels(), (QStringList{"Overview", "Channels", "Roles", "Labels", "Emotes", "Members",
                                               "Notifications", "Danger"}));

    // Members: the actions menu makes the moderator, after the confirmation.
    QWidget* members = tabView(panel, "members");
    ASSERT_TRUE(pressWhenShown(members, "member-actions-" + modId));
    ASSERT_TRUE(pickMenuEntry("Make Moderator"));
    ASSERT_TRUE(pressWhenShown(&shell.window, "confirm"));
    ASSERT_TRUE(waitUntil([&] { return rolesAt(serverId)[modId] == "moderator"; }, 30000));

    // The member panel's menu on the moderator offers the moderation entries; "Manage member"
    // opens the member's dialog with the roles the owner may give.
    const QStringList onModerator = memberMenu(shell, serverId, modId, kModeration);
    for (const char* entry : {"Manage member", "Mute member", "Kick member", "Ban member"})
        EXPECT_TRUE(onModerator.contains(entry)) << entry << " in " << onModerator.join(",").toStdString();
    ASSERT_TRUE(pickMenuEntry("Manage member"));
    EXPECT_TRUE(waitUntil([&] { return shell.window.findChild<QWidget*>("role-chip-admin") != nullptr; }));
    for (auto* route : shell.window.findChildren<TarvexDialogRoute*>()) route->dismiss();
    panel = openPanel(shell, serverId);
    ASSERT_TRUE(panel);

    // Overview: a new name.
    QWidget* overview = tabView(panel, "overview");
    auto* name = overview->findChild<TarvexTextField*>("server-name");
    ASSERT_TRUE(name);
    name->setText("Guild Hall");
    ASSERT_TRUE(pressWhenShown(overview, "server-name-save"));
    ASSERT_TRUE(waitUntil([&] { return serverNameAt(serverId) == "Guild Hall"; }, 30000));
    EXPECT_TRUE(waitUntil([&] {
        auto* title = panel->findChild<QLabel*>("server-settings-title");
        return title && title->text() == "Server Settings: Guild Hall";
    }));

    // Channels: slow mode from the chip's menu, then a category dragged to the top and saved.
    const QString generalId = QString::fromStdString(channelNamed(serverId, "general")->channelId);
    QWidget* channels = tabView(panel, "channels");
    ASSERT_TRUE(pressWhenShown(channels, "slowmode-" + generalId));
    ASSERT_TRUE(pickMenuEntry("10s"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto general = channelNamed(serverId, "general");
            return general && general->slowModeSecs == 10;
        },
        30000));
    ASSERT_TRUE(pressWhenShown(channels, "layout-add-category"));
    TarvexTextField* category = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (category = shell.window.findChild<TarvexTextField*>("dialog-text")) != nullptr; }));
    category->setText("Talk");
    ASSERT_TRUE(pressWhenShown(&shell.window, "confirm"));
    ASSERT_TRUE(waitUntil([&] { return channels->findChild<QWidget*>("layout-row-2") != nullptr; }));
    dropRow(channels, 2, 0);
    ASSERT_TRUE(pressWhenShown(channels, "layout-save"));
    ASSERT_TRUE(waitUntil([&] { return layoutStartsWithTalk(serverId); }, 30000));

    // Labels: a new access label.
    QWidget* labels = tabView(panel, "labels");
    ASSERT_TRUE(pressWhenShown(labels, "label-new"));
    TarvexTextField* labelName = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (labelName = shell.window.findChild<TarvexTextField*>("label-name")) != nullptr; }));
    labelName->setText("Helper");
    ASSERT_TRUE(pressWhenShown(&shell.window, "label-type-access"));
    ASSERT_TRUE(pressWhenShown(&shell.window, "confirm"));
    ASSERT_TRUE(waitUntil([&] { return hasLabel(serverId, "Helper", true); }, 30000));
    writeNote(root.filePath("owner-changed.txt"), {modId, memberId});

    // The member's kick is refused; every copy keeps the moderator.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("member-tried.txt")); }, 120000))
        << "member " << member.state() << " " << member.exitStatus() << " " << member.exitCode();
    EXPECT_EQ(rolesAt(serverId)[modId], "moderator");
    writeNote(root.filePath("owner-kick-now.txt"), {"now"});
    // The moderator's kick removes the member here too, and the panel's member rows follow.
    EXPECT_TRUE(waitUntil([&] { return rolesAt(serverId).count(memberId) == 0; }, 60000));
    EXPECT_EQ(rolesAt(serverId)[modId], "moderator");
    members = tabView(panel, "members");
    EXPECT_TRUE(waitUntil(
        [&] {
            return members->findChild<QWidget*>("member-row-" + memberId) == nullptr &&
                   members->findChild<QWidget*>("member-row-" + modId) != nullptr;
        },
        30000));

    // Template round trip: export this server, apply the file to a second one.
    const QString file = root.filePath("guild-template.json");
    adminFilePicker().savePath = [&](QWidget*, const QString& suggested) {
        EXPECT_EQ(suggested, "guild-hall-template.json");
        return root.filePath("guild-template");
    };
    overview = tabView(panel, "overview");
    ASSERT_TRUE(pressWhenShown(overview, "template-export"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(file); }, 30000));
    const QString copyId = QString::fromStdString(awaitTask(api::createServer(std::string("Copy"))));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.serverListProvider().state().find(copyId) != nullptr; }, 30000));
    panel = openPanel(shell, copyId);
    ASSERT_TRUE(panel);
    adminFilePicker().openPath = [&](QWidget*) { return file; };
    overview = tabView(panel, "overview");
    ASSERT_TRUE(pressWhenShown(overview, "template-import"));
    ASSERT_TRUE(pressWhenShown(&shell.window, "confirm"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return serverNameAt(copyId) == "Guild Hall" && channelNamed(copyId, "lounge") &&
                   layoutStartsWithTalk(copyId);
        },
        30000));
    const auto lounge = channelNamed(copyId, "lounge");
    ASSERT_TRUE(lounge);
    EXPECT_EQ(lounge->channelType, "voice");

    // Hostile templates: refused with a clear message, the server untouched.
    const auto channelsBefore = awaitTask(api::getServerChannels(utf8(copyId))).items().size();
    QJsonArray many;
    for (int i = 0; i < 5000; ++i) many.append(QJsonObject{{"name", QString("spam-%1").arg(i)}});
    const struct Hostile {
        QJsonObject json;
        const char* toast;
    } kHostile[] = {
        {QJsonObject{{"server", QJsonObject{{"name", "Taken"}}}, {"channels", many}},
         "Import failed: \"channels\" holds 5000 entries"},
        {QJsonObject{{"server", QJsonObject{{"name", "Taken"}, {"owner", ownerId}}}},
         "Import failed: unknown field \"owner\""},
    };
    for (const Hostile& h : kHostile) {
        QFile hostile(root.filePath("hostile.json"));
        ASSERT_TRUE(hostile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hostile.write(QJsonDocument(h.json).toJson());
        hostile.close();
        adminFilePicker().openPath = [&](QWidget*) { return hostile.fileName(); };
        ASSERT_TRUE(pressWhenShown(overview, "template-import"));
        EXPECT_TRUE(toastSays(QString::fromUtf8(h.toast))) << h.toast;
    }
    EXPECT_EQ(serverNameAt(copyId), "Guild Hall");
    EXPECT_EQ(awaitTask(api::getServerChannels(utf8(copyId))).items().size(), channelsBefore);

    // Danger: the owner hands the server to the moderator, confirmed; every copy has the new owner
    // and the former owner, now an admin, is offered leaving instead of deleting.
    QString moderatorName;
    for (const auto& m : awaitTask(api::getServerMembers(utf8(serverId))))
        if (QString::fromStdString(m.peerId) == modId)
            moderatorName = !m.nickname.empty()      ? QString::fromStdString(m.nickname)
                            : !m.displayName.empty() ? QString::fromStdString(m.displayName)
                                                     : modId.left(12);
    panel = openPanel(shell, serverId);
    ASSERT_TRUE(panel);
    QWidget* danger = tabView(panel, "danger");
    ASSERT_TRUE(pressWhenShown(danger, "transfer-ownership"));
    ASSERT_TRUE(pickMenuEntry(moderatorName));
    ASSERT_TRUE(pressWhenShown(&shell.window, "confirm"));
    EXPECT_TRUE(waitUntil(
        [&] { return rolesAt(serverId)[modId] == "owner" && rolesAt(serverId)[ownerId] == "admin"; }, 30000));
    EXPECT_TRUE(waitUntil([&] {
        danger = panel->findChild<QWidget*>("admin-tab-danger");
        return danger && danger->findChild<QWidget*>("leave-server") != nullptr;
    }));

    writeNote(root.filePath("owner-done.txt"), {"done"});
    for (QProcess* peer : {&moderator, &member}) {
        ASSERT_TRUE(waitUntil([&] { return peer->state() == QProcess::NotRunning; }, 120000));
        EXPECT_EQ(peer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(peer->exitCode(), 0) << "a peer failed a step";
    }
}

// Joins the owner's server from a fresh installation; returns its peer id.
QString joinOwnersServer(const QDir& root, const char* folder, QString& serverId, QString& ownerId) {
    const QStringList owner = readNote(root.filePath("owner.txt"));
    ownerId = owner.value(0);
    serverId = owner.value(2);
    const QString id =
        prepareInstallation(root.filePath(folder), testing::freeUdpPort(), "127.0.0.1:" + owner.value(1));
    return id;
}

bool joined(const QString& serverId) {
    return waitUntil([&] { return !serverNameAt(serverId).isEmpty(); }, 60000);
}

// The moderator, run by the case above in a child process.
TEST(ServerAdminEndToEnd, TheModerator) {
    const QString rootPath = qEnvironmentVariable(kModeratorRoot);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by ChangesFromThePanelReachEveryMember";
    const QDir root(rootPath);
    QString serverId, ownerId;
    const QString myId = joinOwnersServer(root, "moderator", serverId, ownerId);
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    awaitTask(api::joinServer(utf8(serverId), std::nullopt, false));
    ASSERT_TRUE(joined(serverId));
    writeNote(root.filePath("moderator.txt"), {myId});

    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("owner-changed.txt")); }, 180000));
    const QString memberId = readNote(root.filePath("owner-changed.txt")).value(1);
    ASSERT_TRUE(waitUntil([&] { return seesOwnersChanges(serverId, myId); }, 60000));
    // The moderator's panel shows what the moderator's bits allow.
    ServerSettingsPanel* panel = openPanel(shell, serverId);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(waitUntil(
        [&] { return !panel->tabLabels().contains("Roles") && !panel->tabLabels().contains("Channels"); }));
    EXPECT_TRUE(waitUntil([&] {
        return panel->findChild<QLabel*>("server-settings-title")->text() == "Server Settings: Guild Hall";
    }));

    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("owner-kick-now.txt")); }, 120000));
    EXPECT_EQ(rolesAt(serverId)[myId], "moderator")
        << "the member's refused kick must not remove the moderator";
    // The member panel's menu: moderation for the member, none for the owner.
    const auto myRole = shell.state.myRoleProvider().watch(serverId);
    ASSERT_TRUE(waitUntil([&] { return myRole->state().value == std::optional<QString>("moderator"); }));
    EXPECT_TRUE(memberMenu(shell, serverId, memberId, kModeration).contains("Ban member"));
    closeMenus();
    const QStringList onOwner = memberMenu(shell, serverId, ownerId, kAny);
    EXPECT_FALSE(onOwner.contains("Kick member"));
    EXPECT_FALSE(onOwner.contains("Manage member"));
    closeMenus();
    panel = openPanel(shell, serverId);
    ASSERT_TRUE(panel);
    QWidget* members = tabView(panel, "members");
    EXPECT_EQ(members->findChild<QWidget*>("member-actions-" + ownerId), nullptr);
    ASSERT_TRUE(pressWhenShown(members, "member-actions-" + memberId));
    ASSERT_TRUE(pickMenuEntry("Kick member"));
    ASSERT_TRUE(pressWhenShown(&shell.window, "confirm"));
    EXPECT_TRUE(waitUntil([&] { return rolesAt(serverId).count(memberId) == 0; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("owner-done.txt")); }, 180000));
    // The owner's transfer reaches this copy: the moderator owns the server.
    EXPECT_TRUE(waitUntil([&] { return rolesAt(serverId)[myId] == "owner"; }, 60000));
}

// The member, run by the case above in a child process.
TEST(ServerAdminEndToEnd, TheMember) {
    const QString rootPath = qEnvironmentVariable(kMemberRoot);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by ChangesFromThePanelReachEveryMember";
    const QDir root(rootPath);
    QString serverId, ownerId;
    const QString myId = joinOwnersServer(root, "member", serverId, ownerId);
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    awaitTask(api::joinServer(utf8(serverId), std::nullopt, false));
    ASSERT_TRUE(joined(serverId));
    writeNote(root.filePath("member.txt"), {myId});

    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("owner-changed.txt")); }, 180000));
    const QString modId = readNote(root.filePath("owner-changed.txt")).value(0);
    ASSERT_TRUE(waitUntil([&] { return seesOwnersChanges(serverId, modId); }, 60000));
    // The member panel's menu offers a member no moderation of the moderator.
    const auto myRole = shell.state.myRoleProvider().watch(serverId);
    ASSERT_TRUE(waitUntil([&] { return myRole->state().value == std::optional<QString>("member"); }));
    const QStringList onModerator = memberMenu(shell, serverId, modId, kAny);
    EXPECT_FALSE(onModerator.contains("Kick member"));
    EXPECT_FALSE(onModerator.contains("Manage member"));
    closeMenus();
    ServerSettingsPanel* panel = openPanel(shell, serverId);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->tabLabels(),
              (QStringList{"Overview", "Labels", "Emotes", "Members", "Notifications", "Danger"}));
    // No actions for a member in the Members tab; the kick dialog, opened anyway, is refused by the core.
    QWidget* members = tabView(panel, "members");
    ASSERT_TRUE(waitUntil([&] { return members->findChild<QWidget*>("member-row-" + modId) != nullptr; }));
    EXPECT_EQ(members->findChild<QWidget*>("member-actions-" + modId), nullptr);
    showKickMemberDialog(members, shell.state, "Mod", modId, serverId);
    ASSERT_TRUE(pressWhenShown(&shell.window, "confirm"));
    EXPECT_TRUE(toastSays("Failed to kick member: "));
    EXPECT_EQ(rolesAt(serverId)[modId], "moderator");
    writeNote(root.filePath("member-tried.txt"), {"tried"});

    // The moderator's kick reaches this copy: the server is gone from it.
    EXPECT_TRUE(waitUntil([&] { return serverNameAt(serverId).isEmpty(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("owner-done.txt")); }, 180000));
}

}  // namespace
}  // namespace tarvex
