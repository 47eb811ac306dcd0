#pragma once
// A family of holders keyed by a value (a conversation per peer id, a channel per key): each
// member is created on first use from the key and lives as long as the family.

#include <QObject>
#include <functional>
#include <map>
#include <memory>

namespace tarvex {

template <typename Key, typename Holder>
class NotifierFamily : public QObject {
  public:
    using Factory = std::function<std::unique_ptr<Holder>(const Key&)>;

    explicit NotifierFamily(Factory factory, QObject* parent = nullptr)
        : QObject(parent), _factory(std::move(factory)) {}

    Holder& operator()(const Key& key) {
        auto it = _members.find(key);
        if (it == _members.end()) it = _members.emplace(key, _factory(key)).first;
        return *it->second;
    }

    Holder* find(const Key& key) const {
        const auto it = _members.find(key);
        return it == _members.end() ? nullptr : it->second.get();
    }

    bool contains(const Key& key) const { return _members.count(key) != 0; }
    std::size_t size() const { return _members.size(); }

    // Drops a member; screens holding it must have let go.
    void forget(const Key& key) { _members.erase(key); }

    template <typename F>
    void forEach(F&& visit) const {
        for (const auto& [key, holder] : _members) visit(key, *holder);
    }

  private:
    Factory _factory;
    std::map<Key, std::unique_ptr<Holder>> _members;
};

}  // namespace tarvex
