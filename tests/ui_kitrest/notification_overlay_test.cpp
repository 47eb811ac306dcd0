// The notification overlay: placement, the card limit's effect, expiry, hovering and opening.

#include <QSignalSpy>
#include <QTest>

#include "kit_fixture.h"
#include "on_screen.h"
#include "ui/components/notification_overlay.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_pressable.h"

namespace tarvex {
namespace notification_overlay_test {

using testing::KitTest;
using testing::waitUntil;
using testing_support::shownOnScreen;

// The peer serves as id, avatar id and conversation, so tests can look the card up by the peer's
// name. Calling again with more lines gives the same card with added messages.
NotificationCard directCard(const QString& peer, int lines = 1) {
    NotificationCard c;
    c.id = peer;
    c.title = "Name of " + peer;
    c.avatarId = peer;
    c.isDm = true;
    c.peerId = peer;
    for (int i = 0; i < lines; ++i)
        c.messages.push_back(NotificationMessage{peer, QString("line %1").arg(i), QDateTime()});
    return c;
}

NotificationCard channelCard(const QString& server, const QString& channel) {
    NotificationCard c;
    // Server and channel joined by a colon form the id, so the card for "s" and "c" is looked up
    // as "s:c". The peer stays unset, which is what marks it as a channel card here.
    c.id = server + ":" + channel;
    c.title = "Server > #" + channel;
    c.avatarId = server;
    c.serverId = server;
    c.channelId = channel;
    c.messages.push_back(NotificationMessage{"Bob", "hello there", QDateTime()});
    return c;
}

// Sets up an overlay in the kit's window with motion reduced, so the tests can read positions
// straight after setCards.
class OverlayTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        // Set before the overlay is made, so its first cards already appear without animation.
        reduceMotion(true);
        overlay = new NotificationOverlay(window.get());
    }

    // How far the card's bottom edge lies above the window's bottom edge.
    int bottomGap(const QString& id) const {
        // The card must be shown at this time, since an unknown id yields a null view.
        NotificationCardView* view = overlay->cardView(id);
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height,
        // hence the added 1.
        return window->height() - (view->geometry().bottom() + 1);
    }

    // The notification state: removes what the overlay asks to remove.
    void followDismissals(std::vector<NotificationCard>& cards) {
        // The connection holds a reference to the caller's vector, which must still exist whenever
        // the signal fires. Using the overlay as context ends the connection together with it.
        QObject::connect(
            overlay, &NotificationOverlay::dismissCardRequested, overlay, [this, &cards](const QString& id) {
                cards.erase(std::remove_if(cards.begin(), cards.end(),
                                           [&](const NotificationCard& c) { return c.id == id; }),
                            cards.end());
                // The overlay only asks for the removal. The card goes when the shortened list is
                // handed back, as the real owner of the list would do.
                overlay->setCards(cards);
            });
    }

    NotificationOverlay* overlay = nullptr;
};

TEST_F(OverlayTest, NewestCardLiesLowestAndOlderOnesStandAbove) {
    // The list runs from oldest to newest. The lowest card keeps 16 from the edge, and each older
    // one stands 102 higher, giving 16, 118 and 220.
    overlay->setCards({directCard("a"), directCard("b"), directCard("c")});
    EXPECT_EQ(bottomGap("c"), 16);
    EXPECT_EQ(bottomGap("b"), 118);
    EXPECT_EQ(bottomGap("a"), 220);
    EXPECT_EQ(overlay->cardView("a")->geometry().right() + 1, window->width() - 16);
    for (const char* id : {"a", "b", "c"}) EXPECT_TRUE(shownOnScreen(overlay->cardView(id))) << id;

    // A fourth card pushed the oldest out: the others move up one place, each keeping its view.
    NotificationCardView* b = overlay->cardView("b");
    overlay->setCards({directCard("b"), directCard("c"), directCard("d")});
    EXPECT_EQ(overlay->cardView("a"), nullptr);
    // The pointer must be the same, so a card that stays in the list is moved and not rebuilt.
    EXPECT_EQ(overlay->cardView("b"), b);
    EXPECT_EQ(bottomGap("b"), 220);
    EXPECT_EQ(bottomGap("d"), 16);

    overlay->setCards({});
    EXPECT_FALSE(overlay->isVisible());
    // The next card brings the hidden overlay back.
    overlay->setCards({directCard("e")});
    EXPECT_TRUE(shownOnScreen(overlay->cardView("e")));
}

// A bar kept clear along the bottom (the dock): the cards stand above it while it shows, and come
// down to the edge when it goes.
TEST_F(OverlayTest, CardsStandAboveTheBarTheyKeepClear) {
    auto* dock = new QWidget(window.get());
    // The bar covers the lowest 60 pixels, so the newest card's gap grows from 16 to 76.
    dock->setGeometry(0, window->height() - 60, window->width(), 60);
    dock->show();
    overlay->setKeepAbove(dock);
    overlay->setCards({directCard("a"), directCard("b")});
    for (const char* id : {"a", "b"}) {
        EXPECT_FALSE(overlay->cardView(id)->geometry().intersects(dock->geometry())) << id;
        EXPECT_TRUE(shownOnScreen(overlay->cardView(id))) << id;
    }
    EXPECT_EQ(bottomGap("b"), 60 + 16);
    dock->hide();
    // Neither setCards nor setKeepAbove is called again, so the overlay has to notice by itself
    // that the bar was hidden.
    EXPECT_EQ(bottomGap("b"), 16);
}

// Until the picture arrives the card shows the sender's initials, not those of its peer id.
TEST_F(OverlayTest, ACardWithoutAPictureShowsTheInitialsOfItsSendersName) {
    // The long id is also the avatar id, so initials taken from the wrong field would not read
    // "AL".
    auto card = directCard("12D3KooWL5qXGn5fL2Ed6dCUQ3RgVFTVwFLLXNv4imzGvaWAFn76");
    card.avatarName = "Alice Liddell";
    overlay->setCards({card});
    const auto* avatar = overlay->cardView(card.id)->findChild<TarvexAvatar*>();
    ASSERT_NE(avatar, nullptr);
    EXPECT_TRUE(shownOnScreen(avatar));
    EXPECT_EQ(avatar->initials(), "AL");
}

TEST_F(OverlayTest, ACardExpiresUnlessThePointerRestsOnIt) {
    std::vector<NotificationCard> cards = {directCard("a"), directCard("b")};
    followDismissals(cards);
    // Short enough to wait for in real time, with the 3000 ms below as a generous upper limit.
    overlay->setDismissDelay(150);
    overlay->setCards(cards);
    NotificationCardView* b = overlay->cardView("b");
    QEvent enter(QEvent::Enter);
    // The event is sent by hand, so hovering does not depend on where the real pointer is.
    QApplication::sendEvent(b, &enter);
    EXPECT_FALSE(b->dismissTimerRunning());
    // Both cards get the same delay, so only the hovering explains why the second is still there.
    ASSERT_TRUE(waitUntil([&] { return overlay->shownIds() == QStringList{"b"}; }, 3000));

    // A new line while hovered does not start the timer; leaving does.
    cards[0] = directCard("b", 2);
    overlay->setCards(cards);
    EXPECT_FALSE(overlay->cardView("b")->dismissTimerRunning());
    QEvent leave(QEvent::Leave);
    // The old pointer can still be used, because a card that keeps its id also keeps its view.
    QApplication::sendEvent(b, &leave);
    EXPECT_TRUE(b->dismissTimerRunning());
    ASSERT_TRUE(waitUntil([&] { return overlay->shownIds().isEmpty(); }, 3000));
}

TEST_F(OverlayTest, CloseButtonDismissesAfterTheExitAnimation) {
    // The fixture reduces motion, but this test is about the time the fade takes.
    reduceMotion(false);
    std::vector<NotificationCard> cards = {directCard("a")};
    followDismissals(cards);
    overlay->setCards(cards);
    NotificationCardView* a = overlay->cardView("a");
    // Waits for the entry fade to finish, so the closing starts from a fully opaque card.
    ASSERT_TRUE(waitUntil([&] { return a->opacity() == 1.0; }, 3000));
    QTest::mouseClick(a->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(a->isClosing());
    // Closing has begun, yet the card is still listed, so the dismissal is asked for only after
    // the fade.
    EXPECT_EQ(overlay->shownIds(), QStringList{"a"}) << "it leaves only once faded out";
    ASSERT_TRUE(waitUntil([&] { return overlay->shownIds().isEmpty(); }, 3000));
}

TEST_F(OverlayTest, OpeningTheConversationElsewhereRemovesItsCardOnTheNextTurn) {
    QSignalSpy dismissed(overlay, &NotificationOverlay::dismissCardRequested);
    overlay->setCards({directCard("a"), channelCard("s", "c")});
    overlay->selectedPeerChanged(QStringLiteral("a"));
    // Nothing may be emitted within the call itself. The request comes once the event loop runs,
    // which waitUntil allows.
    EXPECT_EQ(dismissed.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return dismissed.count() == 1; }, 2000));
    EXPECT_EQ(dismissed[0][0].toString(), "a");
    // A server without a channel matches no card. The total of 2, with "s:c" as the second entry,
    // shows that only the full selection dismissed it.
    overlay->selectedChannelChanged(QStringLiteral("s"), std::nullopt);
    overlay->selectedChannelChanged(QStringLiteral("s"), QStringLiteral("c"));
    ASSERT_TRUE(waitUntil([&] { return dismissed.count() == 2; }, 2000));
    EXPECT_EQ(dismissed[1][0].toString(), "s:c");
}

TEST_F(OverlayTest, ClickingOpensTheConversationAndTheCardStaysWhenTheWayThereFails) {
    QSignalSpy dismissed(overlay, &NotificationOverlay::dismissCardRequested);
    QSignalSpy activated(overlay, &NotificationOverlay::cardActivated);
    bool reachable = false;
    // The opener captures the flag by reference and reads it when it runs, so the test can change
    // the outcome between two clicks without setting a new opener.
    overlay->setOpener([&](NotificationCard) -> QCoro::Task<bool> { co_return reachable; });
    NotificationCard nowhere = directCard("x");
    // With the peer removed and no channel set, the card has no conversation to open.
    nowhere.peerId.reset();
    overlay->setCards({channelCard("s", "c"), nowhere});

    QTest::mouseClick(overlay->cardView("x"), Qt::LeftButton, {}, QPoint(100, 60));
    EXPECT_EQ(activated.count(), 0) << "a card with neither a peer nor a channel leads nowhere";

    QTest::mouseClick(overlay->cardView("s:c"), Qt::LeftButton, {}, QPoint(100, 60));
    // The click is reported even though the opener returns false, but the card is not dismissed,
    // so the user can try again.
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(dismissed.count(), 0);

    reachable = true;
    QTest::mouseClick(overlay->cardView("s:c"), Qt::LeftButton, {}, QPoint(100, 60));
    // The opener is a coroutine, so the dismissal after its success is waited for and not expected
    // at once.
    ASSERT_TRUE(waitUntil([&] { return dismissed.count() == 1; }, 2000));
    EXPECT_EQ(dismissed[0][0].toString(), "s:c");
}

}  // namespace notification_overlay_test
}  // namespace tarvex
