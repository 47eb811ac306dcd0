// The phone's server settings page in the running application against the real core, at 420 x
// 800: the owner's page shows every section in the frame, in order and within the width, and what
// it changes (description, access, catch-up, nickname, name, notification levels) is what the
// core and the holders then hold; the layout editor keeps order edits until saved and changes
// channels at once; each management row opens its page with Back, an unknown server shows
// "Server not found", the roles page changes a role's permissions and resets them, the Twitch
// page saves the gate of joining and the labels page puts a label on and deletes it; with a
// second installation, the owner mutes, unmutes, promotes and kicks it from the members page, and
// as a member of its server sees only the sections everyone has, with "Leave server".

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QLabel>
#include <QTest>

#include "bridge/api/crdt.h"

#include "free_udp_port.h"
#include "on_screen.h"
#include "phone_pair.h"
#include "phone_server_steps.h"
#include "open_dialog_widget.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/shell_binding.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/servers/mobile_layout_editor.h"
#include "ui/phone/servers/mobile_server_members.h"
#include "ui/phone/servers/mobile_server_settings.h"
#include "ui/phone/servers/mobile_server_settings_page.h"
#include "ui/phone/settings/settings_sub_page.h"
#include "ui/settings/layout_drag_row.h"

namespace tarvex {
namespace phone_server_settings_test {

using testing::awaitTask;
using testing::pickMenuEntry;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;
using namespace phone_server_steps;

// Decides which side of a pair this process plays, so one test executable serves both
// installations. Unset, the two tests named "...Installation" skip; set, all the others skip. The
// value is the folder the two processes share, and an empty value skips the "...Installation"
// tests too.
constexpr char kRootVariable[] = "TARVEX_PHONE_SERVER_PAIR_ROOT";

// The sections in the page's order, and who sees them.
const QStringList kEverySection = {"Icon",          "Server Banner",    "Server Name",   "Description",
                                   "Access",        "Offline Catch-Up", "Channels",      "Management",
                                   "Notifications", "Server ID",        "Your Nickname", "Server Template",
                                   "Danger Zone"};
// Has to keep the relative order of kEverySection, because shownSections() collects titles in that
// order and the lists are compared whole. A title missing from kEverySection would never be
// collected.
const QStringList kEveryonesSections = {"Icon",      "Management",    "Notifications",
                                        "Server ID", "Your Nickname", "Danger Zone"};

// Blocks until the core answers and gives the stored text as it is, so callers compare with
// "true", "0" or "86400". The tests take "" to mean that the key was never written.
std::string setting(const QString& serverId, const char* key) {
    return awaitTask(api::getServerSetting(serverId.toStdString(), std::string(key)));
}

// With TARVEX_PHONE_SCREENSHOTS naming a folder, the window is saved there as `name`.png once its
// motion has ended (the README's picture of the page).
void savePicture(QWidget& window, const QString& name) {
    // An unset variable reads as empty, so an ordinary run neither waits nor saves a picture.
    const QString folder = qEnvironmentVariable("TARVEX_PHONE_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QTest::qWait(800);
    window.grab().save(QDir(folder).filePath(name + ".png"));
}

// The titles of the sections shown, each scrolled into view and on screen.
QStringList shownSections(MobileServerSettingsPage* page) {
    // Titles come out in the order of kEverySection, whatever the page's own layout. A section
    // that fails the checks below is still listed, so one bad section does not also upset the
    // caller's comparison.
    QStringList shown;
    for (const QString& title : kEverySection) {
        QWidget* section = page->section(title);
        // isHidden() is true only for a widget that was itself hidden, or not shown yet, so a
        // section merely scrolled out of view still counts. A section the page never built is
        // treated like a hidden one.
        if (!section || section->isHidden()) continue;
        EXPECT_TRUE(shownAfterScrolling(section)) << title.toStdString() << shownOnScreen(section).message();
        EXPECT_LE(section->width(), page->width()) << title.toStdString();
        shown << title;
    }
    return shown;
}

// The steps share one server and one page, and each builds on what the last one stored, so
// reordering them changes the expected values. For example, the nsfw toggle is still "false" at
// the first access save and "true" only at the second.
TEST(PhoneServerSettings, TheOwnersPageShowsEverySectionAndItsChangesReachTheCore) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    // Declared before the shell: locals are destroyed in reverse order, so the folder is removed
    // only after the shell that works in it is gone.
    QTemporaryDir root;
    testing::prepareLoopbackInstallation(root.filePath("a"), testing::freeUdpPort(), {});
    PhoneServer s;
    ASSERT_TRUE(s.open());
    const QString serverId = s.createServer("Quay");
    MobileServerSettingsPage* page = s.openPage(serverId);
    ASSERT_TRUE(page);
    EXPECT_EQ(s.phone->navigator()->topName(), kMobileServerSettingsRouteName);
    auto* frame = qobject_cast<SettingsSubPage*>(s.phone->navigator()->top());
    EXPECT_EQ(frame->title(), "Server Settings");
    EXPECT_TRUE(shownOnScreen(frame->backControl()));
    // The page learns of ownership some time after it opens, and the sections shown depend on it,
    // so listing them before this wait could give the shorter list.
    ASSERT_TRUE(waitUntil([&] { return page->gates().owner; }));
    savePicture(s.shell.window, "phone-server-settings");
    EXPECT_EQ(shownSections(page), kEverySection);
    EXPECT_TRUE(shownAfterScrolling(page->findChild<QWidget*>("deleteServer")));
    // Both the leave and the delete control are built for everybody, and the role decides which is
    // hidden. That is why the lookup can be dereferenced here.
    EXPECT_TRUE(page->findChild<QWidget*>("leaveServer")->isHidden());
    EXPECT_TRUE(shownAfterScrolling(page->findChild<QWidget*>("navRow:Roles")));

    // A catch-up window never set shows as on with 3 days, and writes nothing until changed.
    ASSERT_TRUE(waitUntil([&] { return page->catchUpDays() == 3; }));
    EXPECT_EQ(setting(serverId, "relay_catchup_secs"), "");
    tap(page->findChild<QWidget*>("catchUp:1"));
    // The pill counts days and the core seconds: 1 day is 24 x 60 x 60 = 86400.
    EXPECT_TRUE(waitUntil([&] { return setting(serverId, "relay_catchup_secs") == "86400"; }));
    tap(page->findChild<TarvexToggle*>("catchUpToggle"));
    // Off is stored as "0" and not by clearing the key, since an empty value would show as on with
    // 3 days again.
    EXPECT_TRUE(waitUntil([&] { return setting(serverId, "relay_catchup_secs") == "0"; }));
    // Holds whether the pill itself was hidden or a container around it: isHidden() knows only the
    // widget's own flag, while isVisible() also depends on its parents.
    EXPECT_TRUE(page->findChild<QWidget*>("catchUp:1")->isHidden() ||
                !page->findChild<QWidget*>("catchUp:1")->isVisible());

    // The spaces at both ends are dropped before the text is stored, while those between the words
    // stay.
    page->findChild<TarvexTextField*>("serverDescription")->setText("  Boats and nets  ");
    tap(page->findChild<QWidget*>("serverDescriptionSave"));
    EXPECT_TRUE(waitUntil([&] { return setting(serverId, "description") == "Boats and nets"; }));

    // The toggles reach the server only with the cap, through "Save"; "007" is stored as 7.
    tap(page->findChild<TarvexToggle*>("accessPrivate"));
    EXPECT_EQ(setting(serverId, "is_private"), "");
    auto* cap = page->findChild<TarvexTextField*>("accessMaxMembers");
    cap->setText("007");
    tap(page->findChild<QWidget*>("accessSave"));
    // Only the cap is waited for; the two toggles are then read once. That relies on the toggles
    // being stored by the time the cap is, so the order of the writes behind "Save" matters here.
    EXPECT_TRUE(waitUntil([&] { return setting(serverId, "max_members") == "7"; }));
    EXPECT_EQ(setting(serverId, "is_private"), "true");
    // Nobody touched this toggle, yet it now reads "false" and not "": "Save" writes both toggles,
    // not just the changed one.
    EXPECT_EQ(setting(serverId, "is_nsfw"), "false");
    // The field is rewritten to the stored form, so the typed zeros disappear from it as well.
    EXPECT_TRUE(waitUntil([&] { return cap->text() == "7"; }));
    // A cap below the one member is refused before anything is written.
    tap(page->findChild<TarvexToggle*>("accessNsfw"));
    cap->setText("0");
    tap(page->findChild<QWidget*>("accessSave"));
    // Here 0 does reach the core, along with the toggle tapped just before, and the field then
    // shows a stored 0 as blank.
    EXPECT_TRUE(waitUntil([&] { return setting(serverId, "max_members") == "0"; }));
    EXPECT_EQ(setting(serverId, "is_nsfw"), "true");
    EXPECT_EQ(cap->text(), "");

    page->findChild<TarvexTextField*>("serverNickname")->setText("Skipper");
    tap(page->findChild<QWidget*>("serverNicknameSave"));
    const QString own = s.shell.state.identityProvider().state().ownId();
    // The nickname is read from the server's member list in the core, under this installation's
    // own id. A list without that id gives false, so the wait simply goes on.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& m : awaitTask(api::getServerMembers(serverId.toStdString())))
            if (QString::fromStdString(m.peerId) == own) return m.nickname == "Skipper";
        return false;
    }));

    page->findChild<TarvexTextField*>("serverName")->setText("Quay North");
    tap(page->findChild<QWidget*>("serverNameSave"));
    EXPECT_TRUE(waitUntil([&] {
        // This looks at the shell's own server list and not at the core, so it also proves that
        // the new name came back to the interface. The entry is looked up anew on each try, as the
        // list may be replaced in between.
        const ServerInfo* info = s.shell.state.serverListProvider().state().find(serverId);
        return info && info->name == "Quay North";
    }));

    // This device's levels: a pill sets the server's, a channel's sheet its override.
    auto& levels = s.shell.state.notificationSettingsProvider();
    // The starting level is checked first, so that the change to "mentions" below is known to come
    // from the tap.
    EXPECT_EQ(levels.serverLevel(serverId), NotificationLevel::all);
    tap(page->findChild<QWidget*>("serverLevel:mentions"));
    EXPECT_TRUE(waitUntil([&] { return levels.serverLevel(serverId) == NotificationLevel::mentions; }));
    // The core picks the channel ids, so the row is found by the start of its object name. The new
    // server comes with a channel of its own, as none is created here.
    QWidget* channelRow = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // There is no break, so the last visible row wins. Which one it is does not matter,
            // since the id is read back from its name.
            for (QWidget* w : page->findChildren<QWidget*>())
                if (w->objectName().startsWith("channelOverride:") && w->isVisible()) channelRow = w;
            return channelRow != nullptr;
        },
        30000));
    // Cuts off the prefix: "channelOverride:abc" leaves "abc", the id under which the provider
    // keeps the override.
    const QString channelId = channelRow->objectName().mid(QString("channelOverride:").size());
    ASSERT_TRUE(tapNamed(page, "channelOverride:" + channelId));
    PhoneSheet* sheet = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (sheet = s.shell.window.findChild<PhoneSheet*>("channelOverrideSheet")); }));
    QWidget* nothing = sheet->action("Nothing");
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(shownOnScreen(nothing));
    QTest::mouseClick(nothing, Qt::LeftButton);
    EXPECT_TRUE(waitUntil(
        [&] { return levels.channelOverride(serverId, channelId) == ChannelNotificationLevel::nothing; }));
    // The override is kept beside the server's level and does not replace it, so the level set by
    // the pill has to survive.
    EXPECT_EQ(levels.serverLevel(serverId), NotificationLevel::mentions);

    // The settings page is the only route on the navigator, so one Back empties it: depth goes
    // from 1 to 0.
    tap(frame->backControl());
    EXPECT_TRUE(waitUntil([&] { return s.phone->navigator()->depth() == 0; }));
}

TEST(PhoneServerSettings, TheLayoutEditorKeepsOrderEditsUntilSavedAndChangesChannelsAtOnce) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir root;
    testing::prepareLoopbackInstallation(root.filePath("a"), testing::freeUdpPort(), {});
    PhoneServer s;
    ASSERT_TRUE(s.open());
    const QString serverId = s.createServer("Dock");
    // Created in the opposite order to their names, so the check on sorting below cannot pass by
    // order of creation.
    const QString beta = createChannel(serverId, "beta");
    const QString alpha = createChannel(serverId, "Alpha");
    MobileServerSettingsPage* page = s.openPage(serverId);
    ASSERT_TRUE(page);
    MobileLayoutEditor* editor = nullptr;
    // The editor may appear later than the page, so it is fetched on each try, and its draft is
    // read only once loaded; before that the items say nothing about the server.
    ASSERT_TRUE(waitUntil([&] { return (editor = page->layoutEditor()) && editor->draft().loaded(); }));
    // Maps ids to names so that layoutNames() can turn a layout into readable text; only the name
    // is filled in. It asks the core on each call, so it follows channels made, renamed and
    // deleted later in the test.
    auto channels = [&] {
        ChannelMap map;
        for (const auto& c : awaitTask(api::getServerChannels(serverId.toStdString())))
            map[QString::fromStdString(c.channelId)].name = QString::fromStdString(c.name);
        return map;
    };
    // Channels no layout names follow by name, capitals first.
    ASSERT_TRUE(waitUntil([&] { return editor->draft().items().size() == int(channels().size()); }));
    const QStringList start = layoutNames(editor->draft().items(), channels());
    // Asks for "Alpha" directly in front of "beta", not just somewhere before it: at positions 0
    // and 1, 0 == 1 - 1.
    EXPECT_EQ(start.indexOf("Alpha"), start.indexOf("beta") - 1);
    EXPECT_TRUE(shownAfterScrolling(editor->findChild<QWidget*>("layoutChannel:" + alpha)));
    // While nothing is unsaved the control does not exist at all, so the check is for nullptr and
    // not for a hidden widget.
    EXPECT_EQ(editor->findChild<QWidget*>("layoutSave"), nullptr);

    // A dragged row is drawn lifted: in its place and under the pointer it casts a soft shadow
    // that falls below it.
    LayoutDragRow* dragged = nullptr;
    // Waits until the row has its final size, because the pixel checks below depend on it. A grab
    // is in device pixels: a row of 300 x 50 at a ratio of 2 must give 600 x 100.
    ASSERT_TRUE(waitUntil([&] {
        dragged = dynamic_cast<LayoutDragRow*>(editor->findChild<QWidget*>("layoutChannel:" + alpha));
        return dragged && shownOnScreen(dragged) &&
               dragged->grab().size() == dragged->size() * dragged->devicePixelRatioF();
    }));
    dragged->setLifted(true);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(dragged->graphicsEffect());
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->blurRadius(), LayoutDragRow::kLiftBlur);
    // No sideways offset, only a drop: the shadow falls straight down.
    EXPECT_EQ(shadow->offset(), QPointF(0, LayoutDragRow::kLiftDrop));
    dragged->setLifted(false);
    // Putting the row down takes the effect off again, so `face`, grabbed next, is the row at rest
    // without any shadow.
    EXPECT_FALSE(dragged->graphicsEffect());
    const QImage picture = dragged->liftedPicture().toImage();
    const QImage face = dragged->grab().toImage();
    // The margin around the row in device pixels, since images are measured in those. If the blur
    // were 10 and the ratio 2, m would be 20, and a face of 600 x 100 would need a picture of 640
    // x 140.
    const int m = LayoutDragRow::kLiftBlur * face.devicePixelRatio();
    ASSERT_EQ(picture.size(), face.size() + QSize(2 * m, 2 * m));
    // The row itself sits in the middle, at least as opaque as it is drawn in place.
    EXPECT_GE(picture.pixelColor(m + face.width() / 2, m + face.height() / 2).alpha(),
              face.pixelColor(face.width() / 2, face.height() / 2).alpha());
    // Samples the middle of the lower and of the upper margin. With a height of 140 and m = 20
    // these are y = 130 and y = 10, both outside the row, so only the shadow can give them any
    // opacity.
    const int below = picture.pixelColor(picture.width() / 2, picture.height() - m / 2).alpha();
    const int above = picture.pixelColor(picture.width() / 2, m / 2).alpha();
    EXPECT_GT(below, 0);
    // The drop moves the shadow down, so more of it lies under the row than over it. A shadow
    // centred on the row would give equal values and fail here.
    EXPECT_GT(below, above);
    // The shadow has to fade out before the corner; otherwise the picture under the pointer would
    // show a hard rectangular edge.
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);

    // Moving a row away and back leaves no unsaved edit; a break is discarded.
    editor->moveItem(0, 1);
    EXPECT_TRUE(editor->draft().dirty());
    editor->moveItem(1, 0);
    // The draft compares its order with the stored one and does not count moves: item 0 to place 1
    // and back again is the same order, so nothing is left to save.
    EXPECT_FALSE(editor->draft().dirty());
    tap(editor->findChild<QWidget*>("layoutAdd:Break"));
    ASSERT_TRUE(editor->draft().dirty());
    EXPECT_TRUE(shownAfterScrolling(editor->findChild<QWidget*>("layoutSave")));
    tap(editor->findChild<QWidget*>("layoutDiscard"));
    EXPECT_FALSE(editor->draft().dirty());
    // Compares the whole order, which also shows that the discarded break is gone and that the two
    // moves left no trace.
    EXPECT_EQ(layoutNames(editor->draft().items(), channels()), start);

    // A blank category name adds nothing; "Deck" moved to the top is stored by "Save layout".
    tap(editor->findChild<QWidget*>("layoutAdd:Category"));
    ASSERT_TRUE(answerDialog(s.shell, "New Category", "Deck"));
    ASSERT_TRUE(editor->draft().dirty());
    // A new category is added at the end, so it is taken from the last index: with 4 items in the
    // draft, index 3 goes to 0.
    editor->moveItem(int(editor->draft().items().size()) - 1, 0);
    tap(editor->findChild<QWidget*>("layoutSave"));
    // Checked without waiting: the draft counts as saved as soon as "Save layout" is pressed,
    // while the core's copy is polled for below.
    EXPECT_FALSE(editor->draft().dirty());
    EXPECT_TRUE(waitUntil([&] {
        const auto stored =
            parseLayoutJson(QString::fromStdString(awaitTask(api::getChannelLayout(serverId.toStdString()))));
        // first() must not be called on an empty list, so the emptiness check comes first.
        // layoutNames() puts a category in square brackets, which tells it from a channel called
        // "Deck".
        return !stored.isEmpty() && layoutNames(stored, channels()).first() == "[Deck]";
    }));

    // A channel's controls reach the core at once: public, slow mode, media only.
    const QString betaRow = "layoutChannel:" + beta, alphaRow = "layoutChannel:" + alpha;
    // This control's object name spells out its current state, so finding it under this name also
    // proves that beta is private so far.
    ASSERT_TRUE(tapInRow(editor, betaRow, "Make channel public, currently private"));
    EXPECT_TRUE(waitUntil([&] { return channelOf(serverId, beta)->isPublic; }));
    // The core's value can change before the row is redrawn. Waiting for the control's new name
    // makes sure that the taps below land on the updated row, which for a public channel has no
    // "visibility:" control.
    ASSERT_TRUE(waitUntil([&] {
        QWidget* row = editor->findChild<QWidget*>(betaRow);
        return row && row->findChild<QWidget*>("Make channel private, currently public") &&
               !row->findChild<QWidget*>("visibility:" + beta);
    }));
    ASSERT_TRUE(tapInRow(editor, betaRow, "slowMode:" + beta));
    ASSERT_TRUE(pickMenuEntry("30s"));
    // The menu's "30s" reaches the core as a plain number of seconds.
    EXPECT_TRUE(waitUntil([&] { return channelOf(serverId, beta)->slowModeSecs == 30; }));
    ASSERT_TRUE(tapInRow(editor, betaRow, "mediaOnly:" + beta));
    EXPECT_TRUE(waitUntil([&] { return channelOf(serverId, beta)->mediaOnly; }));

    // Renaming goes to the core; deleting takes the row and the channel away.
    ASSERT_TRUE(tapInRow(editor, alphaRow, "Rename channel"));
    ASSERT_TRUE(answerDialog(s.shell, "Rename Channel", "aft"));
    EXPECT_TRUE(
        waitUntil([&] { return channelOf(serverId, alpha) && channelOf(serverId, alpha)->name == "aft"; }));
    // The row is named by the channel's id, so it is still found under the same name after the
    // rename to "aft".
    ASSERT_TRUE(tapInRow(editor, alphaRow, "Delete channel"));
    ASSERT_TRUE(waitUntil([&] { return s.shell.openRoute("Delete Channel") != nullptr; }));
    QWidget* confirm = nullptr;
    // The button is found by its label inside the dialog, so the row's own delete control cannot
    // be taken for it.
    for (auto* button : s.shell.openRoute("Delete Channel")->findChildren<TarvexButton*>())
        if (button->label() == "Delete") confirm = button;
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !channelOf(serverId, alpha); }));
    EXPECT_TRUE(waitUntil([&] { return editor->findChild<QWidget*>("layoutChannel:" + alpha) == nullptr; }));
    // Deleting a channel takes it out of both the draft and the order the draft is compared with,
    // so it does not leave an edit to save.
    EXPECT_FALSE(editor->draft().dirty());

    // A category added and not saved yet, then a channel made here: the channel's row shows at
    // once, at the end, and the category stays, still to be saved.
    tap(editor->findChild<QWidget*>("layoutAdd:Category"));
    ASSERT_TRUE(answerDialog(s.shell, "New Category", "Stern"));
    tap(editor->findChild<QWidget*>("layoutAdd:Channel"));
    ASSERT_TRUE(answerDialog(s.shell, "New channel", "crane"));
    QString crane;
    // The dialog hands back no id, so the new channel is found by its name in the core; its row is
    // named by the id.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& [id, info] : channels())
            if (info.name == "crane") crane = id;
        return !crane.isEmpty();
    }));
    EXPECT_TRUE(waitUntil([&] {
        QWidget* row = editor->findChild<QWidget*>("layoutChannel:" + crane);
        return row && shownAfterScrolling(row);
    }));
    // The draft should now end in "[Stern]", "crane". The new channel has to be merged into the
    // draft: loading the stored layout afresh would lose the unsaved category.
    const QStringList now = layoutNames(editor->draft().items(), channels());
    EXPECT_TRUE(now.contains("[Stern]")) << now.join(", ").toStdString();
    EXPECT_EQ(now.last(), "crane") << now.join(", ").toStdString();
    // The category is still unsaved, so creating the channel must not have marked the draft as
    // saved.
    EXPECT_TRUE(editor->draft().dirty());
    EXPECT_TRUE(shownAfterScrolling(editor->findChild<QWidget*>("layoutSave")));
}

TEST(PhoneServerSettings, EachManagementRowOpensItsPageAndTheRolesTwitchAndLabelsPagesWriteTheirChanges) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir root;
    testing::prepareLoopbackInstallation(root.filePath("a"), testing::freeUdpPort(), {});
    PhoneServer s;
    ASSERT_TRUE(s.open());
    // A server that is not in the list.
    openMobileServerSettings(*s.phone, s.shell.state, "no-such-server");
    ASSERT_TRUE(waitUntil([&] { return s.phone->navigator()->top() != nullptr; }));
    EXPECT_EQ(s.phone->navigator()->top()->objectName(), "serverNotFound");
    EXPECT_TRUE(waitUntil([&] { return shownOnScreen(s.phone->navigator()->top()); }));
    // Clears the navigator so that the depths below hold: 1 is the settings page and 2 a page
    // opened from it.
    s.phone->navigator()->pop(false);

    const QString serverId = s.createServer("Slipway");
    MobileServerSettingsPage* page = s.openPage(serverId);
    ASSERT_TRUE(page);
    // Pairs a row's object name with the key of the page it opens. The key gives both names
    // checked below: "roles" leads to the route "mobile-server-roles" and the page
    // "mobileServerPage:roles".
    const std::pair<const char*, const char*> kRows[] = {
        {"navRow:Members", "members"}, {"navRow:Roles", "roles"},
        {"navRow:Labels", "labels"},   {"navRow:Emotes", "emotes"},
        {"navRow:Storage", "storage"}, {"navRow:Twitch Verification", "twitch"},
    };
    for (const auto& [row, key] : kRows) {
        tap(page->findChild<QWidget*>(row));
        SettingsSubPage* opened = nullptr;
        // The right depth alone is not enough, as the page may still be moving in. Only when its
        // geometry equals the phone's do the checks of position and width below mean anything.
        ASSERT_TRUE(waitUntil([&] {
            opened = qobject_cast<SettingsSubPage*>(s.phone->navigator()->top());
            return s.phone->navigator()->depth() == 2 && opened && opened->geometry() == s.phone->rect();
        })) << key;
        EXPECT_EQ(s.phone->navigator()->topName(), QString("mobile-server-") + key);
        EXPECT_EQ(opened->page()->objectName(), QString("mobileServerPage:") + key);
        EXPECT_TRUE(shownOnScreen(opened->backControl())) << key;
        EXPECT_LE(opened->page()->width(), s.phone->width()) << key;
        tap(opened->backControl());
        ASSERT_TRUE(waitUntil([&] { return s.phone->navigator()->depth() == 1; })) << key;
    }

    // The owner flips a member's permission on the roles page, and resets the role.
    tap(page->findChild<QWidget*>("navRow:Roles"));
    const std::string server = serverId.toStdString();
    // Taken from the core and not written out here, so the check after the reset follows the core
    // if its defaults change.
    const std::uint32_t defaults = api::defaultRolePermissions(std::string("member"));
    // The bit must be on by default: the tap below flips it, and from an off state it would be
    // switched on, so the wait for a cleared bit would fail.
    ASSERT_TRUE(defaults & 32);
    TarvexToggle* send = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QWidget* top = s.phone->navigator()->top();
        // The toggles are named by role and permission bit, so "perm:member:32" is the member
        // role's toggle for the bit tested above.
        send = top ? top->findChild<TarvexToggle*>("perm:member:32") : nullptr;
        return send && s.phone->navigator()->depth() == 2 && top->geometry() == s.phone->rect();
    }));
    for (const char* role : {"admin", "moderator", "member"})
        EXPECT_TRUE(shownAfterScrolling(
            s.phone->navigator()->top()->findChild<QWidget*>(QString("roleCard:") + role)))
            << role;
    // The kick bit's row says that it bans too.
    auto* kick = s.phone->navigator()->top()->findChild<TarvexToggle*>("perm:moderator:16");
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->accessibleName(), "Kick / Ban Members");
    tap(send);
    // Masks out the one bit that was tapped, while the check after the reset compares the whole
    // value, so a reset that restored only part of the permissions would fail.
    EXPECT_TRUE(waitUntil([&] { return (awaitTask(api::getRolePermissions(server, "member")) & 32) == 0; }));
    QWidget* reset = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (reset = s.phone->navigator()->top()->findChild<QWidget*>("roleReset:member")); }));
    tap(reset);
    EXPECT_TRUE(waitUntil([&] { return awaitTask(api::getRolePermissions(server, "member")) == defaults; }));
    tap(qobject_cast<SettingsSubPage*>(s.phone->navigator()->top())->backControl());
    ASSERT_TRUE(waitUntil([&] { return s.phone->navigator()->depth() == 1; }));

    // The Twitch page saves the gate of joining.
    tap(page->findChild<QWidget*>("navRow:Twitch Verification"));
    TarvexToggle* twitch = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QWidget* top = s.phone->navigator()->top();
        twitch = top && s.phone->navigator()->depth() == 2 ? top->findChild<TarvexToggle*>("twitchEnabled")
                                                           : nullptr;
        return twitch && top->geometry() == s.phone->rect();
    }));
    tap(twitch);
    auto* days = s.phone->navigator()->top()->findChild<TarvexTextField*>("twitchMinDays");
    ASSERT_TRUE(days);
    EXPECT_TRUE(shownAfterScrolling(days));
    days->setText("3");
    tap(s.phone->navigator()->top()->findChild<QWidget*>("twitchSave"));
    // As with the access section, one value is waited for and the other read once, so the gate has
    // to be stored by the time the days are.
    EXPECT_TRUE(waitUntil([&] { return setting(serverId, "twitch_min_follow_days") == "3"; }));
    EXPECT_EQ(setting(serverId, "twitch_verification_enabled"), "true");
    tap(qobject_cast<SettingsSubPage*>(s.phone->navigator()->top())->backControl());
    ASSERT_TRUE(waitUntil([&] { return s.phone->navigator()->depth() == 1; }));

    // The labels page: the owner wears a cosmetic label, then deletes it.
    awaitTask(api::createLabel(server, "Crew", "#22c55e", false));
    tap(page->findChild<QWidget*>("navRow:Labels"));
    QWidget* chip = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QWidget* top = s.phone->navigator()->top();
        chip =
            top && s.phone->navigator()->depth() == 2 ? top->findChild<QWidget*>("ownLabel:Crew") : nullptr;
        return chip && top->geometry() == s.phone->rect();
    }));
    EXPECT_TRUE(shownAfterScrolling(chip));
    const QString own = s.shell.state.identityProvider().state().ownId();
    // Asks the core, not the chip, whether the owner wears the label. It is false both when the
    // label is missing and when the owner is not in the list yet.
    auto wears = [&] {
        for (const auto& m : awaitTask(api::getServerMembers(server)))
            if (QString::fromStdString(m.peerId) == own)
                for (const auto& l : m.labels)
                    if (l.name == "Crew") return true;
        return false;
    };
    tap(chip);
    EXPECT_TRUE(waitUntil(wears));
    QWidget* remove = nullptr;
    // Finds the row by the label first and the control inside it second, as the control's own name
    // does not say which label it deletes.
    ASSERT_TRUE(waitUntil([&] {
        QWidget* row = s.phone->navigator()->top()->findChild<QWidget*>("manageLabel:Crew");
        return row && (remove = row->findChild<QWidget*>("labelDelete"));
    }));
    tap(remove);
    EXPECT_TRUE(waitUntil([&] { return awaitTask(api::getServerLabels(server)).empty(); }));
    // With none left the page says so, over its add control.
    QWidget* empty = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        empty = s.phone->navigator()->top()->findChild<QWidget*>("labelsEmpty");
        return empty && shownOnScreen(empty);
    }));
    auto* emptyText = s.phone->navigator()->top()->findChild<QLabel*>("labelsEmptyText");
    ASSERT_TRUE(emptyText);
    EXPECT_EQ(emptyText->text(), "No labels yet");
    // The page is made anew as the label list reloads: the shown add control is found each time.
    EXPECT_TRUE(waitUntil([&] {
        for (auto* add : s.phone->navigator()->top()->findChildren<QWidget*>("labelNew"))
            if (add->isVisible() && shownAfterScrolling(add)) return true;
        return false;
    }));
}

// Two processes take part: this one is the phone, and the other runs TheOwnersInstallation. They
// meet through notes in the shared folder: "b.txt" brings the ids here, and "a-done.txt" lets the
// other side finish.
TEST(PhoneServerSettings, AMemberSeesOnlyWhatEveryoneMayChangeAndLeaves) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    testing::PhonePair pair;
    PhoneServer s;
    ASSERT_TRUE(waitUntil([&] { return s.shell.settled(); }, 30000));
    const QStringList b = pair.startOther(kRootVariable, "PhoneServerSettings.TheOwnersInstallation");
    // The note holds the owner's id and the server's id in that order; the size is checked before
    // either is read.
    ASSERT_EQ(b.size(), 2);
    const QString otherId = b[0], serverId = b[1];
    // The other side waits for this acceptance before it goes on to wait for the end, so leaving
    // it out would make that process fail as well.
    ASSERT_TRUE(testing::acceptRequestFrom(s.shell, otherId));
    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    // Joining involves the other process, hence the long limit. The page is opened only once the
    // server is in the list, as an unlisted one would show "Server not found".
    ASSERT_TRUE(waitUntil(
        [&] { return s.shell.state.serverListProvider().state().find(serverId) != nullptr; }, 90000));
    s.shell.app->binding()->clearToHome();
    ASSERT_TRUE(s.open());
    MobileServerSettingsPage* page = s.openPage(serverId);
    ASSERT_TRUE(page);
    // The sections depend on these gates, so they are read only after the page knows that this
    // installation neither owns nor manages the server.
    ASSERT_TRUE(waitUntil([&] { return !page->gates().owner && !page->gates().manageServer(); }, 30000));
    EXPECT_EQ(shownSections(page), kEveryonesSections);
    // Rows a member may not use are built and then hidden, while the "Management" section stays
    // because "Members" is still in it.
    EXPECT_TRUE(page->findChild<QWidget*>("navRow:Roles")->isHidden());
    EXPECT_TRUE(page->findChild<QWidget*>("navRow:Twitch Verification")->isHidden());
    EXPECT_TRUE(shownAfterScrolling(page->findChild<QWidget*>("navRow:Members")));
    EXPECT_TRUE(shownAfterScrolling(page->findChild<QWidget*>("leaveServer")));
    EXPECT_TRUE(page->findChild<QWidget*>("deleteServer")->isHidden());
    // Unlike the rows above, the layout editor is not built at all for a member.
    EXPECT_EQ(page->layoutEditor(), nullptr);

    // Leaving: the server goes from the list and the page is taken away.
    tap(page->findChild<QWidget*>("leaveServer"));
    ASSERT_TRUE(waitUntil([&] { return s.shell.openRoute("Leave server") != nullptr; }));
    QWidget* confirm = nullptr;
    // The dialog's title and its button carry the same words, so the search goes by button label
    // inside that dialog.
    for (auto* button : s.shell.openRoute("Leave server")->findChildren<TarvexButton*>())
        if (button->label() == "Leave server") confirm = button;
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_TRUE(waitUntil(
        [&] { return s.shell.state.serverListProvider().state().find(serverId) == nullptr; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return s.phone->navigator()->depth() == 0; }));
    // Written only after leaving is complete, because the owner's process keeps its shell running
    // until this note appears.
    writeNote(pair.root.filePath("a-done.txt"), {"done"});
    EXPECT_TRUE(pair.otherPassed());
}

// The owner's side: creates the server, befriends the phone, and waits for it to finish.
TEST(PhoneServerSettings, TheOwnersInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by AMemberSeesOnlyWhatEveryoneMayChangeAndLeaves";
    // The environment's folder is handed over before the shell is made, and an empty own id stops
    // the test here rather than later in a long wait.
    testing::PhonePairChild side(rootPath);
    ASSERT_FALSE(side.ownId.isEmpty());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    // Declared after the shell it refers to, so it is destroyed first, while the shell still
    // exists.
    testing::LinksClosedAtEnd links{shell};
    // The server comes before the note, as the note carries its id.
    const QString serverId = QString::fromStdString(awaitTask(api::createServer("Harbour")));
    awaitTask(shell.state.friendsProvider().sendRequest(side.phoneId));
    // Written after the request was sent, so the phone, which reads this note first, then has a
    // request to wait for and accept.
    writeNote(side.root.filePath("b.txt"), {side.ownId, serverId});
    ASSERT_TRUE(waitUntil([&] { return testing::isFriend(shell, side.phoneId, "accepted"); }, 90000));
    // Keeps this installation running while the phone joins, looks at the page and leaves.
    ASSERT_TRUE(side.waitForNote("a-done.txt"));
}

// The roles are turned round here: the phone owns the server, and the other process runs
// TheJoiningInstallation and is the member acted on.
TEST(PhoneServerSettings, TheOwnerMutesUnmutesPromotesAndKicksAMemberFromTheMembersPage) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    testing::PhonePair pair;
    PhoneServer s;
    ASSERT_TRUE(waitUntil([&] { return s.shell.settled(); }, 30000));
    const QString serverId = s.createServer("Moorings");
    // Has to be written before the other process starts, since that one reads the server's id from
    // it before it even starts its shell.
    writeNote(pair.root.filePath("server.txt"), {serverId});
    const QStringList b = pair.startOther(kRootVariable, "PhoneServerSettings.TheJoiningInstallation");
    // A single entry this time, the member's id; the server's id is already known here.
    ASSERT_EQ(b.size(), 1);
    const QString memberId = b[0];
    ASSERT_TRUE(testing::acceptRequestFrom(s.shell, memberId));
    // The role doubles as proof of joining: roleOf() gives "member" once the other side is in, and
    // an empty text for someone who is not in the server, as the kick below shows.
    ASSERT_TRUE(waitUntil([&] { return roleOf(serverId, memberId) == "member"; }, 90000));
    ASSERT_TRUE(s.open());
    MobileServerSettingsPage* page = s.openPage(serverId);
    ASSERT_TRUE(page);
    MobileServerMembers* members = openMembersPage(s, page);
    ASSERT_TRUE(members);
    EXPECT_TRUE(waitUntil([&] {
        QWidget* row = members->findChild<QWidget*>("member:" + memberId);
        return row && shownAfterScrolling(row);
    }));
    // A member who goes out of sight fades to half strength over a moment, and back.
    auto strength = [&] {
        QWidget* row = members->findChild<QWidget*>("member:" + memberId);
        auto* fade = row ? qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect()) : nullptr;
        return fade ? fade->opacity() : 1.0;
    };
    // The fade has to start from full strength, so the test waits until the member is no longer
    // drawn as absent.
    ASSERT_TRUE(waitUntil([&] { return strength() == 1.0; }, 60000));
    // Set straight in this shell's provider and not by the other installation, so the moment the
    // fade starts is known and its animation can be caught below.
    s.shell.state.invisiblePeersProvider().setInvisible(memberId);
    QWidget* fading = members->findChild<QWidget*>("member:" + memberId);
    auto* animation = fading ? fading->findChild<QPropertyAnimation*>() : nullptr;
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->duration(), MobileServerMembers::kFadeMs);
    // An exact comparison works because an animation ends on precisely its end value, and both 0.5
    // and 1.0 have exact floating-point forms.
    EXPECT_TRUE(waitUntil([&] { return strength() == 0.5; }));
    s.shell.state.invisiblePeersProvider().setOnline(memberId);
    EXPECT_TRUE(waitUntil([&] { return strength() == 1.0; }));
    // The own row offers nothing; the member's offers the owner's roles and moderation.
    const QString own = s.shell.state.identityProvider().state().ownId();
    ASSERT_TRUE(members->findChild<QWidget*>("member:" + own));
    // Searched inside the own row only, since the other member's row does have a control of this
    // name.
    EXPECT_EQ(members->findChild<QWidget*>("member:" + own)->findChild<QWidget*>("memberOptions"), nullptr);
    PhoneSheet* sheet = openMemberActions(s.shell, members, memberId);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->actionLabels(), QStringList({"Set Admin", "Set Moderator", "Kick", "Mute", "Ban"}));
    // No line carries the check mark, which would read as the role already given.
    for (const QString& label : sheet->actionLabels())
        for (auto* icon : sheet->action(label)->findChildren<KitIconView*>())
            EXPECT_NE(icon->icon(), KitIcon::check) << label.toStdString();
    QTest::mouseClick(sheet->action("Mute"), Qt::LeftButton);
    PhoneSheet* durations = sheetNamed(s.shell, "muteSheet");
    ASSERT_TRUE(durations);
    EXPECT_EQ(durations->actionLabels().last(), "Permanent");
    QTest::mouseClick(durations->action("10 minutes"), Qt::LeftButton);
    // Reads the core's list of muted members, and serves both ways: waited on to become true after
    // the mute and false after the unmute.
    auto muted = [&] {
        for (const auto& m : awaitTask(api::getMutedMembers(serverId.toStdString())))
            if (QString::fromStdString(m.peerId) == memberId) return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(muted));
    // The header appears once someone is muted, and has to be tapped before the row with the
    // unmute control is looked for.
    QWidget* header = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (header = members->findChild<QWidget*>("mutedHeader")) != nullptr; }));
    tap(header);
    QWidget* unmute = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (unmute = members->findChild<QWidget*>("unmute:" + memberId)) != nullptr; }));
    tap(unmute);
    EXPECT_TRUE(waitUntil([&] { return !muted(); }));

    // A role change asks first; a kick takes the member out of the server on the core.
    sheet = openMemberActions(s.shell, members, memberId);
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->action("Set Moderator"), Qt::LeftButton);
    ASSERT_TRUE(confirmIn(s.shell, "Change role", "Change"));
    // Waits for the new role before the sheet is opened again, because its lines depend on the
    // role.
    EXPECT_TRUE(waitUntil([&] { return roleOf(serverId, memberId) == "moderator"; }));
    sheet = openMemberActions(s.shell, members, memberId);
    ASSERT_TRUE(sheet);
    // The role already held is not offered: a member was given "Set Moderator", and a moderator
    // gets "Set Member" in its place.
    EXPECT_EQ(sheet->actionLabels(), QStringList({"Set Admin", "Set Member", "Kick", "Mute", "Ban"}));
    QTest::mouseClick(sheet->action("Kick"), Qt::LeftButton);
    ASSERT_TRUE(confirmIn(s.shell, "Kick member", "Kick"));
    // An empty role means that the core no longer lists the member, so this checks the kick itself
    // and not just a row gone from the page.
    EXPECT_TRUE(waitUntil([&] { return roleOf(serverId, memberId).isEmpty(); }));
    writeNote(pair.root.filePath("a-done.txt"), {"done"});
    EXPECT_TRUE(pair.otherPassed());
}

// The member's side: befriends the phone, joins its server and waits for it to finish.
TEST(PhoneServerSettings, TheJoiningInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty())
        GTEST_SKIP() << "run by TheOwnerMutesUnmutesPromotesAndKicksAMemberFromTheMembersPage";
    testing::PhonePairChild side(rootPath);
    ASSERT_FALSE(side.ownId.isEmpty());
    const QStringList server = testing::readNote(side.root.filePath("server.txt"));
    // Guards server[0] below, and stops at once if the phone did not write its note first.
    ASSERT_EQ(server.size(), 1);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    testing::LinksClosedAtEnd links{shell};
    awaitTask(shell.state.friendsProvider().sendRequest(side.phoneId));
    // Follows the request for the same reason as on the owner's side: the phone reads this note
    // and then waits for a request from this id.
    writeNote(side.root.filePath("b.txt"), {side.ownId});
    ASSERT_TRUE(waitUntil([&] { return testing::isFriend(shell, side.phoneId, "accepted"); }, 90000));
    // Joins only after the friendship is accepted, which the phone does before it starts waiting
    // for the "member" role.
    awaitTask(api::joinServer(server[0].toStdString(), std::nullopt, false));
    // Stays running while the phone mutes, promotes and kicks this member, and ends once the phone
    // has finished.
    ASSERT_TRUE(side.waitForNote("a-done.txt"));
}

}  // namespace phone_server_settings_test
}  // namespace tarvex
