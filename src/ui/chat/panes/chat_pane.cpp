#include "chat_pane.h"

#include "core/providers/app_state.h"
#include "core/providers/detached_task.h"
#include "core/providers/profile_provider.h"
#include "core/providers/unread_marker_notifier.h"
#include "header_button.h"
#include "history_row_delegate.h"
#include "inline_call_panel.h"
#include "pane_empty_view.h"
#include "pane_headers.h"

namespace tarvex {

SettableValue<bool>& dmProfilePanelProvider() {
    static SettableValue<bool> shown(true);
    return shown;
}

ChatPane::ChatPane(AppState& app, QString peerId, int paneIndex, QWidget* parent)
    : ConversationPane(app, std::make_unique<DmHistorySource>(app.chatProvider(), peerId), parent),
      _peerId(std::move(peerId)),
      _paneIndex(paneIndex) {
    setObjectName(QStringLiteral("dm-list-") + _peerId);
    _dmHeader = new DmPaneHeader;
    build(_dmHeader, UnreadMarkerNotifier::dmMarkerKey(_peerId));
    _callPanel = new InlineCallPanelSlider(app, _peerId);
    insertBelowHeader(_callPanel);

    connect(_dmHeader, &DmPaneHeader::searchClicked, this,
            [this] { this->app().chatSearchOpenProvider().set(!_dmHeader->state().searchOpen); });
    connect(_dmHeader, &DmPaneHeader::profileClicked, this,
            [this] { dmProfilePanelProvider().set(!_dmHeader->state().profilePanel); });
    connect(_dmHeader, &DmPaneHeader::splitClicked, this,
            [this] { this->app().splitViewProvider().togglePane(_paneIndex); });
    CallNotifier* calls = &app.callProvider();
    const auto call = [this, calls](bool video) {
        startDetached(calls->startCall(_peerId, video), QStringLiteral("[TARVEX-CALL] Could not start the call: "));
    };
    connect(_dmHeader, &DmPaneHeader::voiceCallClicked, this, [call] { call(false); });
    connect(_dmHeader, &DmPaneHeader::videoCallClicked, this, [call] { call(true); });
    connect(_dmHeader, &DmPaneHeader::muteClicked, this, [this] {
        auto& levels = this->app().notificationSettingsProvider();
        startDetached(levels.setDmEnabled(_peerId, !levels.isDmEnabled(_peerId)),
                      QStringLiteral("[TARVEX] Failed to change notifications: "));
    });

    auto header = [this](const auto&) { refreshHeader(); };
    AppState& a = this->app();
    a.profileProvider().observe(this, header);
    a.peersProvider().observe(this, header);
    a.invisiblePeersProvider().observe(this, header);
    a.onlineIdentitiesProvider().observe(this, header);
    a.notificationSettingsProvider().observe(this, header);
    a.layoutModeProvider().observe(this, header);
    a.splitViewProvider().observe(this, header);
    a.chatSearchOpenProvider().observe(this, header);
    a.identityProvider().observe(this, header);
    a.callProvider().observe(this, header);
    dmProfilePanelProvider().observe(this, header);
    followConversation();
}

bool ChatPane::isSavedMessages() const {
    const QString own = app().identityProvider().state().ownId();
    return !own.isEmpty() && app().peerDirectory().identityOf(_peerId) == app().peerDirectory().identityOf(own);
}

QString ChatPane::nameOf(const QString& peerId) const {
    return QString::fromStdString(displayNameFor(app().profileProvider().state(), peerId.toStdString()));
}

void ChatPane::refreshHeader() {
    AppState& a = app();
    DmHeaderState s;
    s.peerId = _peerId;
    s.savedMessages = isSavedMessages();
    if (const UserProfile* profile = a.profileProvider().find(_peerId.toStdString())) {
        s.displayName = QString::fromStdString(profile->displayName);
    }
    const auto& directory = a.peerDirectory();
    for (const auto& [id, peer] : a.peersProvider().state()) {
        if (peer.encrypted && directory.identityOf(id) == _peerId) s.peerConnected = true;
    }
    s.peerHidden = a.invisiblePeersProvider().state().count(_peerId) != 0;
    s.online = a.onlineIdentitiesProvider().isOnline(_peerId);
    s.searchOpen = a.chatSearchOpenProvider().state();
    s.profilePanel = dmProfilePanelProvider().state();
    s.notificationsOn = a.notificationSettingsProvider().isDmEnabled(_peerId);
    s.dockLayout = a.layoutModeProvider().state() == LayoutMode::dock;
    s.split = a.splitViewProvider().state().isSplit();
    const CallState& call = a.callProvider().state();
    s.busy = call.status != CallStatus::idle;
    s.inCallHere = call.peerId == _peerId && call.isLive();
    _dmHeader->setState(s);
}

std::optional<QString> ChatPane::newestId() const {
    const auto entry = app().chatProvider().state().shared(_peerId);
    if (!entry || entry->empty()) return std::nullopt;
    return entry->back().messageId;
}

void ChatPane::markSeen(const QString& messageId) {
    startDetached(app().unreadProvider().markDmSeen(_peerId, messageId),
                  QStringLiteral("[TARVEX] Failed to mark the conversation seen: "));
}

int ChatPane::unreadCount() const {
    const auto& counts = app().unreadProvider().state().dmUnreadCounts;
    const auto it = counts.find(_peerId);
    return it == counts.end() ? 0 : it->second;
}

QStringList ChatPane::typingNames() const {
    const auto& typing = app().typingProvider().state();
    const auto it = typing.find(_peerId);
    QStringList names;
    if (it == typing.end()) return names;
    for (const QString& id : it->second) names << nameOf(id);
    return names;
}

BubbleContent ChatPane::contentFor(int row) const {
    const QString own = app().identityProvider().state().ownId();
    return baseContent(
        row, [&](const HistoryMessage& m) { return m.isOwn ? own : _peerId; },
        [this](const QString& peerId) { return nameOf(peerId); });
}

QCoro::Task<void> ChatPane::loadHistory() {
    auto loading = app().chatProvider().loadHistory(_peerId);
    co_await loading;
}

QWidget* ChatPane::makeEmptyView() {
    return makePaneEmptyView(HeaderGlyph::message,
                             QString(), QStringLiteral("No messages yet. Say hello!"), this);
}

}  // namespace tarvex
