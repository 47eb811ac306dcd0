#pragma once
// A media engine for tests that keeps every peer connection in this process: an offer names its
// connection, the side that sets it as remote description pairs with it, and once the answer is
// applied the connections report connected and the offering side's data channels open on both
// ends. A binary message sent on one end arrives on the other as a receive event. Delivery can be
// queued in the engine until the event loop turns, as a real send buffer drains while the sender
// works; delivery can also be held (the buffer then only grows) to drive back-pressure, and
// connections can be failed.

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "tarvex/media/engine_channels.h"

namespace tarvex::testing {

class LoopbackEngine {
  public:
    LoopbackEngine();
    ~LoopbackEngine();

    // Knobs.
    bool openChannels = true;            // false: descriptions are exchanged, nothing ever opens
    bool gatherRelayCandidates = false;  // each side also gathers and describes a relay candidate
    void holdDelivery(bool hold);        // while held, sent messages queue and count as buffered

    // What happened.
    std::vector<QVariantMap> configurations;  // of every created peer connection
    std::vector<QString> remoteDescriptions;  // every description set as remote, in order
    std::vector<QString> addedCandidates;
    qsizetype largestMessage = 0;
    int messagesSent = 0;
    int bufferQueries = 0;
    qint64 highestBuffered = 0;
    int livePeerConnections() const { return int(_pcs.size()); }

    // Posts an event to every data channel of the connection, as if its remote end had sent it.
    void injectInto(const QString& peerConnectionId, const QVariantMap& event);
    // Reports the connection failed.
    void failConnection(const QString& peerConnectionId);
    // The connection ids in creation order.
    std::vector<QString> peerConnectionIds() const { return _order; }

  private:
    struct Pc {
        QString id{};
        QString partner{};
        std::vector<QString> channels{};  // data channel ids created here
        bool closed = false;
    };
    struct Dc {
        QString id{};
        QString pc{};
        QString label{};
        QString partnerPc{};
        QString partner{};
        bool closed = false;
        std::deque<QVariantMap> queued{};
        qint64 buffered = 0;
    };

    QCoro::Task<QVariant> handle(QString method, QVariant arguments);
    QVariant dispatch(const QString& method, const QVariantMap& a);
    void postPc(const QString& pc, QVariantMap event);
    void postDc(const QString& pc, const QString& dc, QVariantMap event);
    void gather(const QString& pc);
    void connectPair(const QString& offerer);
    void closeChannel(Dc& dc);
    void drain();
    QString describe(const QString& type, const QString& pc) const;
    Dc* dc(const QString& id);

    media::EngineChannels _channels;
    std::map<QString, Pc> _pcs;
    std::map<QString, Dc> _dcs;
    std::vector<QString> _order;
    int _next = 0;
    bool _held = false;
    bool _drainScheduled = false;
};

}  // namespace tarvex::testing
