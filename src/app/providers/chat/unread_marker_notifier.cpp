/*
 * Holds the read position from which a shown conversation's new messages begin, and drops it once
 * no pane shows that conversation. noteSeen records the position; the change signals of the
 * selections and the split view compare what was shown with what is shown now and call leave for
 * what is gone. The signals arrive after the old selection is replaced, which is why the previous
 * one is remembered here.
 */
#include "app/providers/chat/unread_marker_notifier.h"

#include "app/providers/shell/split_view_provider.h"

namespace tarvex {

// The selections and the split view are declared before the remembered values, so they are bound
// when mainChannelKey and rightPeer read them during initialisation; keep that order in the class.
UnreadMarkerNotifier::UnreadMarkerNotifier(Selection& selectedPeer, Selection& selectedServer,
                                           Selection& selectedChannel, SplitViewNotifier& splitView,
                                           QObject* parent)
    : StateNotifier({}, parent),
      _selectedPeer(selectedPeer),
      _selectedServer(selectedServer),
      _selectedChannel(selectedChannel),
      _splitView(splitView),
      _peerShown(selectedPeer.state()),
      _channelShown(mainChannelKey()),
      _rightPeerShown(rightPeer()),
      _rightChannelShown(rightChannelKey()) {
    connect(&selectedPeer, &StateHolder::changed, this, [this] {
        const auto now = _selectedPeer.state();
        if (_peerShown && _peerShown != now && !onScreen(dmMarkerKey(*_peerShown)))
            leave(dmMarkerKey(*_peerShown));
        _peerShown = now;
    });
    connect(&selectedServer, &StateHolder::changed, this, &UnreadMarkerNotifier::onChannelSelection);
    connect(&selectedChannel, &StateHolder::changed, this, &UnreadMarkerNotifier::onChannelSelection);
    connect(&splitView, &StateHolder::changed, this, &UnreadMarkerNotifier::onSplitView);
}

std::optional<QString> UnreadMarkerNotifier::rightPeer() const {
    const auto& right = _splitView.state().rightPane;
    return right ? right->peerId : std::nullopt;
}

std::optional<QString> UnreadMarkerNotifier::rightChannelKey() const {
    const auto& right = _splitView.state().rightPane;
    if (!right || !right->serverId || !right->channelId) return std::nullopt;
    return channelMarkerKey(*right->serverId, *right->channelId);
}

void UnreadMarkerNotifier::onSplitView() {
    const auto peer = rightPeer();
    const auto channel = rightChannelKey();
    const auto previousPeer = _rightPeerShown;
    const auto previousChannel = _rightChannelShown;
    _rightPeerShown = peer;
    _rightChannelShown = channel;
    // A conversation the right pane let go of stays held while the main pane still shows it.
    if (previousPeer && previousPeer != peer && !onScreen(dmMarkerKey(*previousPeer)))
        leave(dmMarkerKey(*previousPeer));
    if (previousChannel && previousChannel != channel && !onScreen(*previousChannel)) leave(*previousChannel);
}

std::optional<QString> UnreadMarkerNotifier::mainChannelKey() const {
    const auto& server = _selectedServer.state();
    const auto& channel = _selectedChannel.state();
    if (!server || !channel) return std::nullopt;
    return channelMarkerKey(*server, *channel);
}

// Server and channel change through separate signals, so a mixed key such as "ch:s2:c1" can appear
// between them. The old channel is released at the first signal.
void UnreadMarkerNotifier::onChannelSelection() {
    const auto now = mainChannelKey();
    if (_channelShown && _channelShown != now && !onScreen(*_channelShown)) leave(*_channelShown);
    _channelShown = now;
}

bool UnreadMarkerNotifier::onScreen(const QString& key) const {
    const auto& peer = _selectedPeer.state();
    if (peer && dmMarkerKey(*peer) == key) return true;
    if (const auto right = rightPeer(); right && dmMarkerKey(*right) == key) return true;
    // An absent key equals no text, so an empty pane matches nothing.
    return mainChannelKey() == key || rightChannelKey() == key;
}

void UnreadMarkerNotifier::noteSeen(const QString& key, const std::optional<QString>& previous) {
    if (!onScreen(key)) {
        leave(key);
        return;
    }
    // If m6 and m7 are marked in turn from position m5, the second call brings m6 as previous, but
    // m5 stays.
    if (!_held.insert(key).second) return;  // the first position stays while the conversation is shown
    auto next = state();
    next[key] = previous.value_or(QString());
    setState(std::move(next));
}

void UnreadMarkerNotifier::leave(const QString& key) {
    // Forgetting the key lets the next viewing record a fresh position.
    _held.erase(key);
    if (!state().count(key)) return;
    auto next = state();
    next.erase(key);
    setState(std::move(next));
}

}  // namespace tarvex

#include "moc_unread_marker_notifier.cpp"
