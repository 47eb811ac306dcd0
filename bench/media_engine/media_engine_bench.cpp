// Two engines on one machine, over ICE on 127.0.0.1:
// - how long from the first offer to "connected" on both sides (ICE, DTLS, SCTP for one channel);
// - how fast a file travels between two data-channel transports through the real engines, from
//   the send until the receiver has it on disk, against the engine's own ceiling (every message
//   queued at once, no transport) and a plain TCP socket copy of the same bytes;
// - what one Opus call costs: one test-tone audio track each way, CPU seconds of the process per
//   minute of call (both engines, so both legs), and per leg.

#include "await_task.h"
#include "binding/web_rtc.h"
#include "link_core.h"
#include "loopback_pair.h"
#include "process_usage.h"
#include "routed_engines.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <thread>

namespace {

using namespace tarvex;
using tarvex::media::testing::EngineEndpoint;
using tarvex::media::testing::LoopbackPair;
using tarvex::media::testing::RoutedEngines;
using tarvex::media::testing::waitFor;
using tarvex::media::testing::withPc;

// 64 << 20 is 67,108,864 bytes. Keep it a multiple of 1 MiB: the payload is written in whole
// blocks of that size, and the TCP copy must arrive with exactly this many bytes.
constexpr qint64 kFileBytes = 64ll << 20;

void BM_OfferToConnected(benchmark::State& state) {
    for (auto _ : state) {
        // Building the two engines is kept off the clock; only the negotiation and the wait for
        // both sides to connect are timed.
        state.PauseTiming();
        auto pair = std::make_unique<LoopbackPair>();
        // The channel has to exist before the offer is made, since it is what gives the offer a
        // section to negotiate. Without it there would be neither media nor data to connect for.
        pair->offerer().call(
            QStringLiteral("createDataChannel"),
            QVariantMap{{QStringLiteral("peerConnectionId"), pair->offerer().peerConnectionId()},
                        {QStringLiteral("label"), QStringLiteral("bench")},
                        {QStringLiteral("dataChannelDict"), QVariantMap{}}});
        state.ResumeTiming();
        pair->negotiate();
        if (!pair->waitConnected(30000)) {
            state.SkipWithError("the engines did not connect");
            break;
        }
        state.PauseTiming();
        // Reset by hand while the clock is stopped. Left to the end of the scope, the engines'
        // teardown would run after timing resumes and count towards the connection time.
        pair.reset();
        state.ResumeTiming();
    }
}
// Wall-clock time, because most of a connection is spent waiting, which the process's CPU time
// would not show.
BENCHMARK(BM_OfferToConnected)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// One file of pseudo-random bytes, made once for both copies.
const QString& benchFile() {
    // Static, so the directory and the payload in it last until the program ends. It is declared
    // before `path` because the payload is written into it.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = QDir(dir.path()).filePath(QStringLiteral("payload"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        // A fixed seed gives the same bytes in every run, so runs stay comparable.
        QRandomGenerator generator(7);
        QByteArray block(1 << 20, '\0');
        for (qint64 written = 0; written < kFileBytes; written += block.size()) {
            // fillRange counts 32-bit words, not bytes: a block of 1,048,576 bytes takes 262,144
            // of them. The loop writes 64 such blocks.
            generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            out.write(block);
        }
        // Returning destroys `out`, which flushes and closes the payload before anyone can open it
        // for reading.
        return file;
    }();
    return path;
}

// Two transports, each on its own engine, with an open general lane between them.
struct TransportPair {
    // Members are initialised in this order and destroyed in reverse: the fake core and the
    // engines are there before either service is made, and the data folder outlasts both services.
    testing::LinkCore& core = testing::FakeCoreApi::install<testing::LinkCore>();
    RoutedEngines engines;
    QTemporaryDir data;
    std::unique_ptr<WebRtcService> alpha;
    std::unique_ptr<WebRtcService> bravo;
    QString received;

    TransportPair() {
        // Must come before the services are made, so that they talk to this pair's engines. The
        // destructor puts the default channels back.
        media::WebRTC::useChannels(engines.channels());
        for (auto [service, id, index] : {std::tuple{&alpha, QStringLiteral("alpha"), 0},
                                          std::tuple{&bravo, QStringLiteral("bravo"), 1}}) {
            // Both services live in one process, so each gets a folder named after its id to keep
            // their data apart. The lambda holds its own copy, as it outlives this loop pass.
            const QString folder = QDir(data.path()).filePath(id);
            *service = std::make_unique<WebRtcService>(RoutedEngines::onEngine(index), id, QString(), nullptr,
                                                       [folder] { return folder; });
            (*service)->log = [](const QString&) {};
            // Both services are registered under their ids before alpha connects to "bravo" below.
            core.endpoints[id.toStdString()] = service->get();
        }
        // `received` doubles as the completion signal: it stays empty until bravo reports a
        // finished file, then holds that file's path.
        bravo->onReceiveComplete = [this](const QString&, const QString& path, const QString&, const QString&,
                                          std::uint16_t) { received = path; };
        testing::awaitTask(alpha->connectToPeer(QStringLiteral("bravo")));
        // The result of this wait is not kept, so a timeout passes silently here. Whoever makes a
        // pair must ask connected() before using it.
        waitFor([this] { return alpha->hasPeerChannel("bravo") && bravo->hasPeerChannel("alpha"); });
    }
    ~TransportPair() {
        // Both services are disposed of while both still exist, then deleted, and only then are
        // the default channels restored, so neither service sees the channels change under it.
        testing::awaitTask(alpha->dispose());
        testing::awaitTask(bravo->dispose());
        alpha.reset();
        bravo.reset();
        media::WebRTC::useChannels(media::EngineChannels::instance());
    }
    bool connected() const { return alpha->hasPeerChannel("bravo") && bravo->hasPeerChannel("alpha"); }
};

void BM_DataChannelFileThroughput(benchmark::State& state) {
    const QString& file = benchFile();
    // One pair serves all rounds and is connected before the loop, so the transfer rate contains
    // no connection time.
    TransportPair pair;
    if (!pair.connected()) {
        state.SkipWithError("the transports did not connect");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        const QString id = QStringLiteral("bench%1").arg(++round);
        // Cleared before sending; otherwise the last round's path would satisfy the wait at once.
        pair.received.clear();
        // The task is held but not awaited: a round ends when bravo has the whole file, not when
        // alpha has finished sending.
        auto sending = pair.alpha->sendFile("bravo", id, file, std::uint64_t(kFileBytes), "file", 0);
        if (!waitFor([&] { return !pair.received.isEmpty(); }, 300000)) {
            state.SkipWithError("the file did not arrive");
            break;
        }
        state.PauseTiming();
        // Removed off the clock, so that received copies of 64 MiB do not pile up from round to
        // round.
        QFile::remove(pair.received);
        state.ResumeTiming();
    }
    // The rate covers all rounds together: three rounds make 192 MiB over their summed wall-clock
    // time.
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_DataChannelFileThroughput)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The engine's own ceiling for the same bytes: every message handed to the channel at once, with
// no transport above it, until the other side received them all.
void BM_EngineDataChannelCeiling(benchmark::State& state) {
    // An integer division: a limit of 16 KiB, say, would give 4096 messages. The rate below counts
    // kFileBytes, so it is exact only when the message size divides the file size.
    constexpr int kMessages = int(kFileBytes / kMaxDataMessageBytes);
    for (auto _ : state) {
        state.PauseTiming();
        auto pair = std::make_unique<LoopbackPair>();
        EngineEndpoint& a = pair->offerer();
        EngineEndpoint& b = pair->answerer();
        const QString channel = a.call(QStringLiteral("createDataChannel"),
                                       withPc(a, {{QStringLiteral("label"), QStringLiteral("ceiling")},
                                                  {QStringLiteral("dataChannelDict"), QVariantMap{}}}))
                                    .toMap()
                                    .value(QStringLiteral("dataChannelId"))
                                    .toString();
        std::vector<QVariantMap> sent;
        // Recording starts before the negotiation, because the channel's change to "open" is
        // reported once and a later listener would miss it.
        a.record(QStringLiteral("MediaEngine/dataChannelEvent") + a.peerConnectionId() + channel, &sent);
        pair->negotiate();
        QString remote;
        // Ready means two things: the answerer has announced the channel, which yields the id it
        // goes by on that side, and the offerer's own end has reported "open".
        const bool open = pair->waitConnected() && waitFor([&] {
                              for (const auto& e : b.eventsNamed(QStringLiteral("didOpenDataChannel")))
                                  remote = e.value(QStringLiteral("dataChannelId")).toString();
                              for (const auto& e : sent)
                                  if (e.value(QStringLiteral("state")) == QLatin1String("open"))
                                      return !remote.isEmpty();
                              return false;
                          });
        int received = 0;
        auto counting = b.channels().listen(
            QStringLiteral("MediaEngine/dataChannelEvent") + b.peerConnectionId() + remote,
            [&received](const QVariantMap& e) {
                // The comparison adds 1 for a message and 0 for anything else, such as a state
                // change on the same event channel.
                received += e.value(QStringLiteral("event")) == QLatin1String("dataChannelReceiveMessage");
            });
        if (!open) {
            state.SkipWithError("the channel did not open");
            break;
        }
        const QByteArray message(kMaxDataMessageBytes, 'x');
        state.ResumeTiming();
        // Nothing here looks at how much is already waiting in the channel, so the whole 64 MiB
        // may be queued before the wait below begins.
        for (int i = 0; i < kMessages; ++i)
            a.callLater(QStringLiteral("dataChannelSend"),
                        withPc(a, {{QStringLiteral("dataChannelId"), channel},
                                   {QStringLiteral("type"), QStringLiteral("binary")},
                                   {QStringLiteral("data"), message}}));
        if (!waitFor([&] { return received == kMessages; }, 300000)) {
            state.SkipWithError("the messages did not arrive");
            break;
        }
        state.PauseTiming();
        // The listener is cancelled before the engines go, since it refers to the local
        // `received`.
        counting.cancel();
        pair.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_EngineDataChannelCeiling)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same bytes from the same file over one TCP connection on 127.0.0.1, in messages of the
// data channel's size, written to a file on the receiving side.
void BM_TcpLoopbackFileCopy(benchmark::State& state) {
    // Fetched before the loop, so that making the payload on first use is not timed.
    const QString& file = benchFile();
    QTemporaryDir out;
    for (auto _ : state) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The port is left at 0, so the system picks a free one; getsockname then writes it into
        // `address`, which the sender connects to. Listening starts before the thread does, so the
        // connection can queue even if accept has not been reached.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            state.SkipWithError("no loopback socket");
            ::close(listener);
            break;
        }
        // Written only by the receiver thread and read only after join(), so it needs no lock.
        qint64 receivedBytes = 0;
        std::thread receiver([&] {
            const int peer = ::accept(listener, nullptr, nullptr);
            QFile sink(QDir(out.path()).filePath(QStringLiteral("copy")));
            sink.open(QIODevice::WriteOnly | QIODevice::Truncate);
            std::vector<char> buffer(kMaxDataMessageBytes);
            // recv gives 0 once the sender has shut down its side and everything sent has been
            // read, which ends the copy.
            for (ssize_t n; (n = ::recv(peer, buffer.data(), buffer.size(), 0)) > 0;) {
                sink.write(buffer.data(), n);
                receivedBytes += n;
            }
            sink.close();
            ::close(peer);
        });
        const int sender = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        QFile source(file);
        source.open(QIODevice::ReadOnly);
        for (QByteArray chunk; !(chunk = source.read(kMaxContinuationDataBytes)).isEmpty();) {
            // send may take only part of what it is given. If 600 bytes of a 1000-byte chunk go
            // out, the next pass sends the remaining 400 from offset 600.
            for (qsizetype sent = 0; sent < chunk.size();) {
                const ssize_t n = ::send(sender, chunk.constData() + sent, size_t(chunk.size() - sent), 0);
                if (n <= 0) break;
                sent += n;
            }
        }
        ::shutdown(sender, SHUT_WR);
        // Waits until the receiver has written and closed its copy, so the timed work includes the
        // writing, as it does for the data channel.
        receiver.join();
        ::close(sender);
        ::close(listener);
        if (receivedBytes != kFileBytes) {
            state.SkipWithError("the copy fell short");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_TcpLoopbackFileCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One test-tone microphone track, sent on the side's connection.
void addToneTrack(EngineEndpoint& side) {
    const QVariantMap media =
        side.call(QStringLiteral("getUserMedia"),
                  QVariantMap{{QStringLiteral("constraints"), QVariantMap{{QStringLiteral("audio"), true},
                                                                          {QStringLiteral("video"), false}}}})
            .toMap();
    // Takes the first audio track, so getUserMedia must have returned at least one: first() may
    // not be called on an empty list.
    const QString track = media.value(QStringLiteral("audioTracks"))
                              .toList()
                              .first()
                              .toMap()
                              .value(QStringLiteral("id"))
                              .toString();
    side.call(
        QStringLiteral("addTrack"),
        withPc(side, {{QStringLiteral("trackId"), track},
                      {QStringLiteral("streamIds"), QVariantList{media.value(QStringLiteral("streamId"))}}}));
}

// Bytes counted by the first inbound RTP entry, or 0 while there is none. The count runs from the
// start of the connection, so a rate needs the difference of two readings.
qint64 audioBytesReceived(EngineEndpoint& side) {
    const QVariantList stats =
        side.call(QStringLiteral("getStats"), withPc(side, {{QStringLiteral("trackId"), QVariant()}}))
            .toMap()
            .value(QStringLiteral("stats"))
            .toList();
    for (const QVariant& entry : stats) {
        const QVariantMap m = entry.toMap();
        if (m.value(QStringLiteral("type")) == QLatin1String("inbound-rtp"))
            return m.value(QStringLiteral("values"))
                .toMap()
                .value(QStringLiteral("bytesReceived"))
                .toLongLong();
    }
    return 0;
}

// A call with one Opus track each way; the offerer's track is in the offer, the answerer's takes
// up the section the offer made.
void BM_OpusCallCpuPerMinute(benchmark::State& state) {
    const int seconds = int(state.range(0));
    for (auto _ : state) {
        LoopbackPair pair;
        EngineEndpoint& a = pair.offerer();
        EngineEndpoint& b = pair.answerer();
        addToneTrack(a);
        const QVariantMap offer = a.call(QStringLiteral("createOffer"), withPc(a, {})).toMap();
        a.call(QStringLiteral("setLocalDescription"), withPc(a, {{QStringLiteral("description"), offer}}));
        b.call(QStringLiteral("setRemoteDescription"), withPc(b, {{QStringLiteral("description"), offer}}));
        // Has to sit between the remote offer and the answer. An answer made before this track was
        // added would not offer to send it, and audio would flow one way only.
        addToneTrack(b);
        const QVariantMap answer = b.call(QStringLiteral("createAnswer"), withPc(b, {})).toMap();
        b.call(QStringLiteral("setLocalDescription"), withPc(b, {{QStringLiteral("description"), answer}}));
        a.call(QStringLiteral("setRemoteDescription"), withPc(a, {{QStringLiteral("description"), answer}}));
        // Measuring starts only once bytes have arrived on both sides, which keeps the cost of
        // connecting out of the per-minute figures.
        if (!pair.waitConnected(30000) ||
            !waitFor([&] { return audioBytesReceived(a) > 0 && audioBytesReceived(b) > 0; }, 30000)) {
            state.SkipWithError("the call did not carry audio both ways");
            break;
        }
        const double before = bench::cpuSeconds();
        const qint64 receivedBefore = audioBytesReceived(a) + audioBytesReceived(b);
        QElapsedTimer wall;
        wall.start();
        // The thread runs an event loop instead of sleeping, so Qt events and timers are still
        // served during the call. The timer ends it after the given seconds.
        QEventLoop call;
        QTimer::singleShot(seconds * 1000, &call, &QEventLoop::quit);
        call.exec();
        // Taken from the clock, not from the requested length, as the loop may end late: 31.5 s
        // counts as 0.525 minutes.
        const double minutes = double(wall.elapsed()) / 60000.0;
        // Read before the closing statistics are fetched, so their cost stays out of the CPU
        // figure.
        const double cpu = bench::cpuSeconds() - before;
        const qint64 received = audioBytesReceived(a) + audioBytesReceived(b) - receivedBefore;
        // With 0.6 CPU seconds used over half a minute, this gives 1.2 per call minute, and 0.6
        // for each of the two legs.
        state.counters["cpu_s_per_call_minute"] = cpu / minutes;
        state.counters["cpu_s_per_leg_minute"] = cpu / minutes / 2;
        // Both sides' bytes are summed, hence the final halving. For example, 240,000 bytes in
        // half a minute are 1920 kbit over 30 s, or 64 kbit/s, which is 32 each way.
        state.counters["audio_kbit_s_each_way"] = double(received) * 8 / 1000 / (minutes * 60) / 2;
    }
}
// One call of 30 seconds. The counters carry the result; the reported time mostly reflects the
// chosen length.
BENCHMARK(BM_OpusCallCpuPerMinute)->Arg(30)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Made before any benchmark runs, because Qt's event loops and timers need an application
    // object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
