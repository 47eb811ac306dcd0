/*
 * Pushes a server's settings page and its administration pages onto the phone's page stack. Each
 * push hands over a route made of a name and a lambda that builds the page. The settings page
 * reports the key of a tapped row, which is looked up in a table of makers, and the page made is
 * framed with a Back that pops the same stack. The lambdas hold the stack through guarded
 * pointers, because they can be called after it is gone.
 */
#include "ui/phone/servers/mobile_server_settings.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/servers/mobile_server_emotes.h"
#include "ui/phone/servers/mobile_server_labels.h"
#include "ui/phone/servers/mobile_server_members.h"
#include "ui/phone/servers/mobile_server_roles.h"
#include "ui/phone/servers/mobile_server_settings_page.h"
#include "ui/phone/servers/mobile_server_storage.h"
#include "ui/phone/servers/mobile_server_twitch.h"
#include "ui/phone/settings/settings_sub_page.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

namespace {

QWidget* serverNotFound() {
    QLabel* text = phoneLabel(QStringLiteral("Server not found"), TarvexTypography::body(),
                              &TarvexTheme::textSecondary, nullptr);
    text->setObjectName(QStringLiteral("serverNotFound"));
    text->setAlignment(Qt::AlignCenter);
    return text;
}

// One administration page: the key that callers pass, the title for its frame and the function
// that makes it. The makers share one signature so that a single table can hold them, and those
// that open no profiles ignore the navigator.
struct ServerPageKind {
    const char* key;
    const char* title;
    QWidget* (*make)(AppState&, const QString&, ShellNavigator*);
};

QWidget* storagePage(AppState& state, const QString& serverId, ShellNavigator*) {
    return new MobileServerStorage(state, serverId);
}

QWidget* rolesPage(AppState& state, const QString& serverId, ShellNavigator*) {
    return new MobileServerRoles(state, serverId);
}

QWidget* labelsPage(AppState& state, const QString& serverId, ShellNavigator*) {
    return new MobileServerLabels(state, serverId);
}

QWidget* twitchPage(AppState& state, const QString& serverId, ShellNavigator*) {
    return new MobileServerTwitch(state, serverId);
}

QWidget* emotesPage(AppState& state, const QString& serverId, ShellNavigator*) {
    return new MobileServerEmotes(state, serverId);
}

QWidget* membersPage(AppState& state, const QString& serverId, ShellNavigator* people) {
    return new MobileServerMembers(state, serverId, people);
}

// The phone's own pages, each scrolling itself inside the phone's frame.
constexpr ServerPageKind kServerPages[] = {
    {"members", "Members", &membersPage}, {"roles", "Roles", &rolesPage},
    {"labels", "Labels", &labelsPage},    {"emotes", "Emotes", &emotesPage},
    {"storage", "Storage", &storagePage}, {"twitch", "Twitch Verification", &twitchPage},
};

}  // namespace

// The key has to match a table entry exactly, including case. For an unknown key nothing is pushed
// and null is returned.
QWidget* openMobileServerPage(MobileNavigator& pages, AppState& state, const QString& serverId,
                              const QString& key, ShellNavigator* people) {
    for (const ServerPageKind& kind : kServerPages) {
        if (key != QLatin1String(kind.key)) continue;
        QPointer<MobileNavigator> stack(&pages);
        AppState* s = &state;
        const auto make = kind.make;
        const QString title = QString::fromLatin1(kind.title);
        // The lambda takes copies because the parameters passed by reference may be gone when it
        // runs. `people` and the app state stay plain pointers, so both must outlive the page.
        return pages.push(tarvexMobileRoute(
            [s, serverId, stack, make, title, key, people]() -> QWidget* {
                QWidget* view = make(*s, serverId, people);
                view->setObjectName(QStringLiteral("mobileServerPage:") + key);
                auto* frame = new SettingsSubPage(title, view, [stack] {
                    if (stack) stack->pop();
                });
                // `qobject_cast` gives null for a page of another class, so the header controls
                // are added for the emotes page alone, and the title icon below for the storage
                // page alone.
                if (auto* emotes = qobject_cast<MobileServerEmotes*>(view))
                    frame->addTrailing(emotes->headerControls());
                if (qobject_cast<MobileServerStorage*>(view))
                    frame->setTitleIcon(KitIcon::download, TarvexTheme::applicationTheme().accent);
                return frame;
            },
            QStringLiteral("mobile-server-") + key));
    }
    return nullptr;
}

QWidget* openMobileServerSettings(MobileShell& shell, AppState& state, const QString& serverId) {
    QPointer<MobileNavigator> pages(shell.navigator());
    if (!pages) return nullptr;
    AppState* s = &state;
    ShellNavigator* people = &shell.context().navigator;
    return pages->push(tarvexMobileRoute(
        [s, serverId, pages, people]() -> QWidget* {
            // The server is looked up when the page is built, so one that is no longer in the list
            // gives a notice instead of a settings page with nothing behind it.
            if (!s->serverListProvider().state().find(serverId)) return serverNotFound();
            // Used twice: as the frame's Back and as the page's own way to close, which it takes
            // after the server was left or deleted.
            auto pop = [pages] {
                if (pages) pages->pop();
            };
            auto* page = new MobileServerSettingsPage(
                *s, serverId,
                [s, serverId, pages, people](const QString& key) {
                    if (pages) openMobileServerPage(*pages, *s, serverId, key, people);
                },
                pop);
            return new SettingsSubPage(QStringLiteral("Server Settings"), page, pop);
        },
        QString::fromLatin1(kMobileServerSettingsRouteName)));
}

}  // namespace tarvex
