#pragma once
// Small pieces the phone screens share: labels in a type style, the unread pill and a tappable
// row that also answers a long press (a held press or a secondary click).

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>
#include "ui/common/frame/shell_glyph.h"
#include "theme/text_style.h"
#include "theme/theme_ink.h"

class QScrollArea;

namespace tarvex {

struct TarvexTheme;

// Takes every item out of `layout`; its widgets leave their parent at once and are deleted
// after the current event.
void clearPhoneLayout(QLayout* layout);
// A frameless vertical scroll area over a new body widget, which it returns in `body`.
QScrollArea* phoneScrollArea(QWidget* parent, QWidget** body);

// A label in `style` whose text takes `ink` from the theme it is shown in, again at every switch.
QLabel* phoneLabel(const QString& text, const TextStyle& style, const ThemeInk& ink, QWidget* parent);

// The unread count in a pill of the danger colour, "99+" from 100; hidden at 0.
class CountPill : public QLabel {
  public:
    explicit CountPill(int radius, QWidget* parent = nullptr);
    void setCount(int count);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int _radius;
};

// A shell glyph drawn in a square of its own, transparent to the mouse.
class PhoneGlyph : public ShellGlyphView {
  public:
    PhoneGlyph(ShellGlyph glyph, int size, const ThemeInk& ink, QWidget* parent)
        : ShellGlyphView(glyph, size, ink, parent) {}
};

// The line under the chats tab's title: one pixel in the border colour with an accent glint
// that sweeps along it on the shared ambient clock, listened to only while the line is shown.
class HeaderGlintLine : public QWidget {
  public:
    explicit HeaderGlintLine(QWidget* parent);
    double centre() const { return _centre; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    double _centre;
    int _listener = -1;
};

class PhoneRow : public QWidget {
  public:
    explicit PhoneRow(QWidget* parent = nullptr);
    std::function<void()> onTap;
    std::function<void()> onLongPress;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    QTimer _hold;
    bool _pressed = false;
    bool _held = false;
};

}  // namespace tarvex
