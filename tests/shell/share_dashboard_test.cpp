// The Share tab over the real share holder and event hub, with a fake core: a download's card
// follows the core's events into its failed state at once, with the failure's text, and its Retry
// starts the download again in the chosen folder and brings the download body back; a failed card
// offers Retry only with a link and reads "Unknown error" without a text. The downloads popup
// shows a saved picture's thumbnail once it is read off the interface thread, and keeps the glyph
// for a file whose header announces a picture too large to decode.

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "fake_core_api.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "shell/dashboards/download_manager_popup.h"
#include "shell/dashboards/share_card.h"
#include "shell/dashboards/share_dashboard.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "wait_for.h"

namespace tarvex {
namespace share_dashboard_test {

namespace ev = wire::network_event;
namespace ops = wire::ops;
using testing::awaitTask;
using testing::waitUntil;

const QString kFolder = QStringLiteral("/home/u/Shares");

class ShareCore : public testing::FakeCoreApi {
  public:
    int lists = 0;
    std::vector<ops::ShareStartDownload::Args> downloads;
    QCoro::Task<wire::Unit> coreApiShareShareList(ops::ShareList::Args) override {
        ++lists;
        co_return wire::Unit{};
    }
    QCoro::Task<wire::Unit> coreApiShareShareStartDownload(ops::ShareStartDownload::Args a) override {
        downloads.push_back(a);
        co_return wire::Unit{};
    }
    QCoro::Task<wire::Unit> coreApiStorageSaveSetting(ops::SaveSetting::Args) override {
        co_return wire::Unit{};
    }
    QCoro::Task<std::optional<std::string>> coreApiStorageLoadSetting(ops::LoadSetting::Args a) override {
        if (a.key == "share_download_path") co_return kFolder.toStdString();
        co_return std::nullopt;
    }
};

wire::ShareEntry entry(const std::string& status) {
    return wire::ShareEntry{.rootHash = "r1",
                            .fileName = "big.iso",
                            .totalSize = 3u << 20,
                            .chunksHave = 1,
                            .chunksTotal = 3,
                            .status = status,
                            .link = "tarvex://share/l1"};
}

// The texts of the labels the view shows.
QStringList shownTexts(QWidget* view) {
    QStringList texts;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->isVisibleTo(view)) texts << label->text();
    }
    return texts;
}

class ShareDashboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        dashboard.resize(900, 600);
        dashboard.show();
        ASSERT_TRUE(waitUntil([&] { return core.lists == 1; }));  // the tab asks for the list
    }
    void dispatch(const wire::NetworkEventRef& event) { state.eventStreamProvider().dispatch(event); }
    ShareCard* card() { return dashboard.findChild<ShareCard*>("shareCard:r1"); }
    template <typename T>
    T* inCard(const char* name) {
        return card() ? card()->findChild<T*>(name) : nullptr;
    }

    ShareCore& core = testing::FakeCoreApi::install<ShareCore>();
    AppState state;
    ShareDashboard dashboard{state};
};

// The tab's warning says how shares travel: straight between the devices over their own encrypted
// connection, never through a relay; with "Always relay calls" on, that it does not cover them.
TEST_F(ShareDashboardTest, TheWarningSaysHowSharesTravel) {
    const auto warning = [&] { return dashboard.findChild<QLabel*>("shareWarning"); };
    ASSERT_TRUE(warning());
    EXPECT_TRUE(testing_support::shownOnScreen(warning()));
    EXPECT_EQ(warning()->text(),
              "Share transfers go straight between the two devices over an encrypted connection of their "
              "own; no relay carries them. A transfer fails when the downloading device cannot reach the "
              "sharing one's address, for example behind a firewall or a strict NAT.");
    EXPECT_FALSE(warning()->text().contains("STUN"));
    awaitTask(state.alwaysRelayCallsProvider().setEnabled(true));
    ASSERT_TRUE(waitUntil([&] { return warning() && warning()->text().contains("Always relay calls"); }));
    EXPECT_TRUE(warning()->text().endsWith(
        "\"Always relay calls\" does not cover Share. The person you share with will see your IP address."));
    EXPECT_TRUE(testing_support::shownOnScreen(warning()));
}

TEST_F(ShareDashboardTest, AFailedDownloadShowsItsFailureAndItsRetryStartsItAgain) {
    dispatch(ev::shareList(wire::List<wire::ShareEntry>({entry("downloading")})));
    ASSERT_TRUE(card());
    EXPECT_TRUE(inCard<TarvexButton>("shareCancel"));

    // The failure reaches the card at once: its text, Retry and Remove in place of the progress.
    const std::string error = "cannot move the download to /home/u/Shares/big.iso";
    dispatch(ev::shareFailed(std::string("r1"), error));
    ASSERT_EQ(state.shareTabProvider().state().items.at(0).status, "failed");
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->item().status, "failed");
    EXPECT_TRUE(card()->isVisible());
    ASSERT_TRUE(inCard<QLabel>("shareError"));
    EXPECT_EQ(inCard<QLabel>("shareError")->text(), QString::fromStdString(error));
    EXPECT_FALSE(inCard<TarvexButton>("shareCancel"));
    EXPECT_FALSE(inCard<QWidget>("shareProgress"));
    EXPECT_TRUE(inCard<TarvexButton>("shareRemove"));
    EXPECT_TRUE(shownTexts(&dashboard).contains("Downloading (1)"));

    // A list read again (the tab opened anew) still says failed and keeps the failure's text.
    dispatch(ev::shareList(wire::List<wire::ShareEntry>({entry("failed")})));
    ASSERT_TRUE(inCard<QLabel>("shareError"));
    EXPECT_EQ(inCard<QLabel>("shareError")->text(), QString::fromStdString(error));

    // Retry starts the download again from the link, into the chosen folder, and asks for the list,
    // whose answer brings the download body back.
    awaitTask(state.shareDownloadPathProvider().first());
    auto* retry = inCard<TarvexButton>("shareRetry");
    ASSERT_TRUE(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return core.downloads.size() == 1 && core.lists == 2; }));
    EXPECT_EQ(core.downloads[0].rootHash, "r1");
    EXPECT_EQ(core.downloads[0].link, "tarvex://share/l1");
    EXPECT_EQ(core.downloads[0].destinationFolder, kFolder.toStdString());
    EXPECT_FALSE(core.downloads[0].isVideo);
    dispatch(ev::shareList(wire::List<wire::ShareEntry>({entry("downloading")})));
    EXPECT_TRUE(inCard<TarvexButton>("shareCancel"));
    EXPECT_FALSE(inCard<QLabel>("shareError"));

    dispatch(ev::shareCompleted(std::string("r1"), std::string("/home/u/Shares/big.iso")));
    EXPECT_TRUE(inCard<TarvexButton>("shareCopyLink"));
    EXPECT_TRUE(shownTexts(&dashboard).contains("Seeding (1)"));
}

TEST_F(ShareDashboardTest, TheDownloadsPopupReadsThumbnailsWithinTheBoundsAndOffTheInterfaceThread) {
    QTemporaryDir dir;
    QImage picture(90, 60, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(dir.filePath("blue.png")));
    // The same picture whose header then says it is 1 x 1,000,000 (its checksum made to match).
    {
        QFile file(dir.filePath("blue.png"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray png = file.readAll();
        const auto put = [&](int at, quint32 v) {
            for (int i = 0; i < 4; ++i) png[at + i] = char(v >> (24 - 8 * i) & 0xff);
        };
        put(16, 1);
        put(20, 1000000);
        quint32 crc = 0xffffffffu;
        for (int i = 12; i < 29; ++i) {
            crc ^= quint8(png[i]);
            for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
        }
        put(29, ~crc);
        QFile huge(dir.filePath("huge.png"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write(png);
    }
    auto& saved = state.downloadManagerStateProvider();
    saved.recordSavedFile(false, dir.filePath("huge.png"), true);
    saved.recordSavedFile(false, dir.filePath("blue.png"), true);

    auto* popup = showDownloadManagerPopup(&dashboard, state, QPoint(20, 580));
    const auto thumbnailOf = [&](const QString& name) -> QLabel* {
        for (auto* tile : popup->findChildren<QWidget*>("savedFileTile"))
            if (shownTexts(tile).contains(name)) return tile->findChild<QLabel*>("thumbnail");
        return nullptr;
    };
    ASSERT_TRUE(thumbnailOf("blue.png") && thumbnailOf("huge.png"));
    ASSERT_TRUE(waitUntil([&] { return !thumbnailOf("blue.png")->pixmap().isNull(); }));
    EXPECT_EQ(thumbnailOf("blue.png")->pixmap().size(), QSize(40, 40));
    EXPECT_EQ(thumbnailOf("blue.png")->pixmap().toImage().pixelColor(20, 20), QColor(Qt::blue));
    // The refused one keeps its glyph: its reader gives nothing to show.
    EXPECT_TRUE(thumbnailOf("huge.png")->pixmap().isNull());
    EXPECT_EQ(thumbnailOf("huge.png")->text(), QStringLiteral("\u25a3"));
    popup->dismiss();
}

TEST_F(ShareDashboardTest, AFailedCardOffersRetryOnlyWithALink) {
    struct Case {
        const char* link;
        std::optional<QString> error;
        bool retry;
        QString shown;
    };
    const Case kCases[] = {{"tarvex://share/l1", QString("the share key does not open this share"), true,
                            "the share key does not open this share"},
                           {"", QString("disk full"), false, "disk full"},
                           {"tarvex://share/l1", std::nullopt, true, "Unknown error"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.shown.toStdString());
        ShareCard failed(
            state,
            ShareItemState{
                .rootHash = "r2", .fileName = "a.bin", .status = "failed", .link = c.link, .error = c.error});
        EXPECT_EQ(failed.findChild<TarvexButton*>("shareRetry") != nullptr, c.retry);
        EXPECT_TRUE(failed.findChild<TarvexButton*>("shareRemove"));
        ASSERT_TRUE(failed.findChild<QLabel*>("shareError"));
        EXPECT_EQ(failed.findChild<QLabel*>("shareError")->text(), c.shown);
    }
}

}  // namespace share_dashboard_test
}  // namespace tarvex
