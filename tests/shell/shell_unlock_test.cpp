// The unlock dialog against the real core library in a temporary data folder: a wrong password is
// refused with the warning line and the right one unlocks.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "await_task.h"
#include "bridge/api/identity.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/startup/core_unlock_backend.h"
#include "ui/common/startup/identity_unlock_flow.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"

namespace tarvex {
namespace shell_unlock_test {

// The core's identity calls, without an application lock stored on this machine.
class NoLockBackend : public CoreUnlockBackend {
  public:
    QCoro::Task<std::optional<QString>> lockType() override { co_return std::nullopt; }
    QCoro::Task<bool> biometricEnabled() override { co_return false; }
    QCoro::Task<void> clearAppLock() override { co_return; }
};

TarvexDialogRoute* openRoute(QWidget& window) {
    for (auto* route : window.findChildren<TarvexDialogRoute*>()) {
        if (!route->isClosing()) return route;
    }
    return nullptr;
}

bool showsLine(TarvexDialogRoute* route, const QString& text) {
    for (QLabel* label : route->findChildren<QLabel*>()) {
        if (label->text() == text) return true;
    }
    return false;
}

void typeAndSubmit(TarvexDialogRoute* route, const QString& text) {
    auto* field = route->findChild<TarvexTextField*>();
    ASSERT_TRUE(field);
    field->setText(text);
    QTest::keyClick(field->editor(), Qt::Key_Return);
}

TEST(ShellUnlock, AWrongPasswordIsRefusedWithTheWarningAndTheRightOneUnlocks) {
    QTemporaryDir home, other;
    // The bridge an earlier case of this program opened is moved here.
    testing::useDataDir(home.path());
    const auto created = testing::awaitTask(api::loadOrCreateIdentity());
    testing::awaitTask(api::enablePasswordProtection("right secret"));
    // Serving another folder makes the core forget the unlocked identity.
    testing::awaitTask(api::setDataDir(other.path().toStdString()));
    testing::awaitTask(api::getIdentityProtectionStatus());
    testing::awaitTask(api::setDataDir(home.path().toStdString()));

    TarvexTheme::setApplicationTheme(TarvexTheme::dark());
    QWidget window;
    window.resize(900, 600);
    window.show();
    NoLockBackend backend;
    QStringList overlay;
    DialogUnlockPrompts prompts(&window, backend, [&](bool on) { overlay << (on ? "on" : "off"); });
    IdentityUnlockFlow flow(backend, prompts);
    std::optional<bool> result;
    // The lambda outlives its coroutine: it is named, not a temporary.
    const auto drive = [&]() -> QCoro::Task<void> {
        auto unlocking = flow.unlockIdentity();
        result = co_await unlocking;
    };
    auto running = drive();

    ASSERT_TRUE(testing::waitUntil([&] { return openRoute(window) != nullptr; }));
    EXPECT_FALSE(showsLine(openRoute(window), "Wrong password. Try again."));
    EXPECT_TRUE(showsLine(openRoute(window), "Enter your app password to unlock your identity."));
    typeAndSubmit(openRoute(window), "wrong secret");
    ASSERT_TRUE(testing::waitUntil([&] {
        auto* route = openRoute(window);
        return route && showsLine(route, "Wrong password. Try again.");
    }));
    EXPECT_EQ(overlay, QStringList({"on", "off"}));
    EXPECT_FALSE(result);

    typeAndSubmit(openRoute(window), "right secret");
    ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_EQ(overlay.last(), "on");  // left up for the start-up sequence to take down
    EXPECT_EQ(testing::awaitTask(api::loadOrCreateIdentity()).peerId, created.peerId);
}

}  // namespace shell_unlock_test
}  // namespace tarvex
