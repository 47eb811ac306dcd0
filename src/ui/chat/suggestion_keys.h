#pragma once
// The keys of a suggestion list shown over the composer (mentions, emote shortcodes): the arrows
// move the highlight within the list without wrapping, Enter and Tab take the highlighted entry,
// Escape closes the list. Other keys, key releases and keys while no list is shown stay the
// composer's.

#include <functional>

class QKeyEvent;

namespace tarvex {

enum class KeyHandling;

struct SuggestionListActions {
    std::function<void(int index)> highlight;
    std::function<void()> accept;
    std::function<void()> dismiss;
};

KeyHandling handleSuggestionListKey(const QKeyEvent& event, int highlighted, int count,
                                    const SuggestionListActions& actions);

}  // namespace tarvex
