// The data channel's methods: creation on a peer connection, sending text and bytes, the queued
// amount and close.

#include "tarvex/media/engine/data_channel.h"
#include "tarvex/media/engine/engine_lookup.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/method_table.h"
#include "tarvex/media/engine/peer_connection.h"

namespace tarvex::media {

// Looks the channel up by its own id, then checks that it belongs to the named peer connection. A
// channel of another connection fails just like a missing one, and since that failure throws,
// callers never get null.
std::shared_ptr<DataChannel> requireDataChannel(EngineCall& call) {
    const QString pcId = call.requireString(QStringLiteral("peerConnectionId"));
    const QString id = call.requireString(QStringLiteral("dataChannelId"));
    auto dc = call.objects().dataChannel(id);
    if (!dc || dc->peerConnectionId() != pcId) failUnknownObject(QStringLiteral("data channel"), id);
    return dc;
}

void registerDataChannelMethods(MethodTable& table) {
    table.add(QStringLiteral("createDataChannel"), [](EngineCall& call) -> QVariant {
        auto pc = requirePeerConnection(call);
        const QString label = call.requireString(QStringLiteral("label"));
        auto dc = pc->createDataChannel(label, call.optionalMap(QStringLiteral("dataChannelDict")));
        // The channel is registered before announce() is queued, so it can already be found by id
        // when that runs. The lambda holds its own shared pointer, which keeps the channel alive
        // even if dataChannelClose has taken it out by then.
        call.objects().addDataChannel(dc);
        call.afterAnswer([dc] { dc->announce(); });
        // Two ids go back: "dataChannelId" is the registry key the other methods look up, while
        // "id" is the stream's number and finds nothing there.
        return QVariantMap{{QStringLiteral("id"), dc->streamId()},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("dataChannelId"), dc->id()}};
    });
    table.add(QStringLiteral("dataChannelSend"), [](EngineCall& call) -> QVariant {
        auto dc = requireDataChannel(call);
        const QString type = call.requireString(QStringLiteral("type"));
        // A missing "data" gives an invalid variant, which matches neither type below and so fails
        // as bad arguments.
        const QVariant data = call.args().value(QStringLiteral("data"));
        if (type == QLatin1String("binary")) {
            // The exact type is required because toByteArray() would quietly convert a text.
            if (data.typeId() != QMetaType::QByteArray)
                failBadArguments(call.method(), QStringLiteral("\"data\" must be bytes"));
            dc->sendBinary(data.toByteArray());
        } else if (type == QLatin1String("text")) {
            if (data.typeId() != QMetaType::QString)
                failBadArguments(call.method(), QStringLiteral("\"data\" must be a text"));
            dc->sendText(data.toString());
        } else {
            failBadArguments(call.method(), QStringLiteral("unknown message type \"%1\"").arg(type));
        }
        return {};
    });
    table.add(QStringLiteral("dataChannelGetBufferedAmount"), [](EngineCall& call) -> QVariant {
        return QVariantMap{{QStringLiteral("bufferedAmount"), requireDataChannel(call)->bufferedAmount()}};
    });
    table.add(QStringLiteral("dataChannelClose"), [](EngineCall& call) -> QVariant {
        auto dc = requireDataChannel(call);
        // Taken out first, so new lookups fail while the channel shuts down; a second close of the
        // same id fails as unknown. The local pointer keeps it alive for the two calls below.
        call.objects().takeDataChannel(dc->id());
        dc->detach();
        dc->close();
        return {};
    });
}

}  // namespace tarvex::media
