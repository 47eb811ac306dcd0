/*
 * Supplies the dock layout's right pane with data and turns the split holder's state into what the
 * shell draws. A change of the split holder goes through onSplitChanged, which replaces `_right`
 * when the pane's context differs and starts loadRight for a server. fill then reads the holders
 * and `_right` as they stand and writes a new SplitAreaState, without waiting for a load. A
 * pending migration seen by fill runs later from a zero timer: it fetches first and only then
 * swaps the left selection. Code that resumes after a co_await checks that its work is still
 * wanted before it writes.
 */
#include "shell/frame/split_view_binding.h"

#include <QDebug>
#include <QTimer>
#include <exception>
#include "shell/sidebar/channel_sidebar.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "shell/servers/server_settings_dialog.h"
#include "shell/shell_router.h"
#include "shell/frame/split_chat_area.h"
#include "shell/tarvex_shell.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Manage Channels among a member's permission bits.
constexpr std::uint32_t kManageChannels = 1u << 2;

ChannelMap visibleOnly(const ChannelMap& channels) {
    ChannelMap visible;
    for (const auto& [id, info] : channels) {
        if (info.canView) visible.emplace(id, info);
    }
    return visible;
}

}  // namespace

// "First" means the map's own iteration order; the server's channel layout is not consulted. With
// a voice channel "a" and a text channel "b", a last channel "z" that is gone gives "b"; with "a"
// alone the result is "a".
std::optional<QString> rightPaneChannelChoice(const ChannelMap& channels,
                                              const std::optional<QString>& last) {
    if (last && channels.count(*last)) return last;
    if (channels.empty()) return std::nullopt;
    for (const auto& [id, info] : channels) {
        if (info.type == ChannelType::text) return id;
    }
    return channels.begin()->first;
}

// `serverId` is taken by value because the coroutine needs it after the await; `state` is a
// reference and must outlive the task.
QCoro::Task<void> openServerInRightPane(AppState& state, QString serverId) {
    std::optional<QString> choice;
    try {
        auto fetching = ChannelListNotifier::fetchChannels(serverId);
        const ChannelMap visible = visibleOnly(co_await fetching);
        // Looked up after the await, so no reference into the holder is kept while the task is
        // suspended.
        const auto& last = state.lastChannelPerServerProvider().state();
        const auto it = last.find(serverId);
        choice = rightPaneChannelChoice(visible,
                                        it == last.end() ? std::nullopt : std::optional<QString>(it->second));
    } catch (const std::exception& e) {
        logs::app.warning() << "Channels for the right pane failed to load: " + QString::fromUtf8(e.what());
    }
    // A split closed meanwhile stays closed.
    if (!state.splitViewProvider().state().isSplit()) co_return;
    state.splitViewProvider().navigateRightToServer(serverId, choice);
}

SplitViewBinding::SplitViewBinding(AppState& state, TarvexShell* shell, ShellRouter& router, QObject* parent)
    : QObject(parent), _state(state), _shell(shell), _router(router) {
    connect(&_state.splitViewProvider(), &StateHolder::changed, this, &SplitViewBinding::onSplitChanged);
    connect(&_state.layoutModeProvider(), &StateHolder::changed, this,
            &SplitViewBinding::onLayoutModeChanged);
    connect(&_state.serverListProvider(), &StateHolder::changed, this, &SplitViewBinding::changed);
    // Remembered now so that the first notification can be compared with the mode the binding
    // started in.
    _layoutMode = _state.layoutModeProvider().state();
    // Without a shell the holders are still observed, but there is no split area to wire up.
    if (!shell) return;
    SplitChatArea* area = shell->splitArea();
    area->setScreens(&router.registry(), &router.context());
    SplitViewNotifier* split = &_state.splitViewProvider();
    connect(area, &SplitChatArea::focusRequested, split, &SplitViewNotifier::setFocus);
    connect(area, &SplitChatArea::dividerPositionProposed, split, &SplitViewNotifier::setDividerPosition);
    ChannelSidebar* sidebar = area->rightSidebar();
    connect(sidebar, &ChannelSidebar::channelSelected, split, &SplitViewNotifier::setRightChannel);
    connect(sidebar, &ChannelSidebar::serverSettingsRequested, this,
            &SplitViewBinding::openRightServerSettings);
    connect(sidebar, &ChannelSidebar::createChannelRequested, this, &SplitViewBinding::createRightChannel);
    // Picks up a right pane that was already open before the connections existed.
    onSplitChanged();
}

void SplitViewBinding::onLayoutModeChanged() {
    const LayoutMode mode = _state.layoutModeProvider().state();
    // A notification that carries the same mode leaves the split open.
    if (_layoutMode && *_layoutMode != mode) _state.splitViewProvider().closeSplit();
    _layoutMode = mode;
}

void SplitViewBinding::onSplitChanged() {
    const std::optional<PaneContext>& context = _state.splitViewProvider().state().rightPane;
    // Focus and divider changes arrive here too; comparing contexts keeps them from starting
    // another load.
    if (context != _right.context) {
        // A new right pane reads its server's channels afresh; while they load, another channel
        // of the same server keeps the list it had.
        Right next;
        next.context = context;
        // Goes up by one for each new context, so a load still running for the previous one can
        // tell that it is outdated.
        next.generation = _right.generation + 1;
        if (context && _right.context && context->serverId == _right.context->serverId) {
            // `loaded` stays false here although the old names are kept: a channel known by name
            // gets its title at once, an unknown one waits for the load.
            next.visible = _right.visible;
            next.layoutJson = _right.layoutJson;
            next.names = _right.names;
            next.permissions = _right.permissions;
        }
        // Must be in place before loadRight starts, since that compares its generation with the
        // one in `_right`.
        _right = std::move(next);
        if (context && context->serverId) {
            // Permissions carried over from the same server are already connected; connecting
            // again would emit `changed` twice per update.
            if (!_right.permissions) {
                _right.permissions = _state.myPermissionsProvider().watch(*context->serverId);
                connect(_right.permissions.get(), &StateHolder::changed, this, &SplitViewBinding::changed);
            }
            startDetached(loadRight(*context, _right.generation));
        } else {
            // Without a server there is nothing to fetch.
            _right.loaded = true;
        }
    }
    emit changed();
}

// Takes the context by value and watches itself through a QPointer, because both the binding and
// its right pane may be gone or replaced when a fetch returns.
QCoro::Task<void> SplitViewBinding::loadRight(PaneContext context, int generation) {
    QPointer<SplitViewBinding> self(this);
    const QString serverId = *context.serverId;
    std::optional<ChannelMap> channels;
    std::optional<QString> layout;
    try {
        auto fetching = ChannelListNotifier::fetchChannels(serverId);
        // Stored before the layout is read, so the names survive a failure of the second fetch.
        channels = co_await fetching;
        auto reading = ChannelLayoutNotifier::fetchLayout(serverId);
        layout = co_await reading;
    } catch (const std::exception& e) {
        logs::app.warning() << "Right pane channels failed to load: " + QString::fromUtf8(e.what());
    }
    // A newer right pane has the last word.
    if (!self || self->_right.generation != generation) co_return;
    Right& right = self->_right;
    right.names.clear();
    if (channels) {
        for (const auto& [id, info] : *channels) right.names[id] = info.name;
    }
    // The list needs both parts: if either fetch failed, it is shown empty with an empty layout.
    const bool ok = channels && layout;
    right.visible = ok ? visibleOnly(*channels) : ChannelMap{};
    right.layoutJson = ok ? *layout : QStringLiteral("[]");
    // Set after a failure as well; otherwise fill would keep the pane blank instead of falling
    // back to the channel's id.
    right.loaded = true;
    emit self->changed();
}

void SplitViewBinding::fill(ShellViewState& view) {
    const SplitViewState& split = _state.splitViewProvider().state();
    view.strip.rightPaneServerId = split.rightPane ? split.rightPane->serverId : std::nullopt;
    SplitAreaState area;
    area.split = split;
    const MainPaneState& main = view.mainPane;
    const MainPaneInputs& nav = main.navigation;
    // Open settings win over the selection, but only for a selected server that is known;
    // otherwise the left pane shows its conversation.
    if (nav.serverSettingsOpen && nav.selectedServerKnown && nav.selectedServerId) {
        area.left =
            ScreenRoute::of(RouteKind::serverSettings, ConversationKey::server(*nav.selectedServerId));
    } else {
        const PaneContext left = leftPaneContext(main);
        QString title;
        if (left.channelId) title = main.visibleChannels.value(*left.channelId).name;
        area.left = paneRoute(left, 0, title);
    }
    const PaneContext right = split.rightPane.value_or(PaneContext{});
    if (right.serverId && right.channelId) {
        // A channel the server no longer lists is titled by its id.
        const auto name = _right.names.find(*right.channelId);
        // Three outcomes: a known name is the title, an unknown one after loading gives the id,
        // and an unknown one during loading leaves `area.right` unset.
        if (name != _right.names.end()) {
            area.right = paneRoute(right, 1, name->second);
        } else if (_right.loaded) {
            area.right = paneRoute(right, 1, *right.channelId);
        }
    } else {
        area.right = paneRoute(right, 1);
    }
    if (right.serverId) {
        ChannelSidebarState sidebar;
        if (const ServerInfo* info = _state.serverListProvider().state().find(*right.serverId))
            sidebar.server = *info;
        for (const auto& [id, channel] : _right.visible) sidebar.channels << channel;
        sidebar.layoutJson = _right.layoutJson;
        sidebar.selectedChannelId = right.channelId;
        if (_right.permissions && _right.permissions->state().value) {
            // The mask is 4, so permission bits 6 (4 + 2) allow managing channels and 3 (2 + 1) do
            // not. Until the value arrives, the sidebar state's default stands.
            sidebar.canManageChannels = (*_right.permissions->state().value & kManageChannels) != 0;
        }
        area.rightSidebar = sidebar;
    }
    view.split = std::move(area);
    // In the other layout modes the pending pane just stays in the holder.
    if (view.layoutMode == LayoutMode::dock && split.pendingMigration) scheduleMigration();
}

// Outside the dock layout this does nothing, not even close.
void SplitViewBinding::toggle() {
    if (_state.layoutModeProvider().state() != LayoutMode::dock) return;
    SplitViewNotifier& split = _state.splitViewProvider();
    if (split.state().isSplit()) {
        split.closeSplit();
    } else {
        split.openSplit();
    }
}

void SplitViewBinding::focusPane(int pane) {
    if (_state.splitViewProvider().state().isSplit()) _state.splitViewProvider().setFocus(pane);
}

// A queued timer is not counted: the pane it is meant for is still pending in the holder, and if
// that was cleared, migrate returns at once.
bool SplitViewBinding::migrationIdle() const {
    return !_migrating && !_state.splitViewProvider().state().pendingMigration;
}

// Several fills before the timer fires share one run.
void SplitViewBinding::scheduleMigration() {
    if (_migrationQueued) return;
    _migrationQueued = true;
    // After the current frame, never while the shell lays out.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the run starts, so that a later fill can queue another attempt. The timer
        // is bound to `this` and does not fire once the binding is destroyed.
        _migrationQueued = false;
        if (!_migrating) startDetached(migrate(), logs::app(u"Split pane migration failed: "));
    });
}

QCoro::Task<void> SplitViewBinding::migrate() {
    QPointer<SplitViewBinding> self(this);
    AppState& state = _state;
    const std::optional<PaneContext> pending = state.splitViewProvider().state().pendingMigration;
    if (!pending) co_return;
    // A copy, since the holder may change during the fetches; it is compared with the holder again
    // afterwards.
    const PaneContext m = *pending;
    // A direct conversation or an empty pane needs no fetch, so this branch finishes without
    // suspending and without `_migrating`.
    if (!m.serverId) {
        if (m.peerId) {
            state.selectedPeerProvider().set(m.peerId);
            state.selectedServerProvider().set(std::nullopt);
            state.selectedChannelProvider().set(std::nullopt);
        }
        state.splitViewProvider().clearPendingMigration();
        co_return;
    }
    _migrating = true;
    ChannelMap channels;
    QString layout;
    try {
        auto fetching = ChannelListNotifier::fetchChannels(*m.serverId);
        channels = co_await fetching;
        auto reading = ChannelLayoutNotifier::fetchLayout(*m.serverId);
        layout = co_await reading;
    } catch (const std::exception&) {
        // The selection stays; the pending pane is tried again after the next build.
        if (self) self->_migrating = false;
        // Passed on to startDetached, which was given the log prefix for it.
        throw;
    }
    if (!self) co_return;
    _migrating = false;
    // Something else took the place of this migration meanwhile: it runs on its own.
    if (state.splitViewProvider().state().pendingMigration != m) co_return;
    state.selectedPeerProvider().set(std::nullopt);
    // Channels and layout are replaced before the selection names the server, so at that moment
    // the list already belongs to it. The pending pane is cleared last, which keeps migrationIdle
    // false until everything has moved.
    state.channelListProvider().replace(std::move(channels));
    state.channelLayoutProvider().setLayout(layout, *m.serverId);
    state.selectedServerProvider().set(m.serverId);
    state.selectedChannelProvider().set(m.channelId);
    state.splitViewProvider().clearPendingMigration();
}

void SplitViewBinding::openRightServerSettings() {
    const auto& right = _state.splitViewProvider().state().rightPane;
    // The shell is held by a QPointer and may be gone by the time the signal arrives.
    if (!right || !right->serverId || !_shell) return;
    if (!_state.serverListProvider().state().find(*right->serverId)) return;
    showServerSettingsDialog(_shell, _router.registry(), _router.context(), *right->serverId);
}

void SplitViewBinding::createRightChannel() {
    const auto& right = _state.splitViewProvider().state().rightPane;
    if (!right || !right->serverId) return;
    // Keyed by the right pane's server, which may differ from the one selected on the left.
    _router.open(ScreenRoute::of(RouteKind::createChannel, ConversationKey::server(*right->serverId)));
}

}  // namespace tarvex

#include "moc_split_view_binding.cpp"
