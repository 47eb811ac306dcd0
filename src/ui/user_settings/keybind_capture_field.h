#pragma once
// Records a key combination: a tap arms it, the next key press (other than a modifier alone)
// becomes the binding handed to the owner, Escape or losing focus disarms it. While armed the
// application's shortcuts and the voice hotkeys stand still, so the combination does not fire.

#include <QWidget>
#include <functional>

namespace tarvex {

template <typename T>
class SettableValue;

class KeybindCaptureField : public QWidget {
    Q_OBJECT
  public:
    KeybindCaptureField(QString binding, std::function<void(const QString&)> onCaptured,
                        QString semanticLabel, SettableValue<bool>& captureActive, QWidget* parent = nullptr);
    ~KeybindCaptureField() override;

    void setBinding(const QString& binding);
    QString binding() const { return _binding; }
    bool isCapturing() const { return _capturing; }
    // The readable binding, "Not set", or the capture prompt.
    QString shownText() const;
    void arm();
    void disarm();

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    QString _binding;
    std::function<void(const QString&)> _onCaptured;
    SettableValue<bool>& _captureActive;
    bool _capturing = false;
};

}  // namespace tarvex
