#pragma once
// The factory of engine objects: peer connections, local streams and the sender capabilities.

#include "binding/media_stream_native.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/rtp_parameters.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace tarvex::media {

class NavigatorNative;

class RTCFactoryNative {
  public:
    static RTCFactoryNative& instance();

    // configuration: {"iceServers": [{"urls", "username", "credential"}], "iceTransportPolicy"}.
    QCoro::Task<std::unique_ptr<RTCPeerConnectionNative>> createPeerConnection(QVariantMap configuration);
    // An empty engine stream whose owner tag is `label` (used to wrap one remote track for rendering).
    QCoro::Task<MediaStreamPtr> createLocalMediaStream(QString label);
    QCoro::Task<QList<RTCRtpCodecCapability>> getRtpSenderCapabilities(QString kind);
    NavigatorNative& navigator();

  private:
    RTCFactoryNative() = default;
};

QCoro::Task<std::unique_ptr<RTCPeerConnectionNative>> createPeerConnection(QVariantMap configuration);
QCoro::Task<MediaStreamPtr> createLocalMediaStream(QString label);
QCoro::Task<QList<RTCRtpCodecCapability>> getRtpSenderCapabilities(QString kind);
NavigatorNative& navigator();

}  // namespace tarvex::media
