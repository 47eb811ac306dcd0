/*
 * Keeps the engine's peer connections, data channels, local tracks and streams in hashes keyed by
 * id, all behind one mutex. Lookups hand out shared pointers, so an object outlives its removal
 * for as long as a caller holds it; an unknown id gives null. The take methods remove and return
 * in one locked step, so of two racing callers only one gets the object. clear() empties all four
 * hashes, then shuts down what needs it.
 */
#include "tarvex/media/engine/engine_objects.h"

#include "tarvex/media/engine/data_channel.h"
#include "tarvex/media/engine/local_track.h"
#include "tarvex/media/engine/peer_connection.h"

#include <QUuid>

namespace tarvex::media {

QString newEngineId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void EngineObjects::addPeerConnection(std::shared_ptr<PeerConnection> pc) {
    std::lock_guard lock(_mutex);
    _peerConnections.insert(pc->id(), std::move(pc));
}

std::shared_ptr<PeerConnection> EngineObjects::peerConnection(const QString& id) const {
    std::lock_guard lock(_mutex);
    return _peerConnections.value(id);
}

std::shared_ptr<PeerConnection> EngineObjects::takePeerConnection(const QString& id) {
    std::lock_guard lock(_mutex);
    return _peerConnections.take(id);
}

// Returns a snapshot: the caller can walk it without the lock, though connections may be added or
// taken meanwhile.
std::vector<std::shared_ptr<PeerConnection>> EngineObjects::peerConnections() const {
    std::lock_guard lock(_mutex);
    return {_peerConnections.begin(), _peerConnections.end()};
}

void EngineObjects::addDataChannel(std::shared_ptr<DataChannel> channel) {
    std::lock_guard lock(_mutex);
    _dataChannels.insert(channel->id(), std::move(channel));
}

std::shared_ptr<DataChannel> EngineObjects::dataChannel(const QString& id) const {
    std::lock_guard lock(_mutex);
    return _dataChannels.value(id);
}

std::shared_ptr<DataChannel> EngineObjects::takeDataChannel(const QString& id) {
    std::lock_guard lock(_mutex);
    return _dataChannels.take(id);
}

// Removes and returns every channel of one connection under a single lock, so no lookup sees just
// part of them gone.
std::vector<std::shared_ptr<DataChannel>> EngineObjects::takeDataChannelsOf(const QString& peerConnectionId) {
    std::lock_guard lock(_mutex);
    std::vector<std::shared_ptr<DataChannel>> out;
    for (auto it = _dataChannels.begin(); it != _dataChannels.end();) {
        if ((*it)->peerConnectionId() == peerConnectionId) {
            out.push_back(*it);
            // erase() already gives the next entry, so the iterator is advanced only in the other
            // branch; doing both would skip an entry.
            it = _dataChannels.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

void EngineObjects::addLocalTrack(std::shared_ptr<LocalTrack> track) {
    std::lock_guard lock(_mutex);
    _localTracks.insert(track->id(), std::move(track));
}

std::shared_ptr<LocalTrack> EngineObjects::localTrack(const QString& id) const {
    std::lock_guard lock(_mutex);
    return _localTracks.value(id);
}

std::shared_ptr<LocalTrack> EngineObjects::takeLocalTrack(const QString& id) {
    std::lock_guard lock(_mutex);
    return _localTracks.take(id);
}

void EngineObjects::addStream(LocalStream stream) {
    std::lock_guard lock(_mutex);
    _streams.insert(stream.id, std::move(stream));
}

bool EngineObjects::hasStream(const QString& id) const {
    std::lock_guard lock(_mutex);
    return _streams.contains(id);
}

// False means only that the stream is unknown. Adding a track twice keeps one entry and still
// returns true, and the track id is not checked against the local tracks.
bool EngineObjects::addTrackToStream(const QString& streamId, const QString& trackId) {
    std::lock_guard lock(_mutex);
    auto it = _streams.find(streamId);
    if (it == _streams.end()) return false;
    if (!it->trackIds.contains(trackId)) it->trackIds.append(trackId);
    return true;
}

// An unknown stream gives an empty list, the same as a stream without tracks; hasStream() tells
// them apart.
QStringList EngineObjects::streamTrackIds(const QString& id) const {
    std::lock_guard lock(_mutex);
    return _streams.value(id).trackIds;
}

bool EngineObjects::removeStream(const QString& id) {
    std::lock_guard lock(_mutex);
    return _streams.remove(id) > 0;
}

void EngineObjects::clear() {
    QHash<QString, std::shared_ptr<PeerConnection>> pcs;
    QHash<QString, std::shared_ptr<DataChannel>> channels;
    {
        // The hashes are swapped out under the lock, but detach() and close() run after it is
        // released, so anything they call back into this object cannot deadlock, and it finds the
        // registry already empty.
        std::lock_guard lock(_mutex);
        pcs.swap(_peerConnections);
        channels.swap(_dataChannels);
        _localTracks.clear();
        _streams.clear();
    }
    // Channels are detached before any connection closes.
    for (const auto& channel : channels) channel->detach();
    for (const auto& pc : pcs) pc->close();
}

}  // namespace tarvex::media
