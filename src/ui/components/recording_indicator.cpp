/*
 * Draws a pulsing dot beside "REC" and a running clock. Two sources drive it: the pulse animation
 * repaints the dot, and a one-second timer calls tick, which works out the elapsed time afresh
 * from the start time. showEvent starts them and hideEvent stops them, and without a start time
 * the timer stays off and the text is a bare "REC".
 */
#include "recording_indicator.h"

#include <QPainter>

#include "theme/kit_scale.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/animation_controller.h"

namespace tarvex {

namespace {
const QColor kRecordRed = QColor::fromRgba(0xFFE53935);
}

RecordingIndicator::RecordingIndicator(std::optional<QDateTime> startedAt, double dotDiameter,
                                       double textSize, QWidget* parent)
    : QWidget(parent),
      _dot(dotDiameter),
      _textSize(textSize),
      _pulse(new AnimationController(kPulseMs, this)) {
    _timer.setInterval(1000);
    connect(&_timer, &QTimer::timeout, this, &RecordingIndicator::tick);
    connect(_pulse, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    setStartedAt(std::move(startedAt));
    setAccessibleName(QStringLiteral("REC"));
}

void RecordingIndicator::setStartedAt(std::optional<QDateTime> startedAt) {
    // An equal start is skipped only while the timer runs or when there is no start at all. With
    // the timer stopped it falls through, so the count is brought up to date.
    if (startedAt == _startedAt && (_timer.isActive() || !startedAt)) return;
    _timer.stop();
    _startedAt = std::move(startedAt);
    if (!_startedAt) {
        update();
        return;
    }
    tick();
    // A hidden badge takes just the one tick above; showEvent starts its timer.
    if (isVisible()) _timer.start();
}

void RecordingIndicator::showEvent(QShowEvent*) {
    // Under reduce motion the controller has no length and the dot stays dimmed.
    _pulse->repeatReversing();
    if (_startedAt) {
        // The first timeout comes a second after the start, so without this tick the badge would
        // reappear with the time from before it was hidden.
        tick();
        _timer.start();
    }
}

void RecordingIndicator::hideEvent(QHideEvent*) {
    _pulse->stop();
    _timer.stop();
}

bool RecordingIndicator::isPulsing() const {
    return _pulse->isAnimating();
}

void RecordingIndicator::tick() {
    if (!_startedAt) return;
    // Measured against the clock, not counted up, so late or missed timeouts add no drift. A start
    // that lies in the future shows as zero.
    const qint64 ms = std::max<qint64>(0, _startedAt->msecsTo(QDateTime::currentDateTime()));
    _elapsed = std::chrono::milliseconds(ms);
    // The text grows when the hours appear, so the layout has to ask for the size again.
    updateGeometry();
    update();
}

QString RecordingIndicator::formatElapsed(std::chrono::microseconds elapsed) {
    const qint64 us = elapsed.count();
    // For 3725 s: hours = 1, minutes = 62 - 60 = 2, seconds = 3725 - 62 * 60 = 5, giving
    // "01:02:05". Hours do not wrap at a day, and two digits is only the minimum width.
    const qint64 hours = us / 3600000000LL;
    const qint64 minutes = us / 60000000LL - hours * 60;
    const qint64 seconds = us / 1000000LL - (us / 60000000LL) * 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QChar('0')); };
    if (hours > 0) return two(hours) + ":" + two(minutes) + ":" + two(seconds);
    return two(minutes) + ":" + two(seconds);
}

QString RecordingIndicator::text() const {
    return _startedAt ? QStringLiteral("REC ") + formatElapsed(_elapsed) : QStringLiteral("REC");
}

double RecordingIndicator::dotOpacity() const {
    // Runs from 0.35 at the pulse's low end to 1.0 at its high end, so the dot never vanishes.
    return 0.35 + 0.65 * _pulse->value();
}

QSize RecordingIndicator::sizeHint() const {
    const QFont f =
        TarvexTypography::caption().withSize(_textSize).withWeight(700).withLetterSpacing(0.5).font();
    // The text starts 1.6 dot diameters in: a dot of 8 takes 12.8, of which 4.8 is the gap. The
    // font has to match the one in paintEvent or the text may be cut off.
    const double w = KitScale::px(_dot * 1.6) + QFontMetricsF(f).horizontalAdvance(text()) + 2;
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(QFontMetricsF(f).height())));
}

void RecordingIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double d = KitScale::px(_dot);
    const QRectF dot(0, (height() - d) / 2.0, d, d);
    p.setOpacity(dotOpacity());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0x88E53935));
    // The translucent halo reaches one pixel beyond the dot and goes down first, so the dot covers
    // its middle.
    p.drawEllipse(dot.adjusted(-1, -1, 1, 1));
    p.setBrush(kRecordRed);
    p.drawEllipse(dot);
    // Back to full opacity, so the text does not pulse with the dot.
    p.setOpacity(1);
    const QFont f =
        TarvexTypography::caption().withSize(_textSize).withWeight(700).withLetterSpacing(0.5).font();
    p.setFont(f);
    p.setPen(kRecordRed);
    p.drawText(QRectF(d * 1.6, 0, width() - d * 1.6, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace tarvex

#include "moc_recording_indicator.cpp"
