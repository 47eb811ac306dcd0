#pragma once
// The channel conversations in memory, keyed server id ":" channel id: server channels (stored by
// the core) and meeting chats (server id "conf:" + conference id, channel "main"; memory only).

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <vector>
#include "app/providers/chat/history_point.h"

#include "app/providers/chat/conversation_map.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

class IdentityNotifier;

using ChannelChatState = ConversationMap<ChannelChatMessage>;

// The file a shown channel message carries, as the request for the files on screen reads it.
struct ShownFile {
    QString fileId;
    QString fileName;
    QString senderId;  // the message's sender, a device peer id as stored
    bool complete = false;
    bool onDisk = false;
};

// What the channel pane knows of the server when it asks for the files on screen.
struct VisibleFilesFacts {
    bool autoDownloadOff = false;     // the server's auto-download limit is 0
    std::set<QString> onlineMembers;  // identity peer ids
    std::function<QString(const QString&)> identityOf;
    std::function<bool(const QString&)> transferUnderWay;  // downloading or complete, by file id
    QString ownPeerId;
};

class ChannelChatNotifier : public StateNotifier<ChannelChatState> {
    Q_OBJECT
  public:
    explicit ChannelChatNotifier(IdentityNotifier& identity, QObject* parent = nullptr);

    static QString key(const QString& serverId, const QString& channelId) {
        return serverId + ":" + channelId;
    }

    QCoro::Task<QString> sendMessage(QString serverId, QString channelId, QString text,
                                     std::optional<wire::LinkPreviewRef> linkPreview = std::nullopt,
                                     std::optional<QString> replyToMid = std::nullopt);
    void addFileMessage(const QString& serverId, const QString& channelId, const QString& fileId,
                        const QString& fileName, quint64 size, const QString& extension, bool isImage,
                        const QString& diskPath, const QString& text);
    QCoro::Task<void> addReaction(QString serverId, QString channelId, QString messageId, QString emoji);
    QCoro::Task<void> removeReaction(QString serverId, QString channelId, QString messageId, QString emoji);
    QCoro::Task<void> editMessage(QString serverId, QString channelId, QString messageId, QString newText);
    QCoro::Task<void> deleteMessage(QString serverId, QString channelId, QString messageId);
    QCoro::Task<void> attachLinkPreview(QString serverId, QString channelId, QString messageId,
                                        std::optional<wire::LinkPreviewRef> preview);
    // Never fail.
    QCoro::Task<void> loadHistory(QString serverId, QString channelId);
    QCoro::Task<void> reloadReactions(QString serverId, QString channelId);
    QCoro::Task<void> mergeFromDb(QString serverId, QString channelId);
    // Up to `count` stored messages beside a point, oldest first, for a view that pages through a
    // long history; the value keeps only the newest messages. A meeting chat has none. Throws the
    // core's error.
    QCoro::Task<std::vector<ChannelChatMessage>> loadPage(QString serverId, QString channelId,
                                                          HistoryPoint point, int count);

    void receiveMessage(const QString& serverId, const QString& channelId, const QString& senderPeerId,
                        const QString& text, qint64 timestampMs, const QString& messageId,
                        const QString& replyToMid, const std::optional<wire::LinkPreviewRef>& linkPreview,
                        const std::optional<QString>& signature, const std::optional<QString>& publicKey);
    void hydrateSignature(const QString& serverId, const QString& channelId, const QString& messageId,
                          qint64 timestampMs, const std::optional<QString>& signature,
                          const std::optional<QString>& publicKey);
    void applyEdit(const QString& serverId, const QString& channelId, const QString& messageId,
                   const QString& newText, qint64 editedAtMs, const std::optional<QString>& publicKey,
                   const std::optional<QString>& signature);
    void applyDelete(const QString& serverId, const QString& channelId, const QString& messageId);
    void applyAddReaction(const QString& serverId, const QString& channelId, const QString& messageId,
                          const QString& emoji, const QString& reactor);
    void applyRemoveReaction(const QString& serverId, const QString& channelId, const QString& messageId,
                             const QString& emoji, const QString& reactor);
    void applyLinkPreview(const QString& serverId, const QString& channelId, const QString& messageId,
                          const std::optional<wire::LinkPreviewRef>& preview);
    void attachFileMeta(const QString& serverId, const QString& channelId, const QString& messageId,
                        const FileAttachment& file);
    // Asks online members, one file after another, for the missing attachments of the shown
    // messages `first`..`last` and 15 more on each side (none for a message without a file): the
    // sender's identity first when online, then the other members in id order. Outside
    // auto-download only voice messages are asked for; each file at most once in this run. Never
    // fails.
    QCoro::Task<void> requestVisibleFiles(std::vector<std::optional<ShownFile>> shown, int first, int last,
                                          VisibleFilesFacts facts);
    // Whether a file was asked for by `requestVisibleFiles`.
    bool visibleFileRequested(const QString& fileId) const { return _requestedFiles.contains(fileId); }
    // Drops every conversation of the server ("s1:" matches "s1:general", not "s10:general").
    void clearServerCache(const QString& serverId);

  private:
    void addMessage(const QString& key, ChannelChatMessage message);
    void change(const QString& key, const QString& messageId,
                const std::function<ChannelChatMessage(const ChannelChatMessage&)>& edit);
    // The stored messages merged with memory; none when the store returned nothing and `keepWhenEmpty`
    // is off.
    QCoro::Task<ChannelChatState::Entry> loadStored(QString serverId, QString channelId, bool forMerge);
    QCoro::Task<std::vector<ChannelChatMessage>> fetchStored(QString serverId, QString channelId, int limit,
                                                             int skipNewest, bool withShare);
    // The first `end` stored rows as messages, with their reactions and attachments.
    QCoro::Task<std::vector<ChannelChatMessage>> fromStored(wire::List<wire::StoredChannelMessage> all,
                                                            std::size_t end, bool withShare);

    // The core's word on an own post that came before the post's send returned: applied when the
    // post is added, so the post carries the core's time (slow mode counts from it on both sides).
    struct SentNote {
        qint64 timestampMs = 0;
        std::optional<QString> signature;
        std::optional<QString> publicKey;
    };
    static constexpr int kMaxEarlyNotes = 64;

    IdentityNotifier& _identity;
    QSet<QString> _requestedFiles;
    QHash<QString, SentNote> _earlySent;
};

}  // namespace tarvex
