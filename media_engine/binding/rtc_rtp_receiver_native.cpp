#include "binding/rtc_rtp_receiver_native.h"

#include "binding/engine_error.h"
#include "binding/rtp_parameters.h"

namespace tarvex::media {

namespace ev = engine_value;

RTCRtpReceiverNative RTCRtpReceiverNative::fromMap(const QVariantMap& m, const QString& peerConnectionId) {
    if (const auto parameters = ev::optMap(m, QStringLiteral("rtpParameters")))
        RTCRtpParameters::fromMap(*parameters);
    return RTCRtpReceiverNative{
        peerConnectionId, ev::text(m, QStringLiteral("receiverId")),
        MediaStreamTrackNative::fromMap(ev::map(m, QStringLiteral("track")), peerConnectionId)};
}

}  // namespace tarvex::media
