#include "pane_with_composer.h"

#include "conversation_pane.h"
#include "app/providers/app_state.h"
#include "mention_autocomplete.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer/chat_drop_zone.h"
#include "ui/chat/pickers/chat_media_images.h"
#include "ui/chat/pickers/emoji_picker.h"
#include "ui/chat/pickers/emote_autocomplete.h"
#include "ui/chat/pickers/gif_picker.h"
#include "ui/chat/pickers/sticker_picker.h"
#include "app/detached_task.h"
#include "tarvex/log_area.h"

namespace tarvex {

ComposedPane withComposer(AppState& state, ConversationPane* pane, ComposerTarget target) {
    // Message bodies draw emotes, stickers and GIFs from the byte cache.
    ChatMediaImages::install(state.emoteLibrary());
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
            const auto members = app->serverMembersProvider().watch(request.target.serverId);
            send.memberCount = int(members->state().valueOr(MemberList{}).size());
        } else {
            send.peerId = request.target.peerId;
        }
        // Pictures go at the quality chosen in Settings (the setting loads on its first read).
        try {
            auto quality = app->imageQualityProvider().first();
            send.imageQuality = co_await quality;
        } catch (const std::exception&) {
            send.imageQuality = ImageQuality::balanced;
        }
        auto sending = app->fileTransferProvider().sendFile(std::move(send));
        co_await sending;
    });
    // After a send the list goes to the newest message, where the own message lands.
    QObject::connect(composer, &ChatComposer::messageSent, pane, [pane] { pane->jumpToBottom(); });
    QObject::connect(pane, &ConversationPane::replyRequested, composer, &ChatComposer::setReply);
    QObject::connect(composer, &ChatComposer::emojiPickerRequested, composer,
                     [app, composer](QPoint anchor, const std::optional<QString>& serverId) {
                         QPointer<ChatComposer> target(composer);
                         showEmojiPicker(
                             anchor, composer, *app,
                             [target](const QString& text) {
                                 if (target) target->insertAtCursor(text);
                             },
                             serverId);
                     });
    // ":name" offers the server's and the user's emotes and matching emoji.
    const ComposerTarget& writesTo = composer->target();
    const std::optional<QString> emoteServer = writesTo.isChannel() && !writesTo.isMeetingChat()
                                                   ? std::optional<QString>(writesTo.serverId)
                                                   : std::nullopt;
    new EmoteAutocomplete(composer, EmoteAutocomplete::emotesFor(state, emoteServer), &state.emoteLibrary(),
                          emoteServer);
    // "@" in a server's channel offers its members.
    if (writesTo.isChannel() && !writesTo.isMeetingChat())
        new MentionAutocomplete(state, composer, writesTo.serverId);
    // Stickers and GIFs go out as soon as they are picked; the pickers stay open for more.
    const QPointer<ChatComposer> guarded(composer);
    const auto sendAsset = [guarded](const QString& token) {
        if (guarded) startDetached(guarded->sendAsset(token), logs::app());
    };
    QObject::connect(composer, &ChatComposer::stickerPickerRequested, composer,
                     [app, composer, sendAsset](QPoint anchor, const std::optional<QString>& serverId) {
                         QPointer<ChatComposer> target(composer);
                         showStickerPicker(
                             anchor, composer, *app, sendAsset,
                             [target](const QString& path, const QString& name) {
                                 if (!target) return;
                                 target->stageFile(StagedFile{path, name, false});
                                 startDetached(target->send(), logs::app());
                             },
                             serverId);
                     });
    QObject::connect(composer, &ChatComposer::gifPickerRequested, composer,
                     [app, composer, sendAsset](QPoint anchor, const std::optional<QString>& serverId) {
                         showGifPicker(anchor, composer, *app, sendAsset, serverId);
                     });
    auto* zone = new ChatDropZone(pane, composer->dropAction());
    return {zone, pane, composer};
}

}  // namespace tarvex
