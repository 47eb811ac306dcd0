#pragma once
// The value of the conversation holders: conversation key -> message list, oldest first. Both the
// map and every list are shared read-only, so replacing one conversation copies the map's
// entries (pointers) and that one list, and the other lists stay shared with the previous value.
// Two values are equal only when they are the same map, which makes change detection free.

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/models/channel_chat_message.h"
#include "core/models/chat_message.h"

namespace tarvex {

// Conversations keep at most this many messages after an append, and loads ask for this many.
inline constexpr int kConversationCap = 200;

inline std::optional<QString> messageIdOf(const ChatMessage& m) { return m.messageId; }
inline std::optional<QString> messageIdOf(const ChannelChatMessage& m) {
    return m.messageId.isEmpty() ? std::nullopt : std::optional<QString>(m.messageId);
}

template <typename Message>
class ConversationMap {
public:
    using List = std::vector<Message>;
    using ListRef = std::shared_ptr<const List>;
    using Map = std::map<QString, ListRef>;

    ConversationMap() : _lists(std::make_shared<const Map>()) {}

    const Map& lists() const { return *_lists; }
    bool contains(const QString& key) const { return _lists->count(key) != 0; }
    // The conversation's messages; an empty list when it has none.
    const List& messages(const QString& key) const {
        static const List kEmpty;
        const auto it = _lists->find(key);
        return it == _lists->end() ? kEmpty : *it->second;
    }
    ListRef shared(const QString& key) const {
        const auto it = _lists->find(key);
        return it == _lists->end() ? nullptr : it->second;
    }

    ConversationMap with(const QString& key, List list) const {
        auto next = std::make_shared<Map>(*_lists);
        (*next)[key] = std::make_shared<const List>(std::move(list));
        return ConversationMap(std::move(next));
    }
    ConversationMap without(const std::function<bool(const QString&)>& drop) const {
        auto next = std::make_shared<Map>();
        for (const auto& [key, list] : *_lists) {
            if (!drop(key)) next->emplace(key, list);
        }
        return ConversationMap(std::move(next));
    }

    bool operator==(const ConversationMap& other) const { return _lists == other._lists; }

private:
    explicit ConversationMap(std::shared_ptr<const Map> lists) : _lists(std::move(lists)) {}
    std::shared_ptr<const Map> _lists;
};

namespace conversation {

template <typename Message>
bool holdsId(const std::vector<Message>& list, const QString& id) {
    return std::any_of(list.begin(), list.end(), [&](const Message& m) { return messageIdOf(m) == id; });
}

// The list with `message` at the end, trimmed to the newest `kConversationCap` entries.
template <typename Message>
std::vector<Message> appended(const std::vector<Message>& list, Message message) {
    const std::size_t keep = std::min<std::size_t>(list.size(), kConversationCap - 1);
    std::vector<Message> next;
    next.reserve(keep + 1);
    next.insert(next.end(), list.end() - static_cast<std::ptrdiff_t>(keep), list.end());
    next.push_back(std::move(message));
    return next;
}

// Ascending by time; equal times keep their order.
template <typename Message>
void stableSortByTimestamp(std::vector<Message>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Message& a, const Message& b) { return a.timestamp < b.timestamp; });
}

// The list with the first message carrying `id` replaced by `change(message)`; none when the
// list holds no such message or the change leaves it equal.
template <typename Message, typename Change>
std::optional<std::vector<Message>> updatedMessage(const std::vector<Message>& list, const QString& id, Change&& change) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const Message& m) { return messageIdOf(m) == id; });
    if (it == list.end()) return std::nullopt;
    Message replaced = change(*it);
    if (replaced == *it) return std::nullopt;
    std::vector<Message> next = list;
    next[static_cast<std::size_t>(it - list.begin())] = std::move(replaced);
    return next;
}

// The loaded messages followed by the in-memory ones whose id none of them has (messages that
// arrived while the load ran, or are older than its window), in time order. Messages without an
// id (failure notes) are dropped.
template <typename Message>
std::vector<Message> mergedWithLoaded(std::vector<Message> loaded, const std::vector<Message>& current) {
    std::set<QString> loadedIds;
    for (const Message& m : loaded) {
        if (auto id = messageIdOf(m)) loadedIds.insert(*id);
    }
    for (const Message& m : current) {
        const auto id = messageIdOf(m);
        if (id && !loadedIds.count(*id)) loaded.push_back(m);
    }
    stableSortByTimestamp(loaded);
    return loaded;
}

inline QDateTime fromMillis(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms); }
inline std::optional<QString> nonEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(text));
}
inline std::optional<QString> optionalText(const std::optional<std::string>& text) {
    return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
}

}  // namespace conversation
}  // namespace tarvex

namespace tarvex::conversation {

// A user holds at most this many different reactions on one message.
inline constexpr int kMaxOwnReactions = 3;

// Whether adding `emoji` would give the user a fourth different reaction; re-adding one they hold
// is not refused.
inline bool reactionLimitReached(const ReactionMap& reactions, const QString& ownId, const QString& emoji) {
    int held = 0;
    for (const auto& [reaction, reactors] : reactions.entries()) {
        if (reaction != emoji && reactors.contains(ownId)) ++held;
    }
    return held >= kMaxOwnReactions;
}

}  // namespace tarvex::conversation
