// Two real cores (each in its own driver process) and, in this process, the application's data-link
// holder of each, talking over the loopback engine: the cores' events are routed to the holders,
// the holders' signals go out through their own core. A friend request opens sessions while the two
// are still strangers: the links dialled then have their signals dropped. Once the friendship
// begins, however it begins, the data link opens without a restart.

#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <ostream>

#include "app/providers/calls/web_rtc_notifier.h"
#include "app/providers/people/identity_notifier.h"
#include "app/providers/people/peer_directory.h"
#include "await_task.h"
#include "link_core.h"
#include "loopback_engine.h"
#include "loopback_pair.h"
#include "wait_for.h"

namespace tarvex {
namespace friend_link_test {

namespace ops = wire::ops;
namespace ev = wire;
using testing::Installation;
using testing::LoopbackEngine;
using testing::waitUntil;

constexpr const char* kDropped = "dropped a data link signal";

// The holders' side of the core: a signal goes out through the core of the installation that sent
// it (the one the target is not); reports are written down as the plain link core does.
class RealCoresLink : public testing::LinkCore {
  public:
    std::map<std::string, Installation*> cores;  // own device id -> its installation

    ApiResult<ops::WebrtcSendSignal> coreApiNetworkWebrtcSendSignal(ops::WebrtcSendSignal::Args a) override {
        for (const auto& [id, core] : cores)
            if (id != a.peerId) core->call<ops::WebrtcSendSignal>(a);
        return done<Unit>();
    }
};

// How the friendship begins, and whether the dials made while the two were strangers have ended by
// then (as they have when a person reads the request first) or still wait for their answers.
enum class Answer { accepts, asksBack, bothAskAtOnce };
struct Case {
    const char* name;
    Answer answer;
    bool earlyDialsEnded;
};
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class FriendLinkTest : public testing::LoopbackPairTest, public ::testing::WithParamInterface<Case> {
  protected:
    struct Side {
        Installation* core = nullptr;
        IdentityNotifier identity;
        PeerDirectory directory;
        std::unique_ptr<WebRtcNotifier> holder;
        std::size_t routed = 0;  // the core's events handed to the holder so far
    };

    RealCoresLink& link = testing::FakeCoreApi::install<RealCoresLink>();
    LoopbackEngine engine;
    QTemporaryDir files;
    Side sideA, sideB;
    QTimer pump;

    void SetUp() override {
        startPair();
        for (auto [side, core, id] : {std::tuple{&sideA, a.get(), aId}, std::tuple{&sideB, b.get(), bId}}) {
            side->core = core;
            side->identity.setPeerId(QString::fromStdString(id));
            side->holder = std::make_unique<WebRtcNotifier>(side->identity, side->directory);
            // The dials made while the two are strangers end quickly (the application waits 10 s).
            side->holder->timings.connectTimeoutMs = 1500;
            side->holder->filesFolder = [this, id] { return files.filePath(QString::fromStdString(id)); };
            link.cores[id] = core;
        }
        // The cores' events reach the holders as the event hub hands them over in the application.
        QObject::connect(&pump, &QTimer::timeout, [this] {
            for (auto* side : {&sideA, &sideB}) {
                const auto events = side->core->events();
                for (; side->routed < events.size(); ++side->routed)
                    side->holder->route(*events[side->routed]);
            }
        });
        pump.start(5);
    }

    void TearDown() override {
        pump.stop();
        for (auto* side : {&sideA, &sideB}) testing::awaitTask(side->holder->disposeAll());
    }

    static std::optional<WebRtcPeerStatus> statusAt(Side& side, const std::string& peer) {
        return side.holder->state().statusOf(QString::fromStdString(peer));
    }
};

TEST_P(FriendLinkTest, TheDataLinkOpensOnceTheFriendshipBegins) {
    const Case& c = GetParam();
    a->call<ops::SendFriendRequest>({bId});
    std::size_t droppedAtA = 0, droppedAtB = 0;
    if (c.answer == Answer::bothAskAtOnce) {
        b->call<ops::SendFriendRequest>({aId});
    } else {
        b->waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == aId; });
        // Each side dials when the request's envelopes open; each core drops the other's signals.
        ASSERT_TRUE(waitUntil([&] { return a->logged(kDropped) > 0 && b->logged(kDropped) > 0; }, 20000));
        ASSERT_TRUE(waitUntil([&] { return statusAt(sideA, bId) && statusAt(sideB, aId); }, 20000));
        if (c.earlyDialsEnded) {
            ASSERT_TRUE(waitUntil([&] { return !statusAt(sideA, bId) && !statusAt(sideB, aId); }, 20000));
            droppedAtA = a->logged(kDropped);
            droppedAtB = b->logged(kDropped);
        }
        if (c.answer == Answer::accepts)
            b->call<ops::AcceptFriendRequest>({aId});
        else
            b->call<ops::SendFriendRequest>({aId});
    }
    a->waitFor<ev::NetworkEvent_FriendRequestAccepted>([&](const auto& e) { return e.peerId == bId; });

    // Where early dials still waited, the core announces the sessions once more after 11 s.
    EXPECT_TRUE(waitUntil(
        [&] {
            return statusAt(sideA, bId) == WebRtcPeerStatus::connected &&
                   statusAt(sideB, aId) == WebRtcPeerStatus::connected;
        },
        30000));
    EXPECT_TRUE(waitUntil([&] { return link.count("webrtcRouteReport") >= 2; }));
    if (c.earlyDialsEnded) {  // one side dialled, and the other let its signals through
        EXPECT_EQ(a->logged(kDropped), droppedAtA);
        EXPECT_EQ(b->logged(kDropped), droppedAtB);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FriendLinkTest,
                         ::testing::Values(Case{"AcceptedLater", Answer::accepts, true},
                                           Case{"AskedBackLater", Answer::asksBack, true},
                                           Case{"AcceptedAtOnce", Answer::accepts, false},
                                           Case{"BothAskedAtOnce", Answer::bothAskAtOnce, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace friend_link_test
}  // namespace tarvex
