#pragma once
// A server's icon: its still picture, or its animated one, which shows its first frame and plays
// while hovered (or always, where a view asks) and only while the window has focus. Made while the
// application's picture binding exists, an icon binds itself to it (picture_binding.h).

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "animated_gif_image.h"

namespace tarvex {

class ServerIconImage : public QWidget {
    Q_OBJECT
  public:
    struct Options {
        QString serverId;
        double size = 48;
        bool alwaysAnimate = false;
        QWidget* fallback = nullptr;  // taken over; shown while the server has no icon
        double borderRadius = 12;
    };

    explicit ServerIconImage(Options options, QWidget* parent = nullptr);

    const QString& serverId() const { return _options.serverId; }
    // What the server media holders know; none means no such icon.
    void setStillBytes(std::optional<QByteArray> bytes);
    void setAnimatedBytes(std::optional<QByteArray> bytes);

    bool isHovered() const { return _hovered; }
    bool showsFallback() const;
    AnimatedGifImage* animation() const { return _animation; }
    bool shouldPlay() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuild();

    Options _options;
    std::optional<QByteArray> _stillBytes;
    std::optional<QByteArray> _animatedBytes;
    SharedFrames _still;  // the previous picture stays on screen while a changed one decodes
    QByteArray _stillSource;
    bool _hovered = false;
    QPointer<QWidget> _fallback;
    QPointer<AnimatedGifImage> _animation;
};

}  // namespace tarvex
