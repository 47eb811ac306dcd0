// The voice-channel stage against the real voice holder (its media session a fake): the notice of
// members' unwatched shares shrinks to a capsule once the user dismissed every one of them, and the
// capsule brings them back. The stage follows the light theme, and the chat's hint shows whole.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include "app/providers/app_state.h"
#include "await_task.h"
#include "fake_core_api.h"
#include "fake_voice_session.h"
#include "on_screen.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/components/chat_overlay.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/screen_share/vc_screen_share_view.h"
#include "ui/voice/voice_channel_pane.h"
#include "wait_for.h"

namespace tarvex {
namespace voice_stage_test {

using testing::awaitTask;
using testing::FakeVoiceSession;
using testing::waitUntil;
using testing_support::shownOnScreen;

const QString kMe = QStringLiteral("12D3KooWstageMe");
const QString kServer = QStringLiteral("srv");
const QString kRoom = QStringLiteral("room");
const QStringList kSharers = {QStringLiteral("12D3KooWann"), QStringLiteral("12D3KooWbob"),
                              QStringLiteral("12D3KooWcat")};

class StageCore : public testing::FakeCoreApi {
  public:
    ApiResult<wire::ops::GetLocalDevicePeerId> coreApiNetworkGetLocalDevicePeerId(
        wire::ops::GetLocalDevicePeerId::Args) override {
        return []() -> QCoro::Task<std::optional<std::string>> { co_return kMe.toStdString(); }();
    }
    ApiResult<wire::ops::LogFromApp> coreApiNetworkLogFromApp(wire::ops::LogFromApp::Args) override {
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
};

class VoiceStageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        testing::FakeCoreApi::install<StageCore>();
        VoiceChannelNotifier& vc = app.voiceChannelProvider();
        vc.ownPeerId = [] { return kMe; };
        vc.makeSession = [this](QVariantMap, QString self) {
            return std::unique_ptr<VoiceChannelSession>(std::make_unique<FakeVoiceSession>(self, log));
        };
        vc.listedChannelName = [](const QString&) -> std::optional<QString> {
            return QStringLiteral("Lounge");
        };
        vc.sendSignal = [](const QString&, const QString&, const QString&, const QString&, const QString&) {};
        vc.toast = [](const QString&) {};
        vc.playSound = [](VoiceChannelNotifier::Sound) {};
        VoiceChannelPane::shareBannerFactory = [](AppState& state, QWidget* parent) -> QWidget* {
            return new VcUnwatchedShareBanner(state, parent);
        };
        for (const QString& m : kSharers) vc.onPeerJoined(kServer, kRoom, m);
        vc.onPeerJoined(kServer, kRoom, kMe);
        awaitTask(vc.onLocalJoined(kServer, kRoom));
        for (const QString& m : kSharers) {
            const QJsonObject on{{"enabled", true}, {"quality", "1080p30"}};
            awaitTask(vc.handleSignal(m, QStringLiteral("screen_state"),
                                      QString::fromUtf8(QJsonDocument(on).toJson()), kServer, kRoom));
        }
        window.resize(900, 600);
        stage = new VoiceChannelPane(app, kServer, kRoom, QStringLiteral("Lounge"), false, &window);
        stage->resize(window.size());
        window.show();
    }
    void TearDown() override { VoiceChannelPane::shareBannerFactory = nullptr; }

    // A member's camera on: the stage shows the camera tiles, the chat beside them.
    void cameraOn() {
        awaitTask(app.voiceChannelProvider().handleSignal(kSharers.first(), QStringLiteral("camera_state"),
                                                          QStringLiteral(R"({"enabled":true})"), kServer,
                                                          kRoom));
        ASSERT_TRUE(app.voiceChannelProvider().state().isCameraActive());
    }

    QList<TarvexPressable*> dismissButtons() const {
        QList<TarvexPressable*> out;
        for (auto* p : stage->shareBanner()->findChildren<TarvexPressable*>())
            if (p->accessibleName() == "Dismiss share notification" && p->isVisible()) out << p;
        return out;
    }
    TarvexPressable* capsule() const {
        auto* c = stage->shareBanner()->findChild<TarvexPressable*>(QStringLiteral("screenShareCapsule"));
        return c && c->isVisible() ? c : nullptr;
    }

    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    AppState app;
    QWidget window;
    VoiceChannelPane* stage = nullptr;
};

TEST_F(VoiceStageTest, DismissingEveryShareLeavesACapsuleThatBringsThemBack) {
    ASSERT_EQ(app.voiceChannelProvider().state().unwatchedRemoteShares().size(), 3u);
    ASSERT_TRUE(waitUntil([&] { return dismissButtons().size() == 3; }));
    EXPECT_TRUE(shownOnScreen(stage->shareBanner()));

    // One dismissed: the other two stay offered.
    QTest::mouseClick(dismissButtons().first(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dismissButtons().size() == 2; }));
    EXPECT_EQ(capsule(), nullptr);

    // All dismissed: a capsule counts them, on screen with its whole text.
    while (!dismissButtons().isEmpty()) {
        QTest::mouseClick(dismissButtons().first(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return capsule() != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(capsule())); })) << shownOnScreen(capsule());
    QLabel* text = nullptr;
    for (QLabel* l : capsule()->findChildren<QLabel*>())
        if (l->text() == "3 screen shares") text = l;
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(shownOnScreen(text));
    EXPECT_EQ(capsule()->accessibleName(), "Show screen share notification");

    // Its tap offers all three again.
    QTest::mouseClick(capsule(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dismissButtons().size() == 3; }));
    EXPECT_EQ(capsule(), nullptr);
    EXPECT_TRUE(shownOnScreen(stage->shareBanner()));
}

TEST_F(VoiceStageTest, TheStageAndTheShareViewFollowTheLightTheme) {
    cameraOn();
    TarvexTheme::setApplicationTheme(TarvexTheme::light());
    const QColor paper = TarvexTheme::light().background;
    // The stage of tiles and, beside it, the share view waiting for a share: no black behind them.
    auto* lit = new VoiceChannelPane(app, kServer, kRoom, QStringLiteral("Lounge"), false, &window);
    lit->resize(window.size());
    lit->show();
    auto* waiting = new VcScreenShareView(app, &window);
    waiting->resize(600, 400);
    waiting->show();
    ASSERT_TRUE(waitUntil([&] { return lit->isVisible() && waiting->isVisible(); }));
    // Around the camera tile: the theme's paper (under the tile's faint shadow) or the tile's own
    // surface, never black.
    const QImage stage = lit->grab().toImage();
    for (const QPoint at : {QPoint(3, 3), QPoint(3, stage.height() / 2), QPoint(stage.width() / 3, 3)}) {
        const QColor c = stage.pixelColor(at);
        EXPECT_GE(c.lightness(), TarvexTheme::light().surfaceAlt.lightness())
            << at.x() << "," << at.y() << " " << c.name().toStdString();
    }
    // The share view waiting for a share: the theme's paper where it used to be black.
    const QImage share = waiting->grab().toImage();
    for (const QPoint at : {QPoint(3, 3), QPoint(share.width() - 3, share.height() / 2)})
        EXPECT_EQ(share.pixelColor(at).rgb(), paper.rgb()) << share.pixelColor(at).name().toStdString();
}

// The chat beside the cameras shows its hint whole at the stage's usual sizes.
TEST_F(VoiceStageTest, TheChatBesideTheCamerasShowsItsHintWhole) {
    cameraOn();
    for (const QSize size : {QSize(720, 480), QSize(900, 600), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        auto* shown = new VoiceChannelPane(app, kServer, kRoom, QStringLiteral("Lounge"), false, &window);
        window.resize(size);
        shown->resize(size);
        shown->show();
        auto* tab = shown->findChild<ChatOverlayToggleButton*>();
        ASSERT_NE(tab, nullptr);
        QTest::mouseClick(tab, Qt::LeftButton);
        ChatComposer* composer = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            composer = shown->chat()->findChild<ChatComposer*>();
            return composer && shownOnScreen(composer->editor());
        }));
        QPlainTextEdit* field = composer->editor();

        // The panel has slid all the way in.
        ASSERT_TRUE(waitUntil([&] {
            auto* slider = shown->findChild<OverlaySlider*>();
            return slider && slider->visibleWidth() == composer->width();
        }));
        // Whole: no ellipsis, inside the room the field gives it, and words of the channel's hint.
        const QString hint = field->placeholderText();
        const int room = field->viewport()->width() - 2 * int(field->document()->documentMargin());
        EXPECT_FALSE(hint.contains(QChar(0x2026))) << hint.toStdString() << " in " << room;
        EXPECT_LE(field->fontMetrics().horizontalAdvance(hint), room) << hint.toStdString();
        EXPECT_TRUE(composer->placeholderText().startsWith(hint.chopped(hint.endsWith("...") ? 3 : 0)))
            << hint.toStdString();
        EXPECT_TRUE(shownOnScreen(field));
        delete shown;
    }
}

}  // namespace voice_stage_test
}  // namespace tarvex
