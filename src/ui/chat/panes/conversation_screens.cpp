#include "conversation_screens.h"

#include "channel_chat_pane.h"
#include "chat_pane.h"
#include "pane_with_composer.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

void registerConversationScreens(ScreenRegistry& registry) {
    registry.add(RouteKind::conversation, [](const ScreenRoute& route, ScreenContext& context) -> QWidget* {
        const ConversationKey& key = route.conversation;
        if (key.isDirect()) {
            const QString peerId = *key.peerId;
            return withComposer(context.state, new ChatPane(context.state, peerId, route.pane),
                                ComposerTarget::direct(peerId))
                .root;
        }
        if (!key.isChannel()) return nullptr;
        auto* pane = new ChannelChatPane(context.state, *key.serverId, *key.channelId, route.title, route.pane);
        return withComposer(context.state, pane, ComposerTarget::channel(*key.serverId, *key.channelId)).root;
    });
}

}  // namespace tarvex
