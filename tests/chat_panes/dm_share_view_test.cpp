// The call's share view in the direct pane against the real call holder (its media a fake): the
// source pill over the view with its grid toggle, the grid of the live sources, a tap on a tile
// or a pill that focuses its source, and the pill's fade while the pointer rests.

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QTest>

#include "call_panel_fixture.h"
#include "ui/chat/panes/dm_share_layout.h"
#include "ui/chat/panes/inline_call_panel.h"
#include "ui/components/chat_overlay.h"
#include "on_screen.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/screen_share/dm_screen_share_view.h"
#include "ui/screen_share/share_source_pill.h"
#include "wait_for.h"

namespace tarvex {
namespace dm_share_view_test {

using testing::awaitTask;
using testing::kCall;
using testing::kPeer;
using testing::waitUntil;
using testing_support::shownOnScreen;

class DmShareViewTest : public testing::CallPanelTest {
  protected:
    void SetUp() override {
        CallPanelTest::SetUp();
        window.resize(900, 700);
        pane = show(kPeer);
        // An active call in which the peer shares (not watched yet) and runs its camera.
        signal(kPeer, "invite", kCall);
        awaitTask(app.callProvider().acceptCall());
        signal(kPeer, "sdp_offer", QStringLiteral("{\"call_id\":\"%1\",\"sdp\":\"o\"}").arg(kCall));
        media->onConnected(kPeer);
        signal(kPeer, "screen_state",
               QStringLiteral("{\"call_id\":\"%1\",\"enabled\":true,\"quality\":\"1080p30\"}").arg(kCall));
        signal(kPeer, "video_state", QStringLiteral("{\"call_id\":\"%1\",\"enabled\":true}").arg(kCall));
    }
    void TearDown() override {
        app.dmShareGridViewProvider().set(false);
        app.focusedDmSourceProvider().set(kNoFocusedSource);
    }
    DmScreenShareView* view() { return pane->shareLayout() ? pane->shareLayout()->fullView() : nullptr; }
    TarvexPressable* pressable(const QString& name) {
        DmScreenShareView* v = view();
        QWidget* pill = v ? v->sourcePill() : nullptr;
        return pill ? pill->findChild<TarvexPressable*>(name) : nullptr;
    }
    QWidget* tile(const QString& label) {
        DmScreenShareView* v = view();
        for (auto* w : v ? v->findChildren<QWidget*>(QStringLiteral("dmTile:") + label) : QList<QWidget*>{})
            if (w->isVisible()) return w;
        return nullptr;
    }

    ChatPane* pane = nullptr;
};

TEST_F(DmShareViewTest, ThePillListsTheSourcesAndSwitchesTheGridWhoseTilesFocusTheirSource) {
    ASSERT_TRUE(waitUntil([&] { return view() && view()->sourcePill(); }));
    EXPECT_EQ(view()->arrangement(), DmShareArrangement::unwatched);
    // The peer's unwatched share offers watching; nothing is highlighted without a focus.
    TarvexPressable* share = pressable(QStringLiteral("sourcePill:screen:peer"));
    ASSERT_TRUE(share);
    EXPECT_TRUE(share->accessibleName().startsWith(QStringLiteral("Watch screen share from ")));
    ASSERT_TRUE(pressable(QStringLiteral("sourcePill:camera:peer")));
    TarvexPressable* toggle = pressable(QStringLiteral("gridToggle"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Grid view"));

    // The own camera joins: three tiles, two on top at half width, the third centred below.
    awaitTask(app.callProvider().toggleVideo());
    ASSERT_TRUE(waitUntil([&] { return app.callProvider().state().isVideoEnabled; }));
    QTest::mouseClick(pressable(QStringLiteral("gridToggle")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view() && view()->arrangement() == DmShareArrangement::grid; }));
    EXPECT_EQ(pressable(QStringLiteral("gridToggle"))->toolTip(), QStringLiteral("Exit grid view"));
    QWidget* card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* w : view()->findChildren<QWidget*>(QStringLiteral("dmWatchCard")))
            if (w->isVisible()) card = w;
        return card && tile("Your camera") && tile("Their camera");
    }));
    QWidget* grid = card->parentWidget();
    const QRect top = card->geometry(), second = tile("Your camera")->geometry(),
                third = tile("Their camera")->geometry();
    EXPECT_EQ(top.y(), second.y());
    EXPECT_NEAR(top.width(), grid->width() / 2, 4);
    EXPECT_GT(third.y(), top.bottom());
    EXPECT_EQ(third.width(), top.width());
    EXPECT_NEAR(third.center().x(), grid->width() / 2, 3);

    // A tap on a tile leaves the grid and focuses that source.
    QTest::mouseClick(tile("Their camera"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !app.dmShareGridViewProvider().state(); }));
    EXPECT_EQ(app.focusedDmSourceProvider().state(), (DmFocusedSource{kPeer, QStringLiteral("camera")}));

    // A tap on the unwatched share's pill watches it, focuses it and keeps the grid off.
    app.dmShareGridViewProvider().set(true);
    ASSERT_TRUE(waitUntil([&] { return pressable(QStringLiteral("sourcePill:screen:peer")) != nullptr; }));
    QTest::mouseClick(pressable(QStringLiteral("sourcePill:screen:peer")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app.callProvider().state().watchingRemoteShare; }));
    EXPECT_FALSE(app.dmShareGridViewProvider().state());
    EXPECT_EQ(app.focusedDmSourceProvider().state(), (DmFocusedSource{kPeer, QStringLiteral("screen")}));
}

TEST_F(DmShareViewTest, ThePillFadesASecondAfterThePointerStopsAndComesBackWithTheNextMove) {
    ASSERT_TRUE(waitUntil([&] { return view() && view()->sourcePill(); }));
    const auto opacity = [&] {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view()->sourcePill()->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    // Without pointer activity nothing fades.
    QTest::qWait(1300);
    EXPECT_TRUE(view()->overlaysVisible());
    QTest::mouseMove(view(), QPoint(view()->width() / 2, view()->height() - 10));
    QTest::qWait(300);
    EXPECT_TRUE(view()->overlaysVisible());
    ASSERT_TRUE(waitUntil([&] { return !view()->overlaysVisible() && opacity() == 0.0; }, 3000));
    EXPECT_TRUE(view()->sourcePill()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseMove(view(), QPoint(view()->width() / 2 + 20, view()->height() - 20));
    EXPECT_TRUE(view()->overlaysVisible());
    EXPECT_TRUE(waitUntil([&] { return opacity() == 1.0; }, 2000));
    EXPECT_FALSE(view()->sourcePill()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Over the shared screen the call's controls float in a pill at the bottom and the conversation
// slides in on its tab; both fade with the source pill, and stay while the chat panel is open.
TEST_F(DmShareViewTest, TheControlsPillAndTheChatPanelFloatOverTheShare) {
    ASSERT_TRUE(waitUntil([&] { return view() && pane->shareLayout()->controlsPill(); }));
    DmShareLayout* layout = pane->shareLayout();
    QWidget* pill = layout->controlsPill();
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(pill)); })) << shownOnScreen(pill);
    EXPECT_FALSE(pane->callPanel()->wanted()) << "the call panel gives way to the share";
    // The controls: microphone, camera, share, the share's volume (the peer shares), end call.
    QStringList labels;
    for (auto* control : pill->findChildren<TarvexPressable*>())
        if (control->isVisible()) {
            labels << control->accessibleName();
            EXPECT_TRUE(shownOnScreen(control)) << control->accessibleName().toStdString();
        }
    EXPECT_EQ(labels, (QStringList{"Mute", "Turn on camera", "Share your screen", "End call"}));
    QWidget* volume = pill->findChild<QWidget*>(QStringLiteral("dmShareVolume"));
    EXPECT_TRUE(shownOnScreen(volume));
    // The pill sits centred 16 px above the bottom of the layout.
    EXPECT_NEAR(pill->geometry().center().x(), layout->width() / 2, 2);
    EXPECT_EQ(layout->height() - pill->geometry().bottom() - 1, 16);

    // The conversation is behind its tab until the tab opens it; then it is on screen, here its
    // greeting of an empty conversation.
    ChatOverlayToggleButton* tab = layout->chatTab();
    ASSERT_TRUE(shownOnScreen(tab));
    EXPECT_FALSE(shownOnScreen(pane->body()));
    QTest::mouseClick(tab, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(pane->body())); })) << shownOnScreen(pane->body());
    EXPECT_TRUE(shownOnScreen(pane->emptyView()));
    EXPECT_EQ(pane->body()->width(), OverlaySlider::kPanelWidth - 1);

    // With the panel open the overlays stay however long the pointer rests.
    QTest::mouseMove(view(), QPoint(40, 40));
    QTest::qWait(1400);
    EXPECT_TRUE(view()->overlaysVisible());
    // Closed again, they fade a second after the pointer stops: pill and tab alike.
    QTest::mouseClick(tab, Qt::LeftButton);
    QTest::mouseMove(view(), QPoint(60, 60));
    const auto opacity = [](QWidget* w) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    ASSERT_TRUE(waitUntil([&] { return opacity(pill) == 0.0 && opacity(tab) == 0.0; }, 3000));
    EXPECT_TRUE(pill->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The share ends: the messages are back below the header with the call panel.
    signal(kPeer, "screen_state", QStringLiteral("{\"call_id\":\"%1\",\"enabled\":false}").arg(kCall));
    ASSERT_TRUE(waitUntil([&] { return pane->shareLayout() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(pane->emptyView())); }))
        << shownOnScreen(pane->emptyView());
    EXPECT_GT(pane->body()->width(), OverlaySlider::kPanelWidth);
    EXPECT_TRUE(waitUntil([&] { return pane->callPanel()->wanted(); }));
}

}  // namespace dm_share_view_test
}  // namespace tarvex
