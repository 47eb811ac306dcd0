#pragma once
// One engine RTP transceiver of a connection: its id and its sender.

#include "binding/rtc_rtp_sender_native.h"
#include "binding/rtp_parameters.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace tarvex::media {

class RTCRtpTransceiverNative {
  public:
    RTCRtpTransceiverNative(QString peerConnectionId, QString transceiverId, RTCRtpSenderPtr sender);

    // Reads {"transceiverId" (absent: ""), "direction", "mid", "sender", "receiver"}; a direction
    // other than sendrecv, sendonly, recvonly, inactive or stopped fails the read.
    static RTCRtpTransceiverNative fromMap(const QVariantMap& map, const QString& peerConnectionId);

    const QString& peerConnectionId() const { return _peerConnectionId; }
    const QString& transceiverId() const { return _transceiverId; }
    const RTCRtpSenderPtr& sender() const { return _sender; }

    QCoro::Task<void> setCodecPreferences(QList<RTCRtpCodecCapability> codecs);
    QCoro::Task<void> stop();

  private:
    QString _peerConnectionId;
    QString _transceiverId;
    RTCRtpSenderPtr _sender;
};

}  // namespace tarvex::media
