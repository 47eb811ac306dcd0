#pragma once
// A family of asynchronous values keyed by a server, a channel or a peer: each member loads when
// first read and loads again when invalidated, keeping its previous data readable meanwhile.
// A family either keeps its members for the life of the program, or keeps a member only while a
// reader holds the handle `watch` gave out; a dropped member is deleted at once and takes its
// timers and pending loads with it, and the next read creates it afresh.

#include <QObject>
#include <functional>
#include <map>
#include <memory>

namespace tarvex {

enum class Retention { keep, whileWatched };

// `Member` is a holder with `reload()`, such as `FutureNotifier<T>`.
template <typename Key, typename Member>
class FutureFamily {
  public:
    using Factory = std::function<std::unique_ptr<Member>(const Key&)>;

    FutureFamily(Retention retention, Factory factory)
        : _retention(retention), _factory(std::move(factory)) {}
    FutureFamily(const FutureFamily&) = delete;
    FutureFamily& operator=(const FutureFamily&) = delete;

    // The member of `key`, created (and loading) on first read.
    std::shared_ptr<Member> watch(const Key& key) {
        if (auto existing = find(key)) return existing;
        std::shared_ptr<Member> created = _factory(key);
        if (_retention == Retention::keep) _kept[key] = created;
        _watched[key] = created;
        return created;
    }

    // The member of `key` when one lives; never creates one.
    std::shared_ptr<Member> find(const Key& key) const {
        const auto it = _watched.find(key);
        return it == _watched.end() ? nullptr : it->second.lock();
    }

    // Asks the core again for a living member; a member nobody reads is left to its next read.
    void invalidate(const Key& key) {
        if (auto member = find(key))
            member->reload();
        else
            _watched.erase(key);
    }

    template <typename Pred>
    void invalidateWhere(Pred&& matches) {
        for (auto it = _watched.begin(); it != _watched.end();) {
            auto member = it->second.lock();
            if (!member) {
                it = _watched.erase(it);
                continue;
            }
            if (matches(it->first)) member->reload();
            ++it;
        }
    }

    bool contains(const Key& key) const { return find(key) != nullptr; }

  private:
    Retention _retention;
    Factory _factory;
    std::map<Key, std::shared_ptr<Member>> _kept;
    std::map<Key, std::weak_ptr<Member>> _watched;
};

}  // namespace tarvex
