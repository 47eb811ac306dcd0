#pragma once
// One engine RTP receiver of a connection and the track it delivers.

#include "binding/media_stream_track_native.h"

#include <QString>
#include <QVariantMap>

namespace tarvex::media {

struct RTCRtpReceiverNative {
    QString peerConnectionId;
    QString receiverId;
    MediaStreamTrackPtr track;

    // Reads {"receiverId", "track", "rtpParameters" (read, not kept)}; throws MalformedEngineValue.
    static RTCRtpReceiverNative fromMap(const QVariantMap& map, const QString& peerConnectionId);
};

}  // namespace tarvex::media
