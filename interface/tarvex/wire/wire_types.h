#pragma once
// Value types that cross the boundary between the application and the core. Both sides compile
// from these, so they use the standard library only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvex::wire {

// The empty result.
struct Unit {
    bool operator==(const Unit&) const = default;
};

// Marks an operation whose error replies carry no decodable text.
struct NoError {};

using Text = std::string;
using U64 = std::uint64_t;

template <typename T>
using Optional = std::optional<T>;

template <typename A, typename B>
using Pair = std::pair<A, B>;

// Boxing adds nothing on the wire; the alias keeps the definition readable where the core boxes.
template <typename T>
using Boxed = T;

// A read-only list that is shared, never copied, by the values that hold it. Two lists are equal
// only when they are the same list object: records decoded from separate replies never compare
// equal through a list field, however alike the contents. Compare contents with `sameItems`.
template <typename T>
class List {
  public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    List() = default;
    List(std::vector<T> items) : _items(std::make_shared<const std::vector<T>>(std::move(items))) {}
    List(std::initializer_list<T> items) : List(std::vector<T>(items)) {}
    // An empty list with an identity of its own, as a decoded one has, without storage: decoding
    // makes many of them, and an allocation each was a good part of the decoder's time.
    // Each thread takes its tokens from a range of its own, so that this costs no atomic operation.
    static List distinctEmpty() {
        static std::atomic<std::uintptr_t> ranges{0};
        thread_local std::uintptr_t next = 0, end = 0;
        if (next == end) {
            constexpr std::uintptr_t kRange = std::uintptr_t{1} << 24;
            const std::uintptr_t base = ranges.fetch_add(kRange, std::memory_order_relaxed);
            next = base + 1;
            end = base + kRange + 1;
        }
        List list;
        list._token = next;  // odd: never an object's address
        next += 2;
        return list;
    }

    // A list over storage made elsewhere (a decoded list's, which also holds the reply's block).
    static List adopt(std::shared_ptr<const std::vector<T>> items) {
        List list;
        list._items = std::move(items);
        return list;
    }

    std::size_t size() const { return _items ? _items->size() : 0; }
    bool empty() const { return size() == 0; }
    const T& operator[](std::size_t i) const { return (*_items)[i]; }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    const std::vector<T>& items() const {
        static const std::vector<T> kEmpty;
        return _items ? *_items : kEmpty;
    }
    const T* data() const { return items().data(); }

    bool operator==(const List& other) const { return identity() == other.identity(); }
    bool sameItems(const List& other) const { return items() == other.items(); }
    // The identity of the shared storage. Every built or decoded list has its own; lists that
    // were only default-constructed share the null identity.
    const void* identity() const {
        return _items ? static_cast<const void*>(_items.get()) : reinterpret_cast<const void*>(_token);
    }

  private:
    std::shared_ptr<const std::vector<T>> _items;
    std::uintptr_t _token = 0;  // the identity of a distinct empty list
};

using Bytes = List<std::uint8_t>;

// Field hashes combine by exclusive or, as records do.
template <typename T>
std::size_t hashOf(const T& value);

template <typename T>
std::size_t hashOf(const List<T>& value) {
    return std::hash<const void*>{}(value.identity());
}

template <typename T>
std::size_t hashOf(const std::optional<T>& value) {
    return value ? hashOf(*value) : 0x9e3779b97f4a7c15ull;
}

template <typename A, typename B>
std::size_t hashOf(const std::pair<A, B>& value) {
    return hashOf(value.first) * 31 ^ hashOf(value.second);
}

template <typename T>
std::size_t hashOf(const T& value) {
    if constexpr (requires { value.hash(); }) {
        return value.hash();
    } else {
        return std::hash<T>{}(value);
    }
}

}  // namespace tarvex::wire
