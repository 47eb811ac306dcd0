#pragma once
// The phone server pages' test steps: an installation at 420 x 800 in the phone layout with its
// server settings page open, taps that scroll to what they tap, and the editor's and dialogs'
// controls found again after the page redraws.

#include <QCoreApplication>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <optional>

#include "app/models/layout_item.h"
#include "app/providers/servers/channel_list_notifier.h"
#include "bridge/api/crdt.h"
#include "on_screen.h"
#include "open_dialog_widget.h"
#include "running_shell.h"
#include "shell/shell_binding.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/servers/mobile_server_members.h"
#include "ui/phone/servers/mobile_server_settings.h"
#include "ui/phone/servers/mobile_server_settings_page.h"
#include "ui/phone/settings/settings_sub_page.h"

namespace tarvex::phone_server_steps {

using testing::awaitTask;
using testing::RunningShell;
using testing::waitUntil;
using testing_support::shownOnScreen;

inline void scrollTo(QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(widget, 0, 0);
            QCoreApplication::processEvents();
            return;
        }
    }
}

inline void tap(QWidget* widget) {
    ASSERT_TRUE(widget);
    QPointer<QWidget> target(widget);
    scrollTo(widget);
    // A page that redrew its rows while scrolling took this one away.
    ASSERT_TRUE(target) << "the widget was redrawn away";
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

// Taps the widget named `name` under `root` once it is shown, found again after each scroll
// (a page redraws its rows as holders change).
inline bool tapNamed(QWidget* root, const QString& name) {
    auto shown = [&]() -> QWidget* {
        if (QWidget* w = root->findChild<QWidget*>(name)) scrollTo(w);
        QWidget* w = root->findChild<QWidget*>(name);
        return w && shownOnScreen(w) ? w : nullptr;
    };
    if (!waitUntil([&] { return shown() != nullptr; })) return false;
    QWidget* target = root->findChild<QWidget*>(name);
    if (!target) return false;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    return true;
}

// An installation at 420 x 800 in the phone layout.
struct PhoneServer {
    RunningShell shell{testing::loopbackHost()};
    MobileShell* phone = nullptr;

    bool open() {
        if (!waitUntil([&] { return shell.settled(); }, 30000)) return false;
        if (!waitUntil([&] { return !shell.state.identityProvider().state().ownId().isEmpty(); }))
            return false;
        shell.window.setMinimumSize(360, 500);
        shell.window.resize(420, 800);
        QCoreApplication::processEvents();
        phone = qobject_cast<MobileShell*>(shell.app->shell()->phoneShell());
        return phone && waitUntil([&] { return shell.app->shell()->showsPhoneShell(); });
    }
    QString createServer(const char* name) {
        const QString id = QString::fromStdString(awaitTask(api::createServer(name)));
        waitUntil([&] { return shell.state.serverListProvider().state().find(id) != nullptr; }, 30000);
        shell.app->binding()->clearToHome();
        return id;
    }
    // Opens the page and waits until it stands in place with the user's mask and role loaded.
    MobileServerSettingsPage* openPage(const QString& serverId) {
        auto* frame = qobject_cast<SettingsSubPage*>(openMobileServerSettings(*phone, shell.state, serverId));
        if (!frame || !waitUntil([&] { return frame->geometry() == phone->rect(); })) return nullptr;
        auto* page = qobject_cast<MobileServerSettingsPage*>(frame->page());
        const bool loaded = waitUntil([&] {
            return shell.state.myPermissionsProvider().watch(serverId)->state().value.has_value() &&
                   shell.state.myRoleProvider().watch(serverId)->state().value.has_value();
        });
        QCoreApplication::processEvents();
        return loaded ? page : nullptr;
    }
    ~PhoneServer() {
        shell.closeDialogs();
        testing::stopNodeQuietly();
    }
};

// Scrolled into view and on screen, once the page's layout has shown what was added to it.
inline ::testing::AssertionResult shownAfterScrolling(QWidget* widget) {
    if (!widget) return shownOnScreen(widget);
    QPointer<QWidget> target(widget);
    waitUntil(
        [&] {
            if (target) scrollTo(target);
            return !target || bool(shownOnScreen(target));
        },
        5000);
    if (!target) return ::testing::AssertionFailure() << "the widget was redrawn away";
    return shownOnScreen(target);
}

inline std::optional<wire::ChannelFfi> channelOf(const QString& serverId, const QString& channelId) {
    for (const auto& c : awaitTask(api::getServerChannels(serverId.toStdString())))
        if (QString::fromStdString(c.channelId) == channelId) return c;
    return std::nullopt;
}

inline QString createChannel(const QString& serverId, const char* name) {
    return QString::fromStdString(
        awaitTask(api::createChannel(serverId.toStdString(), name, std::nullopt, std::string("text"))));
}

// Taps the control `control` of the editor's row `row`, found again after scrolling to it (the
// editor redraws its rows as channel changes arrive).
inline bool tapInRow(QWidget* editor, const QString& row, const QString& control) {
    auto find = [&]() -> QWidget* {
        QWidget* r = editor->findChild<QWidget*>(row);
        return r ? r->findChild<QWidget*>(control) : nullptr;
    };
    // A row the editor has just drawn again is laid out before it takes a tap.
    QWidget* target = nullptr;
    if (!waitUntil([&] {
            target = find();
            if (!target) return false;
            scrollTo(target);
            return target->isVisible() && !target->rect().isEmpty() && target->width() > 1;
        }))
        return false;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    return true;
}

// Opens the menu of the editor row's control and picks `entry`; tried again when the editor drew
// its rows anew (a change of the server arriving) and the menu went with the old row.
inline bool pickInRowMenu(QWidget* editor, const QString& row, const QString& control, const QString& entry) {
    for (int attempt = 0; attempt < 3; ++attempt)
        if (tapInRow(editor, row, control) && testing::pickMenuEntry(entry)) return true;
    return false;
}

// Types `text` into the open one-line dialog titled `title` and confirms it.
inline bool answerDialog(RunningShell& shell, const QString& title, const QString& text) {
    if (!waitUntil([&] { return shell.openRoute(title) != nullptr; })) return false;
    TarvexDialogRoute* route = shell.openRoute(title);
    auto* field = route->findChild<TarvexTextField*>("dialog-text");
    if (!field) return false;
    field->setText(text);
    QTest::mouseClick(route->findChild<QWidget*>("confirm"), Qt::LeftButton);
    return waitUntil([&] { return shell.openRoute(title) == nullptr; });
}

// The names a layout lists, categories as "[name]" and breaks as "--".
inline QStringList layoutNames(const QList<LayoutItem>& items, const ChannelMap& channels) {
    QStringList names;
    for (const LayoutItem& item : items) {
        if (const auto* category = std::get_if<CategoryItem>(&item))
            names << "[" + category->name + "]";
        else if (std::holds_alternative<SeparatorItem>(item))
            names << "--";
        else {
            const auto found = channels.find(std::get<ChannelItem>(item).channelId);
            names << (found == channels.end() ? QString("?") : found->second.name);
        }
    }
    return names;
}

// The sheet named `name` once it shows, or null.
inline PhoneSheet* sheetNamed(RunningShell& shell, const char* name) {
    PhoneSheet* sheet = nullptr;
    waitUntil([&] { return (sheet = shell.window.findChild<PhoneSheet*>(name)) && sheet->isVisible(); });
    return sheet;
}

// The members page pushed by the page's "Members" row, once it stands in place.
inline MobileServerMembers* openMembersPage(PhoneServer& s, MobileServerSettingsPage* page) {
    tap(page->findChild<QWidget*>("navRow:Members"));
    MobileServerMembers* members = nullptr;
    waitUntil([&] {
        auto* frame = qobject_cast<SettingsSubPage*>(s.phone->navigator()->top());
        members = frame ? frame->findChild<MobileServerMembers*>() : nullptr;
        return members && frame->geometry() == s.phone->rect();
    });
    return members;
}

// The actions sheet of `memberId`'s row on the members page.
inline PhoneSheet* openMemberActions(RunningShell& shell, MobileServerMembers* members,
                                     const QString& memberId) {
    QWidget* options = nullptr;
    waitUntil([&] {
        QWidget* r = members->findChild<QWidget*>("member:" + memberId);
        return r && (options = r->findChild<QWidget*>("memberOptions"));
    });
    if (options) tap(options);
    return sheetNamed(shell, "memberActionsSheet");
}

// Presses `label` in the open dialog titled `title`.
inline bool confirmIn(RunningShell& shell, const QString& title, const QString& label) {
    TarvexDialogRoute* route = nullptr;
    if (!waitUntil([&] { return (route = shell.openRoute(title)) != nullptr; })) return false;
    for (auto* button : route->findChildren<TarvexButton*>())
        if (button->label() == label) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    return false;
}

// The role `peerId` holds in the server, as this installation's core has it; empty once gone.
inline QString roleOf(const QString& serverId, const QString& peerId) {
    for (const auto& m : awaitTask(api::getServerMembers(serverId.toStdString())))
        if (QString::fromStdString(m.peerId) == peerId) return QString::fromStdString(m.role);
    return QString();
}

}  // namespace tarvex::phone_server_steps
