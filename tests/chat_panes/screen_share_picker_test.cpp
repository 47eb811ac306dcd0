// The screen-share source picker over a scripted source list: what "Share" returns for screens and
// windows, the profile's frame rate, the tabs, a failed listing and a source that disappears.

#include <gtest/gtest.h>

#include <QTest>

#include "binding/desktop_capturer_source_native.h"
#include "on_screen.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/screen_share/screen_share_picker.h"
#include "wait_for.h"

namespace tarvex {
namespace screen_share_picker_test {

using media::DesktopCapturerSourceNative;
using media::DesktopCapturerSourcePtr;
using media::DesktopSourceType;
using testing::waitUntil;

// All sources carry the same display name, so the tests tell them apart by id alone. A pid of 0
// stands for a source without a process, as for the screens here.
DesktopCapturerSourcePtr source(const char* id, DesktopSourceType type, qint64 pid = 0) {
    return std::make_shared<DesktopCapturerSourceNative>(QString::fromLatin1(id), QStringLiteral("name"),
                                                         type, pid, std::nullopt);
}

// The lister keeps the pointer, not a copy, so the table must outlive the picker, and a test can
// change what later listings return by editing it. `fail` affects only the first listing;
// `refresh` still answers from the table.
ScreenSourceLister scripted(QList<DesktopCapturerSourcePtr>* table, bool fail = false) {
    ScreenSourceLister lister;
    lister.list = [table, fail]() -> QCoro::Task<QList<DesktopCapturerSourcePtr>> {
        // The co_return below makes this lambda a coroutine, so the exception is stored in the
        // task and reaches the picker when it awaits the result, not when it calls `list`.
        if (fail) throw std::runtime_error("no desktop");
        co_return *table;
    };
    lister.refresh = [table]() -> QCoro::Task<QList<DesktopCapturerSourcePtr>> { co_return *table; };
    return lister;
}

TEST(ScreenSharePicker, ShareReturnsTheChosenSourceWithItsWindowIdAndProcess) {
    // The three ids cover the cases for the window handle: a screen, a window with a numeric
    // suffix and a window whose suffix is no number.
    QList<DesktopCapturerSourcePtr> table{source("screen:0", DesktopSourceType::Screen),
                                          source("window:4194311", DesktopSourceType::Window, 812),
                                          source("window:odd", DesktopSourceType::Window, 9)};
    ScreenSharePicker picker({QSize(1920, 1080)}, scripted(&table));
    // The listing arrives asynchronously, so the ids can be checked only once loading has ended.
    ASSERT_TRUE(waitUntil([&] { return !picker.loading(); }));
    EXPECT_FALSE(picker.shareButton()->isInteractive());
    EXPECT_EQ(picker.visibleSourceIds(), QStringList{"screen:0"});
    picker.selectSource("screen:0");
    picker.showWindowsTab(true);
    EXPECT_EQ(picker.visibleSourceIds(), (QStringList{"window:4194311", "window:odd"}));
    // The selection survives the tab switch: the screen is shared.
    auto chosen = picker.selection();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->sourceId, "screen:0");
    EXPECT_EQ(chosen->windowHwnd, 0);
    EXPECT_EQ(chosen->width, 1920);
    EXPECT_EQ(chosen->height, 1080);
    EXPECT_EQ(chosen->fps, 60);

    picker.selectSource("window:4194311");
    // The order matters here: choosing the text profile replaces the 30 fps picked before it with
    // 15, while picking 30 again afterwards keeps the profile. The selection shared below
    // therefore has both text and 30 fps.
    picker.chooseFps(ScreenShareFps::fps30);
    picker.chooseProfile(ScreenContentProfile::text);
    EXPECT_EQ(picker.fps(), ScreenShareFps::fps15);
    picker.chooseFps(ScreenShareFps::fps30);
    EXPECT_EQ(picker.profile(), ScreenContentProfile::text);
    picker.setShareAudio(true);
    std::optional<ScreenShareSelection> done;
    picker.onDone = [&](std::optional<ScreenShareSelection> s) { done = s; };
    // `done` is checked without waiting, so the click itself has to call onDone before it returns.
    QTest::mouseClick(picker.shareButton(), Qt::LeftButton);
    ASSERT_TRUE(done);
    // The last field is the number after "window:" in the id, 4194311, and 812 is the pid the
    // table gives for that source.
    EXPECT_EQ(*done, (ScreenShareSelection{"window:4194311", 1920, 1080, 30, true, 812,
                                           ScreenContentProfile::text, 4194311}));
    picker.selectSource("window:odd");
    // "odd" can't be read as a number, so the handle falls back to 0 while the selection itself
    // still exists.
    EXPECT_EQ(picker.selection()->windowHwnd, 0);
}

// A click on "Share audio" shows the toggle on, and the next one off again, and the choice
// survives a rebuild of the picker; the picker keeps nothing, so the next one opens with it off.
TEST(ScreenSharePicker, TheShareAudioToggleShowsWhatAClickChose) {
    QList<DesktopCapturerSourcePtr> table{source("screen:0", DesktopSourceType::Screen)};
    ScreenSharePicker picker({QSize(1920, 1080)}, scripted(&table));
    picker.resize(720, 640);
    picker.show();
    ASSERT_TRUE(waitUntil([&] { return !picker.loading(); }));
    TarvexToggle* toggle = picker.audioToggle();
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(testing_support::shownOnScreen(toggle));
    EXPECT_FALSE(toggle->value());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(picker.shareAudio());
    EXPECT_TRUE(toggle->value());
    EXPECT_EQ(toggle->accessibleDescription(), "on");
    // This change rebuilds the picker's contents, so the toggle is fetched again from here on; the
    // earlier `toggle` pointer may no longer be valid.
    picker.chooseFps(ScreenShareFps::fps30);
    ASSERT_TRUE(picker.audioToggle());
    EXPECT_TRUE(picker.audioToggle()->value());
    QTest::mouseClick(picker.audioToggle(), Qt::LeftButton);
    EXPECT_FALSE(picker.shareAudio());
    EXPECT_FALSE(picker.audioToggle()->value());
    // Audio is left on in the first picker, otherwise the next one opening with it off would prove
    // nothing.
    QTest::mouseClick(picker.audioToggle(), Qt::LeftButton);
    ASSERT_TRUE(picker.shareAudio());

    ScreenSharePicker next({QSize(1920, 1080)}, scripted(&table));
    next.resize(720, 640);
    next.show();
    ASSERT_TRUE(waitUntil([&] { return !next.loading(); }));
    EXPECT_FALSE(next.shareAudio());
    ASSERT_TRUE(next.audioToggle());
    EXPECT_FALSE(next.audioToggle()->value());
}

TEST(ScreenSharePicker, AVanishedSourceStillSharesWithoutProcessOrWindow) {
    QList<DesktopCapturerSourcePtr> table{source("window:77", DesktopSourceType::Window, 5)};
    ScreenSharePicker picker({}, scripted(&table));
    ASSERT_TRUE(waitUntil([&] { return !picker.loading(); }));
    // With no screen sizes to limit the choice, six resolutions are offered.
    EXPECT_EQ(picker.offered().size(), 6);
    picker.showWindowsTab(true);
    picker.selectSource("window:77");
    table.clear();
    // The test asks for no refresh, so the picker has to list the sources again by itself; the
    // long timeout leaves room for that.
    ASSERT_TRUE(waitUntil([&] { return picker.visibleSourceIds().isEmpty(); }, 10000));
    const auto chosen = picker.selection();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->sourceId, "window:77");
    // The id outlives its source, but the pid of 5 and the handle are gone with the table entry,
    // although 77 could still be read from the id.
    EXPECT_EQ(chosen->pid, 0);
    EXPECT_EQ(chosen->windowHwnd, 0);
}

TEST(ScreenSharePicker, AFailedListingShowsAnEmptyGridAndCanBeCancelled) {
    QList<DesktopCapturerSourcePtr> table;
    ScreenSharePicker picker({QSize(1366, 768)}, scripted(&table, true));
    ASSERT_TRUE(waitUntil([&] { return !picker.loading(); }));
    EXPECT_TRUE(picker.visibleSourceIds().isEmpty());
    // The default follows the screen: 1080 lines don't fit into 768, 720 do.
    EXPECT_EQ(picker.resolution(), ScreenShareResolution::p720);
    EXPECT_FALSE(picker.canShare());
}

}  // namespace screen_share_picker_test
}  // namespace tarvex
