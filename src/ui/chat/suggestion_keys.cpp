/*
 * Maps a key press on an open suggestion list to one callback and draws the rounded card behind
 * its rows. Nothing is stored here: the caller passes in the highlight and the count, and learns
 * from the result whether the key was used.
 */
#include "suggestion_keys.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>

#include "chat_input_keys.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

KeyHandling handleSuggestionListKey(const QKeyEvent& event, int highlighted, int count,
                                    const SuggestionListActions& actions) {
    if (count <= 0 || event.type() != QEvent::KeyPress) return KeyHandling::ignored;
    switch (event.key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
            // The count test above keeps the clamp's range valid. With 3 entries, Down at 2 gives
            // 3, clamped back to 2.
            actions.highlight(std::clamp(highlighted + (event.key() == Qt::Key_Down ? 1 : -1), 0, count - 1));
            return KeyHandling::handled;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            actions.accept();
            return KeyHandling::handled;
        case Qt::Key_Escape:
            actions.dismiss();
            return KeyHandling::handled;
        default:
            return KeyHandling::ignored;
    }
}

void paintSuggestionCard(QPainter& painter, const QWidget& list) {
    const TarvexTheme& theme = TarvexTheme::of(&list);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-unit inset keeps the one-unit border inside the widget's edge.
    card.addRoundedRect(QRectF(list.rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusMd, theme.radiusMd);
    painter.fillPath(card, theme.surface);
    painter.setPen(QPen(theme.border, 1));
    painter.drawPath(card);
}

}  // namespace tarvex
