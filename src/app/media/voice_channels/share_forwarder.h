#pragma once
// This node's media forwarder for the screen shares of its voice channel: it takes one copy of a
// share (the ingest, offered by the sharer or by the feeder the sharer named) and sends it on to
// the viewers the sharer allowed (their egress legs), and, when this node is a peer forwarder
// delegated as a feeder, into another forwarder's ingest. The frames go on as they came (the
// media engine's encoded forwarding): nothing is decoded or encoded again, and no key is needed
// to forward; this node decrypts only what it watches itself, over an egress leg to itself.
//
// Legs are negotiated with complete descriptions (every candidate in them) and no ICE servers.
// Trust, failing closed with a log line: a stream is registered, changed and ended only by its
// origin's own device; an ingest comes only from that device or the feeder it named; an egress
// goes only to an allowed viewer, and its answer is taken only from that viewer. At most 8
// streams and 16 viewers a stream are kept; refusals answer "fwd_error". A stream without a
// connected ingest for a minute (its sharer gone without a word, or never offering one) ends, and
// the viewers it served hear "fwd_error" "ingest_gone".

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/models/vc_share_signals.h"
#include "binding/media_stream_native.h"

namespace tarvex::media {
class RTCPeerConnectionNative;
}

namespace tarvex {

class ShareForwarder : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxStreams = 8;
    static constexpr int kMaxViewers = 16;

    explicit ShareForwarder(QObject* parent = nullptr);
    ~ShareForwarder() override;

    // A forwarder signal from `from`: true when it is addressed to this engine (taken, or refused
    // here), false when it is for the share holder ("fwd_egress_offer", "fwd_error", "fwd_feed_up",
    // and a "fwd_ingest_answer" that answers no feed of this node).
    bool handle(const QString& from, const QString& type, const QString& payload);
    // Starts or stops sending this node's copy of a share into `target`'s ingest.
    void setFeed(const SignalOrigin& origin, const QString& target, bool active);
    // A member is gone: its streams, its ingests and the legs to it end. Empty: everything ends.
    void forget(const QString& peer);

    // ---- what tests and benchmarks read ----
    int streamCount() const { return int(_streams.size()); }
    // The viewers an egress leg was made for, in order.
    QStringList servedViewers(const SignalOrigin& origin) const;
    bool hasIngestMedia(const SignalOrigin& origin) const;

    // ---- seams ----
    std::function<void(const QString& to, const QString& type, const QString& payload)> send;
    // A new connection for a leg; the default asks the media engine with `legIceConfiguration`.
    std::function<QCoro::Task<std::unique_ptr<media::RTCPeerConnectionNative>>()> makeConnection;
    // The ICE configuration of the legs; the default has no ICE servers (the descriptions carry
    // every candidate). A node whose connections must all be relayed gives its relay-only one.
    std::function<QVariantMap()> legIceConfiguration;
    std::function<void(const QString& line)> log;
    // How long a stream is kept without a connected ingest.
    int staleIngestMs = 60000;

  private:
    struct Leg;
    struct Stream;
    struct Feed;

    static QString keyOf(const SignalOrigin& origin);
    Stream* streamOf(const SignalOrigin& origin);
    void say(const QString& line) const;
    void refuse(const QString& to, const SignalOrigin& origin, const QString& code, const QString& why);
    void registerStream(const QString& from, FwdStreamRegisterSignal o);
    void dropStream(const QString& key);
    void closeEgress(Stream& stream, const QString& viewer);
    QCoro::Task<void> acceptIngest(QString key, QString from, QString offer);
    void ingestMediaArrived(const QString& key, quint64 leg);
    void ingestStateChanged(const QString& key, quint64 leg, bool connected);
    // Ends the stream once `staleIngestMs` pass without a connected ingest; nothing while one is
    // connected or the wait already runs.
    void armStale(const QString& key);
    QCoro::Task<void> serve(QString key, QString viewer);
    QCoro::Task<void> startFeed(QString key);
    QCoro::Task<std::unique_ptr<Leg>> offerLeg(const Stream& stream, QString* sdp);
    static QCoro::Task<void> closeLeg(std::unique_ptr<Leg> leg);

    std::map<QString, std::unique_ptr<Stream>> _streams;
    std::map<QString, std::unique_ptr<Feed>> _feeds;
};

}  // namespace tarvex
