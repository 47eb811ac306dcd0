/*
 * Sends each route to one of two places. Kinds that live in the main pane become calls on the
 * shell binding, and every other kind goes to the overlay path, which tries a registered opener,
 * then a placeholder menu, then a dialog card, and stops at the first that applies. Work that has
 * to wait for the core is started detached, so control returns at once. The registry and the
 * context belong to the router and are lent to openers, builders and callbacks, so the router must
 * outlive what it opens.
 */
#include "shell/shell_router.h"

#include <QCursor>
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "shell/shell_binding.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_menu.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Tells which kinds get a placeholder menu at the anchor rather than a dialog card while no screen
// is registered for them. The folder popup counts as one, though it is not named a menu.
bool isMenu(RouteKind kind) {
    switch (kind) {
        case RouteKind::homeMenu:
        case RouteKind::serverMenu:
        case RouteKind::folderMenu:
        case RouteKind::channelMenu:
        case RouteKind::categoryMenu:
        case RouteKind::sidebarMenu:
        case RouteKind::userMenu:
        case RouteKind::folderPopup:
            return true;
        default:
            break;
    }
    return false;
}

}  // namespace

ShellRouter::ShellRouter(AppState& state, ShellBinding& binding, QWidget* window, QObject* parent)
    : QObject(parent), _state(state), _binding(binding), _window(window), _context{state, *this} {}

void ShellRouter::open(const ScreenRoute& route) {
    const ConversationKey& key = route.conversation;
    switch (route.kind) {
        case RouteKind::empty:
            _binding.clearToHome();
            break;
        case RouteKind::home:
            _binding.selectHome();
            break;
        case RouteKind::guestBrowser:
            _binding.openTab(ShellTab::guest, _binding.tabSource());
            break;
        case RouteKind::shareDashboard:
            _binding.openTab(ShellTab::share, _binding.tabSource());
            break;
        case RouteKind::archiveDashboard:
            _binding.openTab(ShellTab::archive, _binding.tabSource());
            break;
        case RouteKind::conferenceDashboard:
            _binding.openTab(ShellTab::conference, _binding.tabSource());
            break;
        case RouteKind::serverSettings:
            // Without a server id nothing is opened, yet `opened` is still emitted below.
            if (!key.serverId) break;
            startDetached(_binding.openServerSettings(*key.serverId),
                          logs::app(u"Server settings failed to open: "));
            break;
        case RouteKind::conversation:
        case RouteKind::voiceChannel:
        case RouteKind::channelPlaceholder:
            // The order decides: a direct peer wins over a channel, and a channel over a bare
            // server. A key with none of them changes nothing.
            if (key.isDirect()) {
                _binding.openDmConversation(*key.peerId);
            } else if (key.isChannel()) {
                startDetached(_binding.openChannel(*key.serverId, *key.channelId),
                              logs::app(u"Channel failed to open: "));
            } else if (key.serverId) {
                // A server alone: selected with the channel used last in it.
                startDetached(_binding.pickServer(*key.serverId), logs::app(u"Server selection failed: "));
            }
            break;
        default:
            openOverlay(route);
            break;
    }
    emit opened(route);
}

void ShellRouter::openOverlay(const ScreenRoute& route) {
    // Recorded before the window check, so it is set even when no overlay can be shown.
    _lastOverlay = route;
    if (!_window) return;
    // An opener takes over the whole display, so `overlayClosed` is not emitted for its routes.
    if (const ScreenRegistry::Opener* opener = _registry.opener(route.kind)) {
        (*opener)(route, _context, _window);
        return;
    }
    if (isMenu(route.kind) && !_registry.has(route.kind)) {
        // A menu whose entries are not built yet shows what it will hold, where it was asked for.
        const QPoint at = route.anchor.value_or(QCursor::pos());
        // The anchor and the cursor position are both in screen coordinates, while the menu is
        // placed in the window's own.
        const QPointF anchor = _window->mapFromGlobal(at);
        const ScreenRegistry* registry = &_registry;
        showTarvexMenu(
            anchor,
            [registry, route]() -> QList<TarvexMenuEntry> {
                return {TarvexMenuCustom{[registry, route] { return registry->placeholder(route); }}};
            },
            _window);
        return;
    }
    const RouteDescription* about = _registry.description(route.kind);
    const QString title = about ? about->heading : QString();
    ScreenRegistry* registry = &_registry;
    ScreenContext* context = &_context;
    // The close callback may run after the router is gone, so it holds a guarded pointer and not
    // `this`.
    QPointer<ShellRouter> self(this);
    showTarvexDialog(
        [registry, context, route, title](TarvexDialogRoute* dialogRoute) {
            QPointer<TarvexDialogRoute> guard(dialogRoute);
            QWidget* content =
                registry->has(route.kind) ? registry->build(route, *context) : registry->placeholder(route);
            auto* close = new TarvexButton(QStringLiteral("Close"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            // The registered heading is used only with a built screen; a placeholder's card gets
            // an empty title.
            auto* dialog = new TarvexDialog(registry->has(route.kind) ? title : QString(), content, {close});
            dialog->setObjectName(QStringLiteral("route:") + routeKindName(route.kind));
            return dialog;
        },
        _window,
        [self, route](std::optional<QVariant>) {
            if (self) emit self->overlayClosed(route);
        });
}

}  // namespace tarvex

#include "moc_shell_router.cpp"
