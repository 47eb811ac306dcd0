#include "tarvex/media/engine/peer_connection.h"

namespace tarvex::media {

void PeerConnection::close() {}

std::vector<std::shared_ptr<Transceiver>> PeerConnection::transceivers() {
    std::lock_guard lock(_mutex);
    return _transceivers;
}

std::shared_ptr<Transceiver> PeerConnection::transceiverBySender(const QString& senderId) {
    std::lock_guard lock(_mutex);
    for (const auto& t : _transceivers) {
        if (t->senderId == senderId) return t;
    }
    return nullptr;
}

std::shared_ptr<RemoteTrack> PeerConnection::remoteTrack(const QString& trackId) {
    std::lock_guard lock(_mutex);
    for (const auto& t : _transceivers) {
        if (t->remote && t->remote->id == trackId) return t->remote;
    }
    return nullptr;
}

QStringList PeerConnection::remoteStreamTrackIds(const QString& streamId) const {
    std::lock_guard lock(_mutex);
    return _remoteStreams.value(streamId);
}

}  // namespace tarvex::media
