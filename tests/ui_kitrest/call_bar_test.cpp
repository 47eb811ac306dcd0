// The active call bar: when it shows, its duration, its controls and its recording toasts.

#include <QSignalSpy>
#include <QTest>

#include "kit_fixture.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_tooltip.h"

namespace tarvex {
namespace call_bar_test {

using testing::KitTest;
using testing::waitUntil;

// Gives each test a bar in the kit's window with a clock it can set. Time stands still until a
// test changes now.
class CallBarTest : public KitTest {
  protected:
    void SetUp() override {
        // Must run first, because the bar needs the window that the base fixture holds.
        KitTest::SetUp();
        bar = new ActiveCallBar(nullptr, window.get());
        // The lambda reads now through the fixture at each call, so assigning a new time is enough
        // and the clock need not be set again.
        bar->setClock([this] { return now; });
    }

    CallBarState activeCall(qint64 runningSeconds) {
        CallBarState s;
        s.status = CallStatus::active;
        s.peerId = QStringLiteral("peer-abcdefghij");
        // The start is reckoned back from the present value of now: 3725 running seconds show as
        // 62:05 at once.
        s.startedAt = now.addSecs(-runningSeconds);
        return s;
    }

    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    ActiveCallBar* bar = nullptr;
};

TEST(CallDuration, MinutesAreNotWrappedAtAnHour) {
    // 3725 seconds are 62 whole minutes and 5 seconds. The minutes are padded to two digits but
    // may grow to three, as 6000 seconds show.
    const std::pair<int, const char*> cases[] = {
        {0, "00:00"}, {65, "01:05"}, {3725, "62:05"}, {6000, "100:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatCallDuration(std::chrono::seconds(seconds)), text);
}

TEST_F(CallBarTest, CountsFromTheStartAndTicksEverySecond) {
    bar->setCallState(activeCall(3725));
    EXPECT_TRUE(bar->isShown());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->durationText(), "62:05");
    // A long peer id is shortened to its first eight characters plus dots.
    EXPECT_EQ(bar->peerName(), "peer-abc...");
    now = now.addSecs(2);
    // Moving the clock does not repaint the bar, its own timer must tick in real time. The next
    // tick then reads 3725 + 2 seconds, which is 62:07.
    ASSERT_TRUE(waitUntil([&] { return bar->durationText() == "62:07"; }, 4000));
}

TEST_F(CallBarTest, HidesOnTheCallsConversationAndCountsFromTheStartWhenShownAgain) {
    bar->setCallState(activeCall(10));
    bar->setSelectedPeer(QStringLiteral("peer-abcdefghij"));
    EXPECT_FALSE(bar->isShown());
    // The timer rests while the bar is hidden, so the missed time cannot come from ticks.
    EXPECT_FALSE(bar->timerRunning());
    now = now.addSecs(50);
    bar->setSelectedPeer(std::nullopt);
    EXPECT_TRUE(bar->isShown());
    // 10 seconds before and 50 while hidden make a full minute. The text is checked without
    // waiting, so it has to be refreshed as the bar returns and not at the first tick.
    EXPECT_EQ(bar->durationText(), "01:00");
}

TEST_F(CallBarTest, WhileConnectingCameraAndShareAreInertAndNoDurationShows) {
    // No start time is set, as the call is not running yet, which is why the duration has to be
    // empty.
    CallBarState s;
    s.status = CallStatus::connecting;
    s.peerId = QStringLiteral("p");
    bar->setCallState(s);
    ASSERT_TRUE(bar->isShown());
    EXPECT_EQ(bar->durationText(), "");
    EXPECT_FALSE(bar->timerRunning());
    EXPECT_FALSE(bar->cameraButton()->isInteractive());
    EXPECT_FALSE(bar->screenButton()->isInteractive());
    EXPECT_TRUE(bar->micButton()->isInteractive());
    EXPECT_TRUE(bar->recordButton()->isInteractive());
    EXPECT_TRUE(bar->endButton()->isInteractive());

    QSignalSpy end(bar, &ActiveCallBar::endCallRequested);
    bar->endButton()->setFocus(Qt::TabFocusReason);
    // The key goes straight to the button, which checks that the call can be ended from the
    // keyboard too.
    QTest::keyClick(bar->endButton(), Qt::Key_Return);
    EXPECT_EQ(end.count(), 1);

    s.status = CallStatus::idle;
    bar->setCallState(s);
    EXPECT_FALSE(bar->isShown());
}

TEST_F(CallBarTest, RecordControlFollowsTheLocalRecordingAndTheBadgeAnyRecorder) {
    bar->setCallState(activeCall(5));
    EXPECT_FALSE(bar->showsRecordingBadge());
    QSignalSpy start(bar, &ActiveCallBar::startRecordingRequested);
    QSignalSpy stop(bar, &ActiveCallBar::stopRecordingRequested);
    QTest::mouseClick(bar->recordButton(), Qt::LeftButton);
    // The click only asks for a recording. The test then plays the owner of the state and reports
    // the change through setRecordingState.
    EXPECT_EQ(start.count(), 1);

    CallRecordingState r;
    // Someone else's recording lights the badge, but it must not turn the local control into a
    // stop button.
    r.remoteRecorders = {QStringLiteral("other")};
    bar->setRecordingState(r);
    EXPECT_TRUE(bar->showsRecordingBadge());
    r.isMyRecording = true;
    r.myStartedAt = now;
    bar->setRecordingState(r);
    EXPECT_EQ(TarvexTooltip::of(bar->recordButton())->message(), "Stop recording");
    // The same button now asks to stop, because the local recording is on.
    QTest::mouseClick(bar->recordButton(), Qt::LeftButton);
    EXPECT_EQ(stop.count(), 1);
}

TEST_F(CallBarTest, AFinishedRecordingIsAnnouncedOnceEvenWhileHidden) {
    QSignalSpy finished(bar, &ActiveCallBar::lastFinishedAcknowledged);
    QSignalSpy failed(bar, &ActiveCallBar::lastErrorAcknowledged);
    // No call state was set, so the bar stays hidden throughout this test.
    CallRecordingState r;
    r.lastFinished = CallRecordingResult{1, QStringLiteral("/tmp/call.mkv")};
    bar->setRecordingState(r);
    // The state still carries the finished recording, as nobody has cleared it after the
    // acknowledgement. Passing it again must not announce it a second time.
    bar->setRecordingState(r);
    EXPECT_EQ(finished.count(), 1);
    ASSERT_NE(TarvexToast::current(), nullptr);

    // The old result and the new error now stand in the state together. The error is told once and
    // the result is not repeated.
    r.lastError = QStringLiteral("no disk");
    bar->setRecordingState(r);
    bar->setRecordingState(r);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(CallBarTest, MicrophoneFollowsMuteAndPushToTalk) {
    const TarvexTheme& t = TarvexTheme::of(window.get());
    struct Case {
        bool muted;
        // The first value turns push to talk on, the second says that it is transmitting at the
        // moment.
        PttState ptt;
        std::optional<QString> key;
        QColor color;
        KitIcon icon;
        QString tooltip;
    };
    // Mute comes first and hides even an active transmission. A missing key is shown as Ctrl +
    // Space, a readable one is spelled out in capitals, and one that cannot be read gives way to a
    // general wording.
    const Case cases[] = {
        {true, {true, true}, std::nullopt, t.danger, KitIcon::microphoneOff, "Unmute"},
        {false, {false, false}, std::nullopt, t.textSecondary, KitIcon::microphone, "Mute"},
        {false, {true, true}, std::nullopt, t.accent, KitIcon::microphone, "Transmitting (push to talk)"},
        {false,
         {true, false},
         std::nullopt,
         t.textMuted,
         KitIcon::microphoneOff,
         "Push to talk: hold Ctrl + Space"},
        {false,
         {true, false},
         QString("ctrl+shift+m"),
         t.textMuted,
         KitIcon::microphoneOff,
         "Push to talk: hold Ctrl + Shift + M"},
        {false,
         {true, false},
         QString("nonsense+"),
         t.textMuted,
         KitIcon::microphoneOff,
         "Push to talk: hold the PTT key"},
    };
    for (const Case& c : cases) {
        // The second argument is the colour for the ordinary state, so the plain unmuted case must
        // return it unchanged.
        const MicButtonVisual v = micButtonVisual(t, t.textSecondary, c.muted, c.ptt, c.key);
        EXPECT_EQ(v.color, c.color) << c.tooltip.toStdString();
        EXPECT_EQ(v.icon, c.icon) << c.tooltip.toStdString();
        EXPECT_EQ(v.tooltip, c.tooltip);
    }
    // The bar's label stays "Mute" under push to talk.
    bar->setCallState(activeCall(1));
    bar->setPttState({true, false});
    // The changing push to talk hint belongs to the tooltip, and the name given to assistive tools
    // stays fixed.
    EXPECT_EQ(bar->micButton()->accessibleName(), "Mute");
}

}  // namespace call_bar_test
}  // namespace tarvex
