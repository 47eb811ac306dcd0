// The call's share view in the direct pane against the real call holder (its media a fake): the
// source pill over the view with its grid toggle, the grid of the live sources, a tap on a tile
// or a pill that focuses its source, the pill's fade while the pointer rests, and the call panel
// and the conversation that stay beside the share.

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QTest>

#include "call_panel_fixture.h"
#include "ui/chat/panes/dm_share_layout.h"
#include "ui/chat/panes/inline_call_panel.h"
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

// While the call carries a share, the call panel stays above it with the call's time and every
// control, and the conversation stands beside the share; in a narrow pane below it. Nothing of the
// three covers another.
TEST_F(DmShareViewTest, TheCallPanelAndTheConversationStayBesideTheShare) {
    ASSERT_TRUE(waitUntil([&] { return view() && pane->callPanel()->panel(); }));
    DmShareLayout* layout = pane->shareLayout();
    InlineCallPanel* panel = pane->callPanel()->panel();
    ASSERT_TRUE(waitUntil([&] { return pane->callPanel()->value() >= 1.0; }));
    EXPECT_TRUE(pane->callPanel()->wanted());
    EXPECT_FALSE(panel->showsCameraArea()) << "the cameras are the share view's sources";
    // The call's running time and its controls, each on screen.
    EXPECT_TRUE(waitUntil([&] { return panel->statusText().contains(':'); }))
        << panel->statusText().toStdString();
    QStringList labels;
    for (TarvexPressable* control : {panel->muteButton(), panel->deafenButton(), panel->cameraButton(),
                                     panel->shareButton(), panel->endButton()}) {
        ASSERT_TRUE(control);
        labels << control->accessibleName();
        EXPECT_TRUE(shownOnScreen(control)) << control->accessibleName().toStdString();
    }
    EXPECT_EQ(labels, (QStringList{"Mute", "Deafen", "Turn on camera", "Share your screen", "End call"}));

    const auto inPane = [&](QWidget* w) { return QRect(w->mapTo(pane, QPoint(0, 0)), w->size()); };
    const auto standApart = [&] {
        const QRect call = inPane(pane->callPanel()), share = inPane(view()), chat = inPane(pane->body());
        return !call.intersects(share) && !call.intersects(chat) && !share.intersects(chat);
    };
    // Wide: the conversation (here the greeting of an empty one) at the right.
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(pane->emptyView())); }))
        << shownOnScreen(pane->emptyView());
    EXPECT_TRUE(shownOnScreen(pane->body())) << shownOnScreen(pane->body());
    EXPECT_TRUE(shownOnScreen(view())) << shownOnScreen(view());
    EXPECT_FALSE(layout->stacked());
    EXPECT_EQ(pane->body()->width(), DmShareLayout::chatWidthFor(layout->width()));
    EXPECT_GE(pane->body()->width(), DmShareLayout::kMinChatWidth);
    EXPECT_GT(inPane(pane->body()).left(), inPane(view()).right());
    EXPECT_TRUE(standApart());

    // Narrow: the share above the conversation, both still whole.
    window.resize(560, 700);
    pane->resize(window.size());
    ASSERT_TRUE(waitUntil([&] { return layout->stacked(); }));
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(pane->emptyView())); }))
        << shownOnScreen(pane->emptyView());
    EXPECT_TRUE(shownOnScreen(pane->body())) << shownOnScreen(pane->body());
    EXPECT_TRUE(shownOnScreen(view())) << shownOnScreen(view());
    EXPECT_TRUE(shownOnScreen(panel->endButton()));
    EXPECT_GT(inPane(pane->body()).top(), inPane(view()).bottom());
    EXPECT_TRUE(standApart());

    // The share ends: the messages are back below the call panel, which now shows the cameras.
    signal(kPeer, "screen_state", QStringLiteral("{\"call_id\":\"%1\",\"enabled\":false}").arg(kCall));
    ASSERT_TRUE(waitUntil([&] { return pane->shareLayout() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(pane->emptyView())); }))
        << shownOnScreen(pane->emptyView());
    EXPECT_GT(pane->body()->width(), DmShareLayout::kMaxChatWidth);
    EXPECT_TRUE(waitUntil(
        [&] { return pane->callPanel()->panel() && pane->callPanel()->panel()->showsCameraArea(); }));
}

}  // namespace dm_share_view_test
}  // namespace tarvex
