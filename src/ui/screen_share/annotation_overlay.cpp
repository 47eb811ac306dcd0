/*
 * Puts a drawing layer with a toolbar over a top-level window and switches that window into and
 * out of its annotation mode. One process-wide state holds the current layer, its controller and
 * the window wrapper; show() fills it and hide() empties it, so at most one overlay is on at a
 * time. Toolbar input goes to the controller, whose changed() signal runs sync(), and sync()
 * pushes the model back into the buttons, slider and swatches. The widgets therefore do not set
 * their own selection. Escape, the Close button and the toggle button all end in hide().
 */
#include "annotation_overlay.h"

#include <QDebug>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>

#include "annotation_canvas.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/animation_controller.h"
#include "ui/components/kit_icon.h"
#include "ui/components/tarvex_tooltip.h"

namespace tarvex {

namespace {

const QColor kIconColor(0xE6, 0xE6, 0xE6);

// The layer and controller are owned by the root widget, so they are tracked with QPointer and
// read as null if that window is destroyed first. The window wrapper is owned here and lives from
// show() to hide().
struct OverlayState {
    QPointer<AnnotationOverlayLayer> entry;
    QPointer<AnnotationController> controller;
    // Set on entry and read on exit. It is optional so that "not known" differs from "was not
    // maximized".
    std::optional<bool> wasMaximized;
    std::unique_ptr<AnnotationWindow> window;
    QPointer<QWidget> applicationWindow;
    std::function<void(bool)> setModeFlag;
    std::function<std::unique_ptr<AnnotationWindow>(QWidget*)> windowFactory;
};

OverlayState& overlay() {
    static OverlayState state;
    return state;
}

// Reports the mode through the installed setter. A missing setter or a std::exception from it is
// only logged, so show() and hide() still run to their end.
void setAnnotationMode(bool on) {
    OverlayState& s = overlay();
    if (!s.setModeFlag) {
        qDebug().noquote() << "[annotation] navigator context missing; mode flag not set";
        return;
    }
    try {
        s.setModeFlag(on);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[annotation] could not set mode=%1: %2")
                                  .arg(on ? QStringLiteral("true") : QStringLiteral("false"),
                                       QString::fromUtf8(e.what()));
    }
}

void enterWindowMode() {
    OverlayState& s = overlay();
    if (!s.window) return;
    try {
        // Has to be read before maximize() below, because exitWindowMode() uses it to decide
        // whether the window goes back to its smaller size.
        s.wasMaximized = s.window->isMaximized();
        s.window->setSkipTaskbar(true);
        s.window->setTransparent(true);
        s.window->setAlwaysOnTop(true);
        if (!*s.wasMaximized) s.window->maximize();
    } catch (const std::exception& e) {
        qDebug().noquote() << "[annotation] enter failed:" << e.what();
    }
}

// Undoes enterWindowMode() and needs s.window, so hide() calls it before resetting the wrapper. A
// throw skips the remaining steps and is logged.
void exitWindowMode() {
    OverlayState& s = overlay();
    if (!s.window) return;
    try {
        s.window->setTransparent(false);
        s.window->setSkipTaskbar(false);
        s.window->setAlwaysOnTop(false);
        // An empty optional does not equal false, so the window is shrunk only when it is known to
        // have been unmaximized before.
        if (s.wasMaximized == false) s.window->unmaximize();
    } catch (const std::exception& e) {
        qDebug().noquote() << "[annotation] exit failed:" << e.what();
    }
}

// --- icons -----------------------------------------------------------------------------------

QPen iconPen(const QColor& color, const QRectF& box) {
    // One twelfth of the box, but at least 1.5: an 18-pixel box gives 1.5 and a 24-pixel box gives
    // 2.
    return QPen(color, std::max(1.5, box.width() / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The icon painters place their points as fractions of the box, so they scale with it, and wrap
// their work in save() and restore() so the caller's pen and hints survive.
void paintPenIcon(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(iconPen(color, box));
    const double w = box.width(), h = box.height();
    const QPointF o = box.topLeft();
    QPainterPath body;
    body.moveTo(o + QPointF(w * 0.2, h * 0.8));
    body.lineTo(o + QPointF(w * 0.25, h * 0.6));
    body.lineTo(o + QPointF(w * 0.7, h * 0.15));
    body.lineTo(o + QPointF(w * 0.85, h * 0.3));
    body.lineTo(o + QPointF(w * 0.4, h * 0.75));
    body.closeSubpath();
    p.drawPath(body);
    p.drawLine(o + QPointF(w * 0.6, h * 0.25), o + QPointF(w * 0.75, h * 0.4));
    p.restore();
}

void paintLineIcon(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(iconPen(color, box));
    p.drawLine(box.topLeft() + QPointF(box.width() * 0.2, box.height() * 0.8),
               box.topLeft() + QPointF(box.width() * 0.8, box.height() * 0.2));
    p.restore();
}

void paintArrowIcon(QPainter& p, const QRectF& box, const QColor& color) {
    // Draws the shaft with the line icon, which ends at (0.8, 0.2) of the box. The tip below uses
    // the same fractions, so the two must change together.
    paintLineIcon(p, box, color);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(iconPen(color, box));
    const QPointF tip = box.topLeft() + QPointF(box.width() * 0.8, box.height() * 0.2);
    p.drawLine(tip, tip + QPointF(-box.width() * 0.35, 0));
    p.drawLine(tip, tip + QPointF(0, box.height() * 0.35));
    p.restore();
}

void paintEraserIcon(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(iconPen(color, box));
    const double w = box.width(), h = box.height();
    const QPointF o = box.topLeft();
    QPainterPath shape;
    shape.moveTo(o + QPointF(w * 0.15, h * 0.6));
    shape.lineTo(o + QPointF(w * 0.55, h * 0.2));
    shape.lineTo(o + QPointF(w * 0.85, h * 0.5));
    shape.lineTo(o + QPointF(w * 0.5, h * 0.85));
    shape.lineTo(o + QPointF(w * 0.35, h * 0.85));
    shape.closeSubpath();
    p.drawPath(shape);
    p.drawLine(o + QPointF(w * 0.35, h * 0.4), o + QPointF(w * 0.65, h * 0.7));
    p.drawLine(o + QPointF(w * 0.35, h * 0.85), o + QPointF(w * 0.9, h * 0.85));
    p.restore();
}

void paintTurnIcon(QPainter& p, const QRectF& box, const QColor& color, bool mirrored) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (mirrored) {
        // Flips around the vertical line through the middle of the box: move the centre to the
        // origin, negate x, move back. This lets undo and redo share one set of points.
        p.translate(box.center());
        p.scale(-1, 1);
        p.translate(-box.center());
    }
    p.setPen(iconPen(color, box));
    const double w = box.width(), h = box.height();
    const QPointF o = box.topLeft();
    QPainterPath path;
    path.moveTo(o + QPointF(w * 0.25, h * 0.4));
    path.lineTo(o + QPointF(w * 0.6, h * 0.4));
    path.cubicTo(o + QPointF(w * 0.95, h * 0.4), o + QPointF(w * 0.95, h * 0.85),
                 o + QPointF(w * 0.6, h * 0.85));
    path.lineTo(o + QPointF(w * 0.4, h * 0.85));
    p.drawPath(path);
    p.drawLine(o + QPointF(w * 0.25, h * 0.4), o + QPointF(w * 0.42, h * 0.23));
    p.drawLine(o + QPointF(w * 0.25, h * 0.4), o + QPointF(w * 0.42, h * 0.57));
    p.restore();
}

// Builds a painter that ignores the colour passed to it and reads the controller's colour at paint
// time. The button must therefore be repainted when the colour changes, which sync() does; without
// a controller the initial colour is used.
AnnotationToolButton::Painter styleIcon(LineStyle style, const QPointer<AnnotationController>& controller) {
    return [style, controller](QPainter& p, const QRectF& box, const QColor&) {
        const QColor color =
            QColor::fromRgba(controller ? controller->color() : AnnotationController::kInitialColor);
        // The preview is wider than the icon box it is centred on. With the button's box at (9, 9)
        // and 18 pixels square, the centre is (18, 18) and the preview spans x 7 to 29 and y 16 to
        // 20.
        const QRectF preview(box.center() - QPointF(11, 2), QSizeF(22, 4));
        paintLineStylePreview(p, preview, style, color);
    };
}

// --- the width slider and the swatches ---------------------------------------------------------

class WidthSlider : public QWidget {
  public:
    static constexpr double kMin = 1;
    static constexpr double kMax = 24;

    WidthSlider(std::function<void(double)> onChange, QWidget* parent)
        : QWidget(parent), _onChange(std::move(onChange)) {
        setObjectName(QStringLiteral("annotationWidthSlider"));
        setFixedSize(110, 36);
        setCursor(Qt::PointingHandCursor);
    }
    // Takes the value from the model and repaints without calling _onChange, so a sync() caused by
    // a drag does not start another change.
    void set(double value, const QColor& color) {
        _value = value;
        _color = color;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double x = thumbX();
        const double y = height() / 2.0;
        p.setPen(QPen(QColor(255, 255, 255, 60), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(kInset, y), QPointF(width() - kInset, y));
        p.setPen(QPen(_color, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(kInset, y), QPointF(x, y));
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(QPointF(x, y), 7, 7);
    }
    void mousePressEvent(QMouseEvent* event) override { take(event->position().x()); }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Moves count only while a button is held, so hovering does not change the width.
        if (event->buttons() != Qt::NoButton) take(event->position().x());
    }

  private:
    // Room at both ends of the track, so that the thumb of radius 7 is not cut off at the
    // extremes.
    static constexpr double kInset = 8;
    double thumbX() const {
        const double span = width() - 2 * kInset;
        // Maps the value to a pixel, clamped for drawing only, since the controller accepts widths
        // outside the range. At 110 pixels wide the span is 94, so a width of 4 lands at 8 + 94 *
        // 3 / 23, about 20.3.
        return kInset + span * (std::clamp(_value, kMin, kMax) - kMin) / (kMax - kMin);
    }
    // The inverse of thumbX(): x 55 gives t 0.5 and a width of 12.5. Positions beyond the track
    // stop at 1 or 24. _value is not touched here; it comes back through the model and set().
    void take(double x) {
        const double span = width() - 2 * kInset;
        const double t = std::clamp((x - kInset) / span, 0.0, 1.0);
        _onChange(kMin + t * (kMax - kMin));
    }

    std::function<void(double)> _onChange;
    double _value = 4;
    QColor _color;
};

class ColorSwatch : public QWidget {
  public:
    ColorSwatch(QRgb color, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), _color(color), _onTap(std::move(onTap)) {
        setFixedSize(26, 36);
        setCursor(Qt::PointingHandCursor);
        // The mask drops the alpha byte and the padding keeps six digits, so 0xFFF44336 is shown
        // as #f44336.
        new TarvexTooltip(this, QStringLiteral("#%1").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0')));
    }
    void setSelected(bool on) {
        if (on == _selected) return;
        _selected = on;
        update();
    }
    bool isSelected() const { return _selected; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = rect().center() + QPointF(0.5, 0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(_color));
        p.drawEllipse(c, 11, 11);
        const double ring = _selected ? 2.5 : 1.0;
        p.setPen(QPen(_selected ? QColor(Qt::white) : QColor(255, 255, 255, 102), ring));
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its outline, so the radius shrinks by half the ring width. Both the
        // 1.0 and the 2.5 ring then end at radius 11, flush with the disc.
        p.drawEllipse(c, 11 - ring / 2, 11 - ring / 2);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Fires on release inside the widget, so a press can be cancelled by dragging off before
        // letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) _onTap();
    }

  private:
    QRgb _color;
    std::function<void()> _onTap;
    bool _selected = false;
};

class Divider : public QWidget {
  public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(9, 36); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(4, 8, 1, 20), QColor(255, 255, 255, 40));
    }
};

}  // namespace

// --- the overlay -------------------------------------------------------------------------------

void AnnotationOverlay::setApplicationWindow(QWidget* window) {
    // The fallback root for show() when it is called without a context widget.
    overlay().applicationWindow = window;
}

void AnnotationOverlay::setModeFlagSetter(std::function<void(bool)> setter) {
    overlay().setModeFlag = std::move(setter);
}

void AnnotationOverlay::setWindowFactory(std::function<std::unique_ptr<AnnotationWindow>(QWidget*)> factory) {
    overlay().windowFactory = std::move(factory);
}

bool AnnotationOverlay::isOn() {
    // Also turns false if the layer is destroyed together with its window, because entry is a
    // QPointer.
    return overlay().entry != nullptr;
}

AnnotationController* AnnotationOverlay::controller() {
    return overlay().controller;
}

QWidget* AnnotationOverlay::layer() {
    return overlay().entry;
}

void AnnotationOverlay::toggle(QWidget* context) {
    if (isOn())
        hide();
    else
        show(context);
}

// Does nothing when an overlay is already on or no root window can be found. The layer covers the
// whole top-level window of the context, not just the widget passed in.
void AnnotationOverlay::show(QWidget* context) {
    OverlayState& s = overlay();
    if (s.entry) return;
    QWidget* root = context ? context->window() : s.applicationWindow.data();
    if (!root) return;
    // The controller and the layer are both children of root, which deletes them if it goes away
    // before hide() is called.
    auto* controller = new AnnotationController(root);
    s.controller = controller;
    s.entry = new AnnotationOverlayLayer(
        controller, [] { AnnotationOverlay::hide(); }, root);
    s.entry->show();
    s.entry->raise();
    // The wrapper has to exist before enterWindowMode(), which returns at once without one. An
    // installed factory takes precedence over the default widget-based wrapper.
    s.window = s.windowFactory ? s.windowFactory(root) : makeWidgetAnnotationWindow(root);
    enterWindowMode();
    setAnnotationMode(true);
}

// Takes the overlay down in the order layer, controller, window mode, flag. With nothing on, the
// first three steps are skipped and only the mode flag is set to false again.
void AnnotationOverlay::hide() {
    OverlayState& s = overlay();
    if (s.entry) {
        // The layer may be in the middle of its own key or click handler.
        s.entry->hide();
        s.entry->deleteLater();
        // Cleared at once although the object lives until the event loop deletes it, so isOn() is
        // already false and a new show() can build a fresh layer.
        s.entry = nullptr;
    }
    if (s.controller) {
        // Listeners are cut before the deferred delete, so the old toolbar no longer reacts to
        // this controller in the meantime.
        s.controller->dispose();
        s.controller->deleteLater();
        s.controller = nullptr;
    }
    exitWindowMode();
    s.window.reset();
    setAnnotationMode(false);
}

// --- the layer -----------------------------------------------------------------------------------

AnnotationOverlayLayer::AnnotationOverlayLayer(AnnotationController* controller, std::function<void()> close,
                                               QWidget* parent)
    : QWidget(parent), _controller(controller), _close(std::move(close)) {
    setObjectName(QStringLiteral("annotationLayer"));
    setFocusPolicy(Qt::ClickFocus);  // takes focus, but focus traversal skips it
    // The canvas is created before the toolbar, so the toolbar stacks above it and gets the clicks
    // that fall on it.
    _canvas = new AnnotationCanvas(controller, this);
    _toolbar = new AnnotationToolbar(controller, _close, this);
    // A child widget is not resized with its parent by itself, so the layer watches the parent's
    // resize events. The parent must not be null here.
    parent->installEventFilter(this);
    // Comes last because the geometry change leads to resizeEvent(), which uses both children.
    place();
}

bool AnnotationOverlayLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    // The event is only observed: the base implementation does not consume it, so the parent still
    // handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void AnnotationOverlayLayer::place() {
    if (parentWidget()) setGeometry(parentWidget()->rect());
}

void AnnotationOverlayLayer::resizeEvent(QResizeEvent*) {
    _canvas->setGeometry(rect());
    // The toolbar takes its preferred size first, because the centring below uses its width. A
    // 700-pixel toolbar in a 1000-pixel layer starts at x 150.
    _toolbar->adjustSize();
    _toolbar->move((width() - _toolbar->width()) / 2, 16);
    _toolbar->raise();
}

void AnnotationOverlayLayer::showEvent(QShowEvent*) {
    setFocus(Qt::OtherFocusReason);
    // The window mode re-creates the native window; ask again after the first frame.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void AnnotationOverlayLayer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // hide() runs inside this call and only schedules the layer's deletion, so returning
        // through this handler is still valid.
        if (_close) _close();
        return;
    }
    if (event->key() == Qt::Key_Z) {
        const Qt::KeyboardModifiers m = event->modifiers();
        // Accepts Meta+Z, or Ctrl+Z without Alt. Qt reports Command as ControlModifier on macOS,
        // and Windows reports AltGr as Ctrl plus Alt, so the Alt test keeps AltGr+Z from undoing.
        if ((m & Qt::MetaModifier) || ((m & Qt::ControlModifier) && !(m & Qt::AltModifier))) {
            // Accepted even if the controller is gone, so the shortcut does not travel on to the
            // parent widgets.
            event->accept();
            if (_controller) {
                if (m & Qt::ShiftModifier)
                    _controller->redo();
                else
                    _controller->undo();
            }
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// --- the toolbar ---------------------------------------------------------------------------------

AnnotationToolButton::AnnotationToolButton(const QString& tooltip, Painter icon, QWidget* parent)
    : QWidget(parent), _tooltip(tooltip), _icon(std::move(icon)), _fade(new AnimationController(150, this)) {
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(tooltip);
    new TarvexTooltip(this, tooltip);
    // Starts fully visible, and is set before the connection below so that only later changes of
    // the fade ask for a repaint.
    _fade->setValue(1.0);
    connect(_fade, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
}

void AnnotationToolButton::setHighlighted(bool on) {
    if (on == _highlighted) return;
    _highlighted = on;
    update();
}

// Fades the button and makes mouseReleaseEvent() ignore clicks. This is separate from QWidget's
// own enabled state, which is left alone.
void AnnotationToolButton::setActive(bool enabled) {
    if (enabled == _active) return;
    _active = enabled;
    if (enabled)
        _fade->forward();
    else
        _fade->reverse();
}

void AnnotationToolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the fade from 0..1 to an opacity of 0.35..1, so an inactive button is dimmed but stays
    // visible. The highlight and the icon are both affected.
    p.setOpacity(0.35 + 0.65 * _fade->value());
    if (_highlighted) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 51));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    }
    if (_icon) _icon(p, QRectF(9, 9, 18, 18), kIconColor);
}

void AnnotationToolButton::mouseReleaseEvent(QMouseEvent* event) {
    if (_active && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

// Builds the row from left to right and wires each control to the controller. The tooltip texts
// double as keys: sync() finds buttons by them, so a text changed here must be changed there too,
// or that button silently stops updating.
AnnotationToolbar::AnnotationToolbar(AnnotationController* controller, std::function<void()> close,
                                     QWidget* parent)
    : QWidget(parent), _controller(controller), _close(std::move(close)) {
    setObjectName(QStringLiteral("annotationToolbar"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(2);
    // The lambdas hold this guarded pointer instead of the raw one, so a click after the
    // controller is deleted does nothing.
    const QPointer<AnnotationController> model(controller);
    const auto addButton = [this, row](const QString& tooltip, AnnotationToolButton::Painter icon,
                                       std::function<void()> tap) {
        auto* b = new AnnotationToolButton(tooltip, std::move(icon), this);
        connect(b, &AnnotationToolButton::clicked, this, std::move(tap));
        row->addWidget(b);
        return b;
    };
    const std::pair<QString, AnnotationTool> tools[] = {
        {QStringLiteral("Freehand"), AnnotationTool::freehand},
        {QStringLiteral("Line"), AnnotationTool::line},
        {QStringLiteral("Arrow"), AnnotationTool::arrow},
        {QStringLiteral("Eraser"), AnnotationTool::eraser}};
    // Matched to tools by index, so both arrays need the same order and length as the loop below.
    const AnnotationToolButton::Painter toolIcons[] = {paintPenIcon, paintLineIcon, paintArrowIcon,
                                                       paintEraserIcon};
    for (int i = 0; i < 4; ++i) {
        const AnnotationTool tool = tools[i].second;
        addButton(tools[i].first, toolIcons[i], [model, tool] {
            if (model) model->setTool(tool);
        });
    }
    row->addWidget(new Divider(this));
    const std::pair<QString, LineStyle> styles[] = {{QStringLiteral("Solid"), LineStyle::solid},
                                                    {QStringLiteral("Dashed"), LineStyle::dashed},
                                                    {QStringLiteral("Dotted"), LineStyle::dotted}};
    for (const auto& [name, style] : styles) {
        // The init capture copies the loop's value into the lambda, which outlives the loop.
        addButton(name, styleIcon(style, model), [model, style = style] {
            if (model) model->setStyle(style);
        });
    }
    row->addWidget(new Divider(this));
    _slider = new WidthSlider(
        [model](double width) {
            if (model) model->setWidth(width);
        },
        this);
    row->addWidget(_slider);
    row->addWidget(new Divider(this));
    for (QRgb color : kSwatches) {
        auto* swatch = new ColorSwatch(
            color,
            [model, color] {
                if (model) model->setColor(color);
            },
            this);
        // Appended in the order of kSwatches. sync() relies on equal indexes in both lists when it
        // compares colours.
        _swatches.append(swatch);
        row->addWidget(swatch);
    }
    row->addWidget(new Divider(this));
    addButton(
        QStringLiteral("Undo (⌘Z)"),
        [](QPainter& p, const QRectF& b, const QColor& c) { paintTurnIcon(p, b, c, false); },
        [model] {
            if (model) model->undo();
        });
    addButton(
        QStringLiteral("Redo (⇧⌘Z)"),
        [](QPainter& p, const QRectF& b, const QColor& c) { paintTurnIcon(p, b, c, true); },
        [model] {
            if (model) model->redo();
        });
    addButton(
        QStringLiteral("Clear"),
        [](QPainter& p, const QRectF& b, const QColor& c) { paintKitIcon(p, KitIcon::trash, b, c); },
        [model] {
            if (model) model->clear();
        });
    row->addWidget(new Divider(this));
    addButton(
        QStringLiteral("Close (Esc)"),
        [](QPainter& p, const QRectF& b, const QColor& c) { paintKitIcon(p, KitIcon::close, b, c); },
        [this] {
            if (_close) _close();
        });
    if (controller) connect(controller, &AnnotationController::changed, this, &AnnotationToolbar::sync);
    // The signal reports only later changes, so the first state is pulled in by hand.
    sync();
}

// A linear search by tooltip, returning null when no button carries the text.
AnnotationToolButton* AnnotationToolbar::button(const QString& tooltip) const {
    for (AnnotationToolButton* b : findChildren<AnnotationToolButton*>()) {
        if (b->tooltip() == tooltip) return b;
    }
    return nullptr;
}

QWidget* AnnotationToolbar::swatch(int index) const {
    return index >= 0 && index < _swatches.size() ? _swatches.at(index) : nullptr;
}

// Returns -1 when the current colour is not one of kSwatches.
int AnnotationToolbar::selectedSwatch() const {
    for (int i = 0; i < _swatches.size(); ++i) {
        if (static_cast<ColorSwatch*>(_swatches.at(i))->isSelected()) return i;
    }
    return -1;
}

// Copies the whole model state into the controls on every change. If the controller is gone, the
// controls keep what they last showed.
void AnnotationToolbar::sync() {
    if (!_controller) return;
    const AnnotationController& c = *_controller;
    const std::pair<QString, bool> highlights[] = {
        {QStringLiteral("Freehand"), c.tool() == AnnotationTool::freehand},
        {QStringLiteral("Line"), c.tool() == AnnotationTool::line},
        {QStringLiteral("Arrow"), c.tool() == AnnotationTool::arrow},
        {QStringLiteral("Eraser"), c.tool() == AnnotationTool::eraser},
        {QStringLiteral("Solid"), c.style() == LineStyle::solid},
        {QStringLiteral("Dashed"), c.style() == LineStyle::dashed},
        {QStringLiteral("Dotted"), c.style() == LineStyle::dotted},
    };
    for (const auto& [name, on] : highlights) {
        if (AnnotationToolButton* b = button(name)) {
            b->setHighlighted(on);
            // setHighlighted() returns early when the flag is unchanged, so the repaint has to be
            // requested separately.
            b->update();  // the style previews follow the colour
        }
    }
    if (AnnotationToolButton* b = button(QStringLiteral("Undo (⌘Z)"))) b->setActive(c.canUndo());
    if (AnnotationToolButton* b = button(QStringLiteral("Redo (⇧⌘Z)"))) b->setActive(c.canRedo());
    // Clear follows the visible strokes, not the redo tail: once everything is undone it is
    // inactive, even though strokes can still be redone.
    if (AnnotationToolButton* b = button(QStringLiteral("Clear"))) b->setActive(c.canUndo());
    static_cast<WidthSlider*>(_slider)->set(c.width(), QColor::fromRgba(c.color()));
    // Compares the full value including alpha, so a colour that differs only in alpha selects no
    // swatch.
    for (int i = 0; i < _swatches.size(); ++i)
        static_cast<ColorSwatch*>(_swatches.at(i))->setSelected(kSwatches[i] == c.color());
}

void AnnotationToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 51), 1));
    p.setBrush(QColor(0x1A, 0x1D, 0x24, 204));
    // The half-pixel inset puts the 1-pixel border on pixel centres, which keeps it sharp and
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void paintLineStylePreview(QPainter& p, const QRectF& box, LineStyle style, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    const double w = box.width();
    const double y = box.height() / 2;
    QPen pen(color, 2.5, Qt::SolidLine, Qt::RoundCap);
    switch (style) {
        case LineStyle::solid:
            p.setPen(pen);
            p.drawLine(QPointF(0, y), QPointF(w, y));
            break;
        case LineStyle::dotted:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            // Dots sit 4 apart starting at 1; a width of 22 gives six of them, at 1, 5, 9, 13, 17
            // and 21.
            for (double x = 1; x < w; x += 4) p.drawEllipse(QPointF(x, y), 1.2, 1.2);
            break;
        case LineStyle::dashed:
            p.setPen(pen);
            // Dashes of 5 with gaps of 3, the last one cut at the edge. A width of 22 draws 0 to
            // 5, 8 to 13 and 16 to 21, then x becomes 24 and the loop ends.
            for (double x = 0; x < w; x = std::min(x + 5, w) + 3)
                p.drawLine(QPointF(x, y), QPointF(std::min(x + 5, w), y));
            break;
    }
    p.restore();
}

// --- the toggle ----------------------------------------------------------------------------------

namespace {
constexpr int kToggleIconBox = 32;
constexpr int kToggleLabelGap = 8;
QFont toggleLabelFont() {
    return TarvexTypography::caption().withSize(11).withWeight(500).font(1.0);
}
// Includes the gap before the text, so it is the full width the button gains when open.
int toggleLabelWidth() {
    return QFontMetrics(toggleLabelFont()).horizontalAdvance(QStringLiteral("Annotate")) + kToggleLabelGap;
}
}  // namespace

AnnotationToggleButton::AnnotationToggleButton(int height, QWidget* parent)
    : QWidget(parent), _height(height), _grow(new AnimationController(150, this)) {
    setObjectName(QStringLiteral("annotationToggle"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Annotate"));
    setFixedHeight(height);
    // Each animation step sets a new fixed width, so the button grows in its layout as the label
    // appears.
    connect(_grow, &AnimationController::valueChanged, this, [this] {
        updateGeometry();
        setFixedWidth(sizeHint().width());
        update();
    });
    setFixedWidth(sizeHint().width());
}

// Stays true while the label is closing, until the animation is back at 0.
bool AnnotationToggleButton::isLabelShown() const {
    return _grow->value() > 0;
}

QSize AnnotationToggleButton::sizeHint() const {
    // The progress itself is linear and the easing is applied here. Halfway, OutCubic gives 0.875,
    // so a label width of 64 adds 56 pixels to the icon box of 32, making 88.
    const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(_grow->value());
    return QSize(kToggleIconBox + static_cast<int>(std::round(eased * toggleLabelWidth())), _height);
}

void AnnotationToggleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TarvexTheme& theme = TarvexTheme::of(this);
    if (_hovered) p.fillRect(rect(), theme.surfaceAlt);
    const int labelWidth = width() - kToggleIconBox;
    if (labelWidth > 0) {
        p.setFont(toggleLabelFont());
        p.setPen(theme.textSecondary);
        // The text is laid out at its full width and clipped to the part that is open, so it is
        // uncovered rather than squeezed or elided while the button grows.
        p.setClipRect(QRect(0, 0, labelWidth, height()));
        p.drawText(QRect(kToggleLabelGap, 0, toggleLabelWidth(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Annotate"));
        p.setClipping(false);
    }
    // The icon is centred in the rightmost 32 pixels, 7 from their left edge, so it moves right as
    // the label opens on its left.
    const QRectF iconBox(labelWidth + (kToggleIconBox - 18) / 2.0, (height() - 18) / 2.0, 18, 18);
    paintPenIcon(p, iconBox, theme.textSecondary);
}

void AnnotationToggleButton::enterEvent(QEnterEvent*) {
    _hovered = true;
    _grow->forward();
    update();
}

void AnnotationToggleButton::leaveEvent(QEvent*) {
    _hovered = false;
    _grow->reverse();
    update();
}

void AnnotationToggleButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        AnnotationOverlay::toggle(this);
}

}  // namespace tarvex

#include "moc_annotation_overlay.cpp"
