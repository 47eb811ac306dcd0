/*
 * Shows one server channel or one meeting chat on top of the shared conversation pane. The
 * constructor ties header clicks to the app's providers and observes those providers, and their
 * changes lead back into a rebuilt header state, new member names, another message filter or a new
 * readable flag. One key made of server and channel id finds the conversation's history, pins,
 * unread count and typing entry. The member, permission and sensitive-content watches are set for
 * servers and stay null for a meeting, so code reading them is guarded or registered for servers
 * alone. Scrolling and a finished history load start a timer that ends in a request for missing
 * files.
 */
#include "channel_chat_pane.h"

#include <QPointer>

#include "bridge/api/crdt.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/people/profile_provider.h"
#include "app/providers/chat/unread_marker_notifier.h"
#include "app/models/server_info.h"
#include "app/providers/servers/member_names.h"
#include "history_list_view.h"
#include "app/reduce_motion_controller.h"
#include "header_button.h"
#include "history_row_delegate.h"
#include "pane_empty_view.h"
#include "pane_headers.h"
#include "pinned_messages_popup.h"
#include "app/providers/archive/vault_status_notifier.h"
#include "ui/chat/pane_status_rules.h"
#include "ui/chat/text/message_list_rules.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Reading messages, as the server's permission mask holds it.
constexpr std::uint32_t kReadMessagesMask = 64;

}  // namespace

// The history source copies the ids before they are moved into the members, since the base class
// is initialised first. The key is built from the members because the parameters are moved from by
// then, which relies on the ids being declared before the key in the class.
ChannelChatPane::ChannelChatPane(AppState& app, QString serverId, QString channelId, QString channelName,
                                 int paneIndex, QWidget* parent)
    : ConversationPane(app,
                       std::make_unique<ChannelHistorySource>(app.channelChatProvider(), serverId, channelId),
                       parent),
      _serverId(std::move(serverId)),
      _channelId(std::move(channelId)),
      _channelName(std::move(channelName)),
      _key(ChannelChatNotifier::key(_serverId, _channelId)),
      _paneIndex(paneIndex) {
    setObjectName(QStringLiteral("ch-list-") + _serverId + "-" + _channelId);
    // Single shot, so a burst of scrolling ends in one request; a repeating timer would go on
    // asking every 300 ms.
    _visibleFiles.setSingleShot(true);
    _visibleFiles.setInterval(kVisibleFilesDelayMs);
    connect(&_visibleFiles, &QTimer::timeout, this, &ChannelChatPane::requestVisibleFiles);
    // The header must exist before the observers below are registered, because refreshHeader
    // writes to it without a null check.
    _channelHeader = new ChannelPaneHeader(_serverId, ReduceMotionController::instance().isReduced());
    build(_channelHeader, UnreadMarkerNotifier::channelMarkerKey(_serverId, _channelId));
    // A voice channel's chat carries the voice channel's mark, as its row in the channel list does.
    if (const auto listed = app.channelListProvider().state().find(_channelId);
        listed != app.channelListProvider().state().end() && listed->second.type == ChannelType::voice)
        _channelHeader->channelGlyph()->setGlyph(HeaderGlyph::speaker);
    model().setSenderIdentity([this](const QString& peerId) { return identityOf(peerId); });
    // The filter names the messages to leave out. It compares identities rather than raw sender
    // ids, so a blocked person stays hidden whichever of their ids sent the message. An empty set
    // removes the filter instead of testing rows against nothing.
    auto blocked = [this](const auto& set) {
        if (set.isEmpty()) {
            model().setFilter({});
        } else {
            model().setFilter(
                [this, set](const HistoryMessage& m) { return set.contains(identityOf(m.senderId)); });
        }
        // A changed filter can hide the last message shown or bring the first one back, so the
        // empty view is decided again.
        refreshEmpty();
    };
    app.blockedUsersProvider().observe(this, blocked);

    // Inside the lambdas the accessor is written out as this->app(), because the constructor's
    // parameter of the same name hides it and is not captured.
    connect(_channelHeader, &ChannelPaneHeader::searchClicked, this, [this] {
        auto& open = this->app().chatSearchOpenProvider();
        open.set(!open.state());
    });
    connect(_channelHeader, &ChannelPaneHeader::memberPanelClicked, this, [this] {
        auto& panel = this->app().memberPanelProvider();
        panel.set(!panel.state());
    });
    connect(_channelHeader, &ChannelPaneHeader::splitClicked, this,
            [this] { this->app().splitViewProvider().togglePane(_paneIndex); });
    connect(_channelHeader, &ChannelPaneHeader::retrySyncRequested, this, [this] {
        startDetached(api::requestChannelSync(_serverId.toStdString(), _channelId.toStdString()));
    });

    // Takes the new state of whichever provider changed and ignores it: refreshHeader reads
    // everything afresh, so one lambda fits providers of different state types.
    auto header = [this](const auto&) { refreshHeader(); };
    app.pinnedProvider().observe(this, header);
    connect(&app.serverListProvider(), &StateHolder::changed, this, [this] { refreshHeader(); });
    app.chatSearchOpenProvider().observe(this, header);
    app.memberPanelProvider().observe(this, header);
    app.layoutModeProvider().observe(this, header);
    app.splitViewProvider().observe(this, header);
    app.syncStatusProvider().observe(this, header);
    app.syncProgressProvider().observe(this, header);
    app.overallConnectionProvider().observe(this, header);
    app.onlineIdentitiesProvider().observe(this, header);
    app.identityProvider().observe(this, header);
    app.relayDomainProvider().observe(this, header);
    app.archiveArea().vaultStatusProvider().observe(this, header);
    // A meeting skips this whole block. Its three watches stay null, its header gets no member
    // data, pinning is not offered and no mask can hide the conversation.
    if (!isConferenceServer(_serverId)) {
        _members = app.serverMembersProvider().watch(_serverId);
        _members->observe(this, header);
        // Mentions of members show as chips once their names are known.
        const auto names = [this](const auto&) { refreshMemberNames(); };
        _members->observe(this, names);
        app.profileProvider().observe(this, names);
        _permissions = app.myPermissionsProvider().watch(_serverId);
        _nsfw = app.serverIsNsfwProvider().watch(_serverId);
        _nsfw->observe(this, header);
        // A mask not known yet reads; a known one without Read Messages hides the conversation.
        _permissions->observe(this, [this](const AsyncValue<std::uint32_t>& mask) {
            // For example, a mask of 66 (64 + 2) has the read bit and shows the conversation,
            // while a mask of 2 has not and hides it.
            setReadable(!mask.value || (*mask.value & kReadMessagesMask) != 0);
        });
    }
    connect(_channelHeader, &ChannelPaneHeader::pinnedClicked, this, &ChannelChatPane::showPinnedMessages);
    // Typing names follow nickname and profile changes.
    app.profileProvider().observe(this, [this](const auto&) { refreshTyping(); });
    followConversation();
}

// Runs on member list and profile changes, and is registered for servers alone, so the member
// watch is not null here. Equal names stop before the relayout, since many profile changes concern
// nothing that a mention shows.
void ChannelChatPane::refreshMemberNames() {
    const MemberNames names = serverMemberNamesOf(_members->state(), app().profileProvider().state());
    if (names == _memberNames) return;
    _memberNames = names;
    scheduleRelayout();
}

bool ChannelChatPane::isConference() const {
    return isConferenceServer(_serverId);
}

// Maps a sender or device id to the identity of its person. Names, blocks and online checks in
// this pane compare that result, so ids from messages go through here first.
QString ChannelChatPane::identityOf(const QString& peerId) const {
    return app().peerDirectory().identityOf(peerId);
}

// Expects an identity, not a raw sender id, so callers resolve with identityOf first. A missing
// server nickname is passed on as an empty string, and serverDisplayNameFor then works from the
// profiles.
QString ChannelChatPane::nameOf(const QString& identity) const {
    const auto nickname = app().peerDirectory().serverNickname(_serverId, identity);
    return QString::fromStdString(serverDisplayNameFor(
        app().profileProvider().state(), identity.toStdString(), nickname.value_or(QString()).toStdString()));
}

// A case-sensitive substring test against the patterns the unread provider holds for this server.
bool ChannelChatPane::mentionsMe(const QString& text) const {
    const QStringList patterns = app().unreadProvider().mentionPatterns(_serverId);
    for (const QString& p : patterns) {
        // Patterns of one character are skipped: a bare "@" would otherwise match each text that
        // holds an "@" anywhere, such as a mail address.
        if (p.size() > 1 && text.contains(p)) return true;
    }
    return false;
}

// Builds the whole header state from the providers on each call instead of patching the last one.
// Whatever is not known yet keeps the default of a fresh state, so nothing stale survives a
// change.
void ChannelChatPane::refreshHeader() {
    AppState& a = app();
    ChannelHeaderState s;
    s.serverId = _serverId;
    s.channelId = _channelId;
    s.channelName = _channelName;
    if (const ServerInfo* server = a.serverListProvider().state().find(_serverId))
        s.serverName = server->name;
    const auto pins = a.pinnedProvider().state().find(_key);
    s.pinnedCount = pins == a.pinnedProvider().state().end() ? 0 : int(pins->second.size());
    s.searchOpen = a.chatSearchOpenProvider().state();
    s.memberPanel = a.memberPanelProvider().state();
    s.dockLayout = a.layoutModeProvider().state() == LayoutMode::dock;
    s.split = a.splitViewProvider().state().isSplit();
    // Two checks, because the watch is null for a meeting and holds no value until the flag has
    // loaded.
    if (_nsfw && _nsfw->state().value) s.nsfw = *_nsfw->state().value;
    s.status.customRelay = isCustomRelay(a.relayDomainProvider().state());
    const VaultServerStatus vault = a.archiveArea().vaultStatusProvider().of(_serverId);
    for (const auto& [id, upload] : vault.activeUploads) s.status.uploadPhases << upload.phase;
    s.status.downloads = int(vault.activeDownloads.size());
    s.status.connected = isOnline(a.overallConnectionProvider().state());
    // A meeting has no server member list to tell who is reachable: it shows no connection badge.
    if (isConference()) s.status.membersFailed = true;
    // Null for a meeting, so the failed flag set just above is not overwritten.
    if (_members) {
        const auto& members = _members->state();
        // An error counts as failure only when there is no list at all; a list that is still held
        // after a failed reload goes on serving the badge.
        s.status.membersFailed = members.hasError() && !members.value;
        s.status.membersLoaded = members.value.has_value();
        if (members.value) {
            // Someone other than the user is online in this server.
            const QString own = identityOf(a.identityProvider().state().ownId());
            const auto& online = a.onlineIdentitiesProvider().state();
            s.status.memberCount = int(members.value->size());
            // The user's own entry does not count. With members A (the user) and B, the count is 2
            // either way, but otherMemberOnline turns true only when B is in the online set.
            for (const auto& m : *members.value) {
                const QString id = QString::fromStdString(m.peerId);
                if (id != own && online.count(id)) s.status.otherMemberOnline = true;
            }
        }
    }
    s.status.sync = a.syncStatusProvider().statusOf(_serverId);
    const auto progress = a.syncProgressProvider().state().find(_serverId);
    if (progress != a.syncProgressProvider().state().end()) s.status.progress = progress->second;
    _channelHeader->setState(s);
}

// Gives no id while the history is not held, is empty, or ends in a message without an id yet. In
// the last case it does not fall back to an older message, which is not the newest.
std::optional<QString> ChannelChatPane::newestId() const {
    const auto entry = app().channelChatProvider().state().shared(_key);
    if (!entry || entry->empty() || entry->back().messageId.isEmpty()) return std::nullopt;
    return entry->back().messageId;
}

// Started detached, so the caller does not wait and a failure ends in the log.
void ChannelChatPane::markSeen(const QString& messageId) {
    startDetached(app().unreadProvider().markChannelSeen(_serverId, _channelId, messageId),
                  logs::app(u"Failed to mark the channel seen: "));
}

int ChannelChatPane::unreadCount() const {
    const auto& counts = app().unreadProvider().state().channelUnreadCounts;
    const auto it = counts.find(_key);
    return it == counts.end() ? 0 : it->second;
}

// Two ids count as one person when they resolve to the same identity, so someone typing on two
// devices can be told apart from two people. The user's own id goes into the context for the same
// reason.
QStringList ChannelChatPane::typingNames() const {
    const auto& typing = app().typingProvider().state();
    const auto it = typing.find(_key);
    QStringList names;
    if (it == typing.end()) return names;
    TypingIdentityContext context;
    context.identityOf = [this](const QString& id) { return identityOf(id); };
    context.sameIdentity = [this](const QString& a, const QString& b) {
        return identityOf(a) == identityOf(b);
    };
    context.ownPeerId = app().identityProvider().state().ownId();
    context.thisDevicePeerId = context.ownPeerId;
    return typingLineNames(it->second, context, [this](const QString& identity) { return nameOf(identity); });
}

BubbleContent ChannelChatPane::contentFor(int row) const {
    BubbleContent c = baseContent(
        row, [this](const HistoryMessage& m) { return identityOf(m.senderId); },
        [this](const QString& identity) { return nameOf(identity); });
    // The mention adds to the highlight from baseContent; a plain assignment would drop a
    // highlight set there for another reason.
    c.highlighted = c.highlighted || mentionsMe(model().messageAt(row).text);
    c.channel = true;
    c.memberNames = _memberNames;
    return c;
}

// The ids are copied into locals first, and after the wait the pane is touched only through the
// guarded pointer, since it may have been closed during the load.
QCoro::Task<void> ChannelChatPane::loadHistory() {
    QPointer<ChannelChatPane> self(this);
    const QString serverId = _serverId, channelId = _channelId;
    auto loading = app().channelChatProvider().loadHistory(serverId, channelId);
    co_await loading;
    // The pane, and the state it was given, may be gone by now.
    if (!self) co_return;
    // Pins are loaded for servers only and run detached, so the history does not wait for them.
    if (!isConferenceServer(serverId))
        startDetached(self->app().pinnedProvider().loadPins(serverId, channelId));
    // Queued for the next pass of the event loop, so the loaded rows can reach the list view
    // before its visible range is read. The pointer is checked again because that pass comes
    // later.
    QTimer::singleShot(0, self, [self] {
        if (self) self->scheduleVisibleFiles();
    });
}

void ChannelChatPane::afterScroll() {
    scheduleVisibleFiles();
}

void ChannelChatPane::scheduleVisibleFiles() {
    // Starting a running timer restarts it. Scrolls at 0, 100 and 200 ms therefore give one
    // request at 500 ms, 300 ms after the last of them.
    _visibleFiles.start();
}

// Gathers facts about the rows and the members, then leaves the choice of what to fetch to the
// channel chat provider. The meeting check also protects the use of the member watch further down,
// which is null there.
void ChannelChatPane::requestVisibleFiles() {
    if (!isVisible() || isConference() || model().rowCount() == 0) return;
    const auto rows = listView()->visibleRows();
    if (!rows) return;
    // One entry per row, with an empty one for a message without a file, so that an index here is
    // a row number. If rows 1 and 3 carry files and rows 2 to 4 are visible, the file of row 3
    // must stand at index 3 to fall within that range.
    std::vector<std::optional<ShownFile>> shown;
    shown.reserve(std::size_t(model().rowCount()));
    for (int row = 0; row < model().rowCount(); ++row) {
        const HistoryMessage& m = model().messageAt(row);
        if (!m.attachment) {
            shown.emplace_back();
            continue;
        }
        // A file counts as on disk when either the row or its attachment knows a path.
        shown.push_back(ShownFile{.fileId = m.attachment->fileId,
                                  .fileName = m.attachment->fileName,
                                  .senderId = m.senderId,
                                  .complete = m.attachment->isComplete,
                                  .onDisk = !m.diskPath.isEmpty() || m.attachment->diskPath.has_value()});
    }
    VisibleFilesFacts facts;
    facts.autoDownloadOff = app().effectiveAutoDownloadMbRead(("server:" + _serverId).toStdString()) == 0;
    const std::set<QString>& online = app().onlineIdentitiesProvider().state();
    // A member list that has not loaded reads as empty, so nobody counts as online until it has.
    for (const auto& member : _members->state().valueOr(MemberList{})) {
        const QString id = QString::fromStdString(member.peerId);
        if (online.count(id)) facts.onlineMembers.insert(id);
    }
    // The lambdas capture the app state and not the pane, because the facts move into a detached
    // task that may still run after the pane is gone.
    AppState* state = &app();
    facts.identityOf = [state](const QString& peerId) { return state->peerDirectory().identityOf(peerId); };
    facts.transferUnderWay = [state](const QString& fileId) {
        const auto& transfers = state->fileTransferProvider().state();
        const auto found = transfers.find(fileId);
        // A completed transfer counts as under way too, so a file that has just arrived is not
        // asked for again while its message still reads as incomplete.
        return found != transfers.end() && (found->second.isDownloading || found->second.isComplete);
    };
    facts.ownPeerId = app().identityProvider().state().ownId();
    startDetached(app().channelChatProvider().requestVisibleFiles(std::move(shown), rows->first, rows->second,
                                                                  std::move(facts)));
}

QWidget* ChannelChatPane::makeEmptyView() {
    return makePaneEmptyView(HeaderGlyph::hash, QStringLiteral("Welcome to #") + _channelName,
                             QStringLiteral("This is the beginning of the channel."), this);
}

namespace {

// Managing channels, as the channel sidebar reads the permission mask.
constexpr std::uint32_t kManageChannelsMask = 2;

}  // namespace

bool ChannelChatPane::isPinned(const QString& messageId) const {
    const auto& pins = app().pinnedProvider().state();
    const auto it = pins.find(_key);
    return it != pins.end() && it->second.contains(messageId);
}

MessageActionContext ChannelChatPane::actionContext(int row) const {
    MessageActionContext c = ConversationPane::actionContext(row);
    c.channel = true;
    c.meetingChat = isConference();
    // An unknown mask denies pinning, the opposite of reading, where an unknown mask allows. The
    // button thus appears once the permission is known: a mask of 66 has the bit 2, a mask of 64
    // has not.
    c.mayPin = _permissions && _permissions->state().value &&
               (*_permissions->state().value & kManageChannelsMask) != 0;
    c.pinned = isPinned(model().messageAt(row).id);
    return c;
}

// Changes nothing locally: the pin mark comes from the pinned provider through isPinned. An
// exception from the call passes through the wait to whoever awaits this task, as in the other
// message actions below.
QCoro::Task<void> ChannelChatPane::setPinned(QString messageId, bool pinned) {
    const std::string server = _serverId.toStdString(), channel = _channelId.toStdString();
    if (pinned) {
        auto pinning = api::pinMessage(server, channel, messageId.toStdString());
        co_await pinning;
    } else {
        auto unpinning = api::unpinMessage(server, channel, messageId.toStdString());
        co_await unpinning;
    }
}

QCoro::Task<void> ChannelChatPane::setReaction(QString messageId, QString key, bool add) {
    auto& chat = app().channelChatProvider();
    if (add) {
        auto adding = chat.addReaction(_serverId, _channelId, messageId, key);
        co_await adding;
    } else {
        auto removing = chat.removeReaction(_serverId, _channelId, messageId, key);
        co_await removing;
    }
}

QCoro::Task<void> ChannelChatPane::saveEdit(QString messageId, QString text) {
    auto editing = app().channelChatProvider().editMessage(_serverId, _channelId, messageId, text);
    co_await editing;
}

QCoro::Task<void> ChannelChatPane::removeMessage(QString messageId) {
    auto deleting = app().channelChatProvider().deleteMessage(_serverId, _channelId, messageId);
    co_await deleting;
}

QCoro::Task<void> ChannelChatPane::attachPreview(QString messageId,
                                                 std::optional<wire::LinkPreviewRef> preview) {
    auto attaching =
        app().channelChatProvider().attachLinkPreview(_serverId, _channelId, messageId, std::move(preview));
    co_await attaching;
}

QString ChannelChatPane::senderNameOf(int row) const {
    return nameOf(identityOf(model().messageAt(row).senderId));
}

// Starts from the base class's data and fills in the channel's part. The user's own messages carry
// the own id as it stands, others the sender's identity. The context is the conversation key, the
// same for both cases.
MessageProofData ChannelChatPane::proofDataOf(int row) const {
    const HistoryMessage& m = model().messageAt(row);
    MessageProofData d = ConversationPane::proofDataOf(row);
    d.peerId = m.isOwn ? app().identityProvider().state().ownId() : identityOf(m.senderId);
    d.senderName = nameOf(d.peerId);
    d.contextId = _key;
    d.contextType = QStringLiteral("ch");
    return d;
}

std::optional<QString> ChannelChatPane::emoteServerId() const {
    return _serverId;
}

// The hits are built after the wait, and naming the senders needs the pane, so a pane closed
// meanwhile gives an empty result. A row without a message id yields a hit with an empty id.
QCoro::Task<std::vector<SearchHit>> ChannelChatPane::search(QString query) {
    QPointer<ChannelChatPane> self(this);
    auto asking =
        api::searchChannelMessages(_serverId.toStdString(), _channelId.toStdString(), query.toStdString(),
                                   std::uint32_t(ConversationSearchBar::kLimit));
    const auto rows = co_await asking;
    std::vector<SearchHit> hits;
    if (!self) co_return hits;
    for (const auto& r : rows) {
        SearchHit hit;
        hit.messageId = QString::fromStdString(r.messageId.value_or(std::string()));
        hit.senderName = nameOf(identityOf(QString::fromStdString(r.senderId)));
        hit.text = QString::fromStdString(r.text);
        hit.timestamp = QDateTime::fromMSecsSinceEpoch(r.timestamp);
        hits.push_back(std::move(hit));
    }
    co_return hits;
}

QString ChannelChatPane::searchPlaceholder() const {
    return QStringLiteral("Search in #") + _channelName + QStringLiteral("...");
}

// Does nothing when the conversation has no pin entry. Otherwise the result follows the order of
// the pin list, and a pinned message that is not among the loaded ones is left out; with no
// history held, the popup opens empty.
void ChannelChatPane::showPinnedMessages() {
    const auto pins = app().pinnedProvider().state().find(_key);
    if (pins == app().pinnedProvider().state().end()) return;
    const auto entry = app().channelChatProvider().state().shared(_key);
    std::vector<PinnedEntry> entries;
    for (const QString& id : pins->second) {
        if (!entry) break;
        for (const auto& m : entry->messages()) {
            if (m.messageId != id) continue;
            PinnedEntry e;
            e.senderName = nameOf(identityOf(m.peerId));
            e.message = historyMessageOf(m);
            entries.push_back(std::move(e));
            // Ids are looked up one by one in the loaded messages, and the first match ends the
            // search, so a pin gives at most one entry.
            break;
        }
    }
    if (_pinnedOpener)
        _pinnedOpener(std::move(entries));
    else
        showPinnedMessagesPopup(std::move(entries), this);
}

}  // namespace tarvex

#include "moc_channel_chat_pane.cpp"
