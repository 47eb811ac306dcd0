/*
 * Turns JSON lines into calls on a VoiceService and turns the service's callbacks and results back
 * into JSON lines. A received line is recorded, then dispatched by its type; the asynchronous
 * operations run as detached coroutines that send their answer when they finish. The peer, callId
 * and key fields must hold the call's values before a fresh connection is offered or answered: an
 * incoming offer fills them, otherwise the owner of the link does. The parent process starts its
 * own executable again with a marker in the environment, and the child then reads lines from
 * standard input until it is told to quit or the input ends.
 */
#include "call_peer_link.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QPointer>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "binding/ice_route.h"
#include "binding/web_rtc.h"
#include "app/media/calls/voice_service.h"
#include "media/media_extension.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine_channels.h"
#include "wait_for.h"

namespace tarvex::testing {

namespace {

// Set only in the environment built for the child, never in the parent's own; its presence is what
// tells the two apart.
constexpr char kChildVariable[] = "TARVEX_CALL_PEER_CHILD";
constexpr char kChildIceVariable[] = "TARVEX_CALL_PEER_ICE";

// Compact JSON escapes line breaks inside strings, so the newline added here is the only one and
// can serve as the message boundary. A "type" already in the body is overwritten. For example,
// type "mute" with {muted: true} gives {"muted":true,"type":"mute"} and a newline.
QByteArray lineOf(const QString& type, QJsonObject body) {
    body.insert(QStringLiteral("type"), type);
    return QJsonDocument(body).toJson(QJsonDocument::Compact) + '\n';
}

// One member; made outside the coroutines below (GCC 12 cannot build string literals in braced
// lists inside a coroutine).
QJsonObject member(const char* key, const QJsonValue& value) {
    QJsonObject body;
    body.insert(QLatin1String(key), value);
    return body;
}

// Runs a task without waiting; its failure becomes a "failed" report.
template <typename T>
void run(QPointer<CallPeerLink> link, QString what, QCoro::Task<T> task) {
    // The link, name and task are parameters rather than captures because the closure is a
    // temporary: parameters are kept in the coroutine frame, while captures would be gone after
    // the first suspension. The link may be destroyed while the task is suspended, hence the
    // QPointer check before it is touched.
    [](QPointer<CallPeerLink> link, QString name, QCoro::Task<T> running) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (const std::exception& e) {
            if (link) {
                // The error text stays in the local list, as in "offer: some text"; the message to
                // the other side carries only the name.
                link->failures << name + QStringLiteral(": ") + QString::fromUtf8(e.what());
                link->send(QStringLiteral("failed"), member("what", name));
            }
        }
    }(std::move(link), std::move(what), std::move(task));
}

}  // namespace

void startLoopbackMediaEngine() {
    // Lives until the process exits, so later calls find it set and return at once.
    static std::unique_ptr<media::MediaEngineHost> host;
    if (host) return;
    media::installMediaExtension();
    host = std::make_unique<media::MediaEngineHost>(media::EngineChannels::instance());
    bool done = false;
    const QVariantMap options{{QStringLiteral("logSeverity"), QStringLiteral("none")},
                              {QStringLiteral("iceLoopbackOnly"), true},
                              {QStringLiteral("audioSource"), QStringLiteral("test")},
                              {QStringLiteral("videoSource"), QStringLiteral("test")},
                              {QStringLiteral("audioSink"), QStringLiteral("fake")}};
    // The coroutine writes through a pointer to a local, which stays valid because the function
    // does not return before the flag is set.
    [](bool* done, QVariantMap options) -> QCoro::Task<void> {
        co_await media::WebRTC::initialize(options);
        *done = true;
    }(&done, options);
    waitUntil([&] { return done; }, -1);
}

QJsonObject ReceivedMedia::toJson() const {
    // JSON numbers are doubles here, so the 64-bit counters are converted explicitly; they stay
    // exact up to 2^53.
    return QJsonObject{{QStringLiteral("audioLevel"), audioLevel},
                       {QStringLiteral("audioBytes"), double(audioBytes)},
                       {QStringLiteral("videoFramesDecoded"), double(videoFramesDecoded)},
                       {QStringLiteral("remoteRenderer"), remoteRenderer},
                       {QStringLiteral("localCandidate"), localCandidate},
                       {QStringLiteral("remoteCandidate"), remoteCandidate}};
}

ReceivedMedia ReceivedMedia::fromJson(const QJsonObject& json) {
    // The values are positional and must follow the order in which the struct declares its fields.
    // A missing key reads as 0, false or an empty string.
    return ReceivedMedia{json.value(QStringLiteral("audioLevel")).toDouble(),
                         qint64(json.value(QStringLiteral("audioBytes")).toDouble()),
                         qint64(json.value(QStringLiteral("videoFramesDecoded")).toDouble()),
                         json.value(QStringLiteral("remoteRenderer")).toBool(),
                         json.value(QStringLiteral("localCandidate")).toString(),
                         json.value(QStringLiteral("remoteCandidate")).toString()};
}

ReceivedMedia receivedMedia(VoiceService& service) {
    ReceivedMedia media;
    // Read before the connection check, so it is reported even when there is no peer connection
    // and the other fields keep their defaults.
    media.remoteRenderer = service.remoteRenderer() != nullptr;
    auto* pc = service.peerConnection();
    if (!pc) return media;
    bool done = false;
    QList<media::StatsEntry> stats;
    // A failed getStats leaves the list empty and still sets the flag, so the unlimited wait below
    // ends and the caller gets zero counters instead of an exception.
    [](media::RTCPeerConnectionNative* pc, QList<media::StatsEntry>* out, bool* done) -> QCoro::Task<void> {
        try {
            *out = co_await pc->getStats();
        } catch (const std::exception&) {
        }
        *done = true;
    }(pc, &stats, &done);
    waitUntil([&] { return done; }, -1);
    if (const auto route = media::selectedIceRoute(stats)) {
        media.localCandidate = route->localType;
        media.remoteCandidate = route->remoteType;
    }
    // Audio comes from the first inbound audio entry only, while video takes the highest frame
    // count of all inbound video entries: with counts of 0 and 42 the result is 42, whatever their
    // order.
    bool audioSeen = false;
    for (const auto& entry : stats) {
        if (entry.type != QLatin1String("inbound-rtp")) continue;
        const QString kind = entry.values.value(QStringLiteral("kind")).toString();
        if (kind == QLatin1String("audio") && !audioSeen) {
            audioSeen = true;
            media.audioLevel = entry.values.value(QStringLiteral("audioLevel")).toDouble();
            media.audioBytes = entry.values.value(QStringLiteral("bytesReceived")).toLongLong();
        } else if (kind == QLatin1String("video")) {
            media.videoFramesDecoded = std::max(
                media.videoFramesDecoded, entry.values.value(QStringLiteral("framesDecoded")).toLongLong());
        }
    }
    return media;
}

// The service is held by reference and its callbacks are taken over here, so it has to outlive the
// link, and code that replaces one of these callbacks cuts off the matching report.
CallPeerLink::CallPeerLink(VoiceService& service, Writer writer, QObject* parent)
    : QObject(parent), _service(service), _writer(std::move(writer)) {
    // The payload's own fields become the top level of the message, next to "type". A payload that
    // is not a JSON object yields a message with nothing but its type.
    _service.sendSignal = [this](const QString&, const QString& type, const QString& payload) {
        send(type, QJsonDocument::fromJson(payload.toUtf8()).object());
    };
    _service.onConnected = [this](const QString&) {
        connected = true;
        send(QStringLiteral("connected"));
    };
    _service.onDisconnected = [this](const QString&) { connected = false; };
    _service.onSpeakingChanged = [this](bool local, bool remote) {
        localSpeaking = local;
        remoteSpeaking = remote;
        send(QStringLiteral("speaking"),
             {{QStringLiteral("local"), local}, {QStringLiteral("remote"), remote}});
    };
    // Every drop is counted, but only a side with offersNewConnections set reacts to it; the other
    // waits for the "fresh_offer".
    _service.onPathDropped = [this](const QString&) {
        ++routeDrops;
        if (offersNewConnections) offerNewConnection();
    };
    _service.onRemoteVideoReady = [this](const QString&) {
        ++remoteVideoReady;
        send(QStringLiteral("video_ready"));
    };
}

void CallPeerLink::offerNewConnection() {
    // The call id, peer and key are copied into the coroutine, so a later offer that changes the
    // fields does not affect a connection already being made. The offer goes out before the key is
    // applied, and an empty key is not applied at all.
    run(QPointer<CallPeerLink>(this), QStringLiteral("new connection"),
        [](QPointer<CallPeerLink> self, VoiceService* s, QString peer, QString call,
           QByteArray key) -> QCoro::Task<void> {
            const QString offer = co_await s->offerOnFreshConnection(call);
            if (self) self->send(QStringLiteral("fresh_offer"), member("sdp", offer));
            if (!key.isEmpty()) co_await s->setSframeKey(peer, key);
        }(this, &_service, peer, callId, key));
}

void CallPeerLink::send(const QString& type, QJsonObject body) {
    _writer(lineOf(type, std::move(body)));
}

QJsonObject CallPeerLink::last(const QString& type) const {
    // Searched from the newest end, so the first match is the latest message.
    for (auto it = received.rbegin(); it != received.rend(); ++it)
        if (it->value(QStringLiteral("type")).toString() == type) return *it;
    return {};
}

int CallPeerLink::count(const QString& type) const {
    int n = 0;
    for (const auto& m : received) n += m.value(QStringLiteral("type")).toString() == type;
    return n;
}

void CallPeerLink::receive(const QByteArray& line) {
    const QJsonObject message = QJsonDocument::fromJson(line).object();
    // Text that does not parse, JSON that is not an object and an empty object are all dropped
    // without being recorded or reported as a failure.
    if (message.isEmpty()) return;
    // Recorded before it is handled, so last() and count() also see types that handle() has no
    // branch for, such as "ready" or "stats_reply".
    received.push_back(message);
    handle(message);
}

void CallPeerLink::handle(QJsonObject m) {
    const QString type = m.value(QStringLiteral("type")).toString();
    const QString sdp = m.value(QStringLiteral("sdp")).toString();
    QPointer<CallPeerLink> self(this);
    VoiceService* service = &_service;
    if (type == QLatin1String("offer")) {
        // Kept beyond this message because the fresh connection branches below, and
        // offerNewConnection, read them later.
        peer = m.value(QStringLiteral("from")).toString();
        callId = m.value(QStringLiteral("call_id")).toString();
        key = QByteArray::fromHex(m.value(QStringLiteral("key")).toString().toLatin1());
        // The frame key, when the call has one, is applied right after the answer is made.
        run(self, type,
            [](QPointer<CallPeerLink> self, VoiceService* s, QString peer, QString call, QString sdp,
               QByteArray key) -> QCoro::Task<void> {
                // Has to be set before handleOffer runs, so the answer is made with the
                // requirement already known.
                s->frameEncryptionRequired = !key.isEmpty();
                const QString answer = co_await s->handleOffer(peer, call, sdp);
                if (self) self->send(QStringLiteral("answer"), member("sdp", answer));
                if (!key.isEmpty()) co_await s->setSframeKey(peer, key);
            }(self, service, m.value(QStringLiteral("from")).toString(),
                               m.value(QStringLiteral("call_id")).toString(), sdp,
                               QByteArray::fromHex(m.value(QStringLiteral("key")).toString().toLatin1())));
    } else if (type == QLatin1String("answer") || type == QLatin1String("reneg_answer")) {
        run(self, type, service->handleAnswer(sdp));
    } else if (type == QLatin1String("ice")) {
        // Absent and null values become nullopt, which keeps them distinct from real ones: an
        // sdpMLineIndex of 0 is passed on as 0, and an empty sdpMid as an empty string.
        const QJsonValue mid = m.value(QStringLiteral("sdpMid"));
        const QJsonValue index = m.value(QStringLiteral("sdpMLineIndex"));
        run(self, type,
            service->handleIceCandidate(
                m.value(QStringLiteral("call_id")).toString(),
                m.value(QStringLiteral("candidate")).toString(),
                mid.isString() ? std::optional<QString>(mid.toString()) : std::nullopt,
                index.isDouble() ? std::optional<qint64>(index.toInteger()) : std::nullopt,
                m.value(QStringLiteral("usernameFragment")).toString()));
    } else if (type == QLatin1String("reneg_offer") && service->localOfferOpen()) {
        // Reached only while this side has an offer of its own open, so this branch must stay
        // ahead of the plain "reneg_offer" one. If both sides toggle video at once, the side that
        // does not yield ignores the incoming offer, and the yielding side replaces its own with a
        // "fresh_offer".
        if (!yieldsOnCrossing) return;  // the other side yields
        run(self, type,
            [](QPointer<CallPeerLink> self, VoiceService* s, QString peer, QString call,
               QByteArray key) -> QCoro::Task<void> {
                const QString offer = co_await s->offerOnFreshConnection(call);
                if (self) self->send(QStringLiteral("fresh_offer"), member("sdp", offer));
                co_await s->setSframeKey(peer, key);
            }(self, service, peer, callId, key));
    } else if (type == QLatin1String("fresh_offer")) {
        run(self, type,
            [](QPointer<CallPeerLink> self, VoiceService* s, QString peer, QString call, QString sdp,
               QByteArray key) -> QCoro::Task<void> {
                const QString answer = co_await s->answerOnFreshConnection(call, sdp);
                // Sent as a plain "answer", so the offering side takes it through the same
                // handleAnswer branch as the first answer of a call.
                if (self) self->send(QStringLiteral("answer"), member("sdp", answer));
                co_await s->setSframeKey(peer, key);
            }(self, service, peer, callId, sdp, key));
    } else if (type == QLatin1String("reneg_offer")) {
        run(self, type, [](QPointer<CallPeerLink> self, VoiceService* s, QString sdp) -> QCoro::Task<void> {
            // The result is optional; without a value nothing is sent back.
            const auto answer = co_await s->handleRenegotiationOffer(sdp);
            if (self && answer) self->send(QStringLiteral("reneg_answer"), member("sdp", *answer));
        }(self, service, sdp));
    } else if (type == QLatin1String("key")) {
        run(self, type,
            service->setSframeKey(m.value(QStringLiteral("from")).toString(),
                                  QByteArray::fromHex(m.value(QStringLiteral("key")).toString().toLatin1())));
    } else if (type == QLatin1String("toggle_video")) {
        // The camera changes a sender, so the side renegotiates, as the call state holder does.
        run(self, type, [](QPointer<CallPeerLink> self, VoiceService* s) -> QCoro::Task<void> {
            // Stops only when toggleVideo gives false and video is also off afterwards; every
            // other outcome goes on to a renegotiation offer.
            if (!co_await s->toggleVideo() && !s->videoOn()) co_return;
            const auto offer = co_await s->createRenegotiationOffer();
            if (self && offer) self->send(QStringLiteral("reneg_offer"), member("sdp", *offer));
        }(self, service));
    } else if (type == QLatin1String("mute")) {
        service->setMuted(m.value(QStringLiteral("muted")).toBool());
    } else if (type == QLatin1String("vad")) {
        service->startVad();
    } else if (type == QLatin1String("stats")) {
        // Runs synchronously: receivedMedia waits for the statistics, and the reply is sent before
        // this branch returns.
        send(QStringLiteral("stats_reply"), receivedMedia(*service).toJson());
    } else if (type == QLatin1String("end")) {
        run(self, type, [](QPointer<CallPeerLink> self, VoiceService* s) -> QCoro::Task<void> {
            co_await s->endCall();
            if (self) {
                // Set before the report goes out. The "idle" value is true only if the connection,
                // the local audio stream and the peer id are all gone after endCall.
                self->ended = true;
                const bool idle = s->peerConnection() == nullptr && !s->localAudioStream() && !s->peerId();
                self->send(QStringLiteral("ended"), member("idle", idle));
            }
        }(self, service));
    }
}

CallPeerProcess::CallPeerProcess(const QString& filter, const QVariantMap& iceConfiguration, QObject* parent)
    : QObject(parent) {
    // Starts from a copy of the parent's environment, so other variables, such as the child's log
    // switch, reach the child as well.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    env.insert(
        QString::fromLatin1(kChildIceVariable),
        QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(iceConfiguration)).toJson(QJsonDocument::Compact)));
    _process.setProcessEnvironment(env);
    // Standard output carries the messages and standard error the log; merged, log text could land
    // in the middle of a JSON line.
    _process.setProcessChannelMode(QProcess::SeparateChannels);
    _process.setReadChannel(QProcess::StandardOutput);
    connect(&_process, &QProcess::readyReadStandardError, this,
            [this] { fputs(_process.readAllStandardError().constData(), stderr); });
    connect(&_process, &QProcess::readyReadStandardOutput, this, [this] {
        // A read can end in the middle of a line. After {"type":"re the loop finds no newline and
        // keeps the piece; when ady"} and its newline arrive, the whole line is delivered.
        _buffer += _process.readAllStandardOutput();
        qsizetype end;
        while ((end = _buffer.indexOf('\n')) >= 0) {
            const QByteArray line = _buffer.left(end);
            // Removed before onLine is called, so the buffer is already consistent if the handler
            // causes more output to be read.
            _buffer.remove(0, end + 1);
            // Lines that are not messages (the child's test runner) are skipped.
            if (line.startsWith('{') && onLine) onLine(line);
        }
    });
    // Returns without waiting for the launch; waitStarted() covers that, and the child's "ready"
    // message tells when its engine is up.
    _process.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=") + filter, QStringLiteral("--gtest_brief=1")});
}

CallPeerProcess::~CallPeerProcess() {
    if (_process.state() == QProcess::NotRunning) return;
    // Closing the channel after "quit" also gives the child an end of input, its second way out.
    // The child spends up to 5 seconds ending its call, which fits in the 10 seconds allowed
    // before it is killed.
    send(QStringLiteral("quit"));
    _process.closeWriteChannel();
    if (!_process.waitForFinished(10000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

bool CallPeerProcess::waitStarted() {
    return _process.waitForStarted(10000);
}

void CallPeerProcess::send(const QString& type, QJsonObject body) {
    _process.write(lineOf(type, std::move(body)));
}

bool isCallPeerChild() {
    return qEnvironmentVariableIsSet(kChildVariable);
}

int serveCallPeer() {
    startLoopbackMediaEngine();
    media::preloadCallMedia();  // as the application does once it is up
    // An unset or unreadable variable parses to an empty map, the same as the default
    // configuration.
    VoiceService service(QJsonDocument::fromJson(qgetenv(kChildIceVariable)).object().toVariantMap());
    service.log = [](const QString& line) {
        if (qEnvironmentVariableIsSet("TARVEX_CALL_PEER_LOG"))
            fprintf(stderr, "child: %s\n", qPrintable(line));
    };
    CallPeerLink link(service, [](const QByteArray& line) {
        fwrite(line.constData(), 1, size_t(line.size()), stdout);
        // Standard output is a pipe here and therefore fully buffered; without the flush a line
        // could sit in the child while the parent waits for it.
        fflush(stdout);
    });
    link.yieldsOnCrossing = true;  // the test's side keeps its offer when two cross
    // Nothing else may write to standard output from here.
    link.send(QStringLiteral("ready"));  // the engine is up and the call's media loaded
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray buffer;
    bool quit = false;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // Zero is the end of input and a negative value a read error; both end the serving loop,
        // so the child does not outlive a parent that has gone.
        if (n <= 0) {
            quit = true;
            return;
        }
        buffer.append(chunk, n);
        qsizetype end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            // A plain text match, which relies on lineOf writing compact JSON: with a space after
            // the colon the line would go to the link and be ignored. Complete lines after "quit"
            // in the same chunk are still handled.
            if (line.contains("\"type\":\"quit\""))
                quit = true;
            else
                link.receive(line);
        }
    });
    waitUntil([&] { return quit; }, -1);
    // At end of input the descriptor stays readable and would keep firing; disabling it also keeps
    // new messages from starting work while the call is being ended.
    input.setEnabled(false);
    // End whatever call is left before the engine goes.
    bool done = false;
    [](VoiceService* s, bool* done) -> QCoro::Task<void> {
        co_await s->endCall();
        *done = true;
    }(&service, &done);
    // Bounded, unlike the waits above, so a call that does not end cannot hold up the exit; the
    // return value is 0 either way.
    waitUntil([&] { return done; }, 5000);
    return 0;
}

}  // namespace tarvex::testing

#include "moc_call_peer_link.cpp"
