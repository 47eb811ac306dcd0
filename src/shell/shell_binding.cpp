/*
 * Ties the application state to the shell in both directions. A change in the connected state
 * holders is passed on as the binding's changed signal, and fill copies the current state into a
 * ShellViewState. Clicks in the shell come back as a new selection, a tab, or a request to create
 * or join a server. Selecting a server is asynchronous: its channels and layout are fetched first,
 * and the selection is written afterwards without another wait in between. The members of the
 * selected server are a watched holder that is exchanged whenever the selection changes.
 */
#include "shell/shell_binding.h"

#include "app/providers/chat/tray_unread.h"
#include "app/providers/network/room_budget_notifier.h"

#include <QDebug>
#include <exception>
#include "bridge/api/crdt.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/calls/voice_binding.h"
#include "app/models/layout_item.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "shell/people/friends_bar.h"
#include "shell/people/member_panel.h"
#include "shell/strip/server_strip.h"
#include "ui/common/startup/shell_dialogs.h"
#include "ui/common/shell_selection.h"
#include "shell/frame/split_view_binding.h"
#include "shell/tarvex_shell.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Offline leaves the switch and shares the last return, so a value outside the listed ones also
// reads as offline.
OverallConnectionKind kindOf(OverallConnection value) {
    switch (value) {
        case OverallConnection::loading:
            return OverallConnectionKind::loading;
        case OverallConnection::error:
            return OverallConnectionKind::error;
        case OverallConnection::connecting:
            return OverallConnectionKind::connecting;
        case OverallConnection::reconnecting:
            return OverallConnectionKind::reconnecting;
        case OverallConnection::connected:
            return OverallConnectionKind::connected;
        case OverallConnection::offline:
            break;
    }
    return OverallConnectionKind::offline;
}

// Gives a word only for a sync that is running, retrying or failed. Any other status yields a null
// string, the same value fill passes when no server is selected.
QString syncStatusText(ServerSyncStatus status) {
    switch (status) {
        case ServerSyncStatus::syncing:
            return QStringLiteral("syncing");
        case ServerSyncStatus::retrying:
            return QStringLiteral("retrying");
        case ServerSyncStatus::failed:
            return QStringLiteral("failed");
        default:
            break;
    }
    return {};
}

}  // namespace

ShellBinding::ShellBinding(AppState& state, TarvexShell* shell, QObject* parent)
    : QObject(parent), _state(state), _shell(shell) {
    // One signal of the binding stands for all these holders. If fill starts to read a further
    // holder, connect it as well, unless one that is already connected changes along with it;
    // otherwise the view keeps the old value until something else changes.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{&_state.serverListProvider(),
                                                                   &_state.channelListProvider(),
                                                                   &_state.unreadProvider(),
                                                                   &_state.notificationSettingsProvider(),
                                                                   &_state.identityProvider(),
                                                                   &_state.profileProvider(),
                                                                   &_state.nodeProvider(),
                                                                   &_state.invisibleModeProvider(),
                                                                   &_state.selectedServerProvider(),
                                                                   &_state.selectedChannelProvider(),
                                                                   &_state.selectedPeerProvider(),
                                                                   &_state.serverSettingsOpenProvider(),
                                                                   &_state.guestTabOpenProvider(),
                                                                   &_state.shareTabOpenProvider(),
                                                                   &_state.archiveTabOpenProvider(),
                                                                   &_state.conferenceTabOpenProvider(),
                                                                   &_state.helpPanelOpenProvider(),
                                                                   &_state.onlineIdentitiesProvider(),
                                                                   &_state.collapsedMemberGroupsProvider(),
                                                                   &_state.syncingPeersProvider(),
                                                                   &_state.friendsBarDisplayProvider(),
                                                                   &_state.pendingFriendCountProvider(),
                                                                   &_state.serverStripLayoutProvider(),
                                                                   &_state.sortedFriendsProvider(),
                                                                   &_state.friendsProvider(),
                                                                   &_state.lastDmMessageProvider(),
                                                                   &_state.peersProvider(),
                                                                   &_state.channelLayoutProvider(),
                                                                   &_state.overallConnectionProvider(),
                                                                   &_state.syncStatusProvider(),
                                                                   &_state.voiceChannelProvider(),
                                                                   &_state.vcSpeakingProvider(),
                                                                   &_state.vcLocalSpeakingProvider(),
                                                                   &_state.recordingProvider(),
                                                                   &_state.pttStateProvider(),
                                                                   &_state.pttKeybindProvider()}) {
        connect(holder, &StateHolder::changed, this, &ShellBinding::changed);
    }
    connect(&roomBudgetProvider(_state), &StateHolder::changed, this, &ShellBinding::changed);
    _selection = new ShellSelection(_state, {}, this);
    // fill asks the selection whether channels can be managed, so its changes have to reach the
    // view too.
    connect(_selection, &ShellSelection::changed, this, &ShellBinding::changed);
    // A new selection, or a change of the servers (the hub refreshes them on server events),
    // reads the members of the selected server again.
    connect(&_state.selectedServerProvider(), &StateHolder::changed, this,
            &ShellBinding::onSelectionOrServersChanged);
    connect(&_state.serverListProvider(), &StateHolder::changed, this,
            &ShellBinding::onSelectionOrServersChanged);
    // Without a shell the binding still forwards state changes and its methods can be called; just
    // the widgets' signals stay unconnected.
    if (!shell) return;
    new VoiceBinding(_state, shell, this);
    // The strip and the bottom bar share this handler. pickServer is a coroutine, so it is started
    // detached, and a failure goes to the log under this prefix instead of to the widget that sent
    // the click.
    const auto select = [this](const QString& id) {
        startDetached(pickServer(id), logs::app(u"Server selection failed: "));
    };
    connect(shell->serverStrip(), &ServerStrip::homeClicked, this, &ShellBinding::selectHome);
    connect(shell->serverStrip(), &ServerStrip::serverClicked, this, select);
    connect(shell->serverStrip(), &ServerStrip::createServerClicked, this, &ShellBinding::openCreateDialog);
    // The bar's Home, unlike the strip's, also leaves the open direct conversation.
    connect(shell->bottomBar(), &BottomBar::homeClicked, this, &ShellBinding::clearToHome);
    connect(shell->bottomBar(), &BottomBar::serverClicked, this, select);
    connect(shell->bottomBar(), &BottomBar::createServerClicked, this, &ShellBinding::openCreateDialog);
    // Both the strip and the bottom bar send their reorder and folder requests to this one
    // notifier. Its state is also what fill uses as the arrangement of the rail, so a change made
    // in one place holds for the other.
    ServerStripLayoutNotifier* rail = &_state.serverStripLayoutProvider();
    connect(shell->serverStrip(), &ServerStrip::reorderRequested, rail, &ServerStripLayoutNotifier::reorder);
    connect(shell->serverStrip(), &ServerStrip::createFolderRequested, rail,
            &ServerStripLayoutNotifier::createFolder);
    connect(shell->serverStrip(), &ServerStrip::addToFolderRequested, rail,
            &ServerStripLayoutNotifier::addToFolder);
    connect(shell->bottomBar(), &BottomBar::reorderRequested, rail, &ServerStripLayoutNotifier::reorder);
    connect(shell->bottomBar(), &BottomBar::createFolderRequested, rail,
            &ServerStripLayoutNotifier::createFolder);
    connect(shell->bottomBar(), &BottomBar::addToFolderRequested, rail,
            &ServerStripLayoutNotifier::addToFolder);
    connect(shell->channelSidebar(), &ChannelSidebar::channelSelected, _selection,
            &ShellSelection::selectChannel);
    connect(shell->channelSidebar(), &ChannelSidebar::peerSelected, _selection, &ShellSelection::selectPeer);
    FriendsBar* friends = shell->friendsBar();
    connect(friends, &FriendsBar::friendClicked, this, &ShellBinding::openDmConversation);
    connect(friends, &FriendsBar::savedMessagesClicked, this, &ShellBinding::toggleSavedMessages);
    connect(shell->memberPanel(), &MemberPanel::groupToggled, this,
            [this](const QString& serverId, const QString& label) {
                startDetached(_state.collapsedMemberGroupsProvider().toggle(serverId.toStdString(),
                                                                            label.toStdString()));
            });
}

// Serves two signals and tells them apart by comparing the selection with _membersServer. For the
// same server the list is merely read again; for a different one the old watch is replaced. If
// nothing was selected before and nothing is now, the two empty optionals are equal and nothing
// happens.
void ShellBinding::onSelectionOrServersChanged() {
    const std::optional<QString> selected = _state.selectedServerProvider().state();
    if (selected == _membersServer) {
        // The servers changed (the hub refreshes them on server events): read the members again.
        if (selected) reloadMembers();
        return;
    }
    // The old holder may live on elsewhere, so its connection is cut explicitly; otherwise changes
    // in a server that is no longer selected would still refresh the view. On the first run the
    // connection is empty, and disconnecting that has no effect.
    disconnect(_membersChanged);
    // _membersServer and _members are set as a pair. fill compares the first with the selection to
    // find out whether the second belongs to the server it is filling in.
    _membersServer = selected;
    _members = selected ? _state.serverMembersProvider().watch(*selected) : nullptr;
    if (!_members) return;
    _membersChanged = connect(_members.get(), &StateHolder::changed, this, &ShellBinding::changed);
    // A kept list may be older than the selection: it shows until the core answers again.
    reloadMembers();
}

// Does not wait for the new list. It arrives as a change of the watched holder, which the
// connection made in onSelectionOrServersChanged passes on.
void ShellBinding::reloadMembers() {
    if (_membersServer) _state.serverMembersProvider().invalidate(*_membersServer);
}

void ShellBinding::openDmConversation(const QString& peerId) {
    // A focused right pane of the split view takes the conversation; nothing else changes.
    if (_state.splitViewProvider().state().rightPaneFocused()) {
        _state.splitViewProvider().navigateRightToPeer(peerId);
        return;
    }
    // The peer is set last, when tab, server, channel and settings are already cleared, so whoever
    // reacts to the new peer finds nothing else still selected beside it.
    _state.setShellTab(std::nullopt);
    _state.selectedServerProvider().set(std::nullopt);
    _state.channelListProvider().clear();
    _state.selectedChannelProvider().set(std::nullopt);
    _state.serverSettingsOpenProvider().set(false);
    _state.selectedPeerProvider().set(peerId);
}

// Empties the whole navigation, the selected peer included, but leaves the split view as it is,
// while selectHome and openTab close it.
void ShellBinding::clearToHome() {
    _state.setShellTab(std::nullopt);
    _state.selectedPeerProvider().set(std::nullopt);
    _state.selectedServerProvider().set(std::nullopt);
    // The channel list belongs to the selected server, so it is emptied together with the
    // selection.
    _state.channelListProvider().clear();
    _state.selectedChannelProvider().set(std::nullopt);
    _state.serverSettingsOpenProvider().set(false);
}

// savedMessagesAction is given the open peer and the focus of the right pane. Its answer
// clearToHome closes the conversation; any other answer opens it through openDmConversation, which
// itself sends it to the right pane when that has the focus.
void ShellBinding::toggleSavedMessages(const QString& savedMessagesId) {
    const bool rightPaneFocused = _state.splitViewProvider().state().rightPaneFocused();
    if (savedMessagesAction(savedMessagesId, _state.selectedPeerProvider().state(), rightPaneFocused) ==
        SavedMessagesAction::clearToHome) {
        clearToHome();
    } else {
        openDmConversation(savedMessagesId);
    }
}

// Reads the state and writes nothing back. The lists and maps are cleared before they are filled,
// so a view that is used again keeps no rows from the last run. Later blocks reuse values that
// earlier ones put into the strip and the sidebar, so the order of the blocks matters.
void ShellBinding::fill(ShellViewState& view) const {
    const ServerListState& servers = _state.serverListProvider().state();
    const UnreadState& unread = _state.unreadProvider().state();
    const NotificationSettingsState& levels = _state.notificationSettingsProvider().state();
    const std::optional<QString> selected = _state.selectedServerProvider().state();
    // The selected id can be absent from the server list, for example while the list is still
    // empty. selectedInfo is then null and the sidebar gets no server and no channels, but the id
    // itself is still handed on.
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
        // With an empty layout and three servers the strip gets three plain items in list order.
        // With a layout it keeps the user's items, and the loop adds just the details and counts
        // that are looked up by server id.
        if (layout.isEmpty()) strip.items << StripItem(ServerStripItem{s.serverId});
        strip.servers.insert(s.serverId, s);
        strip.counts.insert(s.serverId, ServerCounts{unread.serverUnreadCount(s.serverId),
                                                     unread.serverMentionCount(s.serverId),
                                                     levels.isServerMuted(s.serverId)});
    }
    strip.selectedServerId = selected;
    // Muted direct conversations keep their own counts but stay out of the Home badge.
    strip.dmUnread = dmUnreadBadge(unread, levels);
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
        // Channels the user may not view are neither listed nor shown.
        for (const auto& [id, channel] : _state.visibleChannelsProvider().state()) {
            sidebar.channels << channel;
            view.mainPane.visibleChannels.insert(id, channel);
            // The mute flag is that of the server, so all its channels carry the same value here.
            sidebar.counts.insert(
                id, ChannelCounts{unread.channelUnreadCount(*selected, id),
                                  unread.channelMentions(*selected, id), levels.isServerMuted(*selected)});
        }
    }
    // The methods that leave a server do not reset the layout provider, so it may still hold the
    // last server's layout. Without a known server an empty JSON array is passed instead.
    sidebar.layoutJson = selectedInfo ? _state.channelLayoutProvider().state() : QStringLiteral("[]");
    sidebar.canManageChannels = selectedInfo && _selection->canManageChannels();
    sidebar.selectedChannelId = _state.selectedChannelProvider().state();
    sidebar.selectedPeerId = _state.selectedPeerProvider().state();
    fillHomeList(sidebar);
    fillVoiceView(_state, view);

    MainPaneInputs& nav = view.mainPane.navigation;
    nav.guestTabOpen = strip.guestTabOpen;
    nav.shareTabOpen = strip.shareTabOpen;
    nav.archiveTabOpen = strip.archiveTabOpen;
    nav.conferenceTabOpen = strip.conferenceTabOpen;
    nav.serverSettingsOpen = _state.serverSettingsOpenProvider().state();
    // Kept apart from the id, so that a selected server missing from the list can be told from no
    // selection at all.
    nav.selectedServerKnown = selectedInfo != nullptr;
    nav.selectedServerId = selected;
    nav.selectedChannelId = sidebar.selectedChannelId;
    nav.selectedPeerId = sidebar.selectedPeerId;

    const IdentityState& identity = _state.identityProvider().state();
    UserBarState& bar = view.userBar;
    bar.peerId = identity.peerId;
    bar.profileName.clear();
    bar.displayName.clear();
    // profileName holds nothing but a name from the profile, while displayName may fall back to
    // the id. A profile named "Ana" fills both with "Ana". Loaded profiles without a name leave
    // profileName empty and put the shortened peer id into displayName. Without a peer id both
    // stay empty.
    if (identity.peerId) {
        if (const UserProfile* own = _state.profileProvider().find(identity.peerId->toStdString());
            own && !own->displayName.empty()) {
            bar.profileName = QString::fromStdString(own->displayName);
        }
        // Before the profiles are read the name is not known yet: nothing, not the id, stands in.
        if (!bar.profileName.isEmpty())
            bar.displayName = bar.profileName;
        else if (_state.profileProvider().loaded())
            bar.displayName = shortPeerIdText(*identity.peerId);
    }
    // The view learns whether there is a recovery phrase, not its words.
    bar.hasRecoveryPhrase = identity.mnemonic.has_value();
    const RoomBudget& rooms = roomBudgetProvider(_state).state();
    bar.budgetUsed = rooms.joined;
    bar.budgetLimit = rooms.limit;
    FriendsBarState& friends = view.friendsBar;
    friends.chips.clear();
    for (const FriendInfo& f : _state.friendsBarDisplayProvider().state()) {
        // The chip's unread value depends on the count and on whether direct messages from this
        // friend notify, so both go to friendChipUnread.
        const bool notify = levels.isDmEnabled(f.peerId);
        friends.chips << FriendChipState{f.peerId, _state.peerDirectory().displayNameFor(f.peerId),
                                         _state.onlineIdentitiesProvider().state().contains(f.peerId),
                                         friendChipUnread(unread.dmUnreadCount(f.peerId), notify)};
    }
    friends.pendingRequests = _state.pendingFriendCountProvider().state();
    friends.friendsLoaded = _state.friendsProvider().state().loaded;
    // Saved messages are addressed by the user's own id, so they stay unset until the identity is
    // loaded and has one.
    friends.savedMessagesId =
        identity.isLoaded && !identity.ownId().isEmpty() ? std::optional(identity.ownId()) : std::nullopt;
    friends.selectedPeerId = sidebar.selectedPeerId;
    friends.conferenceTabOpen = strip.conferenceTabOpen;
    friends.helpPanelOpen = strip.helpPanelOpen;

    MemberPanelState& members = view.members;
    members.serverId = selected;
    members.names.clear();
    members.profileTwitch.clear();
    members.syncing.clear();
    members.peers.clear();
    members.members = MemberListInput{};
    if (selected) {
        // _members can trail the selection by a moment. The constructor connects the forwarding of
        // changed before onSelectionOrServersChanged, so a listener that fills the view at once
        // still meets the previous server's holder. The comparison keeps that list out, and
        // fillServerMembers gets null until the pair matches.
        const bool held = _members && _membersServer == selected;
        fillServerMembers(_state, *selected, held ? &_members->state() : nullptr, members);
    }

    // Has to come before the identity below, which copies the status label. The sync text counts
    // for the selected server alone; a server that is retrying, for example, passes "retrying".
    bar.status =
        userBarStatus(TarvexTheme::applicationTheme(), kindOf(_state.overallConnectionProvider().state()),
                      _state.invisibleModeProvider().state(), selectedInfo != nullptr,
                      selected ? syncStatusText(_state.syncStatusProvider().statusOf(*selected)) : QString());
    // The dock's bottom bar carries the same identity.
    view.identity = BottomBarIdentity{bar.peerId, bar.displayName, bar.status.label, bar.hasRecoveryPhrase,
                                      bar.profileName};
}

// Rebuilds the direct message part of the sidebar: the friends in sorted order, the pending
// requests and the saved messages. fill calls it whether or not a server is selected.
void ShellBinding::fillHomeList(ChannelSidebarState& sidebar) const {
    const auto& last = _state.lastDmMessageProvider().state();
    // Copies the last message into a row and leaves the row untouched if the peer has none. The
    // saved messages below rely on this to notice an empty conversation.
    const auto lastOf = [&last](const QString& peerId, auto& row) {
        if (const auto it = last.find(peerId); it != last.end()) {
            row.lastText = it->second.text;
            row.lastTime = it->second.timestamp;
            row.lastIsOwn = it->second.isOwn;
        }
    };
    sidebar.friends.clear();
    const auto& online = _state.onlineIdentitiesProvider().state();
    const UnreadState& unread = _state.unreadProvider().state();
    const NotificationSettingsState& levels = _state.notificationSettingsProvider().state();
    const auto& directory = _state.peerDirectory();
    // A connected peer and a friend can carry different ids of the same identity, so both sides go
    // through identityOf before they are compared. One encrypted peer is enough to mark the
    // identity.
    QSet<QString> encrypted;
    for (const auto& [id, peer] : _state.peersProvider().state()) {
        if (peer.encrypted) encrypted.insert(directory.identityOf(id));
    }
    for (const FriendInfo& f : _state.sortedFriendsProvider().state()) {
        FriendRow row{f.peerId, directory.displayNameFor(f.peerId), online.count(f.peerId) > 0};
        lastOf(f.peerId, row);
        row.unreadCount = unread.dmUnreadCount(f.peerId);
        // The count ignores the notification setting, the flag respects it: three unread messages
        // from a friend whose notifications are off give unreadCount 3 and unread false.
        row.unread = levels.isDmEnabled(f.peerId) && row.unreadCount > 0;
        row.encrypted = encrypted.contains(directory.identityOf(f.peerId));
        sidebar.friends << row;
    }
    sidebar.pending = pendingRequestRows(_state.friendsProvider().state(), [&directory](const QString& id) {
        return directory.displayNameFor(id);
    });
    // Saved messages are the conversation with the user's own identity.
    const QString own = _state.identityProvider().state().ownId();
    sidebar.savedMessagesPeerId =
        own.isEmpty() ? std::nullopt : std::optional<QString>(_state.peerDirectory().identityOf(own));
    sidebar.savedMessagesLast.reset();
    if (sidebar.savedMessagesPeerId) {
        // A scratch row that merely carries the last message. It is kept if lastOf found a text;
        // otherwise savedMessagesLast stays empty.
        FriendRow saved;
        lastOf(*sidebar.savedMessagesPeerId, saved);
        if (saved.lastText) sidebar.savedMessagesLast = saved;
    }
}

// Opens the server in the pane that has the focus. The id is taken by value because the coroutine
// can outlive the signal that delivered it, and a reference could then dangle.
QCoro::Task<void> ShellBinding::pickServer(QString serverId) {
    if (_state.splitViewProvider().state().rightPaneFocused()) {
        auto opening = openServerInRightPane(_state, serverId);
        co_await opening;
    } else {
        auto selecting = selectServer(serverId);
        co_await selecting;
    }
}

// Fetches first and switches afterwards: the old selection stays in place while the channels and
// the layout are on their way, and a fetch that throws leaves it unchanged. After the second wait
// nothing suspends any more, so the writes below follow each other directly.
QCoro::Task<void> ShellBinding::selectServer(QString serverId) {
    // The binding can be destroyed while the coroutine is suspended. The guard is therefore tested
    // after each wait, before the state or a member is used again.
    QPointer<ShellBinding> self(this);
    AppState& state = _state;
    auto fetching = ChannelListNotifier::fetchChannels(serverId);
    const ChannelMap channels = co_await fetching;
    if (!self) co_return;
    auto fetchingLayout = ChannelLayoutNotifier::fetchLayout(serverId);
    const QString layout = co_await fetchingLayout;
    if (!self) co_return;
    // The channel used last in this server while it still exists, else the first text channel
    // of the layout, else the first channel.
    std::optional<QString> choice;
    const auto& remembered = state.lastChannelPerServerProvider().state();
    // If c7 is remembered but just c1 and c2 were fetched, count gives 0 and the layout decides. A
    // server without channels leaves the choice empty and is opened with no channel selected.
    if (const auto it = remembered.find(serverId); it != remembered.end() && channels.count(it->second)) {
        choice = it->second;
    } else if (!channels.empty()) {
        choice = firstTextChannelInLayout(channels, layout);
        if (!choice) choice = channels.begin()->first;
    }
    state.setShellTab(std::nullopt);
    state.selectedPeerProvider().set(std::nullopt);
    state.serverSettingsOpenProvider().set(false);
    state.channelListProvider().replace(channels);
    state.channelLayoutProvider().setLayout(layout, serverId);
    state.selectedChannelProvider().set(choice);
    // Set last, when the channels, the layout and the chosen channel are already those of this
    // server. The change starts the watch on its members, and whoever reacts to it does not meet
    // the previous server's channel.
    state.selectedServerProvider().set(serverId);
    // Recorded so that the next visit to this server starts from this channel.
    if (choice) _selection->rememberChannel(serverId, *choice);
}

// Returns false if the binding was destroyed during the wait, so a caller must test the result
// before it touches a member. If the server is already selected, nothing is fetched and the tab,
// the peer and the channel stay as they are.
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
    // These resets are repeated because ensureServerSelected changes nothing when the server was
    // selected already.
    _state.setShellTab(std::nullopt);
    _state.selectedPeerProvider().set(std::nullopt);
    _state.serverSettingsOpenProvider().set(false);
    // Comes after the server selection, which chooses and remembers a channel of its own; the
    // requested channel then replaces it in both places.
    _state.selectedChannelProvider().set(channelId);
    _selection->rememberChannel(serverId, channelId);
}

QCoro::Task<void> ShellBinding::openServerSettings(QString serverId) {
    auto selecting = ensureServerSelected(serverId);
    if (!co_await selecting) co_return;
    _state.setShellTab(std::nullopt);
    // selectServer turns this flag off, so it can be set only once the selection is done.
    _state.serverSettingsOpenProvider().set(true);
}

// Closes a split but does not touch the selected peer, so a direct conversation chosen earlier
// stays selected.
void ShellBinding::selectHome() {
    if (_state.splitViewProvider().state().isSplit()) _state.splitViewProvider().closeSplit();
    _state.setShellTab(std::nullopt);
    _state.selectedServerProvider().set(std::nullopt);
    _state.channelListProvider().clear();
    _state.selectedChannelProvider().set(std::nullopt);
    _state.serverSettingsOpenProvider().set(false);
}

// A tab takes the place of a server: the split is closed, and the server, its channels and its
// settings are cleared.
void ShellBinding::openTab(ShellTab tab, TabSource source) {
    if (_state.splitViewProvider().state().isSplit()) _state.splitViewProvider().closeSplit();
    _state.setShellTab(tab);
    _state.selectedServerProvider().set(std::nullopt);
    _state.channelListProvider().clear();
    _state.selectedChannelProvider().set(std::nullopt);
    _state.serverSettingsOpenProvider().set(false);
    // Whether the direct conversation survives depends on the tab and on where the click came
    // from; tabKeepsSelectedPeer decides it.
    if (!tabKeepsSelectedPeer(tab, source)) _state.selectedPeerProvider().set(std::nullopt);
    // The conference has a provider of its own, which is told after the rest of the navigation is
    // settled.
    if (tab == ShellTab::conference) _state.conferenceProvider().openTab();
}

// The classic layout counts as a click in the strip, any other layout as one in the bar. The
// result is the kind of source openTab asks for.
TabSource ShellBinding::tabSource() const {
    return _state.layoutModeProvider().state() == LayoutMode::classic ? TabSource::strip : TabSource::bar;
}

QCoro::Task<void> ShellBinding::createServer(QString name, bool select) {
    QPointer<ShellBinding> self(this);
    auto creating = api::createServer(name.toStdString());
    const QString serverId = QString::fromStdString(co_await creating);
    if (!self) co_return;
    // The list is told before the selection, because fill looks the selected id up there and
    // treats a server it cannot find as unknown.
    _state.serverListProvider().onServerCreated(serverId, name);
    // Without select the current selection stays as it is.
    if (!select) co_return;
    auto selecting = selectServer(serverId);
    co_await selecting;
}

QCoro::Task<void> ShellBinding::joinServer(QString serverId) {
    // The core records the join and asks a member; the outcome (joined, refused, failed) arrives
    // as events, which the event hub turns into the list, the selection and the dialogs.
    auto joining = api::joinServer(serverId.toStdString(), std::nullopt);
    // Nothing of the binding is used after this wait, so unlike in createServer no guard is
    // needed.
    co_await joining;
}

namespace {

// Runs a create or join the user asked for; a failure is logged and shown with the core's text,
// and `success`, when given, once it is done.
QCoro::Task<void> reportingFailure(QCoro::Task<void> work, QPointer<QWidget> shell, QString prefix,
                                   QString success = {}) {
    // The exception is handled here, so a failed request reaches the user as well as the log and
    // does not leave the detached task as an error.
    try {
        co_await work;
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        logs::app.warning() << "" + prefix + text;
        // The shell may have gone during the wait. The log entry is written in either case, the
        // toast needs the window.
        if (shell) TarvexToast::show(shell, prefix + text, TarvexToastType::error);
        co_return;
    }
    if (shell && !success.isEmpty()) TarvexToast::show(shell, success, TarvexToastType::success);
}

}  // namespace

void ShellBinding::openCreateDialog() {
    if (!_shell) return;
    // Both callbacks use the binding, so it has to exist for as long as the dialog can call them.
    // A server created here is also selected.
    showCreateServerDialog(
        _shell, [this](QString name) { requestCreateServer(std::move(name), true); },
        [this](QString id) { requestJoinServer(std::move(id)); });
}

// With select, the newly opened server is itself the sign of success, so the success text is empty
// and no toast appears. Without it nothing on screen changes place, and the toast confirms the
// creation.
void ShellBinding::requestCreateServer(QString name, bool select) {
    QPointer<QWidget> shell(_shell.data());
    startDetached(reportingFailure(createServer(std::move(name), select), shell,
                                   QStringLiteral("Could not create the server: "),
                                   select ? QString() : QStringLiteral("Server created")));
}

void ShellBinding::requestJoinServer(QString serverId) {
    QPointer<QWidget> shell(_shell.data());
    // The toast stands while the request goes out; a refused id shows the core's reason.
    if (shell && shell->isVisible())
        TarvexToast::show(shell, QStringLiteral("Joining server..."), TarvexToastType::info);
    // No success text is given, because the end of the request does not yet mean that the server
    // was joined.
    startDetached(
        reportingFailure(joinServer(std::move(serverId)), shell, QStringLiteral("Failed to join server: ")));
}

}  // namespace tarvex

#include "moc_shell_binding.cpp"
