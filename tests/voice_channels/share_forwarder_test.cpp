// This node's share forwarder refusing what it must not take, without any leg being made: each
// case sets streams up with signals from their origins, then one more signal; what the forwarder
// answers (to whom, "fwd_error" and its code) and what it keeps are checked.

#include <gtest/gtest.h>

#include "app/media/voice_channels/share_forwarder.h"
#include "wait_for.h"

namespace tarvex {
namespace share_forwarder_test {

// The parts in these tests: the sharer owns the stream, the viewer is on its allowed list, and the
// stranger is on neither side unless a case says otherwise.
const QString kSharer = QStringLiteral("12D3KooWsharer");
const QString kViewer = QStringLiteral("12D3KooWviewer");
const QString kStranger = QStringLiteral("12D3KooWstranger");

// Pastes the ids into the JSON text without escaping, so they must contain no quotes or
// backslashes.
QString origin(const QString& peer, const QString& stream = QStringLiteral("ab12")) {
    return QStringLiteral("{\"peer\":\"%1\",\"kind\":\"screen\",\"stream\":\"%2\"}").arg(peer, stream);
}

// The separator supplies the inner quotes and the template the outer ones: {A, B} becomes
// ["A","B"]. An empty list would give [""], one empty id rather than no viewers.
QString registration(const QString& peer, const QStringList& allowed,
                     const QString& stream = QStringLiteral("ab12")) {
    return QStringLiteral("{\"origin\":%1,\"allowed_viewers\":[\"%2\"]}")
        .arg(origin(peer, stream), allowed.join("\",\""));
}

// A signal received (from its sender) or sent (to its receiver).
struct Signal {
    QString peer, type, payload;
};

// One row of the table: the signals that prepare the forwarder, the signal under test, and what
// must hold after it.
struct Case {
    const char* name;
    std::vector<Signal> setup;
    Signal last;
    // What handle returns. It tells whether the signal was the forwarder's to deal with, not
    // whether it was granted: a refused request is still taken.
    bool taken;
    QString answeredTo;  // empty: nothing sent
    // Looked at only when an answer is expected.
    QString code;
    // Streams held after the last signal, counting those from the setup.
    int streams;
};

class ShareForwarderRefusals : public ::testing::TestWithParam<Case> {};

// Replays the setup, then judges the last signal alone by its return value, the answer it causes
// and the number of streams left.
TEST_P(ShareForwarderRefusals, AnswersAndKeepsOnlyWhatTheRulesAllow) {
    const Case& c = GetParam();
    ShareForwarder forwarder;
    forwarder.log = [](const QString&) {};
    std::vector<Signal> sent;
    forwarder.send = [&sent](const QString& to, const QString& type, const QString& payload) {
        sent.push_back({to, type, payload});
    };
    // A setup signal that is not taken fails here, which points at the preparation rather than at
    // the rule under test.
    for (const Signal& s : c.setup) EXPECT_TRUE(forwarder.handle(s.peer, s.type, s.payload));
    // Anything sent during the setup is dropped, so the count of one below belongs to the last
    // signal.
    sent.clear();
    EXPECT_EQ(forwarder.handle(c.last.peer, c.last.type, c.last.payload), c.taken);
    if (c.answeredTo.isEmpty()) {
        EXPECT_TRUE(sent.empty());
    } else {
        // Must stop the test on failure, because the next lines read the first element.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].peer, c.answeredTo);
        EXPECT_EQ(sent[0].type, "fwd_error");
        // Compares raw text, so it relies on the payload being written without a space after the
        // colon.
        EXPECT_TRUE(sent[0].payload.contains("\"code\":\"" + c.code + "\"")) << sent[0].payload.toStdString();
    }
    EXPECT_EQ(forwarder.streamCount(), c.streams);
}

// One stream of the sharer with the viewer as its only allowed member; the starting point for
// cases that need an existing stream.
std::vector<Signal> registered() {
    return {{kSharer, "fwd_stream_register", registration(kSharer, {kViewer})}};
}

// Fills the forwarder to its limit. The count follows kMaxStreams, and each stream is named by its
// index because the names must differ to count as separate streams.
std::vector<Signal> eightStreams() {
    std::vector<Signal> out;
    for (int i = 0; i < ShareForwarder::kMaxStreams; ++i)
        out.push_back({kSharer, "fwd_stream_register", registration(kSharer, {kViewer}, QString::number(i))});
    return out;
}

// A template whose %1 takes the origin. The egress answer case uses it as well, since it too
// carries an origin and an sdp.
const QString kOffer = QStringLiteral("{\"origin\":%1,\"sdp\":\"v=0\"}");

// Refusals with a code go back to whoever sent the signal, and the stream count stays as the setup
// left it: the stranger's attach is answered "not_allowed" and the one stream remains. Some
// signals change nothing and get no answer, such as a stranger's unregister or a malformed
// registration. Only the last case is not taken, as an egress offer is meant for the holder. Names
// become part of the test names, so keep them unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShareForwarderRefusals,
    ::testing::Values(Case{"registrationOfAnotherMembersStream",
                           {},
                           {kStranger, "fwd_stream_register", registration(kSharer, {kStranger})},
                           true,
                           kStranger,
                           "not_allowed",
                           0},
                      Case{"attachToNoStream",
                           {},
                           {kViewer, "fwd_attach", "{\"origin\":" + origin(kSharer) + "}"},
                           true,
                           kViewer,
                           "unknown_stream",
                           0},
                      Case{"attachOfAViewerNotAllowed",
                           registered(),
                           {kStranger, "fwd_attach", "{\"origin\":" + origin(kSharer) + "}"},
                           true,
                           kStranger,
                           "not_allowed",
                           1},
                      Case{"ingestBeforeRegistration",
                           {},
                           {kSharer, "fwd_ingest_offer", kOffer.arg(origin(kSharer))},
                           true,
                           kSharer,
                           "unknown_stream",
                           0},
                      Case{"ingestFromNeitherOriginNorFeeder",
                           registered(),
                           {kStranger, "fwd_ingest_offer", kOffer.arg(origin(kSharer))},
                           true,
                           kStranger,
                           "not_allowed",
                           1},
                      Case{"aStreamBeyondTheLimit",
                           eightStreams(),
                           {kSharer, "fwd_stream_register", registration(kSharer, {kViewer}, "ninth")},
                           true,
                           kSharer,
                           "too_many_streams",
                           ShareForwarder::kMaxStreams},
                      Case{"unregisterByAnotherMember",
                           registered(),
                           {kStranger, "fwd_stream_unregister", "{\"origin\":" + origin(kSharer) + "}"},
                           true,
                           {},
                           {},
                           1},
                      Case{"unregisterByItsOrigin",
                           registered(),
                           {kSharer, "fwd_stream_unregister", "{\"origin\":" + origin(kSharer) + "}"},
                           true,
                           {},
                           {},
                           0},
                      Case{"egressAnswerWithoutAnOffer",
                           registered(),
                           {kViewer, "fwd_egress_answer", kOffer.arg(origin(kSharer))},
                           true,
                           {},
                           {},
                           1},
                      Case{"aMalformedRegistration",
                           {},
                           {kSharer, "fwd_stream_register", "{\"origin\":7}"},
                           true,
                           {},
                           {},
                           0},
                      Case{"anEgressOfferIsTheHoldersSignal",
                           registered(),
                           {kSharer, "fwd_egress_offer", kOffer.arg(origin(kSharer))},
                           false,
                           {},
                           {},
                           1}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ShareForwarder, LeavingTellsEverySharerWhoseStreamItHeld) {
    ShareForwarder forwarder;
    forwarder.log = [](const QString&) {};
    QStringList told;
    forwarder.send = [&told](const QString& to, const QString& type, const QString& payload) {
        // Keeps only the leaving notice, so other traffic can't satisfy the check.
        if (type == "fwd_error" && payload.contains("forwarder_gone")) told << to;
    };
    forwarder.handle(kSharer, "fwd_stream_register", registration(kSharer, {kViewer}));
    // The stranger registers a stream of its own here, which is allowed. Both streams are called
    // "ab12", so the peer has to be part of what tells them apart.
    forwarder.handle(kStranger, "fwd_stream_register", registration(kStranger, {kViewer}));
    // This single call must end both streams and notify both owners.
    forwarder.forget(QString());
    // The order of the notices is not part of the rule, so they are sorted before comparing.
    told.sort();
    EXPECT_EQ(told, (QStringList{kSharer, kStranger}));
    EXPECT_EQ(forwarder.streamCount(), 0);
}

// A stream whose sharer vanished without a word (no ingest ever connects) ends after its wait,
// and the viewer waiting for it hears so.
TEST(ShareForwarder, AStreamWithoutAConnectedIngestEnds) {
    ShareForwarder forwarder;
    forwarder.log = [](const QString&) {};
    // Shortens the wait so the test finishes quickly, and is set before the stream is registered.
    forwarder.staleIngestMs = 50;
    QStringList told;
    forwarder.send = [&told](const QString& to, const QString& type, const QString& payload) {
        if (type == "fwd_error" && payload.contains("ingest_gone")) told << to;
    };
    forwarder.handle(kSharer, "fwd_stream_register", registration(kSharer, {kViewer}));
    // Attaching before any ingest exists is accepted: the viewer is left waiting, not refused.
    forwarder.handle(kViewer, "fwd_attach", QStringLiteral("{\"origin\":%1}").arg(origin(kSharer)));
    // Without this check the wait below would pass at once if the stream had never been kept.
    ASSERT_EQ(forwarder.streamCount(), 1);
    // The limit is a hundred times the stale wait, which leaves room for a slow machine.
    EXPECT_TRUE(testing::waitUntil([&] { return forwarder.streamCount() == 0; }, 5000));
    // The viewer is told exactly once, and the sharer gets no such notice.
    EXPECT_EQ(told, QStringList{kViewer});
}

}  // namespace share_forwarder_test
}  // namespace tarvex
