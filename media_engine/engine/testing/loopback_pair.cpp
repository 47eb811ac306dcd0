/*
 * Runs media engines inside one process and drives them through their channels by name, so two
 * peer connections can be negotiated and observed from a single thread. Calls look synchronous
 * because waitFor keeps the Qt event loop turning while an answer is pending, and the same loop
 * delivers events into the recorded lists that later waits inspect. The pair passes ICE candidates
 * from one side to the other as they appear, while a CompleteLeg waits for gathering to end and
 * exchanges finished descriptions instead. Endpoints come first, then their peer connections, then
 * negotiation, and an endpoint must outlive whatever still uses its channels.
 */
#include "loopback_pair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>

namespace tarvex::media::testing {

namespace {

const QVariantMap kLoopbackOptions{{QStringLiteral("logSeverity"), QStringLiteral("none")},
                                   {QStringLiteral("iceLoopbackOnly"), true},
                                   {QStringLiteral("audioSource"), QStringLiteral("test")},
                                   {QStringLiteral("videoSource"), QStringLiteral("test")},
                                   {QStringLiteral("audioSink"), QStringLiteral("fake")}};

// Passed to createOffer and createAnswer alike, so both descriptions are made with the same wish
// to receive audio and video.
const QVariantMap kDefaultSdpConstraints{
    {QStringLiteral("mandatory"), QVariantMap{{QStringLiteral("OfferToReceiveAudio"), true},
                                              {QStringLiteral("OfferToReceiveVideo"), true}}},
    {QStringLiteral("optional"), QVariantList{}}};

}  // namespace

// Must run on the thread whose event loop delivers the answers and events, since `done` can only
// turn true through what this loop processes.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // processEvents with a time limit never waits (it drops WaitForMoreEvents) and would spin a
    // core the engines' threads need; this waits, and the tick bounds each wait.
    QTimer tick;
    tick.start(10);
    while (!done()) {
        // The condition is tested before the deadline, so one that already holds succeeds even
        // with a timeout of 0. With a timeout of 50 ms and a tick of 10 ms, an idle loop wakes
        // about five times and gives up at most about one tick late.
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

EngineEndpoint::EngineEndpoint()
    : _channels(std::make_unique<EngineChannels>()), _host(std::make_unique<MediaEngineHost>(*_channels)) {
    call(QStringLiteral("initialize"), QVariantMap{{QStringLiteral("options"), kLoopbackOptions}});
}

// The order matters. Clearing the flag first keeps calls that fail during teardown from touching
// the failure counter, dropping the subscriptions stops listeners that hold `this`, and the host
// goes while the channels it is attached to still exist.
EngineEndpoint::~EngineEndpoint() {
    *_alive = false;
    _subscriptions.clear();
    _host.reset();
}

// Starts the call as a coroutine and turns the event loop until it finishes. A refused call
// rethrows its own exception here, while a missing answer gives a runtime_error naming the method.
QVariant EngineEndpoint::call(const QString& method, const QVariant& arguments, int timeoutMs) {
    std::optional<QVariant> answer;
    std::exception_ptr error;
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            answer = co_await _channels->invokeMethod(method, arguments);
        } catch (...) {
            // Kept for the caller: `done` must be set on failure too, or the wait would last until
            // the timeout.
            error = std::current_exception();
        }
        done = true;
    };
    auto task = run();
    if (!waitFor([&] { return done; }, timeoutMs)) {
        throw std::runtime_error(("no answer to " + method).toStdString());
    }
    if (error) std::rethrow_exception(error);
    return *answer;
}

// The returned function holds a plain pointer to the channels, so it must not be called once this
// endpoint is gone.
std::function<QCoro::Task<QVariant>(QString, QVariant)> EngineEndpoint::invoker() {
    return [channels = _channels.get()](QString method, QVariant arguments) {
        return channels->invokeMethod(std::move(method), std::move(arguments));
    };
}

void EngineEndpoint::callLater(const QString& method, const QVariant& arguments) {
    // State goes in as parameters, not captures: the coroutine frame keeps its own copies of
    // parameters, whereas the lambda object dies at the end of this statement, before the call is
    // answered.
    [](EngineChannels* channels, std::shared_ptr<bool> alive, int* failures, QString method,
       QVariant arguments) -> QCoro::Task<void> {
        try {
            co_await channels->invokeMethod(method, arguments);
        } catch (...) {
            // The counter lives inside the endpoint, so the shared flag is checked before the
            // pointer is followed.
            if (*alive) ++*failures;
        }
    }(_channels.get(), _alive, &_asyncFailures, method, arguments);
}

void EngineEndpoint::createPeerConnection(const QVariantMap& configuration) {
    const QVariantMap answer =
        call(QStringLiteral("createPeerConnection"),
             QVariantMap{
                 {QStringLiteral("configuration"), configuration},
                 {QStringLiteral("constraints"),
                  QVariantMap{{QStringLiteral("mandatory"), QVariantMap{}},
                              {QStringLiteral("optional"),
                               QVariantList{QVariantMap{{QStringLiteral("DtlsSrtpKeyAgreement"), true}}}}}}})
            .toMap();
    _pcId = answer.value(QStringLiteral("peerConnectionId")).toString();
    _subscriptions.push_back(_channels->listen(
        QStringLiteral("MediaEngine/peerConnectionEvent") + _pcId, [this](const QVariantMap& event) {
            _events.push_back(event);
            // `_peer` is read when the event arrives, so candidates are forwarded only from the
            // moment a peer has been set.
            if (_peer && event.value(QStringLiteral("event")) == QLatin1String("onCandidate")) {
                // callLater instead of call, because waiting here would run a nested event loop
                // inside a listener.
                _peer->callLater(
                    QStringLiteral("addCandidate"),
                    QVariantMap{{QStringLiteral("peerConnectionId"), _peer->peerConnectionId()},
                                {QStringLiteral("candidate"), event.value(QStringLiteral("candidate"))}});
            }
        }));
}

// Later events overwrite earlier ones: after "connecting" and then "connected" the result is
// "connected". Empty when no such event was recorded.
QString EngineEndpoint::lastState(const QString& eventName) const {
    QString state;
    for (const auto& event : _events) {
        if (event.value(QStringLiteral("event")) == eventName)
            state = event.value(QStringLiteral("state")).toString();
    }
    return state;
}

std::vector<QVariantMap> EngineEndpoint::eventsNamed(const QString& eventName) const {
    std::vector<QVariantMap> out;
    for (const auto& event : _events) {
        if (event.value(QStringLiteral("event")) == eventName) out.push_back(event);
    }
    return out;
}

// `into` must stay valid and at the same address until the subscriptions are cleared, which
// happens in the endpoint's destructor.
void EngineEndpoint::record(const QString& channelName, std::vector<QVariantMap>* into) {
    _subscriptions.push_back(
        _channels->listen(channelName, [into](const QVariantMap& event) { into->push_back(event); }));
}

LoopbackPair::LoopbackPair(const QVariantMap& configuration, const QVariantMap& offererOptions) {
    // A second "initialize" changes only the members it names, so the loopback options stay in
    // force for the rest. It has to precede createPeerConnection, as the ICE option applies to new
    // connections.
    if (!offererOptions.isEmpty())
        _a.call(QStringLiteral("initialize"), QVariantMap{{QStringLiteral("options"), offererOptions}});
    _a.createPeerConnection(configuration);
    _b.createPeerConnection(configuration);
    // Linked once both connections exist, because forwarding a candidate needs the other side's
    // connection id.
    _a.sendCandidatesTo(_b);
    _b.sendCandidatesTo(_a);
}

void LoopbackPair::negotiate(const std::function<QString(const QString&)>& mungeOffer,
                             const std::function<void()>& beforeAnswer) {
    auto withPc = [](EngineEndpoint& side, QVariantMap args) {
        args.insert(QStringLiteral("peerConnectionId"), side.peerConnectionId());
        return args;
    };
    QVariantMap offer = _a.call(QStringLiteral("createOffer"),
                                withPc(_a, {{QStringLiteral("constraints"), kDefaultSdpConstraints}}))
                            .toMap();
    // The changed text replaces the SDP in the offer map itself, so the offerer's local and the
    // answerer's remote description are the same.
    if (mungeOffer)
        offer.insert(QStringLiteral("sdp"), mungeOffer(offer.value(QStringLiteral("sdp")).toString()));
    _a.call(QStringLiteral("setLocalDescription"), withPc(_a, {{QStringLiteral("description"), offer}}));
    _b.call(QStringLiteral("setRemoteDescription"), withPc(_b, {{QStringLiteral("description"), offer}}));
    // Runs when the answerer knows the offer but has not answered, so tracks or transceivers
    // changed here can still shape the answer.
    if (beforeAnswer) beforeAnswer();
    const QVariantMap answer = _b.call(QStringLiteral("createAnswer"),
                                       withPc(_b, {{QStringLiteral("constraints"), kDefaultSdpConstraints}}))
                                   .toMap();
    _b.call(QStringLiteral("setLocalDescription"), withPc(_b, {{QStringLiteral("description"), answer}}));
    _a.call(QStringLiteral("setRemoteDescription"), withPc(_a, {{QStringLiteral("description"), answer}}));
}

bool LoopbackPair::waitConnected(int timeoutMs) {
    return waitFor(
        [this] {
            return _a.lastState(QStringLiteral("peerConnectionState")) == QLatin1String("connected") &&
                   _b.lastState(QStringLiteral("peerConnectionState")) == QLatin1String("connected");
        },
        timeoutMs);
}

QVariantMap LoopbackPair::sendMicrophone() {
    const QVariantMap media =
        _a.call(QStringLiteral("getUserMedia"),
                QVariantMap{{QStringLiteral("constraints"),
                             QVariantMap{{QStringLiteral("audio"), true}, {QStringLiteral("video"), false}}}})
            .toMap();
    const QString trackId = media.value(QStringLiteral("audioTracks"))
                                .toList()
                                .value(0)
                                .toMap()
                                .value(QStringLiteral("id"))
                                .toString();
    // With no audio track in the answer, the chained lookups fall through to an empty id, and the
    // empty map tells the caller that nothing was sent.
    if (trackId.isEmpty()) return {};
    return sendTrack(trackId, media.value(QStringLiteral("streamId")).toString());
}

QVariantMap LoopbackPair::sendTrack(const QString& trackId, const QString& streamId) {
    _a.call(QStringLiteral("addTrack"), withPc(_a, {{QStringLiteral("trackId"), trackId},
                                                    {QStringLiteral("streamIds"), QVariantList{streamId}}}));
    // Negotiation follows addTrack so that the offer already has a section for the track.
    negotiate();
    const auto arrived = [this] { return !_b.eventsNamed(QStringLiteral("onTrack")).empty(); };
    if (!waitConnected() || !waitFor(arrived)) return {};
    // Gives the first stream of the earliest onTrack event recorded by `_b`; an event without
    // streams yields an empty map.
    return _b.eventsNamed(QStringLiteral("onTrack"))
        .front()
        .value(QStringLiteral("streams"))
        .toList()
        .value(0)
        .toMap();
}

CompleteLeg::CompleteLeg(EngineEndpoint& side) : _side(side) {
    _pc = side.call(QStringLiteral("createPeerConnection"),
                    QVariantMap{{QStringLiteral("configuration"), QVariantMap{}}})
              .toMap()
              .value(QStringLiteral("peerConnectionId"))
              .toString();
    // Events go to the leg's own list, not the endpoint's, so several legs on one side do not mix.
    // The leg must stay in place while the side can deliver them.
    side.record(QStringLiteral("MediaEngine/peerConnectionEvent") + _pc, &_events);
}

QVariantMap CompleteLeg::args(QVariantMap more) const {
    more.insert(QStringLiteral("peerConnectionId"), _pc);
    return more;
}

// `method` names the call that makes the description. What it returns predates gathering, which
// starts with setLocalDescription, so the description is read back after the "complete" state in
// order to include the gathered candidates.
QVariantMap CompleteLeg::describe(const char* method) {
    const QVariantMap made = _side.call(QString::fromLatin1(method), args()).toMap();
    _side.call(QStringLiteral("setLocalDescription"), args({{QStringLiteral("description"), made}}));
    waitFor([this] {
        for (const auto& e : _events)
            if (e.value(QStringLiteral("event")) == QLatin1String("iceGatheringState") &&
                e.value(QStringLiteral("state")) == QLatin1String("complete"))
                return true;
        return false;
    });
    return _side.call(QStringLiteral("getLocalDescription"), args()).toMap();
}

// The remote offer has to be set before createAnswer, which describe calls.
QVariantMap CompleteLeg::answer(const QVariantMap& offer) {
    _side.call(QStringLiteral("setRemoteDescription"), args({{QStringLiteral("description"), offer}}));
    return describe("createAnswer");
}

void CompleteLeg::accept(const QVariantMap& answer) {
    _side.call(QStringLiteral("setRemoteDescription"), args({{QStringLiteral("description"), answer}}));
}

QVariantMap CompleteLeg::first(const QString& eventName) const {
    for (const auto& e : _events)
        if (e.value(QStringLiteral("event")) == eventName) return e;
    return {};
}

}  // namespace tarvex::media::testing
