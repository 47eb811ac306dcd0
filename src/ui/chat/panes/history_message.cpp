/*
 * Turns the messages of direct and channel chats into one common shape and serves them through two
 * sources. Each source answers tail() from its notifier's current state and page() by awaiting the
 * notifier's loader, and converts both the same way. followTail narrows the holder's general
 * change signal to tailChanged for one conversation.
 */
#include "history_message.h"

#include <QPointer>

#include "app/providers/chat/channel_chat_notifier.h"
#include "app/providers/chat/chat_notifier.h"

namespace tarvex {

namespace {

// Leaves id and senderId to the callers: the id is optional in one message type and plain in the
// other, and only channel messages fill the sender.
template <typename Message>
HistoryMessage common(const Message& m) {
    HistoryMessage h;
    h.text = m.text;
    h.isOwn = m.isOwn;
    h.timestamp = m.timestamp;
    h.edited = m.editedAt.has_value();
    h.editedAt = m.editedAt;
    h.signature = m.signature;
    h.publicKey = m.publicKey;
    h.hasAttachment = m.fileAttachment.has_value();
    if (m.fileAttachment) {
        h.isImage = m.fileAttachment->isImage;
        h.fileName = m.fileAttachment->fileName;
        h.diskPath = m.fileAttachment->diskPath.value_or(QString());
        h.attachment = m.fileAttachment;
    }
    h.reactions = m.reactions;
    h.replyToId = m.replyToMid;
    h.linkPreview = m.linkPreview;
    return h;
}

template <typename Message>
std::vector<HistoryMessage> convert(const std::vector<Message>& list) {
    std::vector<HistoryMessage> out;
    out.reserve(list.size());
    for (const auto& m : list) out.push_back(historyMessageOf(m));
    return out;
}

}  // namespace

HistoryMessage historyMessageOf(const ChatMessage& message) {
    HistoryMessage h = common(message);
    // A message without an id gets an empty string, which the list model reads as having none and
    // then compares by time, text and side.
    h.id = message.messageId.value_or(QString());
    return h;
}

HistoryMessage historyMessageOf(const ChannelChatMessage& message) {
    HistoryMessage h = common(message);
    h.id = message.messageId;
    h.senderId = message.peerId;
    return h;
}

HistoryPoint historyPointOf(const HistoryMessage& message, bool newer) {
    HistoryPoint point;
    // Without an id the point is given by its time alone.
    if (!message.id.isEmpty()) point.messageId = message.id;
    point.timestampMs = message.timestamp.toMSecsSinceEpoch();
    point.newer = newer;
    return point;
}

QString historyPreviewText(const HistoryMessage& message) {
    if (message.hasAttachment && message.isImage) return QStringLiteral("📷 Image");
    // A caption wins over the file name: for a file a.pdf, the text "[file:a.pdf]" previews as the
    // clip and a.pdf, while "see this" is shown as it is.
    if (message.hasAttachment &&
        (message.text.isEmpty() || message.text.startsWith(QLatin1String("[file:")))) {
        return QStringLiteral("📎 ") + message.fileName;
    }
    return message.text;
}

void HistorySource::followTail(StateHolder& holder, std::function<const void*()> conversation) {
    _lastSeen = conversation();
    connect(&holder, &StateHolder::changed, this, [this, conversation = std::move(conversation)] {
        const void* now = conversation();
        // Only the address is compared, so this relies on the state holding a new object whenever
        // the conversation changes; a change that leaves the object in place emits nothing.
        if (now == _lastSeen) return;
        _lastSeen = now;
        emit tailChanged();
    });
}

DmHistorySource::DmHistorySource(ChatNotifier& chat, QString peerId, QObject* parent)
    : HistorySource(parent), _chat(chat), _peerId(std::move(peerId)) {
    // followTail calls this at once, so it reads the member, which is already set, and not the
    // parameter, which has been moved from.
    followTail(_chat, [this]() -> const void* { return _chat.state().shared(_peerId).get(); });
}

std::vector<HistoryMessage> DmHistorySource::tail() const {
    return convert(_chat.state().messages(_peerId));
}

QCoro::Task<std::vector<HistoryMessage>> DmHistorySource::page(HistoryPoint point, int count) {
    auto loading = _chat.loadPage(_peerId, std::move(point), count);
    const std::vector<ChatMessage> loaded = co_await loading;
    co_return convert(loaded);
}

// The key is built from the members because the parameters have been moved from, which needs both
// to be declared before _key.
ChannelHistorySource::ChannelHistorySource(ChannelChatNotifier& chat, QString serverId, QString channelId,
                                           QObject* parent)
    : HistorySource(parent),
      _chat(chat),
      _serverId(std::move(serverId)),
      _channelId(std::move(channelId)),
      _key(ChannelChatNotifier::key(_serverId, _channelId)) {
    followTail(_chat, [this]() -> const void* { return _chat.state().shared(_key).get(); });
}

std::vector<HistoryMessage> ChannelHistorySource::tail() const {
    return convert(_chat.state().messages(_key));
}

QCoro::Task<std::vector<HistoryMessage>> ChannelHistorySource::page(HistoryPoint point, int count) {
    auto loading = _chat.loadPage(_serverId, _channelId, std::move(point), count);
    const std::vector<ChannelChatMessage> loaded = co_await loading;
    co_return convert(loaded);
}

}  // namespace tarvex

#include "moc_history_message.cpp"
