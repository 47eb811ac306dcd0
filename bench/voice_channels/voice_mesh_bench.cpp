// A voice channel of N members meshed in this process (one media engine, ICE on 127.0.0.1 only,
// a test tone for every microphone, encrypted audio, the speaking poll running): the CPU share of
// one core and the resident memory each member costs, for 2, 4 and 8 members. Each figure stands
// beside a plain mesh of GStreamer pipelines measured in the same run: per member one tone, the
// same noise suppression and one Opus encoder whose frames go, SRTP-protected over loopback UDP,
// to every other member, which decodes and meters them. With --ring R the
// members stand in a gossip ring instead, each connected to the R nearest on either side and
// passing each neighbour's audio on to its other neighbours (decoded and encoded anew). After each
// size, once every member left, the threads and resident memory the process holds beyond what it
// held before the members joined.
//
//   voice_mesh_bench [--seconds N] [--members 2,4,8] [--ring R]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFile>

#include <gst/gst.h>
#include <sys/resource.h>

#include <cstdio>
#include <vector>

#include "await_task.h"
#include "free_udp_port.h"
#include "call_peer_link.h"
#include "process_usage.h"
#include "voice_mesh_relay.h"
#include "wait_for.h"

namespace {

using namespace tarvex;
using namespace tarvex::testing;

using tarvex::bench::cpuSeconds;

// Lets the engines run for `ms` while this thread sleeps in its event loop (a figure of this
// thread's own would count a busy wait).
void idleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets the pipelines settle, then measures a steady window: the process's CPU share of one core
// per member.
double cpuPercentPerMember(int members, int seconds) {
    idleFor(2000);
    const double cpuStart = cpuSeconds();
    QElapsedTimer window;
    window.start();
    idleFor(seconds * 1000);
    const double cpu = cpuSeconds() - cpuStart;
    return 100.0 * cpu / (window.elapsed() / 1000.0) / members;
}

double rssMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

struct Figures {
    int members = 0;
    int threadsLeft = 0;    // threads more than before the members joined, once all have left
    double rssLeftMiB = 0;  // resident memory more than before, per member, once all have left
    int ring = 0;
    bool connected = false;
    double cpuPercentPerMember = 0;
    double rssMiBPerMember = 0;
};

// The plain mesh: one pipeline per member; member i sends to member j on port ports[i][j].
double plainMeshCpuPercentPerMember(int members, int seconds) {
    const QByteArray key = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D";
    std::vector<std::vector<int>> ports(members, std::vector<int>(members, 0));
    for (auto& row : ports)
        for (int& port : row) port = freeUdpPort();
    std::vector<GstElement*> pipelines;
    for (int i = 0; i < members; ++i) {
        QByteArray text =
            "audiotestsrc is-live=true wave=sine freq=440 volume=0.3 ! audioconvert ! audioresample ! "
            "audio/x-raw,format=S16LE,rate=48000,channels=1 ! webrtcdsp echo-cancel=false gain-control=false "
            "noise-suppression=true high-pass-filter=true ! audioconvert ! opusenc ! tee name=t ";
        for (int j = 0; j < members; ++j) {
            if (j == i) continue;
            const QByteArray ssrc = QByteArray::number(1000 + i);
            text +=
                "t. ! queue ! rtpopuspay pt=111 ssrc=" + ssrc + " ! srtpenc key=" + key +
                " ! udpsink host=127.0.0.1 sync=false async=false port=" + QByteArray::number(ports[i][j]) +
                " ";
            text += "udpsrc address=127.0.0.1 port=" + QByteArray::number(ports[j][i]) +
                    " caps=\"application/x-srtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=111,"
                    "ssrc=(uint)" +
                    QByteArray::number(1000 + j) + ",srtp-key=(buffer)" + key +
                    ",srtp-cipher=aes-128-icm,srtp-auth=hmac-sha1-80,srtcp-cipher=aes-128-icm,"
                    "srtcp-auth=hmac-sha1-80\" ! srtpdec ! rtpjitterbuffer ! rtpopusdepay ! opusdec ! "
                    "audioconvert ! level ! volume ! fakesink sync=false ";
        }
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(text.constData(), &error);
        if (error) {
            std::fprintf(stderr, "plain mesh: %s\n", error->message);
            g_error_free(error);
        }
        if (!pipeline) continue;
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        pipelines.push_back(pipeline);
    }
    const double percent = cpuPercentPerMember(members, seconds);
    for (GstElement* pipeline : pipelines) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    return percent;
}

Figures run(int members, int seconds, int ring) {
    Figures f;
    f.members = members;
    f.ring = 2 * ring < members - 1 ? ring : 0;  // a ring that reaches everyone is a mesh
    idleFor(1500);                               // the plain mesh measured before lets its threads go
    const double rssBefore = rssMiB();
    const int threadsBefore = threadCount();
    {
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
        f.cpuPercentPerMember = cpuPercentPerMember(members, seconds);
        f.rssMiBPerMember = (rssMiB() - rssBefore) / members;
        for (const QString& id : ids) awaitTask(relay[id].closeAll());
    }
    // What leaving gave back, a moment after the last member's session went.
    idleFor(1500);
    f.threadsLeft = threadCount() - threadsBefore;
    f.rssLeftMiB = (rssMiB() - rssBefore) / members;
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
        const double plain = plainMeshCpuPercentPerMember(members, seconds);
        const QByteArray shape =
            f.ring > 0 ? QStringLiteral(" in a ring of reach %1").arg(f.ring).toUtf8() : QByteArray();
        std::printf(
            "%d members%s%s: CPU %.1f %% of one core and %.1f MiB resident per member (%d s window); "
            "plain mesh %.1f %% per member: %.2f times the plain pipelines; after all left %+d threads, "
            "%+.1f MiB resident per member\n",
            f.members, shape.constData(), f.connected ? "" : " (not all connected)", f.cpuPercentPerMember,
            f.rssMiBPerMember, seconds, plain, plain > 0 ? f.cpuPercentPerMember / plain : 0.0, f.threadsLeft,
            f.rssLeftMiB);
        std::fflush(stdout);
    }
    return 0;
}
