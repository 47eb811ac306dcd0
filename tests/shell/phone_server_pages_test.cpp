// The phone's Emotes, Storage and Members pages of a server in the running application against the
// real core, at 420 x 800: the owner adds an emote whose picture shows on its row and removes it
// without a question, above the server's stickers; a server of one member shows its vault as
// whole copies and takes a new retention into the core; a member's row opens their profile
// sheet, shows their Twitch glyph (which opens their channel) and the syncing dot.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

#include "bridge/api/crdt.h"
#include "bridge/api/emotes.h"
#include "bridge/api/twitch.h"
#include "free_udp_port.h"
#include "phone_server_steps.h"
#include "picker_steps.h"
#include "qstring_printer.h"
#include "theme/tarvex_theme.h"
#include "ui/components/image_file_picker.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/servers/mobile_layout_editor.h"
#include "ui/phone/servers/mobile_server_emotes.h"
#include "ui/phone/servers/mobile_server_members.h"
#include "ui/phone/servers/mobile_server_storage.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/settings/server_emote_parts.h"
#include "url_sink.h"

namespace tarvex {
namespace phone_server_pages_test {

using phone_server_steps::PhoneServer;
using phone_server_steps::shownAfterScrolling;
using phone_server_steps::tap;
using testing::awaitTask;
using testing::waitUntil;
using testing_support::shownOnScreen;
using testing_support::UrlSink;

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24;
}

QColor centreOf(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// A server of the owner's own with its settings page open and the management page of `row` on top.
struct ServerPages {
    QTemporaryDir root;
    PhoneServer s;
    QString serverId;
    SettingsSubPage* frame = nullptr;

    ServerPages() { testing::prepareLoopbackInstallation(root.filePath("a"), testing::freeUdpPort(), {}); }
    bool openServer(const char* name) {
        if (!s.open()) return false;
        serverId = s.createServer(name);
        return s.openPage(serverId) != nullptr;
    }
    template <typename Page>
    Page* open(const QString& row) {
        auto* page = qobject_cast<MobileServerSettingsPage*>(
            qobject_cast<SettingsSubPage*>(s.phone->navigator()->top())->page());
        tap(page->findChild<QWidget*>("navRow:" + row));
        Page* shown = nullptr;
        waitUntil([&] {
            frame = qobject_cast<SettingsSubPage*>(s.phone->navigator()->top());
            shown = frame ? frame->findChild<Page*>() : nullptr;
            return shown && frame->geometry() == s.phone->rect();
        });
        return shown;
    }
};

TEST(PhoneServerPages, TheEmotesPageAddsAndRemovesEmotesAboveTheServersStickers) {
    ServerPages p;
    ASSERT_TRUE(p.openServer("Emote Dock"));
    auto* emotes = p.open<MobileServerEmotes>("Emotes");
    ASSERT_TRUE(emotes);
    // The counter and the add control stand in the frame's header; the owner may manage.
    auto* counter = p.frame->findChild<QLabel*>("emoteCounter");
    QWidget* add = p.frame->findChild<QWidget*>("emoteAdd");
    ASSERT_TRUE(counter && add);
    EXPECT_TRUE(waitUntil(
        [&] { return counter->text() == "0 / 50" && shownOnScreen(counter) && shownOnScreen(add); }));
    EXPECT_EQ(add->accessibleName(), "Add emote");
    auto* empty = emotes->findChild<QLabel*>("emotesEmpty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), emotesEmptyText(true));
    EXPECT_TRUE(shownAfterScrolling(emotes->findChild<QWidget*>("serverStickers")));

    // An emote added through the picker and the naming dialog shows its picture on its row.
    setImageFilePicker([](QWidget*, const QString&) {
        return std::optional<QByteArray>(testing::pngPicture(QColor(40, 160, 90), 48));
    });
    tap(add);
    ASSERT_TRUE(testing::nameEmote(&p.s.shell.window, "harbour"));
    ASSERT_TRUE(waitUntil([&] { return emotes->findChild<QWidget*>("emote-harbour") != nullptr; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return counter->text() == "1 / 50"; }));
    // Found again after each scroll: the rows are redrawn as the set's changes arrive.
    QPointer<ServerAssetPicture> picture;
    EXPECT_TRUE(waitUntil(
        [&] {
            if (QWidget* shown = emotes->findChild<QWidget*>("emote-harbour"))
                phone_server_steps::scrollTo(shown);
            QWidget* harbour = emotes->findChild<QWidget*>("emote-harbour");
            picture = harbour ? harbour->findChild<ServerAssetPicture*>() : nullptr;
            return picture && picture->hasPicture() && shownOnScreen(picture);
        },
        20000));
    ASSERT_TRUE(picture);
    EXPECT_TRUE(near(centreOf(picture), QColor(40, 160, 90))) << centreOf(picture).name().toStdString();

    // At the limit the add control is muted and does nothing.
    const std::string server = p.serverId.toStdString();
    const std::string hash = awaitTask(api::getServerEmotes(server)).items()[0].hash;
    for (int i = 1; i < kServerEmoteLimit; ++i)
        awaitTask(api::addServerEmote(server, "pier" + std::to_string(i), hash, false));
    p.s.shell.state.emoteLibrary().serverEmotesProvider.invalidate(p.serverId);
    ASSERT_TRUE(waitUntil([&] { return counter->text() == "50 / 50"; }, 20000))
        << counter->text().toStdString();
    auto* addIcon = add->findChild<KitIconView*>();
    ASSERT_TRUE(addIcon);
    EXPECT_EQ(addIcon->color(), TarvexTheme::applicationTheme().textMuted);
    EXPECT_FALSE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    QCoreApplication::processEvents();
    EXPECT_FALSE(p.s.shell.openRoute()) << "no naming dialog at the limit";

    // A remove control takes its emote off the server at once, and the add control works again.
    QWidget* remove = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QWidget* harbour = emotes->findChild<QWidget*>("emote-harbour");
        return harbour && (remove = harbour->findChild<QWidget*>("emoteRemove:harbour"));
    }));
    EXPECT_EQ(remove->accessibleName(), "Remove emote harbour");
    // Found again after scrolling to it: the rows are redrawn as the set's changes arrive.
    ASSERT_TRUE(phone_server_steps::tapInRow(emotes, "emote-harbour", "emoteRemove:harbour"));
    auto listed = [&] {
        const auto emotes = awaitTask(api::getServerEmotes(server));
        QStringList names;
        for (const auto& emote : emotes.items()) names << QString::fromStdString(emote.name);
        return names;
    };
    EXPECT_TRUE(waitUntil([&] { return !listed().contains("harbour"); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return emotes->findChild<QWidget*>("emote-harbour") == nullptr; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return counter->text() == "49 / 50" && add->isEnabled(); }, 20000));
    EXPECT_EQ(addIcon->color(), TarvexTheme::applicationTheme().accent);
    EXPECT_FALSE(p.s.shell.openRoute());
    setImageFilePicker({});
}

TEST(PhoneServerPages, TheStoragePageShowsASmallServersVaultAndChangesItsRetention) {
    ServerPages p;
    ASSERT_TRUE(p.openServer("Vault Quay"));
    auto* storage = p.open<MobileServerStorage>("Storage");
    ASSERT_TRUE(storage);
    ASSERT_TRUE(waitUntil([&] { return !storage->isLoading(); }, 20000));
    // The frame's title has the page's icon in the accent.
    auto* icon = p.frame->findChild<KitIconView*>("subPageIcon");
    ASSERT_TRUE(icon);
    EXPECT_TRUE(shownOnScreen(icon));
    EXPECT_EQ(icon->color(), TarvexTheme::applicationTheme().accent);
    auto text = [&](const QString& name) {
        auto* label = storage->findChild<QLabel*>(name);
        return label ? label->text() : QString();
    };
    // One member keeps whole copies: no own storage or pledges cards.
    for (const char* card : {"Server Storage", "Retention Policy", "Vault Health"})
        EXPECT_TRUE(shownAfterScrolling(storage->findChild<QWidget*>(QString("storageCard:") + card)))
            << card;
    for (const char* card : {"Your Storage", "Member Pledges"})
        EXPECT_FALSE(storage->findChild<QWidget*>(QString("storageCard:") + card)) << card;
    EXPECT_EQ(text("storageScheme"), "Full Replication");
    EXPECT_EQ(text("serverMembers"), "1 members");
    EXPECT_EQ(text("vaultHealth"), "Full replication");
    QWidget* dot = storage->findChild<QWidget*>("vaultHealthDot");
    ASSERT_TRUE(shownAfterScrolling(dot));
    EXPECT_TRUE(near(centreOf(dot), TarvexTheme::applicationTheme().success))
        << centreOf(dot).name().toStdString();
    EXPECT_EQ(text("retentionValue:retention_messages"), "365 days");

    // The owner picks a message retention; the core holds it with the time of the change.
    tap(storage->findChild<QWidget*>("editRetention:retention_messages"));
    TarvexDialogRoute* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = p.s.shell.openRoute("Message Retention")) != nullptr; }));
    QWidget* ninety = dialog->findChild<QWidget*>("retentionChoice:90d");
    ASSERT_TRUE(ninety);
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(ninety)); }));
    QTest::mouseClick(ninety, Qt::LeftButton);
    const std::string server = p.serverId.toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return awaitTask(api::getServerSetting(server, std::string("retention_messages"))) == "90d";
    }));
    EXPECT_FALSE(awaitTask(api::getServerSetting(server, std::string("retention_messages_since"))).empty());
    EXPECT_TRUE(waitUntil([&] { return text("retentionValue:retention_messages") == "90 days"; }));
    EXPECT_EQ(text("retentionValue:retention_files"), "365 days");
}

TEST(PhoneServerPages, AMembersRowOpensTheirProfileAndShowsTheirTwitchAndSyncing) {
    ServerPages p;
    ASSERT_TRUE(p.openServer("Member Pier"));
    const QString own = p.s.shell.state.identityProvider().state().ownId();
    awaitTask(api::setTwitchUsername(p.serverId.toStdString(), own.toStdString(), std::string("pier_tv")));
    auto* members = p.open<MobileServerMembers>("Members");
    ASSERT_TRUE(members);
    auto ownRow = [&] { return members->findChild<QWidget*>("member:" + own); };
    ASSERT_TRUE(waitUntil([&] { return ownRow() && shownAfterScrolling(ownRow()); }));

    // The Twitch glyph in Twitch's colour opens the member's channel.
    QWidget* glyph = nullptr;
    ASSERT_TRUE(waitUntil([&] { return ownRow() && (glyph = ownRow()->findChild<QWidget*>("memberTwitch")); },
                          20000));
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(glyph)); }));
    const QImage drawn = glyph->grab().toImage();
    bool purple = false;
    for (int y = 0; y < drawn.height() && !purple; ++y)
        for (int x = 0; x < drawn.width() && !purple; ++x)
            purple = near(drawn.pixelColor(x, y), QColor(0x91, 0x46, 0xFF));
    EXPECT_TRUE(purple);
    {
        UrlSink sink;
        ASSERT_TRUE(phone_server_steps::tapInRow(members, "member:" + own, "memberTwitch"));
        EXPECT_EQ(sink.opened, QList<QUrl>({QUrl("https://www.twitch.tv/pier_tv")}));
    }

    // Syncing wins over online on the presence dot.
    auto presence = [&] {
        QWidget* dot = ownRow() ? ownRow()->findChild<QWidget*>("memberPresence") : nullptr;
        return dot ? dot->accessibleName() : QString();
    };
    EXPECT_EQ(presence(), "Online");
    p.s.shell.state.syncingPeersProvider().addPeer(p.serverId, own);
    EXPECT_TRUE(waitUntil([&] { return presence() == "Syncing"; }));
    p.s.shell.state.syncingPeersProvider().clearServer(p.serverId);
    EXPECT_TRUE(waitUntil([&] { return presence() == "Online"; }));

    // The row names a member by the private nickname the user gave them, else by their nickname
    // in the server.
    auto shownName = [&] {
        auto* name = ownRow() ? ownRow()->findChild<PhoneElidedLabel*>() : nullptr;
        return name ? name->fullText() : QString();
    };
    awaitTask(api::setNickname(p.serverId.toStdString(), own.toStdString(), std::string("Captain")));
    p.s.shell.state.serverMembersProvider().invalidate(p.serverId);
    EXPECT_TRUE(waitUntil([&] { return shownName() == "Captain"; }, 20000)) << shownName().toStdString();
    awaitTask(p.s.shell.state.localNicknameProvider().setNickname(own, "Skipper"));
    EXPECT_TRUE(waitUntil([&] { return shownName() == "Skipper"; })) << shownName().toStdString();

    // A tap on the row, the own included, opens the profile sheet.
    phone_server_steps::scrollTo(ownRow());
    ASSERT_TRUE(ownRow());
    QTest::mouseClick(ownRow(), Qt::LeftButton, {}, ownRow()->rect().center());
    EXPECT_TRUE(waitUntil([&] {
        auto* sheet = p.s.shell.window.findChild<PhoneSheet*>("profileSheet");
        return sheet && sheet->isVisible();
    }));
}

}  // namespace phone_server_pages_test
}  // namespace tarvex
