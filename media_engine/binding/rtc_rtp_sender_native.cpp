#include "binding/rtc_rtp_sender_native.h"

#include "binding/engine_error.h"

namespace tarvex::media {

namespace ev = engine_value;

RTCRtpSenderNative::RTCRtpSenderNative(QString peerConnectionId, QString senderId, MediaStreamTrackPtr track,
                                       RTCRtpParameters parameters)
    : _peerConnectionId(std::move(peerConnectionId)),
      _senderId(std::move(senderId)),
      _track(std::move(track)),
      _parameters(std::move(parameters)) {}

RTCRtpSenderPtr RTCRtpSenderNative::fromMap(const QVariantMap& m, const QString& peerConnectionId) {
    const QVariantMap trackMap = ev::map(m, QStringLiteral("track"));
    MediaStreamTrackPtr track =
        trackMap.isEmpty() ? nullptr : MediaStreamTrackNative::fromMap(trackMap, peerConnectionId);
    return std::make_shared<RTCRtpSenderNative>(
        peerConnectionId, ev::text(m, QStringLiteral("senderId")), std::move(track),
        RTCRtpParameters::fromMap(ev::optMap(m, QStringLiteral("rtpParameters")).value_or(QVariantMap{})));
}

QCoro::Task<bool> RTCRtpSenderNative::setParameters(RTCRtpParameters parameters) {
    _parameters = parameters;
    const QVariantMap args{{QStringLiteral("peerConnectionId"), _peerConnectionId},
                           {QStringLiteral("rtpSenderId"), _senderId},
                           {QStringLiteral("parameters"), parameters.toMap()}};
    const QVariant answer = co_await invokeWrapped(QStringLiteral("RTCRtpSenderNative::setParameters"),
                                                   QStringLiteral("rtpSenderSetParameters"), args);
    co_return ev::boolean(ev::asMap(answer, QStringLiteral("rtpSenderSetParameters")),
                          QStringLiteral("result"));
}

}  // namespace tarvex::media
