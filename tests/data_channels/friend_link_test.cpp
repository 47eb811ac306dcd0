// Two real cores (each in its own driver process) and, in this process, the application's data-link
// holder of each, talking over the loopback engine: the cores' events are routed to the holders,
// the holders' signals go out through their own core. A friend request dials nothing while the two
// are still strangers; once the friendship begins, however it begins, the data link opens without
// a restart.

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

// How the friendship begins.
enum class Answer { accepts, asksBack, bothAskAtOnce };
struct Case {
    const char* name;
    Answer answer;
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

TEST_P(FriendLinkTest, TheDataLinkOpensOnceTheFriendshipBeginsAndNotBefore) {
    const Case& c = GetParam();
    a->call<ops::SendFriendRequest>({bId});
    if (c.answer == Answer::bothAskAtOnce) {
        b->call<ops::SendFriendRequest>({aId});
    } else {
        b->waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == aId; });
        // Everything the request raised at B has reached B's holder: a dial would have begun there.
        const auto raised = b->events().size();
        ASSERT_TRUE(waitUntil([&] { return sideB.routed >= raised; }));
        EXPECT_FALSE(statusAt(sideB, aId));
        if (c.answer == Answer::accepts)
            b->call<ops::AcceptFriendRequest>({aId});
        else
            b->call<ops::SendFriendRequest>({aId});
    }
    a->waitFor<ev::NetworkEvent_FriendRequestAccepted>([&](const auto& e) { return e.peerId == bId; });

    EXPECT_TRUE(waitUntil(
        [&] {
            return statusAt(sideA, bId) == WebRtcPeerStatus::connected &&
                   statusAt(sideB, aId) == WebRtcPeerStatus::connected;
        },
        30000));
    EXPECT_TRUE(waitUntil([&] { return link.count("webrtcRouteReport") >= 2; }));
    // The side that answered was a friend before any dial reached it.
    if (c.answer != Answer::bothAskAtOnce) {
        EXPECT_EQ(b->logged(kDropped), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FriendLinkTest,
                         ::testing::Values(Case{"Accepted", Answer::accepts},
                                           Case{"AskedBack", Answer::asksBack},
                                           Case{"BothAskedAtOnce", Answer::bothAskAtOnce}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace friend_link_test
}  // namespace tarvex
