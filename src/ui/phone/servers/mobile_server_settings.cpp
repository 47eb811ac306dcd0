#include "ui/phone/servers/mobile_server_settings.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/archive/storage_dashboard_dialog.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/servers/mobile_server_labels.h"
#include "ui/phone/servers/mobile_server_members.h"
#include "ui/phone/servers/mobile_server_roles.h"
#include "ui/phone/servers/mobile_server_settings_page.h"
#include "ui/phone/servers/mobile_server_twitch.h"
#include "ui/phone/settings/settings_sub_page.h"
#include "ui/settings/admin_tabs.h"

namespace tarvex {

namespace {

QWidget* serverNotFound() {
    QLabel* text = phoneLabel(QStringLiteral("Server not found"), TarvexTypography::body(),
                              TarvexTheme::applicationTheme().textSecondary, nullptr);
    text->setObjectName(QStringLiteral("serverNotFound"));
    text->setAlignment(Qt::AlignCenter);
    return text;
}

struct ServerPageKind {
    const char* key;
    const char* title;
    QWidget* (*make)(AppState&, const QString&);
};

QWidget* storagePage(AppState& state, const QString& serverId) {
    QWidget* body = nullptr;
    QScrollArea* scroll = phoneScrollArea(nullptr, &body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    auto* content = new StorageDashboardContent(state, serverId);
    content->setMinimumWidth(0);
    column->addWidget(content);
    column->addStretch(1);
    return scroll;
}

QWidget* rolesPage(AppState& state, const QString& serverId) {
    return new MobileServerRoles(state, serverId);
}

QWidget* labelsPage(AppState& state, const QString& serverId) {
    return new MobileServerLabels(state, serverId);
}

QWidget* twitchPage(AppState& state, const QString& serverId) {
    return new MobileServerTwitch(state, serverId);
}

QWidget* membersPage(AppState& state, const QString& serverId) {
    return new MobileServerMembers(state, serverId);
}

// The phone's own pages and the desktop panel's views, each scrolling itself inside the phone's frame.
constexpr ServerPageKind kServerPages[] = {
    {"members", "Members", &membersPage}, {"roles", "Roles", &rolesPage},
    {"labels", "Labels", &labelsPage},    {"emotes", "Emotes", &makeEmotesTab},
    {"storage", "Storage", &storagePage}, {"twitch", "Twitch Verification", &twitchPage},
};

}  // namespace

QWidget* openMobileServerPage(MobileNavigator& pages, AppState& state, const QString& serverId,
                              const QString& key) {
    for (const ServerPageKind& kind : kServerPages) {
        if (key != QLatin1String(kind.key)) continue;
        QPointer<MobileNavigator> stack(&pages);
        AppState* s = &state;
        const auto make = kind.make;
        const QString title = QString::fromLatin1(kind.title);
        return pages.push(tarvexMobileRoute(
            [s, serverId, stack, make, title, key]() -> QWidget* {
                QWidget* view = make(*s, serverId);
                view->setObjectName(QStringLiteral("mobileServerPage:") + key);
                return new SettingsSubPage(title, view, [stack] {
                    if (stack) stack->pop();
                });
            },
            QStringLiteral("mobile-server-") + key));
    }
    return nullptr;
}

QWidget* openMobileServerSettings(MobileShell& shell, AppState& state, const QString& serverId) {
    QPointer<MobileNavigator> pages(shell.navigator());
    if (!pages) return nullptr;
    AppState* s = &state;
    return pages->push(tarvexMobileRoute(
        [s, serverId, pages]() -> QWidget* {
            if (!s->serverListProvider().state().find(serverId)) return serverNotFound();
            auto pop = [pages] {
                if (pages) pages->pop();
            };
            auto* page = new MobileServerSettingsPage(
                *s, serverId,
                [s, serverId, pages](const QString& key) {
                    if (pages) openMobileServerPage(*pages, *s, serverId, key);
                },
                pop);
            return new SettingsSubPage(QStringLiteral("Server Settings"), page, pop);
        },
        QString::fromLatin1(kMobileServerSettingsRouteName)));
}

}  // namespace tarvex
