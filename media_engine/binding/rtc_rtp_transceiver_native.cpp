#include "binding/rtc_rtp_transceiver_native.h"

#include "binding/engine_error.h"
#include "binding/rtc_rtp_receiver_native.h"

namespace tarvex::media {

namespace ev = engine_value;

RTCRtpTransceiverNative::RTCRtpTransceiverNative(QString peerConnectionId, QString transceiverId,
                                                 RTCRtpSenderPtr sender)
    : _peerConnectionId(std::move(peerConnectionId)),
      _transceiverId(std::move(transceiverId)),
      _sender(std::move(sender)) {}

RTCRtpTransceiverNative RTCRtpTransceiverNative::fromMap(const QVariantMap& m,
                                                         const QString& peerConnectionId) {
    static const QStringList kDirections{QStringLiteral("sendrecv"), QStringLiteral("sendonly"),
                                         QStringLiteral("recvonly"), QStringLiteral("inactive"),
                                         QStringLiteral("stopped")};
    const QString direction = ev::text(m, QStringLiteral("direction"));
    if (!kDirections.contains(direction))
        throw MalformedEngineValue(QStringLiteral("unknown transceiver direction: ") + direction);
    if (const auto receiver = ev::optMap(m, QStringLiteral("receiver")))
        RTCRtpReceiverNative::fromMap(*receiver, peerConnectionId);
    return RTCRtpTransceiverNative(
        peerConnectionId, ev::optText(m, QStringLiteral("transceiverId")).value_or(QString()),
        RTCRtpSenderNative::fromMap(ev::map(m, QStringLiteral("sender")), peerConnectionId));
}

QCoro::Task<void> RTCRtpTransceiverNative::setCodecPreferences(QList<RTCRtpCodecCapability> codecs) {
    QVariantList list;
    for (const auto& c : codecs) list.push_back(c.toMap());
    const QVariantMap args{{QStringLiteral("peerConnectionId"), _peerConnectionId},
                           {QStringLiteral("transceiverId"), _transceiverId},
                           {QStringLiteral("codecs"), list}};
    co_await invokeWrapped(QStringLiteral("RTCRtpTransceiver::setCodecPreferences"),
                           QStringLiteral("setCodecPreferences"), args);
}

QCoro::Task<void> RTCRtpTransceiverNative::stop() {
    const QVariantMap args{{QStringLiteral("peerConnectionId"), _peerConnectionId},
                           {QStringLiteral("transceiverId"), _transceiverId}};
    co_await invokeWrapped(QStringLiteral("RTCRtpTransceiver::stop"), QStringLiteral("rtpTransceiverStop"),
                           args);
}

}  // namespace tarvex::media
