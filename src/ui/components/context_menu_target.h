#pragma once
// Gives a view its menu: a secondary click, a long press, the context-menu key or Shift+F10
// while focus is inside it calls the owner's opener with an anchor in overlay coordinates.

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tarvex {

class ContextMenuTarget : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kLongPressMs = 500;

    struct Options {
        std::function<void(QPoint)> onOpen;  // anchor in overlay coordinates
        QString label;                       // names the action for assistive technology
        bool enabled = true;
    };

    ContextMenuTarget(QWidget* child, Options options, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    QString label() const { return _options.label; }
    void setEnabled(bool enabled);
    bool isMenuEnabled() const { return _options.enabled; }
    // Opens with the anchor at the view's bottom-left corner (keyboard and assistive use).
    void openAtView();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void watch(QWidget* widget);
    bool handleKey(QKeyEvent* event);
    void open(const QPoint& globalPos);

    QWidget* _child;
    Options _options;
    QTimer _longPress;
    QPoint _pressGlobal;
    QPointer<QObject> _pressTarget;
    bool _longPressFired = false;
};

}  // namespace tarvex
