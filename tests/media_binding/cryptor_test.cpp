/*
 * Checks how the frame cryptor classes translate calls into engine methods and engine replies into
 * objects, errors and callbacks. Ids tie the steps together: the engine's answer gives the key
 * provider its id, that id goes into the request for a cryptor, and the cryptor's own id names the
 * channel on which its state events arrive. Each test sets up a ScriptedEngine first and scripts
 * the reply before it runs the call.
 */
#include "binding/frame_cryptor_factory_impl.h"
#include "scripted_engine.h"

#include <gtest/gtest.h>

using namespace tarvex::media;
using tarvex::media::testing::failureOf;
using tarvex::media::testing::ScriptedEngine;
using tarvex::testing::awaitTask;

TEST(FrameCryptor, FactorySendsKeyProviderOptionsAndCryptorBindings) {
    ScriptedEngine engine;
    auto& factory = FrameCryptorFactoryImpl::instance();
    engine.answer("frameCryptorFactoryCreateKeyProvider", QVariantMap{{"keyProviderId", "kp1"}});
    // Only a salt and -1 are given. The -1 arrives as failureTolerance, and the other entries of
    // the map below, such as the window and ring size of 16, are defaults that are sent in full.
    auto provider = awaitTask(factory.createDefaultKeyProvider({QByteArray("salt"), -1}));
    EXPECT_EQ(provider->keyProviderId(), QStringLiteral("kp1"));
    EXPECT_EQ(engine.lastArguments(),
              (QVariantMap{{"keyProviderOptions", QVariantMap{{"sharedKey", true},
                                                              {"ratchetSalt", QByteArray("salt")},
                                                              {"ratchetWindowSize", 16},
                                                              {"failureTolerance", -1},
                                                              {"keyRingSize", 16},
                                                              {"discardFrameWhenCryptorNotReady", false},
                                                              {"keyDerivationAlgorithm", 0}}}}));

    engine.answer("frameCryptorFactoryCreateFrameCryptor", QVariantMap{{"frameCryptorId", "fc1"}});
    auto sender = std::make_shared<RTCRtpSenderNative>("pc1", "snd1", nullptr, RTCRtpParameters{});
    auto cryptor = awaitTask(factory.createFrameCryptorForRtpSender(
        "alice:audio", sender, FrameCryptorAlgorithm::AesGcm, *provider));
    EXPECT_EQ(cryptor->frameCryptorId(), QStringLiteral("fc1"));
    // The request gathers ids from several objects: pc1 and snd1 come from the sender, kp1 from
    // the provider created above. The algorithm travels as a number, AesGcm as 0.
    EXPECT_EQ(engine.lastArguments(), (QVariantMap{{"peerConnectionId", "pc1"},
                                                   {"rtpSenderId", "snd1"},
                                                   {"participantId", "alice:audio"},
                                                   {"keyProviderId", "kp1"},
                                                   {"algorithm", 0},
                                                   {"type", "sender"}}));

    const RTCRtpReceiverNative receiver{"pc2", "rcv1", nullptr};
    awaitTask(factory.createFrameCryptorForRtpReceiver("bob:video", receiver, FrameCryptorAlgorithm::AesGcm,
                                                       *provider));
    EXPECT_EQ(engine.lastArguments().value("rtpReceiverId"), QVariant("rcv1"));
    EXPECT_EQ(engine.lastArguments().value("type"), QVariant("receiver"));
    // The key must be missing altogether, so contains() is used: value() returns an invalid
    // variant for a missing key and could not tell it from a null entry.
    EXPECT_FALSE(engine.lastArguments().contains("rtpSenderId"));
}

// Each text is compared whole: a fixed prefix that names the operation, then the engine's own
// message, here "no". The prefix need not match the C++ method, as createDefaultKeyProvider
// reports createKeyProvider, so renaming a method must leave these texts alone.
TEST(FrameCryptor, FailureTexts) {
    ScriptedEngine engine;
    KeyProviderImpl provider("kp1");
    FrameCryptorImpl cryptor("fc1");
    auto sender = std::make_shared<RTCRtpSenderNative>("pc1", "snd1", nullptr, RTCRtpParameters{});
    struct Case {
        const char* method;
        // Holds the call back until the loop has scripted the failure; a task created in the table
        // itself would be made before that.
        std::function<QCoro::Task<void>()> run;
        const char* expected;
    };
    const Case kCases[] = {
        {"frameCryptorFactoryCreateKeyProvider",
         []() -> QCoro::Task<void> {
             // Awaiting inside a lambda drops the provider that the factory returns, which turns
             // its task into the Task<void> that the table needs.
             co_await FrameCryptorFactoryImpl::instance().createDefaultKeyProvider({});
         },
         "Unable to FrameCryptorFactory::createKeyProvider: no"},
        {"frameCryptorFactoryCreateFrameCryptor",
         [&]() -> QCoro::Task<void> {
             // A coroutine lambda reads its captures through the closure object, so the closure
             // must outlive the task. The table keeps it alive until the loop is done.
             co_await FrameCryptorFactoryImpl::instance().createFrameCryptorForRtpSender(
                 "p", sender, FrameCryptorAlgorithm::AesGcm, provider);
         },
         "Unable to FrameCryptorFactory::createFrameCryptorForRtpSender: no"},
        {"keyProviderSetSharedKey", [&] { return provider.setSharedKey(0, QByteArray(32, 'k')); },
         "Unable to KeyProviderImpl::setSharedKey: no"},
        {"keyProviderDispose", [&] { return provider.dispose(); }, "Unable to KeyProviderImpl::dispose: no"},
        {"frameCryptorSetEnabled", [&]() -> QCoro::Task<void> { co_await cryptor.setEnabled(true); },
         "Unable to RTCRtpSenderNative::setEnabled: no"},
        {"frameCryptorSetKeyIndex", [&]() -> QCoro::Task<void> { co_await cryptor.setKeyIndex(1); },
         "Unable to RTCRtpSenderNative::setKeyIndex: no"},
    };
    // One engine serves all the cases. Each case fails a different method, so a failure left over
    // from an earlier round does not touch a later one.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.method);
        engine.fail(c.method, QStringLiteral("no"));
        EXPECT_EQ(failureOf(c.run()), QString::fromLatin1(c.expected));
    }
}

TEST(FrameCryptor, StateEventsAndDispose) {
    ScriptedEngine engine;
    FrameCryptorImpl cryptor("fc1");
    // The channel name is a fixed prefix with the cryptor's id directly behind it, so it has to
    // change together with the "fc1" above.
    const QString channel = QStringLiteral("MediaEngine/frameCryptorEventfc1");
    std::vector<std::pair<QString, CryptorState>> seen;
    cryptor.onStateChanged = [&](const QString& p, CryptorState s) { seen.emplace_back(p, s); };

    engine.post(
        channel,
        {{"event", "frameCryptionStateChanged"}, {"state", "missingKey"}, {"participantId", "alice:audio"}});
    // "paused" maps to no CryptorState, so the event is dropped without a callback and the count
    // stays at one.
    engine.post(
        channel,
        {{"event", "frameCryptionStateChanged"}, {"state", "paused"}, {"participantId", "alice:audio"}});
    // Stops the test here if nothing arrived, since seen[0] below would read past the end.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(QStringLiteral("alice:audio"), CryptorState::MissingKey));

    // A result of false is a regular answer, handed to the caller as false. Only an engine failure
    // throws.
    engine.answer("frameCryptorSetKeyIndex", QVariantMap{{"result", false}});
    EXPECT_FALSE(awaitTask(cryptor.setKeyIndex(3)));
    EXPECT_EQ(engine.lastArguments(), (QVariantMap{{"frameCryptorId", "fc1"}, {"keyIndex", 3}}));

    engine.answer("frameCryptorDispose", QVariantMap{{"result", true}});
    awaitTask(cryptor.dispose());
    // The callback is still set at this point, so the unchanged count shows that dispose() itself
    // ends the delivery of events.
    engine.post(channel,
                {{"event", "frameCryptionStateChanged"}, {"state", "ok"}, {"participantId", "alice:audio"}});
    EXPECT_EQ(seen.size(), 1u);
}
