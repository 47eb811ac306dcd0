// Streams, tracks and the RTP objects' methods: local streams, enabling and ending tracks, sender
// parameters, codec preferences, stopping transceivers and the sender capabilities.

#include "tarvex/media/engine/engine_lookup.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/local_track.h"
#include "tarvex/media/engine/method_table.h"
#include "tarvex/media/engine/peer_connection.h"

namespace tarvex::media {

namespace {

// Remote tracks are looked up through the connections, which are asked one after another; the
// first that knows the id ends the search. Null means that none does, and the caller decides
// whether that is a failure.
std::shared_ptr<RemoteTrack> findRemoteTrack(EngineCall& call, const QString& trackId) {
    for (const auto& pc : call.objects().peerConnections()) {
        if (auto track = pc->remoteTrack(trackId)) return track;
    }
    return nullptr;
}

// Every kind other than "audio" gets the video answer, so the caller has to check the kind first:
// "data" would come back with VP8.
QVariantMap capabilities(const QString& kind) {
    QVariantList codecs;
    if (kind == QLatin1String("audio")) {
        // Opus is always announced over RTP as 48000 Hz with two channels, even when the sound
        // itself is mono.
        codecs.append(
            QVariantMap{{QStringLiteral("mimeType"), QStringLiteral("audio/opus")},
                        {QStringLiteral("clockRate"), 48000},
                        {QStringLiteral("channels"), 2},
                        {QStringLiteral("sdpFmtpLine"), QStringLiteral("minptime=10;useinbandfec=1")}});
    } else {
        // RTP video time stamps run at 90 kHz: at 30 frames a second, each frame advances them by
        // 3000.
        codecs.append(QVariantMap{{QStringLiteral("mimeType"), QStringLiteral("video/VP8")},
                                  {QStringLiteral("clockRate"), 90000}});
    }
    return {{QStringLiteral("codecs"), codecs},
            {QStringLiteral("headerExtensions"), QVariantList{}},
            {QStringLiteral("fecMechanisms"), QVariantList{}}};
}

}  // namespace

void registerRtpMethods(MethodTable& table) {
    table.add(QStringLiteral("createLocalMediaStream"), [](EngineCall& call) -> QVariant {
        LocalStream stream{newEngineId(), {}};
        // The id is copied out before the stream is moved into the registry, since the answer
        // still needs it afterwards.
        const QString id = stream.id;
        call.objects().addStream(std::move(stream));
        return QVariantMap{{QStringLiteral("streamId"), id}};
    });
    table.add(QStringLiteral("mediaStreamAddTrack"), [](EngineCall& call) -> QVariant {
        const QString streamId = call.requireString(QStringLiteral("streamId"));
        const QString trackId = call.requireString(QStringLiteral("trackId"));
        // The track is checked before the stream, so when both ids are unknown the failure names
        // the track and no stream has been touched.
        if (!call.objects().localTrack(trackId) && !findRemoteTrack(call, trackId)) {
            failUnknownObject(QStringLiteral("track"), trackId);
        }
        // The track is known to exist by now, so a refusal here is reported as an unknown stream.
        if (!call.objects().addTrackToStream(streamId, trackId))
            failUnknownObject(QStringLiteral("stream"), streamId);
        return {};
    });
    table.add(QStringLiteral("streamDispose"), [](EngineCall& call) -> QVariant {
        const QString streamId = call.requireString(QStringLiteral("streamId"));
        if (!call.objects().removeStream(streamId)) failUnknownObject(QStringLiteral("stream"), streamId);
        return {};
    });
    table.add(QStringLiteral("trackDispose"), [](EngineCall& call) -> QVariant {
        const QString trackId = call.requireString(QStringLiteral("trackId"));
        // Local tracks are tried first; the remote lookup runs only when no local one was taken,
        // and serves just to tell a remote id from an unknown one.
        if (auto track = call.objects().takeLocalTrack(trackId)) {
            track->stop();
        } else if (!findRemoteTrack(call, trackId)) {
            // A remote track ends with its connection; disposing of it changes nothing.
            failUnknownObject(QStringLiteral("track"), trackId);
        }
        return {};
    });
    table.add(QStringLiteral("mediaStreamTrackSetEnable"), [](EngineCall& call) -> QVariant {
        const QString trackId = call.requireString(QStringLiteral("trackId"));
        const QVariant enabled = call.args().value(QStringLiteral("enabled"));
        // The type is tested strictly because toBool() would convert: a missing member (an invalid
        // QVariant), the number 1 and the text "true" all fail here.
        if (enabled.typeId() != QMetaType::Bool)
            failBadArguments(call.method(), QStringLiteral("\"enabled\" must be a boolean"));
        if (auto track = call.objects().localTrack(trackId)) {
            track->setEnabled(enabled.toBool());
            return {};
        }
        // The first connection that accepts the id ends the call.
        for (const auto& pc : call.objects().peerConnections()) {
            if (pc->setRemoteTrackEnabled(trackId, enabled.toBool())) return {};
        }
        // This does not return, so the handler needs no answer after it.
        failUnknownObject(QStringLiteral("track"), trackId);
    });
    table.add(QStringLiteral("rtpSenderSetParameters"), [](EngineCall& call) -> QVariant {
        auto pc = requirePeerConnection(call);
        const bool ok = pc->setSenderParameters(call.requireString(QStringLiteral("rtpSenderId")),
                                                call.requireMap(QStringLiteral("parameters")));
        // A refusal by the connection is answered as "result" false, not as a failed call.
        return QVariantMap{{QStringLiteral("result"), ok}};
    });
    table.add(QStringLiteral("setCodecPreferences"), [](EngineCall& call) -> QVariant {
        auto pc = requirePeerConnection(call);
        // The codecs are read as optional, so a call without them still reaches the connection.
        pc->setCodecPreferences(call.requireString(QStringLiteral("transceiverId")),
                                call.optionalList(QStringLiteral("codecs")));
        return {};
    });
    table.add(QStringLiteral("rtpTransceiverStop"), [](EngineCall& call) -> QVariant {
        // The connection is resolved before the argument is read, so an unknown connection is
        // reported ahead of a missing "transceiverId".
        requirePeerConnection(call)->stopTransceiver(call.requireString(QStringLiteral("transceiverId")));
        return {};
    });
    // Needs no connection: the answer depends on the kind alone.
    table.add(QStringLiteral("getRtpSenderCapabilities"), [](EngineCall& call) -> QVariant {
        const QString kind = call.requireString(QStringLiteral("kind"));
        if (kind != QLatin1String("audio") && kind != QLatin1String("video")) {
            failBadArguments(call.method(), QStringLiteral("unknown kind \"%1\"").arg(kind));
        }
        return capabilities(kind);
    });
}

}  // namespace tarvex::media
