/*
 * Registers one factory that turns a conversation route into a widget. The route's key picks the
 * pane, the pane's profile signals are wired to the navigator, and the pane is then wrapped with a
 * composer aimed at the same peer or channel. The wrapper's root is what the registry gets, not
 * the pane.
 */
#include "conversation_screens.h"

#include "channel_chat_pane.h"
#include "chat_pane.h"
#include "pane_with_composer.h"
#include "ui/chat/pane_header_rules.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"

namespace tarvex {

namespace {

// A tap on a sender opens the person's card, a secondary click their menu, through the routes;
// in a channel both know the server (its nickname, roles and moderation).
void openCardsFrom(ConversationPane* pane, ShellNavigator& navigator, ConversationKey where = {}) {
    const auto opener = [&navigator, where](RouteKind kind) {
        // The navigator is held by reference and must outlive the pane; the connections end with
        // the pane, their context object.
        return [&navigator, where, kind](const QString& peerId, const QPoint& at) {
            ScreenRoute route = ScreenRoute::of(kind, where, peerId);
            route.anchor = at;
            navigator.open(route);
        };
    };
    QObject::connect(pane, &ConversationPane::profileRequested, pane, opener(RouteKind::peerCard));
    QObject::connect(pane, &ConversationPane::profileMenuRequested, pane, opener(RouteKind::userMenu));
}

}  // namespace

void registerConversationScreens(ScreenRegistry& registry) {
    registry.add(RouteKind::conversation, [](const ScreenRoute& route, ScreenContext& context) -> QWidget* {
        const ConversationKey& key = route.conversation;
        if (key.isDirect()) {
            const QString peerId = *key.peerId;
            auto* pane = new ChatPane(context.state, peerId, route.pane);
            openCardsFrom(pane, context.navigator);
            return withComposer(context.state, pane, ComposerTarget::direct(peerId)).root;
        }
        // A key that is neither direct nor a channel, such as a server alone, yields no screen.
        if (!key.isChannel()) return nullptr;
        auto* pane =
            new ChannelChatPane(context.state, *key.serverId, *key.channelId, route.title, route.pane);
        // Conference servers pass an empty key, so their cards open without server context, as in
        // a direct chat.
        openCardsFrom(
            pane, context.navigator,
            isConferenceServer(*key.serverId) ? ConversationKey{} : ConversationKey::server(*key.serverId));
        return withComposer(context.state, pane, ComposerTarget::channel(*key.serverId, *key.channelId)).root;
    });
}

}  // namespace tarvex
