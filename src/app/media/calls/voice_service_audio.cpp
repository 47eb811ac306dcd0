// What the user controls of the call's sound: the devices, noise suppression, the voice
// enhancement, the gain and muting, and the speaking indicators and the other side's volume.
#include "app/media/calls/voice_service.h"

#include <qcoro/qcorotimer.h>
#include <QPointer>
#include <QTimer>

#include <exception>

#include "binding/helper.h"
#include "binding/media_device_native.h"
#include "binding/native_audio_management.h"
#include "app/detached_task.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/media/calls/remote_track_volume.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/media/calls/voice_service_parts.h"

namespace tarvex {

using namespace voice_service_parts;

// ---- audio controls ----

QCoro::Task<bool> VoiceService::setAudioInputDevice(std::optional<QString> deviceId) {
    // The choice is stored before any early return, so a device picked outside a call is kept as
    // the preference. With a call running, the work is skipped when the captured microphone
    // already is the chosen one; both values empty, meaning the default device, also counts as
    // equal.
    audioInputDeviceId = deviceId;
    if (!_pc || !_localStream || _capturedMic == deviceId) co_return false;
    // The service may be destroyed while a coroutine is suspended, so the methods here hold a
    // guarded pointer and test it after an await before they touch members again.
    QPointer<VoiceService> self(this);
    // The engine swaps the source under the same sender where it can: no new track, no
    // renegotiation, and the sender's cryptor stays bound. Otherwise a new sender replaces it.
    const auto tracks = _localStream->audioTracks();
    if (!tracks.isEmpty()) {
        // Remembered so that, after the await, a stream replaced in the meantime is noticed: the
        // finished switch then concerned a track no longer in use, and _capturedMic must not be
        // set from it.
        const MediaStreamPtr stream = _localStream;
        try {
            auto switching = switchMicInPlace
                                 ? switchMicInPlace(tracks.first(), deviceId)
                                 : media::NativeAudioManagement::switchAudioDevice(tracks.first(), deviceId);
            co_await switching;
            if (!self) co_return false;
            if (_localStream == stream) {
                _capturedMic = deviceId;
                voice(QStringLiteral("Mic switched live to ") + deviceId.value_or(QStringLiteral("default")) +
                      QStringLiteral(" (same sender)"));
                co_return false;
            }
        } catch (const std::exception& e) {
            if (!self) co_return false;
            voice(QStringLiteral("Mic switch in place failed: ") + what(e));
        }
    }
    // Compares with the stored preference and not with the parameter, as a newer choice may have
    // come during the await. If A was asked for and B followed, a failed switch to A goes on with
    // B, or ends here when B has already been captured.
    if (!_pc || !_localStream || _capturedMic == audioInputDeviceId) co_return false;
    co_return co_await recaptureMic(audioInputDeviceId);
}

// Gives a null stream on every failure, never one without an audio track, so the caller may take
// the first track after a single null test. The constraints are built from the current noise
// suppression fields, which is why those must be set before a recapture.
QCoro::Task<MediaStreamPtr> VoiceService::captureSwitchMicStream(std::optional<QString> deviceId) {
    QPointer<VoiceService> self(this);
    MediaStreamPtr stream;
    try {
        stream = co_await media::MediaDeviceNative::instance().getUserMedia(
            microphoneConstraints(deviceId, noiseSuppressAi, webrtcNsFallback));
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Mic switch: getUserMedia failed: ") + what(e));
        co_return MediaStreamPtr();
    }
    if (stream->audioTracks().isEmpty()) {
        try {
            co_await stream->dispose();
        } catch (const std::exception&) {
        }
        co_return MediaStreamPtr();
    }
    co_return stream;
}

// Replaces the microphone by a new capture and a new sender, in a fixed order: capture, swap the
// sender, adopt the stream, apply the processing settings, bind the cryptor, and only then release
// the old stream. A failed capture leaves the running microphone untouched. A true result means
// the owner has to renegotiate.
QCoro::Task<bool> VoiceService::recaptureMic(std::optional<QString> deviceId) {
    QPointer<VoiceService> self(this);
    MediaStreamPtr stream = co_await captureSwitchMicStream(deviceId);
    if (!stream) co_return false;
    // The call can end while the device opens. Nothing else holds the new stream yet, so it is
    // stopped and disposed of here; otherwise the microphone would stay open after the call.
    if (!self || !_pc) {
        try {
            co_await stopTracksAndDispose(stream);
        } catch (const std::exception&) {
        }
        co_return false;
    }
    const MediaStreamTrackPtr track = stream->audioTracks().first();
    // A new track knows nothing of the mute state, so it is set before the track reaches a sender;
    // a muted user stays muted through a device change.
    track->setEnabled(!_muted);
    // The exception is carried out of the handler because C++ allows no co_await inside a catch
    // block, and the clean-up below has to await.
    std::exception_ptr failure;
    try {
        const auto senders = co_await _pc->getSenders();
        for (const auto& sender : senders) {
            if (!isAudio(sender->track())) continue;
            // Thrown to join the failure path below, so that an ended call and an engine error
            // both release the new stream in one place.
            if (!self || !_pc) throw std::runtime_error("the call ended");
            co_await _pc->removeTrack(sender);
            break;
        }
        if (!self || !_pc) throw std::runtime_error("the call ended");
        co_await _pc->addTrack(track, stream);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) voice(QStringLiteral("Mic switch: sender swap failed: ") + whatOf(failure));
        try {
            co_await stopTracksAndDispose(stream);
        } catch (const std::exception&) {
        }
        co_return false;
    }
    if (!self) co_return false;
    // From here the new stream is the call's microphone. The old one is kept in a local until the
    // end of the method, where its tracks are stopped.
    MediaStreamPtr old = std::exchange(_localStream, stream);
    _capturedMic = deviceId;
    // A failure to apply the settings is swallowed: the sender has already changed, and the
    // cryptor still has to be bound to it.
    try {
        co_await applyProcessingSettings();
    } catch (const std::exception&) {
    }
    if (!self) co_return false;
    co_await rebindSframeSenderTo(track);
    if (!self) co_return false;
    try {
        co_await stopTracksAndDispose(old);
    } catch (const std::exception&) {
    }
    if (!self) co_return true;
    voice(QStringLiteral("Mic switched live to ") + deviceId.value_or(QStringLiteral("default")));
    co_return true;
}

// Moves the frame encryption from the replaced sender to the one that carries the given track.
// Without an active key, a peer or a connection there is nothing to move.
QCoro::Task<void> VoiceService::rebindSframeSenderTo(MediaStreamTrackPtr track) {
    if (!_cryptor || !_cryptor->keyActive() || !_peerId || !_pc) co_return;
    QPointer<VoiceService> self(this);
    FrameCryptorService* cryptor = _cryptor.get();
    const QString peerId = *_peerId;
    try {
        co_await cryptor->disableSender(peerId);
        // The cryptor is compared with the one taken at the start, because a teardown or a
        // replaced connection during the await may have put another in its place or none.
        if (!self || _cryptor.get() != cryptor || !_pc) co_return;
        const auto senders = co_await _pc->getSenders();
        for (const auto& sender : senders) {
            // The sender is found by its track id in a fresh list; the others, such as one for the
            // camera, are passed over.
            if (!sender->track() || sender->track()->id() != track->id()) continue;
            if (!self || _cryptor.get() != cryptor) co_return;
            co_await cryptor->enableForSender(peerId, sender);
            break;
        }
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Mic switch: SFrame re-bind failed: ") + what(e));
    }
}

QCoro::Task<void> VoiceService::setAudioOutputDevice(std::optional<QString> deviceId) {
    audioOutputDeviceId = deviceId;
    // No device means only that the preference is cleared: the output in use is not changed during
    // the call.
    if (!deviceId) co_return;
    QPointer<VoiceService> self(this);
    try {
        co_await media::Helper::selectAudioOutput(*deviceId);
        if (self) voice(QStringLiteral("Audio output switched live to ") + *deviceId);
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Audio output switch failed: ") + what(e));
    }
    // Reached also after a failed output switch. With a microphone captured from a named device,
    // that device is selected again, so that the change of output does not leave the call on
    // another input.
    if (!self || !_localStream) co_return;
    if (!_capturedMic) {
        voice(QStringLiteral("Output switched with default input — no capture re-assert possible"));
        co_return;
    }
    try {
        co_await media::NativeAudioManagement::selectAudioInput(*_capturedMic);
        if (self) voice(QStringLiteral("Re-asserted audio input after output switch"));
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Input re-assert failed: ") + what(e));
    }
}

// The fallback is cleared first so that the engine's answer to the new setting decides it afresh.
// The switch is part of the capture constraints, so a running call needs a new capture of the same
// device, and the result is that of the recapture.
QCoro::Task<bool> VoiceService::updateNoiseSuppressAi(bool on) {
    QPointer<VoiceService> self(this);
    noiseSuppressAi = on;
    webrtcNsFallback = false;
    co_await syncNoiseSuppressAiEngine();
    if (!self) co_return false;
    voice(QStringLiteral("Updated AI noise suppression: ") + flag(on));
    if (!_pc || !_localStream) co_return false;
    co_return co_await recaptureMic(_capturedMic);
}

QCoro::Task<void> VoiceService::updateNoiseSuppressEngine(int engine) {
    noiseSuppressEngine = engine;
    // With the AI suppression off the engine number is only stored, and is handed over when the
    // suppression is next switched on.
    if (!noiseSuppressAi) co_return;
    QPointer<VoiceService> self(this);
    webrtcNsFallback = false;
    co_await syncNoiseSuppressAiEngine();
    if (self) voice(QStringLiteral("Updated AI-NS engine: %1").arg(engine));
}

// Checks after the fact whether the AI suppression really runs, and otherwise recaptures with the
// engine's standard suppression. Once the fallback is set, further calls return at once, until a
// change of the switch or the engine clears it. An unreadable or empty status changes nothing.
QCoro::Task<bool> VoiceService::reconcileNoiseSuppressAi() {
    if (!noiseSuppressAi || webrtcNsFallback) co_return false;
    QPointer<VoiceService> self(this);
    QVariantMap status;
    try {
        status = co_await media::NativeAudioManagement::getNoiseSuppressAiActive();
    } catch (const std::exception&) {
        co_return false;
    }
    if (!self) co_return false;
    voice(QStringLiteral("AI-NS reconcile status: ") + mapText(status));
    if (status.isEmpty() || !fallbackFor(status)) co_return false;
    webrtcNsFallback = true;
    voice(QStringLiteral("DFN cannot run here — falling back to WebRTC NS"));
    if (!_pc || !_localStream) co_return false;
    co_return co_await recaptureMic(_capturedMic);
}

// The engine takes switch, dynamic mode and strength in one call, so each of the three setters
// stores its own value and sends all of them. The microphone track stays the same and no
// renegotiation follows.
QCoro::Task<void> VoiceService::updateVoiceEnhance(bool on) {
    voiceEnhance = on;
    QPointer<VoiceService> self(this);
    co_await media::NativeAudioManagement::setVoiceEnhance(voiceEnhance, voiceEnhanceDynamic,
                                                           voiceEnhanceMakeupDb);
    if (self) voice(QStringLiteral("Updated voice enhance: ") + flag(on));
}

QCoro::Task<void> VoiceService::updateVoiceEnhanceStrength(double makeupDb) {
    voiceEnhanceMakeupDb = makeupDb;
    QPointer<VoiceService> self(this);
    co_await media::NativeAudioManagement::setVoiceEnhance(voiceEnhance, voiceEnhanceDynamic,
                                                           voiceEnhanceMakeupDb);
    if (self)
        voice(QStringLiteral("Updated voice enhance strength: %1dB").arg(QString::number(makeupDb, 'f', 1)));
}

QCoro::Task<void> VoiceService::updateVoiceEnhanceDynamic(bool on) {
    voiceEnhanceDynamic = on;
    QPointer<VoiceService> self(this);
    co_await media::NativeAudioManagement::setVoiceEnhance(voiceEnhance, voiceEnhanceDynamic,
                                                           voiceEnhanceMakeupDb);
    if (self) voice(QStringLiteral("Updated voice enhance dynamic: ") + flag(on));
}

QCoro::Task<void> VoiceService::updateMicGain(double gain) {
    micGain = gain;
    QPointer<VoiceService> self(this);
    co_await media::NativeAudioManagement::setCaptureGain(gain);
    if (self) voice(QStringLiteral("Updated capture gain: ") + QString::number(gain, 'f', 2));
}

// Mutes twice: on the track that is sent and in the engine's capture. Without a captured
// microphone, or when the state is already the wanted one, nothing happens, and the state is not
// stored either.
void VoiceService::setMuted(bool muted) {
    if (!_localStream || _localStream->audioTracks().isEmpty() || muted == _muted) return;
    _muted = muted;
    _localStream->audioTracks().first()->setEnabled(!muted);
    // The task is passed by value into the coroutine's own frame, so it lives until it has
    // finished although nobody waits for it. A failure is dropped here; the disabled track already
    // keeps the sound from being sent.
    [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (...) {
        }
    }(media::NativeAudioManagement::setCaptureMuted(muted));
    voice(QStringLiteral("Mute set: ") + flag(muted));
}

// ---- speaking ----

void VoiceService::startVad() {
    _vadTimer = std::make_unique<QTimer>();
    _vadTimer->setInterval(kSpeakingPollMs);
    connect(_vadTimer.get(), &QTimer::timeout, this,
            [this] { startDetached(pollSpeaking(), kLog(u"speaking poll failed: ")); });
    _vadTimer->start();
}

// Drops the timer, whose presence is the sign that the poll runs, and the stored energies, so a
// later start does not compare with old readings. The owner is told of silence only if one side
// was last reported as speaking.
void VoiceService::stopVad() {
    _vadTimer.reset();
    _energyMemory.clear();
    _detector.reset();
    if (_lastLocalSpeaking || _lastRemoteSpeaking) {
        _lastLocalSpeaking = false;
        _lastRemoteSpeaking = false;
        if (onSpeakingChanged) onSpeakingChanged(false, false);
    }
}

QCoro::Task<void> VoiceService::pollSpeaking() {
    if (!_pc) co_return;
    QPointer<VoiceService> self(this);
    const bool muted = _muted;
    // The detector is asked first for this side's speech. The connection's statistics always
    // decide for the other side, but for this side only stand in while the detector has never seen
    // a native level.
    bool local = co_await _detector.poll(muted);
    if (!self || !_pc) co_return;
    bool remote = false;
    try {
        const auto stats = co_await _pc->getStats();
        if (!self) co_return;
        logVadStatsOnce(stats);
        for (const auto& entry : stats) {
            const bool audio =
                entry.values.value(QStringLiteral("kind")).toString() == QLatin1String("audio");
            if (entry.type == QLatin1String("inbound-rtp") && audio)
                remote = detectSpeech(entry.values, QStringLiteral("in-remote"), _energyMemory);
            if (!_detector.nativeLevelSeen() && !local && !_muted && audio &&
                (entry.type == QLatin1String("media-source") || entry.type == QLatin1String("outbound-rtp")))
                local = detectSpeech(entry.values, QStringLiteral("out-local"), _energyMemory);
        }
    } catch (const std::exception&) {
        // Failed statistics count as silence of the other side, while the detector's answer for
        // this side is kept.
        if (!self) co_return;
        remote = false;
    }
    // Tested again because the user may have muted during the awaits above, after the detector was
    // asked.
    if (_muted) local = false;
    // Only changes are reported. If this side starts to speak, the first poll calls back with true
    // and false, and the following polls stay silent until one of the two values differs.
    if (local != _lastLocalSpeaking || remote != _lastRemoteSpeaking) {
        _lastLocalSpeaking = local;
        _lastRemoteSpeaking = remote;
        if (onSpeakingChanged) onSpeakingChanged(local, remote);
    }
}

void VoiceService::logVadStatsOnce(const QList<media::StatsEntry>& stats) {
    if (_vadStatsLogged) return;
    // Set before the entries are looked at, so a first reading without audio also uses up the one
    // log line.
    _vadStatsLogged = true;
    QStringList parts;
    for (const auto& entry : stats) {
        if (entry.values.value(QStringLiteral("kind")).toString() != QLatin1String("audio")) continue;
        if (entry.type != QLatin1String("media-source") && entry.type != QLatin1String("outbound-rtp") &&
            entry.type != QLatin1String("inbound-rtp"))
            continue;
        const auto value = [&](const QString& key) {
            // A missing key is written as null, which keeps it apart from a level that is present
            // and zero.
            const auto it = entry.values.constFind(key);
            return it == entry.values.constEnd() ? QStringLiteral("null") : it->toString();
        };
        parts << QStringLiteral("%1: audioLevel=%2 totalAudioEnergy=%3 keys=%4")
                     .arg(entry.type, value(QStringLiteral("audioLevel")),
                          value(QStringLiteral("totalAudioEnergy")),
                          entry.values.keys().join(QLatin1Char(',')));
    }
    writeLog(logs::vadDiag() +
             (parts.isEmpty() ? QStringLiteral("no audio reports") : parts.join(QStringLiteral(" | "))));
}

QCoro::Task<void> VoiceService::setRemoteAudioVolume(double volume) {
    if (!_pc) co_return;
    QPointer<VoiceService> self(this);
    const auto receivers = co_await _pc->getReceivers();
    if (!self) co_return;
    for (const auto& receiver : receivers) {
        if (!isAudio(receiver.track)) continue;
        co_await setRemoteTrackVolume(receiver.track, volume);
        if (self) voice(QStringLiteral("Remote audio volume set to ") + QString::number(volume, 'f', 2));
        // Stops after the first audio receiver; later ones keep their volume.
        co_return;
    }
}

QCoro::Task<QStringList> VoiceService::getRemoteAudioTrackIds() {
    if (!_pc) co_return QStringList();
    const auto receivers = co_await _pc->getReceivers();
    QStringList ids;
    for (const auto& receiver : receivers)
        if (isAudio(receiver.track) && !receiver.track->id().isEmpty()) ids << receiver.track->id();
    // Only local values are used after the await, so no test for a destroyed service is needed.
    // Tracks without an id are left out.
    co_return ids;
}

}  // namespace tarvex
