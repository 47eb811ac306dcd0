#pragma once
// A conversation pane as the main pane shows it: its composer in the bottom slot and the drop
// zone over the whole pane, so that a file dropped anywhere on it is staged in that composer.

#include "ui/chat/composer/composer_target.h"

class QWidget;

namespace tarvex {

class AppState;
class ChatComposer;
class ConversationPane;

struct ComposedPane {
    QWidget* root;  // the drop zone holding the pane
    ConversationPane* pane;
    ChatComposer* composer;
};

// Takes ownership of `pane` (parented to the returned root).
ComposedPane withComposer(AppState& state, ConversationPane* pane, ComposerTarget target);

}  // namespace tarvex
