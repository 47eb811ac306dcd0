// One video track between two engines over loopback with frame encryption on both sides: with the
// same key the receiver's renderer shows frames, with another key it shows none and its cryptor
// reports the failure. And media sent on through a third engine as it came: A sends a sealed
// video track (or a test tone) to B, B forwards the received track to C without decoding it (and
// without the key), and C, holding A's key, shows the picture (or hears the tone).

#include "loopback_pair.h"
#include "media/media_extension.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using tarvex::media::EngineFailure;
using tarvex::media::installMediaExtension;
using tarvex::media::testing::CompleteLeg;
using tarvex::media::testing::EngineEndpoint;
using tarvex::media::testing::LoopbackPair;
using tarvex::media::testing::waitFor;

namespace {

QString keyProvider(EngineEndpoint& side, const QByteArray& key) {
    const QVariantMap options{{"sharedKey", true},          {"ratchetSalt", QByteArray("tarvex-salt")},
                              {"ratchetWindowSize", 16},    {"failureTolerance", -1},
                              {"keyRingSize", 16},          {"discardFrameWhenCryptorNotReady", false},
                              {"keyDerivationAlgorithm", 0}};
    const QString id =
        side.call("frameCryptorFactoryCreateKeyProvider", QVariantMap{{"keyProviderOptions", options}})
            .toMap()
            .value("keyProviderId")
            .toString();
    side.call("keyProviderSetSharedKey", QVariantMap{{"keyProviderId", id}, {"keyIndex", 0}, {"key", key}});
    return id;
}

// Creates, keys and enables a cryptor on the side's connection (or `pcId`); its state events are
// recorded from the start.
QString cryptor(EngineEndpoint& side, const QString& provider, const QString& type, const QString& endpointId,
                std::vector<QVariantMap>* events, const QString& pcId = {}) {
    QVariantMap args = withPc(
        side, {{"participantId", "peer"}, {"keyProviderId", provider}, {"algorithm", 0}, {"type", type}});
    if (!pcId.isEmpty()) args.insert("peerConnectionId", pcId);
    args.insert(type == "sender" ? "rtpSenderId" : "rtpReceiverId", endpointId);
    const QString id =
        side.call("frameCryptorFactoryCreateFrameCryptor", args).toMap().value("frameCryptorId").toString();
    side.record("MediaEngine/frameCryptorEvent" + id, events);
    side.call("frameCryptorSetKeyIndex", QVariantMap{{"frameCryptorId", id}, {"keyIndex", 0}});
    side.call("frameCryptorSetEnabled", QVariantMap{{"frameCryptorId", id}, {"enabled", true}});
    return id;
}

// A renderer of the first stream of an "onTrack" event, its events recorded; its texture id.
qint64 showFirstStream(EngineEndpoint& side, const QVariantMap& onTrack, std::vector<QVariantMap>* events) {
    const QVariantMap stream = onTrack.value("streams").toList().value(0).toMap();
    const qint64 texture = side.call("createVideoRenderer").toMap().value("textureId").toLongLong();
    side.record("MediaEngine/Texture" + QString::number(texture), events);
    side.call("videoRendererSetSrcObject", QVariantMap{{"textureId", texture},
                                                       {"streamId", stream.value("streamId")},
                                                       {"ownerTag", stream.value("ownerTag")}});
    return texture;
}

struct Outcome {
    bool firstFrame = false;
    QStringList receiverStates;
};

// Over connections that carry only encrypted frames, as calls with a key are made: a frame that
// reaches the receiver before its cryptor is bound is dropped, not handed on undecrypted.
Outcome sendEncryptedVideo(const QByteArray& receiverKey) {
    installMediaExtension();
    LoopbackPair pair({{"frameEncryption", "required"}});
    EngineEndpoint& a = pair.offerer();
    EngineEndpoint& b = pair.answerer();
    const QVariantMap media =
        a.call("getUserMedia",
               QVariantMap{{"constraints",
                            QVariantMap{{"audio", false},
                                        {"video", QVariantMap{{"width", QVariantMap{{"ideal", 320}}},
                                                              {"height", QVariantMap{{"ideal", 240}}},
                                                              {"frameRate", QVariantMap{{"ideal", 30}}}}}}}})
            .toMap();
    const QVariantList video = media.value("videoTracks").toList();
    EXPECT_EQ(video.size(), 1);
    if (video.isEmpty()) return {};
    const QString trackId = video.first().toMap().value("id").toString();
    const QString senderId =
        a.call("addTrack",
               withPc(a, {{"trackId", trackId}, {"streamIds", QVariantList{media.value("streamId")}}}))
            .toMap()
            .value("senderId")
            .toString();
    std::vector<QVariantMap> senderEvents, cryptorEvents;
    cryptor(a, keyProvider(a, "call key"), "sender", senderId, &senderEvents);
    const QString bProvider = keyProvider(b, receiverKey);

    pair.negotiate();
    EXPECT_TRUE(pair.waitConnected());
    EXPECT_TRUE(waitFor([&] { return !b.eventsNamed("onTrack").empty(); }));
    if (b.eventsNamed("onTrack").empty()) return {};
    const QVariantMap onTrack = b.eventsNamed("onTrack").front();
    const QString receiverId = onTrack.value("receiver").toMap().value("receiverId").toString();
    cryptor(b, bProvider, "receiver", receiverId, &cryptorEvents);

    std::vector<QVariantMap> textureEvents;
    const qint64 texture = showFirstStream(b, onTrack, &textureEvents);

    Outcome outcome;
    auto states = [&] {
        QStringList s;
        for (const auto& e : cryptorEvents) s << e.value("state").toString();
        return s;
    };
    auto firstFrame = [&] {
        for (const auto& e : textureEvents) {
            if (e.value("event") == "didFirstFrameRendered") return true;
        }
        return false;
    };
    waitFor([&] { return firstFrame() || states().contains("decryptionFailed"); }, 30000);
    outcome.firstFrame = firstFrame();
    outcome.receiverStates = states();
    EXPECT_FALSE(senderEvents.empty());
    if (!senderEvents.empty()) {
        EXPECT_EQ(senderEvents.front().value("state"), "ok");
    }
    b.call("videoRendererDispose", QVariantMap{{"textureId", texture}});
    return outcome;
}

// A's one track of a kind ("audio": the test tone, "video": a 320x240 picture), sealed with `key`
// unless it is empty, as B received it: its id, or empty when it did not arrive.
QString receivedAtB(LoopbackPair& pair, const QString& kind, const QByteArray& key) {
    EngineEndpoint& a = pair.offerer();
    EngineEndpoint& b = pair.answerer();
    const bool video = kind == "video";
    const QVariant picture =
        QVariantMap{{"width", QVariantMap{{"ideal", 320}}}, {"height", QVariantMap{{"ideal", 240}}}};
    const QVariantMap constraints{{"audio", !video}, {"video", video ? picture : QVariant(false)}};
    const QVariantMap media = a.call("getUserMedia", QVariantMap{{"constraints", constraints}}).toMap();
    const QString trackId = media.value(kind + "Tracks").toList().value(0).toMap().value("id").toString();
    if (trackId.isEmpty()) return {};
    const QString senderId =
        a.call("addTrack",
               withPc(a, {{"trackId", trackId}, {"streamIds", QVariantList{media.value("streamId")}}}))
            .toMap()
            .value("senderId")
            .toString();
    std::vector<QVariantMap> events;
    if (!key.isEmpty()) cryptor(a, keyProvider(a, key), "sender", senderId, &events);
    pair.negotiate();
    if (!pair.waitConnected() || !waitFor([&] { return !b.eventsNamed("onTrack").empty(); })) return {};
    return b.eventsNamed("onTrack").front().value("track").toMap().value("id").toString();
}

// B forwards the track it received from A to C over `forward` (its connection to C) and `view`
// (C's); the answer is C's "onTrack".
QVariantMap forwardThroughB(EngineEndpoint& b, const QString& remoteTrackId, CompleteLeg& forward,
                            CompleteLeg& view, bool encodedAudio) {
    QVariantMap add{{"trackId", remoteTrackId}, {"streamIds", QVariantList{"forwarded"}}};
    if (encodedAudio) add.insert("forwardEncoded", true);
    b.call("addTrack", forward.args(add));
    forward.accept(view.answer(forward.describe("createOffer")));
    EXPECT_TRUE(waitFor([&] { return !view.first("onTrack").isEmpty(); }, 30000));
    return view.first("onTrack");
}

// What the side's transport has received, as its selected candidate pair counts it; -1 without a
// count.
qint64 packetsReceived(EngineEndpoint& side) {
    const QVariantList stats =
        side.call("getStats", withPc(side, {{"trackId", QVariant()}})).toMap().value("stats").toList();
    for (const QVariant& entry : stats) {
        const QVariantMap m = entry.toMap();
        if (m.value("type") == "candidate-pair")
            return m.value("values").toMap().value("packetsReceived", -1).toLongLong();
    }
    return -1;
}

// Reads both sides' counts every 100 ms for `ms` and answers the longest time each stood still.
std::pair<qint64, qint64> longestStills(EngineEndpoint& a, EngineEndpoint& b, int ms) {
    QElapsedTimer clock;
    clock.start();
    qint64 lastA = packetsReceived(a), lastB = packetsReceived(b);
    qint64 movedA = 0, movedB = 0, stillA = 0, stillB = 0;
    while (clock.elapsed() < ms) {
        waitFor([] { return false; }, 100);
        const qint64 now = clock.elapsed(), countA = packetsReceived(a), countB = packetsReceived(b);
        if (countA != lastA) lastA = countA, movedA = now;
        if (countB != lastB) lastB = countB, movedB = now;
        stillA = std::max(stillA, now - movedA);
        stillB = std::max(stillB, now - movedB);
    }
    return {stillA, stillB};
}

}  // namespace

// The selected candidate pair counts what the connection's transport receives: the receiver of a
// picture many packets a second, its sender the receiver's reports, at least one a second; once
// the other end is gone the count stands still.
TEST(MediaLoopback, TheCandidatePairCountsWhatArrivesUntilTheOtherEndIsGone) {
    installMediaExtension();
    LoopbackPair pair;
    EngineEndpoint& a = pair.offerer();
    EngineEndpoint& b = pair.answerer();
    ASSERT_FALSE(receivedAtB(pair, "video", {}).isEmpty());
    ASSERT_TRUE(waitFor([&] { return packetsReceived(a) > 0 && packetsReceived(b) > 30; }));
    const auto [senderStill, receiverStill] = longestStills(a, b, 6000);
    EXPECT_LT(receiverStill, 500);
    EXPECT_LT(senderStill, 1500);
    std::printf("longest stand-still: sender %lld ms, receiver %lld ms\n",
                static_cast<long long>(senderStill), static_cast<long long>(receiverStill));

    b.call("peerConnectionClose", withPc(b, {}));
    waitFor([] { return false; }, 300);  // what was on its way
    const qint64 after = packetsReceived(a);
    waitFor([] { return false; }, 2000);
    EXPECT_EQ(packetsReceived(a), after);
}

TEST(MediaLoopback, EncryptedVideoShowsWithTheSameKey) {
    const Outcome outcome = sendEncryptedVideo("call key");
    EXPECT_TRUE(outcome.firstFrame);
    EXPECT_FALSE(outcome.receiverStates.contains("decryptionFailed"));
}

TEST(MediaLoopback, EncryptedVideoShowsNothingWithAnotherKey) {
    const Outcome outcome = sendEncryptedVideo("another key");
    EXPECT_FALSE(outcome.firstFrame);
    EXPECT_TRUE(outcome.receiverStates.contains("decryptionFailed"));
}

TEST(ForwardedMedia, SealedVideoReachesAThirdEngineThroughOneWithoutTheKey) {
    installMediaExtension();
    LoopbackPair pair;
    EngineEndpoint& b = pair.answerer();
    const QString received = receivedAtB(pair, "video", "share key");
    ASSERT_FALSE(received.isEmpty());

    EngineEndpoint c;
    CompleteLeg forward(b), view(c);
    const QVariantMap onTrack = forwardThroughB(b, received, forward, view, false);
    ASSERT_FALSE(onTrack.isEmpty());
    std::vector<QVariantMap> cryptorEvents;
    cryptor(c, keyProvider(c, "share key"), "receiver",
            onTrack.value("receiver").toMap().value("receiverId").toString(), &cryptorEvents, view.id());
    std::vector<QVariantMap> textureEvents;
    const qint64 texture = showFirstStream(c, onTrack, &textureEvents);
    EXPECT_TRUE(waitFor(
        [&] {
            for (const auto& e : textureEvents)
                if (e.value("event") == "didFirstFrameRendered") return true;
            return false;
        },
        30000));
    c.call("videoRendererDispose", QVariantMap{{"textureId", texture}});
}

TEST(ForwardedMedia, EncodedAudioIsForwardedWhenAskedAndHeardAtTheThirdEngine) {
    LoopbackPair pair;
    EngineEndpoint& b = pair.answerer();
    const QString received = receivedAtB(pair, "audio", {});
    ASSERT_FALSE(received.isEmpty());

    EngineEndpoint c;
    CompleteLeg forward(b), view(c);
    ASSERT_FALSE(forwardThroughB(b, received, forward, view, true).isEmpty());
    const QVariantList senders = b.call("getSenders", forward.args({})).toMap().value("senders").toList();
    ASSERT_EQ(senders.size(), 1);
    EXPECT_TRUE(
        senders.first().toMap().value("track").toMap().value("settings").toMap().value("encoded").toBool())
        << "the audio is sent on as it came";
    EXPECT_TRUE(waitFor(
        [&] {
            const QVariantList stats =
                c.call("getStats", view.args({{"trackId", QVariant()}})).toMap().value("stats").toList();
            for (const QVariant& entry : stats) {
                const QVariantMap m = entry.toMap();
                if (m.value("type") == "inbound-rtp" &&
                    m.value("values").toMap().value("audioLevel").toDouble() > 0.01)
                    return true;
            }
            return false;
        },
        30000));
}
