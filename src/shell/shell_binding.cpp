#include "shell_binding.h"

#include <exception>
#include "bridge/api/crdt.h"
#include "channel_sidebar.h"
#include "core/models/layout_item.h"
#include "core/providers/app_state.h"
#include "core/providers/detached_task.h"
#include "server_strip.h"
#include "shell_dialogs.h"
#include "tarvex_shell.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

namespace {

OverallConnectionKind connectionOf(const NodeState& node) {
    switch (node.status) {
        case NodeStatus::starting: return OverallConnectionKind::connecting;
        case NodeStatus::connected: return OverallConnectionKind::connected;
        case NodeStatus::error: return OverallConnectionKind::error;
        case NodeStatus::loading: break;
    }
    return OverallConnectionKind::loading;
}

// The first text channel in the order the sidebar shows them, else the first one by id.
std::optional<QString> channelChoice(const ChannelMap& channels) {
    if (channels.empty()) return std::nullopt;
    QList<ChannelInfo> list;
    for (const auto& [id, info] : channels) list << info;
    for (const LayoutItem& item : effectiveLayout({}, list)) {
        const auto* channel = std::get_if<ChannelItem>(&item);
        if (!channel) continue;
        const auto it = channels.find(channel->channelId);
        if (it != channels.end() && it->second.type == ChannelType::text) return channel->channelId;
    }
    return channels.begin()->first;
}

}  // namespace

ShellBinding::ShellBinding(AppState& state, TarvexShell* shell, QObject* parent)
    : QObject(parent), _state(state), _shell(shell) {
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &_state.serverListProvider(), &_state.channelListProvider(), &_state.unreadProvider(),
             &_state.notificationSettingsProvider(), &_state.identityProvider(), &_state.profileProvider(),
             &_state.nodeProvider(), &_state.invisibleModeProvider(), &_state.selectedServerProvider(),
             &_state.selectedChannelProvider(), &_state.selectedPeerProvider(), &_state.serverSettingsOpenProvider(),
             &_state.guestTabOpenProvider(), &_state.shareTabOpenProvider(), &_state.archiveTabOpenProvider(),
             &_state.conferenceTabOpenProvider(), &_state.helpPanelOpenProvider()}) {
        connect(holder, &StateHolder::changed, this, &ShellBinding::changed);
    }
    if (!shell) return;
    const auto select = [this](const QString& id) { startDetached(selectServer(id), "[TARVEX] Server selection failed: "); };
    connect(shell->serverStrip(), &ServerStrip::homeClicked, this, &ShellBinding::selectHome);
    connect(shell->serverStrip(), &ServerStrip::serverClicked, this, select);
    connect(shell->serverStrip(), &ServerStrip::createServerClicked, this, &ShellBinding::openCreateDialog);
    connect(shell->bottomBar(), &BottomBar::homeClicked, this, &ShellBinding::selectHome);
    connect(shell->bottomBar(), &BottomBar::serverClicked, this, select);
    connect(shell->bottomBar(), &BottomBar::createServerClicked, this, &ShellBinding::openCreateDialog);
    connect(shell->channelSidebar(), &ChannelSidebar::channelSelected, this, [this](const QString& id) {
        _state.serverSettingsOpenProvider().set(false);
        _state.selectedChannelProvider().set(id);
    });
    connect(shell->channelSidebar(), &ChannelSidebar::peerSelected, this,
            [this](const QString& id) { _state.selectedPeerProvider().set(id); });
}

void ShellBinding::fill(ShellViewState& view) const {
    const ServerListState& servers = _state.serverListProvider().state();
    const UnreadState& unread = _state.unreadProvider().state();
    const NotificationSettingsState& levels = _state.notificationSettingsProvider().state();
    const std::optional<QString> selected = _state.selectedServerProvider().state();
    const ServerInfo* selectedInfo = selected ? servers.find(*selected) : nullptr;

    StripState& strip = view.strip;
    strip.items.clear();
    strip.servers.clear();
    strip.counts.clear();
    // No saved strip layout is kept yet: the servers stand in the order the server list has them.
    for (const ServerInfo& s : servers.servers) {
        strip.items << StripItem(ServerStripItem{s.serverId});
        strip.servers.insert(s.serverId, s);
        strip.counts.insert(s.serverId, ServerCounts{unread.serverUnreadCount(s.serverId),
                                                     unread.serverMentionCount(s.serverId),
                                                     levels.isServerMuted(s.serverId)});
    }
    strip.selectedServerId = selected;
    int dmUnread = 0;
    for (const auto& [peer, count] : unread.dmUnreadCounts) dmUnread += count;
    strip.dmUnread = dmUnread;
    strip.guestTabOpen = _state.guestTabOpenProvider().state();
    strip.shareTabOpen = _state.shareTabOpenProvider().state();
    strip.archiveTabOpen = _state.archiveTabOpenProvider().state();
    strip.conferenceTabOpen = _state.conferenceTabOpenProvider().state();
    strip.helpPanelOpen = _state.helpPanelOpenProvider().state();

    ChannelSidebarState& sidebar = view.sidebar;
    sidebar.server = selectedInfo ? std::optional<ServerInfo>(*selectedInfo) : std::nullopt;
    sidebar.channels.clear();
    sidebar.counts.clear();
    view.mainPane.visibleChannels.clear();
    if (selectedInfo) {
        for (const auto& [id, channel] : _state.channelListProvider().state()) {
            sidebar.channels << channel;
            if (channel.canView) view.mainPane.visibleChannels.insert(id, channel);
            sidebar.counts.insert(id, ChannelCounts{unread.channelUnreadCount(*selected, id),
                                                    unread.channelMentions(*selected, id),
                                                    levels.isServerMuted(*selected)});
        }
    }
    sidebar.selectedChannelId = _state.selectedChannelProvider().state();
    sidebar.selectedPeerId = _state.selectedPeerProvider().state();

    MainPaneInputs& nav = view.mainPane.navigation;
    nav.guestTabOpen = strip.guestTabOpen;
    nav.shareTabOpen = strip.shareTabOpen;
    nav.archiveTabOpen = strip.archiveTabOpen;
    nav.conferenceTabOpen = strip.conferenceTabOpen;
    nav.serverSettingsOpen = _state.serverSettingsOpenProvider().state();
    nav.selectedServerKnown = selectedInfo != nullptr;
    nav.selectedServerId = selected;
    nav.selectedChannelId = sidebar.selectedChannelId;
    nav.selectedPeerId = sidebar.selectedPeerId;

    const IdentityState& identity = _state.identityProvider().state();
    UserBarState& bar = view.userBar;
    bar.peerId = identity.peerId;
    bar.displayName = identity.peerId ? QString::fromStdString(displayNameFor(_state.profileProvider().state(),
                                                                              identity.peerId->toStdString()))
                                      : QString();
    bar.hasRecoveryPhrase = identity.mnemonic.has_value();
    bar.status = userBarStatus(TarvexTheme::applicationTheme(), connectionOf(_state.nodeProvider().state()),
                               _state.invisibleModeProvider().state(), selectedInfo != nullptr, QString());
}

QCoro::Task<void> ShellBinding::selectServer(QString serverId) {
    QPointer<ShellBinding> self(this);
    AppState& state = _state;
    auto fetching = ChannelListNotifier::fetchChannels(serverId);
    const ChannelMap channels = co_await fetching;
    if (!self) co_return;
    const std::optional<QString> choice = channelChoice(channels);
    state.setShellTab(std::nullopt);
    state.selectedPeerProvider().set(std::nullopt);
    state.serverSettingsOpenProvider().set(false);
    state.selectedServerProvider().set(serverId);
    state.selectedChannelProvider().set(choice);
    auto loading = state.channelListProvider().loadForServer(serverId);
    co_await loading;
}

void ShellBinding::selectHome() {
    _state.setShellTab(std::nullopt);
    _state.selectedServerProvider().set(std::nullopt);
    _state.channelListProvider().clear();
    _state.selectedChannelProvider().set(std::nullopt);
    _state.serverSettingsOpenProvider().set(false);
}

QCoro::Task<void> ShellBinding::createServer(QString name) {
    QPointer<ShellBinding> self(this);
    auto creating = api::createServer(name.toStdString());
    const QString serverId = QString::fromStdString(co_await creating);
    if (!self) co_return;
    _state.serverListProvider().onServerCreated(serverId, name);
    auto selecting = selectServer(serverId);
    co_await selecting;
}

QCoro::Task<void> ShellBinding::joinServer(QString serverId) {
    QPointer<ShellBinding> self(this);
    auto joining = api::joinServer(serverId.toStdString(), std::nullopt);
    co_await joining;
    if (!self) co_return;
    auto refreshing = _state.serverListProvider().onServerUpdated(serverId);
    co_await refreshing;
    if (!self || !_state.serverListProvider().state().find(serverId)) co_return;
    auto selecting = selectServer(serverId);
    co_await selecting;
}

void ShellBinding::openCreateDialog() {
    if (!_shell) return;
    showCreateServerDialog(
        _shell, [this](QString name) { startDetached(createServer(std::move(name)), "[TARVEX] Server creation failed: "); },
        [this](QString id) { startDetached(joinServer(std::move(id)), "[TARVEX] Server join failed: "); });
}

}  // namespace tarvex
