#include "suggestion_keys.h"

#include <QKeyEvent>
#include <algorithm>

#include "chat_input_keys.h"

namespace tarvex {

KeyHandling handleSuggestionListKey(const QKeyEvent& event, int highlighted, int count,
                                    const SuggestionListActions& actions) {
    if (count <= 0 || event.type() != QEvent::KeyPress) return KeyHandling::ignored;
    switch (event.key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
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

}  // namespace tarvex
