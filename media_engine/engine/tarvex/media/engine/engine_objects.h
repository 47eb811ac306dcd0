#pragma once
// The host's objects by the engine's ids. Ids are UUID texts without braces (peer connections,
// data channels, streams, tracks, senders, receivers, transceivers alike), so a channel name such
// as "MediaEngine/dataChannelEvent" + pcId + dcId can be split by its fixed length. Peer
// connections own their transceivers (with their senders, receivers and remote tracks), their
// remote streams and their data channels; local streams and local tracks belong to this registry
// until "streamDispose" / "trackDispose". Accessed from the engine thread and from GStreamer's
// threads (incoming data channels), hence the mutex.

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace tarvex::media {

class DataChannel;
class LocalTrack;
class PeerConnection;

QString newEngineId();

struct LocalStream {
    QString id;
    QStringList trackIds;  // local or remote tracks, in the order added
};

class EngineObjects {
  public:
    EngineObjects() = default;
    EngineObjects(const EngineObjects&) = delete;
    EngineObjects& operator=(const EngineObjects&) = delete;

    void addPeerConnection(std::shared_ptr<PeerConnection> pc);
    std::shared_ptr<PeerConnection> peerConnection(const QString& id) const;
    std::shared_ptr<PeerConnection> takePeerConnection(const QString& id);
    std::vector<std::shared_ptr<PeerConnection>> peerConnections() const;

    void addDataChannel(std::shared_ptr<DataChannel> channel);
    std::shared_ptr<DataChannel> dataChannel(const QString& id) const;
    std::shared_ptr<DataChannel> takeDataChannel(const QString& id);
    std::vector<std::shared_ptr<DataChannel>> takeDataChannelsOf(const QString& peerConnectionId);

    void addLocalTrack(std::shared_ptr<LocalTrack> track);
    std::shared_ptr<LocalTrack> localTrack(const QString& id) const;
    std::shared_ptr<LocalTrack> takeLocalTrack(const QString& id);

    void addStream(LocalStream stream);
    bool hasStream(const QString& id) const;
    bool addTrackToStream(const QString& streamId, const QString& trackId);
    bool removeStream(const QString& id);
    // The stream's track ids in the order added; empty for an unknown stream.
    QStringList streamTrackIds(const QString& id) const;

    // Ends everything (the host's shutdown).
    void clear();

  private:
    mutable std::mutex _mutex;
    QHash<QString, std::shared_ptr<PeerConnection>> _peerConnections;
    QHash<QString, std::shared_ptr<DataChannel>> _dataChannels;
    QHash<QString, std::shared_ptr<LocalTrack>> _localTracks;
    QHash<QString, LocalStream> _streams;
};

}  // namespace tarvex::media
