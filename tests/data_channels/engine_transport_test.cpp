// Two transports talking through the real media engine: each its own engine (webrtcbin, ICE on
// 127.0.0.1, DTLS, SCTP), both reached through the application's binding, their signals relayed
// by the fake core.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

#include "await_task.h"
#include "binding/web_rtc.h"
#include "link_core.h"
#include "routed_engines.h"
#include "wait_for.h"

namespace tarvex {
namespace engine_transport_test {

using media::testing::RoutedEngines;
using testing::awaitTask;
using testing::LinkCore;
using testing::waitUntil;

constexpr int kAlpha = 0;
constexpr int kBravo = 1;

// "alpha" (engine 0, sorts first: the polite side) and "bravo" (engine 1).
class EngineTransportTest : public ::testing::Test {
  protected:
    // What a service's callbacks leave behind for the tests to look at. The callbacks keep a
    // pointer to their Side, so it must stay in place for as long as the service lives.
    struct Side {
        std::unique_ptr<WebRtcService> service;
        QStringList logs;
        std::map<QString, QString> received;  // transfer id -> temporary file
        std::vector<std::uint64_t> progress;
        QByteArrayList screenAudio;
    };

    LinkCore& core = testing::FakeCoreApi::install<LinkCore>();
    RoutedEngines engines;
    QTemporaryDir data;
    Side alpha, bravo;

    EngineTransportTest() { media::WebRTC::useChannels(engines.channels()); }
    ~EngineTransportTest() override {
        // What each transport logged, to read a failure by.
        if (HasFailure())
            for (const Side* side : {&alpha, &bravo})
                for (const QString& line : side->logs) std::fprintf(stderr, "%s\n", qPrintable(line));
        // Both sides are disposed of before either is destroyed, because core.endpoints holds
        // plain pointers and a closing side's signal may still be relayed to the other.
        for (Side* side : {&alpha, &bravo})
            if (side->service) awaitTask(side->service->dispose());
        alpha.service.reset();
        bravo.service.reset();
        // Set back last, once no service is left that could use the test's channels, so that later
        // tests in the process start from the real ones.
        media::WebRTC::useChannels(media::EngineChannels::instance());
    }

    // A test calls this first, since the timings it needs are handed to the service's constructor.
    // The signals of each side find the other through core.endpoints, which is filled here.
    void make(WebRtcTimings timings = {}) {
        for (auto [side, id, index] : {std::tuple{&alpha, QStringLiteral("alpha"), kAlpha},
                                       std::tuple{&bravo, QStringLiteral("bravo"), kBravo}}) {
            const QString folder = QDir(data.path()).filePath(id + "/files");
            side->service = std::make_unique<WebRtcService>(
                RoutedEngines::onEngine(index), id, "relay.test", nullptr, [folder] { return folder; },
                timings);
            side->service->log = [side](const QString& line) { side->logs << line; };
            side->service->onReceiveComplete = [side](const QString& transferId, const QString& path,
                                                      const QString&, const QString&,
                                                      std::uint16_t) { side->received[transferId] = path; };
            side->service->onTransferProgress = [side](const QString&, std::uint64_t done, std::uint64_t) {
                side->progress.push_back(done);
            };
            side->service->onScreenAudioPacket = [side](const QString&, const QByteArray& packet) {
                side->screenAudio << packet;
            };
            core.endpoints[id.toStdString()] = side->service.get();
        }
        // The share lane of each side stays on its own engine, off the default STUN list.
        bravo.service->noteShareIceConfig("alpha", RoutedEngines::onEngine(kBravo));
    }

    // Alpha alone dials. Both ends are waited for, because one may report its channel open before
    // the other. A failed ASSERT in here ends this helper but not the test that called it.
    void connect() {
        awaitTask(alpha.service->connectToPeer("bravo"));
        ASSERT_TRUE(waitUntil(
            [&] { return alpha.service->hasPeerChannel("bravo") && bravo.service->hasPeerChannel("alpha"); },
            20000));
    }

    void connectShare() {
        // Alpha passes its share configuration with the call, while bravo, which is dialled, uses
        // the one noted in make.
        awaitTask(alpha.service->connectShareToPeer("bravo", RoutedEngines::onEngine(kAlpha)));
        ASSERT_TRUE(waitUntil(
            [&] {
                return alpha.service->hasShareChannel("bravo") && bravo.service->hasShareChannel("alpha");
            },
            20000));
    }

    QString path(const QString& name) const { return QDir(data.path()).filePath(name); }

    // The file is flushed and closed as the function returns, so a send started with the returned
    // path finds all its bytes.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    static QByteArray randomBytes(qsizetype size) {
        QByteArray bytes(size, '\0');
        // Seeded with the size: the same size gives the same bytes on each run, so a failure can
        // be repeated.
        QRandomGenerator generator(size);
        for (qsizetype i = 0; i < size; ++i) bytes[i] = char(generator.generate() & 0xFF);
        return bytes;
    }

    static QByteArray sha256Of(const QString& file) {
        QFile in(file);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The fallback text can never equal a hex digest, so a file that did not arrive fails the
        // comparison instead of passing as empty.
        if (!in.open(QIODevice::ReadOnly) || !hash.addData(&in)) return "<unreadable>";
        return hash.result().toHex();
    }

    bool logged(const Side& side, const QString& part) const {
        return std::any_of(side.logs.begin(), side.logs.end(),
                           [&](const QString& l) { return l.contains(part); });
    }

    // The names looked for begin with a dot, hence the Hidden flag. A folder that has not been
    // made yet counts as 0.
    int partialFiles(const QString& installation) const {
        return int(QDir(path(installation + "/files"))
                       .entryList({".webrtc_recv_*"}, QDir::Files | QDir::Hidden)
                       .size());
    }

    // Alpha sends a file to bravo; `finished` turns true when the send is over.
    QCoro::Task<void> sendMarking(QString id, QString file, std::uint64_t size, bool* finished) {
        // The strings are taken by value because the coroutine outlives the call. The flag is set
        // after a failed send too, so a test has to look at the core's reports for the outcome,
        // and the bool must live until then.
        auto sending = alpha.service->sendFile("bravo", id, file, size, "file", 0);
        co_await sending;
        *finished = true;
    }

    // Bravo's engine channel of a lane, for bytes sent past its transport.
    RoutedEngines::Channel bravoChannel(DataLane lane) {
        // The channels are taken in the order they were opened: connect gives the first,
        // connectShare the second. Asking for the share lane needs both to have run.
        const auto& channels = engines.dataChannels(kBravo);
        return channels.at(lane == DataLane::share ? 1 : 0);
    }
};

TEST_F(EngineTransportTest, BothLanesConnectAndCarryEveryFrameType) {
    // Pings go out every 200 ms so that their reports arrive within the waits below.
    make({.connectTimeoutMs = 10000, .idleTimeoutMs = 90000, .pingIntervalMs = 200, .bufferPollMs = 5});
    connect();
    EXPECT_TRUE(waitUntil([&] {
        return core.reported("webrtcPeerConnected bravo") && core.reported("webrtcPeerConnected alpha");
    }));
    EXPECT_EQ(alpha.service->connectionIdOf("bravo", DataLane::general),
              bravo.service->connectionIdOf("alpha", DataLane::general));
    EXPECT_TRUE(logged(alpha, "PC state: bravo (general) -> connected"));
    EXPECT_TRUE(logged(bravo, "PC state: alpha (general) -> connected"));
    // Both ends of a loopback route are hosts of this machine.
    EXPECT_TRUE(waitUntil([&] { return core.reported("webrtcRouteReport bravo"); }));
    EXPECT_TRUE(
        logged(alpha, "ICE route to bravo (general): LAN (direct) (local=host remote=host proto=udp)"));
    connectShare();
    EXPECT_TRUE(waitUntil([&] { return core.reported("webrtcSharePeerConnected alpha"); }));

    // Files, a shard whose first frame is exactly 65536 bytes, and share chunks of several frames.
    struct Case {
        const char* kind;
        qsizetype size;
        std::uint16_t shard;
        std::uint32_t chunk;
    };
    // The sizes sit on the frame limits. A file start holds 65463 bytes, so 65464 need a
    // continuation of a single byte; the shard of 65461 and the chunk of 65459 just fill their
    // start frame. The larger ones take at least 16 and 11 frames. Chunk 70000 needs more than 16
    // bits.
    const Case kCases[] = {
        {"file", 0, 0, 0},        {"file", 65536 - 73 + 1, 0, 0},        {"shard", 65536 - 75, 9, 0},
        {"shard", 1000000, 2, 0}, {"share_chunk", 65536 - 77, 0, 70000}, {"share_chunk", 700000, 0, 4},
    };
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size));
        // A fresh id for each case keeps an earlier report from satisfying the waits.
        const QString id = QStringLiteral("t%1").arg(++n);
        const QByteArray bytes = randomBytes(c.size);
        awaitTask(alpha.service->sendFile("bravo", id, writeFile(id, bytes), std::uint64_t(c.size), c.kind,
                                          c.shard, c.chunk));
        const std::string done = LinkCore::completion(id.toStdString(), "alpha", c.kind, c.shard, c.chunk);
        ASSERT_TRUE(waitUntil([&] { return core.reported(done); }));
        EXPECT_TRUE(core.reported("webrtcSendComplete " + id.toStdString()));
        EXPECT_EQ(sha256Of(bravo.received[id]),
                  QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    // Gossip and screen sound each way, and pings answered on both sides.
    EXPECT_TRUE(alpha.service->sendGossipOp("bravo", "op-from-alpha"));
    EXPECT_TRUE(bravo.service->sendGossipOp("alpha", "op-from-bravo"));
    // The length is given because the zero bytes would end a plain string after the first byte: 4
    // bytes in front and 4 of "opus" make 8.
    alpha.service->sendScreenAudio("bravo", QByteArray("\x01\0\0\0opus", 8));
    bravo.service->sendScreenAudio("alpha", QByteArray("\x07\0\0\0sound", 9));
    EXPECT_TRUE(waitUntil([&] {
        return core.reported("webrtcGossipOpReceived alpha op-from-alpha") &&
               core.reported("webrtcGossipOpReceived bravo op-from-bravo") && bravo.screenAudio.size() == 1 &&
               alpha.screenAudio.size() == 1;
    }));
    EXPECT_EQ(bravo.screenAudio.front(), QByteArray("\x01\0\0\0opus", 8));
    EXPECT_EQ(alpha.screenAudio.front(), QByteArray("\x07\0\0\0sound", 9));
    EXPECT_TRUE(waitUntil(
        [&] { return core.reported("webrtcPingReport bravo") && core.reported("webrtcPingReport alpha"); }));
}

TEST_F(EngineTransportTest, MalformedFramesFromTheWireAreDroppedAndTheLaneGoesOn) {
    make();
    connect();
    connectShare();
    // Builds the 64-byte id field by hand, since these messages must not pass through the
    // encoders.
    const auto id = [](const QByteArray& text) { return text + QByteArray(64 - text.size(), '\0'); };
    // The total size 4 as eight bytes, low byte first.
    const QByteArray size4("\x04\0\0\0\0\0\0\0", 8);
    struct Case {
        const char* name;
        DataLane lane;
        QByteArray message;
    };
    // The truncated one stops after the id, at 65 bytes, without its size. The two lane cases are
    // well formed and differ from a good message only in the lane they take.
    const Case kCases[] = {
        {"bad type", DataLane::general, QByteArray("\x09zz")},
        {"truncated", DataLane::general, QByteArray(1, '\0') + id("t1")},
        {"unknown transfer", DataLane::general, QByteArray(1, '\xFF') + id("nope") + "data"},
        {"path id", DataLane::general, QByteArray(1, '\0') + id("../../evil") + size4 + "abcd"},
        {"share chunk on general", DataLane::general,
         QByteArray(1, '\x02') + id("c1") + size4 + QByteArray(4, '\0') + "abcd"},
        {"file on share", DataLane::share, QByteArray(1, '\0') + id("f1") + size4 + "abcd"},
        {"ping with a tail", DataLane::share, QByteArray("\xFEtail")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Log lines from before this send are skipped, or the "Dropped" of an earlier case would
        // pass for this one's.
        const int lines = alpha.logs.size();
        // Goes straight to bravo's engine channel, so bravo's transport cannot stop the message
        // and alpha's reader has to.
        engines.sendRaw(kBravo, bravoChannel(c.lane), c.message);
        EXPECT_TRUE(waitUntil([&] {
            for (int i = lines; i < alpha.logs.size(); ++i)
                if (alpha.logs[i].contains("Dropped")) return true;
            return false;
        }));
    }
    // The engine's channels take no message over the frame limit, so none can arrive either.
    EXPECT_THROW(engines.sendRaw(kBravo, bravoChannel(DataLane::general), QByteArray(65537, '\0')),
                 media::EngineFailure);
    // One of exactly the limit arrives whole and is read (a continuation of nothing in progress).
    engines.sendRaw(kBravo, bravoChannel(DataLane::general),
                    QByteArray(1, '\xFF') + id("full") + QByteArray(65536 - 65, 'f'));
    // 1 type byte, 64 of id and 65471 of data made 65536. The line names the id, so the frame was
    // read and only the lookup of its transfer came to nothing.
    EXPECT_TRUE(waitUntil([&] { return logged(alpha, "Dropped continuation full from bravo"); }));
    EXPECT_EQ(alpha.service->incomingTransferCount(), 0u);
    EXPECT_EQ(partialFiles("alpha"), 0);
    EXPECT_TRUE(alpha.service->hasPeerChannel("bravo"));
    EXPECT_TRUE(alpha.service->hasShareChannel("bravo"));
    // The lanes still carry transfers.
    awaitTask(bravo.service->sendFile("alpha", "after", writeFile("after", "still here"), 10, "file", 0));
    EXPECT_TRUE(waitUntil([&] { return core.reported("webrtcTransferComplete after bravo file 0"); }));
}

TEST_F(EngineTransportTest, A100MiBFileShowsProgressUnderBackPressureAndACloseCancelsIt) {
    make();
    connect();
    constexpr qint64 kSize = 100ll * 1024 * 1024;
    const QString sparse = path("sparse");
    {
        // The scope closes the file before the send opens it.
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kSize));  // sparse: no 100 MiB written to make it
    }
    bool finished = false;
    // Not awaited, because the test has to act while the send is running. The task is kept in a
    // local and sets finished when it ends.
    auto sending = sendMarking("big", sparse, kSize, &finished);
    ASSERT_TRUE(
        waitUntil([&] { return !bravo.progress.empty() && bravo.progress.back() > 8u << 20; }, 60000));
    EXPECT_EQ(bravo.service->incomingTransferCount(), 1u);
    // The sender kept the engine's queue near the limit: at most one message over it.
    EXPECT_GT(engines.bufferedAmountEvents(kAlpha), 0);
    EXPECT_LE(engines.highestBufferedAmount(kAlpha), WebRtcService::kBufferHighWater + 65536);
    // Progress at most every 512 KiB (plus one frame), always growing.
    for (std::size_t i = 1; i < bravo.progress.size(); ++i) {
        EXPECT_GT(bravo.progress[i], bravo.progress[i - 1]);
        // A report comes with the frame that crosses the mark, so a step can pass 524288 by as
        // much as that frame's data.
        EXPECT_LE(bravo.progress[i] - bravo.progress[i - 1], 512u * 1024 + kMaxContinuationDataBytes);
    }

    // The sender closes the lane: both sides report the failure, the partial file is gone.
    awaitTask(alpha.service->disconnectPeer("bravo"));
    // The send holds a pointer to finished, so it has to end before this function does.
    ASSERT_TRUE(waitUntil([&] { return finished; }, 30000));
    EXPECT_TRUE(core.reported("webrtcTransferFailed big bravo: Data channel closed during send"));
    // Alpha's failure was known once its send ended; bravo learns of the close over the
    // connection, so its report is waited for.
    EXPECT_TRUE(waitUntil(
        [&] { return core.reported("webrtcTransferFailed big alpha: Data channel closed mid-transfer"); },
        30000));
    EXPECT_EQ(bravo.service->incomingTransferCount(), 0u);
    EXPECT_EQ(partialFiles("bravo"), 0);
    EXPECT_FALSE(core.reported("webrtcTransferComplete big alpha file 0"));

    // A new lane carries a smaller file whole: the received bytes hash as the sent ones.
    ASSERT_TRUE(waitUntil([&] { return !bravo.service->connectionIdOf("alpha", DataLane::general); }, 30000));
    // Dialled only once bravo has dropped the old link; connect's check could otherwise be met by
    // the old channel on bravo's side.
    connect();
    const QByteArray bytes = randomBytes(6 * 1024 * 1024 + 123);
    awaitTask(alpha.service->sendFile("bravo", "whole", writeFile("whole", bytes),
                                      std::uint64_t(bytes.size()), "file", 0),
              60000);
    ASSERT_TRUE(waitUntil([&] { return core.reported("webrtcTransferComplete whole alpha file 0"); }, 30000));
    EXPECT_EQ(sha256Of(bravo.received["whole"]),
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

TEST_F(EngineTransportTest, AReceiverThatGoesAwayMidTransferFailsTheSend) {
    make();
    connect();
    const QString sparse = path("sparse");
    {
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(64ll * 1024 * 1024));
    }
    bool finished = false;
    auto sending = sendMarking("big", sparse, 64ll * 1024 * 1024, &finished);
    ASSERT_TRUE(
        waitUntil([&] { return !bravo.progress.empty() && bravo.progress.back() > 4u << 20; }, 60000));
    // This time the receiving side closes. Its own clean-up and report are done when the awaited
    // call returns, so the next checks do not wait; alpha hears of it over the connection, so the
    // end of its send is waited for.
    awaitTask(bravo.service->disconnectPeer("alpha"));
    // Closed on bravo's side: its partial file goes at once, and alpha's send ends in failure.
    EXPECT_EQ(partialFiles("bravo"), 0);
    EXPECT_TRUE(core.reported("webrtcTransferFailed big alpha: Data channel closed mid-transfer"));
    ASSERT_TRUE(waitUntil([&] { return finished; }, 30000));
    EXPECT_TRUE(core.reported("webrtcTransferFailed big bravo: Data channel closed during send"));
    EXPECT_TRUE(waitUntil([&] { return core.reported("webrtcPeerDisconnected bravo"); }, 30000));
}

}  // namespace engine_transport_test
}  // namespace tarvex
