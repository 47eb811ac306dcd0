#include "app_state.h"

#include "calls/voice_call_media.h"
#include "core/services/sound_service.h"
#include "voice/voice_channel_wiring.h"

namespace tarvex {

AppState::AppState(QObject* parent) : QObject(parent) {
    // Names: the local nickname, else the profile's name, else the shortened peer id; inside a
    // server the member's server nickname.
    _peerDirectory.displayNameFor = [this](const QString& peerId) {
        return QString::fromStdString(displayNameFor(_profiles.state(), peerId.toStdString()));
    };
    _peerDirectory.serverNickname = [this](const QString& serverId,
                                           const QString& peerId) -> std::optional<QString> {
        const auto nicknames = _serverFamilies.serverNicknames(serverId);
        const auto it = nicknames.find(peerId);
        return it == nicknames.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    _autoDownloadThreshold.attachOverrides(_autoDownloadOverrides);
    _autoDownloadOverrides.attachThreshold(_autoDownloadThreshold);
    _unread.noteSeen = [this](const QString& key, const std::optional<QString>& previous) {
        _unreadMarker.noteSeen(key, previous);
    };
    // Data-channel connections dial with the ICE configurations the call state composes.
    _webRtc.iceConfiguration = [this] { return _iceConfig.state(); };
    _webRtc.shareIceConfiguration = [this] { return _shareIceConfig.state(); };
    _webRtc.streamIceConfiguration = [this] { return _streamIceConfig.state(); };
    // The sound effects read the user's switch and volumes from the values these hand over.
    _soundEffectsEnabled.setEffectsEnabledSink([](bool on) { SoundService::instance().effectsEnabled = on; });
    _soundEffectsVolume.setEffectsVolumeSink([](double v) { SoundService::instance().effectsVolume = v; });
    _ringtoneVolume.setRingbackVolumeSink([](double v) { SoundService::instance().ringtoneVolume = v; });
    // The one-to-one call's media session is made at its first use; its sounds are the effects'.
    _call.makeMedia = [this] { return std::unique_ptr<CallMedia>(std::make_unique<VoiceCallMedia>(*this)); };
    _call.alwaysRelayCalls = [this] { return _alwaysRelayCalls.state(); };
    _call.sounds.startRingback = [] { SoundService::instance().startRingback(); };
    _call.sounds.stopRingback = [] { SoundService::instance().stopRingback(); };
    _call.sounds.play = [](CallSounds::Effect effect) {
        SoundService::instance().play(effect == CallSounds::Effect::joinVoice    ? TarvexSound::joinVoice
                                      : effect == CallSounds::Effect::leaveVoice ? TarvexSound::leaveVoice
                                                                                 : TarvexSound::toggle);
    };
    wireVoiceChannel(*this);
    _overallConnection = std::make_unique<DerivedValue<OverallConnection>>(
        std::initializer_list<StateHolder*>{&_node, &_connectionStatus},
        [this] { return overallConnection(_node.state().status, _connectionStatus.state()); });
}

AppState::~AppState() = default;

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
