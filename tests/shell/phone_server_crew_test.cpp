// A server's owner moderates from the phone layout (420 x 800) while a moderator and a member run
// installations of their own (child processes on loopback, the desktop layout), and what the
// owner does on the phone's server pages reaches them:
// - the member made moderator on the members page holds the role on its own installation;
// - the layout saved in the editor (a new category on top) is the order both others hold;
// - a channel the editor lets only moderators see leaves the member's sidebar and stays in the
//   moderator's, and the member's post there is refused;
// - slow mode set in the editor lets the moderator post twice in a row and holds back the
//   member's second post on the member's own installation;
// - the member's attempt to rename a channel is refused and changes nothing at the owner's;
// - a mute refuses the member's next post; a kick takes the server out of the member's list.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "bridge/api/crdt.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "open_dialog_widget.h"
#include "phone_pair.h"
#include "phone_server_steps.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/sidebar/channel_tile.h"
#include "shell/tarvex_shell.h"
#include "ui/phone/servers/mobile_layout_editor.h"

namespace tarvex {
namespace phone_server_crew_test {

using testing::awaitTask;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;
using namespace phone_server_steps;

constexpr char kRootVariable[] = "TARVEX_PHONE_SERVER_CREW_ROOT";
constexpr char kModeratorsPost[] = "moderator's post";
constexpr char kMembersPost[] = "member's post";

bool waitForNote(const QDir& root, const char* name) {
    return waitUntil([&] { return QFile::exists(root.filePath(name)); }, 180000);
}

// The texts of the channel's messages this installation holds.
QStringList textsIn(const QString& serverId, const QString& channelId) {
    QStringList texts;
    for (const auto& m :
         awaitTask(api::loadAllChannelMessages(serverId.toStdString(), channelId.toStdString())))
        texts << QString::fromStdString(m.text.str());
    return texts;
}

// Posts `text` in the channel through the core; the refusal's reason, empty when it was sent.
QString postRefusal(const QString& serverId, const QString& channelId, const QString& text) {
    static int next = 0;
    try {
        awaitTask(api::sendChannelMessage(serverId.toStdString(), channelId.toStdString(), text.toStdString(),
                                          "crew-" + std::to_string(++next) + "-" + text.toStdString(),
                                          std::nullopt, std::nullopt));
        return {};
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

QString channelNamed(const QString& serverId, const char* name) {
    for (const auto& c : awaitTask(api::getServerChannels(serverId.toStdString())))
        if (c.name == name) return QString::fromStdString(c.channelId);
    return {};
}

QString firstLayoutEntry(const QString& serverId) {
    const auto stored =
        parseLayoutJson(QString::fromStdString(awaitTask(api::getChannelLayout(serverId.toStdString()))));
    if (stored.isEmpty()) return {};
    const auto* category = std::get_if<CategoryItem>(&stored.first());
    return category ? "[" + category->name + "]" : QString();
}

TEST(PhoneServerCrew, TheOwnersPhoneModeratesAModeratorAndAMember) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installations run here";
    QTemporaryDir rootDir;
    const QDir root(rootDir.path());
    const quint16 port = testing::freeUdpPort();
    const QString ownId = testing::prepareLoopbackInstallation(root.filePath("a"), port, {});
    PhoneServer s;
    ASSERT_TRUE(s.open());
    const QString serverId = s.createServer("Wharf");
    const QString deck = createChannel(serverId, "deck");
    const QString general = channelNamed(serverId, "general");
    ASSERT_FALSE(general.isEmpty());
    writeNote(root.filePath("a.txt"), {ownId, QString::number(port)});
    writeNote(root.filePath("server.txt"), {serverId, deck, general});
    QProcess moderator, member;
    testing::startOtherInstallation(moderator, kRootVariable, root.path(),
                                    "PhoneServerCrew.TheModeratorsInstallation");
    testing::startOtherInstallation(member, kRootVariable, root.path(),
                                    "PhoneServerCrew.TheMembersInstallation");
    ASSERT_TRUE(waitForNote(root, "b.txt") && waitForNote(root, "c.txt"));
    const QString moderatorId = readNote(root.filePath("b.txt")).value(0);
    const QString memberId = readNote(root.filePath("c.txt")).value(0);
    ASSERT_TRUE(testing::acceptRequestFrom(s.shell, moderatorId));
    ASSERT_TRUE(testing::acceptRequestFrom(s.shell, memberId));
    ASSERT_TRUE(waitUntil(
        [&] { return roleOf(serverId, moderatorId) == "member" && roleOf(serverId, memberId) == "member"; },
        90000));
    ASSERT_TRUE(waitForNote(root, "c-joined"));

    // The members page makes the first one a moderator.
    MobileServerSettingsPage* page = s.openPage(serverId);
    ASSERT_TRUE(page);
    MobileServerMembers* members = openMembersPage(s, page);
    ASSERT_TRUE(members);
    PhoneSheet* sheet = openMemberActions(s.shell, members, moderatorId);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(sheet->action("Set Moderator"))); }));
    QTest::mouseClick(sheet->action("Set Moderator"), Qt::LeftButton);
    ASSERT_TRUE(confirmIn(s.shell, "Change role", "Change"));
    ASSERT_TRUE(waitUntil([&] { return roleOf(serverId, moderatorId) == "moderator"; }));
    tap(qobject_cast<SettingsSubPage*>(s.phone->navigator()->top())->backControl());
    ASSERT_TRUE(waitUntil([&] { return s.phone->navigator()->depth() == 1; }));

    // The editor: a category on top, saved; "deck" for moderators, "general" in slow mode.
    MobileLayoutEditor* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = page->layoutEditor()) && editor->draft().loaded(); }));
    tap(editor->findChild<QWidget*>("layoutAdd:Category"));
    ASSERT_TRUE(answerDialog(s.shell, "New Category", "Top"));
    editor->moveItem(int(editor->draft().items().size()) - 1, 0);
    tap(editor->findChild<QWidget*>("layoutSave"));
    ASSERT_TRUE(waitUntil([&] { return firstLayoutEntry(serverId) == "[Top]"; }));
    ASSERT_TRUE(pickInRowMenu(editor, "layoutChannel:" + deck, "visibility:" + deck, "Mod+"));
    ASSERT_TRUE(waitUntil([&] { return channelOf(serverId, deck)->visibility == "moderator"; }));
    ASSERT_TRUE(pickInRowMenu(editor, "layoutChannel:" + general, "slowMode:" + general, "30s"));
    ASSERT_TRUE(waitUntil([&] { return channelOf(serverId, general)->slowModeSecs == 30; }));
    writeNote(root.filePath("a-set"), {});

    // The moderator's two posts and the member's one arrive; the member's rename changed nothing.
    ASSERT_TRUE(waitForNote(root, "b-posted") && waitForNote(root, "c-posted"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return textsIn(serverId, general).count(kModeratorsPost + QString(" 1")) == 1 &&
                   textsIn(serverId, general).count(kModeratorsPost + QString(" 2")) == 1 &&
                   textsIn(serverId, general).count(kMembersPost + QString(" 1")) == 1;
        },
        30000))
        << textsIn(serverId, general).join(" | ").toStdString();
    EXPECT_FALSE(textsIn(serverId, general).contains(kMembersPost + QString(" 2")));
    EXPECT_EQ(channelOf(serverId, general)->name, "general");

    // A mute, then a kick, from the members page.
    members = openMembersPage(s, page);
    ASSERT_TRUE(members);
    sheet = openMemberActions(s.shell, members, memberId);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(sheet->action("Mute"))); }));
    QTest::mouseClick(sheet->action("Mute"), Qt::LeftButton);
    PhoneSheet* durations = sheetNamed(s.shell, "muteSheet");
    ASSERT_TRUE(durations);
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(durations->action("10 minutes"))); }));
    QTest::mouseClick(durations->action("10 minutes"), Qt::LeftButton);
    writeNote(root.filePath("a-muted"), {});
    ASSERT_TRUE(waitForNote(root, "c-refused"));
    EXPECT_FALSE(textsIn(serverId, general).contains(kMembersPost + QString(" 3")));
    sheet = openMemberActions(s.shell, members, memberId);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(sheet->action("Kick"))); }));
    QTest::mouseClick(sheet->action("Kick"), Qt::LeftButton);
    ASSERT_TRUE(confirmIn(s.shell, "Kick member", "Kick"));
    EXPECT_TRUE(waitUntil([&] { return roleOf(serverId, memberId).isEmpty(); }));
    writeNote(root.filePath("a-done"), {});
    ASSERT_TRUE(waitUntil([&] { return member.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(member.exitCode(), 0) << "the member's side did not go as expected";
    ASSERT_TRUE(waitUntil([&] { return moderator.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(moderator.exitCode(), 0) << "the moderator's side did not go as expected";
}

// One of the others: befriends the owner, joins the server and writes its id in `note`.
struct CrewSide {
    testing::PhonePairChild side;
    QString serverId, deck, general;
    RunningShell shell{testing::loopbackHost()};
    std::optional<testing::LinksClosedAtEnd> links;

    CrewSide(const QString& folder, const char* note) : side(qEnvironmentVariable(kRootVariable), folder) {
        const QStringList server = readNote(side.root.filePath("server.txt"));
        serverId = server.value(0);
        deck = server.value(1);
        general = server.value(2);
        if (side.ownId.isEmpty() || !waitUntil([&] { return shell.settled(); }, 60000)) return;
        links.emplace(shell);
        awaitTask(shell.state.friendsProvider().sendRequest(side.phoneId));
        writeNote(side.root.filePath(note), {side.ownId});
        if (!waitUntil([&] { return testing::isFriend(shell, side.phoneId, "accepted"); }, 90000)) return;
        awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    }
    bool joined() {
        return links &&
               waitUntil([&] { return shell.state.serverListProvider().state().find(serverId); }, 90000);
    }
    // The owner's changes as this installation's core holds them.
    bool holdsTheOwnersChanges() {
        return waitUntil(
            [&] {
                const auto hidden = channelOf(serverId, deck), slow = channelOf(serverId, general);
                return firstLayoutEntry(serverId) == "[Top]" && hidden && hidden->visibility == "moderator" &&
                       slow && slow->slowModeSecs == 30;
            },
            60000);
    }
};

// The sidebar's tile of `channelId` on screen in this installation's window.
bool tileShown(RunningShell& shell, const QString& channelId) {
    ChannelTile* tile = shell.app->shell()->channelSidebar()->tileFor(channelId);
    return tile && shownOnScreen(tile);
}

TEST(PhoneServerCrew, TheModeratorsInstallation) {
    if (!qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "run by TheOwnersPhoneModerates...";
    CrewSide crew("b", "b.txt");
    ASSERT_TRUE(crew.joined());
    ASSERT_TRUE(waitForNote(crew.side.root, "a-set"));
    EXPECT_TRUE(waitUntil([&] { return roleOf(crew.serverId, crew.side.ownId) == "moderator"; }, 60000));
    ASSERT_TRUE(crew.holdsTheOwnersChanges());
    EXPECT_TRUE(waitUntil([&] { return tileShown(crew.shell, crew.deck); }, 30000))
        << "the moderators' channel is not in the moderator's sidebar";
    // Two posts in a row inside the interval.
    EXPECT_EQ(postRefusal(crew.serverId, crew.general, kModeratorsPost + QString(" 1")), "");
    EXPECT_EQ(postRefusal(crew.serverId, crew.general, kModeratorsPost + QString(" 2")), "");
    writeNote(crew.side.root.filePath("b-posted"), {});
    ASSERT_TRUE(waitForNote(crew.side.root, "a-done"));
}

TEST(PhoneServerCrew, TheMembersInstallation) {
    if (!qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "run by TheOwnersPhoneModerates...";
    CrewSide crew("c", "c.txt");
    ASSERT_TRUE(crew.joined());
    ASSERT_TRUE(waitUntil([&] { return tileShown(crew.shell, crew.deck); }, 60000));
    writeNote(crew.side.root.filePath("c-joined"), {});
    ASSERT_TRUE(waitForNote(crew.side.root, "a-set"));
    ASSERT_TRUE(crew.holdsTheOwnersChanges());
    EXPECT_TRUE(waitUntil(
        [&] { return crew.shell.app->shell()->channelSidebar()->tileFor(crew.deck) == nullptr; }, 30000))
        << "the moderators' channel is still in the member's sidebar";
    EXPECT_EQ(postRefusal(crew.serverId, crew.deck, kMembersPost + QString(" in deck")),
              "you may not post in this channel");
    // Slow mode holds the second post back; a member may not rename a channel.
    EXPECT_EQ(postRefusal(crew.serverId, crew.general, kMembersPost + QString(" 1")), "");
    EXPECT_TRUE(postRefusal(crew.serverId, crew.general, kMembersPost + QString(" 2"))
                    .startsWith("Slow mode: wait "));
    bool renamed = true;
    try {
        awaitTask(api::renameChannel(crew.serverId.toStdString(), crew.general.toStdString(), "hijacked"));
    } catch (const std::exception&) {
        renamed = false;
    }
    EXPECT_FALSE(renamed);
    EXPECT_EQ(channelOf(crew.serverId, crew.general)->name, "general");
    writeNote(crew.side.root.filePath("c-posted"), {});

    // Muted: refused for the mute, not for slow mode.
    ASSERT_TRUE(waitForNote(crew.side.root, "a-muted"));
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const auto& m : awaitTask(api::getMutedMembers(crew.serverId.toStdString())))
                if (QString::fromStdString(m.peerId) == crew.side.ownId) return true;
            return false;
        },
        60000));
    EXPECT_EQ(postRefusal(crew.serverId, crew.general, kMembersPost + QString(" 3")),
              "you may not post in this channel");
    writeNote(crew.side.root.filePath("c-refused"), {});
    EXPECT_TRUE(
        waitUntil([&] { return !crew.shell.state.serverListProvider().state().find(crew.serverId); }, 60000))
        << "the server is still listed after the kick";
}

}  // namespace phone_server_crew_test
}  // namespace tarvex
