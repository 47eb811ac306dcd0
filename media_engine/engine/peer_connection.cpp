#include "tarvex/media/engine/peer_connection.h"

namespace tarvex::media {

void PeerConnection::close() {}

QStringList PeerConnection::remoteStreamTrackIds(const QString& streamId) const {
    std::lock_guard lock(_mutex);
    return _remoteStreams.value(streamId);
}

}  // namespace tarvex::media
