// People's pictures and a server's icon and banner between two installations, each a whole
// application (its own process, data folder and core) on loopback: A, this process, owns a server
// with an icon and a banner; B, a child, joins it and the two befriend each other. Each gives
// itself a picture of one solid colour, sends the other a message, and then each looks at every
// place that shows a person or the server: the other's picture and its own must be there in the
// picture's colour, never as initials.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/crdt.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "picker_steps.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/calls/incoming_call_overlay.h"
#include "shell/notification_routing.h"
#include "shell/people/friends_bar.h"
#include "shell/people/member_panel.h"
#include "shell/shell_binding.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/sidebar/sidebar_banner.h"
#include "shell/sidebar/user_bar.h"
#include "shell/strip/bottom_bar.h"
#include "shell/strip/server_strip.h"
#include "shell/strip/strip_entry.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/mention_autocomplete.h"
#include "ui/components/notification_overlay.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/conference/conference_parts.h"

namespace tarvex {
namespace pictures_end_to_end_test {

using testing::awaitTask;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

// Runs one scenario as two test cases in two processes, which meet through note files in a shared
// temporary folder. The first case sets up the server, writes a.txt and starts the second as a
// child; the child joins, answers with b.txt, and stays up until a-done.txt appears. Once both
// hold the other's message, both walk the same table of places through expectEveryPlace, with a
// Pair that swaps own and other. The finders in that table are polled, so they act on the window
// and report what they see at that moment. They run in table order in one window, and later ones
// build on the state earlier ones leave.
constexpr char kRootVariable[] = "TARVEX_PICTURES_PAIR_ROOT";
// The four colours are far apart, so a pixel count tells whose picture was drawn, and a picture
// mixed up with another one does not pass.
const QColor kRed(220, 40, 40);
const QColor kBlue(40, 80, 220);
const QColor kIconGreen(40, 180, 80);
const QColor kBannerOrange(240, 160, 20);

// The iterators convert byte by byte from char to unsigned, so where char is signed a byte 0x89
// goes from -119 to 137 and keeps its bits.
wire::Bytes wireOf(const QByteArray& bytes) {
    return wire::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Waits for the update to finish. Both cases call it before they create or join the server and
// before they send a message.
void setOwnPicture(RunningShell& shell, const QString& name, const QColor& colour) {
    awaitTask(shell.state.profileProvider().updateMyProfile(
        name.toStdString(), "", "", "", {.avatarBytes = wireOf(testing::pngPicture(colour))}));
}

// Where a picture shows: a widget and the part of it that the picture fills (all of it when empty).
struct Seen {
    // Null means the place is not there yet, which expectEveryPlace takes as a reason to poll
    // again.
    QWidget* widget = nullptr;
    QRect rect;
};

// How many pixels of that part are the picture's colour (within a little for smoothing).
int pixelsOf(const Seen& seen, const QColor& colour) {
    // Needs a widget: expectEveryPlace tests for null before both of its calls.
    return testing_support::pixelsOfColour(seen.widget, colour, seen.rect);
}

// The first shown avatar of that person inside `root`.
TarvexAvatar* avatarOf(QWidget* root, const QString& peerId) {
    // Callers pass lookups that may have found nothing, such as the card view of a notification
    // not yet raised, so null in gives null out.
    if (!root) return nullptr;
    for (TarvexAvatar* avatar : root->findChildren<TarvexAvatar*>())
        if (avatar->peerId() == peerId && avatar->isVisible()) return avatar;
    return nullptr;
}

ConversationPane* conversationIn(RunningShell& shell) {
    MainPane* pane = shell.app->shell()->mainPane();
    // The search goes through all descendants of the content, and gives null while the pane has no
    // content or shows something other than a conversation.
    return pane->content() ? pane->content()->findChild<ConversationPane*>() : nullptr;
}

// The avatar column of the open conversation once it holds a row of `text`.
Seen messageRow(RunningShell& shell, const QString& text) {
    ConversationPane* pane = conversationIn(shell);
    if (!pane) return {};
    const HistoryListModel& model = pane->model();
    // Searches from the last row back and compares the whole text, so the row must hold exactly
    // the line that was sent.
    for (int row = model.rowCount() - 1; row >= 0; --row) {
        if (model.messageAt(row).text != text) continue;
        // The avatar column: the two people's pictures are told apart by their colours.
        QWidget* viewport = pane->listView()->viewport();
        // The part is the full height of the column, not the found row alone. The row proves that
        // the message has arrived in the model; the colour then tells the two people's avatars
        // apart.
        return {viewport, QRect(0, 0, 60, viewport->height())};
    }
    return {};
}

// Seen from the installation that looks, so the two cases fill it mirrored: A passes bId, aId with
// blue, red, and B passes aId, bId with red, blue. It is filled by position and neighbouring
// fields share a type, so a swapped pair would still compile.
struct Pair {
    QString otherId, ownId, serverId, channelId;
    QColor otherColour, ownColour;
    QString otherLine, ownLine;
};

// One place that shows a picture: how to reach it, what it shows and how much of it at least.
struct Place {
    const char* name;
    // Called again and again until the picture shows or time runs out. A step that must not pile
    // up, such as raising a card or making a folder, therefore has to check first whether it has
    // already been done.
    std::function<Seen(RunningShell&, const Pair&)> find;
    enum class Whose { other, own, icon, banner } whose;
    // Mostly written as half of a square, so the picture need not fill its corners: the conference
    // tile is made with size 48 and needs 48 * 48 / 2 = 1152 of 2304 pixels. Odd sides round down,
    // so 15 * 15 / 2 is 112.
    int minimum;  // pixels of the picture's colour
};

// The people's colours come from the pair because they swap between the installations; the
// server's are constants because both sides look at the same server.
QColor colourOf(const Place& place, const Pair& pair) {
    switch (place.whose) {
        case Place::Whose::other:
            return pair.otherColour;
        case Place::Whose::own:
            return pair.ownColour;
        case Place::Whose::icon:
            return kIconGreen;
        case Place::Whose::banner:
            return kBannerOrange;
    }
    // Not reached for the four enumerators; it gives the function a value after a switch that has
    // no default.
    return {};
}

void openConversation(RunningShell& shell, const Pair& pair) {
    // Emits the bar's own signal, so whatever is connected to a click there runs. The key check
    // keeps later polls from clicking again once the conversation is open.
    if (shell.app->shell()->mainPane()->key() != pair.otherId)
        emit shell.app->shell()->friendsBar()->friendClicked(pair.otherId);
}

void openServer(RunningShell& shell, const Pair& pair) {
    // Skipped when the server is already selected, so repeated polls do not open the channel anew.
    if (shell.state.selectedServerProvider().state() != pair.serverId)
        awaitTask(shell.app->binding()->openChannel(pair.serverId, pair.channelId));
}

Seen avatarSeen(TarvexAvatar* avatar) {
    // The empty rectangle stands for the whole avatar, and a null avatar becomes a Seen without a
    // widget, which counts as not found.
    return {avatar, {}};
}

// The order matters. The server's own face is looked for before the server goes into a folder, the
// popup and the strip need that folder, and the strip also needs the classic layout that the user
// bar's entry switches to. Nothing here undoes those changes, so a new place belongs where the
// state it needs holds.
const Place kPlaces[] = {
    {"friends bar",
     [](RunningShell& s, const Pair& p) {
         s.app->binding()->clearToHome();
         return avatarSeen(avatarOf(s.app->shell()->friendsBar(), p.otherId));
     },
     Place::Whose::other, 24 * 24 / 2},
    {"home dashboard's recent conversations",
     [](RunningShell& s, const Pair& p) {
         s.app->binding()->clearToHome();
         return avatarSeen(avatarOf(s.app->shell()->mainPane(), p.otherId));
     },
     Place::Whose::other, 20 * 20 / 2},
    {"bottom bar's own avatar",
     [](RunningShell& s, const Pair& p) {
         return avatarSeen(avatarOf(s.app->shell()->bottomBar(), p.ownId));
     },
     Place::Whose::own, 28 * 28 / 2},
    {"direct conversation's header",
     [](RunningShell& s, const Pair& p) {
         openConversation(s, p);
         ConversationPane* pane = conversationIn(s);
         // Searches the whole window around the pane, so the avatar found need not be a child of
         // the pane.
         return avatarSeen(pane ? avatarOf(pane->window(), p.otherId) : nullptr);
     },
     Place::Whose::other, 28 * 28 / 2},
    {"the other's message row",
     [](RunningShell& s, const Pair& p) {
         openConversation(s, p);
         return messageRow(s, p.otherLine);
     },
     Place::Whose::other, 32 * 32 / 2},
    {"the own message row",
     [](RunningShell& s, const Pair& p) {
         openConversation(s, p);
         return messageRow(s, p.ownLine);
     },
     Place::Whose::own, 32 * 32 / 2},
    {"notification card",
     [](RunningShell& s, const Pair& p) {
         s.app->binding()->clearToHome();
         // The offscreen platform gives no focus events; the test plays the window manager.
         QApplication::setActiveWindow(&s.window);
         // The focus state is set only once Qt reports the window active; until then a later poll
         // tries again.
         if (s.window.isActiveWindow()) s.state.windowFocusedProvider().set(true);
         NotificationOverlay* overlay = s.app->notifications()->overlay();
         // One card is enough: a new notification is sent only while no card for this person
         // exists.
         if (!overlay->cardView(p.otherId))
             s.state.systemNotificationProvider().notifyDm(p.otherId, "a card");
         return avatarSeen(avatarOf(overlay->cardView(p.otherId), p.otherId));
     },
     Place::Whose::other, 24 * 24 / 2},
    {"incoming call card",
     [](RunningShell& s, const Pair& p) {
         auto* card = s.window.findChild<IncomingCallOverlay*>();
         // The invite is repeated only while the card is not showing. Its call id, ring-1, is the
         // one expectEveryPlace ends after the last place.
         if (card && !card->isShowing())
             awaitTask(s.state.callProvider().handleCallSignal(p.otherId, "invite", "ring-1"));
         return avatarSeen(card && card->isShowing() ? avatarOf(card, p.otherId) : nullptr);
     },
     Place::Whose::other, 56 * 56 / 2},
    {"conference tile",
     [](RunningShell& s, const Pair& p) {
         // Static, so the tile built by the first poll serves the later ones. The window owns the
         // host, and the QPointer turns null if the window deletes it.
         static QPointer<QWidget> host;
         if (!host) {
             host = new QWidget(&s.window);
             host->setGeometry(600, 300, 80, 80);
             conferenceAvatar(s.state, p.otherId, 48, "tile")->setParent(host);
             host->show();
             // Changing a widget's parent hides it, so the avatar and what it contains are shown
             // explicitly; avatarOf passes over hidden ones.
             for (QWidget* child : host->findChildren<QWidget*>()) child->show();
         }
         return avatarSeen(avatarOf(host, p.otherId));
     },
     Place::Whose::other, 48 * 48 / 2},
    {"member panel, the other",
     [](RunningShell& s, const Pair& p) {
         openServer(s, p);
         return avatarSeen(avatarOf(s.app->shell()->memberPanel(), p.otherId));
     },
     Place::Whose::other, 28 * 28 / 2},
    {"member panel, oneself",
     [](RunningShell& s, const Pair& p) {
         openServer(s, p);
         return avatarSeen(avatarOf(s.app->shell()->memberPanel(), p.ownId));
     },
     Place::Whose::own, 28 * 28 / 2},
    {"mention list",
     [](RunningShell& s, const Pair& p) {
         openServer(s, p);
         auto* composer = s.app->shell()->mainPane()->findChild<ChatComposer*>();
         if (!composer) return Seen{};
         auto* list = s.window.findChild<MentionAutocomplete*>();
         if (!list || !list->isShown()) {
             composer->editor()->setFocus();
             // Cleared before typing, so a poll that has to try again leaves a single @ in the
             // editor, not @@.
             composer->editor()->clear();
             QTest::keyClicks(composer->editor(), "@");
         }
         // The list was looked up before the key was typed, so one that is first created by the
         // typing is found on the next poll.
         return avatarSeen(list && list->isShown() ? avatarOf(list, p.otherId) : nullptr);
     },
     Place::Whose::other, 24 * 24 / 2},
    {"server's face in the bottom bar",
     [](RunningShell& s, const Pair& p) {
         for (StripEntry* entry : s.app->shell()->bottomBar()->findChildren<StripEntry*>())
             if (entry->face().serverId == p.serverId && entry->isVisible()) return Seen{entry, {}};
         return Seen{};
     },
     Place::Whose::icon, 38 * 38 / 2},
    {"sidebar's banner header",
     [](RunningShell& s, const Pair& p) {
         openServer(s, p);
         SidebarBanner* banner = s.app->shell()->channelSidebar()->banner();
         if (!banner->shows()) return Seen{};
         // The top of the banner, above the shade that carries the title.
         return Seen{banner, QRect(0, 0, banner->width(), banner->height() / 4)};
     },
     Place::Whose::banner, 400},
    // Last: the server moves into a folder of its own, whose face and popup show its icon.
    {"folder's face in the bottom bar",
     [](RunningShell& s, const Pair& p) {
         // Without this check each poll would make another folder named Art.
         if (!s.state.serverStripLayoutProvider().folderIdOf(p.serverId))
             s.state.serverStripLayoutProvider().createFolderWith(p.serverId, "Art");
         for (StripEntry* entry : s.app->shell()->bottomBar()->findChildren<StripEntry*>())
             if (entry->face().folderServerIds.contains(p.serverId) && entry->isVisible())
                 return Seen{entry, {}};
         return Seen{};
     },
     Place::Whose::icon, 15 * 15 / 2},
    {"folder popup",
     [](RunningShell& s, const Pair& p) {
         auto* tile = s.window.findChild<QWidget*>("folderServer:" + p.serverId);
         // The counted part is a 38 by 38 square set 4 pixels into the tile; half of its 1444
         // pixels, 722, must have the icon's colour.
         if (tile && tile->isVisible()) return Seen{tile, QRect(4, 4, 38, 38)};
         // With no visible tile, the folder's entry is clicked and nothing is reported; the tile
         // is looked for again on the next poll.
         for (StripEntry* entry : s.app->shell()->bottomBar()->findChildren<StripEntry*>())
             if (entry->face().folderServerIds.contains(p.serverId)) emit entry->clicked();
         return Seen{};
     },
     Place::Whose::icon, 38 * 38 / 2},
    // Then the classic layout, whose strip and sidebar foot show the same.
    {"user bar's own avatar",
     [](RunningShell& s, const Pair& p) {
         s.closeDialogs();
         // The mode is switched once and stays classic, which the strip's entry after this one
         // relies on.
         if (s.state.layoutModeProvider().state() != LayoutMode::classic)
             awaitTask(s.state.layoutModeProvider().setMode(LayoutMode::classic));
         return avatarSeen(avatarOf(s.app->shell()->channelSidebar()->userBar(), p.ownId));
     },
     Place::Whose::own, 32 * 32 / 2},
    {"folder's face in the strip",
     [](RunningShell& s, const Pair& p) {
         for (StripEntry* entry : s.app->shell()->serverStrip()->findChildren<StripEntry*>())
             if (entry->face().folderServerIds.contains(p.serverId) && entry->isVisible())
                 return Seen{entry, {}};
         return Seen{};
     },
     Place::Whose::icon, 20 * 20 / 2},
};

// Every place shows its picture; on a failure, what was there instead.
void expectEveryPlace(RunningShell& shell, const Pair& pair) {
    for (const Place& place : kPlaces) {
        // Declared outside the polling lambda so that the last attempt is still at hand for the
        // failure message.
        Seen seen;
        const QColor colour = colourOf(place, pair);
        const bool shown = waitUntil(
            [&] {
                seen = place.find(shell, pair);
                // The order guards the later checks: a null widget stops here before it is looked
                // at, and pixels are counted only for a widget that is on screen.
                return seen.widget && shownOnScreen(seen.widget) && pixelsOf(seen, colour) >= place.minimum;
            },
            30000);
        // An expectation, not an assertion, so one missing picture does not hide the results of
        // the places after it. A place that does not show costs its full 30 seconds.
        EXPECT_TRUE(shown) << place.name << ": "
                           << (!seen.widget ? std::string("not found")
                               : !shownOnScreen(seen.widget)
                                   ? shownOnScreen(seen.widget).message()
                                   : "only " + std::to_string(pixelsOf(seen, colour)) +
                                         " pixels of the picture's colour");
    }
    // Ends the call that the incoming call card's entry started, under the same id.
    awaitTask(shell.state.callProvider().handleCallSignal(pair.otherId, "end", "ring-1"));
    shell.closeDialogs();
}

bool holdsDm(RunningShell& shell, const QString& peerId, const QString& text) {
    for (const ChatMessage& m : shell.state.chatProvider().state().messages(peerId))
        if (m.text == text) return true;
    return false;
}

TEST(PicturesEndToEnd, PicturesAndServerArtShowEverywhereOnBothInstallations) {
    // The variable is set for the child, so there this case skips itself rather than start yet
    // another installation.
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    // Holds both data folders and the notes. It is declared first and so destroyed last, after the
    // child's process object and the shell.
    QTemporaryDir rootDir;
    const QDir root(rootDir.path());
    const quint16 port = testing::freeUdpPort();
    const QString aId = testing::prepareLoopbackInstallation(root.filePath("a"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    // Declared after the shell, so it is destroyed before it, while the shell it refers to still
    // exists.
    testing::LinksClosedAtEnd links{shell};
    setOwnPicture(shell, "Ada from A", kRed);

    // A's server, given an icon and a banner as its settings give them.
    awaitTask(shell.app->binding()->createServer("Gallery"));
    // The next lines read the server and its first channel, so both must be there before going on.
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().server && !shell.sidebar().channels.isEmpty(); }));
    const QString serverId = shell.sidebar().server->serverId;
    const QString channelId = shell.sidebar().channels[0].channelId;
    const wire::Bytes icon = wireOf(testing::pngPicture(kIconGreen));
    const wire::Bytes banner = wireOf(testing::pngPicture(kBannerOrange));
    awaitTask(api::setServerAvatar(serverId.toStdString(), icon));
    // The same bytes go to the core and to this application's own provider, and likewise for the
    // banner below.
    shell.state.serverAvatarProvider().applyLocalWrite(serverId.toStdString(), icon);
    awaitTask(api::setServerBanner(serverId.toStdString(), banner));
    shell.state.serverBannerProvider().applyLocalWrite(serverId.toStdString(), banner);
    // Written after the icon and banner are set and before the child starts, so the child can read
    // it at once without waiting.
    writeNote(root.filePath("a.txt"), {aId, QString::number(port), serverId, channelId});

    QProcess peer;
    testing::startOtherInstallation(peer, kRootVariable, root.path(), "PicturesEndToEnd.ThePeer");
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b.txt")) || peer.state() == QProcess::NotRunning; },
        120000));
    ASSERT_EQ(peer.state(), QProcess::Running);
    const QString bId = readNote(root.filePath("b.txt")).value(0);
    ASSERT_TRUE(testing::acceptRequestFrom(shell, bId));
    awaitTask(shell.state.chatProvider().sendMessage(bId, "a line from A"));
    ASSERT_TRUE(waitUntil([&] { return holdsDm(shell, bId, "a line from B"); }, 90000));

    expectEveryPlace(shell, {bId, aId, serverId, channelId, kBlue, kRed, "a line from B", "a line from A"});
    // Releases B, which keeps running until this note exists so that A does not look at its places
    // with the other side gone.
    writeNote(root.filePath("a-done.txt"), {});
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 240000));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    // The child's exit code carries its own expectations: GoogleTest returns nonzero when one of
    // them fails. It means something only after a normal exit, which is checked first.
    EXPECT_EQ(peer.exitCode(), 0) << "B did not see every picture";
    testing::stopNodeQuietly();
}

// Installation B, run by the case above in a child process.
TEST(PicturesEndToEnd, ThePeer) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    // In an ordinary run of the whole suite the variable is unset and this case skips, since it
    // needs the notes that A writes.
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by PicturesAndServerArtShowEverywhereOnBothInstallations";
    const QDir root(rootPath);
    // The four values come in the order A wrote them: its id, port, server and channel. The port,
    // a[1], goes into the loopback address this installation is prepared with.
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 4);
    const QString aId = a[0], serverId = a[2], channelId = a[3];
    const QString bId =
        testing::prepareLoopbackInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    testing::LinksClosedAtEnd links{shell};
    setOwnPicture(shell, "Bea from B", kBlue);
    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.serverListProvider().state().find(serverId) != nullptr; }, 90000));
    // A learns B's id from this note and needs it to accept the request, so the note goes out
    // before befriending starts.
    writeNote(root.filePath("b.txt"), {bId});
    ASSERT_TRUE(testing::befriend(shell, aId));
    awaitTask(shell.state.chatProvider().sendMessage(aId, "a line from B"));
    ASSERT_TRUE(waitUntil([&] { return holdsDm(shell, aId, "a line from A"); }, 90000));

    expectEveryPlace(shell, {aId, bId, serverId, channelId, kRed, kBlue, "a line from A", "a line from B"});
    // Keeps this installation up while A is still looking; returning earlier would end the process
    // and with it A's peer.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-done.txt")); }, 240000));
}

}  // namespace pictures_end_to_end_test
}  // namespace tarvex
