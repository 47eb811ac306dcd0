/*
 * Shows one notification card at a time at the top of an open conversation's page, counts down and
 * then removes it. Each change of the notification holder runs sync, which asks pickInChatBanner
 * what to show and what to drop, and hands a new card to present. `_presence` drives fade and
 * slide, `_countdown` the ring and the automatic dismissal. `_shown` is the current card and
 * `_leaving` marks the way out, during which sync takes no new card. The card is dismissed in the
 * holder by gone after a normal exit, by tap when it is opened, or after destruction.
 */
#include "ui/phone/mobile_in_chat_banner.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include "app/providers/app_state.h"
#include "app/reduce_motion_controller.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/phone/phone_rules.h"

namespace tarvex {

namespace {

constexpr int kBannerHeight = 84;
constexpr int kBannerMargin = 8;

// A channel card's line names its sender; a direct one's is the text alone.
QString bannerLine(const NotificationCard& card, const NotificationMessage& line) {
    return card.isDm ? line.text : line.senderName + QStringLiteral(": ") + line.text;
}

}  // namespace

MobileInChatBanner::MobileInChatBanner(AppState& state, ConversationKey open, Opener opener, int top,
                                       QWidget* page)
    : QWidget(page), _state(state), _open(std::move(open)), _opener(std::move(opener)), _top(top) {
    setObjectName(QStringLiteral("inChatBanner"));
    setCursor(Qt::PointingHandCursor);
    _fade = new QGraphicsOpacityEffect(this);
    _fade->setOpacity(0);
    setGraphicsEffect(_fade);
    const bool reduced = ReduceMotionController::instance().isReduced();
    _presence = new QVariantAnimation(this);
    _presence->setStartValue(0.0);
    _presence->setEndValue(1.0);
    _presence->setDuration(reduced ? 0 : kInMs);
    connect(_presence, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _presenceValue = value.toDouble();
        _fade->setOpacity(QEasingCurve(QEasingCurve::OutQuad).valueForProgress(_presenceValue));
        place();
    });
    // Fires at the end of either direction; only an exit, marked by `_leaving`, goes on to hide
    // the banner and dismiss the card.
    connect(_presence, &QVariantAnimation::finished, this, [this] {
        if (_leaving) gone();
    });
    // The countdown keeps its 5 s whatever the motion setting.
    _countdown = new QVariantAnimation(this);
    // The animation keeps its default linear easing, so the value is the elapsed share of the time
    // and can feed both the ring and the seconds left.
    _countdown->setStartValue(0.0);
    _countdown->setEndValue(1.0);
    _countdown->setDuration(kCountdownMs);
    connect(_countdown, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _countdownValue = value.toDouble();
        update();
    });
    connect(_countdown, &QVariantAnimation::finished, this, &MobileInChatBanner::dismiss);
    // The banner is not in a layout, so it watches the page for resizes and sets its own geometry.
    page->installEventFilter(this);
    hide();
    connect(&_state.systemNotificationProvider(), &StateHolder::changed, this, &MobileInChatBanner::sync);
    sync();
}

MobileInChatBanner::~MobileInChatBanner() {
    // A card still on screen goes with the page.
    if (_shown) {
        SystemNotificationNotifier* holder = &_state.systemNotificationProvider();
        // The holder is the context object and the id is copied, because the banner no longer
        // exists when this runs.
        QTimer::singleShot(0, holder, [holder, id = _shown->id] { holder->dismissCard(id); });
    }
}

int MobileInChatBanner::secondsLeft() const {
    return bannerSecondsLeft(_countdownValue);
}

QStringList MobileInChatBanner::shownLines() const {
    QStringList lines;
    if (!_shown) return lines;
    const auto& messages = _shown->messages;
    // Keeps the newest three: with 5 messages `first` is 2 and the lines are those at 2, 3 and 4.
    // With three or fewer it is 0.
    const std::size_t first = messages.size() > 3 ? messages.size() - 3 : 0;
    for (std::size_t i = first; i < messages.size(); ++i) lines << bannerLine(*_shown, messages[i]);
    return lines;
}

void MobileInChatBanner::sync() {
    const InChatBannerPick pick =
        pickInChatBanner(_state.systemNotificationProvider().state(), _open,
                         _shown ? std::optional(_shown->id) : std::nullopt, QDateTime::currentDateTime());
    // Removals and a switch of card wait for the end of the current turn.
    if (!pick.remove.isEmpty()) {
        SystemNotificationNotifier* holder = &_state.systemNotificationProvider();
        QTimer::singleShot(0, holder, [holder, ids = pick.remove] {
            for (const QString& id : ids) holder->dismissCard(id);
        });
    }
    // No card is taken up during an exit. The dismissal at its end is made with `_leaving` already
    // cleared, so a change signalled by it can bring in the next one.
    if (!pick.show || _leaving) return;
    if (_shown && pick.show->id == _shown->id) {
        // The same card with another number of messages gets fresh content and a full countdown.
        // With an unchanged number, other changes in the holder do not prolong it.
        if (pick.show->messages.size() != _shownLines) {
            _shown = pick.show;
            _shownLines = _shown->messages.size();
            restartCountdown();
            update();
        }
        return;
    }
    // The card is copied because `pick` is a local, and the call is dropped if the banner is
    // destroyed first.
    QTimer::singleShot(0, this, [this, card = *pick.show] { present(card); });
}

void MobileInChatBanner::present(const NotificationCard& card) {
    _shown = card;
    _shownLines = card.messages.size();
    _leaving = false;
    show();
    raise();
    place();
    // A banner already fully in place only swaps its content; the entrance runs when presence is
    // below 1.
    if (_presenceValue < 1) {
        _presence->stop();
        _presence->setDirection(QAbstractAnimation::Forward);
        // Set again each time because dismiss may have left the exit duration here, and because
        // the motion setting can have changed since construction.
        _presence->setDuration(ReduceMotionController::instance().isReduced() ? 0 : kInMs);
        _presence->setCurrentTime(int(_presenceValue * _presence->duration()));
        _presence->start();
    }
    restartCountdown();
    update();
}

void MobileInChatBanner::restartCountdown() {
    _countdown->stop();
    _countdownValue = 0;
    _countdown->start();
}

void MobileInChatBanner::dismiss() {
    // A second call during the exit, such as a fling, changes nothing.
    if (!_shown || _leaving) return;
    _countdown->stop();
    _leaving = true;
    _presence->stop();
    _presence->setDirection(QAbstractAnimation::Backward);
    // A duration of 0, used for reduced motion, is left alone so that the exit stays immediate.
    if (_presence->duration() > 0) _presence->setDuration(kOutMs);
    _presence->setCurrentTime(int(_presenceValue * _presence->duration()));
    _presence->start();
    // The finished signal may already have led to gone; a second call then ends at its empty
    // `_shown` and dismisses nothing twice.
    if (_presence->duration() == 0) gone();
}

void MobileInChatBanner::gone() {
    _leaving = false;
    hide();
    if (!_shown) return;
    // The id is copied and `_shown` cleared before the holder is told, since its change signal can
    // run sync again inside that call, and sync must find no card shown.
    const QString id = _shown->id;
    _shown.reset();
    _state.systemNotificationProvider().dismissCard(id);
}

void MobileInChatBanner::tap() {
    if (!_shown) return;
    // A copy, because `_shown` is cleared before the opener gets the card.
    const NotificationCard card = *_shown;
    _countdown->stop();
    _shown.reset();
    _state.systemNotificationProvider().dismissCard(card.id);
    _leaving = true;
    _presence->stop();
    _presence->setDirection(QAbstractAnimation::Backward);
    _presence->start();
    if (_presence->duration() == 0) gone();
    // The opened conversation replaces this page, which may take the banner with it.
    if (_opener) _opener(card);
}

void MobileInChatBanner::place() {
    QWidget* page = parentWidget();
    const int width = page->width() - 2 * kBannerMargin;
    const double slide = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(_presenceValue);
    // The offset runs from a full banner height above `_top` to none. Presence 0 gives `_top` -
    // 84, presence 0.5 eases to 0.875 and gives `_top` - 10, and presence 1 gives `_top`.
    setGeometry(kBannerMargin, _top + int((slide - 1) * kBannerHeight), width, kBannerHeight);
}

bool MobileInChatBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void MobileInChatBanner::mousePressEvent(QMouseEvent* event) {
    _pressAt = event->globalPosition();
    _pressClock.start();
}

void MobileInChatBanner::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF moved = event->globalPosition() - _pressAt;
    // At least one millisecond is counted, which avoids a division by zero. A move of -30 px in
    // 150 ms is -200 px/s and dismisses; the same move in 500 ms is -60 px/s and does nothing,
    // being too long for a tap as well.
    const double seconds = std::max<double>(_pressClock.isValid() ? _pressClock.elapsed() : 0, 1) / 1000.0;
    // An upward fling faster than 100 px/s sends the banner away; a short press opens it.
    if (moved.y() / seconds < -100 && std::abs(moved.y()) > 8) {
        dismiss();
        return;
    }
    if (std::abs(moved.x()) < 8 && std::abs(moved.y()) < 8) tap();
}

void MobileInChatBanner::paintEvent(QPaintEvent*) {
    if (!_shown) return;
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel edge inside the widget, where it is not cut off.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = theme.surfaceAlt;
    fill.setAlphaF(0.98);
    QColor edge = theme.accent;
    edge.setAlphaF(0.25);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(card, theme.radiusLg, theme.radiusLg);
    // The initial of the card's title in a small disc, where a picture would stand.
    const QRectF disc(12, 12, 28, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.accentMuted);
    p.drawEllipse(disc);
    p.setPen(theme.onAccent);
    p.setFont(TarvexTypography::caption().withWeight(600).font());
    p.drawText(disc, Qt::AlignCenter, _shown->title.left(1).toUpper());
    // Title and lines.
    const QRect text(50, 8, width() - 50 - 48, height() - 16);
    QFont titleFont = TarvexTypography::body().withWeight(600).font();
    p.setFont(titleFont);
    p.setPen(theme.textPrimary);
    const QFontMetrics titleMetrics(titleFont);
    p.drawText(QRect(text.left(), text.top(), text.width(), titleMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(_shown->title, Qt::ElideRight, text.width()));
    QFont lineFont = TarvexTypography::body().withSize(12).font();
    const QFontMetrics lineMetrics(lineFont);
    p.setFont(lineFont);
    p.setPen(theme.textSecondary);
    int y = text.top() + titleMetrics.height();
    for (const QString& line : shownLines()) {
        p.drawText(QRect(text.left(), y, text.width(), lineMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   lineMetrics.elidedText(line, Qt::ElideRight, text.width()));
        y += lineMetrics.height();
    }
    // The countdown ring with the seconds left.
    const QRectF ring(width() - 42, height() / 2.0 - 15, 30, 30);
    QColor track = theme.border;
    track.setAlphaF(0.4);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(track, 2.5));
    // Inset by half the pen's 2.5 px, so that the stroke stays within the 30 px square.
    p.drawEllipse(ring.adjusted(1.25, 1.25, -1.25, -1.25));
    p.setPen(QPen(theme.accent, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, with positive angles anticlockwise. The start is
    // at twelve o'clock and the negative span runs clockwise: a countdown value of 0.25 gives
    // -1440, a quarter of the ring.
    p.drawArc(ring.adjusted(1.25, 1.25, -1.25, -1.25), 90 * 16, -int(_countdownValue * 360 * 16));
    p.setPen(theme.textPrimary);
    p.setFont(TarvexTypography::caption().withWeight(600).font());
    p.drawText(ring, Qt::AlignCenter, QString::number(secondsLeft()));
}

}  // namespace tarvex

#include "moc_mobile_in_chat_banner.cpp"
