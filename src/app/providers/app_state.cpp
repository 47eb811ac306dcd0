#include "app_state.h"

#include "app/providers/network/relay_bandwidth_notifier.h"

#include <QPointer>
#include "bridge/api/crdt.h"
#include "app/detached_task.h"
#include "app/providers/people/people_holders.h"
#include "calls/voice_call_media.h"
#include "calls/call_share_wiring.h"
#include "app/services/sound_service.h"
#include "voice/voice_channel_wiring.h"
#include "conference/conference_wiring.h"
#include "tarvex/log_area.h"

namespace tarvex {

QCoro::Task<void> AppState::autoJoinGuestRooms() {
    QPointer<AppState> self(this);
    auto loading = _savedGuestServers.load();
    co_await loading;
    if (!self) co_return;
    for (const SavedGuestServer& s : _savedGuestServers.state()) {
        if (s.fetchMode == GuestFetchMode::realtime || s.fetchMode == GuestFetchMode::onLaunch)
            _savedGuestServers.requestChannels(s.serverId);
    }
}

AppState::AppState(QObject* parent) : QObject(parent) {
    // Names: the local nickname, else the profile's name, else the shortened peer id; inside a
    // server the member's server nickname.
    _peerDirectory.displayNameFor = [this](const QString& peerId) {
        return QString::fromStdString(displayNameFor(_profiles.state(), peerId.toStdString()));
    };
    wirePeopleHolders(*this);
    // The own profile comes back through no event: the holder reads it again once published.
    _profiles.ownPeerId = [this] { return _identity.state().ownId().toStdString(); };
    _profiles.ownMediaChanged = [this](const std::string& peerId) {
        _eventStream.refreshProfileMedia(peerId);
    };
    _peerDirectory.serverNickname = [this](const QString& serverId,
                                           const QString& peerId) -> std::optional<QString> {
        const auto nicknames = _serverFamilies.serverNicknames(serverId);
        const auto it = nicknames.find(peerId);
        return it == nicknames.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    _autoDownloadThreshold.attachOverrides(_autoDownloadOverrides);
    // Guest mode: what a change of a saved server asks of the core; failures are ignored.
    _savedGuestServers.requestChannels = [](const QString& serverId) {
        startDetached(api::requestPublicChannels(serverId.toStdString()),
                      logs::app(u"Guest: channel request failed: "));
    };
    _savedGuestServers.leaveRoom = [](const QString& serverId) {
        startDetached(api::leaveGuestRoom(serverId.toStdString()),
                      logs::app(u"Guest: leaving the room failed: "));
    };
    _savedGuestServers.onRemoved = [this](const QString& serverId) { _guestMode.removeServer(serverId); };
    // Each start of the node asks again for the channels of the real-time and on-launch servers.
    connect(&_node, &StateHolder::changed, this, [this, wasConnected = std::make_shared<bool>(false)] {
        const bool connected = _node.state().status == NodeStatus::connected;
        if (connected && !*wasConnected)
            startDetached(autoJoinGuestRooms(), logs::app(u"Guest: rejoining failed: "));
        *wasConnected = connected;
    });
    _autoDownloadOverrides.attachThreshold(_autoDownloadThreshold);
    _unread.noteSeen = [this](const QString& key, const std::optional<QString>& previous) {
        _unreadMarker.noteSeen(key, previous);
    };
    // Data-channel connections dial with the ICE configurations the call state composes.
    _webRtc.iceConfiguration = [this] { return _iceConfig.state(); };
    _webRtc.onTransferProgress = [this](const QString& transferId, std::uint64_t received,
                                        std::uint64_t total) {
        _fileTransfer.onFileBytesProgress(transferId, received, total);
    };
    // The sound effects read the user's switch and volumes from the values these hand over.
    _soundEffectsEnabled.setEffectsEnabledSink([](bool on) { SoundService::instance().effectsEnabled = on; });
    _soundEffectsVolume.setEffectsVolumeSink([](double v) { SoundService::instance().effectsVolume = v; });
    _ringtoneVolume.setRingbackVolumeSink([](double v) { SoundService::instance().ringtoneVolume = v; });
    // The one-to-one call's media session is made at its first use; its sounds are the effects'.
    _call.makeMedia = [this] { return std::unique_ptr<CallMedia>(std::make_unique<VoiceCallMedia>(*this)); };
    _call.alwaysRelayCalls = [this] { return _alwaysRelayCalls.state(); };
    _call.turnServerNamed = [this] { return !_iceConfig.uris().isEmpty(); };
    _call.sounds.startRingback = [] { SoundService::instance().startRingback(); };
    _call.sounds.stopRingback = [] { SoundService::instance().stopRingback(); };
    _call.sounds.play = [](CallSounds::Effect effect) {
        SoundService::instance().play(effect == CallSounds::Effect::joinVoice    ? TarvexSound::joinVoice
                                      : effect == CallSounds::Effect::leaveVoice ? TarvexSound::leaveVoice
                                                                                 : TarvexSound::toggle);
    };
    wireVoiceChannel(*this);
    wireCallScreenShare(*this);
    wireConference(*this);
    _overallConnection = std::make_unique<DerivedValue<OverallConnection>>(
        std::initializer_list<StateHolder*>{&_node, &_connectionStatus},
        [this] { return overallConnection(_node.state().status, _connectionStatus.state()); });
    new RelayBandwidthNotifier(
        *_overallConnection, [this] { return _windowVisible.state(); }, this);
    // The relay's figures are read only while the window shows.
    connect(&_windowVisible, &StateHolder::changed, this,
            [this] { _relayNetwork.setWindowHidden(!_windowVisible.state()); });
}

AppState::~AppState() = default;

RelayBandwidthNotifier& relayBandwidthProvider(AppState& state) {
    return *state.findChild<RelayBandwidthNotifier*>(QString(), Qt::FindDirectChildrenOnly);
}

bool AppState::canPostInChannel(const QString& channelId, const QString&) const {
    const ChannelMap& channels = _channelList.state();
    const auto it = channels.find(channelId);
    return it == channels.end() || it->second.canPost;
}

ChannelMap AppState::visibleChannels() const {
    if (!_selectedServer.state()) return _channelList.state();
    ChannelMap visible;
    for (const auto& [id, info] : _channelList.state()) {
        if (info.canView) visible.emplace(id, info);
    }
    return visible;
}

}  // namespace tarvex

#include "moc_app_state.cpp"
