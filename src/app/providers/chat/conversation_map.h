#pragma once
// The value of the conversation holders: conversation key -> message list, oldest first. Both the
// map and every conversation are shared read-only, so replacing one conversation copies the map's
// entries (pointers) and builds that one conversation, and the others stay shared with the
// previous value. The holders run on one thread: a conversation fills its caches on first use.
// Two values are equal only when they are the same map, which makes change detection free.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/models/channel_chat_message.h"
#include "app/models/chat_message.h"
#include "app/models/message_place.h"
#include "app/models/qt_text.h"

namespace tarvex {

// Conversations keep at most this many messages after an append, and loads ask for this many.
inline constexpr int kConversationCap = 200;

inline std::optional<QString> messageIdOf(const ChatMessage& m) {
    return m.messageId;
}
inline std::optional<QString> messageIdOf(const ChannelChatMessage& m) {
    return m.messageId.isEmpty() ? std::nullopt : std::optional<QString>(m.messageId);
}

// One conversation: a flat list, or a persistent sequence (a size-balanced tree of shared nodes,
// so a changed copy shares all but O(log n) nodes with the original) whose flat list is built on
// the first read. Appends and edits work on the flat list; merging a loaded page into a sorted
// conversation works on the tree and costs O(page log n), so paging through a long history stays
// linear overall.
template <typename Message>
class Conversation {
  public:
    using List = std::vector<Message>;

    explicit Conversation(List list) {
        _sorted = std::is_sorted(list.begin(), list.end(), earlier);
        _idless = static_cast<std::size_t>(
            std::count_if(list.begin(), list.end(), [](const Message& m) { return !messageIdOf(m); }));
        _flat = std::make_shared<const List>(std::move(list));
    }

    std::size_t size() const { return _flat ? _flat->size() : sizeOf(_root); }
    bool empty() const { return size() == 0; }
    const Message& back() const { return (*this)[size() - 1]; }
    const Message& operator[](std::size_t i) const { return _flat ? (*_flat)[i] : at(_root, i); }

    // Oldest first. Built once per conversation value, on the first call.
    const List& messages() const {
        if (!_flat) {
            auto flat = std::make_shared<List>();
            flat->reserve(size());
            forEach(_root, [&](const Message& m) { flat->push_back(m); });
            _flat = std::move(flat);
        }
        return *_flat;
    }

    // The loaded messages and the held ones whose id none of them has (messages that arrived
    // while the load ran, or are older than its window), in the conversation's order; of equal
    // places (no id, same millisecond) loaded ones come first in their order. Held messages
    // without an id (failure notes) are dropped.
    std::shared_ptr<const Conversation> mergedWith(List loaded) const;

  private:
    struct Node;
    using NodeRef = std::shared_ptr<const Node>;
    struct Node {
        std::shared_ptr<const Message> value;
        NodeRef left, right;
        std::size_t size;
    };
    struct IdHash {
        std::size_t operator()(const QString& id) const { return qHash(id); }
    };
    // Held message id -> its time; owned by the newest conversation built from this one.
    using IdIndex = std::unordered_multimap<QString, QDateTime, IdHash>;

    Conversation() = default;

    static bool earlier(const Message& a, const Message& b) { return placedBefore(a, b); }
    static std::size_t sizeOf(const NodeRef& n) { return n ? n->size : 0; }
    static NodeRef node(std::shared_ptr<const Message> value, NodeRef left, NodeRef right) {
        const std::size_t size = sizeOf(left) + sizeOf(right) + 1;
        return std::make_shared<const Node>(Node{std::move(value), std::move(left), std::move(right), size});
    }
    static NodeRef build(const List& list, std::size_t from, std::size_t to) {
        if (from >= to) return nullptr;
        const std::size_t mid = from + (to - from) / 2;
        return node(std::make_shared<const Message>(list[mid]), build(list, from, mid),
                    build(list, mid + 1, to));
    }
    static const Message& at(const NodeRef& n, std::size_t i) {
        const Node* cur = n.get();
        for (;;) {
            const std::size_t left = sizeOf(cur->left);
            if (i < left) {
                cur = cur->left.get();
            } else if (i == left) {
                return *cur->value;
            } else {
                i -= left + 1;
                cur = cur->right.get();
            }
        }
    }
    template <typename Visit>
    static void forEach(const NodeRef& n, Visit&& visit) {
        if (!n) return;
        forEach(n->left, visit);
        visit(*n->value);
        forEach(n->right, visit);
    }
    // Joins two sequences; the root is drawn with probability proportional to size, which keeps
    // the tree balanced in expectation whatever the order of operations.
    static NodeRef join(const NodeRef& a, const NodeRef& b) {
        if (!a) return b;
        if (!b) return a;
        static std::minstd_rand draw(0x5eed);
        if (draw() % (a->size + b->size) < a->size) return node(a->value, a->left, join(a->right, b));
        return node(b->value, join(a, b->left), b->right);
    }
    // The first `k` messages and the rest.
    static std::pair<NodeRef, NodeRef> split(const NodeRef& n, std::size_t k) {
        if (!n) return {};
        const std::size_t left = sizeOf(n->left);
        if (k <= left) {
            auto [a, b] = split(n->left, k);
            return {std::move(a), node(n->value, std::move(b), n->right)};
        }
        auto [a, b] = split(n->right, k - left - 1);
        return {node(n->value, n->left, std::move(a)), std::move(b)};
    }
    // In a sorted sequence, the number of messages placed before `place`.
    static std::size_t countBefore(const NodeRef& n, const MessagePlace& place) {
        std::size_t count = 0;
        for (const Node* cur = n.get(); cur;) {
            if (placedBefore(*cur->value, place)) {
                count += sizeOf(cur->left) + 1;
                cur = cur->right.get();
            } else {
                cur = cur->left.get();
            }
        }
        return count;
    }

    // The tree, built from the flat list on the first merge.
    const NodeRef& tree() const {
        if (!_root && _flat) _root = build(*_flat, 0, _flat->size());
        return _root;
    }

    mutable NodeRef _root;
    bool _sorted = true;
    std::size_t _idless = 0;
    mutable std::shared_ptr<const List> _flat;
    mutable std::unique_ptr<IdIndex> _index;
};

template <typename Message>
class ConversationMap {
  public:
    using List = std::vector<Message>;
    using Entry = std::shared_ptr<const Conversation<Message>>;
    using Map = std::map<QString, Entry>;

    ConversationMap() : _lists(std::make_shared<const Map>()) {}

    const Map& lists() const { return *_lists; }
    bool contains(const QString& key) const { return _lists->count(key) != 0; }
    // The conversation's messages; an empty list when it has none.
    const List& messages(const QString& key) const {
        static const List kEmpty;
        const auto it = _lists->find(key);
        return it == _lists->end() ? kEmpty : it->second->messages();
    }
    Entry shared(const QString& key) const {
        const auto it = _lists->find(key);
        return it == _lists->end() ? nullptr : it->second;
    }

    ConversationMap with(const QString& key, List list) const {
        return with(key, std::make_shared<const Conversation<Message>>(std::move(list)));
    }
    ConversationMap with(const QString& key, Entry conversation) const {
        auto next = std::make_shared<Map>(*_lists);
        (*next)[key] = std::move(conversation);
        return ConversationMap(std::move(next));
    }
    // The conversation `key` with a loaded page merged in (`Conversation::mergedWith`).
    Entry mergedWithLoaded(const QString& key, List loaded) const {
        const auto it = _lists->find(key);
        if (it != _lists->end()) return it->second->mergedWith(std::move(loaded));
        return std::make_shared<const Conversation<Message>>(List{})->mergedWith(std::move(loaded));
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

// Where `message` goes in the list: after every message not placed after it, found from the end,
// where a live message mostly belongs (and well defined in a list that is not in order).
template <typename Message>
std::size_t placeFor(const std::vector<Message>& list, const Message& message) {
    std::size_t at = list.size();
    while (at > 0 && placedBefore(message, list[at - 1])) --at;
    return at;
}

// The list with `message` in its place in the conversation's order (not at the end because it
// came last), trimmed to the newest `kConversationCap` entries.
template <typename Message>
std::vector<Message> inserted(const std::vector<Message>& list, Message message) {
    const std::size_t at = placeFor(list, message);
    const std::size_t total = list.size() + 1;
    const std::size_t drop = total > std::size_t(kConversationCap) ? total - kConversationCap : 0;
    std::vector<Message> next;
    next.reserve(total - drop);
    // The entries before `drop` of [list before `at`, message, list from `at`] are trimmed.
    next.insert(next.end(), list.begin() + std::ptrdiff_t(std::min(drop, at)),
                list.begin() + std::ptrdiff_t(at));
    if (drop <= at) next.push_back(std::move(message));
    next.insert(next.end(), list.begin() + std::ptrdiff_t(std::max(at, drop > 0 ? drop - 1 : 0)), list.end());
    return next;
}

// In the conversation's order; equal places (no id, same millisecond) keep their order.
template <typename Message>
void sortInPlaceOrder(std::vector<Message>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Message& a, const Message& b) { return placedBefore(a, b); });
}

// The list with the first message carrying `id` replaced by `change(message)`, moved to its new
// place when the change gave it another time (the core's time on an own message); none when the
// list holds no such message or the change leaves it equal.
template <typename Message, typename Change>
std::optional<std::vector<Message>> updatedMessage(const std::vector<Message>& list, const QString& id,
                                                   Change&& change) {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const Message& m) { return messageIdOf(m) == id; });
    if (it == list.end()) return std::nullopt;
    Message replaced = change(*it);
    if (replaced == *it) return std::nullopt;
    std::vector<Message> next = list;
    const auto at = next.begin() + (it - list.begin());
    if (!placedBefore(replaced, *it) && !placedBefore(*it, replaced)) {
        *at = std::move(replaced);
        return next;
    }
    next.erase(at);
    const std::size_t place = placeFor(next, replaced);
    next.insert(next.begin() + std::ptrdiff_t(place), std::move(replaced));
    return next;
}

// The loaded messages followed by the in-memory ones whose id none of them has (messages that
// arrived while the load ran, or are older than its window), in the conversation's order.
// Messages without an id (failure notes) are dropped.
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
    sortInPlaceOrder(loaded);
    return loaded;
}

}  // namespace conversation

template <typename Message>
std::shared_ptr<const Conversation<Message>> Conversation<Message>::mergedWith(List loaded) const {
    conversation::sortInPlaceOrder(loaded);
    if (!_sorted || _idless != 0) {
        // Only short lists get here: live changes (which trim to the cap) bring failure notes, and
        // a list changed in place by a caller may be out of order.
        return std::make_shared<const Conversation>(
            conversation::mergedWithLoaded(std::move(loaded), messages()));
    }
    std::unique_ptr<IdIndex> index = std::move(_index);
    if (!index) {
        index = std::make_unique<IdIndex>();
        forEach(tree(), [&](const Message& m) {
            if (auto id = messageIdOf(m)) index->emplace(*id, m.timestamp);
        });
    }
    NodeRef root = tree();
    // Held copies of loaded ids go; the loaded copy replaces them.
    for (const Message& m : loaded) {
        const auto id = messageIdOf(m);
        if (!id) continue;
        const auto [from, to] = index->equal_range(*id);
        for (auto held = from; held != to; ++held) {
            // A held copy stands at the place of its time and this id.
            const MessagePlace place = messagePlace(held->second, *id);
            for (std::size_t i = countBefore(root, place);
                 i < sizeOf(root) && !placedBefore(place, at(root, i));) {
                if (messageIdOf(at(root, i)) != *id) {
                    ++i;
                    continue;
                }
                auto [before, rest] = split(root, i);
                root = join(before, split(rest, 1).second);
            }
        }
        index->erase(from, to);
    }
    // Newest first, each before the messages of its place, so a loaded message precedes held ones
    // of an equal place and loaded ones keep their order.
    std::size_t idless = 0;
    for (auto m = loaded.rbegin(); m != loaded.rend(); ++m) {
        auto [before, rest] = split(root, countBefore(root, placeOf(*m)));
        if (auto id = messageIdOf(*m)) {
            index->emplace(*id, m->timestamp);
        } else {
            ++idless;
        }
        root =
            join(join(before, node(std::make_shared<const Message>(std::move(*m)), nullptr, nullptr)), rest);
    }
    auto merged = std::shared_ptr<Conversation>(new Conversation());
    merged->_root = std::move(root);
    merged->_idless = idless;
    merged->_index = std::move(index);
    return merged;
}

namespace conversation {

inline QDateTime fromMillis(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms);
}
inline std::optional<QString> nonEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(text));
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
