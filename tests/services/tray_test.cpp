/*
 * Checks the tray's menu and tooltip text, its choice of icon, the rule by which unread messages
 * light it, and the choice of a private folder. The menu, tooltip and unread tests pass plain
 * state in and compare the result, while the icon and folder tests work on real files in temporary
 * folders. The current directory and the icon theme belong to the whole process, so the tests that
 * change them put the earlier values back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <QIcon>
#include <QImage>

#include "app/providers/events/notification_settings_notifier.h"
#include "app/providers/chat/unread_notifier.h"
#include "app/services/private_folder.h"
#include "app/services/tray_menu.h"
#include "app/providers/chat/tray_unread.h"
#include "app/services/tray_service.h"
#include "qstring_printer.h"

namespace tarvex {
namespace tray_test {

// Flattens a menu into strings that compare in one step: "-" for a separator and a trailing "*"
// for a checked entry.
QStringList labels(const std::vector<TrayMenuEntry>& menu) {
    QStringList out;
    for (const auto& entry : menu)
        out << (entry.isSeparator() ? "-" : entry.label + (entry.checked ? "*" : ""));
    return out;
}

TEST(TrayMenu, VoiceEntriesFollowTheVoiceChannelThenTheCall) {
    struct Case {
        TrayVoiceState state;
        QStringList expected;
    };
    const QStringList base{"Open Tarvex", "-", "Settings", "-", "Quit Tarvex"};
    // The flags are, in order: identity present, in a voice channel, in a call, muted, deafened.
    // When both channel and call are set, as in the last case, the channel decides the leave
    // entry.
    const Case kCases[] = {
        {{}, base},
        {{false, true, true, true, true}, base},  // stale voice state without an identity
        {{true, false, true, true, false},
         {"Open Tarvex", "-", "Mute Microphone*", "Deafen", "Hang Up Call", "-", "Settings", "-",
          "Quit Tarvex"}},
        {{true, true, true, false, true},
         {"Open Tarvex", "-", "Mute Microphone", "Deafen*", "Leave Voice Channel", "-", "Settings", "-",
          "Quit Tarvex"}},
    };
    for (const Case& c : kCases) EXPECT_EQ(labels(buildTrayMenu(c.state)), c.expected);
    EXPECT_EQ(trayTooltip("Reconnecting…"), "Tarvex: Reconnecting…");
}

TEST(TrayMenu, TheTooltipTellsTheTrueState) {
    struct Case {
        TrayStatus status;
        const char* tooltip;
    };
    // The fields are status text, still loading, identity present and unread count. Loading wins
    // over a missing identity, and a missing identity wins over the status text, so "Connected" is
    // not shown to someone without one.
    const Case kCases[] = {
        {{"Loading…", true, false, 0}, "Tarvex: Loading…"},
        {{"Connected", false, false, 0}, "Tarvex: No identity yet"},
        {{"Connecting…", false, true, 0}, "Tarvex: Connecting…"},
        {{"Connected", false, true, 0}, "Tarvex: Connected"},
        {{"Connected", false, true, 3}, "Tarvex: Connected · 3 unread"},
    };
    for (const Case& c : kCases) EXPECT_EQ(trayTooltip(c.status), c.tooltip);
}

TEST(TrayService, PrefersTheIconBesideTheExecutableAndExtractsTheBuiltInOneWhenNoneIsThere) {
    QTemporaryDir exe, work, extract;
    // The packaged icon is looked up under the current directory, which is why the test moves
    // there and has to remember where it was.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    QDir().mkpath(work.path() + "/assets");
    // Opening for writing creates an empty file. That is enough here, as the lookup goes by the
    // path and does not need a readable image.
    QFile(work.path() + "/assets/app_icon.png").open(QIODevice::WriteOnly);
    TrayService tray;
    tray.setExecutableDir(exe.path());
    EXPECT_EQ(tray.resolveIconPath(false), work.path() + "/assets/app_icon.png");

    TrayService fresh;
    fresh.setExecutableDir(exe.path());
    fresh.setExtractFolder(extract.path());
    // Now both places hold an icon, and the one beside the executable must win.
    QFile(exe.path() + "/app_icon.png").open(QIODevice::WriteOnly);
    EXPECT_EQ(fresh.resolveIconPath(false), exe.path() + "/app_icon.png");
    // The unread variant is looked for only among the packaged assets, then written privately.
    const auto extracted = fresh.resolveIconPath(true);
    ASSERT_TRUE(extracted);
    EXPECT_EQ(*extracted, extract.path() + "/tarvex_tray_app_icon_unread.png");
    // The extracted file has to decode as an image, unlike the empty files made above.
    EXPECT_FALSE(QImage(*extracted).isNull());
    // Goes back before the temporary working folder is removed.
    QDir::setCurrent(previous);
}

TEST(TrayUnread, MutedConversationsDoNotLightTheIcon) {
    // Channel overrides are keyed "server:channel", while the server levels use the server id
    // alone.
    NotificationSettingsState levels;
    levels.dmEnabled["quiet-peer"] = false;
    levels.serverLevels["muted-server"] = NotificationLevel::nothing;
    levels.serverLevels["mentions-server"] = NotificationLevel::mentions;
    levels.channelOverrides["s1:muted:channel"] = ChannelNotificationLevel::nothing;
    levels.channelOverrides["muted-server:loud"] = ChannelNotificationLevel::all;
    struct Case {
        std::map<QString, int> dms, channels;
        bool lit;
        int count = -1;  // -1: as lit (1 or 0)
    };
    // Muted conversations add nothing to the count either: in the last case 2 from "peer" and 3
    // from "s1:general" make 5, without the 5 and 7 of the muted ones. A server set to mentions
    // still lights the icon.
    const Case kCases[] = {
        {{}, {}, false},
        {{{"peer", 1}}, {}, true},
        {{{"quiet-peer", 4}}, {}, false},
        {{}, {{"s1:general", 2}}, true, 2},
        {{}, {{"muted-server:general", 3}}, false},
        {{}, {{"muted-server:loud", 1}}, true},  // a channel's own level beats its server's
        {{}, {{"s1:muted:channel", 1}}, false},  // a channel id with a colon in it
        {{}, {{"mentions-server:general", 1}}, true},
        {{{"quiet-peer", 1}}, {{"muted-server:general", 1}, {"s1:general", 1}}, true},
        {{{"peer", 2}, {"quiet-peer", 5}}, {{"s1:general", 3}, {"muted-server:general", 7}}, true, 5},
    };
    for (const Case& c : kCases) {
        UnreadState unread;
        unread.dmUnreadCounts = c.dms;
        unread.channelUnreadCounts = c.channels;
        EXPECT_EQ(trayUnread(unread, levels), c.lit);
        EXPECT_EQ(trayUnreadCount(unread, levels), c.count >= 0 ? c.count : int(c.lit));
    }
}

TEST(TrayService, UsesTheThemedApplicationIconOnceItIsInstalled) {
    QTemporaryDir icons;
    const QString picture = icons.path() + "/app_icon.png";
    // A real image, since it is later copied into the theme as the application's icon.
    QImage(16, 16, QImage::Format_ARGB32).save(picture);
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName("hicolor");
    // An icon made from a file has no theme name, so an empty name() tells that the picture was
    // used.
    EXPECT_TRUE(TrayService::iconFor(picture, false).name().isEmpty()) << "nothing installed";
    QDir().mkpath(icons.path() + "/hicolor/64x64/apps");
    QFile index(icons.path() + "/hicolor/index.theme");
    // Qt takes the folder for a theme through this index, and finds the icon only in directories
    // it lists.
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=64x64/apps\n\n[64x64/apps]\nSize=64\nType=Fixed\n");
    index.close();
    QFile::copy(picture, icons.path() + "/hicolor/64x64/apps/chat.tarvex.Tarvex.png");
    QIcon::setThemeSearchPaths({icons.path()});  // reads the theme again
    EXPECT_EQ(TrayService::iconFor(picture, false).name(), "chat.tarvex.Tarvex");
    EXPECT_TRUE(TrayService::iconFor(picture, true).name().isEmpty()) << "the unread variant is the picture";
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

TEST(PrivateFolder, IsTheUsersOwnAndClosedToOthers) {
    QTemporaryDir runtime, temp;
    // Uses lstat so that a link would be judged itself and not by its target. The mask leaves just
    // the permission bits.
    const auto mode = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        return info.st_mode & 0777;
    };
    // Owner-only rights are what make the runtime folder acceptable for the first choice.
    ASSERT_TRUE(
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(choosePrivateFolder(runtime.path(), temp.path()), runtime.path() + "/tarvex");
    EXPECT_EQ(mode(runtime.path() + "/tarvex"), 0700u);

    // A runtime folder open to others is passed over; an existing folder of the user's is closed.
    QFile::setPermissions(runtime.path(),
                          QFile::permissions(runtime.path()) | QFile::ReadOther | QFile::ExeOther);
    // The user id in the name keeps users apart in a temporary folder they may share.
    const QString fallback = temp.path() + "/tarvex-" + QString::number(::getuid());
    // Made beforehand and opened to others, so the 0700 below proves that an existing folder is
    // tightened, not just a new one.
    QDir().mkpath(fallback);
    QFile::setPermissions(fallback, QFile::permissions(fallback) | QFile::ReadOther | QFile::WriteOther);
    EXPECT_EQ(choosePrivateFolder(runtime.path(), temp.path()), fallback);
    EXPECT_EQ(mode(fallback), 0700u);

    // A link planted under the fixed name is refused for a folder of the process's own.
    QDir(fallback).removeRecursively();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), fallback));
    // With no runtime folder given, the temporary one is the sole candidate, and its usual name is
    // taken by the link.
    const QString own = choosePrivateFolder(QString(), temp.path());
    EXPECT_NE(own, fallback);
    // The replacement keeps the "tarvex-" prefix but has a different ending, so callers must use
    // the returned path and not rebuild it.
    EXPECT_TRUE(own.startsWith(temp.path() + "/tarvex-"));
    EXPECT_EQ(mode(own), 0700u);
}

}  // namespace tray_test
}  // namespace tarvex
