/*
 * Runs two WebRtcService instances in one process and checks what they send, report and log. A
 * test first calls make(), which builds both services and registers them with the fake core, then
 * opens a lane with connect() or connectShare(), then acts through alpha or bravo, or feeds events
 * in through the engine. Signals pass through the core and channel messages through the engine, so
 * a test can hold or alter either path. Both services report into the same core, and the peer
 * named in a report tells the sides apart: one about "bravo" comes from alpha. Much of the work
 * finishes after the awaited call returns, hence the many waitUntil calls.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "await_task.h"
#include "link_core.h"
#include "loopback_engine.h"
#include "wait_for.h"

namespace tarvex {
namespace web_rtc_service_test {

using testing::awaitTask;
using testing::LinkCore;
using testing::LoopbackEngine;
using testing::waitUntil;

// Two transports, "alpha" (sorts first, so the polite side) and "bravo", talking through the
// media binding over the loopback engine, their signals relayed by the fake core.
class TransportTest : public ::testing::Test {
  protected:
    // What one service's callbacks have delivered so far. Nothing here is cleared between steps,
    // so a test that sends twice has to reset lastPath or progress itself, or an old value may
    // satisfy its next check.
    struct Side {
        std::unique_ptr<WebRtcService> service;
        QStringList logs;
        QString lastPath;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
        QByteArrayList screenAudio;
    };

    // The sides are declared after the engine and the temporary folder, and members are destroyed
    // in reverse order, so both services are gone before the engine and the folder are.
    LinkCore& core = testing::FakeCoreApi::install<LinkCore>();
    LoopbackEngine engine;
    QTemporaryDir data;
    Side alpha, bravo;
    std::map<QString, QString> identities;  // device -> identity; others are their own

    // Has to run before any other helper, since the services are null until then. Timings and
    // limits are fixed at construction, so a test that needs short timeouts or small limits passes
    // them here.
    void make(WebRtcTimings timings = {}, IncomingTransferLimits limits = {}) {
        for (auto [side, id] :
             {std::pair{&alpha, QStringLiteral("alpha")}, std::pair{&bravo, QStringLiteral("bravo")}}) {
            // Each side receives into its own folder below the temporary one, so a path ending in
            // "bravo/files" shows which side stored a file.
            const QString folder = QDir(data.path()).filePath(id + "/files");
            side->service = std::make_unique<WebRtcService>(
                QVariantMap{{"iceServers", QVariantList{QVariantMap{{"urls", "turn:relay.example:3478"}}}}},
                id, "relay.test",
                [this](const QString& p) { return identities.count(p) ? identities.at(p) : p; },
                [folder] { return folder; }, timings, limits);
            // The callbacks capture the pointer to the fixture's Side, which stays put for the
            // whole test, and not the loop's own variables by reference, which end with each pass.
            side->service->log = [side](const QString& line) { side->logs << line; };
            side->service->onReceiveComplete = [side](const QString&, const QString& path, const QString&,
                                                      const QString&,
                                                      std::uint16_t) { side->lastPath = path; };
            side->service->onTransferProgress = [side](const QString&, std::uint64_t done,
                                                       std::uint64_t total) {
                side->progress.emplace_back(done, total);
            };
            side->service->onScreenAudioPacket = [side](const QString&, const QByteArray& packet) {
                side->screenAudio << packet;
            };
            // The core gets a plain pointer under the device id and uses it to relay signals; the
            // fixture keeps ownership.
            core.endpoints[id.toStdString()] = side->service.get();
        }
    }

    // The end of the dial does not mean an open channel, so this waits until both sides have one.
    // A failed ASSERT here leaves only this helper, and the calling test goes on.
    void connect() {
        awaitTask(alpha.service->connectToPeer("bravo"));
        ASSERT_TRUE(waitUntil([&] {
            return alpha.service->hasPeerChannel("bravo") && bravo.service->hasPeerChannel("alpha");
        }));
    }

    // Opens the share lane, which is a connection of its own: it neither needs nor creates the
    // general lane.
    void connectShare() {
        awaitTask(alpha.service->connectShareToPeer("bravo", {}));
        ASSERT_TRUE(waitUntil([&] {
            return alpha.service->hasShareChannel("bravo") && bravo.service->hasShareChannel("alpha");
        }));
    }

    // The file is closed when the function returns, so the bytes are on disk before the path is
    // used. The open is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(data.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Byte i is (31 * i + 7) mod 256: 7, 38, 69 and so on, with 255 at i = 8 and 30 at i = 9. The
    // sequence repeats only after 256 bytes, so data shifted by any other distance compares
    // unequal.
    static QByteArray pattern(qsizetype size) {
        QByteArray bytes(size, '\0');
        for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 31 + 7) & 0xFF);
        return bytes;
    }

    // A missing file yields a marker text and not empty bytes; otherwise the zero-byte transfer
    // would seem to have arrived when no file exists.
    static QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Looks through the lines logged so far without waiting, so call it once something later than
    // the expected line has been observed.
    bool logged(const Side& side, const QString& part) const {
        return std::any_of(side.logs.begin(), side.logs.end(),
                           [&](const QString& l) { return l.contains(part); });
    }

    // Alpha sends a file to bravo; `finished` turns true when the send is over.
    QCoro::Task<void> sendMarking(QString id, QString path, std::uint64_t size, bool* finished) {
        // The id and path are taken by value because the coroutine outlives the call and keeps
        // them in its frame. The flag is only pointed to and must live until the send is over. It
        // is set after a failed send too, since failures go to the core as reports.
        auto sending = alpha.service->sendFile("bravo", id, path, size, "file", 0);
        co_await sending;
        *finished = true;
    }

    // Hands raw bytes to alpha as if bravo's general channel had sent them.
    void injectToAlpha(const QByteArray& message, bool shareLane = false) {
        // The event has the shape the engine gives a received binary message. Index 0 is alpha's
        // general connection only because connect() dials from alpha, which makes its connection
        // the first one.
        QVariantMap event{
            {"event", "dataChannelReceiveMessage"}, {"id", 0}, {"type", "binary"}, {"data", message}};
        engine.injectInto(engine.peerConnectionIds()[shareLane ? 2 : 0], event);
    }
};

TEST_F(TransportTest, DialingOpensOneGeneralLaneOnBothSidesAndReportsIt) {
    make();
    connect();
    EXPECT_TRUE(waitUntil([&] {
        return core.reported("webrtcPeerConnected bravo") && core.reported("webrtcPeerConnected alpha");
    }));
    // Both ends know the connection by the same id. It travels with the signals, and later tests
    // pass it to handleSignal to address this connection.
    EXPECT_EQ(alpha.service->connectionIdOf("bravo", DataLane::general),
              bravo.service->connectionIdOf("alpha", DataLane::general));
    EXPECT_EQ(alpha.service->connectionIdOf("bravo", DataLane::general)->size(), 32);
    // One configuration is recorded for each peer connection made, so two means one on each side.
    ASSERT_EQ(engine.configurations.size(), 2u);
    EXPECT_EQ(engine.configurations[0], alpha.service->iceConfiguration());
    // Once connected, the route is probed and its directness reported.
    EXPECT_TRUE(waitUntil([&] { return core.reported("webrtcRouteReport bravo"); }));
    EXPECT_TRUE(logged(alpha, "ICE route to bravo (general): "));
    // A second dial for a peer already connected does nothing.
    awaitTask(alpha.service->connectToPeer("bravo"));
    // Still the two from the first dial.
    EXPECT_EQ(engine.configurations.size(), 2u);
}

TEST_F(TransportTest, FilesShardsAndChunksTravelInFramesOfAtMost65536Bytes) {
    struct Case {
        const char* kind;
        qsizetype size;
        int messages;  // start frame plus continuations
        std::uint16_t shard;
        std::uint32_t chunk;
    };
    // A start frame spends 1 byte on the type, 64 on the id and 8 on the length, 73 in all; a
    // shard adds a 2-byte index and a share chunk a 4-byte one. So 65463 file bytes fit one
    // message and 65464 need two. For 300000 chunk bytes the first frame takes 65459; the other
    // 234541, at 65471 per continuation (type and id only), need four more, five in total. Chunk
    // 70000 does not fit 16 bits, so a narrowed index would show.
    const Case kCases[] = {
        {"file", 0, 1, 0, 0},
        {"file", 65536 - 73, 1, 0, 0},
        {"file", 65536 - 73 + 1, 2, 0, 0},
        {"shard", 65536 - 75, 1, 7, 0},
        {"shard", 65536 - 75 + 1, 2, 7, 0},
        {"share_chunk", 65536 - 77, 1, 0, 70000},
        {"share_chunk", 300000, 5, 0, 3},
    };
    make();
    connect();
    // Share chunks need this lane: a receiver drops one that comes in on the general lane.
    connectShare();
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size));
        const QString id = QStringLiteral("t%1").arg(++n);
        const QByteArray bytes = pattern(c.size);
        const QString path = writeFile(id, bytes);
        // The engine counts messages over the whole test, so each case compares with the count
        // just before its own send.
        const int before = engine.messagesSent;
        // Without this, a case whose callback did not fire would be compared with the previous
        // case's file.
        bravo.lastPath.clear();
        awaitTask(
            alpha.service->sendFile("bravo", id, path, std::uint64_t(c.size), c.kind, c.shard, c.chunk));
        const std::string done = LinkCore::completion(id.toStdString(), "alpha", c.kind, c.shard, c.chunk);
        // The awaited send ends on the sender's side; the receiver finishes later and is waited
        // for separately.
        ASSERT_TRUE(waitUntil([&] { return core.reported(done); }));
        EXPECT_TRUE(core.reported("webrtcSendComplete " + id.toStdString()));
        EXPECT_EQ(engine.messagesSent - before, c.messages);
        EXPECT_EQ(contents(bravo.lastPath), bytes);
        EXPECT_TRUE(QFileInfo(bravo.lastPath).absolutePath().endsWith("bravo/files"));
    }
    EXPECT_LE(engine.largestMessage, 65536);
    // Reaching the limit exactly shows that full frames are filled to the last byte, which the
    // exact-fit cases above depend on.
    EXPECT_EQ(engine.largestMessage, 65536);
}

TEST_F(TransportTest, ALongTransferIdArrivesCutTo64Bytes) {
    make();
    connect();
    // Six characters more than the id field of a frame can hold.
    const QString id(70, u'x');
    awaitTask(alpha.service->sendFile("bravo", id, writeFile("long", "hello"), 5, "file", 0));
    EXPECT_TRUE(waitUntil(
        [&] { return core.reported("webrtcTransferComplete " + std::string(64, 'x') + " alpha file 0"); }));
}

TEST_F(TransportTest, TheFramesAnnounceTheFilesRealLength) {
    make();
    connect();
    // The caller claims 10 bytes for a file of 100000. All of them arrive, so the announced length
    // comes from the file and not from the argument.
    awaitTask(alpha.service->sendFile("bravo", "t1", writeFile("f", pattern(100000)), 10, "file", 0));
    ASSERT_TRUE(waitUntil([&] { return core.reported("webrtcTransferComplete t1 alpha file 0"); }));
    EXPECT_EQ(contents(bravo.lastPath).size(), 100000);
}

TEST_F(TransportTest, SendFailuresAreReportedNotSwallowed) {
    make();
    connect();
    // Three ways to fail before any data flows: no channel to the peer, a file that cannot be
    // opened, and an id with a path in it. Each is reported under the id and peer the caller gave,
    // and the awaited call still returns normally.
    awaitTask(alpha.service->sendFile("nobody", "t1", writeFile("f", "x"), 1, "file", 0));
    EXPECT_TRUE(core.reported("webrtcTransferFailed t1 nobody: No active data channel"));
    awaitTask(alpha.service->sendFile("bravo", "t2", QDir(data.path()).filePath("missing"), 1, "file", 0));
    EXPECT_EQ(core.count("webrtcTransferFailed t2 bravo: cannot read"), 1);
    awaitTask(alpha.service->sendFile("bravo", "../t3", writeFile("g", "x"), 1, "file", 0));
    EXPECT_EQ(core.count("webrtcTransferFailed ../t3 bravo: the transfer id cannot name a file"), 1);
    EXPECT_FALSE(core.reported("webrtcSendComplete t2"));
}

TEST_F(TransportTest, AFileThatShrinksDuringTheSendFailsIt) {
    make();
    connect();
    const QString path = writeFile("shrinks", pattern(2 * 1024 * 1024));
    // With delivery held, the channel's buffer fills and the sender stalls partway through the
    // file.
    engine.holdDelivery(true);
    bool finished = false;
    auto sending = sendMarking("t1", path, 2 * 1024 * 1024, &finished);
    // Repeated buffer queries show that the send is under way, with 2097152 bytes announced, so
    // the cut to 300000 bytes hits a transfer already in progress.
    ASSERT_TRUE(waitUntil([&] { return engine.bufferQueries > 2; }));
    QFile::resize(path, 300000);
    engine.holdDelivery(false);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(core.count("webrtcTransferFailed t1 bravo: short read"), 1);
    EXPECT_FALSE(core.reported("webrtcSendComplete t1"));
}

TEST_F(TransportTest, BackPressureHoldsTheSenderNearTheBufferLimit) {
    make();
    connect();
    const QString path = writeFile("big", pattern(2 * 1024 * 1024));
    engine.holdDelivery(true);
    bool finished = false;
    auto sending = sendMarking("t1", path, 2 * 1024 * 1024, &finished);
    // Several queries mean the sender has met the full buffer and is asking again, so the counts
    // read next are those of a stalled send.
    ASSERT_TRUE(waitUntil([&] { return engine.bufferQueries > 5; }));
    const int sentWhileHeld = engine.messagesSent;
    EXPECT_FALSE(finished);
    // The level is checked before a message goes out, so the message that crosses the limit can
    // overshoot it by up to its own 65536 bytes.
    EXPECT_LE(engine.highestBuffered, WebRtcService::kBufferHighWater + 65536);
    // Four full frames make 262144 bytes and a fifth crosses the limit, so the bound of six leaves
    // one to spare.
    EXPECT_LE(sentWhileHeld, 6);  // 262144 bytes and one message more
    engine.holdDelivery(false);
    ASSERT_TRUE(
        waitUntil([&] { return finished && core.reported("webrtcTransferComplete t1 alpha file 0"); }));
    EXPECT_EQ(contents(bravo.lastPath), contents(path));
}

TEST_F(TransportTest, A100MiBFileStreamsWithProgressAndACloseCancelsIt) {
    make();
    connect();
    constexpr qint64 kSize = 100ll * 1024 * 1024;
    const QString path = QDir(data.path()).filePath("sparse");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kSize));  // sparse: no 100 MiB written to make it
    }
    awaitTask(alpha.service->sendFile("bravo", "big", path, kSize, "file", 0), 120000);
    ASSERT_TRUE(waitUntil([&] { return core.reported("webrtcTransferComplete big alpha file 0"); }, 60000));
    EXPECT_EQ(QFileInfo(bravo.lastPath).size(), kSize);
    // At the start, then once 512 KiB more arrived (nine continuations), and at the end.
    ASSERT_GE(bravo.progress.size(), std::size_t(kSize / (9 * kMaxContinuationDataBytes)));
    for (std::size_t i = 1; i < bravo.progress.size(); ++i) {
        // Strictly rising, so no amount is reported twice, not even at the end.
        EXPECT_GT(bravo.progress[i].first, bravo.progress[i - 1].first);
        // A report comes with the continuation that crosses the 512 KiB step, so it can run past
        // the step by at most that one continuation.
        EXPECT_LE(bravo.progress[i].first - bravo.progress[i - 1].first,
                  512u * 1024 + kMaxContinuationDataBytes);
    }
    EXPECT_EQ(bravo.progress.back().first, std::uint64_t(kSize));

    // Again, and the sender closes the lane a quarter of the way: both sides report the failure
    // and the receiver's partial file is gone.
    bravo.progress.clear();
    bool finished = false;
    auto sending = sendMarking("again", path, kSize, &finished);
    // Waits until more than 26214400 bytes have arrived. The list was cleared first because the
    // last entry of the finished transfer would have met this condition at once.
    ASSERT_TRUE(waitUntil(
        [&] { return !bravo.progress.empty() && bravo.progress.back().first > std::uint64_t(kSize / 4); },
        60000));
    awaitTask(alpha.service->disconnectPeer("bravo"));
    ASSERT_TRUE(waitUntil([&] { return finished; }, 60000));
    // The sender's report is there by the time its task ends, so it is checked directly; the
    // receiver learns of the close later and is waited for.
    EXPECT_TRUE(core.reported("webrtcTransferFailed again bravo: Data channel closed during send"));
    EXPECT_TRUE(waitUntil(
        [&] { return core.reported("webrtcTransferFailed again alpha: Data channel closed mid-transfer"); }));
    EXPECT_EQ(bravo.service->incomingTransferCount(), 0u);
    // The one file left is the first transfer's finished copy. The names start with a dot, so the
    // listing needs QDir::Hidden to see any of them.
    EXPECT_EQ(QDir(QDir(data.path()).filePath("bravo/files"))
                  .entryList({".webrtc_recv_*"}, QDir::Files | QDir::Hidden)
                  .size(),
              1);
}

TEST_F(TransportTest, GlareLeavesTheImpoliteSidesConnection) {
    make();
    // Both dials are started before either is awaited, so that the two offers cross.
    auto a = alpha.service->connectToPeer("bravo");
    auto b = bravo.service->connectToPeer("alpha");
    awaitTask(std::move(a));
    awaitTask(std::move(b));
    ASSERT_TRUE(waitUntil(
        [&] { return alpha.service->hasPeerChannel("bravo") && bravo.service->hasPeerChannel("alpha"); }));
    // Equal ids show that both sides settled on one connection and did not each keep a different
    // one.
    EXPECT_EQ(alpha.service->connectionIdOf("bravo", DataLane::general),
              bravo.service->connectionIdOf("alpha", DataLane::general));
    EXPECT_TRUE(logged(alpha, "Glare (general): we are polite, dropping our connection to bravo"));
    EXPECT_TRUE(logged(bravo, "Glare (general): we are impolite, ignoring offer from alpha"));
    // Alpha gave up its own connection, so a file sent from alpha has to travel over the one bravo
    // made.
    awaitTask(alpha.service->sendFile("bravo", "g1", writeFile("g", "glare"), 5, "file", 0));
    EXPECT_TRUE(waitUntil([&] { return core.reported("webrtcTransferComplete g1 alpha file 0"); }));
}

TEST_F(TransportTest, PingsKeepALaneAliveAndSilenceClosesIt) {
    // Twelve pings at 40 ms take about 480 ms, longer than the idle limit of 400 ms, so a lane
    // still open by then was kept open by its pings. Two sides with twelve reports each make the
    // 24 waited for below.
    make({.connectTimeoutMs = 10000, .idleTimeoutMs = 400, .pingIntervalMs = 40});
    connect();
    // Twelve round trips a side take longer than the idle time: the pings keep the lane open.
    ASSERT_TRUE(waitUntil([&] { return core.count("webrtcPingReport") >= 24; }));
    EXPECT_FALSE(core.reported("webrtcPeerDisconnected bravo"));
    EXPECT_TRUE(alpha.service->hasPeerChannel("bravo"));
    // Holding delivery silences both directions without closing anything in the engine, so the
    // idle timeout has to notice it.
    engine.holdDelivery(true);
    ASSERT_TRUE(waitUntil([&] {
        return core.reported("webrtcPeerDisconnected bravo") && core.reported("webrtcPeerDisconnected alpha");
    }));
    EXPECT_TRUE(logged(alpha, "Idle timeout for bravo (general)"));
    EXPECT_FALSE(alpha.service->connectionIdOf("bravo", DataLane::general));
}

TEST_F(TransportTest, ADialWithoutAChannelTimesOut) {
    // The idle and ping times are set far beyond the test's length, which leaves the 150 ms
    // connect timeout as the one that closes the dial.
    make({.connectTimeoutMs = 150, .idleTimeoutMs = 90000, .pingIntervalMs = 30000});
    // Set before the dial. The dial itself still completes; it is the channel that does not open.
    engine.openChannels = false;
    awaitTask(alpha.service->connectToPeer("bravo"));
    ASSERT_TRUE(waitUntil([&] { return core.reported("webrtcPeerDisconnected bravo"); }));
    EXPECT_TRUE(logged(alpha, "Connection timeout for bravo (lane=general"));
    EXPECT_FALSE(alpha.service->connectionIdOf("bravo", DataLane::general));
}

TEST_F(TransportTest, AFailedShareLaneIsReportedAndTellsItsOwner) {
    make();
    connectShare();
    QString failedPeer;
    alpha.service->onShareConnectFailed = [&](const QString& peer) { failedPeer = peer; };
    // No general lane was opened here, so the first connection in the engine is alpha's share
    // connection.
    engine.failConnection(engine.peerConnectionIds()[0]);
    ASSERT_TRUE(waitUntil([&] { return failedPeer == "bravo"; }));
    EXPECT_TRUE(core.reported("webrtcSharePeerDisconnected bravo"));
}

TEST_F(TransportTest, TheShareLaneNeverCarriesRelayCandidates) {
    make();
    // Has to be set before the lane is opened, since candidates are gathered while it connects.
    engine.gatherRelayCandidates = true;
    connectShare();
    // Candidates can travel inside a session description as well as in signals of their own, so
    // both routes are searched.
    for (const QString& sdp : engine.remoteDescriptions)
        EXPECT_FALSE(sdp.contains(" typ relay")) << sdp.toStdString();
    for (std::size_t i = 0; i < core.signalTypes.size(); ++i)
        if (core.signalTypes[i] == "share_ice") {
            EXPECT_EQ(core.signalPayloads[i].find(" typ relay"), std::string::npos);
        }
    // Shows that a relay candidate did turn up and was dropped; without one, the two searches
    // above would pass with nothing to find.
    EXPECT_TRUE(logged(alpha, "Share: dropping our own relay candidate for bravo"));
    // The share lane's own STUN list, not the general lane's relay configuration.
    EXPECT_EQ(engine.configurations[1].value("iceServers").toList().first().toMap().value("urls"),
              "stun:relay.test:3478");
    // A relay candidate that comes in anyway is refused.
    const QString connId = *alpha.service->connectionIdOf("bravo", DataLane::share);
    const auto added = engine.addedCandidates.size();
    awaitTask(alpha.service->handleSignal(
        "bravo", "share_ice",
        R"({"candidate":"candidate:9 1 udp 1 10.0.0.1 9 typ relay","sdpMid":"0","sdpMLineIndex":0})",
        connId));
    EXPECT_EQ(engine.addedCandidates.size(), added);
}

TEST_F(TransportTest, MalformedFramesAreDroppedWithALogLine) {
    make();
    connect();
    // Pads the text with zero bytes to the 64 bytes of the id field; the text must not be longer
    // than that.
    const auto id = [](const QByteArray& text) { return text + QByteArray(64 - text.size(), '\0'); };
    // The length 4 as eight bytes, lowest first. The explicit count is needed because the literal
    // would otherwise end at its first zero byte.
    const QByteArray size4("\x04\0\0\0\0\0\0\0", 8);
    struct Case {
        const char* name;
        QByteArray message;
    };
    // Each message breaks a single rule. "truncated" stops after 65 bytes, before the length;
    // "oversized" is 73 + 65536 = 65609 bytes; "unknown transfer" continues an id that was not
    // started. The last two are well formed, with the announced 4 bytes of data, and are refused
    // for the slashes in the id and for the lane.
    const Case kCases[] = {
        {"bad type", QByteArray("\x09zz")},
        {"truncated", QByteArray(1, '\0') + id("t1")},
        {"oversized", QByteArray(1, '\0') + id("t1") + size4 + QByteArray(65536, 'x')},
        {"unknown transfer", QByteArray(1, '\xFF') + id("nope") + "data"},
        {"path id", QByteArray(1, '\0') + id("../../evil") + size4 + "abcd"},
        {"share chunk on general", QByteArray(1, '\x02') + id("c1") + size4 + QByteArray(4, '\0') + "abcd"},
    };
    for (const Case& c : kCases) {
        // Taken before the message goes in, so a "Dropped" line left by the previous case does not
        // count for this one.
        const int lines = alpha.logs.size();
        injectToAlpha(c.message);
        EXPECT_TRUE(waitUntil([&] {
            return alpha.logs.size() > lines && alpha.logs.back().contains("Dropped");
        })) << c.name;
    }
    EXPECT_EQ(core.count("webrtcTransferComplete"), 0);
    EXPECT_EQ(alpha.service->incomingTransferCount(), 0u);
    // Hidden files are listed too because files being received have names that start with a dot; a
    // leftover would otherwise go unseen.
    EXPECT_TRUE(
        QDir(QDir(data.path()).filePath("alpha/files")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(TransportTest, AnnouncementsOverTheLimitsAreRefusedAndReported) {
    // Both byte limits are 1048576.
    make({}, {.maxTransfers = 4, .maxPerPeer = 4, .maxTransferBytes = 1 << 20, .maxPendingBytes = 1 << 20});
    connect();
    // The largest signed 64-bit value, 9223372036854775807, lowest byte first. It is positive, so
    // a test for negative sizes would let it through, and adding to it can overflow.
    const QByteArray huge("\xff\xff\xff\xff\xff\xff\xff\x7f", 8);
    injectToAlpha(QByteArray(1, '\0') + QByteArray("t1") + QByteArray(62, '\0') + huge + "abc");
    // Unlike a malformed frame, which is only logged, a refused announcement is reported as a
    // failed transfer. The announced size alone decides this; just three bytes came with it.
    EXPECT_TRUE(waitUntil([&] { return core.count("webrtcTransferFailed t1 bravo: announced size") == 1; }));
    EXPECT_EQ(alpha.service->incomingTransferCount(), 0u);
}

TEST_F(TransportTest, GossipAndScreenAudioGoOnlyToTheResolvedPeer) {
    make();
    connect();
    EXPECT_TRUE(alpha.service->sendGossipOp("bravo", "op-1"));
    EXPECT_TRUE(waitUntil([&] { return core.reported("webrtcGossipOpReceived alpha op-1"); }));
    // An id no channel belongs to: nothing goes out, even with one channel open.
    alpha.service->sendScreenAudio("stranger", "pkt");
    EXPECT_FALSE(alpha.service->sendGossipOp("stranger", "op-2"));
    // sendScreenAudio gives no result to check, so the counter has to show that nothing went out.
    EXPECT_EQ(alpha.service->screenAudioSent(), 0u);
    // Another device of bravo's identity reaches bravo's channel for screen sound, not for gossip.
    identities["bravo-phone"] = "bravo";
    // The resolver passed in by make() looks into the map on each call, so an entry added after
    // the lanes are open takes effect at once.
    EXPECT_TRUE(alpha.service->hasPeerChannel("bravo-phone"));
    alpha.service->sendScreenAudio("bravo-phone", "pkt-1");
    EXPECT_FALSE(alpha.service->sendGossipOp("bravo-phone", "op-3"));
    ASSERT_TRUE(waitUntil([&] { return bravo.screenAudio.size() == 1; }));
    EXPECT_EQ(bravo.screenAudio.front(), "pkt-1");
    // A second device of the same identity dials nothing while the first one's lane is open.
    const auto made = engine.configurations.size();
    awaitTask(alpha.service->connectToPeer("bravo-phone"));
    EXPECT_EQ(engine.configurations.size(), made);
}

TEST_F(TransportTest, ScreenAudioIsDroppedUnderBackPressure) {
    make();
    connect();
    // Held before the buffer is filled. Four messages of 65000 bytes make 260000, still under the
    // limit of 262144; the fifth brings it to 325000.
    engine.holdDelivery(true);
    // Fill the channel's buffer past the limit; the twelfth packet's query then learns it.
    for (int i = 0; i < 5; ++i) alpha.service->sendGossipOp("bravo", QByteArray(65000, 'g'));
    // The sender goes by a cached level that is refreshed by a query, and the answer comes back
    // later. These packets are therefore judged by the old, low level, and the wait below lets the
    // new one arrive.
    for (int i = 0; i < 12; ++i) alpha.service->sendScreenAudio("bravo", "p");
    ASSERT_TRUE(waitUntil(
        [&] { return alpha.service->cachedBufferLevel("bravo") > WebRtcService::kBufferHighWater; }));
    for (int i = 0; i < 10; ++i) alpha.service->sendScreenAudio("bravo", "p");
    // The twelfth packet may already see the answer of the query it started.
    EXPECT_GE(alpha.service->screenAudioSent(), 11u);
    // Every one of the 12 + 10 packets is either sent or dropped: 12 and 10, or 11 and 11 if the
    // twelfth already saw the answer.
    EXPECT_EQ(alpha.service->screenAudioSent() + alpha.service->screenAudioDropped(), 22u);
    EXPECT_TRUE(logged(alpha, "screen-audio backpressure: dropped 5 (buffered="));
    // With at least ten packets dropped, a sixth drop did happen; it just gets no line of its own.
    EXPECT_FALSE(logged(alpha, "screen-audio backpressure: dropped 6 "));
}

TEST_F(TransportTest, SignalsOnlyReachTheSignallingPeersConnections) {
    make();
    connect();
    const QString connId = *alpha.service->connectionIdOf("bravo", DataLane::general);
    // Charlie names bravo's connection: neither the answer nor the candidate touches it.
    awaitTask(alpha.service->handleSignal("charlie", "answer", "v=0\no=loopback answer pc9\n", connId));
    EXPECT_TRUE(logged(alpha, "Answer from charlie but no general connection exists"));
    // A candidate is matched by peer as well as by connection id. Charlie has no connection, so
    // his is put aside under the id and the engine gets nothing, although bravo's connection has
    // that same id.
    const auto added = engine.addedCandidates.size();
    awaitTask(alpha.service->handleSignal(
        "charlie", "ice",
        R"({"candidate":"candidate:1 1 udp 1 1.2.3.4 9 typ host","sdpMid":null,"sdpMLineIndex":null})",
        connId));
    EXPECT_EQ(engine.addedCandidates.size(), added);
    EXPECT_EQ(alpha.service->pendingCandidateCount(connId), 1u);  // held for a connection of charlie's
    // An answer with an older id than the current connection's is stale.
    awaitTask(alpha.service->handleSignal("bravo", "answer", "v=0\n", "0123"));
    EXPECT_TRUE(logged(alpha, "Ignoring stale answer from bravo (conn=0123"));
    // Bad candidate payloads are logged, never thrown.
    awaitTask(alpha.service->handleSignal("bravo", "ice", "{\"candidate\":5}", connId));
    EXPECT_TRUE(logged(alpha, "Signal error (ice from bravo): candidate is not text"));
}

TEST_F(TransportTest, CandidatesWaitingForTheirConnectionAreBounded) {
    make();
    const QString ice =
        R"({"candidate":"candidate:1 1 udp 1 1.2.3.4 9 typ host","sdpMid":"0","sdpMLineIndex":0})";
    // Nothing has been dialed, so there is no connection for these candidates and each one has to
    // wait.
    for (int i = 0; i < 100; ++i) awaitTask(alpha.service->handleSignal("bravo", "ice", ice, "early"));
    EXPECT_EQ(alpha.service->pendingCandidateCount("early"), WebRtcService::kMaxPendingCandidates);
    // Fifty further ids with one candidate each test the second limit, on the number of
    // connections waited for, where the loop above tested the number of candidates for one.
    for (int i = 0; i < 50; ++i)
        awaitTask(alpha.service->handleSignal("bravo", "ice", ice, QStringLiteral("c%1").arg(i)));
    EXPECT_EQ(alpha.service->pendingConnectionCount(), WebRtcService::kMaxPendingConnections);
    EXPECT_EQ(alpha.service->pendingCandidateCount("early"), 0u);  // the oldest went first
}

TEST_F(TransportTest, CandidatesBeforeTheOfferAreAddedAfterTheAnswer) {
    make();
    // The core still records the signals but does not pass them on, so the test can play the relay
    // and choose the order of arrival.
    core.deliverSignals = false;
    awaitTask(alpha.service->connectToPeer("bravo"));
    const QString connId = *alpha.service->connectionIdOf("bravo", DataLane::general);
    const QString ice =
        R"({"candidate":"candidate:%1 1 udp 1 1.2.3.4 9 typ host","sdpMid":"0","sdpMLineIndex":0})";
    // Bravo has not seen the offer yet, so both candidates are queued under the connection id that
    // the offer will bring.
    awaitTask(bravo.service->handleSignal("alpha", "ice", ice.arg(1), connId));
    awaitTask(bravo.service->handleSignal("alpha", "ice", ice.arg(2), connId));
    core.deliverSignals = true;
    // Types and payloads are recorded side by side, so the position of the offer's type also finds
    // its description. Delivery is back on by now, which lets bravo's answer reach alpha.
    const std::size_t offer =
        std::find(core.signalTypes.begin(), core.signalTypes.end(), "offer") - core.signalTypes.begin();
    awaitTask(bravo.service->handleSignal("alpha", "offer",
                                          QString::fromStdString(core.signalPayloads[offer]), connId));
    EXPECT_TRUE(logged(bravo, "Flushing 2 queued ICE candidates for conn=" + connId));
    EXPECT_EQ(bravo.service->pendingCandidateCount(connId), 0u);
}

TEST_F(TransportTest, DisposeClosesEverythingAndStaysUsable) {
    make();
    connect();
    connectShare();
    awaitTask(alpha.service->dispose());
    // Checked without waiting: both lanes are gone by the time dispose() ends. The other side
    // learns of it through the engine and needs the wait below.
    EXPECT_FALSE(alpha.service->connectionIdOf("bravo", DataLane::general));
    EXPECT_FALSE(alpha.service->connectionIdOf("bravo", DataLane::share));
    ASSERT_TRUE(waitUntil(
        [&] { return !bravo.service->hasPeerChannel("alpha") && !bravo.service->hasShareChannel("alpha"); }));
    // Closed here: alpha reports nothing, bravo sees the close.
    EXPECT_FALSE(core.reported("webrtcPeerDisconnected bravo"));
    EXPECT_TRUE(core.reported("webrtcPeerDisconnected alpha"));
    // Dials again with the same service objects, without a new make().
    connect();
}

}  // namespace web_rtc_service_test
}  // namespace tarvex
