// One video track between two engines over loopback with frame encryption on both sides: with the
// same key the receiver's renderer shows frames, with another key it shows none and its cryptor
// reports the failure.

#include "loopback_pair.h"
#include "media/media_extension.h"

#include <gtest/gtest.h>

using tarvex::media::EngineFailure;
using tarvex::media::installMediaExtension;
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

// Creates, keys and enables a cryptor; its state events are recorded from the start.
QString cryptor(EngineEndpoint& side, const QString& provider, const QString& type, const QString& endpointId,
                std::vector<QVariantMap>* events) {
    QVariantMap args = withPc(
        side, {{"participantId", "peer"}, {"keyProviderId", provider}, {"algorithm", 0}, {"type", type}});
    args.insert(type == "sender" ? "rtpSenderId" : "rtpReceiverId", endpointId);
    const QString id =
        side.call("frameCryptorFactoryCreateFrameCryptor", args).toMap().value("frameCryptorId").toString();
    side.record("MediaEngine/frameCryptorEvent" + id, events);
    side.call("frameCryptorSetKeyIndex", QVariantMap{{"frameCryptorId", id}, {"keyIndex", 0}});
    side.call("frameCryptorSetEnabled", QVariantMap{{"frameCryptorId", id}, {"enabled", true}});
    return id;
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

    const QVariantMap stream = onTrack.value("streams").toList().value(0).toMap();
    const qint64 texture = b.call("createVideoRenderer").toMap().value("textureId").toLongLong();
    std::vector<QVariantMap> textureEvents;
    b.record("MediaEngine/Texture" + QString::number(texture), &textureEvents);
    b.call("videoRendererSetSrcObject", QVariantMap{{"textureId", texture},
                                                    {"streamId", stream.value("streamId")},
                                                    {"ownerTag", stream.value("ownerTag")}});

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

}  // namespace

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
