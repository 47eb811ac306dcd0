/*
 * Keeps channel and meeting conversations as an immutable-style value: a change builds a new
 * message list and hands it to `setState`, under the key `key()` makes. User actions are
 * coroutines that call the core; the reaction, edit, delete and preview calls leave memory alone,
 * and the `apply...` methods are what alter it. Stored rows pass through `fromStored`, then either
 * go straight to the caller as a page or are merged with memory by `loadStored`. A coroutine that
 * touches the object after a `co_await` first checks its `QPointer`, since the notifier may be
 * destroyed while it is suspended.
 */
#include "app/providers/chat/channel_chat_notifier.h"

#include <QDebug>
#include <algorithm>
#include <QPointer>
#include <exception>

#include "bridge/api/conference.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "app/providers/chat/chat_notifier.h"
#include "app/providers/chat/conversation_history.h"
#include "app/detached_task.h"
#include "app/providers/people/identity_notifier.h"
#include "tarvex/log_area.h"

namespace tarvex {

using namespace conversation;

namespace {

// The prefix alone tells the two kinds of conversation apart: "conf:abc" is a meeting chat, while
// any other server id is treated as a stored server channel. The match is case-sensitive.
bool isMeetingChat(const QString& serverId) {
    return serverId.startsWith(QLatin1String("conf:"));
}

// Decides which files are still fetched when auto-download is off. The fixed name must match
// exactly; otherwise both ends count, so "voice_12.ogg" passes and "voice_12.mp3" does not.
bool isVoiceMessage(const QString& fileName) {
    return fileName == QLatin1String("Voice message.ogg") ||
           (fileName.startsWith(QLatin1String("voice_")) && fileName.endsWith(QLatin1String(".ogg")));
}

// Extra messages looked at on each side of the visible range, so files just off screen are
// requested before they are scrolled to.
constexpr int kVisibleFilesMargin = 15;

}  // namespace

ChannelChatNotifier::ChannelChatNotifier(IdentityNotifier& identity, QObject* parent)
    : StateNotifier(ChannelChatState{}, parent), _identity(identity) {}

// The single way a new message enters a conversation. `inserted` works out the new list from the
// current one, so a reference taken earlier from `state().messages()` must not be used after this
// call.
void ChannelChatNotifier::addMessage(const QString& key, ChannelChatMessage message) {
    setState(state().with(key, inserted(state().messages(key), std::move(message))));
}

// Shared path of the edits to one message. When `updatedMessage` gives no result the state is not
// set at all. `edit` is used only during the call and is not kept, which lets callers capture
// their arguments by reference.
void ChannelChatNotifier::change(const QString& key, const QString& messageId,
                                 const std::function<ChannelChatMessage(const ChannelChatMessage&)>& edit) {
    if (auto next = updatedMessage(state().messages(key), messageId, edit))
        setState(state().with(key, std::move(*next)));
}

// Sends first and adds the message to memory only after the core call has returned; if that call
// throws, the error reaches the caller and no message is added. Returns the id the message was
// stored under, even when the notifier has gone in the meantime, because the send itself went
// through.
QCoro::Task<QString> ChannelChatNotifier::sendMessage(QString serverId, QString channelId, QString text,
                                                      std::optional<wire::LinkPreviewRef> linkPreview,
                                                      std::optional<QString> replyToMid) {
    QPointer<ChannelChatNotifier> self(this);
    // Read before the first suspension, so the sender is the identity that held when the send
    // began.
    const QString sender = _identity.state().peerId.value_or(QStringLiteral("unknown"));
    ChannelChatMessage own;
    own.peerId = sender;
    own.text = text;
    own.isOwn = true;
    if (isMeetingChat(serverId)) {
        // `mid(5)` drops the five characters of "conf:", so "conf:abc" sends to conference "abc".
        // The reply target and link preview are not passed on or recorded for a meeting chat.
        auto sending = api::conferenceSendChat(serverId.mid(5).toStdString(), text.toStdString());
        const auto timeMs = co_await sending;
        // The id depends on the time the core returns, so unlike a channel post a meeting message
        // has no id until the send is over.
        own.messageId = "conf-" + sender + "-" + QString::number(timeMs);
        own.timestamp = fromMillis(static_cast<std::int64_t>(timeMs));
    } else {
        // The id is chosen before the call and handed to the core, so word about this post can be
        // matched to it even if it comes while the send is still suspended.
        own.messageId = generateMessageId();
        std::optional<std::string> replyTo;
        if (replyToMid) replyTo = replyToMid->toStdString();
        auto sending =
            api::sendChannelMessage(serverId.toStdString(), channelId.toStdString(), text.toStdString(),
                                    own.messageId.toStdString(), replyTo, linkPreview);
        co_await sending;
        own.replyToMid = replyToMid;
        own.linkPreview = linkPreview;
        // A provisional local time; `hydrateSignature` replaces it with the core's time.
        own.timestamp = QDateTime::currentDateTime();
    }
    const QString id = own.messageId;
    // Members must not be touched past this point if the notifier was destroyed during the send.
    if (!self) co_return id;
    const QString k = key(serverId, channelId);
    // `take` removes the note as it reads it, so a note is applied once at most.
    const std::optional<SentNote> early =
        _earlySent.contains(id) ? std::optional(_earlySent.take(id)) : std::nullopt;
    addMessage(k, std::move(own));
    // Must follow `addMessage`: `hydrateSignature` looks the message up by id, and if it were not
    // in the list yet the note would simply be put back into `_earlySent` and the post would keep
    // its local time.
    if (early)
        hydrateSignature(serverId, channelId, id, early->timestampMs, early->signature, early->publicKey);
    co_return id;
}

// Adds the local message for a file only; nothing is sent from here. The file id doubles as the
// message id, so later edits, deletes and reactions for this post must name the file id.
void ChannelChatNotifier::addFileMessage(const QString& serverId, const QString& channelId,
                                         const QString& fileId, const QString& fileName, quint64 size,
                                         const QString& extension, bool isImage, const QString& diskPath,
                                         const QString& text) {
    ChannelChatMessage own;
    own.peerId = _identity.state().ownId();
    own.text = text;
    own.isOwn = true;
    own.messageId = fileId;
    own.fileAttachment = sentFileAttachment(fileId, fileName, size, extension, isImage, diskPath);
    addMessage(key(serverId, channelId), std::move(own));
}

QCoro::Task<void> ChannelChatNotifier::addReaction(QString serverId, QString channelId, QString messageId,
                                                   QString emoji) {
    // `list` and `it` point into the current state, which may be replaced during a suspension, so
    // they are used only before the `co_await`.
    const auto& list = state().messages(key(serverId, channelId));
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const ChannelChatMessage& m) { return m.messageId == messageId; });
    // The limit is checked only for a message held in memory. For one that is not, such as a
    // message seen through `loadPage`, the request goes to the core unchecked.
    if (it != list.end() && reactionLimitReached(it->reactions, _identity.state().ownId(), emoji)) co_return;
    auto call = api::addChannelReaction(serverId.toStdString(), channelId.toStdString(),
                                        messageId.toStdString(), emoji.toStdString());
    co_await call;
}

QCoro::Task<void> ChannelChatNotifier::removeReaction(QString serverId, QString channelId, QString messageId,
                                                      QString emoji) {
    auto call = api::removeChannelReaction(serverId.toStdString(), channelId.toStdString(),
                                           messageId.toStdString(), emoji.toStdString());
    co_await call;
}

QCoro::Task<void> ChannelChatNotifier::editMessage(QString serverId, QString channelId, QString messageId,
                                                   QString newText) {
    auto call = api::editChannelMessage(serverId.toStdString(), channelId.toStdString(),
                                        messageId.toStdString(), newText.toStdString());
    co_await call;
}

QCoro::Task<void> ChannelChatNotifier::deleteMessage(QString serverId, QString channelId, QString messageId) {
    auto call =
        api::deleteChannelMessage(serverId.toStdString(), channelId.toStdString(), messageId.toStdString());
    co_await call;
}

QCoro::Task<void> ChannelChatNotifier::attachLinkPreview(QString serverId, QString channelId,
                                                         QString messageId,
                                                         std::optional<wire::LinkPreviewRef> preview) {
    auto call = api::attachChannelLinkPreview(serverId.toStdString(), channelId.toStdString(),
                                              messageId.toStdString(), preview);
    co_await call;
}

// Loads up to `limit` rows, then converts only the leading part that `pageEnd` leaves after
// `skipNewest`. Gives an empty list if the notifier is destroyed while loading; errors from the
// core pass to the caller.
QCoro::Task<std::vector<ChannelChatMessage>> ChannelChatNotifier::fetchStored(QString serverId,
                                                                              QString channelId, int limit,
                                                                              int skipNewest,
                                                                              bool withShare) {
    QPointer<ChannelChatNotifier> self(this);
    auto loading =
        api::loadChannelMessages(serverId.toStdString(), channelId.toStdString(), std::uint32_t(limit));
    const auto all = co_await loading;
    if (!self) co_return std::vector<ChannelChatMessage>{};
    auto converting = fromStored(all, pageEnd(all.size(), skipNewest), withShare);
    co_return co_await converting;
}

// Converts rows `0` to `end - 1`, so `end` must not exceed `all.size()`. `all` is taken by value
// because the rows are read again after the suspension, when a caller's list might be gone.
QCoro::Task<std::vector<ChannelChatMessage>> ChannelChatNotifier::fromStored(
    wire::List<wire::StoredChannelMessage> all, std::size_t end, bool withShare) {
    QPointer<ChannelChatNotifier> self(this);
    std::vector<ChannelChatMessage> loaded;
    if (end == 0) co_return loaded;
    // The ids are gathered first so that reactions and attachments for the whole range come from
    // one `loadStoredExtras` call instead of one per message.
    StoredRefs refs = storedRefs(all, end);
    auto fetching = loadStoredExtras(std::move(refs.messageIds), std::move(refs.fileIds), withShare);
    const StoredExtras extras = co_await fetching;
    if (!self) co_return loaded;
    loaded.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
        const auto& m = all[i];
        ChannelChatMessage message;
        fillFromStored(message, m, extras);
        message.peerId = q(m.senderId);
        // A stored row may lack an id; its message then gets an empty one, which `reloadReactions`
        // skips.
        message.messageId = m.messageId ? q(*m.messageId) : QString();
        if (const auto r = extras.reactions.find(message.messageId); r != extras.reactions.end()) {
            message.reactions = r->second;
        }
        loaded.push_back(std::move(message));
    }
    co_return loaded;
}

// The state is read after the fetch, so messages that arrived during loading take part in the
// merge. With `forMerge` off, an empty store gives a null entry, which tells `loadHistory` to
// leave memory as it is; with it on, memory is still merged with the empty list.
QCoro::Task<ChannelChatState::Entry> ChannelChatNotifier::loadStored(QString serverId, QString channelId,
                                                                     bool forMerge) {
    QPointer<ChannelChatNotifier> self(this);
    auto fetching = fetchStored(serverId, channelId, kConversationCap, 0, !forMerge);
    std::vector<ChannelChatMessage> loaded = co_await fetching;
    if (!self || (loaded.empty() && !forMerge)) co_return ChannelChatState::Entry{};
    co_return state().mergedWithLoaded(key(serverId, channelId), std::move(loaded));
}

// Returns the page without putting it into the state, so paging far back does not grow the
// conversation in memory. `point.newer` picks the direction, and the timestamp goes along with the
// id, which may be absent.
QCoro::Task<std::vector<ChannelChatMessage>> ChannelChatNotifier::loadPage(QString serverId,
                                                                           QString channelId,
                                                                           HistoryPoint point, int count) {
    if (isMeetingChat(serverId)) co_return std::vector<ChannelChatMessage>{};
    QPointer<ChannelChatNotifier> self(this);
    const std::optional<std::string> id =
        point.messageId ? std::optional<std::string>(point.messageId->toStdString()) : std::nullopt;
    const std::string server = serverId.toStdString(), channel = channelId.toStdString();
    wire::List<wire::StoredChannelMessage> rows;
    if (point.newer) {
        auto loading =
            api::loadChannelMessagesAfter(server, channel, id, point.timestampMs, std::uint32_t(count));
        rows = co_await loading;
    } else {
        auto loading =
            api::loadChannelMessagesBefore(server, channel, id, point.timestampMs, std::uint32_t(count));
        rows = co_await loading;
    }
    if (!self) co_return std::vector<ChannelChatMessage>{};
    auto converting = fromStored(rows, rows.size(), true);
    co_return co_await converting;
}

// Goes through the files in order and waits for each request before the next. `shown` and `facts`
// are by value because they are read across those suspensions. The early return on an empty
// `shown` also keeps the bounds below valid, as `n - 1` would otherwise be -1.
QCoro::Task<void> ChannelChatNotifier::requestVisibleFiles(std::vector<std::optional<ShownFile>> shown,
                                                           int first, int last, VisibleFilesFacts facts) {
    if (shown.empty() || facts.onlineMembers.empty()) co_return;
    QPointer<ChannelChatNotifier> self(this);
    const int n = int(shown.size());
    // With 40 messages and 5 to 12 visible, the range is 0 (from -10) to 27; with 30 to 38 visible
    // it is 15 to 39 (from 53).
    const int from = std::clamp(first - kVisibleFilesMargin, 0, n - 1);
    const int to = std::clamp(last + kVisibleFilesMargin, 0, n - 1);
    for (int i = from; i <= to; ++i) {
        if (!self) co_return;
        const auto& file = shown[std::size_t(i)];
        if (!file || file->fileId.isEmpty() || file->complete || file->onDisk) continue;
        if (facts.autoDownloadOff && !isVoiceMessage(file->fileName)) continue;
        if (_requestedFiles.contains(file->fileId)) continue;
        if (facts.transferUnderWay && facts.transferUnderWay(file->fileId)) continue;
        // Stored messages name a device while `onlineMembers` holds identities, so the sender is
        // mapped before the lookup. Without a mapping function the id is used as it stands.
        const QString sender = facts.identityOf ? facts.identityOf(file->senderId) : file->senderId;
        std::vector<QString> candidates;
        if (facts.onlineMembers.count(sender)) candidates.push_back(sender);
        for (const QString& member : facts.onlineMembers) {  // a std::set: ascending code-unit order
            if (member != sender && member != facts.ownPeerId) candidates.push_back(member);
        }
        // Skipped before being marked as requested, so a later call can try again once another
        // member is online.
        if (candidates.empty()) continue;
        // Marked before the suspension, so an overlapping call does not ask for the same file. The
        // mark stays even if every candidate's request throws.
        _requestedFiles.insert(file->fileId);
        for (const QString& peer : candidates) {
            try {
                auto requesting = api::requestFileFromPeer(file->fileId.toStdString(), peer.toStdString(),
                                                           wire::List<std::uint32_t>());
                co_await requesting;
                // The first request that does not throw ends the search. A throw is logged and the
                // next candidate is tried.
                break;
            } catch (const std::exception& e) {
                logs::app.info() << "File " + file->fileId + " not requested from " + peer + ": " +
                                        QString::fromUtf8(e.what());
            }
            if (!self) co_return;
        }
    }
}

QCoro::Task<void> ChannelChatNotifier::loadHistory(QString serverId, QString channelId) {
    if (isMeetingChat(serverId)) co_return;
    QPointer<ChannelChatNotifier> self(this);
    // Runs detached so that showing the local history does not wait for the sync request, whose
    // failure is only logged.
    startDetached(api::requestChannelSync(serverId.toStdString(), channelId.toStdString()),
                  logs::app(u"Channel history request failed: "));
    try {
        auto loading = loadStored(serverId, channelId, false);
        auto merged = co_await loading;
        // A null `merged` means the store had nothing, and the messages in memory stay untouched.
        if (self && merged) setState(state().with(key(serverId, channelId), std::move(merged)));
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to load channel history: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> ChannelChatNotifier::mergeFromDb(QString serverId, QString channelId) {
    QPointer<ChannelChatNotifier> self(this);
    try {
        auto loading = loadStored(serverId, channelId, true);
        auto merged = co_await loading;
        if (!self || !merged) co_return;
        // The merge can exceed the cap, as it joins up to a cap's worth of stored rows with
        // memory. Only the last `kConversationCap` messages are kept; the size check also keeps
        // `all.end() - kConversationCap` inside the list. The new vector is copied in full before
        // `merged` is reassigned, so `all` is still valid while it is read.
        if (merged->size() > std::size_t(kConversationCap)) {
            const auto& all = merged->messages();
            merged = std::make_shared<const Conversation<ChannelChatMessage>>(
                std::vector<ChannelChatMessage>(all.end() - kConversationCap, all.end()));
        }
        setState(state().with(key(serverId, channelId), std::move(merged)));
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to merge channel history: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> ChannelChatNotifier::reloadReactions(QString serverId, QString channelId) {
    QPointer<ChannelChatNotifier> self(this);
    const QString k = key(serverId, channelId);
    std::vector<std::string> ids;
    for (const auto& m : state().messages(k)) {
        if (!m.messageId.isEmpty()) ids.push_back(m.messageId.toStdString());
    }
    if (ids.empty()) co_return;
    try {
        auto loading = loadReactionsFor(std::move(ids));
        const auto grouped = co_await loading;
        if (!self) co_return;
        // Copied afresh after the load, so messages that came or went meanwhile are respected. A
        // message with no entry in `grouped` keeps the reactions it has.
        std::vector<ChannelChatMessage> next = state().messages(k);
        for (auto& m : next) {
            if (const auto r = grouped.find(m.messageId); r != grouped.end()) m.reactions = r->second;
        }
        setState(state().with(k, std::move(next)));
    } catch (const std::exception&) {
        // The reactions shown stay.
    }
}

void ChannelChatNotifier::receiveMessage(const QString& serverId, const QString& channelId,
                                         const QString& senderPeerId, const QString& text, qint64 timestampMs,
                                         const QString& messageId, const QString& replyToMid,
                                         const std::optional<wire::LinkPreviewRef>& linkPreview,
                                         const std::optional<QString>& signature,
                                         const std::optional<QString>& publicKey) {
    const QString k = key(serverId, channelId);
    const QDateTime time = fromMillis(timestampMs);
    const auto& list = state().messages(k);
    // The same line relayed by several members carries the same sender, text and time.
    for (const auto& m : list) {
        // The id plays no part in this check. A second "hi" from one sender at the same
        // millisecond is dropped even under another id, while one a millisecond later goes on to
        // `addMessage`.
        if (m.peerId == senderPeerId && m.text == text && m.timestamp == time) return;
    }
    ChannelChatMessage message;
    message.peerId = senderPeerId;
    message.text = text;
    message.timestamp = time;
    message.messageId = messageId;
    // The caller marks "not a reply" with an empty string; the message marks it with an unset
    // optional.
    if (!replyToMid.isEmpty()) message.replyToMid = replyToMid;
    message.linkPreview = linkPreview;
    message.signature = signature;
    message.publicKey = publicKey;
    addMessage(k, std::move(message));
}

// Puts the core's time and signature on a message already in memory, or holds them for
// `sendMessage` when the id is not found.
void ChannelChatNotifier::hydrateSignature(const QString& serverId, const QString& channelId,
                                           const QString& messageId, qint64 timestampMs,
                                           const std::optional<QString>& signature,
                                           const std::optional<QString>& publicKey) {
    const QString k = key(serverId, channelId);
    const auto& list = state().messages(k);
    if (std::none_of(list.begin(), list.end(),
                     [&](const ChannelChatMessage& m) { return m.messageId == messageId; })) {
        // The send has not returned yet: kept for it, a bounded few.
        if (_earlySent.size() >= kMaxEarlyNotes) _earlySent.clear();
        // Notes are keyed by message id alone. With 64 held, the next unknown id empties the table
        // first and leaves one note, so a post whose note was dropped that way keeps its local
        // time.
        _earlySent.insert(messageId, SentNote{timestampMs, signature, publicKey});
        return;
    }
    change(k, messageId, [&](const ChannelChatMessage& m) {
        return m.copyWith(
            {.timestamp = fromMillis(timestampMs), .signature = signature, .publicKey = publicKey});
    });
}

void ChannelChatNotifier::applyEdit(const QString& serverId, const QString& channelId,
                                    const QString& messageId, const QString& newText, qint64 editedAtMs,
                                    const std::optional<QString>& publicKey,
                                    const std::optional<QString>& signature) {
    change(key(serverId, channelId), messageId, [&](const ChannelChatMessage& m) {
        return m.copyWith({.text = newText,
                           .signature = signature,
                           .publicKey = publicKey,
                           .editedAt = fromMillis(editedAtMs)});
    });
}

void ChannelChatNotifier::applyDelete(const QString& serverId, const QString& channelId,
                                      const QString& messageId) {
    const QString k = key(serverId, channelId);
    const auto& list = state().messages(k);
    // Leaves before any `setState` when the message is not held, so an unknown id does not replace
    // the state with an equal list.
    if (!holdsId(list, messageId)) return;
    std::vector<ChannelChatMessage> next;
    for (const auto& m : list) {
        if (m.messageId != messageId) next.push_back(m);
    }
    setState(state().with(k, std::move(next)));
}

void ChannelChatNotifier::applyAddReaction(const QString& serverId, const QString& channelId,
                                           const QString& messageId, const QString& emoji,
                                           const QString& reactor) {
    change(key(serverId, channelId), messageId, [&](const ChannelChatMessage& m) {
        return m.copyWith({.reactions = m.reactions.withReaction(emoji, reactor)});
    });
}

void ChannelChatNotifier::applyRemoveReaction(const QString& serverId, const QString& channelId,
                                              const QString& messageId, const QString& emoji,
                                              const QString& reactor) {
    change(key(serverId, channelId), messageId, [&](const ChannelChatMessage& m) {
        return m.copyWith({.reactions = m.reactions.withoutReaction(emoji, reactor)});
    });
}

void ChannelChatNotifier::applyLinkPreview(const QString& serverId, const QString& channelId,
                                           const QString& messageId,
                                           const std::optional<wire::LinkPreviewRef>& preview) {
    change(key(serverId, channelId), messageId, [&](const ChannelChatMessage& m) {
        // An absent preview means removal, which has its own `clearLinkPreview` flag in
        // `copyWith`.
        return preview ? m.copyWith({.linkPreview = preview}) : m.copyWith({.clearLinkPreview = true});
    });
}

void ChannelChatNotifier::attachFileMeta(const QString& serverId, const QString& channelId,
                                         const QString& messageId, const FileAttachment& file) {
    change(key(serverId, channelId), messageId, [&](const ChannelChatMessage& m) {
        // Fills a gap only: a message that already has an attachment is returned unchanged, so its
        // file details, including a local path, are not overwritten.
        return m.fileAttachment ? m : m.copyWith({.fileAttachment = file});
    });
}

// Only the conversations are dropped. `_requestedFiles` is kept, so files asked for earlier are
// not asked for again when the server's channels are loaded anew.
void ChannelChatNotifier::clearServerCache(const QString& serverId) {
    const QString prefix = serverId + ":";
    setState(state().without([&](const QString& k) { return k.startsWith(prefix); }));
}

}  // namespace tarvex

#include "moc_channel_chat_notifier.cpp"
