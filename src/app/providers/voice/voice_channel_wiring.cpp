/*
 * Fills the callback slots of the voice channel, recording and call holders with lambdas over the
 * application state, and subscribes to the settings so that a running session follows them. Data
 * moves in two ways: the slots read the state at the moment they are called, while the observers
 * push a changed setting into the session of that moment and do nothing when there is none.
 * Session work is started detached, so no observer waits for it. The lambdas hold plain references
 * and pointers to the application state and its holders, which therefore have to outlive each use
 * of a slot.
 */
#include "voice_channel_wiring.h"

#include "app/providers/app_state.h"
#include "app/providers/servers/channel_layout_notifier.h"
#include "bridge/api/network.h"
#include "app/providers/calls/voice_call_media.h"
#include "app/detached_task.h"
#include "app/services/sound_service.h"
#include "app/media/voice_channels/voice_channel_service.h"
#include "vc_share_wiring.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Folds a missing id and an empty one into the same nullopt, so a session sees only one form of
// "no device chosen". The start values and the live observers both go through here, which keeps a
// later comparison of devices meaningful.
std::optional<QString> device(const std::optional<std::string>& id) {
    if (!id || id->empty()) return std::nullopt;
    return QString::fromStdString(*id);
}

// Takes a snapshot of the audio settings at each call. A setting that holds no value yet is
// replaced by the default given to `valueOr`, so the result is complete even while the settings
// are still being read.
VoiceAudioSettings audioSettingsOf(AppState& app) {
    VoiceAudioSettings settings;
    settings.audioInputDeviceId = device(app.audioInputDeviceProvider().valueOr(std::nullopt));
    settings.audioOutputDeviceId = device(app.audioOutputDeviceProvider().valueOr(std::nullopt));
    settings.cameraDeviceId = device(app.cameraDeviceProvider().valueOr(std::nullopt));
    const OpusSettings opus =
        opusSettingsFor(int(app.audioQualityProvider().valueOr(AudioQualityPreset::voice)));
    settings.bitrate = opus.bitrate;
    settings.stereo = opus.stereo;
    settings.micGain = app.micGainProvider().valueOr(MicGainNotifier::kDefault);
    settings.voiceEnhance = app.voiceEnhanceProvider().valueOr(true);
    // Turns the strength, a percentage, into decibels with 12 dB at the top: a strength of 50
    // gives 50 * 12 / 100 = 6 dB. The strength observer in wireVoiceChannel repeats this formula,
    // and the two must stay equal, or moving the slider inside a channel would sound different
    // from joining with the same setting.
    settings.voiceEnhanceMakeupDb =
        app.voiceEnhanceStrengthProvider().valueOr(VoiceEnhanceStrengthNotifier::kDefault) * 12.0 / 100.0;
    settings.voiceEnhanceDynamic = app.voiceEnhanceDynamicProvider().valueOr(true);
    settings.noiseSuppressAi = app.noiseSuppressAiProvider().valueOr(false);
    settings.noiseSuppressEngine = noiseSuppressEngineToNative(
        app.noiseSuppressEngineProvider().valueOr(NoiseSuppressEngineNotifier::kDefault));
    return settings;
}

// Restricted: listed, not public, and visible to some members only.
bool restricted(const ChannelMap& channels, const QString& channelId) {
    const auto it = channels.find(channelId);
    if (it == channels.end() || it->second.isPublic) return false;
    // Visibility "everyone" without labels is not restricted, but a single label makes the same
    // channel restricted. An id that is not in the list counts as unrestricted.
    return it->second.visibility != QLatin1String("everyone") || !it->second.visibilityLabels.isEmpty();
}

}  // namespace

// Meant to run once per application state: a second call would overwrite the slots but add the
// signal connections again.
void wireVoiceChannel(AppState& app) {
    VoiceChannelNotifier& vc = app.voiceChannelProvider();
    vc.makeSession = [](QVariantMap ice, QString self) -> std::unique_ptr<VoiceChannelSession> {
        return std::make_unique<VoiceChannelService>(std::move(ice), std::move(self));
    };
    vc.ownPeerId = [&app] { return app.identityProvider().state().ownId(); };
    // A status other than idle counts, so a call that is still connecting excludes the voice
    // channel just as an active one does.
    vc.inCall = [&app] { return app.callProvider().state().status != CallStatus::idle; };
    vc.iceConfiguration = [&app] { return app.iceConfigProvider().state(); };
    vc.audioSettings = [&app] { return audioSettingsOf(app); };
    vc.alwaysRelayCalls = [&app] { return app.alwaysRelayCallsProvider().state(); };
    vc.memberName = [&app](const QString& peerId) { return app.peerDirectory().displayNameFor(peerId); };
    vc.listedChannelName = [&app](const QString& channelId) -> std::optional<QString> {
        const ChannelMap& channels = app.channelListProvider().state();
        const auto it = channels.find(channelId);
        if (it == channels.end()) return std::nullopt;
        return it->second.name;
    };
    vc.channelUsesSubgroup = [&app](const QString& channelId) {
        return restricted(app.channelListProvider().state(), channelId);
    };
    vc.selectedChannel = [&app] { return app.selectedChannelProvider().state(); };
    // An empty id stands for "no particular channel" and falls back to a text channel; other ids
    // are selected as given, without a look into the channel list.
    vc.selectChannel = [&app](const QString& channelId) {
        if (channelId.isEmpty()) {
            // The server's first text channel, in the order of its layout.
            app.selectedChannelProvider().set(firstTextChannelInLayout(app.channelListProvider().state(),
                                                                       app.channelLayoutProvider().state()));
            return;
        }
        app.selectedChannelProvider().set(channelId);
    };
    // The server shown in the sidebar lists who is in each of its voice channels at once, also in
    // those the user has not joined; the join and leave events keep the lists from then on.
    const auto shownVoiceChannels = std::make_shared<QString>();
    // The lambda is copied into both connections below, so the text of the last shown list lives
    // behind a shared pointer. With a copy of its own, each connection would miss what the other
    // had loaded and request the same members again.
    const auto showVoiceMembers = [&app, v = &vc, shownVoiceChannels] {
        const std::optional<QString> server = app.selectedServerProvider().state();
        if (!server) {
            // Forgetting the list here makes a return to the same server load its members afresh.
            shownVoiceChannels->clear();
            return;
        }
        QStringList voice;
        for (const auto& [id, info] : app.channelListProvider().state())
            if (info.type == ChannelType::voice && info.canView) voice << id;
        // Server "s" with the visible voice channels "a" and "b" gives "s", a line break and
        // "a,b". A channel list change that leaves this text equal, such as a renamed text
        // channel, ends at the comparison and causes no requests.
        const QString shown = *server + '\n' + voice.join(',');
        if (*shownVoiceChannels == shown) return;
        *shownVoiceChannels = shown;
        for (const QString& channelId : voice)
            startDetached(v->loadChannelMembers(*server, channelId), logs::vc(u"Voice members: "));
    };
    QObject::connect(&app.selectedServerProvider(), &StateHolder::changed, &vc, showVoiceMembers);
    QObject::connect(&app.channelListProvider(), &StateHolder::changed, &vc, showVoiceMembers);
    vc.playSound = [](VoiceChannelNotifier::Sound sound) {
        // Sounds other than joining and leaving end in the toggle sound, so a value added to the
        // enumeration would play it too until it gets a branch.
        SoundService::instance().play(sound == VoiceChannelNotifier::Sound::joinVoice ? TarvexSound::joinVoice
                                      : sound == VoiceChannelNotifier::Sound::leaveVoice
                                          ? TarvexSound::leaveVoice
                                          : TarvexSound::toggle);
    };
    // Recordings: what they cover, the chosen devices, the notices of members and of the own start.
    RecordingNotifier& rec = app.recordingProvider();
    vc.onRemoteRecording = [r = &rec](const QString& peerId, bool started) {
        if (started)
            r->onRemoteRecordingStart(peerId);
        else
            r->onRemoteRecordingStop(peerId);
    };
    vc.onRecordingPeerGone = [r = &rec](const QString& peerId) { r->onPeerDisconnected(peerId); };
    // Copies the handler assigned above, so this line has to come after that assignment. Calls and
    // voice channels thereby report to the same recording holder.
    app.callProvider().onRemoteRecording = vc.onRemoteRecording;
    // The call is asked first and wins over a joined channel. Only an active or connecting call
    // counts; with another status the decision falls to the voice channel, and without one to
    // none.
    rec.detectScope = [&app] {
        const CallStatus status = app.callProvider().state().status;
        if (status == CallStatus::active || status == CallStatus::connecting) return RecordingScope::dmCall;
        if (app.voiceChannelProvider().state().isJoined()) return RecordingScope::voiceChannel;
        return RecordingScope::none;
    };
    rec.captureDevice = [&app] { return device(app.audioInputDeviceProvider().valueOr(std::nullopt)); };
    rec.renderDevice = [&app] { return device(app.audioOutputDeviceProvider().valueOr(std::nullopt)); };
    rec.sendSignal = [&app](RecordingScope scope, const QString& type, const QString& payload) {
        const std::string t = type.toStdString(), p = payload.toStdString();
        if (scope == RecordingScope::dmCall) {
            // Without a peer the signal is dropped silently, as it is below when no channel is
            // joined and for the scope none.
            if (const auto& peer = app.callProvider().state().peerId)
                startDetached(api::callSendSignal(peer->toStdString(), t, p),
                              logs::rec(u"signal send failed: "));
        } else if (scope == RecordingScope::voiceChannel) {
            const VoiceChannelState& st = app.voiceChannelProvider().state();
            if (st.currentServerId && st.currentChannelId)
                startDetached(
                    api::voiceChannelSendSignal(st.currentServerId->toStdString(),
                                                st.currentChannelId->toStdString(), std::string(), t, p),
                    logs::rec(u"signal send failed: "));
        }
    };
    // A device chosen in the settings while inside takes effect at once.
    app.audioInputDeviceProvider().observe(
        &vc, [v = &vc](const AsyncValue<std::optional<std::string>>& value) {
            // Two levels of optional meet here. An empty outer one means the setting has no value
            // at present and is skipped; an outer one holding nullopt is a real choice, no
            // particular device, and goes on to the session.
            if (!value.value) return;
            if (VoiceChannelSession* session = v->session())
                startDetached(session->setAudioInputDevice(device(*value.value)), logs::vc());
        });
    app.audioOutputDeviceProvider().observe(
        &vc, [v = &vc](const AsyncValue<std::optional<std::string>>& value) {
            if (!value.value) return;
            if (VoiceChannelSession* session = v->session())
                startDetached(session->setAudioOutputDevice(device(*value.value)), logs::vc());
        });
    // A camera chosen while inside films from then on (the running camera moves over to it).
    app.cameraDeviceProvider().observe(&vc, [v = &vc](const AsyncValue<std::optional<std::string>>& value) {
        if (!value.value) return;
        VoiceChannelSession* session = v->session();
        // Skips a switch to the camera already in use, so a repeated notification does not disturb
        // the running picture.
        if (!session || session->cameraDevice() == device(*value.value)) return;
        startDetached(session->setCameraDevice(device(*value.value)),
                      logs::vc(u"Camera device switch failed: "));
    });
    // Gain, voice enhancement and noise suppression changed in the settings while inside take
    // effect at once.
    const QString prefix = logs::vc();
    // Builds an observer from `apply`, which gets the session and the new value and returns the
    // task to start. The check for a value and for a session is thus written once for the settings
    // below. The pointer and the prefix are captured by copy because the observers live on after
    // this function has returned.
    const auto live = [v = &vc, prefix](auto apply) {
        return [v, prefix, apply](const auto& value) {
            if (!value.value) return;
            if (VoiceChannelSession* session = v->session())
                startDetached(apply(*session, *value.value), prefix);
        };
    };
    app.micGainProvider().observe(
        &vc, live([](VoiceChannelSession& s, double gain) { return s.updateMicGain(gain); }));
    app.voiceEnhanceProvider().observe(
        &vc, live([](VoiceChannelSession& s, bool on) { return s.updateVoiceEnhance(on); }));
    app.voiceEnhanceStrengthProvider().observe(&vc, live([](VoiceChannelSession& s, double strength) {
        // Same scale as in audioSettingsOf: a strength of 25 reaches the session as 3 dB.
        return s.updateVoiceEnhanceStrength(strength * 12.0 / 100.0);
    }));
    app.voiceEnhanceDynamicProvider().observe(
        &vc, live([](VoiceChannelSession& s, bool on) { return s.updateVoiceEnhanceDynamic(on); }));
    app.noiseSuppressAiProvider().observe(&vc, live([v = &vc](VoiceChannelSession& s, bool on) {
        // The check is scheduled only when suppression is switched on, and only with a session
        // present, since `live` does not get here without one.
        if (on) v->scheduleNoiseSuppressionCheck();
        return s.updateNoiseSuppressAi(on);
    }));
    app.noiseSuppressEngineProvider().observe(
        &vc, live([v = &vc, &app](VoiceChannelSession& s, const std::string& engine) {
            // A new engine is handed to the session even while suppression is off; only the check
            // depends on the switch.
            if (app.noiseSuppressAiProvider().valueOr(false)) v->scheduleNoiseSuppressionCheck();
            return s.updateNoiseSuppressEngine(noiseSuppressEngineToNative(engine));
        }));
    // A call started or answered leaves the voice channel first, without moving the view: the
    // user answers where they are.
    app.callProvider().leaveVoiceChannel = [v = &vc] {
        // Returns the result of leaveChannel instead of starting it detached, which leaves it to
        // the call holder to wait before it goes on.
        return v->leaveChannel(VoiceChannelNotifier::LeaveView::keep);
    };
    wireVoiceChannelScreenShare(app);
}

}  // namespace tarvex
