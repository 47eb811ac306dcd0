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

// An optional value held out of line: a record holding one takes a pointer's room where an
// `Optional<T>` takes all of T's, and destroying an empty one is a null test. For large members
// that are nearly always absent (a stored message's link preview), in records that come
// thousands to a reply. It reads and assigns as `Optional<T>` does, converts to and from it, and
// travels on the wire exactly as it does. A copy copies the value.
template <typename T>
class BoxedOptional {
  public:
    using value_type = T;

    BoxedOptional() noexcept = default;
    BoxedOptional(std::nullopt_t) noexcept {}
    BoxedOptional(const T& value) : _value(std::make_unique<T>(value)) {}
    BoxedOptional(T&& value) : _value(std::make_unique<T>(std::move(value))) {}
    BoxedOptional(const std::optional<T>& value) {
        if (value) _value = std::make_unique<T>(*value);
    }
    BoxedOptional(std::optional<T>&& value) {
        if (value) _value = std::make_unique<T>(std::move(*value));
    }
    BoxedOptional(const BoxedOptional& other) { assign(other.get()); }
    BoxedOptional(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(const BoxedOptional& other) {
        if (this != &other) assign(other.get());
        return *this;
    }
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(std::nullopt_t) noexcept {
        _value.reset();
        return *this;
    }
    BoxedOptional& operator=(const T& value) {
        assign(&value);
        return *this;
    }
    BoxedOptional& operator=(T&& value) {
        if (_value)
            *_value = std::move(value);
        else
            _value = std::make_unique<T>(std::move(value));
        return *this;
    }
    BoxedOptional& operator=(const std::optional<T>& value) {
        assign(value ? &*value : nullptr);
        return *this;
    }
    BoxedOptional& operator=(std::optional<T>&& value) {
        if (value)
            *this = std::move(*value);
        else
            _value.reset();
        return *this;
    }

    bool has_value() const noexcept { return _value != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    T& operator*() noexcept { return *_value; }
    const T& operator*() const noexcept { return *_value; }
    T* operator->() noexcept { return _value.get(); }
    const T* operator->() const noexcept { return _value.get(); }
    T& value() {
        if (!_value) throw std::bad_optional_access();
        return *_value;
    }
    const T& value() const {
        if (!_value) throw std::bad_optional_access();
        return *_value;
    }
    template <typename U>
    T value_or(U&& fallback) const {
        return _value ? *_value : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename... Args>
    T& emplace(Args&&... args) {
        _value = std::make_unique<T>(std::forward<Args>(args)...);
        return *_value;
    }
    void reset() noexcept { _value.reset(); }

    // The value, or null when absent.
    const T* get() const noexcept { return _value.get(); }
    operator std::optional<T>() const { return _value ? std::optional<T>(*_value) : std::nullopt; }

    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const BoxedOptional& a, const std::optional<T>& b) {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const BoxedOptional& a, std::nullopt_t) noexcept { return !a; }

  private:
    void assign(const T* value) {
        if (!value)
            _value.reset();
        else if (_value)
            *_value = *value;
        else
            _value = std::make_unique<T>(*value);
    }

    std::unique_ptr<T> _value;
};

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

template <typename T>
std::size_t hashOf(const BoxedOptional<T>& value) {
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
