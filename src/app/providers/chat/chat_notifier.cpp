/*
 * Keeps direct conversations as a read-only value: a change builds a new map and hands it to
 * setState, which tells listeners. New messages pass through addMessage, which refuses repeated
 * ids; changes to held ones pass through change, which ignores unknown ids. Coroutines that use
 * the notifier after a wait first ask a QPointer whether it still exists. loadHistory gets its
 * rows through fetchStored and fromStored and merges them with what the state holds by then.
 * LastDmMessageNotifier derives the last messages from the same state whenever it changes.
 */
#include "app/providers/chat/chat_notifier.h"

#include <QDebug>
#include <QPointer>
#include <QRandomGenerator>
#include <exception>

#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "app/providers/chat/conversation_history.h"
#include "app/providers/people/identity_notifier.h"
#include "app/providers/chat/unread_notifier.h"
#include "tarvex/log_area.h"

namespace tarvex {

using namespace conversation;

// Four 32-bit words from the operating system's random source are 16 bytes, and toHex writes two
// digits for each byte, hence 32 characters.
QString generateMessageId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

ChatNotifier::ChatNotifier(IdentityNotifier& identity, UnreadNotifier& unread, QObject* parent)
    : StateNotifier(ChatState{}, parent), _identity(identity), _unread(unread) {}

// A message can come both from the sending path and as an event; the id check keeps it a single
// entry, and the copy that came first stays. Messages without an id are never taken for repeats,
// so two equal failure notes both remain.
void ChatNotifier::addMessage(const QString& peerId, ChatMessage message) {
    const auto& list = state().messages(peerId);
    if (message.messageId && holdsId(list, *message.messageId)) return;
    // The insert also trims. With 200 held messages the total is 201 and one must go: normally the
    // oldest, but a new message placed before all 200 is itself the one left out.
    setState(state().with(peerId, inserted(list, std::move(message))));
}

void ChatNotifier::change(const QString& peerId, const QString& messageId,
                          const std::function<ChatMessage(const ChatMessage&)>& edit) {
    // No result means that the id is not held or that the edit left the message equal. Calling
    // setState anyway would announce a change, because with() makes a new map and two maps are
    // equal only when they are the same object.
    if (auto next = updatedMessage(state().messages(peerId), messageId, edit)) {
        setState(state().with(peerId, std::move(*next)));
    }
}

// The parameters are values because the coroutine goes on after its caller has moved on, when
// references could dangle. The id is made before the call, so the core and the local entry name
// the message alike. If the call throws, the exception reaches the awaiting caller and no entry is
// added.
QCoro::Task<QString> ChatNotifier::sendMessage(QString peerId, QString text,
                                               std::optional<QString> replyToMid,
                                               std::optional<wire::LinkPreviewRef> linkPreview) {
    QPointer<ChatNotifier> self(this);
    const QString id = generateMessageId();
    std::optional<std::string> replyTo;
    if (replyToMid) replyTo = replyToMid->toStdString();
    auto sending =
        api::sendMessage(peerId.toStdString(), text.toStdString(), id.toStdString(), replyTo, linkPreview);
    co_await sending;
    // The core has accepted the message even when the notifier was destroyed during the wait, so
    // the caller still gets the id; just the local entry and the seen mark are left out.
    if (!self) co_return id;
    ChatMessage own;
    own.text = text;
    own.isOwn = true;
    own.messageId = id;
    own.replyToMid = replyToMid;
    own.linkPreview = linkPreview;
    addMessage(peerId, std::move(own));
    _unread.markDmSeenDetached(peerId, id);
    co_return id;
}

// Records a file in the conversation without calling the core. The message id doubles as the
// attachment's file id, so a caller must pass the same id that the file goes by.
void ChatNotifier::addFileMessage(const QString& peerId, const QString& messageId, const QString& fileName,
                                  quint64 size, const QString& extension, bool isImage,
                                  const QString& diskPath, const QString& text) {
    ChatMessage own;
    own.text = text;
    own.isOwn = true;
    own.messageId = messageId;
    own.fileAttachment = sentFileAttachment(messageId, fileName, size, extension, isImage, diskPath);
    addMessage(peerId, std::move(own));
}

QCoro::Task<void> ChatNotifier::addReaction(QString peerId, QString messageId, QString emoji) {
    const auto& list = state().messages(peerId);
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const ChatMessage& m) { return m.messageId == messageId; });
    // Counts the user's other reactions. Holding three different ones, a fourth ends here without
    // an error or a core call; repeating one of the three counts two others and goes through. A
    // message that is not held in memory skips this check and goes straight to the core.
    if (it != list.end() && reactionLimitReached(it->reactions, _identity.state().ownId(), emoji)) co_return;
    auto call = api::addDmReaction(peerId.toStdString(), messageId.toStdString(), emoji.toStdString());
    co_await call;
}

QCoro::Task<void> ChatNotifier::removeReaction(QString peerId, QString messageId, QString emoji) {
    auto call = api::removeDmReaction(peerId.toStdString(), messageId.toStdString(), emoji.toStdString());
    co_await call;
}

QCoro::Task<void> ChatNotifier::editMessage(QString peerId, QString messageId, QString newText) {
    auto call = api::editDmMessage(peerId.toStdString(), messageId.toStdString(), newText.toStdString());
    co_await call;
}

QCoro::Task<void> ChatNotifier::deleteMessage(QString peerId, QString messageId) {
    auto call = api::deleteDmMessage(peerId.toStdString(), messageId.toStdString());
    co_await call;
}

QCoro::Task<void> ChatNotifier::attachLinkPreview(QString peerId, QString messageId,
                                                  std::optional<wire::LinkPreviewRef> preview) {
    auto call = api::attachDmLinkPreview(peerId.toStdString(), messageId.toStdString(), preview);
    co_await call;
}

// Asks for the newest `limit` rows and cuts the newest `skipNewest` off the end: 200 rows with 50
// skipped convert rows 0 to 149. Skipping as many rows as came back, or more, gives an empty page.
QCoro::Task<std::vector<ChatMessage>> ChatNotifier::fetchStored(QString peerId, int limit, int skipNewest) {
    QPointer<ChatNotifier> self(this);
    auto loading = api::loadMessages(peerId.toStdString(), std::uint32_t(limit));
    const auto all = co_await loading;
    // fromStored is a member coroutine, so it must not be started on a notifier that went away
    // during the load.
    if (!self) co_return std::vector<ChatMessage>{};
    auto converting = fromStored(all, pageEnd(all.size(), skipNewest));
    co_return co_await converting;
}

// `end` must not exceed the number of rows, since rows are read by index up to it. The extras for
// the whole page are fetched first and then matched to rows by id, so the result keeps the order
// of the rows.
QCoro::Task<std::vector<ChatMessage>> ChatNotifier::fromStored(wire::List<wire::StoredMessage> all,
                                                               std::size_t end) {
    QPointer<ChatNotifier> self(this);
    StoredRefs refs = storedRefs(all, end);
    auto fetching = loadStoredExtras(std::move(refs.messageIds), std::move(refs.fileIds), true);
    const StoredExtras extras = co_await fetching;
    std::vector<ChatMessage> loaded;
    if (!self) co_return loaded;
    loaded.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
        const auto& m = all[i];
        ChatMessage message;
        fillFromStored(message, m, extras);
        // fillFromStored leaves the id to its caller. Reactions are looked up by that id, so a row
        // without one gets none.
        message.messageId = q(m.messageId);
        if (message.messageId) {
            const auto reactions = extras.reactions.find(*message.messageId);
            if (reactions != extras.reactions.end()) message.reactions = reactions->second;
        }
        loaded.push_back(std::move(message));
    }
    co_return loaded;
}

QCoro::Task<void> ChatNotifier::loadHistory(QString peerId) {
    QPointer<ChatNotifier> self(this);
    try {
        auto fetching = fetchStored(peerId, kConversationCap, 0);
        std::vector<ChatMessage> loaded = co_await fetching;
        if (!self) co_return;
        // The state is read after the wait on purpose: messages that arrived during the load are
        // part of it and survive the merge. A copy taken before the wait would lose them.
        auto merged = state().mergedWithLoaded(peerId, std::move(loaded));
        const bool ownLast = !merged->empty() && merged->back().isOwn && merged->back().messageId;
        // The id is copied out here because the next step moves `merged` into the state.
        const QString lastId = ownLast ? *merged->back().messageId : QString();
        setState(state().with(peerId, std::move(merged)));
        if (ownLast) _unread.markDmSeenDetached(peerId, lastId);
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to load history for " + peerId + ": " + QString::fromUtf8(e.what());
    }
}

// The point's direction picks the core call, and its optional id goes along with its time. The
// rows are returned without entering the state, so paging does not make the held conversation
// grow. `count` must not be negative, as it is cast to an unsigned number. Errors pass to the
// caller, unlike in loadHistory.
QCoro::Task<std::vector<ChatMessage>> ChatNotifier::loadPage(QString peerId, HistoryPoint point, int count) {
    QPointer<ChatNotifier> self(this);
    const std::optional<std::string> id =
        point.messageId ? std::optional<std::string>(point.messageId->toStdString()) : std::nullopt;
    wire::List<wire::StoredMessage> rows;
    if (point.newer) {
        auto loading =
            api::loadMessagesAfter(peerId.toStdString(), id, point.timestampMs, std::uint32_t(count));
        rows = co_await loading;
    } else {
        auto loading =
            api::loadMessagesBefore(peerId.toStdString(), id, point.timestampMs, std::uint32_t(count));
        rows = co_await loading;
    }
    if (!self) co_return std::vector<ChatMessage>{};
    auto converting = fromStored(rows, rows.size());
    co_return co_await converting;
}

// Peers are asked one after another, and the results are collected so that listeners see one
// change instead of one per peer. A failure skips just its own peer.
QCoro::Task<void> ChatNotifier::loadLastMessagePreviews(QStringList peerIds) {
    QPointer<ChatNotifier> self(this);
    std::vector<std::pair<QString, ChatMessage>> noted;
    for (const QString& peerId : peerIds) {
        // Checked on each round because the wait in the round before may have outlived the
        // notifier, and the next line reads its state.
        if (!self) co_return;
        if (state().contains(peerId)) continue;
        try {
            auto loading = api::loadMessages(peerId.toStdString(), std::uint32_t(1));
            const auto stored = co_await loading;
            if (stored.empty()) continue;
            const auto& m = stored[0];
            ChatMessage message;
            message.text = q(m.text);
            message.isOwn = m.isOwn;
            message.messageId = q(m.messageId);
            message.timestamp = fromMillis(m.timestamp);
            noted.emplace_back(peerId, std::move(message));
        } catch (const std::exception&) {
            // That conversation shows no preview.
        }
    }
    if (!self || noted.empty()) co_return;
    ChatState next = state();
    bool added = false;
    for (auto& [peerId, message] : noted) {
        // This also covers a peer id listed twice: the first preview is entered and the second
        // finds it there.
        if (next.contains(peerId)) continue;  // a list that appeared meanwhile wins
        next = next.with(peerId, {std::move(message)});
        added = true;
    }
    // Without an added entry `next` is still the current value, so there is nothing to announce.
    if (added) setState(std::move(next));
}

void ChatNotifier::receiveMessage(const QString& peerId, const QString& text, qint64 timestampMs,
                                  const QString& messageId, const QString& replyToMid, bool isOwn,
                                  const std::optional<wire::LinkPreviewRef>& linkPreview,
                                  const std::optional<QString>& publicKey,
                                  const std::optional<QString>& signature) {
    ChatMessage message;
    message.text = text;
    message.isOwn = isOwn;
    message.timestamp = fromMillis(timestampMs);
    // Empty strings stand for absent values in events. Stored as an id, an empty string would make
    // a second message without an id look like a repeat of the first.
    if (!messageId.isEmpty()) message.messageId = messageId;
    if (!replyToMid.isEmpty()) message.replyToMid = replyToMid;
    message.linkPreview = linkPreview;
    message.signature = signature;
    message.publicKey = publicKey;
    addMessage(peerId, std::move(message));
}

// An own message may be held with another time than the core gave it. Setting the core's time can
// change its place, and updatedMessage then moves it within the list.
void ChatNotifier::hydrateSignature(const QString& peerId, const QString& messageId, qint64 timestampMs,
                                    const std::optional<QString>& signature,
                                    const std::optional<QString>& publicKey) {
    change(peerId, messageId, [&](const ChatMessage& m) {
        return m.copyWith(
            {.timestamp = fromMillis(timestampMs), .signature = signature, .publicKey = publicKey});
    });
}

// The note has no id, so change and applyDelete cannot reach it, and the next merge with loaded
// history drops it.
void ChatNotifier::addSendFailure(const QString& peerId, const QString& error) {
    ChatMessage note;
    note.text = "[Failed to send: " + error + "]";
    note.isOwn = true;
    addMessage(peerId, std::move(note));
}

// The message's time and id stay as they are, so an edited message keeps its place in the list;
// the time of the edit goes into its own field.
void ChatNotifier::applyEdit(const QString& peerId, const QString& messageId, const QString& newText,
                             qint64 editedAtMs, const std::optional<QString>& publicKey,
                             const std::optional<QString>& signature) {
    change(peerId, messageId, [&](const ChatMessage& m) {
        return m.copyWith({.text = newText,
                           .signature = signature,
                           .publicKey = publicKey,
                           .editedAt = fromMillis(editedAtMs)});
    });
}

void ChatNotifier::applyDelete(const QString& peerId, const QString& messageId) {
    const auto& list = state().messages(peerId);
    // An unknown id ends here, before a new map is built and announced for a list with the same
    // content.
    if (!holdsId(list, messageId)) return;
    std::vector<ChatMessage> next;
    next.reserve(list.size());
    for (const auto& m : list) {
        if (m.messageId != messageId) next.push_back(m);
    }
    setState(state().with(peerId, std::move(next)));
}

// The reactions come from the message as held at this moment, so successive events build on each
// other. If the result equals what was there, change announces nothing.
void ChatNotifier::applyAddReaction(const QString& peerId, const QString& messageId, const QString& emoji,
                                    const QString& reactor) {
    change(peerId, messageId, [&](const ChatMessage& m) {
        return m.copyWith({.reactions = m.reactions.withReaction(emoji, reactor)});
    });
}

void ChatNotifier::applyRemoveReaction(const QString& peerId, const QString& messageId, const QString& emoji,
                                       const QString& reactor) {
    change(peerId, messageId, [&](const ChatMessage& m) {
        return m.copyWith({.reactions = m.reactions.withoutReaction(emoji, reactor)});
    });
}

void ChatNotifier::applyLinkPreview(const QString& peerId, const QString& messageId,
                                    const std::optional<wire::LinkPreviewRef>& preview) {
    change(peerId, messageId, [&](const ChatMessage& m) {
        // A missing preview means removal, which copyWith takes as a separate flag.
        return preview ? m.copyWith({.linkPreview = preview}) : m.copyWith({.clearLinkPreview = true});
    });
}

LastDmMessageNotifier::LastDmMessageNotifier(ChatNotifier& chat, QObject* parent)
    : StateNotifier({}, parent) {
    // Reads back() on each conversation instead of messages(), which spares building the flat list
    // of a conversation held as a tree.
    auto compute = [&chat] {
        std::map<QString, ChatMessage> last;
        for (const auto& [key, list] : chat.state().lists()) {
            if (!list->empty()) last.emplace(key, list->back());
        }
        return last;
    };
    // The first value is computed here because the signal reports later changes only. With `this`
    // as the connection's context, Qt drops the connection when this object is destroyed.
    setState(compute());
    connect(&chat, &StateHolder::changed, this, [this, compute] { setState(compute()); });
}

}  // namespace tarvex

#include "moc_chat_notifier.cpp"
