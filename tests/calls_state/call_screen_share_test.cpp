// Screen sharing in a one-to-one call against a fake core, a fake call media session and fake
// share legs: the announce-then-send-on-demand flow with the viewer's cap, watching and answering,
// the share's sound from the peer, forged and foreign screen signals, the watch time-out and the
// end of the call.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "await_task.h"
#include "app/providers/calls/call_notifier.h"
#include "app/providers/people/identity_notifier.h"
#include "app/providers/people/peer_directory.h"
#include "app/media/screen_share/screen_audio_renderer.h"
#include "fake_call_media.h"
#include "fake_core_api.h"
#include "wait_for.h"

namespace tarvex {
namespace call_screen_share_test {

using testing::awaitTask;
using testing::FakeMedia;
using testing::waitUntil;

const QString kMe = QStringLiteral("12D3KooWMe");
const QString kPeer = QStringLiteral("12D3KooWPeer");
const QString kThird = QStringLiteral("12D3KooWThird");
const QString kCall = QStringLiteral("0123456789abcdef0123456789abcdef");

// One outgoing signal, with its payload already parsed so that tests compare single members rather
// than JSON text.
struct Sent {
    QString type;
    QJsonObject payload;
};

// Stands in for the core on the sending side: whatever the call code signals to the other side
// ends up in a list the tests search, and each send succeeds.
class ShareCore : public testing::FakeCoreApi {
  public:
    // In sending order. The pointers handed out by last() point into this vector, so the next
    // signal sent may invalidate them; read what you need before triggering more traffic.
    std::vector<Sent> sent;
    ApiResult<wire::ops::CallSendSignal> coreApiNetworkCallSendSignal(
        wire::ops::CallSendSignal::Args a) override {
        // Recorded before the task is returned, so a send counts even if nobody awaits it. A
        // payload that is not a JSON object parses to an empty one, and its members then read as
        // missing.
        sent.push_back({QString::fromStdString(a.signalType),
                        QJsonDocument::fromJson(QByteArray::fromStdString(a.payload)).object()});
        // The lambda captures nothing on purpose: its closure is gone at the end of this
        // statement, while the coroutine may still be running.
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    // Searches from the back, so the newest signal of a type wins; null means that none was ever
    // sent, which is how the tests check for silence.
    const Sent* last(const QString& type) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->type == type) return &*it;
        return nullptr;
    }
    int count(const QString& type) const {
        return int(std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.type == type; }));
    }
};

// What one leg was asked to do. It lives apart from the leg so that a test can still read it after
// the share has closed and dropped that leg.
struct LegLog {
    QStringList calls;
    // A counter rather than a flag, so that closing twice would show as 2 and fail the tests that
    // expect exactly 1.
    int closed = 0;
};

// A leg without any WebRTC behind it. Calls other than close are written to the log as text, and
// the two SDP results are fixed strings that the tests look for again in the outgoing signals.
class FakeLeg : public ScreenShareLeg {
  public:
    explicit FakeLeg(std::shared_ptr<LegLog> log) : _log(std::move(log)) {}
    QCoro::Task<QString> createOfferFromStream(media::MediaStreamPtr, int w, int h, int fps,
                                               ScreenContentProfile, bool) override {
        // The size logged is the one the caller settled on, so the effect of the viewer's cap can
        // be read here, for example "offer 1920x1200@30".
        _log->calls << QStringLiteral("offer %1x%2@%3").arg(w).arg(h).arg(fps);
        co_return QStringLiteral("share-offer");
    }
    QCoro::Task<QString> handleOffer(QString offer) override {
        _log->calls << QStringLiteral("answer ") + offer;
        co_return QStringLiteral("share-answer");
    }
    QCoro::Task<void> handleAnswer(QString answer) override {
        _log->calls << QStringLiteral("applied ") + answer;
        co_return;
    }
    QCoro::Task<void> handleIceCandidate(QString c, std::optional<QString>, std::optional<qint64>) override {
        _log->calls << QStringLiteral("ice ") + c;
        co_return;
    }
    QCoro::Task<bool> updateResolutionCap(int w, int h) override {
        _log->calls << QStringLiteral("cap %1x%2").arg(w).arg(h);
        // True tells the share that the running leg took the new cap, and the first test expects
        // that no second leg is made then.
        co_return acceptCap;
    }
    QCoro::Task<bool> startScreenAudioCapture(qint64 exclude, std::function<void(QByteArrayView)> onPacket,
                                              qint64 pid, qint64 hwnd) override {
        _log->calls << QStringLiteral("sound exclude=%1 pid=%2 hwnd=%3").arg(exclude).arg(pid).arg(hwnd);
        // One packet is delivered at once, before the task finishes. Its length is passed by hand
        // because the zero bytes would end a C string early: four leading bytes and four letters
        // make 8.
        onPacket(QByteArrayView("\x01\x00\x00\x00opus", 8));
        co_return true;
    }
    QCoro::Task<void> close() override {
        ++_log->closed;
        co_return;
    }
    bool acceptCap = true;

  private:
    std::shared_ptr<LegLog> _log;
};

// Writes to the fixture's list by reference, so receivers made one after another add to a single
// sequence and their order can be compared.
class FakeReceiver : public ScreenAudioReceiver {
  public:
    explicit FakeReceiver(QStringList& log, bool startOk) : _log(log), _startOk(startOk) {}
    bool start() override {
        // Logged even when the start is refused, so a failed attempt shows up as a "start" with no
        // "push" after it.
        _log << "start";
        return _startOk;
    }
    void stop() override { _log << "stop"; }
    void pushPacket(QByteArrayView packet) override { _log << "push " + QString::number(packet.size()); }
    void setGain(double) override {}

  private:
    QStringList& _log;
    bool _startOk;
};

// Runs the real CallNotifier and its screen share with fakes plugged in through their replaceable
// functions. Incoming signals are injected with signal(); results are read from the call state,
// the core's list and the logs below.
class CallScreenShareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        identity.setPeerId(kMe);
        calls.makeMedia = [this] {
            auto m = std::make_unique<FakeMedia>();
            // The raw pointer is taken before ownership moves to the call, so tests can raise
            // media events; it is good only while the call keeps the session.
            media = m.get();
            return std::unique_ptr<CallMedia>(std::move(m));
        };
        calls.coreLog = [](const QString&) {};
        calls.toast = [this](const QString& text, bool) { toasts << text; };
        CallScreenShare& share = calls.screenShare();
        share.makeLeg = [this](QVariantMap) {
            // A log is added for each leg made and never removed, so legs.size() counts the legs
            // ever created, not those still open.
            auto log = std::make_shared<LegLog>();
            legs.push_back(log);
            return std::unique_ptr<ScreenShareLeg>(std::make_unique<FakeLeg>(log));
        };
        share.capture = [](QString, int, int, int) -> QCoro::Task<media::MediaStreamPtr> {
            co_return std::make_shared<media::MediaStreamNative>(QStringLiteral("screen"),
                                                                 QStringLiteral("local"));
        };
        // This is the size the watch request is expected to report as viewer_width and
        // viewer_height.
        share.largestDisplay = [] { return QSize(1920, 1200); };
        share.enableFrameEncryption = [this](media::RTCPeerConnectionNative*, QString peer,
                                             bool sender) -> QCoro::Task<void> {
            // Thrown inside a coroutine, so the caller meets the failure when it awaits the task,
            // not at the call itself.
            if (!sealing) throw std::runtime_error("no frame key");
            sealed << (sender ? QStringLiteral("send:") : QStringLiteral("receive:")) + peer;
            co_return;
        };
        share.sendScreenAudio = [this](const QString& peer, const QByteArray& p) {
            sentAudio << peer + ":" + QString::number(p.size());
        };
        share.makeReceiver = [this] {
            // receiverStarts is read when a receiver is made, so changing it affects the next
            // receiver and not an existing one.
            return std::unique_ptr<ScreenAudioReceiver>(
                std::make_unique<FakeReceiver>(receiverLog, receiverStarts));
        };
    }

    // Delivers a signal as if it came from the given peer and waits for the handler. The event
    // loop then gets one pass, so that work already posted runs before the test checks anything.
    void signal(const QString& from, const QString& type, const QJsonObject& payload) {
        awaitTask(calls.handleCallSignal(from, type, QString::fromUtf8(QJsonDocument(payload).toJson())));
        QCoreApplication::processEvents();
    }
    // Brings an incoming call to active: invite, accept, media offer, connected. The key in the
    // invite makes this a keyed call, which the sealing checks depend on.
    void activeCall() {
        signal(kPeer, "invite",
               QJsonObject{{"call_id", kCall}, {"video", false}, {"sframe_key", QString(64, u'a')}});
        awaitTask(calls.acceptCall());
        signal(kPeer, "sdp_offer", QJsonObject{{"call_id", kCall}, {"sdp", "o"}});
        // media is null until the call has asked for its session, so this has to come after the
        // steps above.
        media->onConnected(kPeer);
        // A failed ASSERT leaves only this helper; the test that called it carries on.
        ASSERT_EQ(calls.state().status, CallStatus::active);
    }
    // The default size is larger than the 1920x1200 viewer used in the tests, so that a cap has
    // something to cut.
    void share(qint64 w = 2560, qint64 h = 1440, bool audio = false) {
        awaitTask(calls.screenShare().startScreenShare(ScreenShareSelection{
            QStringLiteral("screen:0"), w, h, 30, audio, 0, ScreenContentProfile::motion, 0}));
    }

    // Members are built in this order: the fake core is installed first, and identity and
    // directory must exist before calls, which is constructed from them.
    ShareCore& core = testing::FakeCoreApi::install<ShareCore>();
    IdentityNotifier identity;
    PeerDirectory directory;
    CallNotifier calls{identity, directory};
    FakeMedia* media = nullptr;
    std::vector<std::shared_ptr<LegLog>> legs;
    QStringList toasts, sentAudio, receiverLog, sealed;
    bool receiverStarts = true;
    bool sealing = true;
};

TEST_F(CallScreenShareTest, ShareIsAnnouncedAndSentOnlyWhenThePeerWatchesCappedToTheirDisplay) {
    activeCall();
    share();
    EXPECT_TRUE(calls.state().isScreenSharing);
    EXPECT_EQ(calls.state().screenShareLabel, QStringLiteral("1440p30"));
    const Sent* announced = core.last("screen_state");
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->payload.value("enabled").toBool(), true);
    EXPECT_EQ(announced->payload.value("quality").toString(), QStringLiteral("1440p30"));
    EXPECT_TRUE(legs.empty()) << "nothing leaves before the peer asks";

    signal(kPeer, "screen_watch",
           QJsonObject{{"call_id", kCall}, {"want", true}, {"viewer_width", 1920}, {"viewer_height", 1200}});
    ASSERT_EQ(legs.size(), 1u);
    // Agrees with taking the smaller value of each side: 2560 against 1920 gives 1920, and 1440
    // against 1200 gives 1200. The 16:9 shape is not fitted into the box, which would give
    // 1920x1080.
    EXPECT_EQ(legs[0]->calls.value(0), QStringLiteral("offer 1920x1200@30"));
    ASSERT_TRUE(core.last("screen_offer"));
    EXPECT_EQ(core.last("screen_offer")->payload.value("sdp").toString(), QStringLiteral("share-offer"));
    EXPECT_EQ(sealed, QStringList{QStringLiteral("send:") + kPeer}) << "a keyed call's share is sealed";

    signal(kPeer, "screen_answer", QJsonObject{{"call_id", kCall}, {"sdp", "their-answer"}});
    // The role names the sender's part in the exchange. The peer answered our offer, so its
    // "answerer" candidate belongs to our send leg.
    signal(kPeer, "screen_ice",
           QJsonObject{{"call_id", kCall},
                       {"candidate", "c1"},
                       {"sdpMid", "0"},
                       {"sdpMLineIndex", 0},
                       {"role", "answerer"}});
    EXPECT_TRUE(legs[0]->calls.contains(QStringLiteral("applied their-answer")));
    EXPECT_TRUE(legs[0]->calls.contains(QStringLiteral("ice c1")));

    // A live cap change is tried on the leg first.
    signal(kPeer, "screen_watch",
           QJsonObject{{"call_id", kCall}, {"want", true}, {"viewer_width", 1280}, {"viewer_height", 720}});
    EXPECT_TRUE(legs[0]->calls.contains(QStringLiteral("cap 1280x720")));
    EXPECT_EQ(legs.size(), 1u);

    // The peer stops watching, which closes the leg; the share itself is ended separately below.
    signal(kPeer, "screen_watch", QJsonObject{{"call_id", kCall}, {"want", false}});
    EXPECT_EQ(legs[0]->closed, 1);
    EXPECT_FALSE(calls.screenShare().hasSendLeg());

    awaitTask(calls.screenShare().stopScreenShare());
    EXPECT_FALSE(calls.state().isScreenSharing);
    // The default is true, so a missing "enabled" member fails the check instead of passing as
    // false.
    EXPECT_EQ(core.last("screen_state")->payload.value("enabled").toBool(true), false);
}

TEST_F(CallScreenShareTest, WatchingAnswersOnlyASolicitedOfferAndRoutesCandidatesByRole) {
    activeCall();
    signal(kPeer, "screen_state", QJsonObject{{"call_id", kCall}, {"enabled", true}, {"quality", "1080p60"}});
    EXPECT_TRUE(calls.state().remoteScreenSharing);
    EXPECT_EQ(calls.state().remoteScreenShareLabel, QStringLiteral("1080p60"));

    // An offer that arrives before we asked to watch must create no leg and get no answer.
    signal(kPeer, "screen_offer", QJsonObject{{"call_id", kCall}, {"sdp", "unasked"}});
    EXPECT_TRUE(legs.empty());
    EXPECT_FALSE(core.last("screen_answer"));

    awaitTask(calls.screenShare().watchRemoteScreenShare());
    EXPECT_TRUE(calls.state().watchingRemoteShare);
    const Sent* watch = core.last("screen_watch");
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->payload.value("viewer_width").toInt(), 1920);
    EXPECT_EQ(watch->payload.value("viewer_height").toInt(), 1200);

    // The sharer's first candidate overtakes its offer: it waits for the leg the offer makes.
    signal(kPeer, "screen_ice",
           QJsonObject{{"call_id", kCall},
                       {"candidate", "c0"},
                       {"sdpMid", "0"},
                       {"sdpMLineIndex", 0},
                       {"role", "offerer"}});
    signal(kPeer, "screen_offer", QJsonObject{{"call_id", kCall}, {"sdp", "their-offer"}});
    ASSERT_EQ(legs.size(), 1u);
    EXPECT_TRUE(legs[0]->calls.contains(QStringLiteral("ice c0")));
    EXPECT_TRUE(legs[0]->calls.contains(QStringLiteral("answer their-offer")));
    EXPECT_EQ(core.last("screen_answer")->payload.value("sdp").toString(), QStringLiteral("share-answer"));
    // Here the peer made the offer, so "offerer" candidates go to the leg we receive on.
    signal(kPeer, "screen_ice",
           QJsonObject{{"call_id", kCall},
                       {"candidate", "c2"},
                       {"sdpMid", "0"},
                       {"sdpMLineIndex", 0},
                       {"role", "offerer"}});
    EXPECT_TRUE(legs[0]->calls.contains(QStringLiteral("ice c2")));

    // The peer ending its share also ends our watching and closes the receive leg, with no call to
    // stop from our side.
    signal(kPeer, "screen_state", QJsonObject{{"call_id", kCall}, {"enabled", false}});
    EXPECT_FALSE(calls.state().remoteScreenSharing);
    EXPECT_FALSE(calls.state().watchingRemoteShare);
    EXPECT_EQ(legs[0]->closed, 1);
}

// Each signal here is wrong in one respect: the sender, the call id, a missing call id, or a
// member's type. One that slipped through would change the state checked afterwards.
TEST_F(CallScreenShareTest, ScreenSignalsFromOthersOrForAnotherCallChangeNothing) {
    activeCall();
    signal(kThird, "screen_state", QJsonObject{{"call_id", kCall}, {"enabled", true}});
    signal(kPeer, "screen_state", QJsonObject{{"call_id", "another"}, {"enabled", true}});
    signal(kPeer, "screen_state", QJsonObject{{"enabled", true}});
    // A member of the wrong type refuses the whole signal.
    signal(kPeer, "screen_state", QJsonObject{{"call_id", kCall}, {"enabled", "true"}});
    signal(kPeer, "screen_state", QJsonObject{{"call_id", kCall}, {"enabled", true}, {"quality", 1080}});
    EXPECT_FALSE(calls.state().remoteScreenSharing);
    // Started first so that a watch request would have something to act on; without a running
    // share, the empty leg list would prove nothing.
    share();
    signal(kThird, "screen_watch",
           QJsonObject{{"call_id", kCall}, {"want", true}, {"viewer_width", 640}, {"viewer_height", 360}});
    // The right peer and call, but the width is a string, so the request is refused as a whole.
    signal(kPeer, "screen_watch",
           QJsonObject{{"call_id", kCall}, {"want", true}, {"viewer_width", "640"}, {"viewer_height", 360}});
    EXPECT_TRUE(legs.empty());
    EXPECT_FALSE(calls.screenShare().peerWantsShare());
}

TEST_F(CallScreenShareTest, AKeyedCallsShareThatCannotBeSealedIsNeitherOfferedNorAnswered) {
    activeCall();
    // From here on the frame encryption hook throws, for the sending and the receiving direction
    // alike.
    sealing = false;
    share();
    signal(kPeer, "screen_watch",
           QJsonObject{{"call_id", kCall}, {"want", true}, {"viewer_width", 1920}, {"viewer_height", 1200}});
    EXPECT_FALSE(core.last("screen_offer"));
    EXPECT_FALSE(calls.screenShare().hasSendLeg());

    signal(kPeer, "screen_state", QJsonObject{{"call_id", kCall}, {"enabled", true}});
    awaitTask(calls.screenShare().watchRemoteScreenShare());
    signal(kPeer, "screen_offer", QJsonObject{{"call_id", kCall}, {"sdp", "their-offer"}});
    EXPECT_FALSE(core.last("screen_answer"));
}

TEST_F(CallScreenShareTest, PeerSoundPlaysThroughOneReceiverAndOnlyFromThePeer) {
    activeCall();
    calls.screenShare().handleScreenAudioPacket(kPeer, QByteArray(20, 'x'));
    EXPECT_TRUE(receiverLog.isEmpty()) << "no sound is taken from a share nobody watches";
    signal(kPeer, "screen_state", QJsonObject{{"call_id", kCall}, {"enabled", true}});
    awaitTask(calls.screenShare().watchRemoteScreenShare());
    calls.screenShare().handleScreenAudioPacket(kThird, QByteArray(20, 'x'));
    EXPECT_TRUE(receiverLog.isEmpty());
    receiverStarts = false;
    calls.screenShare().handleScreenAudioPacket(kPeer, QByteArray(20, 'x'));
    // The refused receiver is dropped along with its packet, so the next packet begins with a
    // fresh one.
    EXPECT_EQ(receiverLog, QStringList{"start"});
    EXPECT_FALSE(calls.screenShare().hasAudioReceiver());
    receiverStarts = true;
    calls.screenShare().handleScreenAudioPacket(kPeer, QByteArray(20, 'x'));
    calls.screenShare().handleScreenAudioPacket(kPeer, QByteArray(30, 'x'));
    // The packet that causes the start is itself played, hence "push 20" before "push 30" with no
    // further start. The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(receiverLog, (QStringList{"start", "start", "push 20", "push 30"}));

    awaitTask(calls.endCall());
    EXPECT_EQ(receiverLog.last(), QStringLiteral("stop"));
    EXPECT_FALSE(calls.screenShare().hasAudioReceiver());
}

TEST_F(CallScreenShareTest, SharedSoundGoesToThePeerAndTheCallsEndClosesEveryLeg) {
    activeCall();
    share(1920, 1080, true);
    // A viewer size of 0 by 0 sets no cap: the offer below keeps the full 1920x1080 instead of
    // shrinking to nothing.
    signal(kPeer, "screen_watch",
           QJsonObject{{"call_id", kCall}, {"want", true}, {"viewer_width", 0}, {"viewer_height", 0}});
    ASSERT_EQ(legs.size(), 1u);
    EXPECT_EQ(legs[0]->calls.value(0), QStringLiteral("offer 1920x1080@30"));
    EXPECT_TRUE(legs[0]->calls.contains(QStringLiteral("sound exclude=0 pid=0 hwnd=0")));
    // The 8 bytes are the packet the fake leg hands over when sound capture starts, sent on to the
    // peer with its length unchanged.
    EXPECT_EQ(sentAudio, QStringList{kPeer + ":8"});
    awaitTask(calls.endCall());
    EXPECT_EQ(legs[0]->closed, 1);
    EXPECT_EQ(calls.state(), kIdleCall);
}

TEST_F(CallScreenShareTest, AWatchThatNeverConnectsRevertsWithAToast) {
    activeCall();
    // Shortened before watching begins, so the test need not sit out the normal wait. No offer is
    // ever sent here, so only the time-out can end the watch.
    calls.screenShare().watchTimeoutMs = 50;
    signal(kPeer, "screen_state", QJsonObject{{"call_id", kCall}, {"enabled", true}});
    awaitTask(calls.screenShare().watchRemoteScreenShare());
    ASSERT_TRUE(waitUntil([&] { return !calls.state().watchingRemoteShare; }));
    EXPECT_EQ(toasts, QStringList{"Couldn't connect to the screen share"});
    // Giving up also tells the peer that we no longer want the share. As the default is true, a
    // missing "want" would fail here.
    EXPECT_EQ(core.last("screen_watch")->payload.value("want").toBool(true), false);
}

}  // namespace call_screen_share_test
}  // namespace tarvex
