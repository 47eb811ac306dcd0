#pragma once
// Value types that cross the boundary between the application and the core. Both sides compile
// from these, so they use the standard library only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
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

namespace detail {

// Storage for the lists decoded among a decoded list's items (the reactions of each message of
// a page), which the outer list's storage owns: such a list costs no control block, no reference
// to the reply's block and no atomic operation of its own, only its items' allocation. Its nodes
// are placed one after another in chunks and destroyed in reverse order with the storage.
class NestedLists {
  public:
    NestedLists() = default;
    NestedLists(const NestedLists&) = delete;
    NestedLists& operator=(const NestedLists&) = delete;
    ~NestedLists() {
        while (_last) {
            Node* node = _last;
            _last = node->prev;
            node->destroy(node);
        }
        while (_chunk) ::operator delete(std::exchange(_chunk, _chunk->next));
    }

    // A new empty vector that lives as long as this storage.
    template <typename U>
    std::vector<U>& make() {
        static_assert(alignof(Of<U>) <= kAlign);
        auto* node = new (place(sizeof(Of<U>))) Of<U>();
        node->prev = _last;
        _last = node;
        return node->items;
    }

  private:
    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    struct Node {
        Node* prev = nullptr;
        void (*destroy)(Node*) = nullptr;
    };
    template <typename U>
    struct Of : Node {
        Of() {
            destroy = [](Node* node) { static_cast<Of*>(node)->~Of(); };
        }
        std::vector<U> items;
    };
    struct alignas(kAlign) Chunk {
        Chunk* next;
    };

    void* place(std::size_t size) {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (_left < size) grow(size);
        void* at = _free;
        _free += size;
        _left -= size;
        return at;
    }
    void grow(std::size_t size) {
        // Chunks double from 1 KiB to 64 KiB: a page with a few lists takes one small chunk.
        _chunkSize = _chunkSize == 0 ? 1024 : (_chunkSize < 65536 ? _chunkSize * 2 : _chunkSize);
        const std::size_t bytes = size > _chunkSize ? size : _chunkSize;
        auto* chunk = static_cast<Chunk*>(::operator new(sizeof(Chunk) + bytes));
        chunk->next = _chunk;
        _chunk = chunk;
        _free = reinterpret_cast<std::byte*>(chunk + 1);
        _left = bytes;
    }

    Node* _last = nullptr;
    Chunk* _chunk = nullptr;
    std::byte* _free = nullptr;
    std::size_t _left = 0;
    std::size_t _chunkSize = 0;
};

// The storage of a decoded list whose items hold nested lists; a nested list copied out of the
// items takes a reference to it.
struct ListOwner : std::enable_shared_from_this<ListOwner> {
    NestedLists nested;
};

}  // namespace detail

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
    // A copy of a nested list (see `borrow`) takes a reference to the storage that owns it.
    List(const List& other) : _items(other._items), _token(other._token) {
        if (borrowed()) [[unlikely]]
            takeOwner();
    }
    // A move keeps the source's standing: it happens only within the source's own storage.
    List(List&& other) noexcept : _items(std::move(other._items)), _token(std::exchange(other._token, 0)) {}
    List& operator=(const List& other) {
        if (this != &other) *this = List(other);
        return *this;
    }
    List& operator=(List&& other) noexcept {
        _items = std::move(other._items);
        _token = std::exchange(other._token, 0);
        return *this;
    }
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

    // A list over items that `owner`'s storage holds, decoded among its items: it holds no
    // reference, as a shared text there holds none; a copy of it takes one.
    static List borrow(const std::vector<T>& items, const detail::ListOwner& owner) {
        List list;
        list._items = std::shared_ptr<const std::vector<T>>(std::shared_ptr<const void>(), &items);
        list._token = reinterpret_cast<std::uintptr_t>(&owner) | kBorrowed;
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
    static constexpr std::uintptr_t kBorrowed = 2;

    bool borrowed() const { return (_token & 3) == kBorrowed; }
    void takeOwner() {
        const auto* owner = reinterpret_cast<const detail::ListOwner*>(_token & ~kBorrowed);
        _items = std::shared_ptr<const std::vector<T>>(owner->shared_from_this(), _items.get());
        _token = 0;
    }

    std::shared_ptr<const std::vector<T>> _items;
    // Odd: the identity of a distinct empty list; kBorrowed set: the owner of a borrowed list.
    std::uintptr_t _token = 0;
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
