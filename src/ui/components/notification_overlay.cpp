/*
 * Draws notification cards stacked above the bottom-right corner and turns clicks, timeouts and
 * selections into signals for the owner of the list. setCards matches views to cards by id, and
 * relayout gives each view a resting slot, reached by a glide or at once. placeCard adds the
 * view's own enter or exit slide to that slot, and updateMask then cuts the overlay down to the
 * cards. A dismissed view fades out first and then asks for removal; it goes only when setCards is
 * called without its card.
 */
#include "notification_overlay.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTextLayout>
#include <QVariantAnimation>
#include <cmath>

#include "app/reduce_motion_controller.h"
#include "kit_icon.h"
#include "tarvex_avatar.h"
#include "tarvex_pressable.h"
#include "theme/emoji_text.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/animation_controller.h"
#include "ui/animations/kit_curves.h"

namespace tarvex {

namespace {

constexpr double kAvatar = 24, kClose = 14, kLineGap = 2;

class CloseIcon : public QWidget {
  public:
    explicit CloseIcon(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(kClose, kClose);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintKitIcon(p, KitIcon::close, QRectF(rect()), TarvexTheme::of(this).textSecondary);
    }
};

TextStyle lineStyle(const TarvexTheme& t) {
    return TarvexTypography::body().withSize(12).withColor(t.textSecondary);
}
TextStyle senderStyle(const TarvexTheme& t) {
    return TarvexTypography::body().withSize(12).withWeight(600).withColor(t.textPrimary);
}

// At most two lines of `text` in `width`, the first shortened by `indent`, the last with an ellipsis.
QStringList twoLines(const QString& text, const QFont& font, double width, double indent) {
    // The layout breaks the text into lines of unequal width: with a width of 296 and an indent of
    // 50, the first line gets 246 beside the sender's name and the second the full 296. The lower
    // bound of 1 keeps the line width positive when the name alone is wider than the card.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int consumed = 0;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1.0, i == 0 ? width - indent : width));
        consumed = line.textStart() + line.textLength();
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // Text is left over when the lines end early, such as 60 of 100 characters. The remaining 40
    // are joined to the last line before eliding, so the ellipsis falls where the width runs out
    // and not at the word break.
    if (consumed < text.size() && !lines.isEmpty()) {
        const double last = lines.size() == 1 ? width - indent : width;
        lines.back() = emojiElidedText(font, lines.back() + text.mid(consumed), int(last));
    }
    return lines;
}

}  // namespace

NotificationCardView::NotificationCardView(NotificationCard card, int dismissMs, QWidget* parent)
    : QWidget(parent), _card(std::move(card)), _dismissMs(dismissMs) {
    setFixedWidth(kWidth);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_card.title);
    _controller = new AnimationController(kEnterMs, kExitMs, this);
    _fade = new QGraphicsOpacityEffect(this);
    _fade->setOpacity(0);
    setGraphicsEffect(_fade);
    // One animation value drives both the fade and the sideways slide. The card only sets its
    // opacity; the overlay moves it on receiving moved().
    connect(_controller, &AnimationController::valueChanged, this, [this] {
        _fade->setOpacity(opacity());
        emit moved();
    });
    connect(_controller, &AnimationController::completed, this,
            [this](AnimationController::Direction direction) {
                // Only the end of the exit run asks for removal; the end of the enter run passes
                // through here too and must not.
                if (direction == AnimationController::Direction::reverse) emit dismissRequested();
            });

    TarvexAvatar::Options avatar;
    avatar.peerId = _card.avatarId;
    avatar.name = _card.avatarName;
    avatar.size = kAvatar;
    avatar.animate = false;
    _avatar = new TarvexAvatar(avatar, this);
    // The pointer passes through the avatar, so a click on it counts as a click on the card.
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    TarvexPressable::Options close;
    close.onTap = [this] { dismiss(); };
    close.padding = QMargins(2, 2, 2, 2);
    close.cornerRadius = TarvexTheme::of(this).radiusSm;
    close.semanticLabel = QStringLiteral("Dismiss notification");
    _close = new TarvexPressable(new CloseIcon, close, this);
    _close->resize(_close->sizeHint());

    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &NotificationCardView::dismiss);
    resize(sizeHint());
    _controller->forward();
    _fade->setOpacity(opacity());
    startDismissTimer();
}

double NotificationCardView::opacity() const {
    return KitCurves::easeOut().valueForProgress(_controller->value());
}
// Runs opposite to the opacity: progress 0 gives 1, a full card width to the right, and progress 1
// gives 0, in place.
double NotificationCardView::slide() const {
    return 1 - KitCurves::easeOutCubic().valueForProgress(_controller->value());
}

void NotificationCardView::setCard(NotificationCard card) {
    const bool newLines = card.messages.size() != _card.messages.size();
    _card = std::move(card);
    setAccessibleName(_card.title);
    // A changed number of messages gives the card its full time again. Other changes leave the
    // countdown as it is, and a hovered or closing card must not get a new one.
    if (newLines && !_hovered && !_closing) startDismissTimer();
    resize(sizeHint());
    update();
}

void NotificationCardView::startDismissTimer() {
    _timer.start(_dismissMs);
}

void NotificationCardView::dismiss() {
    // The close button and the timer can both ask; the flag lets the first one start the exit and
    // is not reset, so a closing card cannot come back.
    if (_closing) return;
    _closing = true;
    _timer.stop();
    _controller->reverse();
}

double NotificationCardView::bodyTop() const {
    // Top margin, avatar and the gap under it, plus 1 for the divider: 10 + 24 + 8 + 1 = 43 at a
    // scale of 1. sizeHint and paintEvent both start from it.
    return KitScale::px(10 + kAvatar + 8) + 1;
}

QSize NotificationCardView::sizeHint() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    // Takes off the 12 of padding on each side, 320 - 24 = 296, the text width paintEvent uses.
    // The two must agree, or the lines would wrap differently from the height reserved for them.
    const double width = KitScale::px(kWidth - 24);
    const QFontMetricsF m(lineStyle(t).font());
    double h = bodyTop() + KitScale::px(8);
    for (std::size_t i = 0; i < _card.messages.size(); ++i) {
        const NotificationMessage& msg = _card.messages[i];
        const double indent =
            _card.isDm ? 0 : emojiTextAdvance(senderStyle(t).font(), msg.senderName + QStringLiteral(": "));
        h += twoLines(msg.text, lineStyle(t).font(), width, indent).size() * m.lineSpacing();
        if (i > 0) h += KitScale::px(kLineGap);
    }
    h += KitScale::px(8);
    // At a scale of 1, one message of two lines with a spacing of 15 needs 43 + 8 + 30 + 8 = 89.
    // Beyond kMaxHeight the card stops growing and paintEvent clips the rest.
    return QSize(KitScale::ipx(kWidth), int(std::min(std::ceil(h), KitScale::px(kMaxHeight))));
}

void NotificationCardView::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = KitScale::px(t.radiusMd);
    // Half a pixel inwards keeps the 1 px outline wholly inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(withAlpha(t.surfaceAlt, 0.95));
    p.setPen(QPen(withAlpha(t.accent, 0.2), 1));
    p.drawRoundedRect(box, r, r);

    // Header: avatar, title, close button.
    const double left = KitScale::px(12), top = KitScale::px(10), avatar = KitScale::px(kAvatar);
    _avatar->move(int(left), int(top));
    const QSize closeSize = _close->size();
    // The button is moved before the title is measured, because the title's box ends 8 short of
    // the button's left edge. At a scale of 1 and a button 18 wide, the button starts at 294 and
    // the title runs from 44 to 286.
    _close->move(int(width() - KitScale::px(8) - closeSize.width()),
                 int(top + (avatar - closeSize.height()) / 2));
    const TextStyle title = TarvexTypography::body().withSize(12).withWeight(600).withColor(t.textPrimary);
    p.setFont(title.font());
    p.setPen(title.color);
    const QRectF titleBox(left + avatar + KitScale::px(8), top,
                          _close->x() - KitScale::px(8) - (left + avatar + KitScale::px(8)), avatar);
    drawElidedEmojiText(p, titleBox, Qt::AlignVCenter | Qt::AlignLeft, _card.title);
    const double divider = top + avatar + KitScale::px(8);
    p.setPen(QPen(withAlpha(t.border, 0.5), 1));
    p.drawLine(QPointF(0, divider + 0.5), QPointF(width(), divider + 0.5));

    // The lines, clipped to the card's height.
    p.setClipRect(QRectF(0, divider + 1, width(), height() - divider - 1 - KitScale::px(8)));
    const TextStyle line = lineStyle(t), sender = senderStyle(t);
    const QFontMetricsF m(line.font());
    const double textWidth = width() - 2 * left;
    double y = bodyTop() + KitScale::px(8);
    for (const NotificationMessage& msg : _card.messages) {
        double indent = 0;
        if (!_card.isDm) {
            const QString prefix = msg.senderName + QStringLiteral(": ");
            p.setFont(sender.font());
            p.setPen(sender.color);
            drawEmojiText(p, QRectF(left, y, textWidth, m.lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                          prefix);
            indent = emojiTextAdvance(sender.font(), prefix);
        }
        p.setFont(line.font());
        p.setPen(line.color);
        const QStringList lines = twoLines(msg.text, line.font(), textWidth, indent);
        for (int i = 0; i < lines.size(); ++i) {
            // Only the first line starts after the sender's name; the second goes back to the left
            // edge.
            const double x = left + (i == 0 ? indent : 0);
            drawEmojiText(p, QRectF(x, y, left + textWidth - x, m.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, lines[i]);
            y += m.lineSpacing();
        }
        y += KitScale::px(kLineGap);
    }
}

void NotificationCardView::enterEvent(QEnterEvent*) {
    _hovered = true;
    _timer.stop();
}

void NotificationCardView::leaveEvent(QEvent*) {
    // Leaving starts the full delay again, not what was left of it when the pointer came in.
    _hovered = false;
    if (!_closing) startDismissTimer();
}

void NotificationCardView::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the card and released outside does not open it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit activated();
}

void NotificationOverlay::setSuppressed(bool suppressed) {
    // Suppression only hides the overlay through updateMask. The views and their timers carry on,
    // so cards can still expire meanwhile.
    _suppressed = suppressed;
    updateMask();
}

NotificationOverlay::NotificationOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    updateMask();
}

bool NotificationOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // A resize of the window places the cards at once; a glide would trail behind the moving
        // corner.
        relayout(false);
    } else if (watched == _keepAbove && _keepAbove) {
        switch (event->type()) {
            case QEvent::Resize:
            case QEvent::Move:
            case QEvent::Show:
            case QEvent::Hide:
                relayout(false);
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NotificationOverlay::setKeepAbove(QWidget* below) {
    // The former bar must lose the filter, or its events would still reach this overlay.
    if (_keepAbove) _keepAbove->removeEventFilter(this);
    _keepAbove = below;
    if (below) below->installEventFilter(this);
    relayout(false);
}

NotificationCardView* NotificationOverlay::cardView(const QString& id) const {
    const auto it = _views.find(id);
    return it == _views.end() ? nullptr : it->second;
}

QStringList NotificationOverlay::shownIds() const {
    QStringList ids;
    for (const NotificationCard& card : _cards) ids << card.id;
    return ids;
}

QPoint NotificationOverlay::restingPlace(int index, int count, int cardHeight) const {
    // The stack's floor: the overlay's bottom edge, or the top of the bar kept clear.
    int floor = height();
    // mapTo needs the bar to lie inside the parent, hence the ancestor test. Its result fits the
    // overlay as well, which covers the parent from the same origin.
    if (_keepAbove && _keepAbove->isVisible() && parentWidget() && parentWidget()->isAncestorOf(_keepAbove))
        floor = std::min(floor, _keepAbove->mapTo(parentWidget(), QPoint(0, 0)).y());
    // Cards are a fixed step apart, whatever their heights. Of three cards at a scale of 1, the
    // last rests 16 above the floor, the middle one 118 and the first 220; with a floor at 700, a
    // first card 89 high gets y = 700 - 220 - 89 = 391.
    const int bottomGap = (count - 1 - index) * KitScale::ipx(kStep) + KitScale::ipx(kEdge);
    return QPoint(width() - KitScale::ipx(kEdge) - KitScale::ipx(NotificationCardView::kWidth),
                  floor - bottomGap - cardHeight);
}

void NotificationOverlay::setCards(const std::vector<NotificationCard>& cards) {
    _cards = cards;
    // Views of cards that left the list go, whatever removed them.
    for (auto it = _views.begin(); it != _views.end();) {
        const bool kept = std::any_of(cards.begin(), cards.end(),
                                      [&](const NotificationCard& c) { return c.id == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        NotificationCardView* view = it->second;
        _slots.erase(view);
        _glides.erase(view);
        // Deleted later, not at once: this call may come in answer to the view's own
        // dismissRequested, which is then still being emitted.
        view->deleteLater();
        view->hide();
        it = _views.erase(it);
    }
    for (const NotificationCard& card : cards) {
        if (NotificationCardView* view = cardView(card.id)) {
            // An equal card is left alone, so handing in the same list again neither resizes nor
            // repaints it.
            if (!(view->card() == card)) view->setCard(card);
            continue;
        }
        // The delay is fixed when the view is made; a later setDismissDelay reaches only cards
        // that appear after it.
        auto* view = new NotificationCardView(card, _dismissMs, this);
        const QString id = card.id;
        connect(view, &NotificationCardView::dismissRequested, this,
                [this, id] { emit dismissCardRequested(id); });
        connect(view, &NotificationCardView::activated, this, [this, view] { open(view->card()); });
        connect(view, &NotificationCardView::moved, this, [this, view] { placeCard(view); });
        _views[id] = view;
        view->show();
    }
    relayout(true);
}

void NotificationOverlay::relayout(bool glide) {
    const int n = int(_cards.size());
    const int glideMs = glide ? ReduceMotionController::duration(kGlideMs) : 0;
    for (int i = 0; i < n; ++i) {
        NotificationCardView* view = cardView(_cards[i].id);
        if (!view) continue;
        const QPointF target = restingPlace(i, n, view->height());
        const auto current = _slots.find(view);
        // A new view has no slot yet and goes straight to its place, where its enter slide brings
        // it in. Without a glide the others do the same, and a running glide is stopped first so
        // that it cannot overwrite the new slot.
        if (current == _slots.end() || glideMs == 0) {
            if (auto g = _glides.find(view); g != _glides.end()) g->second->stop();
            _slots[view] = target;
            placeCard(view);
            continue;
        }
        if (current->second == target) continue;
        // A reference into the map: the first glide of a view finds null here and stores its
        // animation, which later glides use again. The view is its parent, so they are destroyed
        // together.
        QVariantAnimation*& animation = _glides[view];
        if (!animation) {
            animation = new QVariantAnimation(view);
            animation->setEasingCurve(KitCurves::easeOutCubic());
            connect(animation, &QVariantAnimation::valueChanged, view, [this, view](const QVariant& value) {
                _slots[view] = value.toPointF();
                placeCard(view);
            });
        }
        animation->stop();
        animation->setDuration(glideMs);
        // Starts from where the card is now, so a target that changes in mid-glide turns the card
        // without a jump.
        animation->setStartValue(current->second);
        animation->setEndValue(target);
        animation->start();
    }
    updateMask();
}

void NotificationOverlay::placeCard(NotificationCardView* view) {
    const auto it = _slots.find(view);
    // Signals from a view without a slot are ignored: one not yet laid out, or one already dropped
    // by setCards.
    if (it == _slots.end()) return;
    // With a slot at x = 664, a slide of 0.25 and a width of 320, the card is drawn at 744.
    // Keeping slot and slide apart lets a card glide down the stack while it still enters or
    // leaves.
    view->move(QPointF(it->second.x() + view->slide() * view->width(), it->second.y()).toPoint());
    updateMask();
}

void NotificationOverlay::updateMask() {
    // Only the cards take the pointer; the rest of the window stays clickable. A card counts by
    // its own show or hide: while the overlay is hidden no card of it is visible, and the first
    // card must still bring the overlay back.
    QRegion region;
    for (const auto& [id, view] : _views)
        if (!view->isHidden()) region += view->geometry();
    setVisible(!_suppressed && !region.isEmpty());
    if (!region.isEmpty()) setMask(region);
}

QCoro::Task<void> NotificationOverlay::open(NotificationCard card) {
    // The overlay may be destroyed while the opener is awaited, so after that point it is reached
    // through this pointer. The card is a parameter by value and stays usable even when its view
    // is gone.
    QPointer<NotificationOverlay> self(this);
    const bool leads = (card.isDm && card.peerId) || (card.serverId && card.channelId);
    // A card that names no complete destination does nothing on a click and stays.
    if (!leads) co_return;
    emit cardActivated(card);
    if (_opener) {
        auto opening = _opener(card);
        const bool opened = co_await opening;
        // The card stays when the way there failed or the card went meanwhile.
        if (!self || !opened || !self->cardView(card.id)) co_return;
    }
    // Without an opener this follows the activation directly. The request goes straight to the
    // owner, so the view's exit animation is not run first.
    emit self->dismissCardRequested(card.id);
}

void NotificationOverlay::selectedPeerChanged(const std::optional<QString>& peerId) {
    if (!peerId) return;
    // Copied because the reference need not outlive this call, while the signal is sent later.
    // With the overlay as context, the pending call is dropped if the overlay goes first.
    const QString id = *peerId;
    QTimer::singleShot(0, this, [this, id] { emit dismissCardRequested(id); });
}

void NotificationOverlay::selectedChannelChanged(const std::optional<QString>& serverId,
                                                 const std::optional<QString>& channelId) {
    if (!serverId || !channelId) return;
    // Channel cards are looked up by a joined id: server "s1" and channel "c7" give "s1:c7". The
    // signal goes out whether or not such a card is shown, so its receiver has to accept unknown
    // ids.
    const QString id = *serverId + QStringLiteral(":") + *channelId;
    QTimer::singleShot(0, this, [this, id] { emit dismissCardRequested(id); });
}

}  // namespace tarvex

#include "moc_notification_overlay.cpp"
