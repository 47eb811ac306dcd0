// Two members of one voice channel, each with the channel holder and a real frame cryptor service,
// share and watch a window of a private X server over real legs of this process's media engine on
// loopback. The share starts and is watched before either member holds the channel's key: nothing
// is offered then, and nothing decoded while the viewer holds a wrong key though the sharer sends;
// with the right key the frames flow, and they keep flowing when the key rotates.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "await_task.h"
#include "binding/media_device_native.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/video/rtc_video_renderer.h"
#include "app/detached_task.h"
#include "app/providers/voice/vc_screen_share.h"
#include "app/providers/voice/voice_channel_notifier.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/media/screen_share/screen_share_service.h"
#include "app/media/screen_share/share_leg_seal.h"
#include "fake_core_api.h"
#include "fake_voice_session.h"
#include "share_members.h"
#include "share_test_env.h"
#include "wait_for.h"

namespace tarvex {
namespace share_key_test {

using testing::awaitTask;
using testing::waitUntil;

using testing::kRoom;
using testing::kServer;
using testing::Member;
using testing::videoStat;

class ShareKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.ready()) << "no private X server";
        for (Member* m : {&a, &b}) {
            Member* other = m == &a ? &b : &a;
            // The cores carry channel signals unchanged; here they arrive from the event loop.
            m->vc.sendSignal = [m, other](const QString& server, const QString& channel, const QString& peer,
                                          const QString& type, const QString& payload) {
                if (peer != other->id) return;
                QTimer::singleShot(0, &other->vc, [m, other, server, channel, type, payload] {
                    startDetached(other->vc.handleSignal(m->id, type, payload, server, channel), QString());
                });
            };
        }
        for (Member* m : {&a, &b}) {
            m->vc.onPeerJoined(kServer, kRoom, a.id);
            m->vc.onPeerJoined(kServer, kRoom, b.id);
        }
        for (Member* m : {&a, &b}) {
            awaitTask(m->vc.onLocalJoined(kServer, kRoom));
            ASSERT_TRUE(m->session);
            m->session->onPeerConnected(m == &a ? b.id : a.id);
        }
    }
    void TearDown() override {
        for (Member* m : {&a, &b}) awaitTask(m->vc.leaveChannel());
    }

    ScreenShareLeg* watched() {
        const auto& legs = b.vc.screenShare().incomingLegs();
        const auto it = legs.find(a.id);
        return it == legs.end() ? nullptr : it->second.get();
    }
    qint64 decoded() {
        ScreenShareLeg* leg = watched();
        return leg ? videoStat(leg->connection(), "inbound-rtp", "framesDecoded") : 0;
    }
    // Video packets of the share that reached the viewer, decodable or not.
    qint64 arrived() {
        ScreenShareLeg* leg = watched();
        return leg ? videoStat(leg->connection(), "inbound-rtp", "packetsReceived") : 0;
    }
    // Nothing reaches the viewer's screen over a few seconds.
    bool staysDark() {
        return !waitUntil([&] { return decoded() > 0; }, 3000);
    }

    testing::ShareDisplay x{640, 480};
    // The members' cryptor services are made on the engine.
    const bool engine = (testing::startShareEngine(), true);
    testing::FakeCoreApi& core = testing::FakeCoreApi::install();
    Member a{QStringLiteral("12D3KooWsharer")};
    Member b{QStringLiteral("12D3KooWviewer")};
};

TEST_F(ShareKeyTest, AShareMadeBeforeTheKeyShowsNothingUntilTheViewerHoldsTheSharersKey) {
    const unsigned long xid =
        x.window(static_cast<unsigned long>(QCoreApplication::applicationPid()), 320, 240);
    a.vc.screenShare().capture = testing::windowCapture(xid);

    // Shared and watched right after joining: the sharer offers nothing, so nothing is decoded.
    awaitTask(a.vc.screenShare().startScreenShare({QStringLiteral("window"), 320, 240, 15, false}));
    ASSERT_TRUE(a.vc.state().isScreenSharing);
    ASSERT_TRUE(waitUntil([&] { return b.vc.state().peerScreenSharing.value(a.id, false); }));
    awaitTask(b.vc.screenShare().watchScreenShare(a.id));
    ASSERT_TRUE(waitUntil([&] { return a.vc.screenShare().outgoingLegs().size() == 1; }));
    EXPECT_TRUE(staysDark());
    EXPECT_FALSE(watched()) << "offered before the key";

    // The sharer seals with the channel's key and offers; a viewer holding another key answers,
    // receives the frames and decodes none of them.
    a.key(1, 'k');
    b.key(1, 'w');
    ASSERT_TRUE(waitUntil([&] { return arrived() > 30; }, 20000)) << "the sharer sends nothing";
    EXPECT_TRUE(staysDark());

    // The viewer's key for that epoch becomes the sharer's: the window shows.
    b.key(1, 'k');
    ASSERT_TRUE(waitUntil([&] { return decoded() > 0; }, 20000));
    ASSERT_TRUE(watched()->remoteRenderer());
    EXPECT_EQ(watched()->remoteRenderer()->value()->width, 320);

    // Both move to the next key; the frames keep coming.
    a.key(2, 'n');
    b.key(2, 'n');
    const qint64 before = decoded();
    EXPECT_TRUE(waitUntil([&] { return decoded() > before + 15; }, 10000));
    EXPECT_EQ(a.cryptors.currentKeyIndex(), 2);
}

}  // namespace share_key_test
}  // namespace tarvex
