// What the member controls in a joined channel: muting, deafening, volumes, the devices, the voice
// enhancement and noise suppression, and the speaking indicators read from the legs'
// statistics.
#include "app/media/voice_channels/voice_channel_service.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <exception>

#include "binding/helper.h"
#include "binding/media_device_native.h"
#include "binding/native_audio_management.h"
#include "binding/rtc_rtp_sender_native.h"
#include "binding/video/rtc_video_renderer.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/media/calls/remote_track_volume.h"
#include "app/media/calls/voice_service.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/media/voice_channels/voice_channel_service_parts.h"

namespace tarvex {

using namespace voice_channel_service_parts;

// ---- audio controls ----

void VoiceChannelService::setMuted(bool gated) {
    // Asked of the engine without waiting, which keeps this method synchronous, and asked even
    // when there is no stream yet.
    ignoreFailure(media::NativeAudioManagement::setCaptureMuted(gated));
    if (!_localStream) {
        writeLog(kLog(u"setMuted(%1) skipped — no local stream yet").arg(flag(gated)));
        return;
    }
    // Remembered for recaptureMic, which carries the state to a new track, and for pollSpeaking.
    _muted = gated;
    // A disabled track stays on its senders, so muting needs no renegotiation.
    for (const auto& track : _localStream->audioTracks()) track->setEnabled(!gated);
    writeLog(kLog(u"setMuted(%1) applied to %2 track(s)")
                 .arg(flag(gated))
                 .arg(_localStream->audioTracks().size()));
}

// Works in both directions: the flag is set first and applyPeerVolumes computes each volume from
// it, so undeafening brings back the volumes chosen earlier.
QCoro::Task<void> VoiceChannelService::setDeafened(bool deafened) {
    QPointer<VoiceChannelService> self(this);
    _deafened = deafened;
    QStringList peers;
    // The ids are copied because _legs may change while the loop below waits.
    for (const auto& [id, leg] : _legs) peers << id;
    for (const QString& peer : peers) {
        const QString failure = co_await applyPeerVolumes(peer);
        if (!self) co_return;
        if (!failure.isEmpty()) writeLog(kLog(u"Deafen skipped for %1: %2").arg(peer, failure));
    }
}

// The first audio receiver gets the volume chosen for the member; later ones are forwarded copies,
// either played in full or silenced. With 0.4 chosen and three audio receivers of which only the
// second is a copy to play, the volumes are 0.4, 1.0 and 0.0; deafened, all three are 0.0. Error
// text comes back only if the receivers could not be read; a missing connection gives an empty
// string.
QCoro::Task<QString> VoiceChannelService::applyPeerVolumes(QString peerId) {
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc) co_return QString();
    QPointer<VoiceChannelService> self(this);
    QList<RTCRtpReceiverNative> receivers;
    try {
        receivers = co_await pc->getReceivers();
    } catch (const std::exception& e) {
        co_return what(e);
    }
    bool first = true;
    for (const auto& receiver : receivers) {
        if (!self) co_return QString();
        if (!isKind(receiver.track, "audio")) continue;
        // Looked up with find so that no entry is created: applyAllPeerVolumes takes an entry to
        // mean that a volume was chosen. Done on every pass, as the map may change during the wait
        // below.
        const auto chosen = _peerVolumes.find(peerId);
        const double own = chosen == _peerVolumes.end() ? 1.0 : chosen->second;
        const double forwarded = playsForwardedCopy(peerId, receiver.track->id()) ? 1.0 : 0.0;
        const double volume = _deafened ? 0.0 : (first ? own : forwarded);
        // Reached only for audio receivers, so a video receiver ahead of them does not use up the
        // first place.
        first = false;
        co_await setRemoteTrackVolume(receiver.track, volume);
    }
    co_return QString();
}

QCoro::Task<void> VoiceChannelService::applyAllPeerVolumes() {
    QPointer<VoiceChannelService> self(this);
    QStringList peers;
    // Legs with no forwarded track, no chosen volume and no deafening are left out, as nothing
    // there departs from the default of 1.0.
    for (const auto& [id, leg] : _legs)
        if (!leg->forwardedTracks.empty() || _deafened || _peerVolumes.count(id)) peers << id;
    for (const QString& peer : peers) {
        co_await applyPeerVolumes(peer);
        if (!self) co_return;
    }
}

// Stored even when the member has no connection yet, so a later applyPeerVolumes finds it. While
// deafened, the new value is kept but the member stays at 0.0.
QCoro::Task<void> VoiceChannelService::setRemoteVolume(QString peerId, double volume) {
    _peerVolumes[peerId] = volume;
    co_await applyPeerVolumes(peerId);
}

// With no microphone captured, or with this device already in use, only the setting changes.
QCoro::Task<void> VoiceChannelService::setAudioInputDevice(std::optional<QString> deviceId) {
    _settings.audioInputDeviceId = deviceId;
    if (!_localStream || _localStream->audioTracks().isEmpty() || _capturedMic == deviceId) co_return;
    QPointer<VoiceChannelService> self(this);
    // The engine swaps the source under every member's sender where it can: no renegotiation, the
    // cryptors stay. Otherwise the microphone is captured anew on new senders.
    const MediaStreamTrackPtr track = _localStream->audioTracks().first();
    try {
        // When set, switchMicInPlace takes the place of the engine's own switch.
        auto switching = switchMicInPlace ? switchMicInPlace(track, deviceId)
                                          : media::NativeAudioManagement::switchAudioDevice(track, deviceId);
        co_await switching;
        if (!self) co_return;
        // Recorded only after success, so the comparison above is made with the device really
        // captured.
        _capturedMic = deviceId;
        writeLog(kLog(u"Mic switched live to ") + deviceId.value_or(QStringLiteral("default")));
        co_return;
    } catch (const std::exception& e) {
        if (!self) co_return;
        writeLog(kLog(u"Mic switch in place failed: ") + what(e));
    }
    // Placed after the handler because co_await is not allowed inside a catch block; success has
    // already returned above.
    co_await recaptureMic(deviceId);
}

// Captures a new stream, makes it the local one, then exchanges the audio sender on every
// connection and renegotiates each. The old stream stays alive until the end, so a failed capture
// leaves the former microphone working.
QCoro::Task<void> VoiceChannelService::recaptureMic(std::optional<QString> deviceId) {
    QPointer<VoiceChannelService> self(this);
    MediaStreamPtr stream;
    try {
        stream = co_await media::MediaDeviceNative::instance().getUserMedia(
            VoiceService::microphoneConstraints(deviceId, _settings.noiseSuppressAi, _webrtcNsFallback));
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Mic switch: getUserMedia failed: ") + what(e));
        co_return;
    }
    if (!self || _closed || stream->audioTracks().isEmpty()) {
        ignoreFailure(stopAndDispose(stream));
        co_return;
    }
    const MediaStreamTrackPtr track = stream->audioTracks().first();
    // A fresh track starts enabled, so the mute has to be carried over before any connection gets
    // the track.
    track->setEnabled(!_muted);
    MediaStreamPtr old = std::exchange(_localStream, stream);
    _capturedMic = deviceId;
    try {
        // Gain and enhancement are given to the engine again after the new capture. A failure here
        // is swallowed, as the exchange of senders matters more.
        co_await media::NativeAudioManagement::setCaptureGain(_settings.micGain);
        if (!self) co_return;
        co_await media::NativeAudioManagement::setVoiceEnhance(
            _settings.voiceEnhance, _settings.voiceEnhanceDynamic, _settings.voiceEnhanceMakeupDb);
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    QStringList peers;
    for (const auto& [id, leg] : _legs) peers << id;
    for (const QString& peer : peers) {
        RTCPeerConnectionNative* pc = pcFor(peer);
        if (!pc) continue;
        try {
            const auto senders = co_await pc->getSenders();
            if (!self) co_return;
            // The member's connection was replaced during the wait, so these senders belong to the
            // old one and must not be touched.
            if (pcFor(peer) != pc) continue;
            for (const auto& sender : senders) {
                if (!isKind(sender->track(), "audio")) continue;
                co_await pc->removeTrack(sender);
                // Only the first audio sender is taken off.
                break;
            }
            if (!self) co_return;
            if (pcFor(peer) != pc) continue;
            co_await pc->addTrack(track, stream);
            if (!self) co_return;
            // The old sender's encryption is dropped and set up again for the new track before the
            // offer goes out.
            if (_cryptor) co_await _cryptor->disableSender(peer);
            if (!self) co_return;
            co_await enableSframeSender(peer, kAudioKind);
            if (!self) co_return;
            if (pcFor(peer) != pc) continue;
            co_await sendRenegotiationOffer(peer);
        } catch (const std::exception& e) {
            // One member's failure does not keep the new microphone from the others.
            if (self) writeLog(kLog(u"Mic switch: sender swap failed for %1: %2").arg(peer, what(e)));
        }
        if (!self) co_return;
    }
    // Last, since senders not yet exchanged were still using its track.
    if (old) ignoreFailure(stopAndDispose(old));
    writeLog(kLog(u"Mic switched live to ") + deviceId.value_or(QStringLiteral("default")));
}

QCoro::Task<void> VoiceChannelService::setAudioOutputDevice(std::optional<QString> deviceId) {
    _settings.audioOutputDeviceId = deviceId;
    // Without a device id the choice is only stored and the current output stays as it is.
    if (!deviceId) co_return;
    QPointer<VoiceChannelService> self(this);
    try {
        co_await media::Helper::selectAudioOutput(*deviceId);
        if (self) writeLog(kLog(u"Audio output switched live to ") + *deviceId);
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Audio output switch failed: ") + what(e));
    }
}

QCoro::Task<void> VoiceChannelService::updateMicGain(double gain) {
    // Stored first, so recaptureMic applies this gain to later captures too.
    _settings.micGain = gain;
    QPointer<VoiceChannelService> self(this);
    auto setting = media::NativeAudioManagement::setCaptureGain(gain);
    co_await setting;
    if (self) writeLog(kLog(u"Updated capture gain: ") + QString::number(gain, 'f', 2));
}

// Hands all three enhancement settings to the engine together, so a caller stores its changed
// value before calling. The argument is only the tail of the log line: a strength of 6 reads
// "Updated voice enhance strength: 6.0dB".
QCoro::Task<void> VoiceChannelService::applyVoiceEnhance(QString updated) {
    QPointer<VoiceChannelService> self(this);
    auto setting = media::NativeAudioManagement::setVoiceEnhance(
        _settings.voiceEnhance, _settings.voiceEnhanceDynamic, _settings.voiceEnhanceMakeupDb);
    co_await setting;
    if (self) writeLog(kLog(u"Updated voice enhance") + updated);
}

QCoro::Task<void> VoiceChannelService::updateVoiceEnhance(bool on) {
    _settings.voiceEnhance = on;
    auto applying = applyVoiceEnhance(QStringLiteral(": ") + flag(on));
    co_await applying;
}

QCoro::Task<void> VoiceChannelService::updateVoiceEnhanceStrength(double makeupDb) {
    _settings.voiceEnhanceMakeupDb = makeupDb;
    auto applying =
        applyVoiceEnhance(QStringLiteral(" strength: %1dB").arg(QString::number(makeupDb, 'f', 1)));
    co_await applying;
}

QCoro::Task<void> VoiceChannelService::updateVoiceEnhanceDynamic(bool on) {
    _settings.voiceEnhanceDynamic = on;
    auto applying = applyVoiceEnhance(QStringLiteral(" dynamic: ") + flag(on));
    co_await applying;
}

QCoro::Task<void> VoiceChannelService::syncNoiseSuppressAi() {
    QPointer<VoiceChannelService> self(this);
    // The log callback holds the guarded pointer, so a line that arrives after the service is gone
    // is dropped.
    auto syncing = VoiceService::syncNoiseSuppressAi(_settings.noiseSuppressAi, _settings.noiseSuppressEngine,
                                                     [self](const QString& line) {
                                                         if (self) self->writeLog(kLog(line));
                                                     });
    const std::optional<bool> fallback = co_await syncing;
    // No value means no verdict, and the earlier fallback decision stands.
    if (self && fallback) _webrtcNsFallback = *fallback;
}

QCoro::Task<void> VoiceChannelService::updateNoiseSuppressAi(bool on) {
    // The same value read again (a reload of the setting) captures nothing anew.
    if (on == _settings.noiseSuppressAi) co_return;
    QPointer<VoiceChannelService> self(this);
    _settings.noiseSuppressAi = on;
    // The earlier fallback is forgotten before syncing, which may set it again for the new
    // setting.
    _webrtcNsFallback = false;
    auto syncing = syncNoiseSuppressAi();
    co_await syncing;
    if (!self) co_return;
    writeLog(kLog(u"Updated AI noise suppression: ") + flag(on));
    if (!_localStream || _closed) co_return;
    // The microphone's constraints depend on this setting and on the fallback flag, so the same
    // device is captured again to apply them.
    auto capturing = recaptureMic(_capturedMic);
    co_await capturing;
}

QCoro::Task<void> VoiceChannelService::updateNoiseSuppressEngine(int engine) {
    if (engine == _settings.noiseSuppressEngine) co_return;
    _settings.noiseSuppressEngine = engine;
    // With AI suppression off the engine choice is only stored; the next sync after it is turned
    // on reads it.
    if (!_settings.noiseSuppressAi) co_return;
    QPointer<VoiceChannelService> self(this);
    _webrtcNsFallback = false;
    auto syncing = syncNoiseSuppressAi();
    co_await syncing;
    if (self) writeLog(kLog(u"Updated AI-NS engine: %1").arg(engine));
}

// Asks the engine whether AI suppression really runs and, if the status calls for it, turns to
// WebRTC's own suppression. The flag makes this happen once; changing the AI setting or its engine
// clears it and allows another check.
QCoro::Task<void> VoiceChannelService::reconcileNoiseSuppressAi() {
    if (!_settings.noiseSuppressAi || _webrtcNsFallback) co_return;
    QPointer<VoiceChannelService> self(this);
    QVariantMap status;
    try {
        auto reading = media::NativeAudioManagement::getNoiseSuppressAiActive();
        status = co_await reading;
    } catch (const std::exception&) {
        // A status that cannot be read is no verdict, so nothing changes; an empty one below is
        // treated alike.
        co_return;
    }
    if (!self) co_return;
    writeLog(kLog(u"AI-NS reconcile status: ") + VoiceService::mapText(status));
    if (status.isEmpty() || !VoiceService::fallbackFor(status)) co_return;
    // Set before the recapture, which passes it into the microphone's constraints.
    _webrtcNsFallback = true;
    writeLog(kLog(u"DFN cannot run here — falling back to WebRTC NS"));
    if (!_localStream || _closed) co_return;
    auto capturing = recaptureMic(_capturedMic);
    co_await capturing;
}

// ---- speaking ----

QCoro::Task<VoiceChannelService::StatsCheck> VoiceChannelService::checkStats(QString peerId,
                                                                             bool judgeLocal) {
    // Starts with nobody speaking, which is also the answer when there is no connection or its
    // statistics cannot be read.
    StatsCheck check;
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc) co_return check;
    QPointer<VoiceChannelService> self(this);
    QList<media::StatsEntry> stats;
    try {
        stats = co_await pc->getStats();
    } catch (const std::exception&) {
        co_return StatsCheck{};
    }
    if (!self) co_return StatsCheck{};
    noteReceipts(peerId, stats);
    // Fetched after the wait, when _legs may have changed; nothing suspends below, so the pointer
    // stays valid to the end.
    const Leg* leg = legOf(peerId);
    for (const auto& entry : stats) {
        if (entry.values.value(QStringLiteral("kind")).toString() != QLatin1String("audio")) continue;
        if (entry.type == QLatin1String("inbound-rtp")) {
            // Audio a neighbour forwards speaks for the member it comes from.
            const QString track = entry.values.value(QStringLiteral("trackIdentifier")).toString();
            const auto forwarded =
                leg ? leg->forwardedTracks.find(track) : decltype(leg->forwardedTracks.end()){};
            if (leg && forwarded != leg->forwardedTracks.end()) {
                // Only a copy that is played counts, so the indicator follows what is heard. The
                // key holds peer and track, such as "in-A/t1" beside "in-A" for the member's own
                // audio, which keeps their energy histories apart.
                if (playsForwardedCopy(peerId, track) &&
                    VoiceService::detectSpeech(entry.values,
                                               QStringLiteral("in-") + peerId + QLatin1Char('/') + track,
                                               _energyMemory))
                    check.forwardedSpeakers << forwarded->second.origin;
                // Forwarded audio must not mark the neighbour who passes it on as speaking.
                continue;
            }
            if (VoiceService::detectSpeech(entry.values, QStringLiteral("in-") + peerId, _energyMemory))
                check.remote = true;
        }
        if (judgeLocal &&
            (entry.type == QLatin1String("media-source") || entry.type == QLatin1String("outbound-rtp"))) {
            check.localReported = true;
            // Source and outbound entries can appear in one report, each with its own history;
            // speech in either is enough.
            const QString key = entry.type == QLatin1String("media-source") ? QStringLiteral("out-src")
                                                                            : QStringLiteral("out-rtp");
            if (VoiceService::detectSpeech(entry.values, key, _energyMemory)) check.local = true;
        }
    }
    co_return check;
}

QCoro::Task<void> VoiceChannelService::pollSpeaking() {
    if (_closed) co_return;
    QPointer<VoiceChannelService> self(this);
    // Read once, so a change of mute during the waits below cannot mix two states in one poll.
    const bool muted = _muted;
    bool local = co_await _detector.poll(muted);
    if (!self || _closed) co_return;
    // Statistics judge the member's own voice only when unmuted and when the detector has seen no
    // native level.
    bool judgeLocal = !muted && !_detector.nativeLevelSeen();
    PeerSet speakers;
    QStringList peers;
    for (const auto& [id, leg] : _legs) peers << id;
    for (const QString& peer : peers) {
        const StatsCheck check = co_await checkStats(peer, judgeLocal);
        if (!self || _closed) co_return;
        if (check.remote) speakers.insert(peer);
        for (const QString& origin : check.forwardedSpeakers) speakers.insert(origin);
        // The same microphone feeds every connection, so the first report about it settles the
        // matter. If A reports nothing local and B does, C is asked only about remote speech.
        if (check.localReported) {
            local = local || check.local;
            judgeLocal = false;
        }
    }
    if (muted) local = false;
    // Listeners hear only of changes, not of every poll.
    if (local == _localSpeaking && speakers.sameMembers(_speaking)) co_return;
    _localSpeaking = local;
    _speaking = speakers;
    // Called last, after the new state is stored, so a listener that reads the service finds it
    // current.
    if (onSpeakingChanged) onSpeakingChanged(speakers, local);
}

}  // namespace tarvex
