// Server administration through the settings panel between three installations on loopback: the
// owner (this process), a moderator and a member (child processes, each a whole application with
// its own data folder and core). The owner makes the moderator and changes something in every tab
// (name, description, icon and banner; a new channel, slow mode, media-only, posting and
// visibility tiers, a temporary grant and the layout by drag; a role's bit; an access label
// created and assigned; a mute; an emote and a sticker), and every copy shows each change. The
// member's kick attempt is refused by the core and every copy keeps the moderator; the
// moderator's kick through the Members tab removes the member everywhere; the member joins again
// and the owner's ban removes it once more. The owner then exports the server's template and
// applies it to a second server, hostile templates are refused before anything reaches the
// server, the owner hands the server to the moderator, and the new owner deletes it from every
// copy.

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
#include "bridge/api/emotes.h"
#include "bridge/api/stickers.h"
#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "picker_steps.h"
#include "open_dialog_widget.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "ui/chat/pickers/emote_upload.h"
#include "ui/components/context_menu_target.h"
#include "ui/components/image_file_picker.h"
#include "ui/components/member_search_picker.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/settings/moderation_dialogs.h"
#include "ui/settings/server_settings_panel.h"
#include "ui/settings/server_template_flow.h"
#include "app/models/qt_text.h"

namespace tarvex {
namespace server_admin_e2e_test {

using testing::animatedGif;
using testing::awaitTask;
using testing::buttonNamed;
using testing::pickMenuEntry;
using testing::pngPicture;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;

// A child process gets one of these variables with the shared folder as its value. The variable
// both selects the role, since a peer case skips itself without it, and tells the child where the
// note files lie.
constexpr char kModeratorRoot[] = "TARVEX_ADMIN_MODERATOR_ROOT";
constexpr char kMemberRoot[] = "TARVEX_ADMIN_MEMBER_ROOT";

// Each case calls this before it builds its RunningShell, so that the data folder, the identity
// and the node settings are stored by the time the application starts. The owner passes an empty
// bootstrap, and the peers pass the owner's loopback address and port.
QString prepareInstallation(const QString& folder, quint16 port, const QString& bootstrap) {
    testing::useDataDir(folder);
    const auto identity = awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::saveSetting("node_port", std::to_string(port)));
    awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
    awaitTask(api::saveSetting("node_lan_discovery", "false"));
    awaitTask(api::saveSetting("node_bootstrap", bootstrap.toStdString()));
    return QString::fromStdString(identity.peerId);
}

// An error from the core yields an empty map, so a poll may ask about a server that this copy does
// not hold yet or no longer holds. Callers index the returned map with a peer id, and an unknown
// peer then reads as an empty role, which equals none of the roles they compare with.
std::map<QString, QString> rolesAt(const QString& serverId) {
    std::map<QString, QString> roles;
    try {
        for (const auto& m : awaitTask(api::getServerMembers(s(serverId))))
            roles[QString::fromStdString(m.peerId)] = QString::fromStdString(m.role);
    } catch (const std::exception&) {
    }
    return roles;
}

// An empty result means that this copy has not joined the server. joined() and the checks for a
// removed or deleted server rely on that, so the servers in these cases need a name that is not
// empty.
QString serverNameAt(const QString& serverId) {
    for (const auto& s : awaitTask(api::getJoinedServers()))
        if (QString::fromStdString(s.serverId) == serverId) return QString::fromStdString(s.name);
    return {};
}

// The first channel of that name wins, so the cases give each channel its own name. The result is
// a copy taken at the time of the call and has to be fetched again to see later changes.
std::optional<wire::ChannelFfi> channelNamed(const QString& serverId, const QString& name) {
    for (const auto& c : awaitTask(api::getServerChannels(s(serverId))))
        if (QString::fromStdString(c.name) == name) return c;
    return std::nullopt;
}

bool hasLabel(const QString& serverId, const QString& name, bool access) {
    // Both the name and the kind have to match: a "Helper" created as an ordinary label does not
    // count as the access label.
    for (const auto& l : awaitTask(api::getServerLabels(s(serverId))))
        if (QString::fromStdString(l.name) == name && l.isAccess == access) return true;
    return false;
}

// The layout as the core keeps it starts with the category "Talk".
bool layoutStartsWithTalk(const QString& serverId) {
    // Text that does not parse as a JSON array becomes an empty array here, and the emptiness
    // check then gives false before the first entry is looked at.
    const QJsonArray layout =
        QJsonDocument::fromJson(QByteArray::fromStdString(awaitTask(api::getChannelLayout(s(serverId)))))
            .array();
    return !layout.isEmpty() && layout[0].toObject().value("type") == "category" &&
           layout[0].toObject().value("name") == "Talk";
}

bool hasMember(const QString& serverId, const QString& peerId) {
    // This is also false when rolesAt met an error, so a peer that left and a server that is gone
    // look alike. Where a ban is meant, the cases therefore ask isBanned as well.
    return rolesAt(serverId).count(peerId) != 0;
}

bool memberCarries(const QString& serverId, const QString& peerId, const QString& label) {
    for (const auto& m : awaitTask(api::getServerMembers(s(serverId))))
        if (QString::fromStdString(m.peerId) == peerId)
            for (const auto& l : m.labels.items())
                if (QString::fromStdString(l.name) == label) return true;
    return false;
}

bool isMuted(const QString& serverId, const QString& peerId) {
    for (const auto& m : awaitTask(api::getMutedMembers(s(serverId))))
        if (QString::fromStdString(m.peerId) == peerId) return true;
    return false;
}

bool isBanned(const QString& serverId, const QString& peerId) {
    // An error from the core counts as "not banned yet", which lets the surrounding wait go on
    // polling instead of ending the test.
    try {
        for (const auto& id : awaitTask(api::getBannedMembers(s(serverId))))
            if (QString::fromStdString(id) == peerId) return true;
    } catch (const std::exception&) {
    }
    return false;
}

bool hasGrant(const QString& serverId, const QString& channelId, const QString& peerId) {
    for (const auto& g : awaitTask(api::getChannelGrants(s(serverId), s(channelId))))
        if (QString::fromStdString(g.peerId) == peerId) return true;
    return false;
}

// Whether the channel called `name` exists and `holds` for it.
bool channelHas(const QString& serverId, const QString& name,
                const std::function<bool(const wire::ChannelFfi&)>& holds) {
    const auto channel = channelNamed(serverId, name);
    // The predicate runs only when the channel was found, so the predicates passed in may read its
    // fields without a check of their own.
    return channel && holds(*channel);
}

// Who the installations are, as every copy's checks need them.
struct Cast {
    // Each process fills this from its own id and the note files, so the same three ids mean the
    // same installations in every process.
    QString serverId;
    QString moderatorId;
    QString memberId;
};

// One change the owner makes from a tab, as any installation's core shows it.
struct TabChange {
    // The text names the change in a failure message. The function asks the core of the process it
    // runs in, which is why one list serves the owner, the moderator and the member.
    const char* what;
    std::function<bool(const Cast&)> holds;
};

const std::vector<TabChange>& ownersChanges() {
    // The list is built on the first call and kept. Its functions capture nothing and take the ids
    // as an argument, so it holds no state of a particular server. A change added to the owner's
    // steps is checked on the other copies only if it is added here too.
    static const std::vector<TabChange> changes{
        {"Members: the moderator's new role",
         [](const Cast& c) { return rolesAt(c.serverId)[c.moderatorId] == "moderator"; }},
        {"Overview: the new name", [](const Cast& c) { return serverNameAt(c.serverId) == "Guild Hall"; }},
        {"Overview: the description",
         [](const Cast& c) {
             return awaitTask(api::getServerSetting(s(c.serverId), std::string("description"))) ==
                    "Where guilds meet";
         }},
        {"Overview: the icon",
         [](const Cast& c) { return awaitTask(api::getServerAvatar(s(c.serverId))).has_value(); }},
        {"Overview: the banner",
         [](const Cast& c) { return awaitTask(api::getServerBanner(s(c.serverId))).has_value(); }},
        {"Channels: the new text channel",
         [](const Cast& c) { return channelNamed(c.serverId, "staff").has_value(); }},
        {"Channels: the new voice channel",
         [](const Cast& c) {
             return channelHas(c.serverId, "lounge",
                               [](const auto& ch) { return ch.channelType == "voice"; });
         }},
        {"Channels: slow mode",
         [](const Cast& c) {
             return channelHas(c.serverId, "general", [](const auto& ch) { return ch.slowModeSecs == 10; });
         }},
        {"Channels: media-only",
         [](const Cast& c) {
             return channelHas(c.serverId, "general", [](const auto& ch) { return ch.mediaOnly; });
         }},
        {"Channels: the posting tier",
         [](const Cast& c) {
             return channelHas(c.serverId, "general",
                               [](const auto& ch) { return ch.posting == "moderator"; });
         }},
        {"Channels: the visibility tier",
         [](const Cast& c) {
             return channelHas(c.serverId, "staff",
                               [](const auto& ch) { return ch.visibility == "moderator"; });
         }},
        {"Channels: the temporary grant",
         [](const Cast& c) {
             // The channel id is looked up by name on this copy first, and an absent channel gives
             // false before the pointer is used.
             const auto staff = channelNamed(c.serverId, "staff");
             return staff && hasGrant(c.serverId, QString::fromStdString(staff->channelId), c.memberId);
         }},
        {"Channels: the layout dragged", [](const Cast& c) { return layoutStartsWithTalk(c.serverId); }},
        {"Roles: Manage Emotes for members",
         [](const Cast& c) {
             // Only this one bit is tested, so the other default bits of the role do not matter:
             // 0x83 passes and 0x03 does not. It is the bit behind the switch "perm-member-128"
             // that the owner presses.
             return (awaitTask(api::getRolePermissions(s(c.serverId), std::string("member"))) & 128u) != 0;
         }},
        {"Labels: the access label", [](const Cast& c) { return hasLabel(c.serverId, "Helper", true); }},
        {"Labels: the label assigned",
         [](const Cast& c) { return memberCarries(c.serverId, c.memberId, "Helper"); }},
        {"Members: the mute", [](const Cast& c) { return isMuted(c.serverId, c.memberId); }},
        {"Emotes: the emote",
         [](const Cast& c) {
             for (const auto& e : awaitTask(api::getServerEmotes(s(c.serverId))))
                 if (e.name == "party") return true;
             return false;
         }},
        {"Emotes: the sticker",
         [](const Cast& c) { return awaitTask(api::getServerStickers(s(c.serverId))).size() == 1; }},
    };
    return changes;
}

// Waits until this copy shows every change, then names each one that it does not.
void expectOwnersChanges(const Cast& cast, int timeoutMs) {
    // Each poll starts at the top of the list and stops at the first change that does not hold.
    // The result of the wait is dropped on purpose, because the loop after it asks once more and
    // reports every change that is absent, not just the first. If everything holds already, the
    // wait ends at once.
    waitUntil(
        [&] {
            for (const TabChange& change : ownersChanges())
                if (!change.holds(cast)) return false;
            return true;
        },
        timeoutMs);
    for (const TabChange& change : ownersChanges()) EXPECT_TRUE(change.holds(cast)) << change.what;
}

ServerSettingsPanel* openPanel(RunningShell& shell, const QString& serverId) {
    // The server is selected before the settings are opened, so the panel comes up for the right
    // one. The result is null if no panel for this server appeared, but a panel whose tabs did not
    // fill in time is still returned.
    shell.state.selectedServerProvider().set(serverId);
    shell.state.serverSettingsOpenProvider().set(true);
    ServerSettingsPanel* panel = nullptr;
    waitUntil([&] {
        // A panel of another server can still be in the window when this is called, hence the
        // comparison of ids. The owner's case opens panels for two servers in turn.
        for (auto* p : shell.window.findChildren<ServerSettingsPanel*>())
            if (p->serverId() == serverId && p->findChild<QWidget*>("admin-tab-overview")) panel = p;
        return panel != nullptr && panel->tabLabels().size() > 1;
    });
    return panel;
}

QWidget* tabView(ServerSettingsPanel* panel, const QString& key) {
    QWidget* button = nullptr;
    if (!waitUntil([&] {
            // Widgets of the same name that are hidden are passed over, and the click goes only to
            // a button that shows.
            for (QWidget* b : panel->findChildren<QWidget*>("tab-" + key))
                if (b->isVisibleTo(panel)) button = b;
            return button != nullptr;
        }))
        return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    QWidget* view = nullptr;
    waitUntil([&] {
        // The pointer is cleared on each poll because the panel can replace its views in between,
        // and an older hit might then point to a deleted widget. For the same reason callers fetch
        // the view again after they switch tabs.
        view = nullptr;
        for (QWidget* v : panel->findChildren<QWidget*>("admin-tab-" + key))
            if (v->isVisibleTo(panel)) view = v;
        return view != nullptr;
    });
    return view;
}

// Whether the open menu's first entry sits just under `anchor` (menus are placed in the window's
// coordinates, not the screen's).
bool menuOpensUnder(QWidget* anchor) {
    // QPointer becomes null if the menu row is destroyed while the wait goes on. A height above
    // zero shows that the row has been laid out, without which its position would mean nothing.
    QPointer<QWidget> first;
    waitUntil([&] {
        for (QWidget* top : QApplication::allWidgets())
            if (auto* menu = qobject_cast<TarvexMenu*>(top);
                menu && !menu->isClosing() && !menu->rows().isEmpty())
                first = menu->rows().first();
        return first && first->height() > 0;
    });
    if (!first) return false;
    const QPoint below = anchor->mapTo(anchor->window(), QPoint(0, anchor->height()));
    const QPoint row = first->mapTo(anchor->window(), QPoint(0, 0));
    // For an anchor whose lower edge is at y = 200, the row has to start between 153 and 247. The
    // owner's window stands 90 pixels down the screen, so a menu placed by screen coordinates
    // would be off by more than the 47 allowed.
    return std::abs(row.y() - below.y()) < 48 && std::abs(row.x() - below.x()) < 320;
}

// Presses the shown, enabled button (or switch) of that name (in a dialog that is not closing).
bool pressWhenShown(QWidget* root, const QString& name) {
    QWidget* button = nullptr;
    const bool shown = waitUntil([&] {
        // The search starts afresh on each poll, so a button from an earlier round is not clicked
        // after it was deleted or hidden.
        button = nullptr;
        for (auto* b : root->findChildren<QWidget*>(name)) {
            const TarvexDialogRoute* route = TarvexDialogRoute::of(b);
            // Several dialogs name their button "confirm". Without the check on closing, a press
            // meant for the next dialog could land in the one that is just going away. Widgets
            // outside a dialog have no route and pass this check.
            if (b->isVisibleTo(root) && b->isEnabled() && b->height() > 0 && (!route || !route->isClosing()))
                button = b;
        }
        return button != nullptr;
    });
    if (!shown) return false;
    // True means only that the click was sent. What it brings about may arrive later, so the cases
    // follow a press with a wait on the core or on the interface.
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool toastSays(const QString& start) {
    return waitUntil([&] {
        QWidget* toast = TarvexToast::current();
        // Only the start is compared, so a message may end in details that vary, such as the
        // core's reason after "Failed to kick member: ". The start has to differ from that of an
        // earlier toast, which may still be showing.
        return toast && toast->accessibleName().startsWith(start);
    });
}

// Moves layout row `from` onto row `to` the way a drop of its handle does.
void dropRow(QWidget* view, int from, int to) {
    QWidget* target = view->findChild<QWidget*>("layout-row-" + QString::number(to));
    // In this helper the assertion leaves only dropRow, not the test that called it. That test
    // notices a failed drop when the expected layout does not arrive.
    ASSERT_TRUE(target);
    QMimeData mime;
    // The payload is the index of the dragged row as text, so moving row 3 onto row 0 sends "3" to
    // the widget "layout-row-0".
    mime.setData("application/x-tarvex-layout-row", QByteArray::number(from));
    // The events go straight to the target row, so no drag of the window system takes part. The
    // enter event comes before the drop, as it does in a real drag.
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Opens the member panel's menu on `peerId`'s row by a secondary click and returns its entries
// once `ready` holds for them; the menu stays open.
QStringList memberMenu(RunningShell& shell, const QString& serverId, const QString& peerId,
                       const std::function<bool(const QStringList&)>& ready) {
    // The settings are closed and the member panel is opened first, so a ServerSettingsPanel
    // pointer from before this call should not be used afterwards. The callers that need the panel
    // again go through openPanel.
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
            // Menus are searched among all widgets of the application, so the name keeps other
            // menus out and the closing check keeps an earlier user menu out.
            if (!menu || menu->isClosing() || menu->objectName() != "userMenu") continue;
            for (QWidget* r : menu->rows()) labels << r->accessibleName();
        }
        // "Copy user ID" shows that the menu has its entries, and `ready` covers those that come
        // later. After a timeout the labels seen last are returned, so callers check what the list
        // contains.
        return labels.contains("Copy user ID") && ready(labels);
    });
    return labels;
}

void closeMenus() {
    for (QWidget* top : QApplication::allWidgets())
        if (auto* menu = qobject_cast<TarvexMenu*>(top); menu && !menu->isClosing()) menu->dismiss();
    // Menus that are already closing are ignored here, as memberMenu ignores them, so the next
    // menu can be opened as soon as this returns.
    waitUntil([] {
        for (QWidget* top : QApplication::allWidgets())
            if (auto* menu = qobject_cast<TarvexMenu*>(top); menu && !menu->isClosing()) return false;
        return true;
    });
}

// kAny suits checks that an entry is absent. Such a check proves something only once the own role
// is known to the interface, so its callers wait for the role before they open the menu.
const auto kAny = [](const QStringList&) { return true; };
const auto kModeration = [](const QStringList& labels) { return labels.contains("Kick member"); };

void startPeer(QProcess& process, const char* variable, const QString& root, const char* testCase) {
    testing::startOtherInstallation(process, variable, root, QString::fromLatin1(testCase));
}

// Presses the row of `peerId` in the open dialog's member picker called `name`.
bool pickMember(QWidget* root, const QString& name, const QString& peerId) {
    MemberSearchPicker* picker = nullptr;
    int index = -1;
    const bool shown = waitUntil([&] {
        for (auto* p : root->findChildren<MemberSearchPicker*>(name)) {
            const TarvexDialogRoute* route = TarvexDialogRoute::of(p);
            if (route && route->isClosing()) continue;
            index = int(p->shownPeerIds().indexOf(peerId));
            // The picker may list the peer before its row has a size, and a click on a row without
            // height would hit nothing.
            if (index >= 0 && p->row(index) && p->row(index)->height() > 0) picker = p;
        }
        return picker != nullptr;
    });
    if (!shown) return false;
    QTest::mouseClick(picker->row(index), Qt::LeftButton);
    return true;
}

// Types `text` into the open dialog's field called `name` and confirms.
bool answerText(RunningShell& shell, const QString& name, const QString& text) {
    TarvexTextField* field = nullptr;
    if (!waitUntil([&] {
            field = nullptr;
            for (auto* f : shell.window.findChildren<TarvexTextField*>(name)) {
                const TarvexDialogRoute* route = TarvexDialogRoute::of(f);
                // Unlike pressWhenShown, this insists on a dialog route, so a field of the same
                // name outside a dialog is not taken.
                if (route && !route->isClosing()) field = f;
            }
            return field != nullptr;
        }))
        return false;
    field->setText(text);
    // Confirming belongs to this helper, so other choices in the dialog, such as the voice type,
    // have to be made before it is called.
    return pressWhenShown(&shell.window, "confirm");
}

TEST(ServerAdminEndToEnd, ChangesFromThePanelReachEveryMember) {
    // The peers are started by this case, so running it inside a peer would start further peers.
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
    // The case does not depend on whether a new server comes with a "general" channel, and it
    // creates the channel only if there is none.
    if (!channelNamed(serverId, "general"))
        awaitTask(api::createChannel(s(serverId), std::string("general"), std::nullopt, std::string("text")));
    // The order is owner id, port, server id, and joinOwnersServer reads it by position. The note
    // has to exist before the children start, because they read it without waiting for it.
    writeNote(root.filePath("owner.txt"), {ownerId, QString::number(port), serverId});

    QProcess moderator, member;
    startPeer(moderator, kModeratorRoot, root.path(), "ServerAdminEndToEnd.TheModerator");
    startPeer(member, kMemberRoot, root.path(), "ServerAdminEndToEnd.TheMember");
    // Each peer writes its note only after its own copy shows the server. The owner's copy is
    // checked separately below, since it may learn of the two joins later.
    ASSERT_TRUE(waitUntil(
        [&] {
            return QFile::exists(root.filePath("moderator.txt")) &&
                   QFile::exists(root.filePath("member.txt"));
        },
        120000));
    const QString modId = readNote(root.filePath("moderator.txt")).value(0);
    const QString memberId = readNote(root.filePath("member.txt")).value(0);
    ASSERT_TRUE(waitUntil([&] { return rolesAt(serverId).size() == 3; }, 60000));
    const Cast cast{serverId, modId, memberId};
    // Away from the screen's corner, so that window and screen coordinates differ.
    shell.window.move(120, 90);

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
    // The member's dialog is closed before the panel is opened again, so that later presses of
    // "confirm" find only the dialog they are meant for.
    for (auto* route : shell.window.findChildren<TarvexDialogRoute*>()) route->dismiss();
    panel = openPanel(shell, serverId);
    ASSERT_TRUE(panel);

    // Overview: name, description, and an icon and a banner, each cropped.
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
    overview->findChild<TarvexTextField*>("server-description")->setText("Where guilds meet");
    ASSERT_TRUE(pressWhenShown(overview, "server-description-save"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return awaitTask(api::getServerSetting(s(serverId), std::string("description"))) ==
                   "Where guilds meet";
        },
        30000));
    // The replaced picker hands over a generated picture at once, so no file dialog has to be
    // operated. It is cleared after use, and the emote step later sets its own.
    setImageFilePicker(
        [](QWidget*, const QString&) { return std::optional<QByteArray>(pngPicture(Qt::red, 96)); });
    for (const char* picture : {"icon", "banner"}) {
        const QString kind = QString::fromLatin1(picture);
        // The remove button exists from the start but is hidden while no picture is set. Its
        // appearance after the crop is therefore the sign that the upload went through.
        EXPECT_FALSE(overview->findChild<QWidget*>(kind + "-remove")->isVisibleTo(overview)) << picture;
        ASSERT_TRUE(pressWhenShown(overview, kind + "-upload"));
        ASSERT_TRUE(pressWhenShown(&shell.window, "crop:apply")) << picture;
        EXPECT_TRUE(waitUntil(
            [&] { return overview->findChild<QWidget*>(kind + "-remove")->isVisibleTo(overview); }, 30000))
            << picture;
    }
    setImageFilePicker({});

    // Channels: a text and a voice channel, slow mode, media-only and posting on "general", visibility and a
    // temporary grant on the new one, then a category dragged to the top and saved.
    QWidget* channels = tabView(panel, "channels");
    ASSERT_TRUE(pressWhenShown(channels, "layout-add-channel"));
    ASSERT_TRUE(answerText(shell, "dialog-text", "staff"));
    ASSERT_TRUE(pressWhenShown(channels, "layout-add-channel"));
    // The type is chosen before the name is answered, because answerText confirms the dialog.
    ASSERT_TRUE(pressWhenShown(&shell.window, "channel-type-voice"));
    ASSERT_TRUE(answerText(shell, "dialog-text", "lounge"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto lounge = channelNamed(serverId, "lounge");
            return channelNamed(serverId, "staff") && lounge && lounge->channelType == "voice";
        },
        30000));
    // The wait above has made sure that "staff" exists, and "general" was ensured at the start, so
    // both results can be dereferenced. The widgets below carry the channel's id in their names,
    // not its name.
    const QString generalId = QString::fromStdString(channelNamed(serverId, "general")->channelId);
    const QString staffId = QString::fromStdString(channelNamed(serverId, "staff")->channelId);
    ASSERT_TRUE(pressWhenShown(channels, "slowmode-" + generalId));
    EXPECT_TRUE(menuOpensUnder(channels->findChild<QWidget*>("slowmode-" + generalId)));
    ASSERT_TRUE(pickMenuEntry("10s"));
    ASSERT_TRUE(pressWhenShown(channels, "mediaonly-" + generalId));
    ASSERT_TRUE(pressWhenShown(channels, "posting-" + generalId));
    // "Mod+" is the text of the menu entry, while the core stores the tier as "moderator", which
    // the wait below compares with.
    ASSERT_TRUE(pickMenuEntry("Mod+"));
    ASSERT_TRUE(pressWhenShown(channels, "visibility-" + staffId));
    ASSERT_TRUE(pickMenuEntry("Mod+"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto general = channelNamed(serverId, "general");
            const auto staff = channelNamed(serverId, "staff");
            return general && general->slowModeSecs == 10 && general->mediaOnly &&
                   general->posting == "moderator" && staff && staff->visibility == "moderator";
        },
        30000));
    ASSERT_TRUE(pressWhenShown(channels, "grants-" + staffId));
    ASSERT_TRUE(pickMember(&shell.window, "grant-picker", memberId));
    ASSERT_TRUE(pressWhenShown(&shell.window, "grant-3600"));
    ASSERT_TRUE(waitUntil([&] { return hasGrant(serverId, staffId, memberId); }, 30000));
    EXPECT_TRUE(toastSays("Access granted (1 hour)"));
    ASSERT_TRUE(pressWhenShown(&shell.window, "grants-action"));
    ASSERT_TRUE(pressWhenShown(channels, "layout-add-category"));
    ASSERT_TRUE(answerText(shell, "dialog-text", "Talk"));
    // Counting starts at 0: the three channels take rows 0 to 2, and the new category comes in as
    // row 3, from where it is dropped onto row 0.
    ASSERT_TRUE(waitUntil([&] { return channels->findChild<QWidget*>("layout-row-3") != nullptr; }));
    dropRow(channels, 3, 0);
    // The drop alone is not enough. The core's layout is checked after this button has been
    // pressed.
    ASSERT_TRUE(pressWhenShown(channels, "layout-save"));
    ASSERT_TRUE(waitUntil([&] { return layoutStartsWithTalk(serverId); }, 30000));

    // Roles: Manage Emotes switched on for members.
    QWidget* roles = tabView(panel, "roles");
    ASSERT_TRUE(pressWhenShown(roles, "perm-member-128"));
    ASSERT_TRUE(waitUntil(
        [&] { return (awaitTask(api::getRolePermissions(s(serverId), std::string("member"))) & 128u) != 0; },
        30000));

    // Labels: a new access label, assigned to the member.
    QWidget* labels = tabView(panel, "labels");
    ASSERT_TRUE(pressWhenShown(labels, "label-new"));
    TarvexTextField* labelName = nullptr;
    // The assignment inside the condition keeps the field that ended the wait, so it needs no
    // second search.
    ASSERT_TRUE(waitUntil(
        [&] { return (labelName = shell.window.findChild<TarvexTextField*>("label-name")) != nullptr; }));
    labelName->setText("Helper");
    ASSERT_TRUE(pressWhenShown(&shell.window, "label-type-access"));
    ASSERT_TRUE(pressWhenShown(&shell.window, "confirm"));
    ASSERT_TRUE(waitUntil([&] { return hasLabel(serverId, "Helper", true); }, 30000));
    ASSERT_TRUE(pressWhenShown(labels, "label-assign-Helper"));
    ASSERT_TRUE(pickMember(&shell.window, "assign-picker", memberId));
    // The label is on the member before the dialog is confirmed, so picking the row is what
    // assigns it.
    ASSERT_TRUE(waitUntil([&] { return memberCarries(serverId, memberId, "Helper"); }, 30000));
    ASSERT_TRUE(pressWhenShown(&shell.window, "confirm"));

    // Members: the member muted for ten minutes.
    members = tabView(panel, "members");
    ASSERT_TRUE(pressWhenShown(members, "member-actions-" + memberId));
    ASSERT_TRUE(pickMenuEntry("Mute member"));
    ASSERT_TRUE(pressWhenShown(&shell.window, "mute-600"));
    ASSERT_TRUE(waitUntil([&] { return isMuted(serverId, memberId); }, 30000));

    // Emotes: an emote named in the upload dialog and a sticker.
    QWidget* emotes = tabView(panel, "emotes");
    setImageFilePicker([](QWidget*, const QString&) {
        return std::optional<QByteArray>(pngPicture(QColor(40, 160, 90), 48));
    });
    ASSERT_TRUE(pressWhenShown(emotes, "emote-add"));
    ASSERT_TRUE(testing::nameEmote(&shell.window, "party"));
    ASSERT_TRUE(waitUntil([&] { return emotes->findChild<QWidget*>("emote-party") != nullptr; }, 30000));
    setImageFilePicker([](QWidget*, const QString&) { return std::optional<QByteArray>(animatedGif()); });
    ASSERT_TRUE(pressWhenShown(emotes, "sticker-add"));
    ASSERT_TRUE(waitUntil([&] { return awaitTask(api::getServerStickers(s(serverId))).size() == 1; }, 30000));
    setImageFilePicker({});

    // This copy holds every change; the others report theirs.
    expectOwnersChanges(cast, 5000);
    // The note is written only after this copy passed its check, and it releases both peers. The
    // member reads the moderator's id at position 0, and the moderator reads the member's id at
    // position 1.
    writeNote(root.filePath("owner-changed.txt"), {modId, memberId});

    // The member's kick is refused; every copy keeps the moderator.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("member-tried.txt")); }, 120000))
        << "member " << member.state() << " " << member.exitStatus() << " " << member.exitCode();
    // Nothing the member attempted reached this copy.
    expectOwnersChanges(cast, 3000);
    EXPECT_EQ(rolesAt(serverId)[modId], "moderator");
    EXPECT_EQ(rolesAt(serverId)[memberId], "member");
    EXPECT_FALSE(isMuted(serverId, modId));
    // The kick is held back until here because the checks above need the member still present with
    // its label, mute and grant. A moderator who kicked earlier would make them fail.
    writeNote(root.filePath("owner-kick-now.txt"), {"now"});
    // The moderator's kick removes the member here too, and the panel's member rows follow.
    EXPECT_TRUE(waitUntil([&] { return !hasMember(serverId, memberId); }, 60000));
    EXPECT_EQ(rolesAt(serverId)[modId], "moderator");
    members = tabView(panel, "members");
    // Both rows are asked for: the member's row being gone proves little by itself, since a list
    // that has not been filled would show the same.
    EXPECT_TRUE(waitUntil(
        [&] {
            return members->findChild<QWidget*>("member-row-" + memberId) == nullptr &&
                   members->findChild<QWidget*>("member-row-" + modId) != nullptr;
        },
        30000));

    // A kicked member may join again; the owner's ban then removes it from every copy for good.
    writeNote(root.filePath("owner-rejoin-now.txt"), {"now"});
    // The note says that the member's own copy has the server again. The next wait covers the way
    // of that join to this copy, without which the member's row would not be there to press.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("member-rejoined.txt")); }, 120000));
    ASSERT_TRUE(waitUntil([&] { return hasMember(serverId, memberId); }, 60000))
        << "the member did not rejoin";
    members = tabView(panel, "members");
    ASSERT_TRUE(pressWhenShown(members, "member-actions-" + memberId));
    ASSERT_TRUE(pickMenuEntry("Ban member"));
    ASSERT_TRUE(pressWhenShown(&shell.window, "confirm"));
    // Being absent from the member list is what a kick gives too, so the ban list is checked along
    // with it.
    EXPECT_TRUE(
        waitUntil([&] { return !hasMember(serverId, memberId) && isBanned(serverId, memberId); }, 30000));
    writeNote(root.filePath("owner-banned.txt"), {"banned"});

    // Template round trip: export this server, apply the file to a second one.
    const QString file = root.filePath("guild-template.json");
    // The suggested name is expected to follow the server's new name, "Guild Hall". The path
    // returned here has no ending, while the wait below looks for "guild-template.json", so the
    // export has to add it.
    setFilePathPicker([&](QWidget*, const QString&, const QString&, bool save, const QString& suggested) {
        EXPECT_TRUE(save);
        EXPECT_EQ(suggested, "guild-hall-template.json");
        return root.filePath("guild-template");
    });
    overview = tabView(panel, "overview");
    ASSERT_TRUE(pressWhenShown(overview, "template-export"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(file); }, 30000));
    const QString copyId = QString::fromStdString(awaitTask(api::createServer(std::string("Copy"))));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.serverListProvider().state().find(copyId) != nullptr; }, 30000));
    panel = openPanel(shell, copyId);
    ASSERT_TRUE(panel);
    setFilePathPicker([&](QWidget*, const QString&, const QString&, bool, const QString&) { return file; });
    overview = tabView(panel, "overview");
    ASSERT_TRUE(pressWhenShown(overview, "template-import"));
    ASSERT_TRUE(pressWhenShown(&shell.window, "confirm"));
    // Name, channel, layout and description are waited for together, so the test does not depend
    // on the order in which the import applies them.
    EXPECT_TRUE(waitUntil(
        [&] {
            return serverNameAt(copyId) == "Guild Hall" && channelNamed(copyId, "staff") &&
                   layoutStartsWithTalk(copyId) &&
                   awaitTask(api::getServerSetting(s(copyId), std::string("description"))) ==
                       "Where guilds meet";
        },
        30000));

    const auto lounge = channelNamed(copyId, "lounge");
    ASSERT_TRUE(lounge);
    EXPECT_EQ(lounge->channelType, "voice");

    // Hostile templates: refused with a clear message, the server untouched.
    const auto channelsBefore = awaitTask(api::getServerChannels(s(copyId))).items().size();
    // 5000 entries make the list too long. The same template also asks for the name "Taken", so
    // the check after the loop shows that a refused file does not rename the server either,
    // although its name part is well formed.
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
        {QJsonObject{{"channels", QJsonArray{QJsonObject{{"name", "x"}, {"channel_type", "script"}}}}},
         "Import failed: \"channel_type\" in a channel is \"text\" or \"voice\""},
        {QJsonObject{{"channel_layout", QJsonArray{QJsonObject{{"type", "category"}, {"name", 42}}}}},
         "Import failed: a \"category\" layout entry needs the text \"name\""},
    };
    for (const Hostile& h : kHostile) {
        // The same file is rewritten for each template, so the old content is cut off first, and
        // it is closed before the import to have its bytes on disk.
        QFile hostile(root.filePath("hostile.json"));
        ASSERT_TRUE(hostile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hostile.write(QJsonDocument(h.json).toJson());
        hostile.close();
        setFilePathPicker([&](QWidget*, const QString&, const QString&, bool, const QString&) {
            return hostile.fileName();
        });
        // No confirmation is pressed here, unlike with the accepted template: the refusal is
        // expected directly after the file was picked. The messages differ from round to round, so
        // an older toast does not satisfy a later check.
        ASSERT_TRUE(pressWhenShown(overview, "template-import"));
        EXPECT_TRUE(toastSays(QString::fromUtf8(h.toast))) << h.toast;
    }
    setFilePathPicker({});
    EXPECT_EQ(serverNameAt(copyId), "Guild Hall");
    EXPECT_EQ(awaitTask(api::getServerChannels(s(copyId))).items().size(), channelsBefore);

    // Danger: the owner hands the server to the moderator, confirmed; every copy has the new owner
    // and the former owner, now an admin, is offered leaving instead of deleting.
    QString moderatorName;
    // The menu for the new owner is operated by visible text. The name is worked out as nickname,
    // else display name, else the first 12 characters of the peer id, and it has to agree with
    // what the menu shows.
    for (const auto& m : awaitTask(api::getServerMembers(s(serverId))))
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
        // The change of role can rebuild the tabs, so the view is looked up anew on each poll
        // instead of keeping the earlier pointer.
        danger = panel->findChild<QWidget*>("admin-tab-danger");
        return danger && danger->findChild<QWidget*>("leave-server") != nullptr;
    }));
    // This lets the moderator delete the server and the member finish. Written earlier, it could
    // have the server deleted while the checks above still need it.
    writeNote(root.filePath("owner-done.txt"), {"done"});

    // The new owner deletes the server from its Danger tab; it leaves this copy too.
    EXPECT_TRUE(waitUntil([&] { return serverNameAt(serverId).isEmpty(); }, 60000))
        << "the deletion did not reach the former owner";
    for (QProcess* peer : {&moderator, &member}) {
        // Failed expectations in a child show up here only through its exit code, so both have to
        // end before this case does. The shared folder also has to outlive them, as it is removed
        // when this case returns.
        ASSERT_TRUE(waitUntil([&] { return peer->state() == QProcess::NotRunning; }, 120000));
        EXPECT_EQ(peer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(peer->exitCode(), 0) << "a peer failed a step";
    }
}

// Joins the owner's server from a fresh installation; returns its peer id.
QString joinOwnersServer(const QDir& root, const char* folder, QString& serverId, QString& ownerId) {
    // Only the note is read and the installation prepared here. The cases call api::joinServer
    // themselves, once their shell has settled.
    const QStringList owner = readNote(root.filePath("owner.txt"));
    ownerId = owner.value(0);
    serverId = owner.value(2);
    const QString id =
        prepareInstallation(root.filePath(folder), testing::freeUdpPort(), "127.0.0.1:" + owner.value(1));
    return id;
}

bool joined(const QString& serverId) {
    // A name that is not empty is the sign that the server has arrived in this copy.
    return waitUntil([&] { return !serverNameAt(serverId).isEmpty(); }, 60000);
}

// The moderator, run by the case above in a child process.
TEST(ServerAdminEndToEnd, TheModerator) {
    // Without the variable, as in an ordinary run of all cases, the name is empty and the case
    // skips itself.
    const QString rootPath = qEnvironmentVariable(kModeratorRoot);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by ChangesFromThePanelReachEveryMember";
    const QDir root(rootPath);
    QString serverId, ownerId;
    const QString myId = joinOwnersServer(root, "moderator", serverId, ownerId);
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    awaitTask(api::joinServer(s(serverId), std::nullopt, false));
    ASSERT_TRUE(joined(serverId));
    // The owner waits for this file and takes the moderator's id from it, so it is written only
    // after the join has succeeded.
    writeNote(root.filePath("moderator.txt"), {myId});

    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("owner-changed.txt")); }, 180000));
    const QString memberId = readNote(root.filePath("owner-changed.txt")).value(1);
    expectOwnersChanges({serverId, myId, memberId}, 60000);
    // What the tiers mean for a moderator: it posts in "general" and sees "staff".
    const auto general = channelNamed(serverId, "general");
    const auto staff = channelNamed(serverId, "staff");
    ASSERT_TRUE(general && staff);
    // These two fields describe the user of this copy. The same channel gives canPost as false in
    // the member's case, although both copies hold the same posting tier.
    EXPECT_TRUE(general->canPost);
    EXPECT_TRUE(staff->canView);
    // The moderator's panel shows what the moderator's bits allow.
    ServerSettingsPanel* panel = openPanel(shell, serverId);
    ASSERT_TRUE(panel);
    // The tabs are waited for instead of read once, because the panel can still change them after
    // it has opened.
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
    // The core may know the role before the interface does. Without this wait the menu could be
    // opened too early, and the owner's row would then lack its moderation entries for the wrong
    // reason.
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
    EXPECT_TRUE(waitUntil([&] { return !hasMember(serverId, memberId); }, 30000));

    // The owner's ban of the member who joined again reaches this copy.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("owner-banned.txt")); }, 180000));
    EXPECT_TRUE(
        waitUntil([&] { return !hasMember(serverId, memberId) && isBanned(serverId, memberId); }, 60000));

    // The owner's transfer reaches this copy: the moderator owns the server and deletes it.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("owner-done.txt")); }, 180000));
    // The transfer is followed in two steps: first the core's member list, then the interface's
    // own role, on which the panel's tabs depend.
    ASSERT_TRUE(waitUntil([&] { return rolesAt(serverId)[myId] == "owner"; }, 60000));
    const auto role = shell.state.myRoleProvider().watch(serverId);
    ASSERT_TRUE(waitUntil([&] { return role->state().value == std::optional<QString>("owner"); }));
    panel = openPanel(shell, serverId);
    ASSERT_TRUE(panel);
    // The owner's bits bring the Roles tab; the panel rebuilds its tabs once they arrive.
    ASSERT_TRUE(waitUntil([&] { return panel->tabLabels().contains("Roles"); }, 30000));
    tabView(panel, "danger");
    // The button is searched from the panel and not from the view just opened, so a rebuild of the
    // tabs in between does not leave the search on a deleted view.
    ASSERT_TRUE(pressWhenShown(panel, "delete-server")) << panel->tabLabels().join(",").toStdString();
    ASSERT_TRUE(pressWhenShown(&shell.window, "confirm"));
    EXPECT_TRUE(waitUntil([&] { return serverNameAt(serverId).isEmpty(); }, 30000));
    // Deleting the server has to close its settings as well, since there is nothing left for them
    // to show.
    EXPECT_FALSE(shell.state.serverSettingsOpenProvider().state());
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
    awaitTask(api::joinServer(s(serverId), std::nullopt, false));
    ASSERT_TRUE(joined(serverId));
    writeNote(root.filePath("member.txt"), {myId});

    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("owner-changed.txt")); }, 180000));
    const QString modId = readNote(root.filePath("owner-changed.txt")).value(0);
    expectOwnersChanges({serverId, modId, myId}, 60000);
    // What the tiers mean for a member: no posting in "general"; "staff" seen through the grant.
    const auto general = channelNamed(serverId, "general");
    const auto staff = channelNamed(serverId, "staff");
    ASSERT_TRUE(general && staff);
    EXPECT_FALSE(general->canPost);
    EXPECT_TRUE(staff->canView);
    // The member panel's menu offers a member no moderation of the moderator.
    const auto myRole = shell.state.myRoleProvider().watch(serverId);
    // The role has to be known here before the menu is read, so that the absence of moderation
    // entries reflects the role "member" and not a role still on its way.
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
    // The moderator's row is awaited first. Before it exists, the absence of an actions button
    // would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return members->findChild<QWidget*>("member-row-" + modId) != nullptr; }));
    EXPECT_EQ(members->findChild<QWidget*>("member-actions-" + modId), nullptr);
    showKickMemberDialog(members, shell.state, "Mod", modId, serverId);
    ASSERT_TRUE(pressWhenShown(&shell.window, "confirm"));
    EXPECT_TRUE(toastSays("Failed to kick member: "));
    EXPECT_EQ(rolesAt(serverId)[modId], "moderator");
    // What the panel hides from a member, asked of the core directly: each is refused.
    const std::string sid = s(serverId), generalId = general->channelId;
    // Labels are assigned by id, so the id of "Helper" is looked up by name first. The check above
    // has already shown that this copy has the label.
    std::string helper;
    for (const auto& l : awaitTask(api::getServerLabels(sid)))
        if (l.name == "Helper") helper = l.labelId;
    const struct Attempt {
        const char* what;
        std::function<void()> call;
    } kAttempts[] = {
        {"rename", [&] { awaitTask(api::renameServer(sid, std::string("Taken"))); }},
        {"description",
         [&] { awaitTask(api::updateServerSetting(sid, std::string("description"), std::string("Taken"))); }},
        {"icon",
         [&] {
             awaitTask(api::setServerAvatar(sid, wire::Bytes(std::vector<std::uint8_t>{1, 2, 3})));
         }},
        {"slow mode", [&] { awaitTask(api::setChannelSlowMode(sid, generalId, 0u)); }},
        {"posting tier", [&] { awaitTask(api::setChannelPosting(sid, generalId, std::string("everyone"))); }},
        {"new channel",
         [&] { awaitTask(api::createChannel(sid, std::string("mine"), std::nullopt, std::string("text"))); }},
        {"delete channel", [&] { awaitTask(api::removeChannel(sid, generalId)); }},
        {"layout", [&] { awaitTask(api::updateChannelLayout(sid, std::string("[]"))); }},
        {"role bits", [&] { awaitTask(api::changeRolePermissions(sid, std::string("member"), 0xffu)); }},
        {"new label",
         [&] { awaitTask(api::createLabel(sid, std::string("Mine"), std::string("#ef4444"), true)); }},
        {"assign an access label", [&] { awaitTask(api::assignLabel(sid, helper, s(modId))); }},
        {"grant", [&] { awaitTask(api::grantChannelAccess(sid, generalId, s(modId), std::int64_t(3600))); }},
        {"mute", [&] { awaitTask(api::muteMember(sid, s(modId), std::int64_t(600))); }},
        {"ban", [&] { awaitTask(api::banMember(sid, s(modId))); }},
        {"own role", [&] { awaitTask(api::changeMemberRole(sid, s(myId), std::string("admin"))); }},
        {"delete server", [&] { awaitTask(api::deleteServer(sid)); }},
    };
    // Each attempt is expected to throw, and a failed expectation does not stop the loop, so one
    // run names every attempt that was accepted.
    for (const Attempt& attempt : kAttempts) EXPECT_ANY_THROW(attempt.call()) << attempt.what;
    expectOwnersChanges({serverId, modId, myId}, 1000);
    EXPECT_EQ(rolesAt(serverId)[myId], "member");
    EXPECT_FALSE(isMuted(serverId, modId));
    // The owner waits for this note before it checks that its own copy is unchanged, so it comes
    // after the last attempt.
    writeNote(root.filePath("member-tried.txt"), {"tried"});

    // The moderator's kick reaches this copy: the server is gone from it. Joining again works.
    ASSERT_TRUE(waitUntil([&] { return serverNameAt(serverId).isEmpty(); }, 60000));
    // Joining again waits for the owner's signal. The owner first has to see the member gone, and
    // an early return could hide that from its polling.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("owner-rejoin-now.txt")); }, 120000));
    awaitTask(api::joinServer(s(serverId), std::nullopt, false));
    ASSERT_TRUE(joined(serverId));
    writeNote(root.filePath("member-rejoined.txt"), {"again"});
    // The owner's ban removes the server from this copy again.
    EXPECT_TRUE(waitUntil([&] { return serverNameAt(serverId).isEmpty(); }, 60000));
    // The member stays up until the owner has finished its checks and handed the server over, then
    // ends so that the owner can read its exit code.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("owner-done.txt")); }, 180000));
}

}  // namespace server_admin_e2e_test
}  // namespace tarvex
