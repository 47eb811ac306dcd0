#pragma once
// Steps of the application tests whose case needs a process of its own (the core keeps the
// identity it loaded for the life of the process) or a restarted application, and the passphrase
// prompt the security and backup settings ask with.

#include <gtest/gtest.h>

#include <QTest>

#include "child_case.h"
#include "running_shell.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_text_field.h"

namespace tarvex::testing {

inline TarvexDialogRoute* dialogNamed(RunningShell& shell, const QString& name) {
    for (auto* route : shell.window.findChildren<TarvexDialogRoute*>()) {
        if (!route->isClosing() && route->dialog() && route->dialog()->objectName() == name) return route;
    }
    return nullptr;
}

// Enters `pass` in every field of the passphrase prompt and confirms.
inline void answerPassphrase(RunningShell& shell, const QString& pass) {
    ASSERT_TRUE(waitUntil([&] { return dialogNamed(shell, "passphraseDialog") != nullptr; }));
    TarvexDialogRoute* route = dialogNamed(shell, "passphraseDialog");
    for (auto* field : route->findChildren<TarvexTextField*>()) field->setText(pass);
    auto* confirm = route->findChild<TarvexButton*>("passphrase:confirm");
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
}

// Answers the start's password prompt with `password`; true once the start has settled.
inline bool unlockTheStart(RunningShell& shell, const QString& password) {
    const QString prompt = QStringLiteral("Enter your app password to unlock your identity.");
    if (!waitUntil([&] { return shell.openRoute(prompt) != nullptr; }, 30000)) return false;
    auto* field = shell.openRoute(prompt)->findChild<TarvexTextField*>();
    if (!field) return false;
    field->setText(password);
    QTest::keyClick(field->editor(), Qt::Key_Return);
    return waitUntil([&] { return shell.settled(); }, 30000);
}

}  // namespace tarvex::testing
