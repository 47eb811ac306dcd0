// A one-to-one call between this process and a child of it, each with its own media engine, over
// ICE on 127.0.0.1: how long from applying the answer until the first audio is decoded, and what
// a 60 s encrypted audio call costs in CPU and resident memory on each side.
//
//   call_media_bench [--seconds N] [--rounds N]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "await_task.h"
#include "call_peer_link.h"
#include "process_usage.h"
#include "app/media/calls/voice_service.h"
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
        const QString offer = awaitTask(service->createOffer(QStringLiteral("bob"), QStringLiteral("bench")));
        awaitTask(service->setSframeKey(QStringLiteral("bob"), key));
        link->send(QStringLiteral("offer"), {{QStringLiteral("from"), QStringLiteral("alice")},
                                             {QStringLiteral("call_id"), QStringLiteral("bench")},
                                             {QStringLiteral("sdp"), offer},
                                             {QStringLiteral("key"), QString::fromLatin1(key.toHex())}});
        return waitUntil([&] { return sinceAnswer.isValid(); }, 30000);
    }
};

}  // namespace

int main(int argc, char** argv) {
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
    const QByteArray key(32, '\x2a');

    std::vector<double> firstAudioMs;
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
    }
    std::sort(firstAudioMs.begin(), firstAudioMs.end());
    printf("answer to first decoded audio: median %.1f ms, min %.1f ms, max %.1f ms (%d rounds)\n",
           firstAudioMs[firstAudioMs.size() / 2], firstAudioMs.front(), firstAudioMs.back(), rounds);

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
    return 0;
}
