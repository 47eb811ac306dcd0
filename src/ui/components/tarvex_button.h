#pragma once
// The kit's text button in four colour schemes. A busy button (long work under way) shows a
// small spinner in place of its icon, reads its busy label and takes no presses until it is idle
// again; a disabled one (`setEnabled(false)`) takes none either.

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

#include "kit_icon.h"

namespace tarvex {

class ColorTransition;
class PressAnimation;
class TarvexFocusRing;
class TarvexSpinner;

enum class TarvexButtonVariant { filled, ghost, outline, danger };

struct TarvexTheme;

// What a kit button shows, for views that paint buttons without a widget (the rows of a long
// list) as well as for the button itself.
struct ButtonFace {
    QString label;
    std::optional<KitIcon> icon;
    bool iconSlot = false;  // room for the icon (or a busy button's spinner) before the label
    QColor fill;
    QColor border;
    QColor foreground;
    double opacity = 1;  // the whole face; a disabled button is faded
    double radius = 0;   // logical pixels, before the window zoom
};

QColor buttonForeground(TarvexButtonVariant variant, bool destructive, const TarvexTheme& theme);
QColor buttonRestFill(TarvexButtonVariant variant, const TarvexTheme& theme);
// A button of `variant` at rest: not hovered, not pressed, faded when it takes no presses.
ButtonFace restingButtonFace(TarvexButtonVariant variant, const TarvexTheme& theme, const QString& label,
                             std::optional<KitIcon> icon, bool enabled);
// The height of a one-line button, compact or not.
double buttonFaceHeight(bool compact);
// Paints `face` into `box` the way the button paints itself.
void paintButtonFace(QPainter& painter, const QRectF& box, const ButtonFace& face);

class TarvexButton : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFillMs = 150;
    static constexpr double kDisabledOpacity = 0.4;

    // No `onPress` makes the button disabled.
    TarvexButton(const QString& label, TarvexButtonVariant variant, std::function<void()> onPress = {},
                 QWidget* parent = nullptr);

    void setOnPress(std::function<void()> onPress);
    void setLabel(const QString& label);
    void setIcon(std::optional<KitIcon> icon);
    std::optional<KitIcon> icon() const { return _icon; }
    void setExpand(bool expand);
    void setCompact(bool compact);
    // A destructive ghost or outline button draws in the danger colour.
    void setDestructive(bool destructive);
    // A quiet ghost button draws in the secondary text colour (an action that is there but idle).
    void setQuiet(bool quiet);
    // Busy: the label becomes `busyLabel` (unchanged when empty) and the spinner turns; idle
    // again: the label it had before.
    void setBusy(bool busy, const QString& busyLabel = {});

    QString label() const { return _label; }
    TarvexButtonVariant variant() const { return _variant; }
    bool isInteractive() const { return static_cast<bool>(_onPress) && !_busy && isEnabled(); }
    bool isBusy() const { return _busy; }
    TarvexSpinner* spinner() const { return _spinner; }
    bool isHovered() const { return _hovered; }
    double currentScale() const;
    double currentOpacity() const;
    QColor currentFill() const;
    QColor foreground() const;
    TarvexFocusRing* focusRing() const { return _ring; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QColor restFill() const;
    QColor hoverFill() const;
    void sync();
    void press();
    void releasePress();
    bool hasIconSlot() const { return _icon.has_value() || _busy; }
    // The icon's (or the spinner's) box, for the current label.
    QRectF iconBox() const;
    void placeSpinner();

    QString _label;
    TarvexButtonVariant _variant;
    std::function<void()> _onPress;
    std::optional<KitIcon> _icon;
    bool _expand = false;
    bool _compact = false;
    bool _destructive = false;
    bool _quiet = false;
    bool _busy = false;
    QString _idleLabel;
    TarvexSpinner* _spinner = nullptr;
    bool _hovered = false;
    bool _pressed = false;
    PressAnimation* _press;
    ColorTransition* _fill;
    ColorTransition* _border;
    TarvexFocusRing* _ring;
};

// A dialog's actions while its long work runs: `dismiss` (its Cancel) is off and `action` busy,
// reading `busyLabel`; both as they were once idle.
void setDialogBusy(TarvexButton* dismiss, TarvexButton* action, bool busy, const QString& busyLabel);

}  // namespace tarvex
