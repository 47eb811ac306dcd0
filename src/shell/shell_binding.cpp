#include "shell_binding.h"

#include <exception>
#include "bridge/api/crdt.h"
#include "channel_sidebar.h"
#include "core/models/layout_item.h"
#include "core/providers/app_state.h"
#include "core/providers/detached_task.h"
#include "friends_bar.h"
#include "member_panel.h"
#include "server_strip.h"
#include "shell_dialogs.h"
#include "split_view_binding.h"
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
             &_state.conferenceTabOpenProvider(), &_state.helpPanelOpenProvider(),
             &_state.onlineIdentitiesProvider(), &_state.collapsedMemberGroupsProvider(),
             &_state.syncingPeersProvider(), &_state.friendsBarDisplayProvider(),
             &_state.pendingFriendCountProvider(), &_state.serverStripLayoutProvider()}) {
        connect(holder, &StateHolder::changed, this, &ShellBinding::changed);
    }
    // A new selection, or a change of the servers (the hub refreshes them on server events),
    // reads the members of the selected server again.
    connect(&_state.selectedServerProvider(), &StateHolder::changed, this, &ShellBinding::onSelectionOrServersChanged);
    connect(&_state.serverListProvider(), &StateHolder::changed, this, &ShellBinding::onSelectionOrServersChanged);
    if (!shell) return;
    const auto select = [this](const QString& id) { startDetached(pickServer(id), "[TARVEX] Server selection failed: "); };
    connect(shell->serverStrip(), &ServerStrip::homeClicked, this, &ShellBinding::selectHome);
    connect(shell->serverStrip(), &ServerStrip::serverClicked, this, select);
    connect(shell->serverStrip(), &ServerStrip::createServerClicked, this, &ShellBinding::openCreateDialog);
    connect(shell->bottomBar(), &BottomBar::homeClicked, this, &ShellBinding::selectHome);
    connect(shell->bottomBar(), &BottomBar::serverClicked, this, select);
    connect(shell->bottomBar(), &BottomBar::createServerClicked, this, &ShellBinding::openCreateDialog);
    ServerStripLayoutNotifier* rail = &_state.serverStripLayoutProvider();
    connect(shell->serverStrip(), &ServerStrip::reorderRequested, rail, &ServerStripLayoutNotifier::reorder);
    connect(shell->serverStrip(), &ServerStrip::createFolderRequested, rail, &ServerStripLayoutNotifier::createFolder);
    connect(shell->serverStrip(), &ServerStrip::addToFolderRequested, rail, &ServerStripLayoutNotifier::addToFolder);
    connect(shell->bottomBar(), &BottomBar::reorderRequested, rail, &ServerStripLayoutNotifier::reorder);
    connect(shell->bottomBar(), &BottomBar::createFolderRequested, rail, &ServerStripLayoutNotifier::createFolder);
    connect(shell->bottomBar(), &BottomBar::addToFolderRequested, rail, &ServerStripLayoutNotifier::addToFolder);
    connect(shell->channelSidebar(), &ChannelSidebar::channelSelected, this, [this](const QString& id) {
        _state.serverSettingsOpenProvider().set(false);
        _state.selectedChannelProvider().set(id);
    });
    connect(shell->channelSidebar(), &ChannelSidebar::peerSelected, this,
            [this](const QString& id) { _state.selectedPeerProvider().set(id); });
    FriendsBar* friends = shell->friendsBar();
    connect(friends, &FriendsBar::friendClicked, this, &ShellBinding::openDmConversation);
    connect(friends, &FriendsBar::savedMessagesClicked, this, &ShellBinding::toggleSavedMessages);
    connect(shell->memberPanel(), &MemberPanel::groupToggled, this, [this](const QString& serverId, const QString& label) {
        startDetached(_state.collapsedMemberGroupsProvider().toggle(serverId.toStdString(), label.toStdString()));
    });
}

void ShellBinding::onSelectionOrServersChanged() {
    const std::optional<QString> selected = _state.selectedServerProvider().state();
    if (!selected) {
        _members = Members{std::nullopt, std::nullopt, std::nullopt, _members.generation + 1};
        return;
    }
    startDetached(reloadMembers(), "[TARVEX] Member list load failed: ");
}

QCoro::Task<void> ShellBinding::reloadMembers() {
    QPointer<ShellBinding> self(this);
    const std::optional<QString> server = _state.selectedServerProvider().state();
    if (!server) co_return;
    // Another server's records are not shown while this one's load: the panel says "loading".
    if (_members.serverId != server) _members = Members{server, std::nullopt, std::nullopt, _members.generation};
    const int generation = ++_members.generation;
    std::optional<std::vector<wire::MemberFfi>> records;
    std::optional<QString> error;
    try {
        auto fetching = api::getServerMembers(server->toStdString());
        auto list = co_await fetching;
        records = std::vector<wire::MemberFfi>(list.items().begin(), list.items().end());
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // A later load, or another selection, has the last word.
    if (!self || _members.generation != generation) co_return;
    _members.records = std::move(records);
    _members.error = std::move(error);
    emit changed();
}

void ShellBinding::openDmConversation(const QString& peerId) {
    // A focused right pane of the split view takes the conversation; nothing else changes.
    if (_state.splitViewProvider().state().rightPaneFocused()) {
        _state.splitViewProvider().navigateRightToPeer(peerId);
        return;
    }
    _state.setShellTab(std::nullopt);
    _state.selectedServerProvider().set(std::nullopt);
    _state.channelListProvider().clear();
    _state.selectedChannelProvider().set(std::nullopt);
    _state.serverSettingsOpenProvider().set(false);
    _state.selectedPeerProvider().set(peerId);
}

void ShellBinding::clearToHome() {
    _state.setShellTab(std::nullopt);
    _state.selectedPeerProvider().set(std::nullopt);
    _state.selectedServerProvider().set(std::nullopt);
    _state.channelListProvider().clear();
    _state.selectedChannelProvider().set(std::nullopt);
    _state.serverSettingsOpenProvider().set(false);
}

void ShellBinding::toggleSavedMessages(const QString& savedMessagesId) {
    const bool rightPaneFocused = _state.splitViewProvider().state().rightPaneFocused();
    if (savedMessagesAction(savedMessagesId, _state.selectedPeerProvider().state(), rightPaneFocused) ==
        SavedMessagesAction::clearToHome) {
        clearToHome();
    } else {
        openDmConversation(savedMessagesId);
    }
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
    // The user's arrangement of the rail; until it is loaded (or while it is empty) the servers
    // stand in the order the server list has them.
    const QList<StripItem>& layout = _state.serverStripLayoutProvider().state();
    strip.items = layout;
    for (const ServerInfo& s : servers.servers) {
        if (layout.isEmpty()) strip.items << StripItem(ServerStripItem{s.serverId});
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
    FriendsBarState& friends = view.friendsBar;
    friends.chips.clear();
    for (const FriendInfo& f : _state.friendsBarDisplayProvider().state()) {
        const bool notify = levels.isDmEnabled(f.peerId);
        friends.chips << FriendChipState{f.peerId, _state.peerDirectory().displayNameFor(f.peerId),
                                         _state.onlineIdentitiesProvider().state().contains(f.peerId),
                                         friendChipUnread(unread.dmUnreadCount(f.peerId), notify)};
    }
    friends.pendingRequests = _state.pendingFriendCountProvider().state();
    friends.savedMessagesId = identity.isLoaded && !identity.ownId().isEmpty() ? std::optional(identity.ownId()) : std::nullopt;
    friends.selectedPeerId = sidebar.selectedPeerId;
    friends.conferenceTabOpen = strip.conferenceTabOpen;
    friends.helpPanelOpen = strip.helpPanelOpen;

    MemberPanelState& members = view.members;
    members.serverId = selected;
    members.names.clear();
    members.profileTwitch.clear();
    members.syncing.clear();
    members.peers.clear();
    MemberListInput& input = members.members;
    input = MemberListInput{};
    if (selected) {
        input.serverId = *selected;
        const bool current = _members.serverId == selected;
        input.members = current ? _members.records : std::nullopt;
        input.error = current ? _members.error : std::nullopt;
        for (const QString& id : _state.onlineIdentitiesProvider().state()) input.onlineIdentities.insert(id);
        input.ownId = identity.ownId();
        input.invisible = _state.invisibleModeProvider().state();
        const auto& groups = _state.collapsedMemberGroupsProvider().state();
        input.collapsedGroups = std::set<std::string>(groups.begin(), groups.end());
        const ProfileMap& profiles = _state.profileProvider().state();
        if (input.members) {
            for (const wire::MemberFfi& m : *input.members) {
                const QString id = QString::fromStdString(m.peerId);
                members.names.insert(id, QString::fromStdString(serverDisplayNameFor(profiles, m.peerId, m.nickname)));
                if (const auto it = profiles.find(m.peerId); it != profiles.end() && !it->second.twitchUsername.empty()) {
                    members.profileTwitch.insert(id, QString::fromStdString(it->second.twitchUsername));
                }
            }
        }
        const auto& syncing = _state.syncingPeersProvider().state();
        if (const auto it = syncing.find(*selected); it != syncing.end()) members.syncing = it->second;
    }

    bar.status = userBarStatus(TarvexTheme::applicationTheme(), connectionOf(_state.nodeProvider().state()),
                               _state.invisibleModeProvider().state(), selectedInfo != nullptr, QString());
    // The dock's bottom bar carries the same identity.
    view.identity = BottomBarIdentity{bar.peerId, bar.displayName, bar.status.label, bar.hasRecoveryPhrase};
}

QCoro::Task<void> ShellBinding::pickServer(QString serverId) {
    if (_state.splitViewProvider().state().rightPaneFocused()) {
        auto opening = openServerInRightPane(_state, serverId);
        co_await opening;
    } else {
        auto selecting = selectServer(serverId);
        co_await selecting;
    }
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

QCoro::Task<bool> ShellBinding::ensureServerSelected(QString serverId) {
    QPointer<ShellBinding> self(this);
    if (_state.selectedServerProvider().state() != serverId) {
        auto selecting = selectServer(serverId);
        co_await selecting;
    }
    co_return !self.isNull();
}

QCoro::Task<void> ShellBinding::openChannel(QString serverId, QString channelId) {
    auto selecting = ensureServerSelected(serverId);
    if (!co_await selecting) co_return;
    _state.setShellTab(std::nullopt);
    _state.selectedPeerProvider().set(std::nullopt);
    _state.serverSettingsOpenProvider().set(false);
    _state.selectedChannelProvider().set(channelId);
}

QCoro::Task<void> ShellBinding::openServerSettings(QString serverId) {
    auto selecting = ensureServerSelected(serverId);
    if (!co_await selecting) co_return;
    _state.setShellTab(std::nullopt);
    _state.serverSettingsOpenProvider().set(true);
}

void ShellBinding::selectHome() {
    if (_state.splitViewProvider().state().isSplit()) _state.splitViewProvider().closeSplit();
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
