#include "pane_with_composer.h"

#include "conversation_pane.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer/chat_drop_zone.h"

namespace tarvex {

ComposedPane withComposer(AppState& state, ConversationPane* pane, ComposerTarget target) {
    auto* composer = new ChatComposer(state, std::move(target));
    pane->setComposer(composer);
    // After a send the list goes to the newest message, where the own message lands.
    QObject::connect(composer, &ChatComposer::messageSent, pane, [pane] { pane->jumpToBottom(); });
    QObject::connect(pane, &ConversationPane::replyRequested, composer, &ChatComposer::setReply);
    auto* zone = new ChatDropZone(pane, composer->dropAction());
    return {zone, pane, composer};
}

}  // namespace tarvex
