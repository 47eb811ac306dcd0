// What the window shows after a dialog fades out. A dialog whose controls are dimmed fades out
// whole: it once faded through an opacity effect that began fully opaque around the dimmed
// controls' own effects, which Qt draws with a second painter that fails ("QPainter::begin: A
// paint device can only be painted by one painter at a time") and so drops the dimmed control.
// Closing the settings window after choosing push to talk, then holding the key, leaves every
// avatar of the voice channel's tile on screen: the close once left the focus on the title
// bar's Minimize, the key's repeats pressed it, and the rows hid their avatars with the window
// (which, without a window manager, stayed on screen with names and no avatars).

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "free_udp_port.h"
#include "on_screen.h"
#include "running_shell.h"
#include "ui/common/frame/shell_glyph.h"
#include "shell/frame/window_title_bar.h"
#include "shell/shell_router.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/sidebar/channel_tile.h"
#include "shell/tarvex_shell.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/routes/screen_route.h"
#include "ui/user_settings/user_settings_dialog.h"
#include "voice_steps.h"

namespace tarvex {
namespace voice_tile_paint_test {

using testing::joinFromTheSidebar;
using testing::loopbackHost;
using testing::RunningShell;
using testing::waitUntil;

// Collects what Qt says about painters that could not paint, for as long as it lives.
class PainterFailures {
  public:
    PainterFailures() {
        _seen().clear();
        _previous() = qInstallMessageHandler(&PainterFailures::handle);
    }
    ~PainterFailures() { qInstallMessageHandler(_previous()); }
    QStringList seen() const { return _seen(); }

  private:
    static QStringList& _seen() {
        static QStringList list;
        return list;
    }
    static QtMessageHandler& _previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith(QLatin1String("QPainter::")) ||
            message.contains(QLatin1String("Painter not active")))
            _seen() << message;
        if (_previous()) _previous()(type, context, message);
    }
};

// What the window's surface holds (what the screen shows), in `widget`'s own coordinates.
QImage onScreen(QWidget* widget) {
    QWidget* top = widget->window();
    QWindow* handle = top->windowHandle();
    const QImage all = handle->screen()->grabWindow(handle->winId()).toImage();
    const double dpr = all.devicePixelRatio() > 0 ? all.devicePixelRatio() : 1.0;
    const QRect part(widget->mapTo(top, QPoint()) * dpr, widget->size() * dpr);
    return all.copy(part).convertToFormat(QImage::Format_RGB32);
}

// Pixels near `colour` (each channel within 40) in `part` of `image`.
int pixelsNear(const QImage& image, const QColor& colour, const QRect& part) {
    int n = 0;
    const QRect inside = part & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                 std::abs(c.blue() - colour.blue()) < 40;
        }
    return n;
}

// A dialog with a row dimmed through an opacity effect and one not: the first frame of its fade
// out still shows the dimmed row, and no painter fails on the way.
TEST(DialogFade, ADialogWithADimmedRowFadesOutWhole) {
    QWidget window;
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLabel* dimmed = nullptr;
    TarvexDialogRoute* route = showTarvexDialog(
        [&](TarvexDialogRoute*) {
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            for (bool dim : {false, true}) {
                auto* row = new QLabel(dim ? "Release delay" : "Push to talk", body);
                row->setMinimumSize(240, 48);
                row->setAutoFillBackground(true);
                QPalette palette = row->palette();
                palette.setColor(QPalette::Window, QColor(230, 20, 20));
                row->setPalette(palette);
                if (dim) {
                    auto* effect = new QGraphicsOpacityEffect(row);
                    effect->setOpacity(0.4);
                    row->setGraphicsEffect(effect);
                    dimmed = row;
                }
                column->addWidget(row);
            }
            return new TarvexDialog(QString(), body);
        },
        &window);
    ASSERT_TRUE(route);
    ASSERT_TRUE(waitUntil([&] { return route->graphicsEffect() == nullptr; }));  // fully in
    QTest::qWait(50);
    const QRect rowBox(dimmed->mapTo(&window, QPoint()), dimmed->size());
    const QImage before = onScreen(&window);
    const QColor shown = before.pixelColor(rowBox.left() + 4, rowBox.bottom() - 4);
    ASSERT_GT(pixelsNear(before, shown, rowBox.adjusted(2, 2, -2, -2)), rowBox.width() * 4);

    PainterFailures failures;
    route->close(QVariant());
    window.repaint();  // the fade's first frame, drawn now
    const QImage first = onScreen(&window);
    EXPECT_GT(pixelsNear(first, shown, rowBox.adjusted(2, 2, -2, -2)), rowBox.width() * 4)
        << "the dimmed row is gone from the dialog's first closing frame";
    QSignalSpy closed(route, &TarvexDialogRoute::closed);
    ASSERT_TRUE(closed.wait(5000));
    EXPECT_TRUE(failures.seen().isEmpty()) << failures.seen().join('\n').toStdString();
}

// The control that had the focus when a dialog opened is gone when it closes: the focus goes to
// none, not down the window's chain to whatever control comes next.
TEST(DialogFade, AClosedDialogWhoseOpenerIsGoneLeavesNoControlFocused) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* opener = new QPushButton("Settings", &window);
    auto* next = new QPushButton("Minimize", &window);
    row->addWidget(opener);
    row->addWidget(next);
    window.resize(700, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    opener->setFocus();
    TarvexDialogRoute* route = showTarvexDialog(
        [](TarvexDialogRoute*) { return new TarvexDialog(QString(), new QLabel("Voice")); }, &window);
    ASSERT_TRUE(route);
    QTest::qWait(400);  // fully in
    delete opener;
    QSignalSpy closed(route, &TarvexDialogRoute::closed);
    route->close(QVariant());
    ASSERT_TRUE(closed.size() == 1 || closed.wait(5000));
    EXPECT_EQ(window.focusWidget(), nullptr)
        << "focus went to " << testing_support::widgetName(window.focusWidget()).toStdString();
    EXPECT_FALSE(next->hasFocus());
}

// The sequence that emptied the voice tile: in a voice channel, Settings > Audio & Video > Push
// to talk, Close, then Ctrl+Space held. Every painter paints, and the avatar stays on screen: the
// surface's pixels in its square match the tile drawn afresh.
TEST(VoiceTilePaint, ClosingTheSettingsThenHoldingPushToTalkKeepsTheAvatarsOnScreen) {
    QTemporaryDir root;
    testing::prepareVoiceInstallation(root.filePath("a"), testing::freeUdpPort(), QString());
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const auto [serverId, channelId] = testing::createVoiceChannel();
    ASSERT_TRUE(joinFromTheSidebar(shell, serverId, channelId));
    VoiceChannelTile* tile = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        tile = shell.app->shell()->channelSidebar()->voiceTileFor(channelId);
        return tile && !tile->participantRows().isEmpty() && !tile->participantRows().front()->isAnimating();
    }));

    PainterFailures failures;
    shell.app->router()->open(ScreenRoute::of(RouteKind::settings, {}, QStringLiteral("audio")));
    TarvexButton* ptt = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* button : shell.window.findChildren<TarvexButton*>())
            if (button->label().startsWith(QLatin1String("Push to talk")) && button->isVisible())
                ptt = button;
        return ptt != nullptr;
    }));
    QTest::qWait(400);  // the entrance has run
    QTest::mouseClick(ptt, Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.voiceInputModeProvider().valueOr(std::string()) == "ptt"; }));
    QWidget* close = shell.window.findChild<QWidget*>(QStringLiteral("settingsClose"));
    ASSERT_TRUE(close);
    QTest::qWait(300);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return !userSettingsDialogOpen(); }));
    ASSERT_TRUE(waitUntil([&] { return shell.window.findChildren<TarvexDialogRoute*>().isEmpty(); }));

    // Wherever the focus stands (a dialog's close once handed it down the chain to the title
    // bar's Minimize), the held key is push to talk only.
    GlyphButton* minimize = nullptr;
    for (GlyphButton* button : shell.app->titleBar()->findChildren<GlyphButton*>())
        if (button->accessibleName() == QLatin1String("Minimize")) minimize = button;
    ASSERT_TRUE(minimize);
    minimize->setFocus(Qt::TabFocusReason);
    QWindow* window = shell.window.windowHandle();
    QTest::keyPress(window, Qt::Key_Space, Qt::ControlModifier);
    // Held, the key repeats; the repeats reach the window as well.
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(40);
        QTest::simulateEvent(window, true, Qt::Key_Space, Qt::ControlModifier, QStringLiteral(" "), true);
    }
    QTest::qWait(600);
    EXPECT_FALSE(shell.window.windowState() & Qt::WindowMinimized) << "the held key minimised the window";
    for (TarvexAvatar* avatar : tile->findChildren<TarvexAvatar*>())
        EXPECT_TRUE(avatar->isVisible()) << "an avatar of the tile is hidden";
    // Every row and outline of the tile painted again, as a speaking or mark change does.
    for (QWidget* child : tile->findChildren<QWidget*>()) child->update();
    QTest::qWait(300);
    const QImage screen = onScreen(tile);
    const QImage fresh = tile->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QTest::keyRelease(window, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !shell.state.pttStateProvider().state().transmitting; }));

    EXPECT_TRUE(failures.seen().isEmpty()) << failures.seen().join('\n').toStdString();
    VoiceParticipantRow* row = tile->participantRows().front();
    const QRect avatar(row->x() + 2, row->y() + 2, 22, 22);
    // The initials' ground, beside the letters.
    const QColor face = fresh.pixelColor(avatar.left() + 3, avatar.center().y());
    const int drawn = pixelsNear(fresh, face, avatar);
    ASSERT_GT(drawn, 120) << "the tile draws no avatar at all";
    EXPECT_GT(pixelsNear(screen, face, avatar), drawn * 9 / 10) << "the avatar is not on screen";
}

}  // namespace voice_tile_paint_test
}  // namespace tarvex
