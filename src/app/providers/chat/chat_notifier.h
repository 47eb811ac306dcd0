#pragma once
// The direct conversations in memory: peer id -> messages in the conversation's order
// (app/models/message_place.h), received and own ones alike placed by it. The core's message
// store is the only persistence; the user's changes to existing messages go to the core and come
// back as events through the apply operations, while the user's own new messages are added here.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include "app/providers/chat/history_point.h"

#include "app/providers/chat/conversation_map.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

class IdentityNotifier;
class UnreadNotifier;

using ChatState = ConversationMap<ChatMessage>;

// 32 lower-case hexadecimal digits from 16 secure random bytes: the id of every direct message,
// channel message and outgoing file that this application creates.
QString generateMessageId();

class ChatNotifier : public StateNotifier<ChatState> {
    Q_OBJECT
  public:
    ChatNotifier(IdentityNotifier& identity, UnreadNotifier& unread, QObject* parent = nullptr);

    // Screens. The async operations complete with the core's error text on failure and leave the
    // value as it was.
    QCoro::Task<QString> sendMessage(QString peerId, QString text,
                                     std::optional<QString> replyToMid = std::nullopt,
                                     std::optional<wire::LinkPreviewRef> linkPreview = std::nullopt);
    void addFileMessage(const QString& peerId, const QString& messageId, const QString& fileName,
                        quint64 size, const QString& extension, bool isImage, const QString& diskPath,
                        const QString& text);
    QCoro::Task<void> addReaction(QString peerId, QString messageId, QString emoji);
    QCoro::Task<void> removeReaction(QString peerId, QString messageId, QString emoji);
    QCoro::Task<void> editMessage(QString peerId, QString messageId, QString newText);
    QCoro::Task<void> deleteMessage(QString peerId, QString messageId);
    QCoro::Task<void> attachLinkPreview(QString peerId, QString messageId,
                                        std::optional<wire::LinkPreviewRef> preview);
    // Never fail.
    QCoro::Task<void> loadHistory(QString peerId);
    QCoro::Task<void> loadLastMessagePreviews(QStringList peerIds);
    // Up to `count` stored messages beside a point, oldest first, for a view that pages through a
    // long history; the value keeps only the newest messages. Throws the core's error.
    QCoro::Task<std::vector<ChatMessage>> loadPage(QString peerId, HistoryPoint point, int count);

    // The event hub; synchronous, never fail.
    void receiveMessage(const QString& peerId, const QString& text, qint64 timestampMs,
                        const QString& messageId, const QString& replyToMid, bool isOwn,
                        const std::optional<wire::LinkPreviewRef>& linkPreview,
                        const std::optional<QString>& publicKey, const std::optional<QString>& signature);
    void hydrateSignature(const QString& peerId, const QString& messageId, qint64 timestampMs,
                          const std::optional<QString>& signature, const std::optional<QString>& publicKey);
    void addSendFailure(const QString& peerId, const QString& error);
    void applyEdit(const QString& peerId, const QString& messageId, const QString& newText, qint64 editedAtMs,
                   const std::optional<QString>& publicKey, const std::optional<QString>& signature);
    void applyDelete(const QString& peerId, const QString& messageId);
    void applyAddReaction(const QString& peerId, const QString& messageId, const QString& emoji,
                          const QString& reactor);
    void applyRemoveReaction(const QString& peerId, const QString& messageId, const QString& emoji,
                             const QString& reactor);
    void applyLinkPreview(const QString& peerId, const QString& messageId,
                          const std::optional<wire::LinkPreviewRef>& preview);

  private:
    void addMessage(const QString& peerId, ChatMessage message);
    QCoro::Task<std::vector<ChatMessage>> fetchStored(QString peerId, int limit, int skipNewest);
    // The first `end` stored rows as messages, with their reactions and attachments.
    QCoro::Task<std::vector<ChatMessage>> fromStored(wire::List<wire::StoredMessage> all, std::size_t end);
    void change(const QString& peerId, const QString& messageId,
                const std::function<ChatMessage(const ChatMessage&)>& edit);

    IdentityNotifier& _identity;
    UnreadNotifier& _unread;
};

// The newest message of every non-empty conversation, for the conversation lists. Announces a
// change only when a key or a last message changed.
class LastDmMessageNotifier : public StateNotifier<std::map<QString, ChatMessage>> {
    Q_OBJECT
  public:
    explicit LastDmMessageNotifier(ChatNotifier& chat, QObject* parent = nullptr);
};

}  // namespace tarvex
