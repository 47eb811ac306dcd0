// What painting a 720p60 share costs the window, on the viewer's side and on the sharer's. The
// window stands in for the shell's: two side columns of labels, a dark stage with the video view
// in the middle, and the ambient glow laid over all of it as the shell lays it. Frames of 1280 x
// 720 come at 60 a second from a thread of their own through the process's texture registry, as
// the engine publishes them. The viewer's window shows the share large; the sharer's shows its
// own share large and in the small corner preview, both as the share views show the user's own
// share. Each figure is the user-interface thread's CPU over the stretch, beside a plain Qt widget
// of the same size that paints every frame into the same box in the same run, and as a ratio to it.
//
//   video_paint_bench [--seconds N]    (QT_QPA_PLATFORM=offscreen unless set; xcb with DISPLAY)

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "await_task.h"
#include "binding/video/rtc_video_renderer.h"
#include "binding/video/rtc_video_view.h"
#include "event_loop_usage.h"
#include "tarvex/media/engine_channels.h"
#include "tarvex/media/video_frames.h"
#include "ui/animations/ambient_background.h"

namespace {

using namespace tarvex;
using namespace tarvex::media;

int argument(const QStringList& arguments, const QString& name, int fallback) {
    const int at = int(arguments.indexOf(name));
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
}

// Publishes frames of 1280 x 720 to one texture at 60 a second while it lives.
class FrameSource {
  public:
    explicit FrameSource(qint64 texture) : _texture(texture) {
        for (int i = 0; i < 2; ++i) {
            _frames[i] = QImage(1280, 720, QImage::Format_RGB32);
            _frames[i].fill(i ? qRgb(40, 60, 200) : qRgb(200, 60, 40));
        }
        _thread = std::thread([this] {
            auto next = std::chrono::steady_clock::now();
            for (int n = 0; !_stop; ++n) {
                VideoFrames::instance().publish(_texture, _frames[n % 2]);
                next += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~FrameSource() {
        _stop = true;
        _thread.join();
    }

  private:
    qint64 _texture;
    QImage _frames[2];
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// A renderer bound to `texture` with a 16:9 video, over an engine that answers only that.
struct BoundRenderer {
    EngineChannels channels;
    RTCVideoRenderer renderer;
    explicit BoundRenderer(qint64 texture)
        : renderer(
              [texture](QString method, QVariant) -> QCoro::Task<QVariant> {
                  if (method == QLatin1String("createVideoRenderer"))
                      co_return QVariantMap{{QStringLiteral("textureId"), texture}};
                  co_return QVariant();
              },
              channels) {
        testing::awaitTask(renderer.initialize());
        renderer.setSrcObject(RendererStream{QStringLiteral("share"), QStringLiteral("remote")});
        channels.postEvent(QStringLiteral("MediaEngine/Texture") + QString::number(texture),
                           {{QStringLiteral("event"), QStringLiteral("didTextureChangeVideoSize")},
                            {QStringLiteral("width"), 1280},
                            {QStringLiteral("height"), 720}});
        bench::runEventLoopFor(100);
    }
};

QWidget* column(QWidget* parent) {
    auto* side = new QWidget(parent);
    side->setFixedWidth(240);
    auto* rows = new QVBoxLayout(side);
    for (int i = 0; i < 24; ++i) rows->addWidget(new QLabel(QStringLiteral("# channel-%1").arg(i), side));
    return side;
}

// The shell-like window: the stage's video large, and for the sharer its own share in the corner.
struct ShareWindow {
    QWidget window;
    explicit ShareWindow(RTCVideoRenderer* renderer, bool sharer) {
        window.resize(1280, 800);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(column(&window));
        auto* stage = new QWidget(&window);
        stage->setAutoFillBackground(true);
        QPalette dark = stage->palette();
        dark.setColor(QPalette::Window, Qt::black);
        stage->setPalette(dark);
        auto* stack = new QVBoxLayout(stage);
        stack->setContentsMargins(0, 0, 0, 0);
        auto* view = new RTCVideoView(renderer, VideoObjectFit::Contain, false, stage);
        if (sharer) view->setMaxFramesPerSecond(RTCVideoView::kOwnSharePreviewFps);
        stack->addWidget(view, 1);
        if (sharer) {
            auto* pip = new RTCVideoView(renderer, VideoObjectFit::Cover, false, stage);
            pip->setMaxFramesPerSecond(RTCVideoView::kOwnSharePreviewFps);
            pip->setGeometry(12, 12, 160, 90);
        }
        row->addWidget(stage, 1);
        row->addWidget(column(&window));
        new AmbientBackground(&window, QColor(0x63, 0x66, 0xF1), QColor(0x63, 0x66, 0xF1), 0.04);
        window.show();
    }
};

// The plain widget: paints the texture's newest frame into the same box at every frame.
class PlainVideo : public QWidget {
  public:
    explicit PlainVideo(qint64 texture) : _texture(texture) {
        resize(1280, 800);
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&VideoFrames::instance(), &VideoFrames::frameArrived, this, [this](qint64 id) {
            if (id == _texture) update();
        });
        show();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const QImage frame = VideoFrames::instance().latest(_texture);
        if (!frame.isNull())
            p.drawImage(RTCVideoView::videoBox(QSizeF(800, 800), 16.0 / 9, VideoObjectFit::Contain)
                            .translated(240, 0),
                        frame);
    }

  private:
    qint64 _texture;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int seconds = argument(app.arguments(), QStringLiteral("--seconds"), 20);
    const qint64 texture = VideoFrames::instance().allocate();
    BoundRenderer bound(texture);

    const auto measure = [&](auto makeWindow) {
        auto window = makeWindow();
        FrameSource source(texture);
        bench::runEventLoopFor(1000);
        return bench::measureEventLoop(seconds);
    };
    const bench::EventLoopUsage plain = measure([&] { return std::make_unique<PlainVideo>(texture); });
    const bench::EventLoopUsage viewer =
        measure([&] { return std::make_unique<ShareWindow>(&bound.renderer, false); });
    const bench::EventLoopUsage sharer =
        measure([&] { return std::make_unique<ShareWindow>(&bound.renderer, true); });

    const double floor = std::max(plain.threadPercent, 0.001);
    std::printf("a 720p60 share painted over %d s (user-interface thread, %% of one core)\n", seconds);
    std::printf("  plain widget, every frame   %6.2f %%\n", plain.threadPercent);
    std::printf("  viewer's window             %6.2f %%  ratio to plain %.2f\n", viewer.threadPercent,
                viewer.threadPercent / floor);
    std::printf("  sharer's window (own share) %6.2f %%  ratio to plain %.2f\n", sharer.threadPercent,
                sharer.threadPercent / floor);
    VideoFrames::instance().release(texture);
    return 0;
}
