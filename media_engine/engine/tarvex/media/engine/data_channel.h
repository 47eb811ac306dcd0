#pragma once
// One data channel of a peer connection, over webrtcbin's SCTP transport. Its events go to
// "MediaEngine/dataChannelEvent" + peerConnectionId + id.

#include "tarvex/media/engine/event_gate.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;
typedef struct _GstPad GstPad;

namespace tarvex::media {

class MediaEngineHost;

inline const QString kDataChannelEventPrefix = QStringLiteral("MediaEngine/dataChannelEvent");

class DataChannel : public std::enable_shared_from_this<DataChannel> {
  public:
    // Takes a reference on the channel. `announced`: events pass at once (a channel the remote
    // side opened), else they wait for announce().
    static std::shared_ptr<DataChannel> attach(MediaEngineHost& host, QString peerConnectionId,
                                               GstWebRTCDataChannel* channel, bool announced);
    ~DataChannel();

    const QString& id() const { return _id; }
    const QString& peerConnectionId() const { return _peerConnectionId; }
    QString label() const;
    int streamId() const;
    QString state() const;
    qint64 bufferedAmount() const;
    QString eventChannel() const { return kDataChannelEventPrefix + _peerConnectionId + _id; }

    void announce() { _gate.open(); }
    // Throws EngineFailure when the channel is not open or the message is too large.
    void sendText(const QString& text);
    void sendBinary(const QByteArray& bytes);
    // Closes the channel. An open one first hands over every message sent, then waits until its
    // stream reset went through, so that the remote side sees the close; both within kCloseWaitMs.
    static constexpr int kCloseWaitMs = 1000;
    void close();
    // Stops every signal (the channel is leaving the registry).
    void detach();

  private:
    DataChannel(MediaEngineHost& host, QString peerConnectionId, GstWebRTCDataChannel* channel,
                bool announced);
    void connectSignals();
    void post(QVariantMap event);
    void requireOpen() const;
    GstPad* encoderPad() const;
    bool handedOver() const;

    MediaEngineHost& _host;
    const QString _id;
    const QString _peerConnectionId;
    GstWebRTCDataChannel* _channel;
    EventGate _gate;
    bool _connected = false;

    friend struct DataChannelSignals;
};

}  // namespace tarvex::media
