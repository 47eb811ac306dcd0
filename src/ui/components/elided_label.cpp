/*
 * The whole text stays in _full while the label's own text is whatever fits, recomputed on a
 * resize, a font change or a new text. The preferred width is measured from _full, so a cut label
 * still asks for the room to show everything.
 */
#include "elided_label.h"

#include <QEvent>

#include "theme/emoji_text.h"

namespace tarvex {

ElidedLabel::ElidedLabel(const QString& full, QWidget* parent) : QLabel(parent), _full(full) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setText(full);
}

void ElidedLabel::setFullText(const QString& full) {
    if (full == _full) return;
    _full = full;
    // The shown text may stay the same while the preferred width changes, so the layout is told
    // explicitly.
    updateGeometry();
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return {emojiTextAdvance(font(), QStringLiteral("…")) + m.left() + m.right(),
            QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return {emojiTextAdvance(font(), _full) + m.left() + m.right() + 1, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::elide() {
    const int room = contentsRect().width();
    const QString shown = emojiElidedText(font(), _full, room);
    // Setting a text can trigger a new layout and another resize, so an unchanged one is left
    // alone.
    if (shown != text()) setText(shown);
    setToolTip(shown == _full ? QString() : _full);
}

}  // namespace tarvex
