#pragma once
// Steps at the "Media Forwarder" card of Settings > Network, taken as a user takes them: the card
// and its parts shown in full, a press on a part scrolled into view, and naming a forwarder in the
// desktop's settings window.

#include <gtest/gtest.h>

#include <QTest>

#include "app/providers/network/media_forwarder_setting.h"
#include "on_screen.h"
#include "running_shell.h"
#include "shell/shell_router.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/user_settings/media_forwarder_card.h"
#include "ui/user_settings/user_settings_dialog.h"
#include "wait_for.h"

namespace tarvex::testing {

inline void pressShown(QWidget* widget) {
    ASSERT_TRUE(widget);
    testing_support::scrollIntoView(widget);
    QCoreApplication::processEvents();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The card once it shows, its field, status line and both buttons on screen.
inline MediaForwarderCard* shownForwarderCard(QWidget* root) {
    MediaForwarderCard* card = nullptr;
    if (!waitUntil([&] { return (card = root->findChild<MediaForwarderCard*>()) && card->isVisible(); }))
        return nullptr;
    for (const char* name : {"forwarder:peerId", "forwarder:status", "forwarder:save", "forwarder:useThis"}) {
        QWidget* part = card->findChild<QWidget*>(name);
        EXPECT_TRUE(part) << name;
        if (!part) return nullptr;
        testing_support::scrollIntoView(part);
        EXPECT_TRUE(waitUntil([&] { return bool(testing_support::shownOnScreen(part)); }))
            << testing_support::shownOnScreen(part).message();
    }
    return card;
}

// Opens Settings > Network in the desktop's window and names the media forwarder there: types
// `peerId` into the card's field, or presses "Use this installation" when it is empty, then
// "Save"; waits until the core keeps it and closes the window. Empty when it is named, else why
// a step failed.
inline QString nameMediaForwarderInSettings(RunningShell& shell, const QString& peerId) {
    shell.app->router()->open(ScreenRoute::of(RouteKind::settings, {}, QStringLiteral("network")));
    if (!waitUntil([] { return openUserSettingsWindow() != nullptr; }))
        return QStringLiteral("the settings window did not open");
    MediaForwarderCard* card = shownForwarderCard(openUserSettingsWindow());
    if (!card) return QStringLiteral("the network settings show no media forwarder card");
    TarvexTextField* field = card->field();
    const MediaForwarderSettingNotifier& saved = mediaForwarderSettingProvider(shell.state);
    if (!waitUntil([&] { return saved.state().loaded; })) return QStringLiteral("the setting never loaded");
    if (peerId.isEmpty()) {
        pressShown(card->findChild<TarvexButton*>(QStringLiteral("forwarder:useThis")));
        if (!waitUntil([&] { return !field->text().isEmpty(); }))
            return QStringLiteral("\"Use this installation\" filled in nothing");
    } else {
        pressShown(field->editor());
        field->setText(QString());
        QTest::keyClicks(field->editor(), peerId);
    }
    const QString wanted = field->text().trimmed();
    pressShown(card->findChild<TarvexButton*>(QStringLiteral("forwarder:save")));
    if (!waitUntil([&] { return saved.state().peerId == wanted || field->errorText(); }) ||
        saved.state().peerId != wanted)
        return QStringLiteral("not saved: ") + field->errorText().value_or(QStringLiteral("no answer"));
    shell.closeDialogs();
    return {};
}

}  // namespace tarvex::testing
