/*
 * Connects the call's screen share to the running application by filling the function seams that
 * `CallScreenShare` declares. The share's control flow stays in that class, which calls these
 * functions for ICE settings, legs, capture, preview, packet sending, frame encryption and sounds.
 * Screen-audio packets come the other way, from the data channel to the call's share and the voice
 * channel's. A set of state observers also keeps the process-wide `ShareAudioLevel` current. The
 * stored lambdas hold references to the app and the call, so both must outlive them.
 */
#include "call_share_wiring.h"

#include <QDebug>
#include <QPointer>

#include "binding/desktop_capturer_native.h"
#include "binding/media_device_native.h"
#include "binding/media_stream_track_native.h"
#include "binding/native_audio_management.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/rtc_rtp_receiver_native.h"
#include "binding/rtc_rtp_sender_native.h"
#include "binding/video/rtc_video_renderer.h"
#include "binding/web_rtc.h"
#include "app/models/screen_displays.h"
#include "app/providers/app_state.h"
#include "app/providers/calls/voice_call_media.h"
#include "app/providers/voice/vc_screen_share.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/media/screen_share/share_leg_seal.h"
#include "app/media/screen_share/screen_share_service.h"
#include "app/media/screen_share/share_audio_level.h"
#include "app/services/sound_service.h"
#include "app/media/calls/voice_service.h"

namespace tarvex {

QCoro::Task<media::MediaStreamPtr> captureDesktop(QString sourceId, int width, int height, int fps) {
    // For an id that is not a portal's, the source list is requested first and its result dropped;
    // the call matters only for having run before the capture.
    if (!media::DesktopCaptureSupport::isPortalSourceId(sourceId))
        co_await media::DesktopCapturerNative::instance().getSources();
    // A pick of 1920x1080 at 30 gives `mandatory` {frameRate 30.0, width 1920, height 1080} and
    // the source id under `deviceId.exact`. Audio is off because the share's sound travels apart
    // from this stream, through `sendScreenAudio`.
    const QVariantMap constraints{
        {QStringLiteral("video"),
         QVariantMap{{QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), sourceId}}},
                     {QStringLiteral("mandatory"), QVariantMap{{QStringLiteral("frameRate"), double(fps)},
                                                               {QStringLiteral("width"), width},
                                                               {QStringLiteral("height"), height}}}}},
        {QStringLiteral("audio"), false}};
    co_return co_await media::MediaDeviceNative::instance().getDisplayMedia(constraints);
}

// The renderer receives only the stream's id and owner tag, not the pointer, so the caller keeps
// its own hold on the stream while the preview is shown. Initialisation is awaited before the
// source is set; if it throws, the half-made renderer is destroyed with its owner.
QCoro::Task<std::unique_ptr<media::RTCVideoRenderer>> previewOf(media::MediaStreamPtr stream) {
    auto renderer =
        std::make_unique<media::RTCVideoRenderer>(&media::WebRTC::invokeMethod, media::WebRTC::channels());
    co_await renderer->initialize();
    renderer->setSrcObject(media::RendererStream{stream->streamId(), stream->ownerTag()});
    co_return renderer;
}

// A null stream is a no-op. A track that fails to stop is passed over so that the remaining tracks
// still stop and the stream is still disposed; a failure of the disposal itself reaches the
// caller.
QCoro::Task<void> stopAndDispose(media::MediaStreamPtr stream) {
    if (!stream) co_return;
    for (const auto& track : stream->getTracks()) {
        try {
            co_await track->stop();
        } catch (...) {
        }
    }
    co_await stream->dispose();
}

namespace {

// Null when the call has no voice service or one that is not a `VoiceCallMedia`; each caller has
// to handle that.
VoiceService* voiceOf(CallNotifier& call) {
    auto* media = dynamic_cast<VoiceCallMedia*>(call.voiceService());
    return media ? &media->service() : nullptr;
}

// Returns normally only once the leg is sealed. A missing connection, an inactive key or a refused
// seal throws, so the caller can't mistake an unencrypted leg for a ready one. Peer `abc` gives
// the participant `screen:abc` in both directions; `sender` tells them apart.
QCoro::Task<void> encryptShare(CallNotifier* call, media::RTCPeerConnectionNative* pc, QString peerId,
                               bool sender) {
    VoiceService* voice = voiceOf(*call);
    // The call may end (and its encryption go) while the connection is asked for its senders.
    QPointer<FrameCryptorService> cryptor = voice ? voice->frameCryptor() : nullptr;
    if (!pc) throw std::runtime_error("the share has no connection to seal");
    if (!cryptor || !cryptor->keyActive()) throw std::runtime_error("the call has no active frame key");
    const QString participant = QStringLiteral("screen:") + peerId;
    // The call holds one leg each way: cryptors of this direction are a closed leg's, which would
    // keep the new leg from getting its own.
    co_await unsealShareLeg(cryptor, participant, sender);
    const bool sealed = co_await sealShareLeg(cryptor, pc, participant, sender);
    if (!sealed) throw std::runtime_error("the call's frame encryption ended");
}

// The share sound's level follows the user's values (taken when a call becomes active or a voice
// channel is joined, and whenever they change; the volume panel also sets them while its slider
// moves), the deafen of the live call or joined channel and anyone's speech in either.
void wireShareAudioLevel(AppState& app) {
    CallNotifier& call = app.callProvider();
    VoiceChannelNotifier& vc = app.voiceChannelProvider();
    // Until a preference has a value, the level is 100 percent and ducking is on.
    const auto applySettings = [&app] {
        ShareAudioLevel::setVolumePercent(app.shareAudioVolumeProvider().valueOr(100.0));
        ShareAudioLevel::setDuckEnabled(app.shareAudioDuckProvider().valueOr(true));
    };
    // The call's flag counts in every status but idle, so one left set on an idle call doesn't
    // silence a share in a joined channel that isn't deafened.
    const auto applyDeafen = [&call, &vc] {
        const CallState& c = call.state();
        const VoiceChannelState& v = vc.state();
        ShareAudioLevel::setDeafened((c.status != CallStatus::idle && c.isDeafened) ||
                                     (v.isJoined() && v.isDeafened));
    };
    const auto applySpeaking = [&app] {
        const CallSpeaking& s = app.callSpeakingProvider().state();
        ShareAudioLevel::setSpeaking(s.local || s.remote || !app.vcSpeakingProvider().state().isEmpty() ||
                                     app.vcLocalSpeakingProvider().state());
    };
    // Shared, so that copies of the observer see one flag. Going from ringing to active applies
    // the settings once; a later change within the active call, such as a deafen, only reruns
    // `applyDeafen`.
    auto wasActive = std::make_shared<bool>(false);
    call.observe(&call, [applySettings, applyDeafen, wasActive](const CallState& st) {
        const bool active = st.status == CallStatus::active;
        if (active && !*wasActive) applySettings();
        *wasActive = active;
        applyDeafen();
    });
    auto wasJoined = std::make_shared<bool>(false);
    vc.observe(&vc, [applySettings, applyDeafen, wasJoined](const VoiceChannelState& st) {
        if (st.isJoined() && !*wasJoined) applySettings();
        *wasJoined = st.isJoined();
        applyDeafen();
    });
    app.shareAudioVolumeProvider().observe(&call, [applySettings](const auto&) { applySettings(); });
    app.shareAudioDuckProvider().observe(&call, [applySettings](const auto&) { applySettings(); });
    app.callSpeakingProvider().observe(&call, [applySpeaking](const CallSpeaking&) { applySpeaking(); });
    app.vcSpeakingProvider().observe(&vc, [applySpeaking](const PeerSet&) { applySpeaking(); });
    app.vcLocalSpeakingProvider().observe(&vc, [applySpeaking](bool) { applySpeaking(); });
}

}  // namespace

// Must run before a share starts: several seams, `makeLeg` and `capture` among them, are empty
// until filled here, and calling an empty `std::function` throws.
void wireCallScreenShare(AppState& app) {
    CallNotifier& call = app.callProvider();
    CallScreenShare& share = call.screenShare();
    // Read at each request, so a new leg gets the configuration current at that moment.
    share.iceConfiguration = [&app] { return app.iceConfigProvider().state(); };
    share.makeLeg = [](QVariantMap ice) -> std::unique_ptr<ScreenShareLeg> {
        auto leg = std::make_unique<ScreenShareService>(std::move(ice));
        leg->log = [](const QString& line) { qInfo().noquote() << line; };
        return leg;
    };
    share.capture = &captureDesktop;
    share.makePreview = &previewOf;
    share.releaseStream = &stopAndDispose;
    share.largestDisplay = [] { return largestDisplayResolution(); };
    share.hasPeerChannel = [&app](const QString& peerId) {
        return app.webRtcProvider().service().hasPeerChannel(peerId);
    };
    share.connectToPeer = [&app](QString peerId) { return app.webRtcProvider().ensureConnection(peerId); };
    share.sendScreenAudio = [&app](const QString& peerId, const QByteArray& packet) {
        app.webRtcProvider().service().sendScreenAudio(peerId, packet);
    };
    share.remoteAudioTrackIds = [&call]() -> QCoro::Task<QStringList> {
        VoiceService* voice = voiceOf(call);
        if (!voice) co_return QStringList();
        co_return co_await voice->getRemoteAudioTrackIds();
    };
    share.voiceRedirectStart = [](QStringList ids) {
        return media::NativeAudioManagement::voiceRedirectStart(ids);
    };
    share.voiceRedirectStop = [] { return media::NativeAudioManagement::voiceRedirectStop(); };
    share.enableFrameEncryption = [&call](media::RTCPeerConnectionNative* pc, QString peerId, bool sender) {
        return encryptShare(&call, pc, std::move(peerId), sender);
    };
    // An unset preference, an absent id and an empty id all become `nullopt`, leaving one form for
    // no chosen device.
    share.audioOutputDevice = [&app]() -> std::optional<QString> {
        const auto id = app.audioOutputDeviceProvider().valueOr(std::nullopt);
        if (!id || id->empty()) return std::nullopt;
        return QString::fromStdString(*id);
    };
    share.streamSound = [](bool started) {
        SoundService::instance().play(started ? TarvexSound::joinStream : TarvexSound::leaveStream);
    };
    // Only the call's own flag, whereas the level set by `applyDeafen` also follows the joined
    // voice channel.
    share.deafened = [&call] { return call.state().isDeafened; };
    // Both shares are offered every packet and the choice is left to them. The call's share
    // expects an identity, so the peer id is translated first; the voice channel's gets the peer
    // id as it came.
    app.webRtcProvider().onScreenAudioPacket = [&app, &call](const QString& peerId,
                                                             const QByteArray& packet) {
        call.screenShare().handleScreenAudioPacket(app.peerDirectory().identityOf(peerId), packet);
        app.voiceChannelProvider().screenShare().handleScreenAudioPacket(peerId, packet);
    };

    wireShareAudioLevel(app);
}

}  // namespace tarvex
