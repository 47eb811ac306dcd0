#pragma once
// One engine RTP sender of a connection: its id, its track (none once removed) and its parameters.

#include "binding/media_stream_track_native.h"
#include "binding/rtp_parameters.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace tarvex::media {

class RTCRtpSenderNative;
using RTCRtpSenderPtr = std::shared_ptr<RTCRtpSenderNative>;

class RTCRtpSenderNative {
  public:
    RTCRtpSenderNative(QString peerConnectionId, QString senderId, MediaStreamTrackPtr track,
                       RTCRtpParameters parameters);

    // Reads {"senderId", "track" (an empty map: no track), "rtpParameters", "ownsTrack"}.
    static RTCRtpSenderPtr fromMap(const QVariantMap& map, const QString& peerConnectionId);

    const QString& peerConnectionId() const { return _peerConnectionId; }
    const QString& senderId() const { return _senderId; }
    const MediaStreamTrackPtr& track() const { return _track; }
    const RTCRtpParameters& parameters() const { return _parameters; }
    void clearTrack() { _track.reset(); }

    // Keeps the new parameters even when the engine refuses them; answers the engine's "result".
    QCoro::Task<bool> setParameters(RTCRtpParameters parameters);

  private:
    QString _peerConnectionId;
    QString _senderId;
    MediaStreamTrackPtr _track;
    RTCRtpParameters _parameters;
};

}  // namespace tarvex::media
