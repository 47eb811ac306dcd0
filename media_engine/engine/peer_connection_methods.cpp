// The peer connection's methods: creation with its configuration, descriptions, candidates,
// tracks and transceivers, statistics, close and dispose.

#include "tarvex/media/engine/engine_lookup.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/forwarded_audio_track.h"
#include "tarvex/media/engine/forwarded_encoded_track.h"
#include "tarvex/media/engine/local_track.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine/method_table.h"
#include "tarvex/media/engine/peer_connection.h"

#include <QUrl>

namespace tarvex::media {

namespace {

QStringList urlsOf(const QVariant& urls) {
    if (urls.typeId() == QMetaType::QString) return {urls.toString()};
    QStringList out;
    for (const QVariant& url : urls.toList()) out.append(url.toString());
    return out;
}

// Whether the "host:port" (or "user:credential@host:port") address lies in the reserved ".invalid"
// domain, whose names never resolve: such servers are left out, so nothing is looked up for them.
bool neverResolvingServer(const QString& address) {
    const QString host = address.section(QLatin1Char('@'), -1).section(QLatin1Char(':'), 0, 0).toLower();
    return host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"));
}

// "stun:host:port" -> "stun://host:port"; "turn:host:port?transport=udp" with its user and
// credential -> "turn://user:credential@host:port" (both percent-encoded).
PeerConnectionConfig readConfiguration(const QString& method, const QVariantMap& configuration,
                                       bool loopbackOnly) {
    PeerConnectionConfig config;
    config.loopbackOnly = configuration.value(QStringLiteral("iceLoopbackOnly"), loopbackOnly).toBool();
    const QVariant servers = configuration.value(QStringLiteral("iceServers"));
    if (servers.isValid() && !servers.isNull() && servers.typeId() != QMetaType::QVariantList) {
        failBadArguments(method, QStringLiteral("\"iceServers\" must be a list"));
    }
    for (const QVariant& entry : servers.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            failBadArguments(method, QStringLiteral("an ICE server must be a map"));
        const QVariantMap server = entry.toMap();
        for (QString url : urlsOf(server.value(QStringLiteral("urls")))) {
            const QString scheme = url.section(QLatin1Char(':'), 0, 0).toLower();
            QString rest = url.section(QLatin1Char(':'), 1);
            if (rest.startsWith(QLatin1String("//"))) rest = rest.mid(2);
            rest = rest.section(QLatin1Char('?'), 0, 0);
            if (rest.isEmpty()) failBadArguments(method, QStringLiteral("an ICE server address is empty"));
            if (neverResolvingServer(rest)) continue;
            if (scheme == QLatin1String("stun") || scheme == QLatin1String("stuns")) {
                if (config.stunServer.isEmpty()) config.stunServer = QStringLiteral("stun://") + rest;
            } else if (scheme == QLatin1String("turn") || scheme == QLatin1String("turns")) {
                const QString user = QString::fromLatin1(
                    QUrl::toPercentEncoding(server.value(QStringLiteral("username")).toString()));
                const QString credential = QString::fromLatin1(
                    QUrl::toPercentEncoding(server.value(QStringLiteral("credential")).toString()));
                config.turnServers.append(scheme + QStringLiteral("://") + user + QLatin1Char(':') +
                                          credential + QLatin1Char('@') + rest);
            } else {
                failBadArguments(method, QStringLiteral("unknown ICE server scheme \"%1\"").arg(scheme));
            }
        }
    }
    const QString policy =
        configuration.value(QStringLiteral("iceTransportPolicy"), QStringLiteral("all")).toString();
    if (policy != QLatin1String("all") && policy != QLatin1String("relay")) {
        failBadArguments(method, QStringLiteral("unknown iceTransportPolicy \"%1\"").arg(policy));
    }
    config.relayOnly = policy == QLatin1String("relay");
    const QString encryption =
        configuration.value(QStringLiteral("frameEncryption"), QStringLiteral("optional")).toString();
    if (encryption != QLatin1String("optional") && encryption != QLatin1String("required")) {
        failBadArguments(method, QStringLiteral("unknown frameEncryption \"%1\"").arg(encryption));
    }
    config.frameEncryptionRequired = encryption == QLatin1String("required");
    return config;
}

QVariantMap requireDescription(EngineCall& call) {
    const QVariantMap description = call.requireMap(QStringLiteral("description"));
    mapString(call.method(), description, QStringLiteral("sdp"));
    mapString(call.method(), description, QStringLiteral("type"));
    return description;
}

QStringList stringList(const QVariantList& list) {
    QStringList out;
    for (const QVariant& v : list) out.append(v.toString());
    return out;
}

std::shared_ptr<LocalTrack> requireLocalTrack(EngineCall& call) {
    const QString trackId = call.requireString(QStringLiteral("trackId"));
    auto track = call.objects().localTrack(trackId);
    if (!track) failUnknownObject(QStringLiteral("local track"), trackId);
    return track;
}

// The track a sender takes: a local one, or a remote track of another connection: its encoded
// frames sent on as they came (video always, audio with "forwardEncoded"), or its decoded audio,
// which the sender encodes anew.
std::shared_ptr<LocalTrack> requireSendableTrack(EngineCall& call, const PeerConnection& sending) {
    const QString trackId = call.requireString(QStringLiteral("trackId"));
    if (auto track = call.objects().localTrack(trackId)) return track;
    for (const auto& pc : call.objects().peerConnections()) {
        auto remote = pc->remoteTrack(trackId);
        if (!remote) continue;
        if (pc.get() == &sending)
            failBadArguments(call.method(),
                             QStringLiteral("a track cannot be sent back on its own connection"));
        if (remote->video || call.optionalBool(QStringLiteral("forwardEncoded"), false))
            return std::make_shared<ForwardedEncodedTrack>(trackId, remote->kind(), remote->encodedFrames);
        return std::make_shared<ForwardedAudioTrack>(trackId, remote->decodedAudio);
    }
    failUnknownObject(QStringLiteral("track"), trackId);
}

}  // namespace

std::shared_ptr<PeerConnection> requirePeerConnection(EngineCall& call) {
    const QString id = call.requireString(QStringLiteral("peerConnectionId"));
    auto pc = call.objects().peerConnection(id);
    if (!pc) failUnknownObject(QStringLiteral("peer connection"), id);
    return pc;
}

void registerPeerConnectionMethods(MethodTable& table) {
    table.add(QStringLiteral("createPeerConnection"), [](EngineCall& call) -> QVariant {
        PeerConnectionConfig config =
            readConfiguration(call.method(), call.optionalMap(QStringLiteral("configuration")),
                              call.host().options().iceLoopbackOnly);
        config.fakeAudioSink = call.host().options().audioSink == QLatin1String("fake");
        auto pc = PeerConnection::create(call.host(), std::move(config));
        call.objects().addPeerConnection(pc);
        call.afterAnswer([pc] { pc->announce(); });
        return QVariantMap{{QStringLiteral("peerConnectionId"), pc->id()}};
    });
    table.add(QStringLiteral("createOffer"), [](EngineCall& call) -> QVariant {
        return requirePeerConnection(call)->createOffer(call.optionalMap(QStringLiteral("constraints")));
    });
    table.add(QStringLiteral("createAnswer"), [](EngineCall& call) -> QVariant {
        return requirePeerConnection(call)->createAnswer(call.optionalMap(QStringLiteral("constraints")));
    });
    table.add(QStringLiteral("setLocalDescription"), [](EngineCall& call) -> QVariant {
        auto pc = requirePeerConnection(call);
        const QVariantMap d = requireDescription(call);
        pc->setLocalDescription(d.value(QStringLiteral("type")).toString(),
                                d.value(QStringLiteral("sdp")).toString());
        return {};
    });
    table.add(QStringLiteral("setRemoteDescription"), [](EngineCall& call) -> QVariant {
        auto pc = requirePeerConnection(call);
        const QVariantMap d = requireDescription(call);
        pc->setRemoteDescription(d.value(QStringLiteral("type")).toString(),
                                 d.value(QStringLiteral("sdp")).toString());
        return {};
    });
    table.add(QStringLiteral("getLocalDescription"),
              [](EngineCall& call) -> QVariant { return requirePeerConnection(call)->localDescription(); });
    table.add(QStringLiteral("addCandidate"), [](EngineCall& call) -> QVariant {
        auto pc = requirePeerConnection(call);
        const QVariantMap candidate = call.requireMap(QStringLiteral("candidate"));
        pc->addCandidate(mapString(call.method(), candidate, QStringLiteral("candidate")),
                         candidate.value(QStringLiteral("sdpMid")),
                         candidate.value(QStringLiteral("sdpMLineIndex")));
        return {};
    });
    table.add(QStringLiteral("restartIce"), [](EngineCall& call) -> QVariant {
        requirePeerConnection(call);
        failNotSupported(QStringLiteral("ICE restart is not supported by this engine"));
    });
    table.add(QStringLiteral("addTrack"), [](EngineCall& call) -> QVariant {
        auto pc = requirePeerConnection(call);
        auto track = requireSendableTrack(call, *pc);
        auto t = pc->addTrack(track, stringList(call.optionalList(QStringLiteral("streamIds"))),
                              QStringLiteral("sendrecv"));
        return pc->senderMap(*t);
    });
    table.add(QStringLiteral("removeTrack"), [](EngineCall& call) -> QVariant {
        auto pc = requirePeerConnection(call);
        return QVariantMap{
            {QStringLiteral("result"), pc->removeTrack(call.requireString(QStringLiteral("senderId")))}};
    });
    table.add(QStringLiteral("addTransceiver"), [](EngineCall& call) -> QVariant {
        auto pc = requirePeerConnection(call);
        const QVariantMap init = call.optionalMap(QStringLiteral("transceiverInit"));
        const QString direction =
            init.value(QStringLiteral("direction"), QStringLiteral("sendrecv")).toString();
        const QVariantList encodings = init.value(QStringLiteral("sendEncodings")).toList();
        if (encodings.size() > 1)
            failNotSupported(QStringLiteral("simulcast is not supported by this engine"));
        std::shared_ptr<Transceiver> t;
        if (call.args().value(QStringLiteral("trackId")).typeId() == QMetaType::QString) {
            auto track = requireLocalTrack(call);
            t = pc->addTrack(track, stringList(init.value(QStringLiteral("streamIds")).toList()), direction);
        } else {
            const QString kind = call.requireString(QStringLiteral("mediaType"));
            if (kind != QLatin1String("audio") && kind != QLatin1String("video")) {
                failBadArguments(call.method(), QStringLiteral("unknown media type \"%1\"").arg(kind));
            }
            t = pc->addTransceiver(kind, direction);
        }
        if (!encodings.isEmpty()) {
            pc->setSenderParameters(t->senderId, {{QStringLiteral("encodings"), encodings}});
        }
        return pc->transceiverMap(*t);
    });
    table.add(QStringLiteral("getSenders"), [](EngineCall& call) -> QVariant {
        auto pc = requirePeerConnection(call);
        QVariantList out;
        for (const auto& t : pc->transceivers()) out.append(pc->senderMap(*t));
        return QVariantMap{{QStringLiteral("senders"), out}};
    });
    table.add(QStringLiteral("getReceivers"), [](EngineCall& call) -> QVariant {
        auto pc = requirePeerConnection(call);
        QVariantList out;
        for (const auto& t : pc->transceivers()) out.append(pc->receiverMap(*t));
        return QVariantMap{{QStringLiteral("receivers"), out}};
    });
    table.add(QStringLiteral("getTransceivers"), [](EngineCall& call) -> QVariant {
        auto pc = requirePeerConnection(call);
        QVariantList out;
        for (const auto& t : pc->transceivers()) out.append(pc->transceiverMap(*t));
        return QVariantMap{{QStringLiteral("transceivers"), out}};
    });
    table.add(QStringLiteral("getStats"), [](EngineCall& call) -> QVariant {
        return QVariantMap{{QStringLiteral("stats"), requirePeerConnection(call)->stats()}};
    });
    table.add(QStringLiteral("peerConnectionClose"), [](EngineCall& call) -> QVariant {
        requirePeerConnection(call)->close();
        return {};
    });
    table.add(QStringLiteral("peerConnectionDispose"), [](EngineCall& call) -> QVariant {
        auto pc = requirePeerConnection(call);
        call.objects().takePeerConnection(pc->id());
        pc->close();
        return {};
    });
}

}  // namespace tarvex::media
