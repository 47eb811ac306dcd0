#pragma once
// A small map keyed by text that keeps insertion order, and a set of peer ids that does the same:
// voice-channel membership and member states are walked in the order they arrived.

#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace tarvex {

template <typename V>
class OrderedMap {
  public:
    using Entry = std::pair<QString, V>;

    const V* find(const QString& key) const {
        for (const Entry& e : _entries)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    V* find(const QString& key) {
        for (Entry& e : _entries)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    bool contains(const QString& key) const { return find(key) != nullptr; }
    V value(const QString& key, V fallback = V{}) const {
        const V* v = find(key);
        return v ? *v : fallback;
    }
    // Replaces the value in place, or appends a new entry.
    void set(const QString& key, V value) {
        if (V* v = find(key)) {
            *v = std::move(value);
            return;
        }
        _entries.emplace_back(key, std::move(value));
    }
    bool remove(const QString& key) {
        const auto it =
            std::find_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.first == key; });
        if (it == _entries.end()) return false;
        _entries.erase(it);
        return true;
    }
    QStringList keys() const {
        QStringList out;
        for (const Entry& e : _entries) out << e.first;
        return out;
    }
    bool isEmpty() const { return _entries.empty(); }
    std::size_t size() const { return _entries.size(); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

    bool operator==(const OrderedMap&) const = default;

  private:
    std::vector<Entry> _entries;
};

// Peer ids in the order they were added, each once.
class PeerSet {
  public:
    PeerSet() = default;
    PeerSet(std::initializer_list<QString> ids) {
        for (const QString& id : ids) insert(id);
    }
    static PeerSet of(const QStringList& ids) {
        PeerSet set;
        for (const QString& id : ids) set.insert(id);
        return set;
    }
    bool contains(const QString& id) const { return _ids.contains(id); }
    void insert(const QString& id) {
        if (!_ids.contains(id)) _ids << id;
    }
    bool remove(const QString& id) { return _ids.removeAll(id) > 0; }
    bool isEmpty() const { return _ids.isEmpty(); }
    qsizetype size() const { return _ids.size(); }
    const QStringList& ids() const { return _ids; }
    auto begin() const { return _ids.begin(); }
    auto end() const { return _ids.end(); }
    // Same members, whatever their order.
    bool sameMembers(const PeerSet& other) const {
        if (size() != other.size()) return false;
        return std::all_of(_ids.begin(), _ids.end(), [&](const QString& id) { return other.contains(id); });
    }
    bool operator==(const PeerSet&) const = default;

  private:
    QStringList _ids;
};

}  // namespace tarvex
