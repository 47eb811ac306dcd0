#pragma once
// The phone layout's Settings tab in the running application against the real core at 420 x 800,
// for the tests of its pages: the started installation with the tab shown, opening a page and
// going back, scrolling a control into view and tapping it, and the README's pictures.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include "free_udp_port.h"
#include "own_process_steps.h"
#include "phone_pair.h"
#include "running_shell.h"
#include "root/tarvex_app.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/phone/mobile_nav_bar.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/settings/mobile_settings_tab.h"
#include "ui/phone/settings/settings_sub_page.h"

namespace tarvex {
namespace phone_settings_test {

using testing::RunningShell;
using testing::waitUntil;

using testing::phoneOf;
using testing::resizeTo;

// With TARVEX_PHONE_SCREENSHOTS naming a folder, the phone's window as it stands is saved there
// as `name`.png (the README's pictures of the phone layout).
inline void savePicture(RunningShell& shell, const QString& name) {
    const QString folder = qEnvironmentVariable("TARVEX_PHONE_SCREENSHOTS");
    if (folder.isEmpty()) return;
    // Only for the pictures: the page's fades and slides end first.
    QTest::qWait(800);
    shell.window.grab().save(QDir(folder).filePath(name + ".png"));
}

inline QScrollArea* scrollAreaAbove(QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) return scroll;
    return nullptr;
}

// Scrolls the widget's scrolling column until it is in view.
inline void scrollTo(QWidget* widget) {
    if (QScrollArea* scroll = scrollAreaAbove(widget)) {
        scroll->ensureWidgetVisible(widget, 0, 0);
        QCoreApplication::processEvents();
    }
}

inline void tap(QWidget* widget) {
    ASSERT_TRUE(widget);
    scrollTo(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A started installation at 420 x 800 with the Settings tab shown.
struct PhoneSettings {
    QTemporaryDir root;
    QString home = root.filePath("a");
    QString ownId = testing::prepareLoopbackInstallation(home, testing::freeUdpPort(), {});
    RunningShell shell{testing::loopbackHost()};
    MobileShell* phone = nullptr;
    MobileSettingsTab* tab = nullptr;

    bool open() {
        if (!waitUntil([&] { return shell.settled(); }, 30000)) return false;
        if (!waitUntil([&] { return !shell.state.identityProvider().state().ownId().isEmpty(); }))
            return false;
        resizeTo(shell, 420);
        // The shown tab outlives the shells of the earlier cases.
        mobileTabProvider().set(0);
        phone = phoneOf(shell);
        if (!phone || !waitUntil([&] { return shell.app->shell()->showsPhoneShell(); })) return false;
        QTest::mouseClick(phone->navBar()->tab(3), Qt::LeftButton);
        if (!waitUntil([&] { return phone->tab(3)->findChild<MobileSettingsTab*>() != nullptr; }))
            return false;
        tab = phone->tab(3)->findChild<MobileSettingsTab*>();
        return waitUntil([&] { return tab->isVisible(); });
    }
    SettingsSubPage* topPage() const { return qobject_cast<SettingsSubPage*>(phone->navigator()->top()); }
    // Opens the page of `key` and waits until it stands in place.
    SettingsSubPage* openPage(const QString& key) {
        tap(tab->tile(key));
        if (!waitUntil([&] { return topPage() && topPage()->geometry() == phone->rect(); })) return nullptr;
        return topPage();
    }
    void back() {
        tap(topPage()->backControl());
        waitUntil([&] { return phone->navigator()->depth() == 0; });
    }
    ~PhoneSettings() {
        shell.closeDialogs();
        testing::stopNodeQuietly();
    }
};

}  // namespace phone_settings_test
}  // namespace tarvex
