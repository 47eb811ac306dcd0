/*
 * Shows one message body by laying it out for the current width and theme and painting the result.
 * Size queries, painting and mouse handling go through `layoutFor`, which keeps a single layout
 * and rebuilds it on demand. A left click is resolved to a hit and acted on by
 * `activateMessageTextHit`; the spoilers it opens are also noted in `_revealed`, outside the
 * layout, so that a rebuilt layout gets them back.
 */
#include "message_text_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace tarvex {

MessageTextView::MessageTextView(QString text, MessageTextOptions options, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _options(std::move(options)) {
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

const MessageTextLayout& MessageTextView::layoutFor(double width) const {
    const TarvexTheme& theme = TarvexTheme::of(this);
    // The width is raised to at least 1 before comparing, so a widget 0 wide looks for a layout of
    // width 1. A rebuild destroys the old layout, so a reference returned earlier ends with it.
    if (!_layout || _layout->width() != std::max(1.0, width) || !(_builtTheme == theme)) {
        _layout = std::make_unique<MessageTextLayout>(_text, _options, theme, width);
        _builtTheme = theme;
        for (int index : _revealed) _layout->setSpoilerRevealed(index, true);
    }
    return *_layout;
}

int MessageTextView::heightForWidth(int width) const {
    return int(layoutFor(width).size().height());
}

QSize MessageTextView::sizeHint() const {
    // Before the widget has a width, the hint is worked out for 320.
    const QSizeF s = layoutFor(width() > 0 ? width() : 320).size();
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void MessageTextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    layoutFor(width()).paint(painter, QPointF(0, 0));
}

void MessageTextView::mouseMoveEvent(QMouseEvent* event) {
    const MessageTextHit hit = layoutFor(width()).hitAt(event->position());
    const bool clickable =
        hit.kind == MessageTextHit::Kind::link || hit.kind == MessageTextHit::Kind::spoiler;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MessageTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Called for its effect: it makes `_layout` non-null and current, and the toggle below needs
    // the non-const layout.
    layoutFor(width());
    const MessageTextHit hit = _layout->hitAt(event->position());
    if (!activateMessageTextHit(*_layout, hit)) return;
    if (hit.kind == MessageTextHit::Kind::spoiler) {
        // The toggle has already happened, so this reads the new state.
        if (_layout->isSpoilerRevealed(hit.spoilerIndex))
            _revealed.insert(hit.spoilerIndex);
        else
            _revealed.remove(hit.spoilerIndex);
        update();
    }
}

bool activateMessageTextHit(MessageTextLayout& layout, const MessageTextHit& hit) {
    switch (hit.kind) {
        case MessageTextHit::Kind::link:
            openMessageLink(hit.text);
            return true;
        case MessageTextHit::Kind::spoiler:
            layout.setSpoilerRevealed(hit.spoilerIndex, !layout.isSpoilerRevealed(hit.spoilerIndex));
            return true;
        case MessageTextHit::Kind::mention:
        case MessageTextHit::Kind::none:
            return false;
    }
    return false;
}

}  // namespace tarvex

#include "moc_message_text_view.cpp"
