/*
 * Follows a call from WebRTC::invokeMethod through EngineChannels to the engine's handler, with
 * its one-time initialisation, the wait for an engine still to come, slow-call reports and failure
 * texts, then checks global events and the factory functions. The channels, clock and observer are
 * shared WebRTC state. ScriptedEngine resets them when it is destroyed, and tests that install
 * plain EngineChannels put the shared instance back themselves.
 */
#include "binding/web_rtc.h"
#include "binding/engine_error.h"
#include "binding/media_engine_event_channel.h"
#include "binding/rtc_factory_native.h"
#include "scripted_engine.h"
#include "tarvex/media/engine_module.h"

#include <gtest/gtest.h>

#include <optional>

#include "wait_for.h"

using namespace tarvex::media;
using tarvex::media::testing::failureOf;
using tarvex::media::testing::ScriptedEngine;
using tarvex::testing::awaitTask;

TEST(WebRtcCallPath, FirstCallInitialisesTheEngineOnce) {
    ScriptedEngine engine;
    awaitTask(WebRTC::invokeMethod(QStringLiteral("getSources"), QVariantMap{}));
    awaitTask(WebRTC::invokeMethod(QStringLiteral("getSources"), QVariantMap{}));

    EXPECT_EQ(engine.methods(), (QStringList{"initialize", "getSources", "getSources"}));
    // The caller passes no options for initialisation, so these are the ones the binding sends by
    // itself.
    const QVariantMap expected{{"options", QVariantMap{{"logSeverity", "none"}}}};
    EXPECT_EQ(engine.recorded.front().arguments.toMap(), expected);
    EXPECT_TRUE(WebRTC::engineInitialized());
}

TEST(WebRtcCallPath, FailedInitialiseFailsTheCallAndIsTriedAgain) {
    ScriptedEngine engine;
    engine.fail("initialize", QStringLiteral("no engine yet"));
    EXPECT_THROW(awaitTask(WebRTC::invokeMethod(QStringLiteral("getSources"))), EngineFailure);
    EXPECT_FALSE(WebRTC::engineInitialized());

    engine.answers.remove("initialize");
    awaitTask(WebRTC::invokeMethod(QStringLiteral("getSources")));
    // The first "initialize" failed and getSources was never sent. The second call repeats
    // "initialize", and only after that succeeds does getSources follow.
    EXPECT_EQ(engine.methods(), (QStringList{"initialize", "initialize", "getSources"}));
    EXPECT_TRUE(WebRTC::engineInitialized());
}

TEST(WebRtcCallPath, CallWithoutAnEngineFailsAsMissingHandler) {
    // These channels have neither a handler nor an awaitHandler() call, so an invocation fails at
    // once and does not wait.
    EngineChannels empty;
    WebRTC::useChannels(empty);
    EXPECT_THROW(awaitTask(WebRTC::invokeMethod(QStringLiteral("getSources"))), MissingHandlerFailure);
    // The local channels end with this test, so the shared state must stop using them.
    // EXPECT_THROW does not leave the test when it fails, so this line still runs.
    WebRTC::useChannels(EngineChannels::instance());
}

// The application starts its engine after its first frame: a call made before that waits for the
// engine instead of failing, and is answered once the engine is there.
TEST(WebRtcCallPath, CallBeforeAComingEngineWaitsForIt) {
    EngineChannels channels;
    // Announces that a handler is coming. Without it the call below would fail as in the test
    // above.
    channels.awaitHandler();
    std::optional<QVariant> answer;
    // The pointers are passed as parameters because a coroutine copies its parameters into its own
    // frame. Captures would live in the lambda object, a temporary that is gone before the
    // coroutine resumes.
    auto call = [](EngineChannels* c, std::optional<QVariant>* out) -> QCoro::Task<void> {
        *out = co_await c->invokeMethod(QStringLiteral("getSources"));
    }(&channels, &answer);
    // The task has already run up to its co_await, so an empty answer shows that the call is
    // waiting.
    EXPECT_FALSE(answer.has_value());
    // The handler returns the method's name, which proves that the waiting call itself was
    // delivered.
    channels.setMethodHandler([](QString method, QVariant) -> QCoro::Task<QVariant> { co_return method; });
    ASSERT_TRUE(tarvex::testing::waitUntil([&] { return answer.has_value(); }, 2000));
    EXPECT_EQ(answer->toString(), QStringLiteral("getSources"));
}

// An engine that could not be loaded: the calls waiting for it fail as with no engine at all.
TEST(WebRtcCallPath, CallsWaitingForAnEngineThatWillNotComeFail) {
    EngineChannels channels;
    channels.awaitHandler();
    std::optional<bool> missing;
    // The optional tells three outcomes apart: empty while the call waits, false if it was
    // answered, true if it failed for want of a handler.
    auto call = [](EngineChannels* c, std::optional<bool>* out) -> QCoro::Task<void> {
        try {
            co_await c->invokeMethod(QStringLiteral("getSources"));
            *out = false;
        } catch (const MissingHandlerFailure&) {
            *out = true;
        }
    }(&channels, &missing);
    EXPECT_FALSE(missing.has_value());
    channels.handlerWillNotCome();
    ASSERT_TRUE(tarvex::testing::waitUntil([&] { return missing.has_value(); }, 2000));
    EXPECT_TRUE(*missing);
    // A call made after the announcement fails as well and does not start a new wait.
    EXPECT_THROW(awaitTask(channels.invokeMethod(QStringLiteral("getSources"))), MissingHandlerFailure);
}

// The engine the application loads at run time: the module opens and its host answers calls.
TEST(WebRtcCallPath, TheEngineModuleLoadsAndItsHostAnswers) {
    EngineModule module;
    ASSERT_TRUE(module.open()) << module.error().toStdString();
    module.installExtension();
    EngineChannels channels;
    {
        // The inner block limits the host's life: while it exists the channels have its handler,
        // and its destruction removes that handler. Module and channels are declared earlier, so
        // both outlive it.
        EngineModule::Host host = module.makeHost(channels);
        ASSERT_TRUE(host);
        EXPECT_TRUE(channels.hasMethodHandler());
        const QVariantMap sources = awaitTask(channels.invokeMethod(QStringLiteral("getSources"))).toMap();
        EXPECT_TRUE(sources.contains(QStringLiteral("sources")));
    }
    EXPECT_FALSE(channels.hasMethodHandler());
}

TEST(WebRtcCallPath, SlowCallObserverSeesCallsOfFiftyMillisecondsOrMore) {
    struct Case {
        qint64 elapsedMs;
        bool fails;
        bool reported;
    };
    // 49 and 50 sit on either side of the limit. The 120 ms case also fails, which shows that a
    // failed call is reported and its error still reaches the caller.
    const Case kCases[] = {{49, false, false}, {50, false, true}, {120, true, true}, {0, false, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.elapsedMs);
        ScriptedEngine engine;
        qint64 now = 1000;
        WebRTC::setClock([&] { return now; });
        engine.duringCall = [&](const QString& method) {
            // The clock moves only here. For the second case it goes from 1000 to 1050, so 50 ms
            // is reported. "initialize" runs within the same first call and must not add to the
            // time.
            if (method != QLatin1String("initialize")) now += c.elapsedMs;
        };
        if (c.fails) engine.fail("getStats", QStringLiteral("gone"), QStringLiteral("E42"));
        std::vector<std::pair<QString, qint64>> reports;
        WebRTC::setSlowCallObserver([&](const QString& m, qint64 ms) { reports.emplace_back(m, ms); });

        QString code;
        try {
            awaitTask(WebRTC::invokeMethod(QStringLiteral("getStats")));
        } catch (const EngineFailure& f) {
            code = f.code();
            EXPECT_EQ(f.message(), std::optional<QString>(QStringLiteral("gone")));
        }
        // The code stays empty when the call succeeds, so this also catches a failure that was not
        // scripted.
        EXPECT_EQ(code, c.fails ? QStringLiteral("E42") : QString());
        if (c.reported) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].first, QStringLiteral("getStats"));
            EXPECT_EQ(reports[0].second, c.elapsedMs);
        } else {
            EXPECT_TRUE(reports.empty());
        }
    }
}

TEST(WebRtcCallPath, WithoutObserverNoTimingTakesPlace) {
    ScriptedEngine engine;
    int clockReads = 0;
    // Counting the reads shows that the clock is left alone when nobody observes.
    WebRTC::setClock([&] { return ++clockReads * 1000LL; });
    awaitTask(WebRTC::invokeMethod(QStringLiteral("getSources")));
    EXPECT_EQ(clockReads, 0);
}

TEST(WebRtcCallPath, ObserverFailureReachesTheCaller) {
    ScriptedEngine engine;
    qint64 now = 0;
    WebRTC::setClock([&] { return now; });
    // Each engine call takes 60 ms, enough to pass the 50 ms limit and bring in the observer.
    engine.duringCall = [&](const QString&) { now += 60; };
    WebRTC::setSlowCallObserver([](const QString&, qint64) { throw std::runtime_error("sentinel broke"); });
    // The engine answered without error, so the text can only be the observer's: its exception
    // replaces the answer.
    EXPECT_EQ(failureOf(WebRTC::invokeMethod(QStringLiteral("getSources"))),
              QStringLiteral("sentinel broke"));
}

TEST(EngineFailureText, WrappedFailuresCarryPrefixAndMessageOrNull) {
    struct Case {
        std::optional<QString> message;
        QString expected;
    };
    const Case kCases[] = {{QStringLiteral("bad sdp"), QStringLiteral("Unable to X::op: bad sdp")},
                           {std::nullopt, QStringLiteral("Unable to X::op: null")}};
    for (const auto& c : kCases) {
        ScriptedEngine engine;
        engine.fail("op", c.message);
        // The text is "Unable to ", the operation's name, then the engine's message, with "null"
        // where there is none.
        EXPECT_EQ(failureOf(invokeWrapped(QStringLiteral("X::op"), QStringLiteral("op"))), c.expected);
    }
}

TEST(EngineFailureText, OtherFailuresPassThrough) {
    EngineChannels empty;
    WebRTC::useChannels(empty);
    // Only engine failures get the prefix. A missing handler keeps its own type, so callers can
    // still tell the two apart.
    EXPECT_THROW(awaitTask(invokeWrapped(QStringLiteral("X::op"), QStringLiteral("op"))),
                 MissingHandlerFailure);
    WebRTC::useChannels(EngineChannels::instance());
}

TEST(GlobalEvents, FanOutWrapsEventsAndDropsThoseWithoutName) {
    ScriptedEngine engine;
    std::vector<QVariantMap> seen;
    auto sub =
        MediaEngineEventChannel::instance().subscribe([&](const QVariantMap& e) { seen.push_back(e); });
    const QVariantMap log{{"event", "onLogData"}, {"data", "line"}};
    engine.post(kGlobalEventChannelName, log);
    engine.post(kGlobalEventChannelName, {{"data", "no name"}});
    // An event whose name is not a string is dropped like one without a name, so three posts leave
    // one entry.
    engine.post(kGlobalEventChannelName, {{"event", 7}});
    ASSERT_EQ(seen.size(), 1u);
    // The subscriber gets a map from the event's name to the whole event, including its "event"
    // field.
    EXPECT_EQ(seen[0], (QVariantMap{{"onLogData", log}}));
    sub.cancel();
    // post() delivers before it returns, so an unchanged count shows that cancel() took effect.
    engine.post(kGlobalEventChannelName, log);
    EXPECT_EQ(seen.size(), 1u);
}

TEST(Factory, CreatePeerConnectionSendsConfigurationAndConstraints) {
    ScriptedEngine engine;
    engine.answer("createPeerConnection", QVariantMap{{"peerConnectionId", "pc7"}});
    const QVariantMap config{{"iceServers", QVariantList{QVariantMap{{"urls", "stun:relay.example:3478"}}}}};
    auto pc = awaitTask(createPeerConnection(config));
    EXPECT_EQ(pc->peerConnectionId(), QStringLiteral("pc7"));
    // No constraints were passed, so the defaults are sent with the configuration.
    const QVariantMap expected{
        {"configuration", config},
        {"constraints",
         QVariantMap{{"mandatory", QVariantMap{}},
                     {"optional", QVariantList{QVariantMap{{"DtlsSrtpKeyAgreement", true}}}}}}};
    EXPECT_EQ(engine.lastArguments(), expected);
}

TEST(Factory, CreateLocalMediaStream) {
    ScriptedEngine engine;
    // No answer is scripted yet, so the engine returns a null value, which becomes a failure and
    // not a null stream.
    EXPECT_EQ(failureOf(createLocalMediaStream(QStringLiteral("video-peer"))),
              QStringLiteral("createLocalMediaStream return null, something wrong"));

    engine.answer("createLocalMediaStream", QVariantMap{{"streamId", "s1"}});
    auto stream = awaitTask(createLocalMediaStream(QStringLiteral("video-peer")));
    EXPECT_EQ(stream->streamId(), QStringLiteral("s1"));
    EXPECT_EQ(stream->ownerTag(), QStringLiteral("video-peer"));
    EXPECT_TRUE(stream->getTracks().isEmpty());
    // The method is called with no arguments at all, which is an invalid QVariant and not an empty
    // map.
    EXPECT_FALSE(engine.calls().back().arguments.isValid());
}

TEST(Factory, SenderCapabilitiesKeepTheEngineOrder) {
    ScriptedEngine engine;
    engine.answer(
        "getRtpSenderCapabilities",
        QVariantMap{{"codecs", QVariantList{QVariantMap{{"mimeType", "video/VP8"}, {"clockRate", 90000}},
                                            QVariantMap{{"mimeType", "video/H264"},
                                                        {"clockRate", 90000},
                                                        {"sdpFmtpLine", "profile-level-id=42e01f"}}}},
                    {"headerExtensions", QVariantList{QVariantMap{{"uri", "urn:x"}}}},
                    {"fecMechanisms", QVariantList{}}});
    auto codecs = awaitTask(getRtpSenderCapabilities(QStringLiteral("video")));
    ASSERT_EQ(codecs.size(), 2);
    EXPECT_EQ(codecs[0].mimeType, QStringLiteral("video/VP8"));
    EXPECT_EQ(codecs[1].sdpFmtpLine, std::optional<QString>(QStringLiteral("profile-level-id=42e01f")));
    // A field the engine leaves out stays unset and gets no default.
    EXPECT_FALSE(codecs[0].channels.has_value());
    EXPECT_EQ(engine.lastArguments(), (QVariantMap{{"kind", "video"}}));
}
