#pragma once
// The frameless window's own 32-pixel title bar: the product name, a drag area that moves the
// window, the zoom chip, the screen-annotation toggle, and the minimise, maximise/restore and close buttons.
// Close asks the window to close, which the window listener turns into hiding to the tray or quitting.

#include <QWidget>

namespace tarvex {

class AnnotationToggleButton;
class GlyphButton;

// Shows the whole-window zoom while it is not 100 %; a click asks for a reset.
class ZoomIndicator : public QWidget {
    Q_OBJECT
  public:
    explicit ZoomIndicator(QWidget* parent = nullptr);
    void setScale(double scale);
    QString labelText() const;
    bool isChipShown() const;
    QSize sizeHint() const override;

  signals:
    void resetRequested();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QRectF chipRect() const;

    double _scale = 1.0;
};

class WindowTitleBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 32;

    explicit WindowTitleBar(QWidget* parent = nullptr);

    ZoomIndicator* zoomIndicator() const { return _zoom; }
    AnnotationToggleButton* annotationToggle() const { return _annotate; }
    GlyphButton* minimizeButton() const { return _minimize; }
    GlyphButton* maximizeButton() const { return _maximize; }
    GlyphButton* closeButton() const { return _close; }
    // Follows the window's maximised state (also when it changes by other means).
    void syncMaximized();
    // The start-up reveal: the title's and the window controls' opacity.
    void setReveal(double title, double controls);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent*) override;

  private:
    ZoomIndicator* _zoom;
    AnnotationToggleButton* _annotate;
    GlyphButton* _minimize;
    GlyphButton* _maximize;
    GlyphButton* _close;
    QWidget* _watched = nullptr;
};

}  // namespace tarvex
