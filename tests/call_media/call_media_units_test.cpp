// The call media's rules on a scripted engine: the Opus line of the first offer, the candidate
// queue, renegotiation rollbacks, the cryptor-heal spacing, the speaking decisions and the frame
// encryption service's bookkeeping.

#include <gtest/gtest.h>

#include "await_task.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/media/calls/local_speaking_detector.h"
#include "app/media/calls/voice_service.h"
#include "scripted_engine.h"

namespace tarvex {
namespace call_media_units_test {

using media::testing::failureOf;
using media::testing::ScriptedEngine;
using testing::awaitTask;

// Describes a track in the engine's reply format. It reports the track as enabled, so a track
// found disabled later was muted by the service and not by the script.
QVariantMap trackMap(const QString& id, const QString& kind) {
    return {{"id", id}, {"label", kind + " track"}, {"kind", kind}, {"enabled", true}};
}

// Carries no maxaveragebitrate, so the presence of that parameter tells an adjusted description
// from an untouched one. The line after the fmtp line shows whether a replacement stays within its
// own line.
const QString kOpusOffer = QStringLiteral(
    "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\na=sendrecv\r\n");

// Whole descriptions are compared, so a change to an unrelated line or to a line ending fails a
// case as well.
TEST(OpusAdjustment, WritesTheCallsSettingsIntoTheOpusFormatLine) {
    struct Case {
        const char* name;
        QString sdp;
        int bitrate;
        bool stereo;
        QString expected;
    };
    // Without an fmtp line the parameters need a new one, which has to come directly after the
    // mapping line and before a=mid, with the payload number 96 taken from that mapping.
    const QString noFmtp = QStringLiteral("m=audio 9 RTP 96\r\na=rtpmap:96 OPUS/48000/2\r\na=mid:0\r\n");
    // The fmtp line here belongs to PCMU. It must stay as it is even though the case asks for a
    // bitrate and stereo.
    const QString noOpus = QStringLiteral("m=audio 9 RTP 0\r\na=rtpmap:0 PCMU/8000\r\na=fmtp:0 x=1\r\n");
    const Case kCases[] = {
        {"replaces the old parameters", kOpusOffer, 96000, false,
         QString(kOpusOffer)
             .replace("a=fmtp:111 minptime=10;useinbandfec=1",
                      "a=fmtp:111 minptime=10;useinbandfec=1;maxaveragebitrate=96000")},
        {"stereo ends the list", kOpusOffer, 128000, true,
         QString(kOpusOffer)
             .replace("a=fmtp:111 minptime=10;useinbandfec=1",
                      "a=fmtp:111 minptime=10;useinbandfec=1;maxaveragebitrate=128000;stereo=1;"
                      "sprop-stereo=1")},
        {"inserts after an upper-case mapping line", noFmtp, 64000, false,
         QStringLiteral("m=audio 9 RTP 96\r\na=rtpmap:96 OPUS/48000/2\r\n"
                        "a=fmtp:96 minptime=10;useinbandfec=1;maxaveragebitrate=64000\r\na=mid:0\r\n")},
        {"leaves a description without Opus alone", noOpus, 96000, true, noOpus},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(VoiceService::mungeOpusParams(c.sdp, c.bitrate, c.stereo), c.expected) << c.name;
    }
}

TEST(CameraCodecs, KeepsVp8AndItsCompanionsInTheEnginesOrder) {
    const auto codec = [](const char* mime) { return media::RTCRtpCodecCapability{mime, 90000, {}, {}}; };
    // VP9 and H264 drop out. VP8 moves to the front although rtx is listed before it, while rtx,
    // red and ulpfec keep their order among themselves.
    const auto kept =
        VoiceService::cameraCodecPreference({codec("video/VP9"), codec("video/rtx"), codec("video/VP8"),
                                             codec("video/H264"), codec("video/red"), codec("video/ulpfec")});
    QStringList mimes;
    for (const auto& c : kept) mimes << c.mimeType;
    EXPECT_EQ(mimes, (QStringList{"video/VP8", "video/rtx", "video/red", "video/ulpfec"}));
    // Without VP8 the result is empty; H264 is not taken in its place.
    EXPECT_TRUE(VoiceService::cameraCodecPreference({codec("video/H264")}).isEmpty());
}

TEST(SpeechTest, UsesTheLevelElseARiseOfEnergyBetweenPolls) {
    // Holds the last energy reading between polls and is owned by the caller. A report with a
    // level is decided without it, which is why it is still empty after the first two checks.
    std::map<QString, double> memory;
    EXPECT_TRUE(VoiceService::detectSpeech({{"audioLevel", 0.02}}, "in", memory));
    EXPECT_FALSE(VoiceService::detectSpeech({{"audioLevel", 0.01}}, "in", memory));
    EXPECT_TRUE(memory.empty());
    // The first energy reading compares against 0; later ones against the one before.
    EXPECT_TRUE(VoiceService::detectSpeech({{"totalAudioEnergy", 0.5}}, "out", memory));
    // The rise from 0.5 to 0.50005 is too small to count as speech. The next reading, 0.6, lies
    // about 0.1 above this one and does count.
    EXPECT_FALSE(VoiceService::detectSpeech({{"totalAudioEnergy", 0.50005}}, "out", memory));
    EXPECT_TRUE(VoiceService::detectSpeech({{"totalAudioEnergy", 0.6}}, "out", memory));
}

TEST(LocalSpeakingDetector, DecidesFromLevelAndScore) {
    struct Case {
        QVariantMap report;
        std::optional<bool> expected;
    };
    // No value means that the report has no usable level: it is absent, is the -99 reading or is
    // not a number, and a score of 1.0 does not make up for that. With a score present, both
    // conditions must hold: -30 passes at 0.6 but not at 0.59, -50 fails even at 0.9, and -10
    // fails at 0.0.
    const Case kCases[] = {
        {{}, std::nullopt},
        {{{"levelDb", -99.0}, {"vad", 1.0}}, std::nullopt},
        {{{"levelDb", -30.0}}, true},
        {{{"levelDb", -45.0}, {"vad", -1.0}}, false},
        {{{"levelDb", -30.0}, {"vad", 0.6}}, true},
        {{{"levelDb", -30.0}, {"vad", 0.59}}, false},
        {{{"levelDb", -50.0}, {"vad", 0.9}}, false},
        {{{"levelDb", -10.0}, {"vad", 0.0}}, false},
        {{{"levelDb", QStringLiteral("-30")}}, std::nullopt},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(LocalSpeakingDetector::decide(c.report), c.expected) << c.report.size();
}

TEST(LocalSpeakingDetector, KeepsTheLastAnswerWhenALevelIsMissingAndForgetsItWhenMuted) {
    QVariantMap next{{"levelDb", -120.0}};
    // The source captures next by reference, so assigning to next changes what the following poll
    // reads.
    LocalSpeakingDetector detector([&]() -> QCoro::Task<QVariantMap> { co_return next; });
    EXPECT_FALSE(awaitTask(detector.poll(false)));
    EXPECT_FALSE(detector.nativeLevelSeen());
    next = {{"levelDb", -20.0}};
    EXPECT_TRUE(awaitTask(detector.poll(false)));
    EXPECT_TRUE(detector.nativeLevelSeen());
    // An empty report repeats the true of the poll before. The muted poll then drops that answer,
    // so the same empty report gives false afterwards.
    next = {};
    EXPECT_TRUE(awaitTask(detector.poll(false)));
    EXPECT_FALSE(awaitTask(detector.poll(true)));
    EXPECT_FALSE(awaitTask(detector.poll(false)));
    detector.reset();
    // Resetting does not take back that a native level was once seen.
    EXPECT_TRUE(detector.nativeLevelSeen());
}

// A scripted call: one microphone track, one connection, descriptions that carry Opus.
class ScriptedCall : public ::testing::Test {
  protected:
    // Replies stay in force until a test scripts the same method again, so a test that needs
    // another device or sender list replaces the reply after the call is set up. The service can
    // also call methods that are not scripted here, such as setLocalDescription.
    void SetUp() override {
        engine.answer("getUserMedia",
                      QVariantMap{{"streamId", "mic"},
                                  {"audioTracks", QVariantList{trackMap("mic-track", "audio")}},
                                  {"videoTracks", QVariantList{}}});
        // The id ends the name of the connection's event channel: tests post to
        // MediaEngine/peerConnectionEventpc1. The cryptor id fc below is used in the same way.
        engine.answer("createPeerConnection", QVariantMap{{"peerConnectionId", "pc1"}});
        engine.answer("createOffer", QVariantMap{{"sdp", kOpusOffer}, {"type", "offer"}});
        engine.answer("createAnswer", QVariantMap{{"sdp", kOpusOffer}, {"type", "answer"}});
        engine.answer("addTrack",
                      QVariantMap{{"senderId", "snd1"}, {"track", trackMap("mic-track", "audio")}});
        // The service can find the microphone's sender here by its track. The receivers below give
        // it the remote track, so that setting a key yields a cryptor in both directions.
        engine.answer(
            "getSenders",
            QVariantMap{{"senders", QVariantList{QVariantMap{{"senderId", "snd1"},
                                                             {"track", trackMap("mic-track", "audio")}}}}});
        engine.answer(
            "getReceivers",
            QVariantMap{{"receivers", QVariantList{QVariantMap{{"receiverId", "rcv1"},
                                                               {"track", trackMap("remote", "audio")}}}}});
        engine.answer("removeTrack", QVariantMap{{"result", true}});
        engine.answer("frameCryptorFactoryCreateKeyProvider", QVariantMap{{"keyProviderId", "kp"}});
        engine.answer("frameCryptorFactoryCreateFrameCryptor", QVariantMap{{"frameCryptorId", "fc"}});
        engine.answer("frameCryptorSetEnabled", QVariantMap{{"result", true}});
        engine.answer("frameCryptorSetKeyIndex", QVariantMap{{"result", true}});
        service.log = [this](const QString& line) { logs << line; };
        service.sendSignal = [this](const QString& peer, const QString& type, const QString& payload) {
            sentSignals << peer + " " + type + " " + payload;
        };
    }

    // Collects the sdp inside the named argument, one entry for each call of the method. A call
    // without it adds an empty string, so the size of the list is still the number of calls.
    QStringList argumentsOf(const QString& method, const QString& key) const {
        QStringList out;
        for (const auto& call : engine.calls())
            if (call.method == method)
                out << call.arguments.toMap().value(key).toMap().value("sdp").toString();
        return out;
    }
    // Lists attempts, not successes: a candidate that the engine refused is in here too.
    QStringList candidatesAdded() const {
        QStringList out;
        for (const auto& call : engine.calls())
            if (call.method == "addCandidate")
                out << call.arguments.toMap().value("candidate").toMap().value("candidate").toString();
        return out;
    }
    // Searches the lines collected since the test began, as the tests do not clear the list
    // between steps. A match may therefore come from an earlier step.
    bool logged(const QString& text) const {
        return std::any_of(logs.begin(), logs.end(), [&](const QString& l) { return l.contains(text); });
    }

    // Declared before the service, so it is constructed first and destroyed after it.
    ScriptedEngine engine;
    VoiceService service{
        QVariantMap{{"iceServers", QVariantList{QVariantMap{{"urls", "turns:relay.test:443"}}}}}};
    QStringList logs;
    QStringList sentSignals;
};

TEST_F(ScriptedCall, TheFirstOfferIsOpusAdjustedAndRenegotiationsAreNot) {
    const QString offer = awaitTask(service.createOffer("bob", "c1"));
    EXPECT_TRUE(offer.contains("a=fmtp:111 minptime=10;useinbandfec=1;maxaveragebitrate=96000"));
    // The adjusted text must be what the engine applies as well as what goes to the peer.
    // Comparing with a list of one also shows that the local description was set once.
    EXPECT_EQ(argumentsOf("setLocalDescription", "description"), QStringList{offer});
    EXPECT_TRUE(logged("Creating PC with 1 ICE server groups, TURN=true"));
    // Closes the first exchange, so that the next offer is a renegotiation and not a second first
    // offer.
    awaitTask(service.handleAnswer(kOpusOffer));
    const auto reneg = awaitTask(service.createRenegotiationOffer());
    ASSERT_TRUE(reneg);
    EXPECT_EQ(*reneg, kOpusOffer);
}

TEST_F(ScriptedCall, RemoteCandidatesWaitForTheDescriptionAlsoWhenTheyCameBeforeTheOffer) {
    // The peer trickles while this side still captures: its candidates of this call wait, those
    // of another call go.
    awaitTask(service.handleIceCandidate("c0", "stale typ host", "0", 0));
    // Both candidates arrive before any call exists. createOffer for c1 then keeps this one and
    // drops that of c0, which gives a count of 1; the two that follow make it 3.
    awaitTask(service.handleIceCandidate("c1", "early typ relay", "0", 0));
    awaitTask(service.createOffer("bob", "c1"));
    EXPECT_EQ(service.pendingCandidateCount(), 1u);
    awaitTask(service.handleIceCandidate("c1", "first typ host", "0", 0));
    awaitTask(service.handleIceCandidate("c1", "second typ srflx", "0", 0));
    EXPECT_EQ(service.pendingCandidateCount(), 3u);
    EXPECT_TRUE(candidatesAdded().isEmpty());
    // A failing queued candidate does not stop the next.
    engine.answers["addCandidate"] = [](const QVariant& args) -> QVariant {
        if (args.toMap().value("candidate").toMap().value("candidate").toString().startsWith("first"))
            throw media::EngineFailure("Error", QStringLiteral("bad candidate"));
        return {};
    };
    // Applying the answer sets the remote description and releases the queue in order of arrival.
    // The refused candidate is logged, and the one after it is still tried.
    awaitTask(service.handleAnswer(kOpusOffer));
    EXPECT_EQ(candidatesAdded(), (QStringList{"early typ relay", "first typ host", "second typ srflx"}));
    EXPECT_TRUE(logged("Failed to add queued ICE candidate: "));
    EXPECT_EQ(service.pendingCandidateCount(), 0u);
    // With the description in place a candidate goes straight to the engine, the fourth attempt
    // after the three queued ones. It may come without a mid and a line index.
    awaitTask(service.handleIceCandidate("c1", "third typ relay", std::nullopt, std::nullopt));
    EXPECT_EQ(candidatesAdded().size(), 4);
    // What waits is bounded, and a call that ends forgets it.
    awaitTask(service.endCall());
    // Offers five candidates more than the queue takes. There is no call and no remote description
    // at this point, so they can only wait.
    for (std::size_t i = 0; i < VoiceService::kMaxPendingCandidates + 5; ++i)
        awaitTask(service.handleIceCandidate("c2", QStringLiteral("n%1 typ host").arg(i), "0", 0));
    EXPECT_EQ(service.pendingCandidateCount(), VoiceService::kMaxPendingCandidates);
    awaitTask(service.endCall());
    EXPECT_EQ(service.pendingCandidateCount(), 0u);
}

TEST_F(ScriptedCall, LocalCandidatesGoOutAsCallSignalsInTheirKeyOrder) {
    awaitTask(service.createOffer("bob", "c1"));
    engine.post("MediaEngine/peerConnectionEventpc1",
                {{"event", "onCandidate"},
                 {"candidate", QVariantMap{{"candidate", "candidate:1 1 udp 1 10.0.0.1 5 typ prflx"},
                                           {"sdpMid", "0"},
                                           {"sdpMLineIndex", 0}}}});
    ASSERT_EQ(sentSignals.size(), 1);
    // The payload is compared as text, so the order of the keys counts. The service puts the call
    // id in front; the engine's event does not carry it.
    EXPECT_EQ(sentSignals[0],
              "bob ice {\"call_id\":\"c1\",\"candidate\":\"candidate:1 1 udp 1 10.0.0.1 5 typ prflx\","
              "\"sdpMid\":\"0\",\"sdpMLineIndex\":0}");
    // The type prflx is logged as unknown, yet the candidate has been sent all the same.
    EXPECT_TRUE(logged("ICE candidate: unknown mid=0"));
}

// webrtcbin refuses "rollback" descriptions: none is ever sent to it.
bool rollbackSent(const std::vector<ScriptedEngine::Call>& calls) {
    // A call without a description yields an invalid value here, which does not equal "rollback",
    // so calls of any method can be scanned.
    return std::any_of(calls.begin(), calls.end(), [](const auto& call) {
        return call.arguments.toMap().value("description").toMap().value("type") == "rollback";
    });
}

TEST_F(ScriptedCall, AFailedRenegotiationAnswerFailsWithTheAnswersErrorAndRollsNothingBack) {
    awaitTask(service.createOffer("bob", "c1"));
    // Replaces the scripted answer after the first offer is made. The failure text names the
    // engine method before the message, which lets the check below tell this error from one raised
    // by a later step.
    engine.fail("createAnswer", QStringLiteral("no answer"));
    const QString failure = failureOf(service.handleRenegotiationOffer(kOpusOffer));
    EXPECT_TRUE(failure.contains("createAnswer: no answer")) << failure.toStdString();
    EXPECT_FALSE(rollbackSent(engine.calls()));
}

TEST_F(ScriptedCall, NoOfferIsMadeWhileThePeersOfferIsBeingAnswered) {
    awaitTask(service.createOffer("bob", "c1"));
    // The event is how the service learns that the peer's offer is pending. While it is, the
    // renegotiation offer comes back as an empty optional and not as an error.
    engine.post("MediaEngine/peerConnectionEventpc1",
                {{"event", "signalingState"}, {"state", "have-remote-offer"}});
    EXPECT_FALSE(awaitTask(service.createRenegotiationOffer()));
    EXPECT_FALSE(rollbackSent(engine.calls()));
    EXPECT_TRUE(logged("the peer's offer is being answered, no offer now"));
}

TEST_F(ScriptedCall, CryptorFailuresHealAtMostOnceInFiveSeconds) {
    // A clock in microseconds that the test moves by hand, so that five seconds pass without
    // waiting.
    std::int64_t now = 1000000;
    service.clockUs = [&] { return now; };
    int heals = 0;
    service.onSframeHealNeeded = [&] { ++heals; };
    awaitTask(service.createOffer("bob", "c1"));
    // Setting the key creates the cryptors whose events the test posts, so it has to come after
    // the call exists and before the first failure.
    awaitTask(service.setSframeKey("bob", QByteArray(32, '\x01')));
    ASSERT_NE(service.frameCryptor(), nullptr);
    EXPECT_TRUE(service.frameCryptor()->hasSenderCryptor("bob"));
    EXPECT_TRUE(service.frameCryptor()->hasReceiverCryptor("bob"));
    const auto failState = [&] {
        engine.post("MediaEngine/frameCryptorEventfc", {{"event", "frameCryptionStateChanged"},
                                                        {"participantId", "bob"},
                                                        {"state", "decryptionFailed"}});
    };
    failState();
    // The first heal came at 1000000. At 5900000, 4.9 seconds later, a failure is held back. At
    // 6000000 exactly five seconds have passed and the next one heals, so the interval is
    // inclusive and the failure held back did not start it anew.
    now += 4900000;
    failState();
    EXPECT_EQ(heals, 1);
    now += 100000;
    failState();
    EXPECT_EQ(heals, 2);
    engine.post("MediaEngine/frameCryptorEventfc",
                {{"event", "frameCryptionStateChanged"}, {"participantId", "bob"}, {"state", "ok"}});
    EXPECT_EQ(heals, 2);
}

TEST_F(ScriptedCall, EndingWithoutACallLeavesTheIdleShape) {
    awaitTask(service.endCall());
    // Without a call there is no peer to name, hence the null; ending still runs through and does
    // not fail.
    EXPECT_TRUE(logged("[TARVEX-VOICE] Ending call with null"));
    EXPECT_EQ(service.peerConnection(), nullptr);
    EXPECT_FALSE(service.muted());
    EXPECT_TRUE(service.frontCamera());
}

TEST_F(ScriptedCall, TheCameraLockRunsTogglesOneAfterAnother) {
    awaitTask(service.createOffer("bob", "c1"));
    // Scripted after createOffer, which needs the microphone's reply. From here on a capture gives
    // the camera, and the sender list holds its track for the toggle that turns it off.
    engine.answer("getUserMedia", QVariantMap{{"streamId", "cam"},
                                              {"audioTracks", QVariantList{}},
                                              {"videoTracks", QVariantList{trackMap("cam-track", "video")}}});
    engine.answer(
        "getSenders",
        QVariantMap{{"senders", QVariantList{QVariantMap{{"senderId", "snd2"},
                                                         {"track", trackMap("cam-track", "video")}}}}});
    engine.answer("createVideoRenderer", QVariantMap{{"textureId", 7}});
    // Empty means that the toggle has not finished, which a plain bool could not tell from a
    // result of false. The wait below therefore ends once both have answered, whatever they
    // answered.
    std::optional<bool> first, second;
    auto on = [&]() -> QCoro::Task<void> { first = co_await service.toggleVideo(); }();
    auto off = [&]() -> QCoro::Task<void> { second = co_await service.toggleVideo(); }();
    ASSERT_TRUE(testing::waitUntil([&] { return first && second; }));
    // The second toggle sees what the first one left behind: on, then off. Had both read the state
    // at the start, both would have tried to turn the camera on.
    EXPECT_TRUE(*first);
    EXPECT_FALSE(*second);
    EXPECT_FALSE(service.videoOn());
    EXPECT_TRUE(logged("Video enabled, camera active"));
    EXPECT_TRUE(logged("Video disabled, camera released"));
}

TEST_F(ScriptedCall, ACameraWithoutAVideoTrackLeavesTheCameraOff) {
    awaitTask(service.createOffer("bob", "c1"));
    EXPECT_FALSE(awaitTask(service.toggleVideo()));  // the microphone answer has no video track
    EXPECT_TRUE(logged("[TARVEX-VOICE] No camera available"));
    EXPECT_FALSE(service.videoOn());
    // The engine did return a stream, but one without a video track is not kept.
    EXPECT_FALSE(service.cameraStream());
}

// The result of setAudioInputDevice tells whether the sender was replaced and the call must be
// renegotiated. It is therefore false after a successful move in place, and also after a failed
// switch.
TEST_F(ScriptedCall, ALiveMicrophoneSwitchSwapsTheSenderAndItsCryptorOrKeepsTheOldMicrophone) {
    awaitTask(service.createOffer("bob", "c1"));
    awaitTask(service.setSframeKey("bob", QByteArray(32, '\x01')));
    // Muted before any switch, so that the track captured at the end has a mute state to take
    // over.
    service.setMuted(true);
    EXPECT_FALSE(awaitTask(service.setAudioInputDevice(std::nullopt)));  // already captured

    // Where the engine moves the captured track in place, the sender stays: nothing to renegotiate.
    engine.recorded.clear();
    EXPECT_FALSE(awaitTask(service.setAudioInputDevice(QStringLiteral("headset"))));
    EXPECT_EQ(service.capturedMicrophone(), QStringLiteral("headset"));
    // The list was cleared just before, so this single entry shows that nothing was captured anew
    // and that no sender or cryptor was touched.
    EXPECT_EQ(engine.methods(), QStringList{"mediaStreamTrackSwitchAudioDevice"});
    EXPECT_EQ(engine.lastArguments().value("deviceId").toString(), "headset");
    EXPECT_TRUE(logged("Mic switched live to headset (same sender)"));
    // No device id stands for the default microphone. Going back to it also happens in place and
    // leaves no captured id, the starting point for the failing switch below.
    EXPECT_FALSE(awaitTask(service.setAudioInputDevice(std::nullopt)));
    EXPECT_FALSE(service.capturedMicrophone());

    // Where it cannot, a new capture replaces the sender.
    engine.fail("mediaStreamTrackSwitchAudioDevice", QStringLiteral("not here"));
    // A device that answers without an audio track changes nothing but the preference.
    engine.answer("getUserMedia", QVariantMap{{"streamId", "silent"},
                                              {"audioTracks", QVariantList{}},
                                              {"videoTracks", QVariantList{}}});
    EXPECT_FALSE(awaitTask(service.setAudioInputDevice(QStringLiteral("usb-mic"))));
    EXPECT_EQ(service.localAudioStream()->streamId(), "mic");
    // The wish and the captured device now differ: usb-mic is preferred while the default is still
    // captured. Asking for usb-mic again further down is therefore a real switch and not a repeat.
    EXPECT_EQ(service.audioInputDeviceId, QStringLiteral("usb-mic"));
    EXPECT_FALSE(service.capturedMicrophone());

    engine.answer("getUserMedia", QVariantMap{{"streamId", "usb"},
                                              {"audioTracks", QVariantList{trackMap("usb-track", "audio")}},
                                              {"videoTracks", QVariantList{}}});
    engine.answer(
        "getSenders",
        QVariantMap{{"senders", QVariantList{QVariantMap{{"senderId", "snd9"},
                                                         {"track", trackMap("usb-track", "audio")}}}}});
    // Drops the calls made so far, so that the order checked below holds this switch alone.
    engine.recorded.clear();
    EXPECT_TRUE(awaitTask(service.setAudioInputDevice(QStringLiteral("usb-mic"))));
    EXPECT_EQ(service.localAudioStream()->streamId(), "usb");
    EXPECT_EQ(service.capturedMicrophone(), QStringLiteral("usb-mic"));
    // The new track starts muted, and the sender cryptor moved to the new sender.
    EXPECT_FALSE(service.localAudioStream()->audioTracks().first()->enabled());
    QStringList order;
    for (const auto& call : engine.calls())
        if (call.method == "removeTrack" || call.method == "addTrack" ||
            call.method == "frameCryptorDispose" || call.method == "frameCryptorFactoryCreateFrameCryptor")
            order << call.method;
    // The old sender goes before the new one is added, and the old cryptor before its successor is
    // made. One dispose and one creation also show that the receiver's cryptor was left alone.
    EXPECT_EQ(order, (QStringList{"removeTrack", "addTrack", "frameCryptorDispose",
                                  "frameCryptorFactoryCreateFrameCryptor"}));
    EXPECT_TRUE(service.frameCryptor()->hasSenderCryptor("bob"));
    EXPECT_TRUE(logged("Mic switched live to usb-mic"));
}

// ---- frame encryption bookkeeping ----

class CryptorBookkeeping : public ::testing::Test {
  protected:
    void SetUp() override {
        int next = 0;
        engine.answer("frameCryptorFactoryCreateKeyProvider", QVariantMap{{"keyProviderId", "kp"}});
        // The lambda keeps its own copy of the counter, which lives on after SetUp returns.
        // Cryptors get the ids fc1, fc2 and so on, so two of them are never mistaken for one
        // another.
        engine.answers["frameCryptorFactoryCreateFrameCryptor"] =
            [next](const QVariant&) mutable -> QVariant {
            return QVariantMap{{"frameCryptorId", QStringLiteral("fc%1").arg(++next)}};
        };
        engine.answer("frameCryptorSetEnabled", QVariantMap{{"result", true}});
        engine.answer("frameCryptorSetKeyIndex", QVariantMap{{"result", true}});
        service.log = [this](const QString& line) { logs << line; };
    }
    // Gives a new object with the same ids at each call and no track, which is enough for the
    // bookkeeping.
    media::RTCRtpSenderPtr sender() {
        return std::make_shared<media::RTCRtpSenderNative>("pc1", "snd", nullptr, media::RTCRtpParameters{});
    }
    // Counts since the recorded calls were last cleared, so a test clears them before the step
    // that it measures.
    int calls(const QString& method) const {
        return int(std::count_if(engine.recorded.begin(), engine.recorded.end(),
                                 [&](const auto& c) { return c.method == method; }));
    }

    ScriptedEngine engine;
    FrameCryptorService service;
    QStringList logs;
};

// Without init there is no key provider. Rotating a key and enabling a sender then return without
// an error, and no key is handed to the engine.
TEST_F(CryptorBookkeeping, NothingHappensBeforeInit) {
    awaitTask(service.rotateKey(0, QByteArray(32, 'k')));
    awaitTask(service.enableForSender("bob", sender()));
    EXPECT_FALSE(service.keyActive());
    EXPECT_EQ(service.senderCount(), 0u);
    EXPECT_EQ(calls("keyProviderSetSharedKey"), 0);
}

TEST_F(CryptorBookkeeping, OneCryptorPerKeyAndKeyIndicesByParticipantPrefix) {
    awaitTask(service.init());
    // A distinctive value, because the end of the test searches the log lines for it.
    const QByteArray key = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90");
    awaitTask(service.rotateKey(3, key));
    EXPECT_TRUE(service.keyActive());
    EXPECT_EQ(service.currentKeyIndex(), 3);
    awaitTask(service.enableForSender("bob", sender()));
    // A second sender object for the same participant and kind adds no cryptor: entries go by
    // participant and kind, not by object.
    awaitTask(service.enableForSender("bob", sender()));
    EXPECT_EQ(service.senderCount(), 1u);
    awaitTask(service.enableForSender("bob", sender(), "video"));
    // Brings the senders to three: bob's audio, bob's video and the screen's video. The receiver
    // below is counted apart from them.
    awaitTask(service.enableForSender("screen:bob", sender(), "screen_video"));
    awaitTask(service.enableForReceiver("screen:bob", media::RTCRtpReceiverNative{"pc1", "r", nullptr},
                                        "screen_audio"));

    engine.recorded.clear();
    awaitTask(service.setKeyIndexForPeer("bob", 5));
    EXPECT_EQ(calls("frameCryptorSetKeyIndex"), 2);  // audio and video, not the screen's
    engine.recorded.clear();
    // Two again, but from one sender and one receiver: the change of index reaches both directions
    // of the participant.
    awaitTask(service.setKeyIndexForPeer("screen:bob", 5));
    EXPECT_EQ(calls("frameCryptorSetKeyIndex"), 2);

    awaitTask(service.disableForPeer("screen:bob"));
    EXPECT_FALSE(service.hasSenderCryptor("screen:bob", "screen_video"));
    EXPECT_FALSE(service.hasReceiverCryptor("screen:bob", "screen_audio"));
    // Three senders less the screen's one leave bob's audio and video, so disabling screen:bob
    // does not reach bob.
    EXPECT_EQ(service.senderCount(), 2u);
    // The key itself never reaches a log line.
    for (const QString& line : logs) {
        // Looks for the key in its hex form first, then as raw bytes turned into one character
        // each.
        EXPECT_FALSE(line.contains(QString::fromLatin1(key.toHex()))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(key))) << line.toStdString();
    }
}

TEST_F(CryptorBookkeeping, DisposeEndsEverythingEvenWhenTheEngineFails) {
    awaitTask(service.init());
    awaitTask(service.rotateKey(0, QByteArray(32, 'k')));
    awaitTask(service.enableForSender("bob", sender()));
    awaitTask(service.enableForReceiver("bob", media::RTCRtpReceiverNative{"pc1", "r", nullptr}));
    // The failures are scripted after both cryptors are enabled, since enabling uses the same
    // engine method as the one that now fails.
    engine.fail("frameCryptorSetEnabled", QStringLiteral("gone"));
    engine.fail("keyProviderDispose", QStringLiteral("gone"));
    awaitTask(service.dispose());
    EXPECT_FALSE(service.keyActive());
    EXPECT_EQ(service.senderCount(), 0u);
    EXPECT_EQ(service.receiverCount(), 0u);
    // One dispose for the sender and one for the receiver, although disabling fails first. The
    // last log line shows that the failing key provider did not cut the end short either.
    EXPECT_EQ(calls("frameCryptorDispose"), 2);
    EXPECT_EQ(logs.last(), "[TARVEX-SFRAME] Disposed");
}

}  // namespace call_media_units_test
}  // namespace tarvex
