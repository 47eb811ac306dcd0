// The home dashboard's count and counter rows over a fake core with two friends: each row's icon,
// and the status card's level icon, draws in the one theme colour it is given (a symbol from the
// colour emoji font would bring colours of its own), and the network column's counters draw their
// label in the row colour too.

#include <gtest/gtest.h>

#include <QLayout>
#include <QImage>
#include <QLabel>
#include <cstdlib>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "fake_core_api.h"
#include "shell/dashboards/home_dashboard.h"
#include "ui/common/dashboards/status_views.h"
#include "theme/tarvex_theme.h"
#include "ui/routes/shell_navigator.h"
#include "wait_for.h"

namespace tarvex {
namespace home_dashboard_test {

using testing::awaitTask;
using testing::waitUntil;

constexpr char kEncryptedFriend[] = "12D3KooWFriendWithASession";
constexpr char kOfflineFriend[] = "12D3KooWFriendOffline";

class FriendsCore : public testing::FakeCoreApi {
  public:
    std::vector<wire::FriendFfi> friends;
    ApiResult<wire::ops::LoadFriends> coreApiStorageLoadFriends(wire::ops::LoadFriends::Args) override {
        return [](std::vector<wire::FriendFfi> f) -> QCoro::Task<wire::List<wire::FriendFfi>> {
            co_return wire::List<wire::FriendFfi>(std::move(f));
        }(friends);
    }
};

wire::FriendFfi accepted(const char* id) {
    wire::FriendFfi f{};
    f.peerId = id;
    f.status = "accepted";
    f.direction = "outgoing";
    return f;
}

struct NoNavigation : ShellNavigator {
    void open(const ScreenRoute&) override {}
};

// Whether `widget` draws something, and every pixel it draws at least half opaque is a shade of
// `colour` (antialiased text comes out darker): a glyph or a text in one colour passes, a colour
// emoji does not.
::testing::AssertionResult drawsOnlyIn(QWidget* widget, const QColor& colour) {
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return ::testing::AssertionFailure() << "nothing laid out";
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const double want[] = {colour.redF(), colour.greenF(), colour.blueF()};
    int solid = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128) continue;
            ++solid;
            const double got[] = {c.redF(), c.greenF(), c.blueF()};
            double along = 0, length = 0;
            for (int i = 0; i < 3; ++i) {
                along += got[i] * want[i];
                length += want[i] * want[i];
            }
            const double shade = length > 0 ? along / length : 0;
            double off = 0;
            for (int i = 0; i < 3; ++i) off = std::max(off, std::abs(got[i] - shade * want[i]));
            if (off > 0.05 || shade > 1.05)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << c.name().toStdString()
                       << ", not a shade of " << colour.name().toStdString();
        }
    }
    if (solid < 6) return ::testing::AssertionFailure() << "only " << solid << " solid pixels";
    return ::testing::AssertionSuccess();
}

class HomeDashboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        core.friends = {accepted(kEncryptedFriend), accepted(kOfflineFriend)};
        awaitTask(state.friendsProvider().loadAll());
        state.peersProvider().addPeer(kEncryptedFriend, {});
        state.peersProvider().markEncrypted(kEncryptedFriend);
        dashboard.resize(1000, 800);
        dashboard.show();
    }

    // The row whose value label has that name, once it is shown and laid out (a rebuilt row
    // leaves its hidden copy behind until it is deleted).
    QWidget* row(const char* name) {
        QWidget* found = nullptr;
        waitUntil([&] {
            for (QLabel* value : dashboard.findChildren<QLabel*>(name))
                if (value->isVisible() && !value->size().isEmpty()) found = value->parentWidget();
            return found != nullptr;
        });
        return found;
    }
    // The row's icon and label: the first two widgets of its layout.
    static QWidget* part(QWidget* row, int index) {
        QLayoutItem* item = row && row->layout() ? row->layout()->itemAt(index) : nullptr;
        return item ? item->widget() : nullptr;
    }

    FriendsCore& core = testing::FakeCoreApi::install<FriendsCore>();
    AppState state;
    NoNavigation navigator;
    HomeDashboard dashboard{state, navigator};
};

TEST_F(HomeDashboardTest, EveryRowIconDrawsInItsRowsThemeColour) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    struct Case {
        const char* row;
        QColor icon;
        bool labelInRowColour;
    };
    const Case kCases[] = {
        {"statFriends", theme.textSecondary, false},    {"statServers", theme.textSecondary, false},
        {"statDmMessages", theme.textSecondary, false}, {"statDevices", theme.textSecondary, false},
        {"encryptedFriends", theme.success, true},      {"offlineFriends", theme.textSecondary, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.row);
        QWidget* shown = row(c.row);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(drawsOnlyIn(part(shown, 0), c.icon));
        if (c.labelInRowColour) {
            EXPECT_TRUE(drawsOnlyIn(part(shown, 1), c.icon));
        }
    }
    // The status card's level icon, in the level's colour.
    QWidget* level = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* icon : dashboard.findChildren<QWidget*>("statusLevelIcon"))
            if (icon->isVisible()) level = icon;
        return level != nullptr;
    }));
    EXPECT_TRUE(drawsOnlyIn(level, statusLevelColor(StatusNotifier::instance().state().status.level, theme)));
    QLabel* count = dashboard.findChild<QLabel*>("encryptedFriends");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), "1");
}

}  // namespace home_dashboard_test
}  // namespace tarvex
