/*
 * Fills the callbacks of the voice channel's share with closures over the core's API, the media
 * engine and the application's providers, then creates the node's forwarder and attaches it to the
 * share. The closures look up the channel session and the provider states when they are called,
 * not when they are wired, so a change of channel or setting needs no new wiring. Calls that
 * depend on the session answer with an empty or negative result while there is none. Core calls
 * are either awaited by the share or started detached with their failures logged.
 */
#include "vc_share_wiring.h"

#include <QPointer>

#include "binding/media_stream_track_native.h"
#include "binding/native_audio_management.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/rtc_rtp_receiver_native.h"
#include "binding/rtc_rtp_sender_native.h"
#include "bridge/api/network.h"
#include "app/models/screen_displays.h"
#include "app/providers/app_state.h"
#include "app/providers/calls/call_share_wiring.h"
#include "app/detached_task.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/media/screen_share/screen_share_service.h"
#include "app/media/screen_share/share_leg_seal.h"
#include "app/services/sound_service.h"
#include "app/media/voice_channels/share_forwarder.h"
#include "app/media/voice_channels/voice_channel_service.h"
#include "vc_share_forwarding.h"
#include "vc_screen_share.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

VoiceChannelService* sessionOf(VoiceChannelNotifier& vc) {
    // Null both when no channel session exists and when the session is of another class, so
    // callers have to check the result.
    return dynamic_cast<VoiceChannelService*>(vc.session());
}

// "direct" when neither end of the selected candidate pair is a relay, "relay" otherwise, "" when
// the connection or its pair is unknown.
QCoro::Task<QString> probeRouteOf(VoiceChannelNotifier* vc, QString peerId) {
    // The session and its connection are used only up to the first await; after it the coroutine
    // works on its own copy of the statistics, so a channel left meanwhile does no harm here.
    VoiceChannelService* session = sessionOf(*vc);
    media::RTCPeerConnectionNative* pc = session ? session->pcFor(peerId) : nullptr;
    if (!pc) co_return QString();
    const auto stats = co_await pc->getStats();
    const media::StatsEntry* pair = nullptr;
    // The first succeeded pair is a fallback that a nominated one replaces. With A succeeded and B
    // succeeded and nominated, B wins in either order: after A it takes its place, and before A it
    // stays because A is not nominated.
    for (const auto& e : stats)
        if (e.type == QLatin1String("candidate-pair") &&
            e.values.value(QStringLiteral("state")).toString() == QLatin1String("succeeded") &&
            (!pair || e.values.value(QStringLiteral("nominated")).toBool()))
            pair = &e;
    if (!pair) co_return QString();
    const QString local = pair->values.value(QStringLiteral("localCandidateId")).toString();
    const QString remote = pair->values.value(QStringLiteral("remoteCandidateId")).toString();
    // The pair names its two candidates only by id, so their types have to be found in a second
    // pass over the same report. One relayed end is enough for "relay".
    for (const auto& e : stats)
        if ((e.id == local || e.id == remote) &&
            e.values.value(QStringLiteral("candidateType")).toString() == QLatin1String("relay"))
            co_return QStringLiteral("relay");
    co_return QStringLiteral("direct");
}

QPointer<FrameCryptorService> cryptorsOf(VoiceChannelNotifier& vc) {
    VoiceChannelService* session = sessionOf(vc);
    return session ? session->frameCryptorService() : nullptr;
}

// The session's cryptors may go (the channel left) while the leg is sealed; the leg stays while
// its cryptors are made.
QCoro::Task<bool> sealLegOf(VoiceChannelNotifier* vc, ScreenShareLeg* leg, QString participant, bool sender) {
    QPointer<FrameCryptorService> cryptors = cryptorsOf(*vc);
    // Without an active key the leg is left unsealed and the caller gets false, which it can tell
    // from a finished seal only by trying again later.
    if (!cryptors || !cryptors->keyActive()) {
        logs::vc.debug() << "No SFrame key yet — share leg waits for it (peer=" + participant.mid(7) + ")";
        co_return false;
    }
    co_return co_await sealShareLeg(cryptors, leg->connection(), participant, sender);
}

// For core calls whose result is not needed: it accepts a task of any result type, returns at once
// and leaves only a log line if the call fails.
template <typename T>
void quietly(QCoro::Task<T> task) {
    startDetached(std::move(task), logs::vc(u"core call failed: "));
}

}  // namespace

// The closures keep plain pointers and references to the application, the channel notifier and the
// share, so these have to live for as long as the share can call them.
void wireVoiceChannelScreenShare(AppState& app) {
    VoiceChannelNotifier& vc = app.voiceChannelProvider();
    VcScreenShare& share = vc.screenShare();
    share.makeLeg = [](QVariantMap ice, bool forwarderLeg) -> std::unique_ptr<ScreenShareLeg> {
        return std::make_unique<ScreenShareService>(std::move(ice), forwarderLeg);
    };
    share.capture = &captureDesktop;
    share.makePreview = &previewOf;
    share.releaseStream = &stopAndDispose;
    // A stream without a video track counts as ended, and so does one whose first video track is
    // muted; further tracks are not looked at.
    share.trackEnded = [](const media::MediaStreamPtr& stream) {
        const auto& tracks = stream->videoTracks();
        return tracks.isEmpty() || tracks.first()->muted();
    };
    share.joinForwarderRoom = [](QString forwarder) -> QCoro::Task<void> {
        co_await api::joinForwarderRoom(forwarder.toStdString());
    };
    share.leaveForwarderRoom = [](const QString& forwarder) {
        quietly(api::leaveForwarderRoom(forwarder.toStdString()));
    };
    share.setForwarderExpectation = [](const QString& sharer, bool expect) {
        quietly(api::setForwarderExpectation(sharer.toStdString(), "screen", expect));
    };
    share.setForwarderFeed = [](const QString& origin, const QString& kind, const QString& stream,
                                const QString& forwarder, bool active) {
        quietly(api::setForwarderFeed(origin.toStdString(), kind.toStdString(), stream.toStdString(),
                                      forwarder.toStdString(), active));
    };
    // This node's forwarder lives as long as the holder; signals to other nodes go through the core.
    auto* forwarder = new ShareForwarder(&vc);
    forwarder->legIceConfiguration = [s = &share] { return s->forwarderLegIceConfiguration(); };
    // Has to come after `setForwarderFeed` is assigned above, because attaching wraps the callback
    // it finds there. Assigning it later would replace the wrapper, and feeds would no longer
    // reach the local forwarder.
    attachShareForwarder(
        share, *forwarder, [v = &vc] { return v->localPeerId(); },
        [](QString forwarder, QString type, QString payload) -> QCoro::Task<void> {
            co_await api::forwarderSendSignal(forwarder.toStdString(), type.toStdString(),
                                              payload.toStdString());
        });
    share.localDevicePeerId = []() -> QCoro::Task<std::optional<QString>> {
        const auto id = co_await api::getLocalDevicePeerId();
        // A missing id stays distinct from an empty string, so the share can tell that the core
        // has none.
        if (!id) co_return std::nullopt;
        co_return QString::fromStdString(*id);
    };
    share.forwarderInfo = [&app] { return app.forwarderInfoProvider().state(); };
    share.dmCallSharing = [&app] { return app.callProvider().state().isScreenSharing; };
    share.peerForwarding = [&app] { return app.peerForwardingProvider().state(); };
    share.largestDisplay = [] { return largestDisplayResolution(); };
    share.probeRoute = [v = &vc](QString peerId) { return probeRouteOf(v, std::move(peerId)); };
    share.remoteAudioTrackIds = [v = &vc]() -> QCoro::Task<QStringList> {
        VoiceChannelService* session = sessionOf(*v);
        if (!session) co_return QStringList();
        co_return co_await session->remoteAudioTrackIds();
    };
    share.voiceRedirectStart = [](QStringList ids) {
        return media::NativeAudioManagement::voiceRedirectStart(ids);
    };
    share.voiceRedirectStop = [] { return media::NativeAudioManagement::voiceRedirectStop(); };
    share.sealLeg = [v = &vc](ScreenShareLeg* leg, QString participant, bool sender) {
        return sealLegOf(v, leg, std::move(participant), sender);
    };
    share.unsealLeg = [v = &vc](QString participant, bool sender) {
        return unsealShareLeg(cryptorsOf(*v), std::move(participant), sender);
    };
    share.hasPeerChannel = [&app](const QString& peerId) {
        return app.webRtcProvider().service().hasPeerChannel(peerId);
    };
    share.sendScreenAudio = [&app](const QString& peerId, const QByteArray& packet) {
        app.webRtcProvider().service().sendScreenAudio(peerId, packet);
    };
    // Three cases fall back to nullopt: the provider has no value, the value is unset, or it is an
    // empty string. The share therefore receives either a non-empty device id or nothing.
    share.audioOutputDevice = [&app]() -> std::optional<QString> {
        const auto id = app.audioOutputDeviceProvider().valueOr(std::nullopt);
        if (!id || id->empty()) return std::nullopt;
        return QString::fromStdString(*id);
    };
    share.streamSound = [](bool started) {
        SoundService::instance().play(started ? TarvexSound::joinStream : TarvexSound::leaveStream);
    };
}

}  // namespace tarvex
