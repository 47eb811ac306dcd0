#include "app/providers/chat/unread_marker_notifier.h"

namespace tarvex {

UnreadMarkerNotifier::UnreadMarkerNotifier(Selection& selectedPeer, Selection& selectedServer,
                                           Selection& selectedChannel, QObject* parent)
    : StateNotifier({}, parent),
      _selectedPeer(selectedPeer),
      _selectedServer(selectedServer),
      _selectedChannel(selectedChannel),
      _peerShown(selectedPeer.state()),
      _channelShown(mainChannelKey()) {
    connect(&selectedPeer, &StateHolder::changed, this, [this] {
        const auto now = _selectedPeer.state();
        if (_peerShown && _peerShown != now) leave(dmMarkerKey(*_peerShown));
        _peerShown = now;
    });
    connect(&selectedServer, &StateHolder::changed, this, &UnreadMarkerNotifier::onChannelSelection);
    connect(&selectedChannel, &StateHolder::changed, this, &UnreadMarkerNotifier::onChannelSelection);
}

std::optional<QString> UnreadMarkerNotifier::mainChannelKey() const {
    const auto& server = _selectedServer.state();
    const auto& channel = _selectedChannel.state();
    if (!server || !channel) return std::nullopt;
    return channelMarkerKey(*server, *channel);
}

void UnreadMarkerNotifier::onChannelSelection() {
    const auto now = mainChannelKey();
    if (_channelShown && _channelShown != now) leave(*_channelShown);
    _channelShown = now;
}

bool UnreadMarkerNotifier::onScreen(const QString& key) const {
    const auto& peer = _selectedPeer.state();
    if (peer && dmMarkerKey(*peer) == key) return true;
    return mainChannelKey() == key;
}

void UnreadMarkerNotifier::noteSeen(const QString& key, const std::optional<QString>& previous) {
    if (!onScreen(key)) {
        leave(key);
        return;
    }
    if (!_held.insert(key).second) return;  // the first position stays while the conversation is shown
    auto next = state();
    next[key] = previous.value_or(QString());
    setState(std::move(next));
}

void UnreadMarkerNotifier::leave(const QString& key) {
    _held.erase(key);
    if (!state().count(key)) return;
    auto next = state();
    next.erase(key);
    setState(std::move(next));
}

}  // namespace tarvex

#include "moc_unread_marker_notifier.cpp"
