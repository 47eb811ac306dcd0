#include "pane_with_composer.h"

#include "conversation_pane.h"
#include "core/providers/app_state.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer/chat_drop_zone.h"

namespace tarvex {

ComposedPane withComposer(AppState& state, ConversationPane* pane, ComposerTarget target) {
    auto* composer = new ChatComposer(state, std::move(target));
    pane->setComposer(composer);
    // Staged files go out through the file transfers: as bytes, or as a share above 34 MiB.
    AppState* app = &state;
    composer->setFileSender([app](FileSendRequest request) -> QCoro::Task<void> {
        FileTransferNotifier::SendRequest send{request.path, request.isVoice, request.fileId,
                                               request.caption};
        if (request.target.isChannel()) {
            send.serverId = request.target.serverId;
            send.channelId = request.target.channelId;
        } else {
            send.peerId = request.target.peerId;
        }
        auto sending = app->fileTransferProvider().sendFile(std::move(send));
        co_await sending;
    });
    // After a send the list goes to the newest message, where the own message lands.
    QObject::connect(composer, &ChatComposer::messageSent, pane, [pane] { pane->jumpToBottom(); });
    QObject::connect(pane, &ConversationPane::replyRequested, composer, &ChatComposer::setReply);
    auto* zone = new ChatDropZone(pane, composer->dropAction());
    return {zone, pane, composer};
}

}  // namespace tarvex
