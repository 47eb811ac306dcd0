// Two engines in one process connect over loopback: offer and answer, trickle ICE to
// "connected", data channels with text and binary messages up to 64 KiB, and an audio track
// from a test tone that arrives with "onTrack" and shows in the receiver's statistics.

#include "loopback_pair.h"
#include "qstring_printer.h"

#include "tarvex/media/engine/engine_call.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace tarvex::media {
namespace loopback_call_test {

using testing::EngineEndpoint;
using testing::LoopbackPair;
using testing::waitFor;
using testing::withPc;

// The edit the application makes to the Opus format line before setting the offer.
QString withOpusFormat(const QString& sdp) {
    // Rewrites a copy of the SDP in two steps: an existing format line for payload type 111 is
    // replaced whole, and one is inserted only if the text still has none. An SDP with neither a
    // format line nor an rtpmap line for 111 comes back unchanged.
    QString out = sdp;
    // The character class stops before the carriage return, so the line ending survives the
    // replacement. "a=fmtp:111 minptime=10;useinbandfec=1" loses its old parameters and gains the
    // full new set, while the lines around it stay as they were.
    out.replace(QRegularExpression(QStringLiteral("a=fmtp:111 [^\r\n]*")),
                QStringLiteral(
                    "a=fmtp:111 minptime=10;useinbandfec=1;maxaveragebitrate=64000;stereo=1;sprop-stereo=1"));
    // Here the match does take in the line ending: \1 puts back the whole rtpmap line with its
    // CRLF, the new line follows directly after it, and it brings a CRLF of its own so the next
    // SDP line still starts cleanly.
    if (!out.contains(QLatin1String("a=fmtp:111 "))) {
        out.replace(
            QRegularExpression(QStringLiteral("(a=rtpmap:111 [^\r\n]*\r\n)")),
            QStringLiteral("\\1a=fmtp:111 "
                           "minptime=10;useinbandfec=1;maxaveragebitrate=64000;stereo=1;sprop-stereo=1\r\n"));
    }
    return out;
}

// Takes one connection through its whole life: negotiate, check both ends, close, dispose, and
// then show that its id no longer accepts calls.
TEST(LoopbackCallTest, OfferAndAnswerConnectOverLoopbackWithTrickledCandidates) {
    LoopbackPair pair;
    // A data channel gives the offer something to negotiate besides the receive-only media.
    pair.offerer().call(QStringLiteral("createDataChannel"),
                        withPc(pair.offerer(), {{QStringLiteral("label"), QStringLiteral("probe")},
                                                {QStringLiteral("dataChannelDict"), QVariantMap{}}}));
    // The data channel has to exist before this point, since the offer describes what the
    // connection holds when the offer is made.
    pair.negotiate();
    ASSERT_TRUE(pair.waitConnected());

    for (EngineEndpoint* side : {&pair.offerer(), &pair.answerer()}) {
        EXPECT_EQ(side->lastState(QStringLiteral("signalingState")), QStringLiteral("stable"));
        // ICE may rest in either state: "completed" means that checking has ended as well, and the
        // two ends need not reach it together, so both values count as a working path.
        const QString ice = side->lastState(QStringLiteral("iceConnectionState"));
        EXPECT_TRUE(ice == QLatin1String("connected") || ice == QLatin1String("completed"))
            << ice.toStdString();
        const auto candidates = side->eventsNamed(QStringLiteral("onCandidate"));
        // Without this assertion an empty list would skip the loop below and the address checks
        // would pass without having looked at anything.
        ASSERT_FALSE(candidates.empty());
        for (const auto& event : candidates) {
            const QVariantMap candidate = event.value(QStringLiteral("candidate")).toMap();
            const QString text = candidate.value(QStringLiteral("candidate")).toString();
            EXPECT_TRUE(text.contains(QLatin1String(" 127.0.0.1 "))) << text.toStdString();
            EXPECT_EQ(candidate.value(QStringLiteral("sdpMLineIndex")).toInt(), 0);
            EXPECT_FALSE(candidate.value(QStringLiteral("sdpMid")).toString().isEmpty());
        }
        // Checked after the connection is up, so that a failure in a step that reported back later
        // also fails the test and isn't hidden by a successful connect.
        EXPECT_EQ(side->asyncFailures(), 0);
    }
    // The description is read back from the engine instead of being taken from what negotiation
    // passed around, which shows that the offer was really applied on the offering side.
    const QVariant local =
        pair.offerer().call(QStringLiteral("getLocalDescription"), withPc(pair.offerer(), {}));
    EXPECT_EQ(local.toMap().value(QStringLiteral("type")).toString(), QStringLiteral("offer"));

    pair.offerer().call(QStringLiteral("peerConnectionClose"), withPc(pair.offerer(), {}));
    // Closing is observed through the state event, so the test waits for "closed" before it
    // disposes of the connection; after disposal there would be no connection left to report on.
    ASSERT_TRUE(
        waitFor([&] { return pair.offerer().lastState(QStringLiteral("peerConnectionState")) == "closed"; }));
    pair.offerer().call(QStringLiteral("peerConnectionDispose"), withPc(pair.offerer(), {}));
    EXPECT_THROW(pair.offerer().call(QStringLiteral("createOffer"), withPc(pair.offerer(), {})),
                 EngineFailure);
}

// Each side's events are collected in vectors that the waits below search from the beginning every
// time, so an event that came before a wait started is still found.
TEST(LoopbackCallTest, DataChannelCarriesTextAndBinaryMessagesUpTo64KiB) {
    LoopbackPair pair;
    EngineEndpoint& a = pair.offerer();
    EngineEndpoint& b = pair.answerer();
    const QVariantMap created =
        a.call(QStringLiteral("createDataChannel"),
               withPc(a, {{QStringLiteral("label"), QStringLiteral("transport")},
                          {QStringLiteral("dataChannelDict"),
                           QVariantMap{{QStringLiteral("ordered"), true},
                                       {QStringLiteral("protocol"), QStringLiteral("sctp")},
                                       {QStringLiteral("negotiated"), false},
                                       {QStringLiteral("id"), 0}}}}))
            .toMap();
    // The engine assigns this id. It addresses the channel in later calls and, appended to the
    // connection id, also forms the name under which the channel's events are delivered.
    const QString aChannel = created.value(QStringLiteral("dataChannelId")).toString();
    ASSERT_FALSE(aChannel.isEmpty());
    std::vector<QVariantMap> aEvents;
    // Recording starts before negotiation because the channel can open as soon as the connection
    // is up, and the "open" state is awaited further down.
    a.record(QStringLiteral("MediaEngine/dataChannelEvent") + a.peerConnectionId() + aChannel, &aEvents);

    // The remote side's channel is announced on its connection; its events follow on its own channel.
    std::vector<QVariantMap> bEvents;
    // Stays empty until the remote channel is announced, and so doubles as the "not seen yet" flag
    // in the wait below.
    QString bChannel;
    std::vector<QVariantMap> opened;
    b.record(QStringLiteral("MediaEngine/peerConnectionEvent") + b.peerConnectionId(), &opened);

    pair.negotiate();
    ASSERT_TRUE(pair.waitConnected());
    // The predicate runs repeatedly over the same growing list. The isEmpty() check makes it act
    // on the first announcement only; without it every further pass would register the recorder
    // again. Registration happens right here, before anything is sent, so that no message is
    // missed.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& e : opened) {
            if (e.value(QStringLiteral("event")) == QLatin1String("didOpenDataChannel") &&
                bChannel.isEmpty()) {
                EXPECT_EQ(e.value(QStringLiteral("label")).toString(), QStringLiteral("transport"));
                bChannel = e.value(QStringLiteral("dataChannelId")).toString();
                b.record(QStringLiteral("MediaEngine/dataChannelEvent") + b.peerConnectionId() + bChannel,
                         &bEvents);
            }
        }
        return !bChannel.isEmpty();
    }));
    ASSERT_TRUE(waitFor([&] {
        for (const auto& e : aEvents) {
            if (e.value(QStringLiteral("state")) == QLatin1String("open")) return true;
        }
        return false;
    }));

    QByteArray big(65536, '\0');
    // 31 is odd, so the byte values repeat only after 256 steps: index 0 gives 7, index 1 gives
    // 38, index 8 gives 255 and index 9 wraps to 30. Lost, swapped or shifted pieces therefore
    // show up in the comparison, unless the shift is a multiple of 256.
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 31 + 7);
    // The length is given explicitly because the first byte is zero; taken as a C string the
    // literal would end there and the message would be empty.
    const QByteArray small("\x00\x01\xff", 3);
    struct Case {
        QString type;
        QVariant data;
    };
    // The order counts: messages are compared by index later, which the ordered channel allows.
    // Both large cases are exactly 65536 bytes on the wire, as 'x' takes one byte in UTF-8.
    const Case kCases[] = {
        {QStringLiteral("text"), QStringLiteral("hello, ünïcode")},
        {QStringLiteral("binary"), small},
        {QStringLiteral("binary"), big},
        {QStringLiteral("text"), QString(65536, QLatin1Char('x'))},
    };
    // All four go out without waiting in between, so the large ones queue up and the buffered
    // amount has a reason to rise.
    for (const Case& c : kCases) {
        a.call(QStringLiteral("dataChannelSend"), withPc(a, {{QStringLiteral("dataChannelId"), aChannel},
                                                             {QStringLiteral("type"), c.type},
                                                             {QStringLiteral("data"), c.data}}));
    }
    std::vector<QVariantMap> messages;
    ASSERT_TRUE(waitFor([&] {
        // Rebuilt on every poll; without the clear, messages found in an earlier pass would be
        // counted again and the exact size comparison could be overshot.
        messages.clear();
        for (const auto& e : bEvents) {
            if (e.value(QStringLiteral("event")) == QLatin1String("dataChannelReceiveMessage"))
                messages.push_back(e);
        }
        return messages.size() == std::size(kCases);
    }));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        EXPECT_EQ(messages[i].value(QStringLiteral("type")).toString(), kCases[i].type) << i;
        EXPECT_EQ(messages[i].value(QStringLiteral("data")), kCases[i].data) << i;
    }

    // The queued amount rose while the large messages went out and fell back to nothing.
    bool rose = false;
    for (const auto& e : aEvents) {
        if (e.value(QStringLiteral("event")) == QLatin1String("dataChannelBufferedAmountChange")) {
            // One report above zero is enough; the later return to zero is asked of the engine
            // directly, since the last event recorded so far may predate it.
            rose = rose || e.value(QStringLiteral("bufferedAmount")).toLongLong() > 0;
        }
    }
    EXPECT_TRUE(rose);
    ASSERT_TRUE(waitFor([&] {
        return a.call(QStringLiteral("dataChannelGetBufferedAmount"),
                      withPc(a, {{QStringLiteral("dataChannelId"), aChannel}}))
                   .toMap()
                   .value(QStringLiteral("bufferedAmount"))
                   .toLongLong() == 0;
    }));

    // A message larger than the channel takes is refused, and the channel stays usable.
    EXPECT_THROW(a.call(QStringLiteral("dataChannelSend"),
                        withPc(a, {{QStringLiteral("dataChannelId"), aChannel},
                                   {QStringLiteral("type"), QStringLiteral("binary")},
                                   {QStringLiteral("data"), QByteArray(1 << 20, 'z')}})),
                 EngineFailure);
    // The refused message above was 1048576 bytes, sixteen times the largest one accepted. After
    // this close even a short text must be refused.
    a.call(QStringLiteral("dataChannelClose"), withPc(a, {{QStringLiteral("dataChannelId"), aChannel}}));
    EXPECT_THROW(a.call(QStringLiteral("dataChannelSend"),
                        withPc(a, {{QStringLiteral("dataChannelId"), aChannel},
                                   {QStringLiteral("type"), QStringLiteral("text")},
                                   {QStringLiteral("data"), QStringLiteral("late")}})),
                 EngineFailure);
}

TEST(LoopbackCallTest, AudioTrackArrivesWithOnTrackAndShowsInTheReceiversStatistics) {
    LoopbackPair pair;
    EngineEndpoint& a = pair.offerer();
    EngineEndpoint& b = pair.answerer();
    const QVariantMap media =
        a.call(QStringLiteral("getUserMedia"),
               QVariantMap{{QStringLiteral("constraints"),
                            QVariantMap{{QStringLiteral("audio"),
                                         QVariantMap{{QStringLiteral("echoCancellation"), true},
                                                     {QStringLiteral("noiseSuppression"), true},
                                                     {QStringLiteral("autoGainControl"), true}}},
                                        {QStringLiteral("video"), false}}}})
            .toMap();
    const QString streamId = media.value(QStringLiteral("streamId")).toString();
    const QVariantList audioTracks = media.value(QStringLiteral("audioTracks")).toList();
    // An assertion that ends the test here, because first() below must not be called on an empty
    // list.
    ASSERT_EQ(audioTracks.size(), 1);
    EXPECT_TRUE(media.value(QStringLiteral("videoTracks")).toList().isEmpty());
    const QString trackId = audioTracks.first().toMap().value(QStringLiteral("id")).toString();

    // The track is added before the offer is made, so the offer carries an audio section naming
    // this stream; the receiver's stream id is compared with it later.
    const QVariantMap sender =
        a.call(QStringLiteral("addTrack"), withPc(a, {{QStringLiteral("trackId"), trackId},
                                                      {QStringLiteral("streamIds"), QVariantList{streamId}}}))
            .toMap();
    EXPECT_EQ(sender.value(QStringLiteral("track")).toMap().value(QStringLiteral("id")).toString(), trackId);
    EXPECT_FALSE(sender.value(QStringLiteral("senderId")).toString().isEmpty());

    // Passes the function itself, so the format edit is made during negotiation, on the SDP the
    // engine has just produced.
    pair.negotiate(withOpusFormat);
    ASSERT_TRUE(pair.waitConnected());
    ASSERT_TRUE(waitFor([&] { return !b.eventsNamed(QStringLiteral("onTrack")).empty(); }));
    const QVariantMap onTrack = b.eventsNamed(QStringLiteral("onTrack")).front();
    const QVariantMap remoteTrack = onTrack.value(QStringLiteral("track")).toMap();
    EXPECT_EQ(remoteTrack.value(QStringLiteral("kind")).toString(), QStringLiteral("audio"));
    EXPECT_EQ(
        onTrack.value(QStringLiteral("receiver")).toMap().value(QStringLiteral("track")).toMap().value("id"),
        remoteTrack.value(QStringLiteral("id")));
    const QVariantList streams = onTrack.value(QStringLiteral("streams")).toList();
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams.first().toMap().value(QStringLiteral("streamId")).toString(), streamId);
    // A received stream is tagged with the connection it came in on, which tells it apart from a
    // stream of the same id elsewhere.
    EXPECT_EQ(streams.first().toMap().value(QStringLiteral("ownerTag")).toString(), b.peerConnectionId());
    EXPECT_FALSE(b.eventsNamed(QStringLiteral("onAddStream")).empty());
    EXPECT_FALSE(b.eventsNamed(QStringLiteral("onAddTrack")).empty());

    // Filled by the predicate on success, so the checks after the wait look at the very report
    // that satisfied it.
    QVariantMap inbound;
    ASSERT_TRUE(waitFor(
        [&] {
            const QVariantList stats =
                b.call(QStringLiteral("getStats"), withPc(b, {{QStringLiteral("trackId"), QVariant()}}))
                    .toMap()
                    .value(QStringLiteral("stats"))
                    .toList();
            for (const QVariant& entry : stats) {
                const QVariantMap m = entry.toMap();
                if (m.value(QStringLiteral("type")) != QLatin1String("inbound-rtp")) continue;
                const QVariantMap values = m.value(QStringLiteral("values")).toMap();
                // Both conditions are needed: received bytes alone could be encoded silence, while
                // a level above 0.01 shows that the tone was decoded. Early reports may fail
                // either one, hence the polling.
                if (values.value(QStringLiteral("bytesReceived")).toLongLong() > 0 &&
                    values.value(QStringLiteral("audioLevel")).toDouble() > 0.01) {
                    inbound = values;
                    return true;
                }
            }
            return false;
        },
        30000));
    // Only presence is checked, since zero is a perfectly good value for loss or jitter over
    // loopback.
    EXPECT_TRUE(inbound.contains(QStringLiteral("packetsLost")));
    EXPECT_TRUE(inbound.contains(QStringLiteral("jitter")));
    EXPECT_EQ(inbound.value(QStringLiteral("trackIdentifier")), remoteTrack.value(QStringLiteral("id")));

    // Muting the sender's track brings the receiver's level down to silence.
    a.call(QStringLiteral("mediaStreamTrackSetEnable"),
           QVariantMap{{QStringLiteral("trackId"), trackId},
                       {QStringLiteral("enabled"), false},
                       {QStringLiteral("peerConnectionId"), QStringLiteral("local")}});
    // The level falls some time after the track is disabled, so this polls too. The limit of 0.001
    // lies ten times below the one that counted as sound, so a reading such as 0.005 passes for
    // neither.
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QVariant& entry :
                 b.call(QStringLiteral("getStats"), withPc(b, {{QStringLiteral("trackId"), QVariant()}}))
                     .toMap()
                     .value(QStringLiteral("stats"))
                     .toList()) {
                const QVariantMap m = entry.toMap();
                if (m.value(QStringLiteral("type")) == QLatin1String("inbound-rtp") &&
                    m.value(QStringLiteral("values")).toMap().value(QStringLiteral("audioLevel")).toDouble() <
                        0.001) {
                    return true;
                }
            }
            return false;
        },
        30000));

    // A received track goes out on other connections only, never back on its own.
    try {
        // Written as try and catch because the error code is inspected as well as the type; the
        // failure line after the call is reached only if the engine accepted the track.
        b.call(QStringLiteral("addTrack"),
               withPc(b, {{QStringLiteral("trackId"), remoteTrack.value(QStringLiteral("id"))}}));
        ADD_FAILURE() << "a received track was sent back on its own connection";
    } catch (const EngineFailure& failure) {
        EXPECT_EQ(failure.code(), QStringLiteral("bad-arguments"));
    }
}

}  // namespace loopback_call_test
}  // namespace tarvex::media
