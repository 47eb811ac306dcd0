#pragma once
// What a conversation list keeps of one message, and where its rows come from: the holder's
// newest messages in memory (the tail, which changes as messages arrive) and older pages that the
// holder fetches from the core's store on request. The rows keep what the list rules and the
// bubbles read, so a page costs far less than the full messages the holders carry.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/models/file_attachment.h"
#include "app/models/message_place.h"
#include "app/models/reaction_map.h"
#include "app/providers/chat/history_point.h"
#include "tarvex/wire/records.h"

namespace tarvex {

struct ChatMessage;
struct ChannelChatMessage;
class ChatNotifier;
class ChannelChatNotifier;
class StateHolder;

struct HistoryMessage {
    QString id;  // empty for a message without an id
    QString text;
    bool isOwn = false;
    QDateTime timestamp;
    bool edited = false;
    bool hasAttachment = false;
    bool isImage = false;
    QString fileName;
    QString diskPath;  // an attachment on this device
    std::optional<FileAttachment> attachment;
    ReactionMap reactions;
    std::optional<QString> replyToId;
    std::optional<wire::LinkPreviewRef> linkPreview;
    QString senderId;  // a channel message's sender (peer id as stored); empty in a direct conversation
    // What the message proof shows: the signature and key as stored, and the edit time.
    std::optional<QString> signature;
    std::optional<QString> publicKey;
    std::optional<QDateTime> editedAt;
    bool operator==(const HistoryMessage&) const = default;
};

// Rows stand in the conversation's order, as the holders' messages do.
inline MessagePlace placeOf(const HistoryMessage& message) {
    return messagePlace(message.timestamp, message.id);
}

HistoryMessage historyMessageOf(const ChatMessage& message);
HistoryMessage historyMessageOf(const ChannelChatMessage& message);
// The point just before (or after, `newer`) a row.
HistoryPoint historyPointOf(const HistoryMessage& message, bool newer);

// The one-line preview of a message in a reply quote: its text, or an image or file mark.
QString historyPreviewText(const HistoryMessage& message);

class HistorySource : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~HistorySource() override = default;

    // The newest messages the holder keeps in memory, oldest first.
    virtual std::vector<HistoryMessage> tail() const = 0;
    // Up to `count` stored messages beside the point, oldest first; fewer than `count` means the
    // oldest (or newest) stored message was reached. Throws the core's error.
    virtual QCoro::Task<std::vector<HistoryMessage>> page(HistoryPoint point, int count) = 0;

  signals:
    // The tail may have changed.
    void tailChanged();

  protected:
    // Announces `tailChanged` when `holder` changes and `conversation` (the identity of the
    // conversation's shared value) gives another value than before: traffic in other
    // conversations leaves this one's value shared and announces nothing here.
    void followTail(StateHolder& holder, std::function<const void*()> conversation);

  private:
    const void* _lastSeen = nullptr;  // the conversation value last announced
};

// A direct conversation through `ChatNotifier`.
class DmHistorySource : public HistorySource {
    Q_OBJECT
  public:
    DmHistorySource(ChatNotifier& chat, QString peerId, QObject* parent = nullptr);
    std::vector<HistoryMessage> tail() const override;
    QCoro::Task<std::vector<HistoryMessage>> page(HistoryPoint point, int count) override;

  private:
    ChatNotifier& _chat;
    QString _peerId;
};

// A channel or a meeting chat through `ChannelChatNotifier`.
class ChannelHistorySource : public HistorySource {
    Q_OBJECT
  public:
    ChannelHistorySource(ChannelChatNotifier& chat, QString serverId, QString channelId,
                         QObject* parent = nullptr);
    std::vector<HistoryMessage> tail() const override;
    QCoro::Task<std::vector<HistoryMessage>> page(HistoryPoint point, int count) override;

  private:
    ChannelChatNotifier& _chat;
    QString _serverId, _channelId, _key;
};

}  // namespace tarvex
