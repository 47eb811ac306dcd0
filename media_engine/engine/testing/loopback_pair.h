#pragma once
// Two engines in one process, as two installations would have them: each its own channels and
// host, both initialised with ICE on 127.0.0.1 only, a test tone for the microphone and a sink
// that measures remote audio without playing it. The candidates of each connection are handed to
// the other as they come (trickle ICE). For the engine's tests and benchmarks.

#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine_channels.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace tarvex::media::testing {

// Runs the event loop until `done` holds or the deadline passes.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);

class EngineEndpoint {
  public:
    EngineEndpoint();
    ~EngineEndpoint();

    EngineChannels& channels() { return *_channels; }
    MediaEngineHost& host() { return *_host; }

    // Sends one call and waits for its answer; rethrows the engine's failure.
    QVariant call(const QString& method, const QVariant& arguments = {}, int timeoutMs = 20000);
    // The call path of the application's proxies (a video renderer's, for one): these channels.
    std::function<QCoro::Task<QVariant>(QString method, QVariant arguments)> invoker();
    // Sends one call without waiting; a failure is counted in asyncFailures().
    void callLater(const QString& method, const QVariant& arguments);
    int asyncFailures() const { return _asyncFailures; }

    // Creates this side's connection and records its events.
    void createPeerConnection(const QVariantMap& configuration = {});
    const QString& peerConnectionId() const { return _pcId; }
    const std::vector<QVariantMap>& events() const { return _events; }
    // The last "state" of an event such as "peerConnectionState", or empty.
    QString lastState(const QString& eventName) const;
    std::vector<QVariantMap> eventsNamed(const QString& eventName) const;

    // Listens on a channel and records its events.
    void record(const QString& channelName, std::vector<QVariantMap>* into);

    // Every candidate this side gathers is handed to `other`.
    void sendCandidatesTo(EngineEndpoint& other) { _peer = &other; }

  private:
    std::unique_ptr<EngineChannels> _channels;
    std::unique_ptr<MediaEngineHost> _host;
    std::vector<EventSubscription> _subscriptions;
    QString _pcId;
    std::vector<QVariantMap> _events;
    EngineEndpoint* _peer = nullptr;
    int _asyncFailures = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

class LoopbackPair {
  public:
    // Both connections made with `configuration` (as createPeerConnection takes it); the offerer's
    // engine initialised with `offererOptions` on top of the loopback ones first (an "audioSink"
    // that plays, for one).
    explicit LoopbackPair(const QVariantMap& configuration = {}, const QVariantMap& offererOptions = {});

    EngineEndpoint& offerer() { return _a; }
    EngineEndpoint& answerer() { return _b; }

    // The offerer offers (after `mungeOffer` edits the description, as the application does with
    // the Opus format line) and the answerer answers; `beforeAnswer` runs once the answerer has the
    // offer (where it adds the tracks it sends back).
    void negotiate(const std::function<QString(const QString&)>& mungeOffer = {},
                   const std::function<void()>& beforeAnswer = {});
    bool waitConnected(int timeoutMs = 20000);
    // The offerer sends its local track as part of `streamId`, the two negotiate and connect; the
    // first stream of the answerer's "onTrack" ({"streamId", "ownerTag", ...}), empty when the
    // track did not arrive.
    QVariantMap sendTrack(const QString& trackId, const QString& streamId);
    // The same for the offerer's microphone (the test tone) alone.
    QVariantMap sendMicrophone();

  private:
    EngineEndpoint _a;
    EngineEndpoint _b;
};

// A further connection of one side, negotiated with complete descriptions (every candidate in
// them, no trickling), as the forwarder legs of screen shares are; its events are recorded.
class CompleteLeg {
  public:
    explicit CompleteLeg(EngineEndpoint& side);
    EngineEndpoint& side() { return _side; }
    const QString& id() const { return _pc; }
    const std::vector<QVariantMap>& events() const { return _events; }
    // An argument map for a call on this connection.
    QVariantMap args(QVariantMap more = {}) const;
    // Makes the description ("createOffer" or "createAnswer"), sets it and answers it once its
    // candidates are gathered.
    QVariantMap describe(const char* method);
    // Takes a complete offer and answers it completely.
    QVariantMap answer(const QVariantMap& offer);
    void accept(const QVariantMap& answer);
    // The first event of that name, or empty.
    QVariantMap first(const QString& eventName) const;

  private:
    EngineEndpoint& _side;
    QString _pc;
    std::vector<QVariantMap> _events;
};

// An argument map for a call on one side's connection.
inline QVariantMap withPc(const EngineEndpoint& side, QVariantMap args) {
    args.insert(QStringLiteral("peerConnectionId"), side.peerConnectionId());
    return args;
}

}  // namespace tarvex::media::testing
