/*
 * Shows a speaker button that opens a popover with the share's volume slider and the switch for
 * lowering it during speech. Dragging changes the playback level straight away, and letting go
 * also stores it through the app state's provider. The switch does both in one step. The panel
 * reads the stored values once, when it is built, and each opening of the popover builds a new
 * panel. Button and panel draw the same speaker shape.
 */
#include "share_volume_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/media/screen_share/share_audio_level.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/components/tarvex_tooltip.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// All points are fractions of the box width, so the box should be square. Qt counts arc angles in
// sixteenths of a degree: each wave starts at -60 degrees and spans 120, which makes it open
// evenly around the right-hand side. The line width follows the size but never drops below 1 px.
void paintSpeaker(QPainter& p, const QRectF& box, const QColor& color) {
    p.setRenderHint(QPainter::Antialiasing);
    const double s = box.width();
    QPainterPath body;
    body.moveTo(box.left() + s * 0.1, box.top() + s * 0.38);
    body.lineTo(box.left() + s * 0.3, box.top() + s * 0.38);
    body.lineTo(box.left() + s * 0.55, box.top() + s * 0.15);
    body.lineTo(box.left() + s * 0.55, box.top() + s * 0.85);
    body.lineTo(box.left() + s * 0.3, box.top() + s * 0.62);
    body.lineTo(box.left() + s * 0.1, box.top() + s * 0.62);
    body.closeSubpath();
    p.fillPath(body, color);
    p.setPen(QPen(color, std::max(1.0, s * 0.08), Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(box.left() + s * 0.45, box.top() + s * 0.3, s * 0.3, s * 0.4), -60 * 16, 120 * 16);
    p.drawArc(QRectF(box.left() + s * 0.45, box.top() + s * 0.15, s * 0.48, s * 0.7), -60 * 16, 120 * 16);
}

class SpeakerIcon : public QWidget {
  public:
    SpeakerIcon(QColor color, int size, QWidget* parent) : QWidget(parent), _color(color) {
        setFixedSize(size, size);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintSpeaker(p, QRectF(rect()), _color);
    }

  private:
    QColor _color;
};

}  // namespace

ShareVolumePanel::ShareVolumePanel(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("shareVolumePanel"));
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Share audio"), this);
    QFont font = title->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    row->addWidget(new SpeakerIcon(theme.textSecondary, 14, this));
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setRange(0, 200);
    _slider->setFixedHeight(28);
    row->addWidget(_slider, 1);
    _percent = new QLabel(this);
    _percent->setFixedWidth(34);
    _percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(_percent);
    column->addLayout(row);
    column->addSpacing(4);
    auto* duckRow = new QHBoxLayout;
    duckRow->addWidget(new QLabel(QStringLiteral("Quieter when people talk"), this), 1);
    const bool duck = _state.shareAudioDuckProvider().valueOr(true);
    duckRow->addWidget(new TarvexToggle(
        duck, [this](bool on) { setDuck(on); }, this));
    column->addLayout(duckRow);
    // Slider and percent label must both exist by now, as show() writes to them. The volume falls
    // back to 100 and the switch above to on when the provider has no value to give.
    show(_state.shareAudioVolumeProvider().valueOr(100.0));
    // sliderMoved comes only from the user's drag, not from setValue(), so showing a stored value
    // does not count as a change. Nothing is saved here, which keeps a drag from causing a write
    // at each step.
    connect(_slider, &QSlider::sliderMoved, this, [this](int value) {
        _drag = value;
        _percent->setText(QString::number(value) + QLatin1Char('%'));
        ShareAudioLevel::setVolumePercent(value);
    });
    connect(_slider, &QSlider::sliderReleased, this, &ShareVolumePanel::release);
}

QString ShareVolumePanel::percentText() const {
    return _percent->text();
}

// Sets the displayed value and has nothing to do with visibility, though the name hides
// QWidget::show() for this class. Signals are blocked so that moving the slider from code tells no
// listener. Slider and label round alike: 66.5 becomes 67.
void ShareVolumePanel::show(double percent) {
    const QSignalBlocker block(_slider);
    _slider->setValue(int(std::lround(percent)));
    _percent->setText(QString::number(std::lround(percent)) + QLatin1Char('%'));
}

// Ends a drag: dragValue() is empty again from here on. The level is set once more because
// release() can be called with no sliderMoved before it, and it takes effect without waiting for
// the save.
void ShareVolumePanel::release() {
    const double value = _slider->value();
    _drag.reset();
    show(value);
    ShareAudioLevel::setVolumePercent(value);
    startDetached(_state.shareAudioVolumeProvider().setVolume(value),
                  logs::screen(u"share volume not saved: "));
}

// Applies the choice to playback first and then starts the save, so the sound does not depend on
// how the save ends.
void ShareVolumePanel::setDuck(bool on) {
    ShareAudioLevel::setDuckEnabled(on);
    startDetached(_state.shareAudioDuckProvider().setEnabled(on), logs::screen(u"share duck not saved: "));
}

ShareVolumeButton::ShareVolumeButton(AppState& state, int iconSize, int inset, QWidget* parent)
    : QWidget(parent), _state(state), _iconSize(iconSize), _inset(inset) {
    setObjectName(QStringLiteral("shareVolumeButton"));
    setAccessibleName(QStringLiteral("Share volume"));
    setCursor(Qt::PointingHandCursor);
    new TarvexTooltip(this, QStringLiteral("Share volume"));
}

QSize ShareVolumeButton::sizeHint() const {
    // The inset counts on both sides: the default 16 px icon with inset 4 asks for 24 x 24.
    return QSize(_iconSize + 2 * _inset, _iconSize + 2 * _inset);
}

void ShareVolumeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintSpeaker(p, QRectF(_inset, _inset, _iconSize, _iconSize), TarvexTheme::of(this).textSecondary);
}

void ShareVolumeButton::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the button cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) showPopover();
}

// Opens at most one popover. WA_DeleteOnClose destroys it when it closes, which clears the
// QPointer and lets the next click open a new one.
void ShareVolumeButton::showPopover() {
    if (_popover) return;
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* popover = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setObjectName(QStringLiteral("shareVolumePopover"));
    popover->setAutoFillBackground(true);
    QPalette palette = popover->palette();
    palette.setColor(QPalette::Window, theme.surfaceAlt);
    popover->setPalette(palette);
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(12, 8, 12, 8);
    column->addWidget(new ShareVolumePanel(_state, popover));
    // Width first, then adjustSize(): the height it settles on is needed below to put the popover
    // above the button.
    popover->setFixedWidth(260);
    popover->adjustSize();
    // Centred on the button, kept 8 px inside the window, its bottom 8 px above the button.
    const QWidget* top = window();
    const QPoint buttonTop = mapTo(top, QPoint(0, 0));
    int left = buttonTop.x() + width() / 2 - 130;
    // 130 is half the popover's 260 px. In an 800 px window, a 24 px button at x = 760 gives 642,
    // which is clamped to 800 - 268 = 532, so the right edge lies at 792. Below 276 px, the width
    // plus 8 px at both sides, the upper bound would fall under the lower one, which std::clamp
    // does not allow; hence the separate case.
    left = top->width() < 276 ? 8 : std::clamp(left, 8, top->width() - 268);
    const QPoint at = top->mapToGlobal(QPoint(left, buttonTop.y() - 8 - popover->height()));
    popover->move(at);
    popover->show();
    _popover = popover;
}

}  // namespace tarvex

#include "moc_share_volume_button.cpp"
