/*
 * Keeps unread counts and read positions for direct conversations and channels in one UnreadState,
 * which is copied, changed and handed to setState. loadAll builds it from stored positions and the
 * store's counts; onDmMessage and onChannelMessage then add one for an unviewed message, or mark
 * the conversation seen when it is being viewed. The mark methods clear counts, publish and then
 * save the position, while the recompute methods count again from the position in the state. Keys
 * must agree throughout: peer id, or server id ":" channel id, with "seen:dm:" or "seen:ch:" in
 * front in storage.
 */
#include "app/providers/chat/unread_notifier.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <exception>

#include "bridge/api/storage.h"
#include "app/detached_task.h"
#include "app/providers/people/identity_notifier.h"
#include "app/providers/events/notification_settings_notifier.h"
#include "app/providers/base/setting_writes.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

int countIn(const std::map<QString, int>& counts, const QString& key) {
    const auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

int sumWithPrefix(const std::map<QString, int>& counts, const QString& serverId) {
    // The colon keeps server "s1" from also taking in "s10:general".
    const QString prefix = serverId + ":";
    int sum = 0;
    for (const auto& [key, count] : counts) {
        if (key.startsWith(prefix)) sum += count;
    }
    return sum;
}

// Zero is stored as no entry, so the mere presence of a key means unread; markChannelSeen and
// markAllDmsSeen rely on that.
void storeCount(std::map<QString, int>& counts, const QString& key, int count) {
    if (count > 0)
        counts[key] = count;
    else
        counts.erase(key);
}

std::optional<std::string> wireText(const std::optional<QString>& text) {
    return text ? std::optional<std::string>(text->toStdString()) : std::nullopt;
}

QString countsText(const std::map<QString, int>& counts) {
    QStringList parts;
    for (const auto& [key, count] : counts) parts << key + ": " + QString::number(count);
    return "{" + parts.join(", ") + "}";
}

}  // namespace

int UnreadState::dmUnreadCount(const QString& peerId) const {
    return countIn(dmUnreadCounts, peerId);
}
int UnreadState::channelUnreadCount(const QString& serverId, const QString& channelId) const {
    return countIn(channelUnreadCounts, serverId + ":" + channelId);
}
int UnreadState::channelMentions(const QString& serverId, const QString& channelId) const {
    return countIn(channelMentionCounts, serverId + ":" + channelId);
}
int UnreadState::serverUnreadCount(const QString& serverId) const {
    return sumWithPrefix(channelUnreadCounts, serverId);
}
int UnreadState::serverMentionCount(const QString& serverId) const {
    return sumWithPrefix(channelMentionCounts, serverId);
}

UnreadNotifier::UnreadNotifier(NotificationSettingsNotifier& levels, IdentityNotifier& identity,
                               const PeerDirectory& people, QObject* parent)
    : StateNotifier(UnreadState{}, parent), _levels(levels), _identity(identity), _people(people) {}

QStringList UnreadNotifier::mentionPatterns(const QString& serverId) const {
    const QString ownId = _identity.state().ownId();
    QStringList patterns{QStringLiteral("@everyone"), "@" + _people.displayNameFor(ownId)};
    const auto nickname = _people.serverNickname(serverId, ownId);
    // An empty nickname would add a bare "@" as a pattern.
    if (nickname && !nickname->isEmpty()) patterns << "@" + *nickname;
    return patterns;
}

static wire::List<std::string> wireList(const QStringList& texts) {
    std::vector<std::string> items;
    for (const QString& t : texts) items.push_back(t.toStdString());
    return wire::List<std::string>(std::move(items));
}

QCoro::Task<void> UnreadNotifier::loadAll(std::map<QString, QStringList> channelsByServer,
                                          QStringList dmPeerIds) {
    QPointer<UnreadNotifier> self(this);
    // Filled across many waits and published once at the end, so observers see one change instead
    // of one for each conversation. It starts empty and replaces the whole state, including the
    // remembered latest message ids.
    UnreadState next;
    std::map<QString, QString> seen;
    try {
        auto reading = api::loadSettingsWithPrefix(std::string("seen:"));
        const auto entries = co_await reading;
        // The keys keep their "seen:" prefix, and seenOf is called with the full key.
        for (const auto& e : entries) seen[QString::fromStdString(e.key)] = QString::fromStdString(e.value);
    } catch (const std::exception&) {
        // Everything counts from the start of its conversation.
    }
    auto seenOf = [&](const QString& key) -> std::optional<QString> {
        const auto it = seen.find(key);
        return it == seen.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    for (const auto& [serverId, channelIds] : channelsByServer) {
        // The object may be destroyed during a wait, so this is checked again before its members
        // are used.
        if (!self) co_return;
        const auto patterns = wireList(mentionPatterns(serverId));
        for (const QString& channelId : channelIds) {
            if (!self) co_return;
            const NotificationLevel level = _levels.effectiveChannelLevel(serverId, channelId);
            // A muted channel gets neither a count nor a read position.
            if (level == NotificationLevel::nothing) continue;
            const QString key = serverId + ":" + channelId;
            const auto lastSeen = seenOf("seen:ch:" + key);
            if (lastSeen) next.channelLastSeen[key] = *lastSeen;
            try {
                auto counting = api::countUnreadChannelWithMentions(
                    serverId.toStdString(), channelId.toStdString(), wireText(lastSeen), patterns);
                const auto counts = co_await counting;
                // With 12 unread messages of which 2 are mentions, a channel at the mentions level
                // stores 2 and one that notifies of everything stores 12.
                storeCount(
                    next.channelUnreadCounts, key,
                    int(level == NotificationLevel::mentions ? counts.mentionCount : counts.unreadCount));
            } catch (const std::exception&) {
                // No badge for that channel.
            }
        }
    }
    for (const QString& peerId : dmPeerIds) {
        if (!self) co_return;
        const auto lastSeen = seenOf("seen:dm:" + peerId);
        try {
            std::uint32_t count = 0;
            // Without a read position the whole conversation is counted, through a separate call.
            if (lastSeen) {
                next.dmLastSeen[peerId] = *lastSeen;
                auto counting = api::countUnreadDm(peerId.toStdString(), lastSeen->toStdString());
                count = co_await counting;
            } else {
                auto counting = api::countAllUnreadDm(peerId.toStdString());
                count = co_await counting;
            }
            storeCount(next.dmUnreadCounts, peerId, int(count));
        } catch (const std::exception&) {
            // No badge for that conversation.
        }
    }
    if (self) setState(std::move(next));
}

// A message in a conversation being viewed never raises the count. Otherwise its id is remembered,
// which lets markDmSeenLatest find its target without reading the store.
void UnreadNotifier::onDmMessage(const QString& peerId, const QString& messageId, bool viewing) {
    if (viewing) {
        markDmSeenDetached(peerId, messageId);
        return;
    }
    UnreadState next = state();
    next.dmUnreadCounts[peerId] = countIn(next.dmUnreadCounts, peerId) + 1;
    next.dmLatestId[peerId] = messageId;
    setState(std::move(next));
}

void UnreadNotifier::onChannelMessage(const QString& serverId, const QString& channelId,
                                      const QString& messageId, bool viewing, bool mentionsMe) {
    if (viewing) {
        startDetached(markChannelSeen(serverId, channelId, messageId), logs::unread(u"mark read failed: "));
        return;
    }
    const QString key = serverId + ":" + channelId;
    UnreadState next = state();
    next.channelUnreadCounts[key] = countIn(next.channelUnreadCounts, key) + 1;
    // A mention raises both counts: 4 unread with 1 mention become 5 with 2.
    if (mentionsMe) next.channelMentionCounts[key] = countIn(next.channelMentionCounts, key) + 1;
    setState(std::move(next));
}

void UnreadNotifier::markDmSeenDetached(const QString& peerId, const QString& messageId) {
    startDetached(markDmSeen(peerId, messageId), logs::unread(u"mark read failed: "));
}

// Clears the count and moves the read position to messageId; without an id it does nothing. The
// state is published before the save, so the badge goes out without waiting for storage. No member
// is used after the wait, so no guard on the object is needed.
QCoro::Task<void> UnreadNotifier::markDmSeen(QString peerId, std::optional<QString> messageId) {
    if (!messageId) co_return;
    const auto previous = state().dmLastSeen.find(peerId);
    const bool same = previous != state().dmLastSeen.end() && previous->second == *messageId;
    // Called before the early return, so a repeated mark is reported too. previous points into the
    // current state and must be read before setState replaces it. The key has the form that
    // UnreadMarkerNotifier::dmMarkerKey builds.
    noteSeen("dm:" + peerId,
             previous == state().dmLastSeen.end() ? std::nullopt : std::optional<QString>(previous->second));
    // Marking the same message again writes nothing, unless a count is still left to clear.
    if (same && !state().isDmUnread(peerId)) co_return;
    UnreadState next = state();
    next.dmLastSeen[peerId] = *messageId;
    next.dmUnreadCounts.erase(peerId);
    setState(std::move(next));
    auto saving = saveSettingInOrder(("seen:dm:" + peerId).toStdString(), messageId->toStdString());
    co_await saving;
}

// Works as markDmSeen does, but a channel has two counts, and either one left over is enough to go
// on when the position is unchanged.
QCoro::Task<void> UnreadNotifier::markChannelSeen(QString serverId, QString channelId,
                                                  std::optional<QString> messageId) {
    if (!messageId) co_return;
    const QString key = serverId + ":" + channelId;
    const auto previous = state().channelLastSeen.find(key);
    const bool same = previous != state().channelLastSeen.end() && previous->second == *messageId;
    noteSeen("ch:" + key, previous == state().channelLastSeen.end()
                              ? std::nullopt
                              : std::optional<QString>(previous->second));
    if (same && !state().channelUnreadCounts.count(key) && !state().channelMentionCounts.count(key))
        co_return;
    UnreadState next = state();
    next.channelLastSeen[key] = *messageId;
    next.channelUnreadCounts.erase(key);
    next.channelMentionCounts.erase(key);
    setState(std::move(next));
    auto saving = saveSettingInOrder(("seen:ch:" + key).toStdString(), messageId->toStdString());
    co_await saving;
}

// Looks for the newest message first in the remembered ids, then by loading one message from the
// store. Every path that completes returns true, also when nothing was found or the object is
// gone.
QCoro::Task<bool> UnreadNotifier::markDmSeenLatest(QString peerId) {
    QPointer<UnreadNotifier> self(this);
    std::optional<QString> target;
    if (const auto it = state().dmLatestId.find(peerId); it != state().dmLatestId.end()) target = it->second;
    if (!target) {
        try {
            auto loading = api::loadMessages(peerId.toStdString(), std::uint32_t(1));
            const auto newest = co_await loading;
            if (!newest.empty() && newest[0].messageId) target = QString::fromStdString(*newest[0].messageId);
        } catch (const std::exception&) {
            // Treated as an empty conversation.
        }
    }
    if (!self) co_return true;
    if (!target) {
        // With no message to point at, a leftover count is cleared and the read position stays as
        // it was; nothing is saved.
        if (state().isDmUnread(peerId)) {
            UnreadState next = state();
            next.dmUnreadCounts.erase(peerId);
            setState(std::move(next));
        }
        co_return true;
    }
    auto marking = markDmSeen(peerId, target);
    co_await marking;
    co_return true;
}

QCoro::Task<int> UnreadNotifier::markAllDmsSeen() {
    QPointer<UnreadNotifier> self(this);
    QStringList peers;
    // The ids are copied first because marking a conversation replaces the state, and with it the
    // map this loop walks.
    for (const auto& [peerId, count] : state().dmUnreadCounts) peers << peerId;
    for (const QString& peerId : peers) {
        if (!self) break;
        auto marking = markDmSeenLatest(peerId);
        co_await marking;
    }
    // Counts the conversations found unread at the start, also if the loop ended early.
    co_return static_cast<int>(peers.size());
}

// Replaces the count with what the store reports, so it can go down as well as up: a badge of 5
// becomes 2 if the store counts 2, and disappears at 0. This differs from recomputeServerUnread,
// which keeps the larger number.
QCoro::Task<void> UnreadNotifier::recomputeDmUnread(QString peerId) {
    QPointer<UnreadNotifier> self(this);
    try {
        std::uint32_t count = 0;
        if (const auto it = state().dmLastSeen.find(peerId); it != state().dmLastSeen.end()) {
            auto counting = api::countUnreadDm(peerId.toStdString(), it->second.toStdString());
            count = co_await counting;
        } else {
            auto counting = api::countAllUnreadDm(peerId.toStdString());
            count = co_await counting;
        }
        if (!self) co_return;
        // Copied after the wait, so changes to other conversations during the count are kept.
        UnreadState next = state();
        storeCount(next.dmUnreadCounts, peerId, int(count));
        setState(std::move(next));
    } catch (const std::exception&) {
        // The previous count stays.
    }
}

// Recounts the given channels one after another and publishes after each, so a failure in one
// leaves its counts alone and the rest still proceed. The mention patterns are built once, before
// the first wait, and serve the whole run.
QCoro::Task<void> UnreadNotifier::recomputeServerUnread(QString serverId, QStringList channelIds) {
    QPointer<UnreadNotifier> self(this);
    const auto patterns = wireList(mentionPatterns(serverId));
    for (const QString& channelId : channelIds) {
        if (!self) co_return;
        const QString key = serverId + ":" + channelId;
        try {
            const NotificationLevel level = _levels.effectiveChannelLevel(serverId, channelId);
            if (level == NotificationLevel::nothing) {
                // Counts gathered before the channel was muted are removed here; skipping the
                // channel, as loadAll does with its empty state, would leave them in place.
                UnreadState next = state();
                next.channelUnreadCounts.erase(key);
                next.channelMentionCounts.erase(key);
                setState(std::move(next));
                continue;
            }
            std::optional<QString> lastSeen;
            if (const auto it = state().channelLastSeen.find(key); it != state().channelLastSeen.end()) {
                lastSeen = it->second;
            }
            auto counting = api::countUnreadChannelWithMentions(
                serverId.toStdString(), channelId.toStdString(), wireText(lastSeen), patterns);
            const auto counts = co_await counting;
            if (!self) co_return;
            const int db =
                int(level == NotificationLevel::mentions ? counts.mentionCount : counts.unreadCount);
            UnreadState next = state();
            const int existing = countIn(next.channelUnreadCounts, key);
            // The larger number wins, so messages already counted live are not lost when the store
            // reports fewer: existing 5 and db 3 give 5, existing 1 and db 3 give 3. A recount
            // therefore never lowers a badge; that takes a mark as seen or the muted case above.
            const int unread = std::max(existing, db);
            storeCount(next.channelUnreadCounts, key, unread);
            // Mentions are kept separately at either level, by the same larger-number rule.
            storeCount(next.channelMentionCounts, key,
                       std::max(countIn(next.channelMentionCounts, key), int(counts.mentionCount)));
            setState(std::move(next));
            logs::unread.debug() << "recompute " + key + ": level=" + notificationLevelName(level) +
                                        " db=" + QString::number(db) +
                                        " existing=" + QString::number(existing) + " → " +
                                        QString::number(unread) + " lastSeen=" + lastSeen.value_or("null");
        } catch (const std::exception& e) {
            logs::unread.debug() << "recompute error for " + key + ": " + QString::fromUtf8(e.what());
        }
    }
    if (self) {
        logs::unread.debug() << "recompute done for " + serverId +
                                    ": counts=" + countsText(state().channelUnreadCounts);
    }
}

}  // namespace tarvex

#include "moc_unread_notifier.cpp"
