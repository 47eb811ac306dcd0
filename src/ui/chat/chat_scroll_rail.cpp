/*
 * Paints and drives the rail beside a message list. The item count, the positions in view and the
 * unread index each lead to recompute(), which derives the metrics, places the child widgets and
 * sends the thumb to its new place. Presses and drags on the track go the other way: the pointer's
 * height becomes a jump through the scroller's callbacks. A jump does not move the thumb itself;
 * the thumb follows when new positions are set. Without metrics the rail paints nothing and hides
 * its children.
 */
#include "chat_scroll_rail.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "app/reduce_motion_controller.h"

#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon.h"
#include "ui/components/tarvex_tooltip.h"

namespace tarvex {

namespace {

// An end button or the unread marker: painted by the rail's rules, pressable while enabled.
class RailSpot : public QWidget {
  public:
    enum class Face { up, down, marker };

    RailSpot(Face face, QString tooltip, QString label, std::function<void()> action, QWidget* parent)
        : QWidget(parent), _face(face), _label(std::move(label)), _action(std::move(action)) {
        new TarvexTooltip(this, tooltip);
        setEnabled(false);
    }

    // Cursor, accessible name and tooltip change together with the enabled state, so a button that
    // has nowhere to go offers neither a name nor a tip.
    void setActive(bool enabled) {
        setEnabled(enabled);
        setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setAccessibleName(enabled ? _label : QString());
        if (auto* tip = TarvexTooltip::of(this)) tip->setMessage(enabled ? tipText() : QString());
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Only a 3-pixel stripe in the middle is painted; the rest of the marker's height just
        // makes it easier to press.
        if (_face == Face::marker) {
            p.setBrush(theme.danger);
            p.drawRoundedRect(QRectF(0, height() / 2.0 - 1.5, width(), 3), 1.5, 1.5);
            return;
        }
        p.setBrush(railSegmentFill(theme, false));
        p.drawRoundedRect(QRectF(rect()), 5, 5);
        const QRectF box(width() / 2.0 - 5, height() / 2.0 - 5, 10, 10);
        p.save();
        // The one right-pointing chevron serves both buttons: turned about the box's centre, -90
        // degrees points it up and 90 down.
        p.translate(box.center());
        p.rotate(_face == Face::up ? -90 : 90);
        p.translate(-box.center());
        paintKitIcon(p, KitIcon::chevronRight, box, theme.textSecondary);
        p.restore();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acting on release inside the widget lets the user call off a press by moving away before
        // letting go.
        if (isEnabled() && rect().contains(event->position().toPoint()) && _action) _action();
    }
    // An ignored press would pass on to the rail and could start a drag on the track beneath the
    // marker.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

  private:
    QString tipText() const {
        switch (_face) {
            case Face::up:
                return QStringLiteral("Jump to top");
            case Face::down:
                return QStringLiteral("Jump to present");
            case Face::marker:
                return QStringLiteral("Jump to new messages");
        }
        return {};
    }

    Face _face;
    QString _label;
    std::function<void()> _action;
};

}  // namespace

QColor railSegmentFill(const TarvexTheme& theme, bool active) {
    return withAlpha(theme.textSecondary, active ? 0.18 : 0.10);
}

ChatScrollRail::ChatScrollRail(ChatItemScroller scroller, std::function<void()> onJumpToNewest,
                               QWidget* parent)
    : QWidget(parent), _scroller(std::move(scroller)), _jumpToNewest(std::move(onJumpToNewest)) {
    setAccessibleName(QStringLiteral("Message list scrollbar"));
    setAttribute(Qt::WA_Hover);
    _top = new RailSpot(
        RailSpot::Face::up, QStringLiteral("Jump to top"), QStringLiteral("Jump to the oldest message"),
        [this] { jumpToOldest(); }, this);
    _bottom = new RailSpot(
        RailSpot::Face::down, QStringLiteral("Jump to present"), QStringLiteral("Jump to the newest message"),
        [this] { jumpToNewest(); }, this);
    _marker = new RailSpot(
        RailSpot::Face::marker, QStringLiteral("Jump to new messages"),
        QStringLiteral("Jump to the first unread message"), [this] { jumpToUnread(); }, this);
    _thumbAnimation = new QVariantAnimation(this);
    _thumbAnimation->setDuration(kThumbAnimationMs);
    _thumbAnimation->setStartValue(0.0);
    _thumbAnimation->setEndValue(1.0);
    // Each edge and the opacity are mixed separately as t goes from 0 to 1: halfway from 0.28 to
    // 0.55 the opacity is 0.415.
    connect(_thumbAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        const auto mix = [t](double a, double b) { return a + (b - a) * t; };
        _shown.rect =
            QRectF(mix(_from.rect.left(), _to.rect.left()), mix(_from.rect.top(), _to.rect.top()),
                   mix(_from.rect.width(), _to.rect.width()), mix(_from.rect.height(), _to.rect.height()));
        _shown.opacity = mix(_from.opacity, _to.opacity);
        update();
    });
    // Must come last, as it uses the three child widgets and the animation created above.
    recompute();
}

void ChatScrollRail::moveThumb() {
    const Thumb target{thumbRect(), isActive() ? 0.55 : 0.28};
    // An unchanged target leaves a running animation alone; otherwise repeated updates with the
    // same positions would keep restarting it.
    if (target.rect == _to.rect && target.opacity == _to.opacity) return;
    _to = target;
    // The first thumb, a thumb that goes away, and every change with reduced motion: at once.
    if (_shown.rect.isNull() || target.rect.isNull() || ReduceMotionController::instance().isReduced()) {
        _thumbAnimation->stop();
        _shown = target;
        update();
        return;
    }
    // Starts from where the thumb is painted now, not from the previous target, so a change in
    // mid-animation causes no jump.
    _from = _shown;
    // start() does nothing on a running animation, so it is stopped first to begin again at t = 0.
    _thumbAnimation->stop();
    _thumbAnimation->start();
}

void ChatScrollRail::setItemCount(int count) {
    _count = count;
    recompute();
}

void ChatScrollRail::setPositions(const QList<int>& positions) {
    _positions = positions;
    recompute();
}

void ChatScrollRail::setUnreadIndex(std::optional<int> unreadListIndex) {
    _unread = unreadListIndex;
    recompute();
}

// The metrics come first because both the layout and the thumb's target are read from them.
void ChatScrollRail::recompute() {
    _metrics = RailMetrics::from(_positions, _count);
    layoutChildren();
    moveThumb();
    update();
}

// The inset is taken from the right side only, and each end gives up 8 + 22 + 4 = 34 pixels. An 18
// by 120 rail thus has a track 10 wide from y 34 to 86, 52 high; a rail under 68 pixels gets
// height 0, not a negative one.
QRectF ChatScrollRail::trackRect() const {
    const double w = width() - kInset;
    const double top = kInset + kCapHeight + kCapGap;
    const double bottom = height() - kInset - kCapHeight - kCapGap;
    return {0, top, w, std::max(0.0, bottom - top)};
}

// A null rectangle stands for "no thumb", which moveThumb() applies at once. Otherwise the 6-pixel
// thumb is centred across the track, at x 2 in a track 10 wide.
QRectF ChatScrollRail::thumbRect() const {
    if (!_metrics) return {};
    const QRectF track = trackRect();
    const double t = railThumbHeight(_metrics->thumbFraction, track.height());
    return {track.left() + (track.width() - 6) / 2,
            track.top() + railThumbTop(_metrics->offsetFraction, track.height(), t), 6, t};
}

void ChatScrollRail::layoutChildren() {
    const bool shown = _metrics.has_value();
    const int w = width() - kInset;
    _top->setGeometry(0, kInset, w, kCapHeight);
    _bottom->setGeometry(0, height() - kInset - kCapHeight, w, kCapHeight);
    _top->setVisible(shown);
    _bottom->setVisible(shown);
    // Each end button is live only while its end of the list is out of view.
    static_cast<RailSpot*>(_top)->setActive(shown && !_metrics->oldestInView);
    static_cast<RailSpot*>(_bottom)->setActive(shown && !_metrics->newestInView);
    const QRectF track = trackRect();
    const auto centre = railUnreadCentre(_unread, _count, track.height());
    _marker->setVisible(shown && centre.has_value());
    if (shown && centre) {
        // The marker's 16-pixel box is centred on the unread position: a centre of 20 in a track
        // starting at 34 puts its top at 46.
        _marker->setGeometry(QRectF(track.left(), track.top() + *centre - 8, track.width(), 16).toRect());
        static_cast<RailSpot*>(_marker)->setActive(true);
    }
    // The thumb is painted over the marker, which must still take presses beneath it.
    _marker->lower();
}

// The metrics depend on positions and count alone, so a new size needs only the layout and the
// thumb.
void ChatScrollRail::resizeEvent(QResizeEvent*) {
    layoutChildren();
    moveThumb();
}

void ChatScrollRail::paintEvent(QPaintEvent*) {
    if (!_metrics) return;
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(railSegmentFill(theme, isActive()));
    p.drawRoundedRect(trackRect(), 5, 5);
    p.setBrush(withAlpha(theme.textSecondary, _shown.opacity));
    p.drawRoundedRect(_shown.rect, 3, 3);
}

void ChatScrollRail::enterEvent(QEnterEvent*) {
    _hovered = true;
    moveThumb();
    update();
}

void ChatScrollRail::leaveEvent(QEvent*) {
    _hovered = false;
    moveThumb();
    update();
}

void ChatScrollRail::mousePressEvent(QMouseEvent* event) {
    const QRectF track = trackRect();
    if (!_metrics || event->button() != Qt::LeftButton || !track.contains(event->position())) return;
    // Set before moveThumb(), which reads isActive() to choose the stronger opacity.
    _dragging = true;
    jumpFromPointer(event->position().y() - track.top());
    moveThumb();
    update();
}

// A drag goes on when the pointer leaves the track, so the height passed on may be negative or
// beyond the track's end.
void ChatScrollRail::mouseMoveEvent(QMouseEvent* event) {
    if (_dragging) jumpFromPointer(event->position().y() - trackRect().top());
}

void ChatScrollRail::mouseReleaseEvent(QMouseEvent*) {
    _dragging = false;
    moveThumb();
    update();
}

// Checks the metrics again because they can disappear during a drag, when the count or positions
// change. The unread centre is passed along so that a pointer position can resolve to the marker
// instead of a fraction.
void ChatScrollRail::jumpFromPointer(double y) {
    if (!_metrics) return;
    const QRectF track = trackRect();
    const double t = railThumbHeight(_metrics->thumbFraction, track.height());
    const RailPointerJump jump =
        railJumpFromPointer(y, track.height(), t, railUnreadCentre(_unread, _count, track.height()));
    if (jump.kind == RailPointerJump::Kind::unread) jumpToUnread();
    if (jump.kind == RailPointerJump::Kind::fraction) jumpToFraction(jump.fraction);
}

// isAttached is optional: without it a set jumpTo is enough. Calling an empty std::function
// throws, so the jumps ask here before using jumpTo.
bool ChatScrollRail::attached() const {
    return _scroller.jumpTo && (!_scroller.isAttached || _scroller.isAttached());
}

void ChatScrollRail::jumpToFraction(double f) {
    if (!attached()) return;
    if (const auto index = railIndexForFraction(f, _count)) _scroller.jumpTo(*index, 0);
}

void ChatScrollRail::jumpToUnread() {
    // The count must be positive before the clamp, whose upper bound would otherwise be below 0. A
    // stale index is held to the list: 12 among 10 items becomes 9.
    if (!_unread || !attached() || _count <= 0) return;
    _scroller.jumpTo(std::clamp(*_unread, 0, _count - 1), kUnreadJumpAlignment);
}

// The owner's callback takes precedence and runs even when the scroller is not attached; index 0
// is the fallback.
void ChatScrollRail::jumpToNewest() {
    if (_jumpToNewest) {
        _jumpToNewest();
        return;
    }
    if (attached()) _scroller.jumpTo(0, 0);
}

// The fallback goes to the highest index, the oldest item the list holds, as the list is reversed.
void ChatScrollRail::jumpToOldest() {
    if (_scroller.jumpToStart && attached()) {
        _scroller.jumpToStart();
        return;
    }
    if (attached() && _count > 0) _scroller.jumpTo(_count - 1, 0);
}

}  // namespace tarvex

#include "moc_chat_scroll_rail.cpp"
