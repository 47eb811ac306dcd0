// The full-screen picture viewer reads a picture at the size it is shown: a stranger's 5,700 x
// 5,700 picture is held at the window's size, not its own (124 MiB before), and read again
// larger only when the window grows.

#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <QTemporaryDir>

#include <QTest>
#include <QWidget>
#include <memory>

#include "theme/tarvex_theme.h"
#include "ui/chat/panes/media_viewer.h"
#include "wait_for.h"

namespace tarvex {
namespace media_viewer_test {

using testing::waitUntil;

TEST(MediaViewer, TheFullScreenViewerHoldsAHugePictureAtTheSizeShown) {
    auto window = std::make_unique<QWidget>();
    window->resize(1000, 700);
    TarvexTheme::install(window.get(), TarvexTheme::dark());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTemporaryDir dir;
    const QString huge = dir.filePath("huge.png");
    {
        QImage picture(5700, 5700, QImage::Format_RGB32);
        picture.fill(QColor(0x20, 0x80, 0xE0));
        ASSERT_TRUE(picture.save(huge));
    }
    QPointer<FullscreenImageView> view = FullscreenImageView::show(window.get(), huge, false);
    ASSERT_TRUE(waitUntil([&] { return !view->image().isNull(); }, 20000));
    // The window is 1000 x 700 with a 48 px margin: a square picture fits 604 px tall.
    const double dpr = view->devicePixelRatioF();
    EXPECT_LE(view->image().width(), int(604 * dpr));
    EXPECT_LE(view->image().height(), int(604 * dpr));
    EXPECT_GE(view->image().height(), int(600 * dpr));
    const QImage shown = view->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(0x20, 0x80, 0xE0));

    // A taller window reads it again for the larger area, still not at its own size.
    window->resize(1200, 1000);
    ASSERT_TRUE(waitUntil([&] { return view->image().height() >= int(900 * dpr); }, 20000));
    EXPECT_LE(view->image().height(), int(904 * dpr));
    view->close();

    // A picture smaller than the window keeps its own pixels.
    const QString small = dir.filePath("small.png");
    ASSERT_TRUE(QImage(120, 80, QImage::Format_RGB32).save(small));
    view = FullscreenImageView::show(window.get(), small, false);
    ASSERT_TRUE(waitUntil([&] { return !view->image().isNull(); }, 20000));
    EXPECT_EQ(view->image().size(), QSize(120, 80));
}

}  // namespace media_viewer_test
}  // namespace tarvex
