// A one-to-one call between this process and a child of it, each with its own media engine (up,
// with the call's media loaded, as in a running application), over ICE on 127.0.0.1: how long from
// the offer (the "Accept" of a call: both sides' media made for it) and from applying the answer
// until the first audio is decoded, and what a 60 s encrypted audio call costs in CPU and resident
// memory on each side. Each figure stands beside the same from two plain pipelines measured in the
// same run (two processes started from nothing, each sending and playing one side's audio; see
// plain_media.h), and as a ratio to it.
//
//   call_media_bench [--seconds N] [--rounds N]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "plain_media.h"

#include "await_task.h"
#include "call_peer_link.h"
#include "free_udp_port.h"
#include "process_usage.h"
#include "app/media/calls/voice_service.h"
#include "media/media_extension.h"
#include "wait_for.h"

namespace {

using namespace tarvex;
using namespace tarvex::testing;

using tarvex::bench::cpuSeconds;

// Resident memory and CPU seconds of a process from /proc.
struct ProcUsage {
    double rssMiB = 0;
    double cpuSeconds = 0;
};

ProcUsage procUsage(qint64 pid) {
    ProcUsage usage;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                usage.rssMiB = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13)
            usage.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / sysconf(_SC_CLK_TCK);
    }
    return usage;
}

struct Call {
    std::unique_ptr<VoiceService> service = std::make_unique<VoiceService>(QVariantMap{});
    std::unique_ptr<CallPeerProcess> peer = std::make_unique<CallPeerProcess>(QString());
    std::unique_ptr<CallPeerLink> link;
    QElapsedTimer sinceOffer;
    QElapsedTimer sinceAnswer;

    Call() {
        service->log = [](const QString&) {};
        link =
            std::make_unique<CallPeerLink>(*service, [this](const QByteArray& line) { peer->write(line); });
        peer->onLine = [this](const QByteArray& line) {
            if (line.contains("\"type\":\"answer\"")) sinceAnswer.start();
            link->receive(line);
        };
        peer->waitStarted();
    }
    ~Call() {
        awaitTask(service->endCall());
        peer.reset();
    }

    bool start(const QByteArray& key) {
        // The other side is a running installation: its engine is up and its media loaded.
        if (!waitUntil([&] { return link->count(QStringLiteral("ready")) > 0; }, 30000)) return false;
        sinceOffer.start();
        const QString offer = awaitTask(service->createOffer(QStringLiteral("bob"), QStringLiteral("bench")));
        // As the application does: the offer goes out, then the frame key is derived and applied.
        link->send(QStringLiteral("offer"), {{QStringLiteral("from"), QStringLiteral("alice")},
                                             {QStringLiteral("call_id"), QStringLiteral("bench")},
                                             {QStringLiteral("sdp"), offer},
                                             {QStringLiteral("key"), QString::fromLatin1(key.toHex())}});
        awaitTask(service->setSframeKey(QStringLiteral("bob"), key));
        return waitUntil([&] { return sinceAnswer.isValid(); }, 30000);
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct PlainPair {
    quint16 portA = freeUdpPort(), portB = freeUdpPort();
    bench::PlainProcess a{{QStringLiteral("--plain-leg"), QString::number(portA), QString::number(portB)}};
    bench::PlainProcess b{{QStringLiteral("--plain-leg"), QString::number(portB), QString::number(portA)}};
    // Milliseconds from starting both until both decode audio, or a negative number.
    double bothDecoding() {
        const double first = a.waitDecoding(), second = b.waitDecoding();
        return first < 0 || second < 0 ? -1 : std::max(first, second);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (const auto plain = bench::runPlainChildIfAsked(argc, argv)) return *plain;
    QCoreApplication app(argc, argv);
    if (isCallPeerChild()) return serveCallPeer();
    int seconds = 60;
    int rounds = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds")) seconds = args[i + 1].toInt();
        if (args[i] == QLatin1String("--rounds")) rounds = args[i + 1].toInt();
    }
    startLoopbackMediaEngine();
    media::preloadCallMedia();
    const QByteArray key(32, '\x2a');

    // The baseline: two plain pipelines started from nothing (process, GStreamer, pipeline).
    std::vector<double> plainStartMs;
    for (int round = 0; round < rounds; ++round) {
        PlainPair pair;
        const double ms = pair.bothDecoding();
        if (ms < 0) {
            std::fprintf(stderr, "round %d: the plain pipelines decoded nothing\n", round);
            return 1;
        }
        plainStartMs.push_back(ms);
    }

    std::vector<double> firstAudioMs, fromOfferMs;
    for (int round = 0; round < rounds; ++round) {
        Call call;
        if (!call.start(key)) {
            fprintf(stderr, "round %d: no answer\n", round);
            return 1;
        }
        // Polled as often as the statistics answer; the time includes ICE, DTLS and the jitter buffer.
        if (!waitUntil([&] { return receivedMedia(*call.service).audioLevel > 0; }, 30000)) {
            fprintf(stderr, "round %d: no audio decoded\n", round);
            return 1;
        }
        firstAudioMs.push_back(double(call.sinceAnswer.nsecsElapsed()) / 1e6);
        fromOfferMs.push_back(double(call.sinceOffer.nsecsElapsed()) / 1e6);
    }
    const double plainStart = median(plainStartMs);
    printf("two plain pipelines from nothing to both decoding audio: median %.1f ms (%d rounds)\n",
           plainStart, rounds);
    printf("offer to first decoded audio: median %.1f ms, ratio to the plain pipelines %.2f\n",
           median(fromOfferMs), median(fromOfferMs) / plainStart);
    printf("answer to first decoded audio: median %.1f ms, ratio to the plain pipelines %.2f\n",
           median(firstAudioMs), median(firstAudioMs) / plainStart);
    std::fflush(stdout);

    // The baseline's cost over the same window: each plain process is one side of the call.
    double plainCpu = 0, plainRss = 0;
    {
        PlainPair pair;
        if (pair.bothDecoding() < 0) {
            std::fprintf(stderr, "the plain pipelines decoded nothing\n");
            return 1;
        }
        const double a0 = pair.a.cpuSeconds(), b0 = pair.b.cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < seconds * 1000) {
            waitUntil([] { return false; }, 1000);
            plainRss = std::max({plainRss, pair.a.rssMiB(), pair.b.rssMiB()});
        }
        const double elapsed = double(wall.elapsed()) / 1000;
        plainCpu = 100 * std::max(pair.a.cpuSeconds() - a0, pair.b.cpuSeconds() - b0) / elapsed;
    }

    Call call;
    if (!call.start(key) || !waitUntil([&] { return call.link->connected; }, 30000)) {
        fprintf(stderr, "the measured call did not connect\n");
        return 1;
    }
    call.service->startVad();
    call.link->send(QStringLiteral("vad"));
    const double cpuBefore = cpuSeconds();
    const ProcUsage childBefore = procUsage(call.peer->processId());
    QElapsedTimer wall;
    wall.start();
    double peakRss = 0, peakChildRss = 0;
    while (wall.elapsed() < seconds * 1000) {
        waitUntil([] { return false; }, 1000);
        peakRss = std::max(peakRss, procUsage(QCoreApplication::applicationPid()).rssMiB);
        peakChildRss = std::max(peakChildRss, procUsage(call.peer->processId()).rssMiB);
    }
    const double elapsed = double(wall.elapsed()) / 1000;
    const double cpu = cpuSeconds() - cpuBefore;
    const double childCpu = procUsage(call.peer->processId()).cpuSeconds - childBefore.cpuSeconds;
    const ReceivedMedia media = receivedMedia(*call.service);
    printf(
        "%.0f s encrypted audio call: caller CPU %.1f %% of one core, peak RSS %.1f MiB; "
        "callee CPU %.1f %%, peak RSS %.1f MiB; audio received %lld bytes, level %.3f\n",
        elapsed, 100 * cpu / elapsed, peakRss, 100 * childCpu / elapsed, peakChildRss,
        static_cast<long long>(media.audioBytes), media.audioLevel);
    printf("plain pipelines, the busier side: CPU %.1f %% of one core, peak RSS %.1f MiB\n", plainCpu,
           plainRss);
    printf("ratio to the plain pipeline: caller CPU %.2f, callee CPU %.2f\n", 100 * cpu / elapsed / plainCpu,
           100 * childCpu / elapsed / plainCpu);
    return 0;
}
