/*
 * Checks a data channel object against a scripted engine, in both directions. Events posted on the
 * channel's own event name update its state or buffered amount and fire onStateChange or
 * onMessage, while send, close and the amount query go out as engine calls that carry the peer
 * connection id and the data channel id. The state follows events, not calls, and after close()
 * neither the state nor the callbacks react any more. Callbacks are set before the events are
 * posted, because the tests count what arrives.
 */
#include "binding/rtc_data_channel_native.h"
#include "scripted_engine.h"

#include <gtest/gtest.h>

using namespace tarvex::media;
using tarvex::media::testing::ScriptedEngine;
using tarvex::testing::awaitTask;

namespace {
// The name ends in the peer connection id and the data channel id with nothing between them, so
// every test here builds its channel with "pc1" and "dc1".
const QString kChannelEvents = QStringLiteral("MediaEngine/dataChannelEventpc1dc1");
}

TEST(DataChannel, StateEventsSetTheStateAndCallBack) {
    struct Case {
        const char* text;
        RTCDataChannelState expected;
    };
    // A text that is not a known state counts as Closed: "half-open" is reported and not ignored.
    const Case kCases[] = {{"open", RTCDataChannelState::Open},
                           {"connecting", RTCDataChannelState::Connecting},
                           {"closing", RTCDataChannelState::Closing},
                           {"half-open", RTCDataChannelState::Closed}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        ScriptedEngine engine;
        RTCDataChannelNative channel("pc1", "tarvex-general", "dc1");
        // Without a state argument the channel has no state until the first event; the tests that
        // pass Open start with one.
        EXPECT_FALSE(channel.state().has_value());
        std::vector<RTCDataChannelState> seen;
        channel.onStateChange = [&](RTCDataChannelState s) { seen.push_back(s); };
        engine.post(kChannelEvents, {{"event", "dataChannelStateChanged"}, {"id", 1}, {"state", c.text}});
        EXPECT_EQ(channel.state(), std::optional(c.expected));
        EXPECT_EQ(seen, std::vector{c.expected});
    }
}

TEST(DataChannel, ReceivedMessagesFollowTheirType) {
    struct Case {
        const char* name;
        QVariantMap fields;
        // nullopt means that the message is dropped and onMessage is not called.
        std::optional<DataChannelMessage> expected;
    };
    const QByteArray three("\x01\x02\x03", 3);
    // A missing or unknown type is read as text. After that the data must have the fitting variant
    // type, bytes for binary and a string for text; a mismatch is dropped and not converted.
    const Case kCases[] = {
        {"binary", {{"type", "binary"}, {"data", three}}, DataChannelMessage::fromBinary(three)},
        {"text", {{"type", "text"}, {"data", "hello"}}, DataChannelMessage::fromText("hello")},
        {"no type", {{"data", "hello"}}, DataChannelMessage::fromText("hello")},
        {"unknown type", {{"type", "json"}, {"data", "{}"}}, DataChannelMessage::fromText("{}")},
        {"binary with text data", {{"type", "binary"}, {"data", "abc"}}, std::nullopt},
        {"text with bytes", {{"type", "text"}, {"data", three}}, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptedEngine engine;
        RTCDataChannelNative channel("pc1", "tarvex-general", "dc1");
        std::vector<DataChannelMessage> seen;
        channel.onMessage = [&](const DataChannelMessage& m) { seen.push_back(m); };
        QVariantMap event = c.fields;
        event.insert("event", "dataChannelReceiveMessage");
        // The id does not decide delivery: the "next" event below carries none and still arrives.
        event.insert("id", 1);
        engine.post(kChannelEvents, event);
        if (c.expected) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0], *c.expected);
        } else {
            EXPECT_TRUE(seen.empty());
        }
        // A dropped message leaves the channel working.
        engine.post(kChannelEvents,
                    {{"event", "dataChannelReceiveMessage"}, {"type", "text"}, {"data", "next"}});
        EXPECT_EQ(seen.back(), DataChannelMessage::fromText("next"));
    }
}

TEST(DataChannel, BufferedAmountComesFromEventsAndQueries) {
    ScriptedEngine engine;
    RTCDataChannelNative channel("pc1", "tarvex-general", "dc1", RTCDataChannelState::Open);
    int callbacks = 0;
    channel.onStateChange = [&](RTCDataChannelState) { ++callbacks; };
    channel.onMessage = [&](const DataChannelMessage&) { ++callbacks; };
    // Updates the stored amount only; neither callback may fire for it.
    engine.post(kChannelEvents, {{"event", "dataChannelBufferedAmountChange"}, {"bufferedAmount", 70000}});
    EXPECT_EQ(channel.bufferedAmount(), 70000);
    EXPECT_EQ(callbacks, 0);

    // The answer to the query also replaces the stored amount, so 70000 from the event becomes
    // 1234.
    engine.answer("dataChannelGetBufferedAmount", QVariantMap{{"bufferedAmount", 1234}});
    EXPECT_EQ(awaitTask(channel.getBufferedAmount()), 1234);
    EXPECT_EQ(channel.bufferedAmount(), 1234);
    EXPECT_EQ(engine.lastArguments(), (QVariantMap{{"peerConnectionId", "pc1"}, {"dataChannelId", "dc1"}}));
}

TEST(DataChannel, SendPicksTheTypeFromTheMessage) {
    ScriptedEngine engine;
    RTCDataChannelNative channel("pc1", "tarvex-general", "dc1");
    // The explicit length is needed because the data starts with a zero byte; without it
    // QByteArray would stop there and be empty.
    awaitTask(channel.send(DataChannelMessage::fromBinary(QByteArray("\x00\x01", 2))));
    EXPECT_EQ(engine.lastArguments(), (QVariantMap{{"peerConnectionId", "pc1"},
                                                   {"dataChannelId", "dc1"},
                                                   {"type", "binary"},
                                                   {"data", QByteArray("\x00\x01", 2)}}));
    awaitTask(channel.send(DataChannelMessage::fromText("hi")));
    EXPECT_EQ(engine.lastArguments().value("type"), QVariant("text"));
    EXPECT_EQ(engine.lastArguments().value("data"), QVariant("hi"));

    // A refused send must reach the caller as an exception, or the message would be lost
    // unnoticed.
    engine.fail("dataChannelSend", QStringLiteral("closed"));
    EXPECT_THROW(awaitTask(channel.send(DataChannelMessage::fromText("late"))), EngineFailure);
}

TEST(DataChannel, AfterCloseNoCallbackFires) {
    ScriptedEngine engine;
    RTCDataChannelNative channel("pc1", "tarvex-general", "dc1", RTCDataChannelState::Open);
    int callbacks = 0;
    channel.onStateChange = [&](RTCDataChannelState) { ++callbacks; };
    channel.onMessage = [&](const DataChannelMessage&) { ++callbacks; };
    // Posted through the channels directly, so the message is still waiting when close() runs. It
    // must not reach onMessage afterwards, even though it was posted first.
    engine.channels.postEvent(kChannelEvents,
                              {{"event", "dataChannelReceiveMessage"}, {"type", "text"}, {"data", "x"}});
    awaitTask(channel.close());
    engine.post(kChannelEvents, {{"event", "dataChannelStateChanged"}, {"state", "closed"}});
    EXPECT_EQ(callbacks, 0);
    // close() does not set the state itself, and the "closed" event comes too late to count, so
    // the Open from the constructor remains.
    EXPECT_EQ(channel.state(), std::optional(RTCDataChannelState::Open));
    EXPECT_EQ(engine.calls().back().method, QStringLiteral("dataChannelClose"));
}
