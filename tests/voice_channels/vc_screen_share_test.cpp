// Screen sharing in a voice channel over a fake session and fake share legs: where the sharer
// places four watchers (direct legs, a promoted peer forwarder), how a forwarder that goes away
// re-homes its viewers on direct legs, a viewer that withdraws while its branch is set up, a
// relayed watcher placed before the forwarder's room is joined, what a viewer does when its
// forwarder refuses it or leaves, forged share and forwarder signals that change nothing, the
// viewer's watch, offer and sound, and the session clean-up.

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include "await_task.h"
#include "app/detached_task.h"
#include "app/providers/voice/vc_screen_share.h"
#include "app/models/vc_share_signals.h"
#include "app/providers/voice/voice_channel_notifier.h"
#include "app/media/screen_share/screen_audio_renderer.h"
#include "fake_core_api.h"
#include "fake_voice_session.h"
#include "qstring_printer.h"
#include "wait_for.h"

namespace tarvex {
namespace vc_screen_share_test {

using testing::awaitTask;
using testing::FakeVoiceSession;
using testing::waitUntil;

const QString kMe = QStringLiteral("12D3KooWme");
const QString kDevice = QStringLiteral("12D3KooWdevice");
const QString kAnn = QStringLiteral("12D3KooWann");
const QString kBob = QStringLiteral("12D3KooWbob");
const QString kCat = QStringLiteral("12D3KooWcat");
const QString kDan = QStringLiteral("12D3KooWdan");
const QString kOutsider = QStringLiteral("12D3KooWout");
const QString kServer = QStringLiteral("srv");
const QString kRoom = QStringLiteral("room");
const QString kOther = QStringLiteral("other");

struct Sent {
    QString peer, type;
    QJsonObject payload;
};

class ShareCore : public testing::FakeCoreApi {
  public:
    ApiResult<wire::ops::VoiceChannelLeave> coreApiNetworkVoiceChannelLeave(
        wire::ops::VoiceChannelLeave::Args) override {
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    ApiResult<wire::ops::GetLocalDevicePeerId> coreApiNetworkGetLocalDevicePeerId(
        wire::ops::GetLocalDevicePeerId::Args) override {
        return []() -> QCoro::Task<std::optional<std::string>> { co_return kDevice.toStdString(); }();
    }
    ApiResult<wire::ops::LogFromApp> coreApiNetworkLogFromApp(wire::ops::LogFromApp::Args) override {
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    // What the holder handed the core for the channel: (peer, type).
    std::vector<std::pair<QString, QString>> channelSignals;
    ApiResult<wire::ops::VoiceChannelSendSignal> coreApiNetworkVoiceChannelSendSignal(
        wire::ops::VoiceChannelSendSignal::Args a) override {
        channelSignals.emplace_back(QString::fromStdString(a.peerId), QString::fromStdString(a.signalType));
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
};

// One leg of the share; what is asked of it lands in the shared journal.
class FakeLeg : public ScreenShareLeg {
  public:
    // `oneLayer`: an engine that refuses a second layer, as the media engine does.
    FakeLeg(QStringList& journal, QString name, const bool& oneLayer)
        : _journal(journal), _name(std::move(name)), _oneLayer(oneLayer) {}
    QCoro::Task<QString> createOfferFromStream(media::MediaStreamPtr, int w, int h, int, ScreenContentProfile,
                                               bool simulcast) override {
        if (simulcast && _oneLayer) throw std::runtime_error("simulcast is not supported by this engine");
        _journal
            << QStringLiteral("%1 offer %2x%3%4").arg(_name).arg(w).arg(h).arg(simulcast ? " simulcast" : "");
        co_return QStringLiteral("offer");
    }
    QCoro::Task<QString> handleOffer(QString offer) override {
        _journal << _name + " answers " + offer;
        co_return QStringLiteral("answer");
    }
    QCoro::Task<void> handleAnswer(QString answer) override {
        _journal << _name + " applied " + answer;
        co_return;
    }
    QCoro::Task<void> handleIceCandidate(QString c, std::optional<QString>, std::optional<qint64>) override {
        _journal << _name + " ice " + c;
        co_return;
    }
    QCoro::Task<bool> updateResolutionCap(int, int) override { co_return true; }
    QCoro::Task<bool> startScreenAudioCapture(qint64 exclude, std::function<void(QByteArrayView)>, qint64,
                                              qint64) override {
        _journal << _name + " sound exclude=" + QString::number(exclude);
        co_return true;
    }
    QCoro::Task<void> close() override {
        _journal << _name + " closed";
        co_return;
    }
    QCoro::Task<std::optional<QString>> gatheredLocalSdp() override { co_return QStringLiteral("gathered"); }
    const QString& name() const { return _name; }

  private:
    QStringList& _journal;
    QString _name;
    const bool& _oneLayer;
};

class FakeReceiver : public ScreenAudioReceiver {
  public:
    explicit FakeReceiver(QStringList& log) : _log(log) {}
    bool start() override { return true; }
    void stop() override { _log << "stop"; }
    void pushPacket(QByteArrayView p) override { _log << "push " + QString::number(p.size()); }
    void setGain(double) override {}

  private:
    QStringList& _log;
};

class VcScreenShareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vc.ownPeerId = [] { return kMe; };
        vc.makeSession = [this](QVariantMap, QString self) {
            auto s = std::make_unique<FakeVoiceSession>(self, sessionLog);
            session = s.get();
            return std::unique_ptr<VoiceChannelSession>(std::move(s));
        };
        vc.toast = [this](const QString& text) { toasts << text; };
        vc.listedChannelName = [](const QString&) -> std::optional<QString> {
            return QStringLiteral("Lounge");
        };
        vc.sendSignal = [this](const QString&, const QString&, const QString& peer, const QString& type,
                               const QString& payload) {
            sent.push_back({peer, type, QJsonDocument::fromJson(payload.toUtf8()).object()});
        };
        share.log = [this](const QString& line) { lines << line; };
        share.makeLeg = [this](QVariantMap, bool forwarderLeg) {
            const QString name = QStringLiteral("%1#%2").arg(forwarderLeg ? "fwd" : "leg").arg(++legCount);
            return std::unique_ptr<ScreenShareLeg>(std::make_unique<FakeLeg>(journal, name, oneLayerEngine));
        };
        share.capture = [](QString, int, int, int) -> QCoro::Task<media::MediaStreamPtr> {
            co_return std::make_shared<media::MediaStreamNative>(QStringLiteral("screen"),
                                                                 QStringLiteral("local"));
        };
        share.localDevicePeerId = []() -> QCoro::Task<std::optional<QString>> { co_return kDevice; };
        share.newStreamId = [] { return QStringLiteral("a1b2"); };
        share.largestDisplay = [] { return QSize(1920, 1080); };
        share.probeRoute = [](QString) -> QCoro::Task<QString> { co_return QStringLiteral("direct"); };
        share.forwarderInfo = [this] { return infra; };
        share.sendForwarder = [this](QString to, QString type, QString payload) -> QCoro::Task<void> {
            fwdSent.push_back({to, type, QJsonDocument::fromJson(payload.toUtf8()).object()});
            co_return;
        };
        share.joinForwarderRoom = [this](QString f) -> QCoro::Task<void> {
            rooms << "join " + f;
            co_return;
        };
        share.leaveForwarderRoom = [this](const QString& f) { rooms << "leave " + f; };
        share.makeReceiver = [this] { return std::unique_ptr<ScreenAudioReceiver>(new FakeReceiver(sound)); };
    }

    void joined(const QStringList& members) {
        for (const QString& m : members) vc.onPeerJoined(kServer, kRoom, m);
        vc.onPeerJoined(kServer, kOther, kOutsider);
        vc.onPeerJoined(kServer, kRoom, kDevice);
        awaitTask(vc.onLocalJoined(kServer, kRoom));
        for (const QString& m : members) session->onPeerConnected(m);
        QCoreApplication::processEvents();
    }
    void signal(const QString& from, const QString& type, const QJsonObject& payload,
                const QString& channel = kRoom) {
        awaitTask(vc.handleSignal(from, type, QString::fromUtf8(QJsonDocument(payload).toJson()), kServer,
                                  channel));
        QCoreApplication::processEvents();
    }
    void startSharing() {
        awaitTask(share.startScreenShare({QStringLiteral("screen:0"), 1920, 1080, 30, false}));
        ASSERT_TRUE(vc.state().isScreenSharing);
    }
    static QJsonObject watch(const QString& route = QStringLiteral("direct"), bool capable = true) {
        return {{"want", true},           {"viewer_width", 1920},   {"viewer_height", 1080},
                {"route", route},         {"fwd_capable", capable}, {"relay_private", false},
                {"fwd_simulcast", false}, {"fwd_feed", false}};
    }
    QStringList assignsTo(const QString& peer) const {
        QStringList out;
        for (const Sent& s : sent)
            if (s.peer == peer && s.type == QLatin1String("screen_assign"))
                out << s.payload.value("forwarder").toString();
        return out;
    }
    int countOf(const QString& type) const {
        return int(std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.type == type; }));
    }
    static QJsonObject origin(const QString& peer) {
        return {{"peer", peer}, {"kind", "screen"}, {"stream", "0001"}};
    }
    // Frame encryption of the legs as a ledger of which leg holds each slot's cryptors; a seal
    // takes only while `keyHeld`.
    void sealsInLedger() {
        share.sealLeg = [this](ScreenShareLeg* leg, QString participant, bool sender) -> QCoro::Task<bool> {
            if (!keyHeld) co_return false;
            const QString slot = participant + (sender ? " tx" : " rx");
            sealed[slot] = dynamic_cast<FakeLeg*>(leg)->name();
            sealLog << "seal " + slot + " " + sealed[slot];
            co_return true;
        };
        share.unsealLeg = [this](QString participant, bool sender) -> QCoro::Task<void> {
            const QString slot = participant + (sender ? " tx" : " rx");
            if (sealed.erase(slot)) sealLog << "unseal " + slot;
            co_return;
        };
    }
    QString legName(const ScreenShareLeg* leg) const { return dynamic_cast<const FakeLeg*>(leg)->name(); }

    // Ann, Bob, Cat and Dan watch in that order, all able to forward over direct routes.
    void fourWatchers() {
        joined({kAnn, kBob, kCat, kDan});
        startSharing();
        for (const QString& v : {kAnn, kBob, kCat, kDan}) signal(v, "screen_watch", watch());
    }

    ShareCore& core = testing::FakeCoreApi::install<ShareCore>();
    VoiceChannelNotifier vc;
    VcScreenShare& share = vc.screenShare();
    std::shared_ptr<QStringList> sessionLog = std::make_shared<QStringList>();
    FakeVoiceSession* session = nullptr;
    ForwarderInfo infra;
    std::vector<Sent> sent, fwdSent;
    int legCount = 0;
    bool keyHeld = false;
    bool oneLayerEngine = false;
    std::map<QString, QString> sealed;
    QStringList sealLog;
    QStringList journal, lines, toasts, rooms, sound;
};

// In the application nothing replaces the holder's sender: the share's signals go to the core.
TEST_F(VcScreenShareTest, TheSharesSignalsReachTheCoreThroughTheHoldersOwnPath) {
    vc.sendSignal = nullptr;
    joined({kAnn});
    startSharing();
    signal(kAnn, "screen_watch", watch());
    const auto sentToAnn = [&](const char* type) {
        return std::count(core.channelSignals.begin(), core.channelSignals.end(),
                          std::pair{kAnn, QString(type)});
    };
    EXPECT_EQ(sentToAnn("screen_state"), 1);
    EXPECT_TRUE(waitUntil([&] { return sentToAnn("screen_offer") == 1; }));
}

TEST_F(VcScreenShareTest, FourWatchersGetADirectLegAndAPromotedPeerForwarder) {
    fourWatchers();
    // Ann came first and got a direct leg; Bob's request promoted Ann (dropping her direct copy),
    // which left Cat on a direct leg of its own; Dan went onto Ann's branch beside Bob.
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "[TARVEX-VC] Upload spreading: direct viewer 12D3KooWbob → 12D3KooWann (1 direct copy running)")));
    EXPECT_EQ(assignsTo(kAnn), QStringList{kAnn});
    EXPECT_EQ(assignsTo(kBob), QStringList{kAnn});
    EXPECT_EQ(assignsTo(kDan), QStringList{kAnn});
    EXPECT_TRUE(assignsTo(kCat).isEmpty());
    ASSERT_EQ(share.outgoingLegs().size(), 1u);
    EXPECT_TRUE(share.outgoingLegs().contains(kCat));
    ASSERT_EQ(share.branches().size(), 1u);
    const auto& branch = *share.branches().front();
    EXPECT_EQ(branch.forwarder, kAnn);
    EXPECT_TRUE(branch.isPeer);
    EXPECT_EQ(branch.viewers.ids(), (QStringList{kBob, kDan}));
    ASSERT_TRUE(branch.ingest);
    // The forwarder admits its viewers and itself; the ingest went out as one gathered offer.
    const auto reg = std::find_if(fwdSent.rbegin(), fwdSent.rend(), [](const Sent& s) {
        return s.type == QLatin1String("fwd_stream_register");
    });
    ASSERT_NE(reg, fwdSent.rend());
    EXPECT_EQ(reg->peer, kAnn);
    EXPECT_EQ(reg->payload.value("allowed_viewers").toVariant().toStringList(),
              (QStringList{kBob, kDan, kAnn}));
    EXPECT_EQ(reg->payload.value("origin").toObject().value("peer").toString(), kDevice);
    EXPECT_TRUE(std::any_of(fwdSent.begin(), fwdSent.end(), [](const Sent& s) {
        return s.type == QLatin1String("fwd_ingest_offer") && s.payload.value("sdp").toString() == "gathered";
    }));
    EXPECT_TRUE(rooms.contains("join " + kAnn));
}

TEST_F(VcScreenShareTest, ARelayedWatcherGoesToTheInfrastructureForwarderUnlessItIsPrivate) {
    infra = {QStringLiteral("12D3KooWvps"), true};
    joined({kAnn, kBob});
    startSharing();
    signal(kAnn, "screen_watch", watch("relay", false));
    QJsonObject privateWatch = watch("relay", false);
    privateWatch["relay_private"] = true;
    signal(kBob, "screen_watch", privateWatch);
    // Both land on the advertised forwarder (a private viewer is never put on a peer), which
    // always takes two layers.
    ASSERT_TRUE(share.branchFor(infra.peerId));
    EXPECT_FALSE(share.branchFor(infra.peerId)->isPeer);
    EXPECT_EQ(share.branchFor(infra.peerId)->viewers.ids(), (QStringList{kAnn, kBob}));
    EXPECT_TRUE(journal.contains("fwd#1 offer 1920x1080 simulcast"));
    EXPECT_TRUE(share.outgoingLegs().empty());
}

// A relayed watcher is on its new branch from the moment it is placed, while the sharer still
// joins the forwarder's room: its channel connection coming up then opens no direct leg beside
// the branch, and its withdrawal then takes it off the branch, so it is not assigned.
class RelayedWatcherWhileTheRoomIsJoined : public VcScreenShareTest,
                                           public ::testing::WithParamInterface<bool> {};

TEST_P(RelayedWatcherWhileTheRoomIsJoined, SeesTheWatcherPlaced) {
    const bool withdraws = GetParam();
    infra = {QStringLiteral("12D3KooWvps"), true};
    joined({kAnn});
    startSharing();
    share.joinForwarderRoom = [this, withdraws](QString f) -> QCoro::Task<void> {
        rooms << "join " + f;
        if (withdraws)
            startDetached(vc.handleSignal(kAnn, "screen_watch", R"({"want":false})", kServer, kRoom));
        else
            session->onPeerConnected(kAnn);
        co_return;
    };
    signal(kAnn, "screen_watch", watch("relay", false));
    EXPECT_TRUE(share.outgoingLegs().empty()) << journal.join(", ").toStdString();
    const auto* branch = share.branchFor(infra.peerId);
    ASSERT_TRUE(branch);
    EXPECT_EQ(branch->viewers.ids(), withdraws ? QStringList{} : QStringList{kAnn});
    EXPECT_EQ(assignsTo(kAnn), withdraws ? QStringList{} : QStringList{infra.peerId});
}

INSTANTIATE_TEST_SUITE_P(ConnectsOrWithdraws, RelayedWatcherWhileTheRoomIsJoined, ::testing::Bool());

// Where the engine sends no second layer, the infrastructure forwarder's ingest goes as one, and
// its registration names no low-layer viewers.
TEST_F(VcScreenShareTest, AnIngestGoesAsOneLayerWhereTheEngineSendsNoSecond) {
    oneLayerEngine = true;
    infra = {QStringLiteral("12D3KooWvps"), true};
    joined({kAnn});
    startSharing();
    signal(kAnn, "screen_watch", watch("relay", false));
    const auto* branch = share.branchFor(infra.peerId);
    ASSERT_TRUE(branch);
    ASSERT_TRUE(branch->ingest);
    EXPECT_FALSE(branch->simulcast);
    EXPECT_TRUE(journal.contains("fwd#1 offer 1920x1080")) << journal.join('\n').toStdString();
    const auto last = [&](const char* type) {
        return std::find_if(fwdSent.rbegin(), fwdSent.rend(), [&](const Sent& s) {
            return s.peer == infra.peerId && s.type == QLatin1String(type);
        });
    };
    ASSERT_NE(last("fwd_stream_register"), fwdSent.rend());
    EXPECT_FALSE(last("fwd_stream_register")->payload.contains("low_viewers"));
    ASSERT_NE(last("fwd_ingest_offer"), fwdSent.rend());
    EXPECT_EQ(last("fwd_ingest_offer")->payload.value("sdp").toString(), "gathered");
}

// A peer forwarder that feeds the infrastructure forwarder is not idle while it feeds, though no
// viewer is placed on it; once its feed goes down it goes like any empty branch.
TEST_F(VcScreenShareTest, AFeedingBranchStaysWithoutViewersUntilItsFeedGoes) {
    infra = {QStringLiteral("12D3KooWvps"), true};
    share.timings.branchIdleMs = 20;
    joined({kAnn, kBob, kCat});
    startSharing();
    QJsonObject feeding = watch();
    feeding["fwd_feed"] = true;
    signal(kAnn, "screen_watch", feeding);
    signal(kBob, "screen_watch", watch("direct", false));         // Ann is promoted, Bob goes onto her branch
    signal(kCat, "screen_watch", watch("relay", false));          // onto Ann's branch too
    signal(kCat, "screen_watch", watch("direct_failed", false));  // Ann failed Cat: the VPS instead
    ASSERT_TRUE(share.branchFor(infra.peerId));
    ASSERT_TRUE(share.branchFor(kAnn));
    ASSERT_EQ(share.branchFor(kAnn)->feedTarget, infra.peerId);
    signal(kBob, "screen_watch", {{"want", false}});
    EXPECT_TRUE(share.branchFor(kAnn)->viewers.ids().isEmpty());
    waitUntil([] { return false; }, 200);  // ten idle times
    ASSERT_TRUE(share.branchFor(kAnn)) << "a feeding branch was torn down as idle";
    signal(kAnn, "screen_feed_state",
           {{"origin", QJsonObject{{"peer", kDevice}, {"kind", "screen"}, {"stream", "a1b2"}}},
            {"forwarder", infra.peerId},
            {"up", false}});
    EXPECT_TRUE(waitUntil([&] { return !share.branchFor(kAnn); }));
    EXPECT_EQ(assignsTo(kAnn).last(), QString());
}

// A forwarder that goes away hands its viewers back to direct legs and is never offered to
// them again.
class ForwarderGoesAway : public VcScreenShareTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ForwarderGoesAway, ItsViewersAreReHomedOnDirectLegs) {
    fourWatchers();
    sent.clear();
    const QString how = QString::fromUtf8(GetParam());
    if (how == "ingest dies")
        share.branchFor(kAnn)->ingest->onLegDown();
    else
        signal(kAnn, "screen_watch", {{"want", false}});
    ASSERT_TRUE(waitUntil([&] { return share.outgoingLegs().contains(kDan); }));
    EXPECT_FALSE(share.branchFor(kAnn));
    EXPECT_TRUE(share.outgoingLegs().contains(kBob));
    EXPECT_TRUE(share.outgoingLegs().contains(kCat));
    EXPECT_EQ(assignsTo(kBob), QStringList{QString()});
    EXPECT_EQ(assignsTo(kDan), QStringList{QString()});
    EXPECT_TRUE(share.excludedForwarders(kBob).contains(kAnn));
    EXPECT_TRUE(share.excludedForwarders(kDan).contains(kAnn));
}

INSTANTIATE_TEST_SUITE_P(Causes, ForwarderGoesAway, ::testing::Values("ingest dies", "stops watching"));

TEST_F(VcScreenShareTest, AForwarderThatDropsOffWithALiveIngestKeepsItsBranch) {
    fourWatchers();
    vc.onPeerLeft(kServer, kRoom, kAnn);
    awaitTask(vc.onRemotePeerLeft(kAnn, true));
    ASSERT_TRUE(waitUntil([&] {
        return lines.contains(
            QStringLiteral("[TARVEX-VC] Presence drop for forwarder 12D3KooWann ignored — its "
                           "ingest leg is alive (ghost-eviction flap tolerance)"));
    }));
    ASSERT_TRUE(share.branchFor(kAnn));
    EXPECT_EQ(share.branchFor(kAnn)->viewers.ids(), (QStringList{kBob, kDan}));
}

// A viewer placed while its assignment is still being set up (the forwarder's room joined, the
// stream registered) and gone from the branch by then is not sent to the forwarder, which would
// refuse it.
TEST_F(VcScreenShareTest, AViewerThatWithdrawsWhileItsBranchIsSetUpIsNotAssigned) {
    joined({kAnn, kBob});
    startSharing();
    signal(kAnn, "screen_watch", watch());
    // The forwarder's signals take a while to go out.
    share.sendForwarder = [this](QString to, QString type, QString payload) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        fwdSent.push_back({to, type, QJsonDocument::fromJson(payload.toUtf8()).object()});
    };
    sent.clear();
    startDetached(vc.handleSignal(kBob, "screen_watch", QString::fromUtf8(QJsonDocument(watch()).toJson()),
                                  kServer, kRoom));
    ASSERT_TRUE(waitUntil([&] { return share.branchFor(kAnn) && share.branchOf(kBob); }));
    signal(kBob, "screen_watch", {{"want", false}});
    ASSERT_TRUE(waitUntil([&] { return !assignsTo(kAnn).isEmpty(); }));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(assignsTo(kAnn), QStringList{kAnn}) << "the promoted forwarder watches through itself";
    EXPECT_TRUE(assignsTo(kBob).isEmpty());
}

// A viewer whose forwarder leaves waits for the sharer to serve it again (the sharer hears the
// same notice); any other refusal walks the fallback ladder, reporting the forwarder path failed.
class ForwarderRefusesViewer : public VcScreenShareTest,
                               public ::testing::WithParamInterface<std::pair<const char*, bool>> {};

TEST_P(ForwarderRefusesViewer, OnlyALeavingForwarderLetsTheViewerWait) {
    const auto [code, walksLadder] = GetParam();
    joined({kAnn, kBob});
    signal(kAnn, "screen_state", {{"enabled", true}});
    awaitTask(share.watchScreenShare(kAnn));
    signal(kAnn, "screen_assign", {{"origin", origin(kAnn)}, {"forwarder", kBob}});
    ASSERT_EQ(share.forwardedWatch(kAnn), kBob);
    const QJsonObject offer{{"origin", origin(kAnn)}, {"sdp", "egress"}};
    awaitTask(share.handleForwarderSignal(kBob, "fwd_egress_offer",
                                          QString::fromUtf8(QJsonDocument(offer).toJson())));
    ASSERT_TRUE(share.incomingLegs().contains(kAnn));
    sent.clear();
    const QJsonObject error{{"origin", origin(kAnn)}, {"code", code}};
    awaitTask(
        share.handleForwarderSignal(kBob, "fwd_error", QString::fromUtf8(QJsonDocument(error).toJson())));
    QCoreApplication::processEvents();
    EXPECT_FALSE(share.forwardedWatch(kAnn));
    const bool reportedFailed = std::any_of(sent.begin(), sent.end(), [](const Sent& s) {
        return s.type == QLatin1String("screen_watch") &&
               s.payload.value("route").toString() == "direct_failed";
    });
    EXPECT_EQ(reportedFailed, walksLadder) << code;
    if (walksLadder) return;
    // The forwarder's leg is gone; the sharer's direct offer brings the picture back.
    EXPECT_TRUE(waitUntil([&] { return !share.incomingLegs().contains(kAnn); }));
    EXPECT_TRUE(vc.state().watchingScreenShares.contains(kAnn));
    signal(kAnn, "screen_assign", {{"origin", origin(kAnn)}, {"forwarder", ""}});
    signal(kAnn, "screen_offer", {{"sdp", "direct"}, {"origin", origin(kAnn)}});
    EXPECT_TRUE(journal.contains("leg#2 answers direct")) << journal.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Codes, ForwarderRefusesViewer,
                         ::testing::Values(std::pair{"forwarder_gone", false}, std::pair{"not_allowed", true},
                                           std::pair{"bad_offer", true}));

// Signals that name another member's share, another channel, or carry the wrong types change
// nothing at the viewer.
TEST_F(VcScreenShareTest, ForgedShareAndForwarderSignalsChangeNothing) {
    joined({kAnn, kBob});
    signal(kAnn, "screen_state", {{"enabled", true}, {"quality", "1080p30"}});
    awaitTask(share.watchScreenShare(kAnn));
    ASSERT_TRUE(vc.state().watchingScreenShares.contains(kAnn));
    const VoiceChannelState before = vc.state();
    sent.clear();
    signal(kBob, "screen_offer", {{"sdp", "forged"}, {"origin", origin(kAnn)}});
    signal(kBob, "screen_assign", {{"origin", origin(kAnn)}, {"forwarder", kBob}});
    signal(kBob, "screen_ice", {{"candidate", "c"}, {"role", "outgoing"}, {"origin", origin(kAnn)}});
    signal(kOutsider, "screen_state", {{"enabled", true}}, kOther);
    signal(kOutsider, "screen_state", {{"enabled", true}});
    signal(kAnn, "screen_state", {{"enabled", "no"}});
    awaitTask(share.handleForwarderSignal(kBob, "fwd_egress_offer",
                                          R"({"origin":{"peer":"12D3KooWann"},"sdp":"forged"})"));
    awaitTask(
        share.handleForwarderSignal(kBob, "fwd_error", R"({"origin":{"peer":"12D3KooWann"},"code":"x"})"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(share.incomingLegs().empty());
    EXPECT_FALSE(share.forwardedWatch(kAnn));
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(vc.state(), before);
    // Sound from anyone but a sharer watched directly never reaches a player.
    share.handleScreenAudioPacket(kBob, QByteArray("\x01\x00\x00\x00opus", 8));
    share.handleScreenAudioPacket(kAnn, QByteArray("\x01\x00\x00\x00opus", 8));
    EXPECT_TRUE(sound.isEmpty());
}

TEST_F(VcScreenShareTest, AWatchedShareArrivesOverADirectLegWithItsSound) {
    joined({kAnn});
    signal(kAnn, "screen_state", {{"enabled", true}, {"quality", "1080p30"}});
    awaitTask(share.watchScreenShare(kAnn));
    const auto req =
        std::find_if(sent.begin(), sent.end(), [](const Sent& s) { return s.type == "screen_watch"; });
    ASSERT_NE(req, sent.end());
    EXPECT_EQ(req->peer, kAnn);
    EXPECT_EQ(req->payload.value("route").toString(), "direct");
    EXPECT_EQ(req->payload.value("viewer_width").toInt(), 1920);
    signal(kAnn, "screen_ice", {{"candidate", "early"}, {"role", "outgoing"}});
    signal(kAnn, "screen_offer", {{"sdp", "real"}, {"origin", origin(kAnn)}});
    EXPECT_EQ(journal, (QStringList{"leg#1 answers real", "leg#1 ice early"}));
    const auto answer =
        std::find_if(sent.begin(), sent.end(), [](const Sent& s) { return s.type == "screen_answer"; });
    ASSERT_NE(answer, sent.end());
    EXPECT_EQ(answer->payload.value("origin").toObject().value("peer").toString(), kAnn);
    share.handleScreenAudioPacket(kAnn, QByteArray("\x01\x00\x00\x00opus", 8));
    EXPECT_EQ(sound, QStringList{"push 8"});
    // The sharer ends its share: the leg and the player go, and the watch with them.
    signal(kAnn, "screen_state", {{"enabled", false}});
    ASSERT_TRUE(waitUntil([&] { return share.incomingLegs().empty(); }));
    EXPECT_TRUE(journal.contains("leg#1 closed"));
    EXPECT_FALSE(vc.state().watchingScreenShares.contains(kAnn));
    EXPECT_TRUE(sound.contains("stop"));
}

TEST_F(VcScreenShareTest, LeavingTheChannelEndsEveryLegBranchAndWatch) {
    fourWatchers();
    signal(kBob, "screen_state", {{"enabled", true}});
    awaitTask(share.watchScreenShare(kBob));
    signal(kBob, "screen_offer", {{"sdp", "bob"}});
    ASSERT_FALSE(share.incomingLegs().empty());
    awaitTask(vc.leaveChannel());
    EXPECT_TRUE(share.outgoingLegs().empty());
    EXPECT_TRUE(share.incomingLegs().empty());
    EXPECT_TRUE(share.branches().empty());
    EXPECT_EQ(journal.filter(QStringLiteral(" closed")).size(), legCount);
    EXPECT_TRUE(std::any_of(fwdSent.begin(), fwdSent.end(), [](const Sent& s) {
        return s.peer == kAnn && s.type == QLatin1String("fwd_stream_unregister");
    }));
    EXPECT_TRUE(rooms.contains("leave " + kAnn));
    EXPECT_FALSE(vc.state().showsShareSurface());
    EXPECT_FALSE(share.myShareOrigin());
}

// A leg made before the channel's key is held offers or answers nothing until the key arrives;
// then it is sealed and its offer or answer goes out. A later key seals nothing twice.
TEST_F(VcScreenShareTest, LegsWaitForTheKeyBeforeTheyOfferOrAnswerAndAreThenSealedOnce) {
    sealsInLedger();
    joined({kAnn, kBob});
    startSharing();
    signal(kBob, "screen_state", {{"enabled", true}});
    awaitTask(share.watchScreenShare(kBob));
    // Both wait for the key, so neither signal is awaited here.
    const auto deliver = [&](const QString& from, const QString& type, const QJsonObject& payload) {
        startDetached(
            vc.handleSignal(from, type, QString::fromUtf8(QJsonDocument(payload).toJson()), kServer, kRoom),
            QString());
        QCoreApplication::processEvents();
    };
    deliver(kAnn, "screen_watch", watch());
    deliver(kBob, "screen_offer", {{"sdp", "bob"}});
    ASSERT_TRUE(
        waitUntil([&] { return share.outgoingLegs().size() == 1 && share.incomingLegs().size() == 1; }));
    EXPECT_FALSE(waitUntil([&] { return countOf("screen_offer") + countOf("screen_answer") > 0; }, 300));
    EXPECT_TRUE(sealed.empty());

    keyHeld = true;
    awaitTask(vc.onEpochChanged(kServer, 1, QByteArray(32, 'k'), std::nullopt));
    const std::map<QString, QString> expected{{"screen:" + kAnn + " tx", "leg#1"},
                                              {"screen:" + kBob + " rx", "leg#2"}};
    ASSERT_TRUE(waitUntil([&] { return sealed == expected; })) << sealLog.join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return countOf("screen_offer") == 1 && countOf("screen_answer") == 1; }));
    const qsizetype seals = sealLog.size();
    awaitTask(vc.onEpochChanged(kServer, 2, QByteArray(32, 'n'), std::nullopt));
    QCoreApplication::processEvents();
    EXPECT_EQ(sealLog.size(), seals);
}

// Two legs with one member (a share each way, or a direct leg and the ingest that replaces it)
// never drop each other's cryptors.
TEST_F(VcScreenShareTest, ALegThatGoesDropsOnlyItsOwnCryptors) {
    keyHeld = true;
    sealsInLedger();
    fourWatchers();
    // Ann's direct leg gave her slot to the ingest leg to her; Cat keeps her direct leg.
    ASSERT_EQ(share.branches().size(), 1u);
    ASSERT_TRUE(share.outgoingLegs().contains(kCat));
    const std::map<QString, QString> sharing{
        {"screen:" + kAnn + " tx", legName(share.branches().front()->ingest.get())},
        {"screen:" + kCat + " tx", legName(share.outgoingLegs().at(kCat).get())}};
    ASSERT_TRUE(waitUntil([&] { return sealed == sharing; })) << sealLog.join('\n').toStdString();

    // Cat shares too; watching her share and stopping again leaves the leg to her sealed.
    signal(kCat, "screen_state", {{"enabled", true}});
    awaitTask(share.watchScreenShare(kCat));
    signal(kCat, "screen_offer", {{"sdp", "cat"}});
    ASSERT_TRUE(waitUntil([&] { return sealed.contains("screen:" + kCat + " rx"); }));
    awaitTask(share.stopWatchingScreenShare(kCat));
    EXPECT_TRUE(waitUntil([&] { return sealed == sharing; })) << sealLog.join('\n').toStdString();
}

// The sharer's forwarder signals keep the texts forwarders read.
TEST(VcForwarderSignals, TheSharerWritesTheTextsForwardersRead) {
    const SignalOrigin origin{kDevice, QStringLiteral("screen"), QStringLiteral("s1")};
    const QString o = QStringLiteral(R"("origin":{"peer":"12D3KooWdevice","kind":"screen","stream":"s1"})");
    const struct {
        QString written, expected;
    } cases[] = {
        {signal::write(FwdStreamRegisterSignal{origin, {kBob, kAnn}, QStringList{kBob}, kAnn}),
         '{' + o + R"(,"allowed_viewers":["12D3KooWbob","12D3KooWann"],"low_viewers":["12D3KooWbob"],)" +
             R"("feeder":"12D3KooWann"})"},
        {signal::write(FwdStreamRegisterSignal{origin, {kBob}, std::nullopt, std::nullopt}),
         '{' + o + R"(,"allowed_viewers":["12D3KooWbob"]})"},
        {signal::write(FwdStreamAuthSignal{origin, {}, {kBob}}),
         '{' + o + R"(,"add":[],"remove":["12D3KooWbob"]})"},
        {signal::write(FwdIngestOfferSignal{origin, QStringLiteral("v=0")}), '{' + o + R"(,"sdp":"v=0"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

}  // namespace vc_screen_share_test
}  // namespace tarvex
