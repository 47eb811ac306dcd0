// The archive and storage screens' own controls in a window: the storage dashboard's usage bar
// and its motion, the kit spinner the loading states and busy buttons show, and the sender
// filter's rows.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "archive_core_fake.h"
#include "kit_fixture.h"
#include "on_screen.h"
#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "ui/archive/archive_toolbar.h"
#include "ui/archive/recovery_pool_dialogs.h"
#include "ui/archive/storage_dashboard_dialog.h"
#include "ui/components/elided_label.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex::testing {
namespace archive_screens_test {

using testing_support::shownOnScreen;

class ArchiveScreens : public KitTest {};

TEST_F(ArchiveScreens, UsageBarMovesToANewFractionAndJumpsWhileMotionIsReduced) {
    auto* bar = place(new StorageUsageBar(0.2));
    EXPECT_DOUBLE_EQ(bar->shownFraction(), 0.2);  // the first value stands
    bar->setFraction(0.6);
    EXPECT_LT(bar->shownFraction(), 0.6);
    QTest::qWait(StorageUsageBar::kMoveMs / 4);
    EXPECT_GT(bar->shownFraction(), 0.2);
    EXPECT_LT(bar->shownFraction(), 0.6);
    EXPECT_TRUE(waitUntil([&] { return bar->shownFraction() == 0.6; }, 2000));

    reduceMotion(true);
    bar->setFraction(0.95);
    EXPECT_DOUBLE_EQ(bar->shownFraction(), 0.95);
    bar->setFraction(1.7);  // clamped
    EXPECT_DOUBLE_EQ(bar->shownFraction(), 1.0);
}

TEST_F(ArchiveScreens, UsageBarColourFollowsTheFraction) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const struct {
        double fraction;
        QColor color;
    } cases[] = {{0.0, theme.accent},  {0.7, theme.accent},  {0.71, theme.warning},
                 {0.9, theme.warning}, {0.91, theme.danger}, {3.0, theme.danger}};
    for (const auto& c : cases) {
        StorageUsageBar bar(c.fraction);
        EXPECT_EQ(bar.fillColor(), c.color) << c.fraction;
    }
}

TEST_F(ArchiveScreens, SpinnerTurnsOnlyWhileMotionIsOn) {
    auto* spinner = place(new TarvexSpinner());
    EXPECT_TRUE(spinner->isTurning());
    const int start = spinner->angle();
    EXPECT_TRUE(waitUntil([&] { return spinner->angle() != start; }, 1000));
    reduceMotion(true);
    EXPECT_FALSE(spinner->isTurning());
    auto* still = place(new TarvexSpinner(), QPoint(80, 20));
    EXPECT_FALSE(still->isTurning());
    reduceMotion(false);
    EXPECT_TRUE(still->isTurning());
}

// The toolbar bound to the application: each sender row of the filter pop-up carries that
// person's avatar beside the name, the chosen one a check mark.
TEST_F(ArchiveScreens, SenderFilterRowsShowEachSendersAvatar) {
    FakeCoreApi::install<ArchiveCoreFake>();
    AppState app;
    ArchiveToolbarInputs inputs;
    inputs.title = "general";
    inputs.leading = "#";
    inputs.senders = {"12D3KooWAlice", "12D3KooWBob"};
    inputs.senderNames = {{"12D3KooWAlice", "Alice"}};
    bindSearchAndFilter(inputs, app);
    app.archiveArea().archiveFilterSenderProvider().set(QString("12D3KooWBob"));
    inputs.filter = app.archiveArea().archiveFilterSenderProvider().state();
    auto* toolbar = new ArchiveToolbar(inputs, window.get());
    toolbar->resize(900, 60);
    toolbar->show();
    auto* filter = toolbar->findChild<TarvexButton*>("archiveFilter");
    ASSERT_NE(filter, nullptr);
    QTest::mouseClick(filter, Qt::LeftButton, {}, filter->rect().center());
    QWidget* alice = nullptr;
    QWidget* bob = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        alice = window->findChild<QWidget*>("archiveSender:12D3KooWAlice");
        bob = window->findChild<QWidget*>("archiveSender:12D3KooWBob");
        return alice && bob;
    }));
    for (QWidget* row : {alice, bob}) {
        auto* avatar = row->findChild<TarvexAvatar*>();
        ASSERT_NE(avatar, nullptr) << row->objectName().toStdString();
        const QString id = row->objectName().section(':', 1);
        EXPECT_EQ(avatar->fallbackColor(), TarvexAvatar({.peerId = id}).fallbackColor());
    }
    EXPECT_EQ(alice->findChild<QLabel*>("archiveSenderName")->text(), "Alice");
    EXPECT_EQ(bob->findChild<QLabel*>("archiveSenderName")->text(), "12D3KooW");  // no name: the id's start
    const auto checked = [](QWidget* row) {
        // The icon view has no meta-object of its own, so it is told apart by its C++ type.
        for (auto* child : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (auto* icon = dynamic_cast<KitIconView*>(child); icon && icon->icon() == KitIcon::check)
                return true;
        return false;
    };
    EXPECT_TRUE(checked(bob));  // the chosen sender's check mark
    EXPECT_FALSE(checked(alice));
}

// A channel's toolbar in the archive's right side, narrower than its names: the message count and
// every control show whole, and the channel's and the server's names give way with an ellipsis.
TEST_F(ArchiveScreens, ToolbarKeepsItsCountWholeWhenTheNamesAreLong) {
    FakeCoreApi::install<ArchiveCoreFake>();
    AppState app;
    ArchiveToolbarInputs inputs;
    inputs.leading = "#";
    inputs.title = "announcements-and-everything-the-guild-wants-kept";
    inputs.subtitle = "in The Long Named Guild Of Archivists";
    inputs.shownCount = 108;
    inputs.senders = {"12D3KooWAlice", "12D3KooWBob"};
    inputs.jumpRange = std::make_pair(QDate(2026, 1, 2), QDate(2026, 3, 4));
    inputs.onExport = [] {};
    bindSearchAndFilter(inputs, app);
    auto* toolbar = new ArchiveToolbar(inputs, window.get());
    toolbar->resize(700, 48);
    toolbar->show();
    auto* count = toolbar->findChild<QLabel*>("archiveCount");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), "108 messages");
    EXPECT_TRUE(waitUntil([&] { return shownOnScreen(count); }, 2000));
    EXPECT_TRUE(shownOnScreen(count));
    for (const char* name : {"archiveFilter", "archiveJumpToDate", "archiveSearchToggle", "archiveExport"}) {
        auto* control = toolbar->findChild<TarvexButton*>(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(shownOnScreen(control)) << name;
    }
    auto* title = toolbar->findChild<ElidedLabel*>("archiveTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isElided());
    EXPECT_TRUE(title->text().startsWith("announc")) << title->text().toStdString();
    EXPECT_EQ(title->toolTip(), inputs.title);
    // With room, the names show whole.
    toolbar->resize(toolbar->sizeHint().width(), 48);
    EXPECT_TRUE(waitUntil([&] { return !title->isElided(); }, 2000)) << title->text().toStdString();
    EXPECT_FALSE(toolbar->findChild<ElidedLabel*>("archiveSubtitle")->isElided());
}

// A button that starts long work turns its spinner, takes no second press and keeps the other
// action off until the core answers; a failure brings both back as they were.
TEST_F(ArchiveScreens, StartPoolButtonIsBusyUntilTheCoreAnswers) {
    auto& core = FakeCoreApi::install<ArchiveCoreFake>();
    core.startError = "no vault";
    AppState app;
    showInitiateRecoveryPoolDialog(window.get(), app, "srv", "Guild");
    TarvexButton* start = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (start = window->findChild<TarvexButton*>("startRecoveryPool")); }));
    TarvexButton* cancel = nullptr;
    for (auto* b : window->findChildren<TarvexButton*>())
        if (b->label() == "Cancel") cancel = b;
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return start->isVisible(); }));

    QTest::mouseClick(start, Qt::LeftButton, {}, start->rect().center());
    ASSERT_TRUE(waitUntil([&] { return core.calls["initiateRecoveryPool"] == 1; }));
    EXPECT_TRUE(start->isBusy());
    EXPECT_EQ(start->label(), "Starting...");
    ASSERT_NE(start->spinner(), nullptr);
    EXPECT_TRUE(start->spinner()->isVisible());
    EXPECT_TRUE(start->spinner()->isTurning());
    EXPECT_TRUE(start->rect().contains(start->spinner()->geometry()));
    EXPECT_FALSE(start->isInteractive());
    EXPECT_FALSE(cancel->isInteractive());
    QTest::mouseClick(start, Qt::LeftButton, {}, start->rect().center());
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    QTest::qWait(50);
    EXPECT_EQ(core.calls["initiateRecoveryPool"], 1);  // no second start, and the dialog stays
    EXPECT_TRUE(start->isVisible());

    core.startReleased = true;
    ASSERT_TRUE(waitUntil([&] { return !start->isBusy(); }));
    EXPECT_EQ(start->label(), "Start Pool");
    EXPECT_FALSE(start->spinner()->isVisible());
    EXPECT_TRUE(start->isInteractive());
    EXPECT_TRUE(cancel->isInteractive());
    ASSERT_NE(TarvexToast::current(), nullptr);
    EXPECT_EQ(TarvexToast::current()->accessibleName(), "Failed to start pool: no vault");
}

}  // namespace archive_screens_test
}  // namespace tarvex::testing
