#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/services/tray_menu.h"
#include "core/services/tray_service.h"
#include "qstring_printer.h"

namespace tarvex {
namespace {

QStringList labels(const std::vector<TrayMenuEntry>& menu) {
    QStringList out;
    for (const auto& entry : menu) out << (entry.isSeparator() ? "-" : entry.label + (entry.checked ? "*" : ""));
    return out;
}

TEST(TrayMenu, VoiceEntriesFollowTheVoiceChannelThenTheCall) {
    struct Case {
        TrayVoiceState state;
        QStringList expected;
    };
    const QStringList base{"Open Tarvex", "-", "Settings", "-", "Quit Tarvex"};
    const Case kCases[] = {
        {{}, base},
        {{false, true, true, true, true}, base},  // stale voice state without an identity
        {{true, false, true, true, false},
         {"Open Tarvex", "-", "Mute Microphone*", "Deafen", "Hang Up Call", "-", "Settings", "-", "Quit Tarvex"}},
        {{true, true, true, false, true},
         {"Open Tarvex", "-", "Mute Microphone", "Deafen*", "Leave Voice Channel", "-", "Settings", "-",
          "Quit Tarvex"}},
    };
    for (const Case& c : kCases) EXPECT_EQ(labels(buildTrayMenu(c.state)), c.expected);
    EXPECT_EQ(trayTooltip("Reconnecting…"), "Tarvex: Reconnecting…");
}

TEST(TrayService, PrefersTheIconBesideTheExecutableAndDrawsOneWhenNoneIsThere) {
    QTemporaryDir exe, work;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    QDir().mkpath(work.path() + "/windows/runner/resources");
    QFile(work.path() + "/windows/runner/resources/app_icon.ico").open(QIODevice::WriteOnly);
    TrayService tray;
    tray.setExecutableDir(exe.path());
    EXPECT_EQ(tray.resolveIconPath(false), work.path() + "/windows/runner/resources/app_icon.ico");

    TrayService fresh;
    fresh.setExecutableDir(exe.path());
    QFile(exe.path() + "/app_icon.ico").open(QIODevice::WriteOnly);
    EXPECT_EQ(fresh.resolveIconPath(false), exe.path() + "/app_icon.ico");
    const auto drawn = fresh.resolveIconPath(true);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(drawn->endsWith("/tarvex_tray_app_icon_unread.png"));
    EXPECT_GT(QFileInfo(*drawn).size(), 0);
    QDir::setCurrent(previous);
}

}  // namespace
}  // namespace tarvex
