/*
 * Ties one data channel to the engine in both directions. Engine events arrive through a
 * subscription made in the constructor, and handleEvent turns them into the cached state, the
 * cached buffered amount and the two callbacks. Outgoing calls carry the peer connection id
 * together with the channel id, the same pair that forms the event channel's name.
 */
#include "binding/rtc_data_channel_native.h"

#include "binding/engine_error.h"
#include "binding/web_rtc.h"

#include <QDebug>
#include <QPointer>

namespace tarvex::media {

namespace ev = engine_value;

RTCDataChannelNative::RTCDataChannelNative(QString peerConnectionId, QString label, QString dataChannelId,
                                           std::optional<RTCDataChannelState> state)
    : _peerConnectionId(std::move(peerConnectionId)),
      _label(std::move(label)),
      _dataChannelId(std::move(dataChannelId)),
      _state(state) {
    // The name is built from the members because the parameters have already been moved from. The
    // handler captures this, so the subscription belongs to the object and is its last declared
    // member, destroyed before the fields the handler uses.
    _events = WebRTC::channels().listen(eventChannelName(_peerConnectionId, _dataChannelId),
                                        [this](const QVariantMap& e) { handleEvent(e); });
}

QString RTCDataChannelNative::eventChannelName(const QString& peerConnectionId,
                                               const QString& dataChannelId) {
    // The ids are joined with no separator: "pc1" and "dc2" give
    // "MediaEngine/dataChannelEventpc1dc2".
    return QStringLiteral("MediaEngine/dataChannelEvent") + peerConnectionId + dataChannelId;
}

void RTCDataChannelNative::handleEvent(const QVariantMap& e) {
    try {
        const QString name = ev::optText(e, QStringLiteral("event")).value_or(QString());
        if (name == QLatin1String("dataChannelStateChanged")) {
            const auto text = ev::optText(e, QStringLiteral("state"));
            // Stored before the callback runs, so a handler that reads state() sees the new value.
            _state = dataChannelStateFromText(text.value_or(QString()));
            if (onStateChange) onStateChange(*_state);
        } else if (name == QLatin1String("dataChannelReceiveMessage")) {
            const QVariant type = e.value(QStringLiteral("type"));
            // The metatype check comes first because toString() would also convert other types,
            // such as a byte array holding "binary". A missing or different type means the data is
            // read as text.
            const bool binary =
                type.metaType().id() == QMetaType::QString && type.toString() == QLatin1String("binary");
            const DataChannelMessage message =
                binary ? DataChannelMessage::fromBinary(ev::bytes(e, QStringLiteral("data")))
                       : DataChannelMessage::fromText(ev::text(e, QStringLiteral("data")));
            if (onMessage) onMessage(message);
        } else if (name == QLatin1String("dataChannelBufferedAmountChange")) {
            _bufferedAmount = ev::integer(e, QStringLiteral("bufferedAmount"));
        }
    } catch (const MalformedEngineValue& error) {
        qWarning().noquote() << QStringLiteral("data channel %1: event dropped: %2")
                                    .arg(_dataChannelId, QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> RTCDataChannelNative::send(DataChannelMessage message) {
    QVariantMap args{{QStringLiteral("peerConnectionId"), _peerConnectionId},
                     {QStringLiteral("dataChannelId"), _dataChannelId}};
    if (message.isBinary()) {
        args.insert(QStringLiteral("type"), QStringLiteral("binary"));
        args.insert(QStringLiteral("data"), message.binary());
    } else {
        args.insert(QStringLiteral("type"), QStringLiteral("text"));
        args.insert(QStringLiteral("data"), message.text());
    }
    co_await WebRTC::invokeMethod(QStringLiteral("dataChannelSend"), std::move(args));
}

QCoro::Task<qint64> RTCDataChannelNative::getBufferedAmount() {
    // The channel may be destroyed while the engine answers. The guard then skips the cache
    // update, and the caller still gets the amount.
    QPointer<RTCDataChannelNative> self(this);
    const QVariantMap args{{QStringLiteral("peerConnectionId"), _peerConnectionId},
                           {QStringLiteral("dataChannelId"), _dataChannelId}};
    const QVariant answer =
        co_await WebRTC::invokeMethod(QStringLiteral("dataChannelGetBufferedAmount"), args);
    const qint64 amount = ev::integer(ev::asMap(answer, QStringLiteral("dataChannelGetBufferedAmount")),
                                      QStringLiteral("bufferedAmount"));
    if (self) self->_bufferedAmount = amount;
    co_return amount;
}

QCoro::Task<void> RTCDataChannelNative::close() {
    _events.cancel();
    const QVariantMap args{{QStringLiteral("peerConnectionId"), _peerConnectionId},
                           {QStringLiteral("dataChannelId"), _dataChannelId}};
    co_await WebRTC::invokeMethod(QStringLiteral("dataChannelClose"), args);
}

}  // namespace tarvex::media
