/*
 * Draws the title bar and turns its input into window operations. The buttons, a drag and a double
 * click act on window(), looked up at the time of the event. The bar does not assume that such a
 * request succeeded: an event filter on the window sees the state change and syncMaximized then
 * updates the maximise button. The zoom chip only reports a wish to reset; its look changes when
 * setScale is called.
 */
#include "shell/frame/window_title_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <cmath>
#include "app/providers/shell/display_scale_provider.h"
#include "ui/common/frame/shell_glyph.h"
#include "ui/common/frame/shell_motion.h"
#include "ui/common/shell_rules.h"
#include "theme/tarvex_theme.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_typography.h"
#include "ui/screen_share/annotation_overlay.h"

namespace tarvex {

namespace {

// The title bar is outside the window zoom: its text is drawn at zoom 1 whatever the kit's factor.
QFont zoomChipFont() {
    return TarvexTypography::caption().withSize(11).withWeight(600).font(1.0);
}

// sizeHint, chipRect and paintEvent all build on these measures, so a new element or gap has to be
// added in each of them.
constexpr int kChipPadH = 6;
constexpr int kChipPadV = 2;
constexpr int kChipIcon = 12;
constexpr int kChipGap = 4;
constexpr int kChipSpaceAfter = 4;  // to the next title-bar item

}  // namespace

ZoomIndicator::ZoomIndicator(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt send the hover events on which event() repaints.
    setAttribute(Qt::WA_Hover);
    // Hides the chip from the start, as 1.0 counts as unscaled.
    setScale(1.0);
}

void ZoomIndicator::setScale(double scale) {
    _scale = scale;
    setVisible(isChipShown());
    setAccessibleName(QStringLiteral("Interface scale ") + labelText() + ", reset to 100%");
    // The label's width changes with the percentage, so the layout has to ask for sizeHint again.
    updateGeometry();
    update();
}

QString ZoomIndicator::labelText() const {
    return QString::fromStdString(scalePercentLabel(_scale));
}
bool ZoomIndicator::isChipShown() const {
    // A tolerance instead of an exact comparison: 1.0004 left by rounding counts as 100 % and
    // hides the chip, 1.05 shows it.
    return std::abs(_scale - 1.0) >= 0.001;
}

QRectF ZoomIndicator::chipRect() const {
    const QFontMetricsF metrics(zoomChipFont());
    // The taller of icon and text decides: with a font height of 15 the chip is 15 + 4 = 19 high
    // and starts at (32 - 19) / 2 = 6.5.
    const double h = kChipPadV * 2 + std::max<double>(kChipIcon, metrics.height());
    return QRectF(0, (height() - h) / 2.0, width() - kChipSpaceAfter, h);
}

QSize ZoomIndicator::sizeHint() const {
    if (!isChipShown()) return {0, 0};
    const int text = int(std::ceil(QFontMetricsF(zoomChipFont()).horizontalAdvance(labelText())));
    // The fixed parts add up to 6 + 12 + 4 + 6 + 4 = 32, so a text 30 wide asks for 62. Rounding
    // the text width up keeps its last digit from being cut.
    return {kChipPadH + kChipIcon + kChipGap + text + kChipPadH + kChipSpaceAfter, WindowTitleBar::kHeight};
}

void ZoomIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    const QRectF chip = chipRect();
    // A pressable chip: filled while hovered or focused by keyboard.
    if (underMouse() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.surfaceAlt);
        p.drawRoundedRect(chip, theme.radiusSm, theme.radiusSm);
    }
    const double iconX = chip.left() + kChipPadH;
    paintShellGlyph(p, ShellGlyph::zoom,
                    QRectF(iconX, chip.center().y() - kChipIcon / 2.0, kChipIcon, kChipIcon),
                    theme.textSecondary);
    p.setFont(zoomChipFont());
    p.setPen(theme.textSecondary);
    // The text starts 6 + 12 + 4 = 22 pixels into the chip, just past the icon and its gap.
    p.drawText(chip.adjusted(kChipPadH + kChipIcon + kChipGap, 0, -kChipPadH, 0),
               Qt::AlignVCenter | Qt::AlignLeft, labelText());
}

void ZoomIndicator::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release inside the widget counts, so dragging off before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit resetRequested();
}

void ZoomIndicator::keyPressEvent(QKeyEvent* event) {
    if (isActivationKey(event->key())) {
        emit resetRequested();
        return;
    }
    // Other keys go to the base class, which leaves them to the parent.
    QWidget::keyPressEvent(event);
}

bool ZoomIndicator::event(QEvent* event) {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
    // The base class still handles the event; the repaint is only an addition.
    return QWidget::event(event);
}

WindowTitleBar::WindowTitleBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 0, 0);
    row->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Tarvex"), this);
    // setReveal finds the label by this name, so the two must change together.
    title->setObjectName("title");
    setThemeInk(title, &TarvexTheme::accentText);
    title->setFont(TarvexTypography::label().withSize(13).withWeight(700).font(1.0));
    // Lets presses on the name through to the bar, so the window can be dragged by it too.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(title);
    row->addStretch(1);  // the drag area: presses here reach this bar
    _zoom = new ZoomIndicator(this);
    row->addWidget(_zoom);
    _annotate = new AnnotationToggleButton(kHeight, this);
    row->addWidget(_annotate);
    row->addSpacing(4);
    const QSize buttonSize(46, kHeight);
    _minimize = new GlyphButton(ShellGlyph::minimize, QStringLiteral("Minimize"), buttonSize, 16, this);
    _maximize = new GlyphButton(ShellGlyph::maximize, QStringLiteral("Maximize"), buttonSize, 14, this);
    _close = new GlyphButton(ShellGlyph::close, QStringLiteral("Close"), buttonSize, 16, this);
    _close->setHoverColor(QColor(0xE8, 0x11, 0x23));
    row->addWidget(_minimize);
    row->addWidget(_maximize);
    row->addWidget(_close);
    connect(_minimize, &GlyphButton::clicked, this, [this] { window()->showMinimized(); });
    connect(_maximize, &GlyphButton::clicked, this, [this] {
        if (window()->isMaximized())
            window()->showNormal();
        else
            window()->showMaximized();
    });
    connect(_close, &GlyphButton::clicked, this, [this] { window()->close(); });
}

// Reads the window's real state, so it gives the right result however often and from wherever it
// is called.
void WindowTitleBar::syncMaximized() {
    const bool maximized = window()->isMaximized();
    _maximize->setGlyph(maximized ? ShellGlyph::restore : ShellGlyph::maximize);
    _maximize->setTooltip(maximized ? QStringLiteral("Restore") : QStringLiteral("Maximize"));
}

void WindowTitleBar::setReveal(double title, double controls) {
    // The label is not kept as a member; if it is not found, the controls still get their opacity.
    if (auto* label = findChild<QLabel*>("title")) setRevealOpacity(label, title);
    for (QWidget* control : std::initializer_list<QWidget*>{_zoom, _annotate, _minimize, _maximize, _close}) {
        setRevealOpacity(control, controls);
    }
}

void WindowTitleBar::showEvent(QShowEvent*) {
    // The top-level window is settled only once the bar is shown, and it can differ at a later
    // show if the bar was reparented. The filter then moves along, and a repeated show in the same
    // window installs nothing new.
    if (_watched != window()) {
        if (_watched) _watched->removeEventFilter(this);
        _watched = window();
        _watched->installEventFilter(this);
    }
    syncMaximized();
}

bool WindowTitleBar::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends this event after the state has changed, so isMaximized() already gives the new
    // value. The event is not consumed and still reaches the window.
    if (watched == _watched && event->type() == QEvent::WindowStateChange) syncMaximized();
    return QWidget::eventFilter(watched, event);
}

void WindowTitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TarvexTheme& theme = TarvexTheme::of(this);
    // Opaque even over a custom background image.
    p.fillRect(rect(), theme.opaqueBackground());
}

void WindowTitleBar::mousePressEvent(QMouseEvent* event) {
    // The window system takes over the move from here. windowHandle() is null until the native
    // window exists.
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
}

void WindowTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    // Does the same as the maximise button, and for the left button only.
    if (event->button() != Qt::LeftButton) return;
    if (window()->isMaximized())
        window()->showNormal();
    else
        window()->showMaximized();
}

}  // namespace tarvex

#include "moc_window_title_bar.cpp"
