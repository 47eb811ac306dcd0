#pragma once
// Screen annotation: the application's own window becomes a transparent sheet over the whole
// desktop (always on top, maximised, out of the taskbar) holding the drawing canvas and a
// floating toolbar, and back. A share of the desktop then carries the marks to the viewers.
// The title bar's toggle starts it; the toolbar's close button and Escape end it.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "annotation_controller.h"

namespace tarvex {

class AnimationController;
class AnnotationCanvas;

// The window-manager steps of the annotation window mode. Each may throw; the sequence stops
// at the failing step.
class AnnotationWindow {
  public:
    virtual ~AnnotationWindow() = default;
    virtual bool isMaximized() = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    // Fully transparent while annotating; otherwise the opaque start-up colour.
    virtual void setTransparent(bool transparent) = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
};

// The real window: Qt's window states and the X11 window manager's skip-taskbar and above
// states. The window must have been made with Qt::WA_TranslucentBackground to turn clear.
std::unique_ptr<AnnotationWindow> makeWidgetAnnotationWindow(QWidget* window);
// Whether a window made now can be see-through: a compositing manager runs on X11 (without one
// a translucent window shows black and hides the desktop a screen share captures).
bool windowsCanBeSeeThrough();

class AnnotationOverlay {
  public:
    // The window used when `show` is given no view, and the setter of the mode flag; the
    // application sets both once its root view exists.
    static void setApplicationWindow(QWidget* window);
    static void setModeFlagSetter(std::function<void(bool)> setter);
    // Tests watch the window steps through their own window.
    static void setWindowFactory(std::function<std::unique_ptr<AnnotationWindow>(QWidget*)> factory);

    static void toggle(QWidget* context);
    static void show(QWidget* context);
    static void hide();

    static bool isOn();
    static AnnotationController* controller();
    static QWidget* layer();
};

// The layer over the whole window: the canvas, the toolbar 16 px below the top, centred, and
// the keys (Escape closes; Ctrl/Meta+Z undoes, with Shift redoes).
class AnnotationOverlayLayer : public QWidget {
    Q_OBJECT
  public:
    AnnotationOverlayLayer(AnnotationController* controller, std::function<void()> close, QWidget* parent);
    AnnotationCanvas* canvas() const { return _canvas; }
    QWidget* toolbar() const { return _toolbar; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();

    QPointer<AnnotationController> _controller;
    std::function<void()> _close;
    AnnotationCanvas* _canvas;
    QWidget* _toolbar;
};

// A 36 x 36 icon button of the toolbar: highlighted when current, at 35 % while disabled.
class AnnotationToolButton : public QWidget {
    Q_OBJECT
  public:
    using Painter = std::function<void(QPainter&, const QRectF&, const QColor&)>;
    AnnotationToolButton(const QString& tooltip, Painter icon, QWidget* parent);

    QString tooltip() const { return _tooltip; }
    void setHighlighted(bool on);
    bool isHighlighted() const { return _highlighted; }
    void setActive(bool enabled);
    bool isActive() const { return _active; }
    QSize sizeHint() const override { return QSize(36, 36); }

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString _tooltip;
    Painter _icon;
    bool _highlighted = false;
    bool _active = true;
    AnimationController* _fade;
};

class AnnotationToolbar : public QWidget {
    Q_OBJECT
  public:
    static constexpr QRgb kSwatches[10] = {0xFFEF4444, 0xFFF59E0B, 0xFFFACC15, 0xFF22C55E, 0xFF06B6D4,
                                           0xFF3B82F6, 0xFF8B5CF6, 0xFFEC4899, 0xFFFFFFFF, 0xFF000000};

    AnnotationToolbar(AnnotationController* controller, std::function<void()> close, QWidget* parent);

    AnnotationToolButton* button(const QString& tooltip) const;
    QWidget* widthSlider() const { return _slider; }
    // The swatch whose ring marks it as the current colour, -1 for none.
    int selectedSwatch() const;
    QWidget* swatch(int index) const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void sync();

    QPointer<AnnotationController> _controller;
    std::function<void()> _close;
    QWidget* _slider;
    QList<QWidget*> _swatches;
};

// The title bar's control that starts and ends annotation; "Annotate" grows in beside the pen
// while the pointer is over it.
class AnnotationToggleButton : public QWidget {
    Q_OBJECT
  public:
    explicit AnnotationToggleButton(int height = 32, QWidget* parent = nullptr);
    bool isLabelShown() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int _height;
    bool _hovered = false;
    AnimationController* _grow;
};

// The 22 x 4 preview of a line style on a style button.
void paintLineStylePreview(QPainter& painter, const QRectF& box, LineStyle style, const QColor& color);

}  // namespace tarvex
