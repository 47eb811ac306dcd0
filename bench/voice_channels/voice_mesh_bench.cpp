// A voice channel of N members meshed in this process (one media engine, ICE on 127.0.0.1 only,
// a test tone for every microphone, encrypted audio, the speaking poll running): the CPU share of
// one core and the resident memory each member costs, for 2, 4 and 8 members. With --ring R the
// members stand in a gossip ring instead, each connected to the R nearest on either side and
// passing each neighbour's audio on to its other neighbours (decoded and encoded anew).
//
//   voice_mesh_bench [--seconds N] [--members 2,4,8] [--ring R]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <cstdio>

#include "await_task.h"
#include "call_peer_link.h"
#include "process_usage.h"
#include "voice_mesh_relay.h"
#include "wait_for.h"

namespace {

using namespace tarvex;
using namespace tarvex::testing;

using tarvex::bench::cpuSeconds;

double rssMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

struct Figures {
    int members = 0;
    int ring = 0;
    bool connected = false;
    double cpuPercentPerMember = 0;
    double rssMiBPerMember = 0;
};

Figures run(int members, int seconds, int ring) {
    Figures f;
    f.members = members;
    f.ring = 2 * ring < members - 1 ? ring : 0;  // a ring that reaches everyone is a mesh
    const double rssBefore = rssMiB();
    SignalRelay relay;
    QStringList ids;
    for (int i = 0; i < members; ++i)
        ids << QStringLiteral("12D3KooWbench%1").arg(i, 2, 10, QLatin1Char('0'));
    const QByteArray key(32, '\x42');
    for (const QString& id : ids) {
        VoiceChannelService& s = relay.add(id);
        s.log = [](const QString&) {};
        awaitTask(s.startAudio(QStringLiteral("bench"), QStringLiteral("room")));
        awaitTask(s.setSframeKey(1, key));
    }
    int reached = members - 1;
    if (f.ring > 0) {
        reached = 2 * f.ring;
        for (int i = 0; i < members; ++i) {
            PeerSet neighbours;
            for (int step = 1; step <= f.ring; ++step) {
                neighbours.insert(ids[(i + step) % members]);
                neighbours.insert(ids[(i + members - step) % members]);
            }
            relay[ids[i]].setGossip(true, neighbours);
        }
    }
    for (const QString& a : ids)
        for (const QString& b : ids)
            if (a != b) awaitTask(relay[a].onPeerJoinedMyChannel(b));
    f.connected = waitUntil(
        [&] {
            for (const QString& id : ids)
                if (relay.connected[id].size() < reached) return false;
            return true;
        },
        60000);
    // Let the pipelines settle, then measure a steady window.
    waitUntil([] { return false; }, 2000);
    const double cpuStart = cpuSeconds();
    QElapsedTimer window;
    window.start();
    waitUntil([] { return false; }, seconds * 1000);
    const double cpu = cpuSeconds() - cpuStart;
    const double wall = window.elapsed() / 1000.0;
    f.cpuPercentPerMember = 100.0 * cpu / wall / members;
    f.rssMiBPerMember = (rssMiB() - rssBefore) / members;
    for (const QString& id : ids) awaitTask(relay[id].closeAll());
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 20;
    QList<int> sizes{2, 4, 8};
    int ring = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds")) seconds = args[i + 1].toInt();
        if (args[i] == QLatin1String("--ring")) ring = args[i + 1].toInt();
        if (args[i] == QLatin1String("--members")) {
            sizes.clear();
            for (const QString& n : args[i + 1].split(QLatin1Char(','))) sizes << n.toInt();
        }
    }
    startLoopbackMediaEngine();
    for (int members : sizes) {
        const Figures f = run(members, seconds, ring);
        const QByteArray shape =
            f.ring > 0 ? QStringLiteral(" in a ring of reach %1").arg(f.ring).toUtf8() : QByteArray();
        std::printf(
            "%d members%s%s: CPU %.1f %% of one core and %.1f MiB resident per member (%d s window)\n",
            f.members, shape.constData(), f.connected ? "" : " (not all connected)", f.cpuPercentPerMember,
            f.rssMiBPerMember, seconds);
        std::fflush(stdout);
    }
    return 0;
}
