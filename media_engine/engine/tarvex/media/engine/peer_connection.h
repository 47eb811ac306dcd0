#pragma once
// One peer connection: a pipeline around one webrtcbin. Local tracks enter through a sender chain
// (source, encoder, optional transform, payloader, webrtcbin sink pad); remote media leaves through
// a receiver chain (depayloader, optional transform, decoder, level meter or tee, sink). Every
// method runs on the engine thread; webrtcbin's signals arrive on its own threads and only post
// events and update the receivers' meters. Events go to "MediaEngine/peerConnectionEvent" + id.

#include "tarvex/media/engine/event_gate.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstWebRTCRTPTransceiver GstWebRTCRTPTransceiver;

namespace tarvex::media {

class DataChannel;
class MediaTap;
class LocalTrack;
class MediaEngineHost;

inline const QString kPeerConnectionEventPrefix = QStringLiteral("MediaEngine/peerConnectionEvent");

// The track of a receiver: exists from the transceiver's creation, carries media once the remote
// side sends.
struct RemoteTrack {
    QString id;
    std::atomic<bool> video{false};  // set on GStreamer's threads when the media arrives
    std::atomic<bool> enabled{true};
    std::atomic<double> audioLevel{0.0};  // 0..1, from the level meter
    std::atomic<quint64> framesDecoded{0};
    std::atomic<quint32> ssrc{0};
    std::atomic<bool> receiving{false};
    void* volume = nullptr;  // GWeakRef* of the playback volume (audio)
    // The playback volume asked for; a chain built later starts at it.
    std::atomic<double> playbackVolume{1.0};
    // The decoded audio, for senders on other connections that forward this track.
    std::shared_ptr<MediaTap> decodedAudio;
    // The encoded frames as they arrived (before any frame decryption), for senders on other
    // connections that forward them without decoding.
    std::shared_ptr<MediaTap> encodedFrames;

    QString kind() const { return video ? QStringLiteral("video") : QStringLiteral("audio"); }
    QVariantMap toMap() const;
};

struct Transceiver {
    QString id;
    QString senderId;
    QString receiverId;
    std::atomic<bool> video{false};
    QString kind() const { return video ? QStringLiteral("video") : QStringLiteral("audio"); }
    GstWebRTCRTPTransceiver* gst = nullptr;  // owned reference
    std::shared_ptr<RemoteTrack> remote;

    // The sending side, when a track is attached.
    std::shared_ptr<LocalTrack> track;
    QStringList streamIds;
    GstPad* sinkPad = nullptr;              // webrtcbin's requested sink pad (owned reference)
    std::vector<GstElement*> sendElements;  // in the pipeline, source first
    GstElement* encoder = nullptr;
    GstElement* valve = nullptr;
    // Set while the sender's section has not been negotiated to send: its packets are dropped
    // (shared with the probe that drops them).
    std::shared_ptr<std::atomic<bool>> sendHeld = std::make_shared<std::atomic<bool>>(false);
    QVariantList encodings{QVariantMap{{QStringLiteral("active"), true}}};
    bool stopped = false;
    // What the last sender of this transceiver sent as, so that a track added after a removed
    // one goes on as the same stream (same SSRC, next sequence number) the peer already takes.
    GstElement* payloader = nullptr;
    std::optional<unsigned> sentSsrc;
    unsigned nextSeqnum = 0;
};

struct PeerConnectionConfig {
    QString stunServer;       // "stun://host:port"
    QStringList turnServers;  // "turn(s)://user:password@host:port"
    bool relayOnly = false;   // iceTransportPolicy "relay"
    bool loopbackOnly = false;
    bool fakeAudioSink = false;
    // "frameEncryption": "required": media frames pass only through an enabled frame cryptor.
    bool frameEncryptionRequired = false;
};

class PeerConnection : public std::enable_shared_from_this<PeerConnection> {
  public:
    // Throws EngineFailure when the pipeline cannot be built.
    static std::shared_ptr<PeerConnection> create(MediaEngineHost& host, PeerConnectionConfig config);
    ~PeerConnection();

    const QString& id() const { return _id; }
    MediaEngineHost& host() const { return _host; }
    QString eventChannel() const { return kPeerConnectionEventPrefix + _id; }
    void announce() { _gate.open(); }
    // The connection's webrtcbin (its data channels look up their own SCTP pads in it).
    GstElement* webrtcElement() const { return _webrtc; }

    QVariantMap createOffer(const QVariantMap& constraints);
    QVariantMap createAnswer(const QVariantMap& constraints);
    void setLocalDescription(const QString& type, const QString& sdp);
    void setRemoteDescription(const QString& type, const QString& sdp);
    QVariant localDescription() const;
    void addCandidate(const QString& candidate, const QVariant& sdpMid, const QVariant& sdpMLineIndex);

    std::shared_ptr<Transceiver> addTrack(const std::shared_ptr<LocalTrack>& track,
                                          const QStringList& streamIds, const QString& direction);
    std::shared_ptr<Transceiver> addTransceiver(const QString& kind, const QString& direction);
    bool removeTrack(const QString& senderId);
    void stopTransceiver(const QString& transceiverId);
    bool setSenderParameters(const QString& senderId, const QVariantMap& parameters);
    void setCodecPreferences(const QString& transceiverId, const QVariantList& codecs);
    bool setRemoteTrackEnabled(const QString& trackId, bool enabled);

    std::vector<std::shared_ptr<Transceiver>> transceivers();
    std::shared_ptr<Transceiver> transceiverBySender(const QString& senderId);
    std::shared_ptr<Transceiver> transceiverById(const QString& transceiverId);
    std::shared_ptr<RemoteTrack> remoteTrack(const QString& trackId);
    // The remote track ids of a stream the remote side announced; empty for an unknown stream.
    QStringList remoteStreamTrackIds(const QString& streamId) const;

    QVariantMap senderMap(const Transceiver& t) const;
    QVariantMap receiverMap(const Transceiver& t) const;
    QVariantMap transceiverMap(const Transceiver& t) const;
    QVariantList stats();
    // What the transports received, written on their streaming threads.
    struct TransportReceipts {
        std::atomic<quint64> packets{0};
        std::atomic<quint64> bytes{0};
    };

    std::shared_ptr<DataChannel> createDataChannel(const QString& label, const QVariantMap& init);

    void close();

  private:
    PeerConnection(MediaEngineHost& host, PeerConnectionConfig config);
    void build();
    void post(QVariantMap event);
    std::shared_ptr<Transceiver> adopt(GstWebRTCRTPTransceiver* gst);
    void syncTransceivers();
    // Gives the sections the remote side's offer made here this engine's codec of their kind.
    void fixRemoteSectionCodecs();
    // Lets the senders held until their section's negotiation send, once an answer is set.
    void releaseHeldSenders();
    QString direction(const Transceiver& t) const;
    QString mid(const Transceiver& t) const;
    void attachSender(Transceiver& t, const std::shared_ptr<LocalTrack>& track);
    // Waits (at most a second) until the sender's media reached webrtcbin's sink pad.
    void awaitSenderCaps(const Transceiver& t);
    // Waits (at most a second) until every attached sender's caps reached webrtcbin.
    void awaitSendersCaps();
    static bool awaitCaps(const std::vector<GstPad*>& pads);
    // `keepPad`: the sink pad stays with the transceiver (set flushing) for a later track.
    void detachSender(Transceiver& t, bool keepPad = false);
    void onIncomingPad(GstPad* pad);
    void onIceCandidate(unsigned mline, const char* candidate);
    void onDataChannel(void* channel);
    void onLevel(const void* structure, const QString& trackId);
    void postState(const char* property);
    QStringList remoteStreamIdsOf(const QString& mid, QString* remoteTrackId) const;
    // The transceiver of the section whose remote description lists this SSRC.
    std::shared_ptr<Transceiver> transceiverNamingSsrc(unsigned ssrc);
    QVariantMap streamMap(const QString& streamId) const;
    void ensureReceiveTransceivers(const QVariantMap& constraints);
    // Before an answer: a free send-and-receive transceiver for each video section of the remote
    // offer that sends and receives and has none of this side's yet.
    void ensureTwoWayVideo();
    // Names each sending section's streams (a=msid), so the remote side can group its tracks.
    void addStreamIds(void* sdpMessage);

    // An element webrtcbin made: each nicesrc counts what the connection's transport receives
    // (every packet the ICE transport hands on: media, RTCP, DTLS and the data link), and each RTP
    // session reports at least twice a second, so that a side that only sends still hears its
    // receiver (the receiver's reports) within a second.
    void adoptAddedElement(GstElement* element);

    friend struct PeerConnectionSignals;

    MediaEngineHost& _host;
    const QString _id;
    const PeerConnectionConfig _config;
    EventGate _gate;
    GstElement* _pipeline = nullptr;
    GstElement* _webrtc = nullptr;
    mutable std::mutex _mutex;  // guards the members below
    std::vector<std::shared_ptr<Transceiver>> _transceivers;
    QHash<QString, QStringList> _remoteStreams;  // stream id -> remote track ids
    QHash<QString, QString> _lastStates;         // event name -> last state posted
    bool _closed = false;
    std::shared_ptr<TransportReceipts> _received = std::make_shared<TransportReceipts>();
};

}  // namespace tarvex::media
