#pragma once
// A suggestion list shown over the composer (mentions, emote shortcodes). Its keys: the arrows
// move the highlight within the list without wrapping, Enter and Tab take the highlighted entry,
// Escape closes the list; other keys, key releases and keys while no list is shown stay the
// composer's. Its card: the rounded surface with a hairline border both lists draw under rows.

#include <functional>

class QKeyEvent;
class QPainter;
class QWidget;

namespace tarvex {

enum class KeyHandling;

struct SuggestionListActions {
    std::function<void(int index)> highlight;
    std::function<void()> accept;
    std::function<void()> dismiss;
};

KeyHandling handleSuggestionListKey(const QKeyEvent& event, int highlighted, int count,
                                    const SuggestionListActions& actions);

// Fills `list`'s whole rectangle as the card; `painter` paints on `list` and keeps antialiasing on.
void paintSuggestionCard(QPainter& painter, const QWidget& list);

}  // namespace tarvex
