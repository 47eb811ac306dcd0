#pragma once
// The compact little-endian encoding shared by the application and the core. Nothing on the wire
// describes itself: both sides must agree on the types, which is why both compile from the one
// interface definition.

#include <bit>
#include <cstring>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "tarvex/wire/shared_text.h"
#include "tarvex/wire/wire_types.h"

static_assert(std::endian::native == std::endian::little,
              "the wire codec copies numbers as they lie in memory");

namespace tarvex::wire {

// A malformed payload: too few bytes, a negative count, text that is not UTF-8.
class WireError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

bool isValidUtf8(const unsigned char* data, std::size_t size);

// Appends encoded values to a byte buffer that grows through a caller-supplied function, so the
// buffer can live in memory the other side allocated. A write that would make the used length
// reach or pass the capacity first grows the buffer to the larger of the needed length and twice
// the capacity, so a run of small writes costs amortised constant time.
class Writer {
  public:
    using GrowFn = std::uint8_t* (*)(void* context, std::uint8_t* data, std::int32_t oldCapacity,
                                     std::int32_t newCapacity);

    Writer(std::uint8_t* data, std::int32_t capacity, GrowFn grow, void* context)
        : _data(data), _capacity(capacity), _grow(grow), _context(context) {}

    void append(const void* bytes, std::size_t count) {
        if (count == 0) return;
        const std::size_t needed = static_cast<std::size_t>(_length) + count;
        if (needed >= static_cast<std::size_t>(_capacity)) growTo(needed);
        std::memcpy(_data + _length, bytes, count);
        _length = static_cast<std::int32_t>(needed);
    }

    template <typename T>
    requires std::is_arithmetic_v<T>
    void put(T value) { append(&value, sizeof value); }

    void putCount(std::size_t count) {
        if (count > 0x7fffffffu) throw WireError("a list or text of 2^31 or more items cannot be sent");
        put(static_cast<std::uint32_t>(count));
    }

    // Overwrites four bytes written before, at `offset`.
    void patch(std::size_t offset, std::uint32_t value) { std::memcpy(_data + offset, &value, sizeof value); }

    // Where the bytes of shared texts go while the items of a list of them are written (null
    // otherwise): they follow the list's other bytes in one run (see `Wire<List<T>>`).
    std::vector<std::uint8_t>* textRegion() const { return _texts; }
    std::vector<std::uint8_t>* exchangeTextRegion(std::vector<std::uint8_t>* texts) {
        return std::exchange(_texts, texts);
    }

    std::uint8_t* data() const { return _data; }
    std::int32_t capacity() const { return _capacity; }
    std::int32_t length() const { return _length; }

    // Hands the buffer over; the writer forgets it.
    std::uint8_t* release() { return std::exchange(_data, nullptr); }

  private:
    void growTo(std::size_t needed) {
        const std::size_t doubled = static_cast<std::size_t>(_capacity) * 2;
        const std::size_t target = needed > doubled ? needed : doubled;
        if (target > 0x7fffffffu) throw WireError("argument buffer past 2 GiB");
        std::uint8_t* grown = _grow(_context, _data, _capacity, static_cast<std::int32_t>(target));
        if (!grown) throw std::bad_alloc();
        _data = grown;
        _capacity = static_cast<std::int32_t>(target);
    }

    std::uint8_t* _data;
    std::int32_t _capacity;
    std::int32_t _length = 0;
    GrowFn _grow;
    void* _context;
    std::vector<std::uint8_t>* _texts = nullptr;
};

// Reads encoded values from bytes it does not own. Bytes after the last value are left unread.
// A reader over a reply's block lets the texts it decodes share that block.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}
    // Over a reply's bytes; the caller holds the block for the reader's life.
    explicit Reader(TextBlock& block)
        : _data(block.data()),
          _size(block.size()),
          _block(&block),
          _textTag(reinterpret_cast<std::uintptr_t>(&block)) {}

    const std::uint8_t* take(std::size_t count) {
        if (count > _size - _pos) [[unlikely]]
            endsEarly(count, _pos, _size);
        const std::uint8_t* at = _data + _pos;
        _pos += count;
        return at;
    }

    template <typename T>
    requires std::is_arithmetic_v<T> T get() {
        T value;
        std::memcpy(&value, take(sizeof value), sizeof value);
        return value;
    }

    // Counts travel as 32-bit values and are read signed; neither side sends 2^31 or more.
    std::size_t getCount() {
        const auto count = get<std::int32_t>();
        if (count < 0) [[unlikely]]
            negativeCount(count);
        return static_cast<std::size_t>(count);
    }

    // A text: its count, then as many bytes, checked as UTF-8.
    std::string_view text() {
        const std::string_view bytes = uncheckedText();
        checkUtf8(bytes);
        return bytes;
    }
    // The same, its bytes not yet checked: for a caller that places the text first and checks it
    // last, so that the check is a tail call and the caller saves no registers around it. One
    // comparison covers a negative count and one past the end; the error paths are out of line.
    std::string_view uncheckedText() {
        const std::string_view text = uncheckedTextAt(bytes(), _pos);
        _pos += 4 + text.size();
        return text;
    }
    // The same at `pos` of `bytes` (a reader's), for a caller that moves the reader past it.
    static std::string_view uncheckedTextAt(std::span<const std::uint8_t> bytes, std::size_t pos) {
        const std::size_t n = textCountAt(bytes, pos);
        if (n > bytes.size() - pos - 4) [[unlikely]]
            textPastEnd(static_cast<std::int32_t>(n), pos + 4, bytes.size());
        return {reinterpret_cast<const char*>(bytes.data() + pos + 4), n};
    }

    // Inside a list whose items' shared texts lie in one run after its other bytes: the next
    // text's count, and as many bytes from the run. The run was checked as UTF-8 as a whole, so
    // a text is valid when it starts where a character does; the caller checks that of a text
    // that is not empty (`checkStartsCharacter`). Every text's start is checked so, and a
    // character cut between two texts leaves the next text that is not empty starting inside it
    // (the run cannot end inside one).
    bool inTextRegion() const { return _textsEnd != nullptr; }
    std::string_view regionText() {
        const std::size_t n = textCount();
        if (n > static_cast<std::size_t>(_textsEnd - _texts)) [[unlikely]]
            textPastRegion(static_cast<std::int32_t>(n), static_cast<std::size_t>(_textsEnd - _texts));
        const std::uint8_t* at = _texts;
        _pos += 4;
        _texts += n;
        return {reinterpret_cast<const char*>(at), n};
    }
    static void checkStartsCharacter(std::string_view text) {
        if ((static_cast<unsigned char>(text.front()) & 0xC0) == 0x80) [[unlikely]]
            splitCharacter();
    }

    // The run of texts of one list: opened after the list's count, it reads the lengths of the
    // list's other bytes and of the texts after them, checks the texts as UTF-8 and holds the
    // reader to the other bytes; `finish` checks that the items took all of both and moves past.
    class TextRegion {
      public:
        explicit TextRegion(Reader& r);
        ~TextRegion() {
            _r._size = _size;
            _r._texts = _r._textsEnd = nullptr;
        }
        void finish();
        TextRegion(const TextRegion&) = delete;
        TextRegion& operator=(const TextRegion&) = delete;

      private:
        Reader& _r;
        std::size_t _size;  // the reader's own end
    };

    std::size_t position() const { return _pos; }
    std::size_t remaining() const { return _size - _pos; }
    // The bytes the reader reads (up to the end it is held to now), and a move to a position
    // within them that a caller reading them itself has reached.
    std::span<const std::uint8_t> bytes() const { return {_data, _size}; }
    void moveTo(std::size_t pos) { _pos = pos; }

    // The block texts may share (null: texts copy their bytes), and whether what is decoded now
    // lands in the storage of a list that holds that block.
    TextBlock* block() const { return _block; }
    bool insideList() const { return _lists > 0; }
    // Both in one word, as a shared text decoded now holds them: the block (0 for none), its low
    // bit set inside a list (the text holds no reference).
    std::uintptr_t textTag() const { return _textTag; }

    // The storage that lists decoded now are nested in, or null.
    detail::ListOwner* listOwner() const { return _owner; }

    // Whether a value that owns memory of its own (a boxed optional present) was decoded: set as
    // one is, exchanged around the decoding of a list's items.
    void noteOwned() { _owned = true; }
    bool exchangeOwned(bool owned) { return std::exchange(_owned, owned); }

    // Marks the decoding of one list's items; `owner` (the first one given) takes the lists
    // nested in them.
    class ListScope {
      public:
        explicit ListScope(Reader& r, detail::ListOwner* owner = nullptr) : _r(r), _owns(owner && !r._owner) {
            if (_r._lists++ == 0 && _r._block) _r._textTag |= SharedText::kBorrowed;
            if (_owns) _r._owner = owner;
        }
        ~ListScope() {
            if (--_r._lists == 0) _r._textTag &= ~SharedText::kBorrowed;
            if (_owns) _r._owner = nullptr;
        }
        ListScope(const ListScope&) = delete;
        ListScope& operator=(const ListScope&) = delete;

      private:
        Reader& _r;
        bool _owns;
    };

  private:
    // A text's count, not yet moved past. Widened with its sign, a negative count is past any
    // reply's end, so one comparison of the caller's covers both.
    std::size_t textCount() const { return textCountAt(bytes(), _pos); }
    static std::size_t textCountAt(std::span<const std::uint8_t> bytes, std::size_t pos) {
        if (bytes.size() - pos < 4) [[unlikely]]
            endsEarly(4, pos, bytes.size());
        std::int32_t count;
        std::memcpy(&count, bytes.data() + pos, sizeof count);
        return static_cast<std::size_t>(static_cast<std::int64_t>(count));
    }

    // Out of line, so the hot paths of `take` and `getCount` stay small enough to inline.
    // Static, and given what they tell of, so that the reader's address is not taken on the hot
    // paths: a copy of it held in a loop can then stay in registers.
    [[noreturn, gnu::cold, gnu::noinline]] static void endsEarly(std::size_t count, std::size_t pos,
                                                                 std::size_t size) {
        throw WireError("reply ends early: " + std::to_string(count) + " more bytes needed at offset " +
                        std::to_string(pos) + " of " + std::to_string(size));
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void negativeCount(std::int32_t count) {
        throw WireError("negative count " + std::to_string(count));
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void textPastEnd(std::int32_t count, std::size_t pos,
                                                                   std::size_t size) {
        if (count < 0) negativeCount(count);
        endsEarly(static_cast<std::size_t>(count), pos, size);
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void textPastRegion(std::int32_t count, std::size_t left) {
        if (count < 0) negativeCount(count);
        throw WireError("a text of " + std::to_string(count) + " bytes runs past its list's texts (" +
                        std::to_string(left) + " left)");
    }
    [[noreturn, gnu::cold, gnu::noinline]] static void splitCharacter() {
        throw WireError("text is not valid UTF-8: it ends inside a character");
    }

    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _pos = 0;
    TextBlock* _block = nullptr;
    int _lists = 0;
    std::uintptr_t _textTag = 0;
    detail::ListOwner* _owner = nullptr;
    bool _owned = false;
    const std::uint8_t* _texts = nullptr;  // the next text's bytes, inside a list's run of texts
    const std::uint8_t* _textsEnd = nullptr;
};

inline Reader::TextRegion::TextRegion(Reader& r) : _r(r), _size(r._size) {
    const std::size_t structure = r.getCount();
    const std::size_t texts = r.getCount();
    if (structure > r.remaining() || texts > r.remaining() - structure) [[unlikely]]
        endsEarly(structure + texts, r._pos, r._size);
    const std::uint8_t* run = r._data + r._pos + structure;
    checkUtf8Run(std::string_view(reinterpret_cast<const char*>(run), texts));
    r._texts = run;
    r._textsEnd = run + texts;
    r._size = r._pos + structure;
}

inline void Reader::TextRegion::finish() {
    if (_r._pos != _r._size || _r._texts != _r._textsEnd) [[unlikely]]
        throw WireError("a list's items leave " + std::to_string(_r._size - _r._pos) + " bytes and " +
                        std::to_string(_r._textsEnd - _r._texts) + " bytes of texts unread");
    _r._pos = static_cast<std::size_t>(_r._textsEnd - _r._data);
    _r._size = _size;
    _r._texts = _r._textsEnd = nullptr;
}

// Wire<T>::encode / Wire<T>::decode for every wire type; records get theirs from their field table.
// A type may also give `decodeInto(r, value)`, which decodes into a value-initialised `value` in
// place, and `kMinSize`, the fewest bytes a value of it takes on the wire.
template <typename T, typename = void>
struct Wire;

// Decodes into a value-initialised `value`: in place where the type can, saving a temporary and
// a move per field.
template <typename T>
void decodeInPlace(Reader& r, T& value) {
    if constexpr (requires { Wire<T>::decodeInto(r, value); })
        Wire<T>::decodeInto(r, value);
    else
        value = Wire<T>::decode(r);
}

// The fewest bytes a value of T takes on the wire (one where the type does not say).
template <typename T>
constexpr std::size_t minWireSize() {
    if constexpr (requires { Wire<T>::kMinSize; })
        return Wire<T>::kMinSize;
    else
        return 1;
}

template <>
struct Wire<Unit> {
    static constexpr std::size_t kMinSize = 0;
    static void encode(Writer&, const Unit&) {}
    static Unit decode(Reader&) { return {}; }
};

template <>
struct Wire<bool> {
    static constexpr std::size_t kMinSize = 1;
    static void encode(Writer& w, bool v) { w.put<std::uint8_t>(v ? 1 : 0); }
    static bool decode(Reader& r) { return r.get<std::uint8_t>() != 0; }
};

template <typename T>
struct Wire<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr std::size_t kMinSize = sizeof(T);
    static void encode(Writer& w, T v) { w.put(v); }
    static T decode(Reader& r) { return r.get<T>(); }
};

template <>
struct Wire<std::string> {
    static constexpr std::size_t kMinSize = 4;
    static void encode(Writer& w, const std::string& v) {
        w.putCount(v.size());
        w.append(v.data(), v.size());
    }
    static std::string decode(Reader& r) { return std::string(r.text()); }
};

// Shared texts share a reply's block; read without one (the core reading arguments or payloads, a
// reply decoded in place), they copy their bytes.
template <>
struct Wire<SharedText> {
    static void encode(Writer& w, const SharedText& v) {
        w.putCount(v.size());
        if (std::vector<std::uint8_t>* texts = w.textRegion())
            texts->insert(texts->end(), v.begin(), v.end());
        else
            w.append(v.data(), v.size());
    }
    static constexpr std::size_t kMinSize = 4;
    static SharedText decode(Reader& r) {
        SharedText v;
        decodeInto(r, v);
        return v;
    }
    static void decodeInto(Reader& r, SharedText& v) {
        if (!r.inTextRegion()) [[unlikely]]
            return r.moveTo(decodeAlone(r.bytes(), r.position(), r.textTag(), v));
        const std::string_view text = r.regionText();
        if (text.empty()) return;
        Reader::checkStartsCharacter(text);
        // Inside a list over a block (every page): the list's storage holds the block.
        if (const std::uintptr_t tag = r.textTag(); tag & SharedText::kBorrowed) [[likely]]
            v.borrowFrom(tag, text);
        else if (tag)
            v.pointInto(tag, text);
        else
            v.copyIn(text, false);
    }

  private:
    // A text outside a list's run of texts, at `pos` of the reply's `bytes`: its bytes follow its
    // count, and it is checked alone. Returns the position after it. Out of line, so that a page's
    // texts take the short path above with nothing saved around it, and given what it reads, not
    // the reader, so that the caller's reader (a page's, held in registers) never has its address
    // taken.
    [[gnu::noinline]] static std::size_t decodeAlone(std::span<const std::uint8_t> bytes, std::size_t pos,
                                                     std::uintptr_t tag, SharedText& v) {
        const std::string_view text = Reader::uncheckedTextAt(bytes, pos);
        if (!text.empty()) {
            if (tag) [[likely]] {
                v.pointInto(tag, text);
                checkUtf8(text);
            } else {
                v.copyIn(text, true);
            }
        }
        return pos + 4 + text.size();
    }
};

// Whether `Trait` holds for some field of record R (`kAny`), or for every one.
template <template <typename> class Trait, typename R, bool kAny>
inline constexpr bool kForFields = std::apply(
    [](const auto&... f) {
        if constexpr (kAny)
            return (Trait<std::remove_cvref_t<decltype(static_cast<R*>(nullptr)->*(f.member))>>::value ||
                    ...);
        else
            return (Trait<std::remove_cvref_t<decltype(static_cast<R*>(nullptr)->*(f.member))>>::value &&
                    ...);
    },
    fieldsOf(static_cast<R*>(nullptr)));

// Whether a value of type T can hold a shared text.
template <typename T>
struct HoldsSharedText : std::false_type {};
template <>
struct HoldsSharedText<SharedText> : std::true_type {};
template <typename T>
struct HoldsSharedText<std::optional<T>> : HoldsSharedText<T> {};
template <typename T>
struct HoldsSharedText<BoxedOptional<T>> : HoldsSharedText<T> {};
template <typename T>
struct HoldsSharedText<List<T>> : HoldsSharedText<T> {};
template <typename A, typename B>
struct HoldsSharedText<std::pair<A, B>>
    : std::bool_constant<HoldsSharedText<A>::value || HoldsSharedText<B>::value> {};
template <typename R>
requires requires {
    fieldsOf(static_cast<R*>(nullptr));
}
struct HoldsSharedText<R> : std::bool_constant<kForFields<HoldsSharedText, R, true>> {};

// Whether destroying a value of type T decoded into the storage of a list over a reply's block
// releases nothing, so long as no boxed optional in it was decoded present: its shared texts and
// its nested lists there hold no references (see `decodeShared`), and nothing else in it owns
// memory. Types not named here are taken to own some unless they are trivially destructible.
template <typename T>
struct DropsNothing : std::is_trivially_destructible<T> {};
template <>
struct DropsNothing<SharedText> : std::true_type {};
template <typename T>
struct DropsNothing<std::optional<T>> : DropsNothing<T> {};
template <typename T>
struct DropsNothing<BoxedOptional<T>> : std::true_type {};  // absent; present is noted as decoded
// Lists of items with shared texts are borrowed there, or empty without storage; others own theirs.
template <typename T>
struct DropsNothing<List<T>> : HoldsSharedText<T> {};
template <typename A, typename B>
struct DropsNothing<std::pair<A, B>> : std::bool_constant<DropsNothing<A>::value && DropsNothing<B>::value> {
};
template <typename R>
requires requires {
    fieldsOf(static_cast<R*>(nullptr));
}
struct DropsNothing<R> : std::bool_constant<kForFields<DropsNothing, R, false>> {};

// A list whose items hold shared texts (a page of messages) keeps the texts' bytes apart: after
// its count come the length of its other bytes and the length of its texts' bytes, then the items
// with each shared text's count alone, then every shared text's bytes in one run, in the order of
// the counts. The reader checks the whole run as UTF-8 at once, in place of each short text on its
// own. Lists inside such a list's items put their texts in the same run. An empty list is its
// count alone.
template <typename T>
struct Wire<List<T>> {
    static constexpr std::size_t kMinSize = 4;
    static void encode(Writer& w, const List<T>& v) {
        w.putCount(v.size());
        if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
            w.append(v.data(), v.size() * sizeof(T));
        } else if constexpr (HoldsSharedText<T>::value) {
            if (v.empty() || w.textRegion()) {
                for (const auto& item : v) Wire<T>::encode(w, item);
                return;
            }
            const auto lengths = static_cast<std::size_t>(w.length());
            w.put<std::uint32_t>(0);
            w.put<std::uint32_t>(0);
            std::vector<std::uint8_t> texts;
            struct Region {
                Writer& w;
                ~Region() { w.exchangeTextRegion(nullptr); }
            } region{w};
            w.exchangeTextRegion(&texts);
            for (const auto& item : v) Wire<T>::encode(w, item);
            w.exchangeTextRegion(nullptr);
            const std::size_t structure = static_cast<std::size_t>(w.length()) - lengths - 8;
            if (texts.size() > 0x7fffffffu) throw WireError("a list's texts of 2 GiB or more cannot be sent");
            w.patch(lengths, static_cast<std::uint32_t>(structure));
            w.patch(lengths + 4, static_cast<std::uint32_t>(texts.size()));
            w.append(texts.data(), texts.size());
        } else {
            for (const auto& item : v) Wire<T>::encode(w, item);
        }
    }
    static List<T> decode(Reader& r) {
        const std::size_t n = r.getCount();
        if (n == 0) return List<T>::distinctEmpty();
        if constexpr (HoldsSharedText<T>::value) {
            if (r.inTextRegion()) return decodeShared(r, n);
            Reader::TextRegion region(r);
            List<T> list = decodeShared(r, n);
            region.finish();
            return list;
        }
        std::vector<T> items;
        fill(r, n, items);
        return List<T>(std::move(items));
    }

  private:
    // The storage of a list over a reply's block: it holds the block for the items' texts. Items
    // whose destruction would release nothing (most pages) are not destroyed one by one: their
    // storage is freed with them left as they are, which ends their lives as well.
    struct Held : detail::ListOwner {
        Held() { new (&items) std::vector<T>(); }
        ~Held() {
            if (dropsNothing)
                std::allocator<T>().deallocate(items.data(), items.capacity());
            else
                items.~vector();
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

        TextBlockRef block;
        union {
            std::vector<T> items;
        };
        bool dropsNothing = false;
    };

    static List<T> decodeShared(Reader& r, std::size_t n) {
        // A list among the items of a list that shares the reply's block: its items go into
        // storage the outer list owns (see wire_types.h). Only types with shared texts are
        // decoded over a block, so only they are compiled with this path and the next.
        if (detail::ListOwner* owner = r.listOwner()) {
            std::vector<T>& items = owner->nested.template make<T>();
            fill(r, n, items);
            return List<T>::borrow(items, *owner);
        }
        // Items whose texts share the reply's block: the list's storage holds the block for
        // all of them (see shared_text.h).
        if (TextBlock* block = r.block()) {
            auto held = std::make_shared<Held>();
            held->block = TextBlockRef::share(block);
            const bool ownedBefore = r.exchangeOwned(false);
            {
                Reader::ListScope scope(r, held.get());
                decodeItems(r, n, held->items);
            }
            const bool owned = r.exchangeOwned(ownedBefore);
            held->dropsNothing = DropsNothing<T>::value && !owned;
            const auto* storage = &held->items;
            return List<T>::adopt(std::shared_ptr<const std::vector<T>>(std::move(held), storage));
        }
        std::vector<T> items;
        fill(r, n, items);
        return List<T>(std::move(items));
    }

    static void fill(Reader& r, std::size_t n, std::vector<T>& items) {
        if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
            const auto* bytes = r.take(n * sizeof(T));
            items.resize(n);
            std::memcpy(items.data(), bytes, n * sizeof(T));
        } else {
            decodeItems(r, n, items);
        }
    }

    static void decodeItems(Reader& r, std::size_t n, std::vector<T>& items) {
        // Never trust the count for the reservation: it may promise more items than the bytes
        // left can hold.
        constexpr std::size_t kItemSize = minWireSize<T>() > 0 ? minWireSize<T>() : 1;
        const std::size_t fit = r.remaining() / kItemSize;
        items.reserve(n < fit ? n : fit);
        if constexpr (std::is_same_v<T, bool>) {
            for (std::size_t i = 0; i < n; ++i)
                items.push_back(Wire<bool>::decode(r));  // no reference to a bit
        } else if constexpr (HoldsSharedText<T>::value && requires { fieldsOf(static_cast<T*>(nullptr)); }) {
            // (Records without shared texts come a few to a reply and keep the shorter code.)
            decodeRecords(r, n, items);
        } else {
            for (std::size_t i = 0; i < n; ++i) decodeInPlace(r, items.emplace_back());
        }
    }

    // The records of a page. They are made a batch at a time, as copies of a fresh one, which
    // writes each member once: value-initialising a record would clear all its bytes first,
    // which compilers do with a string store that costs more than the rest of making it. (A
    // batch, not the whole count, so that a count no bytes back makes no more records than
    // those bytes could.) Then each is decoded in place. Everything the decoding calls is inlined
    // into this loop, and it reads through a copy of the reader whose address nothing takes, so
    // that the reader stays in registers: were it in memory, a store into a record could be
    // taken to change it, and its position would be read back after every field.
    [[gnu::flatten]] static void decodeRecords(Reader& r, std::size_t n, std::vector<T>& items) {
        constexpr std::size_t kBatch = 256;
        Reader local = r;
        for (std::size_t done = 0; done < n;) {
            const std::size_t upTo = std::min(n, done + kBatch);
            addFresh(items, upTo);
            for (T* item = items.data() + done; done < upTo; ++done) decodeInPlace(local, *item++);
        }
        r = local;
    }
    [[gnu::noinline]] static void addFresh(std::vector<T>& items, std::size_t count) {
        static const T kFresh{};
        items.resize(count, kFresh);
    }
};

template <typename T>
struct Wire<std::optional<T>> {
    static constexpr std::size_t kMinSize = 1;
    static void encode(Writer& w, const std::optional<T>& v) {
        Wire<bool>::encode(w, v.has_value());
        if (v) Wire<T>::encode(w, *v);
    }
    static std::optional<T> decode(Reader& r) {
        if (!Wire<bool>::decode(r)) return std::nullopt;
        return Wire<T>::decode(r);
    }
    static void decodeInto(Reader& r, std::optional<T>& v) {
        if (Wire<bool>::decode(r)) decodeInPlace(r, v.emplace());
    }
};

// Encoded as `Optional<T>` is.
template <typename T>
struct Wire<BoxedOptional<T>> {
    static constexpr std::size_t kMinSize = 1;
    static void encode(Writer& w, const BoxedOptional<T>& v) {
        Wire<bool>::encode(w, v.has_value());
        if (v) Wire<T>::encode(w, *v);
    }
    static BoxedOptional<T> decode(Reader& r) {
        BoxedOptional<T> v;
        decodeInto(r, v);
        return v;
    }
    static void decodeInto(Reader& r, BoxedOptional<T>& v) {
        if (Wire<bool>::decode(r)) [[unlikely]]
            r = decodePresent(r, v);
    }

  private:
    // Out of line (a page seldom holds a link preview), and given a copy of the reader, handed
    // back, so that the caller's reader never has its address taken (see `decodeRecords`).
    [[gnu::noinline]] static Reader decodePresent(Reader r, BoxedOptional<T>& v) {
        r.noteOwned();
        decodeInPlace(r, v.emplace());
        return r;
    }
};

template <typename A, typename B>
struct Wire<std::pair<A, B>> {
    static constexpr std::size_t kMinSize = minWireSize<A>() + minWireSize<B>();
    static void encode(Writer& w, const std::pair<A, B>& v) {
        Wire<A>::encode(w, v.first);
        Wire<B>::encode(w, v.second);
    }
    static std::pair<A, B> decode(Reader& r) {
        A first = Wire<A>::decode(r);
        B second = Wire<B>::decode(r);
        return {std::move(first), std::move(second)};
    }
};

// A named field of a record or of an operation's arguments: its name and member pointer.
template <typename Owner, typename T>
struct Field {
    std::string_view name;
    T Owner::*member;
    bool secret = false;  // never shown in a text form
};

// Records (and argument lists) publish their fields in wire order as `fieldsOf(static_cast<R*>(0))`.
template <typename R>
concept Record = requires {
    fieldsOf(static_cast<R*>(nullptr));
};

template <Record R>
struct Wire<R> {
    // Built once at compile time: a table made per call (when the call is not inlined) costs more
    // than a small record's fields.
    static constexpr auto kFields = fieldsOf(static_cast<R*>(nullptr));
    static constexpr std::size_t kMinSize = std::apply(
        [](const auto&... f) {
            return (std::size_t{0} + ... +
                    minWireSize<std::remove_cvref_t<decltype(static_cast<R*>(nullptr)->*(f.member))>>());
        },
        fieldsOf(static_cast<R*>(nullptr)));
    static void encode(Writer& w, const R& v) {
        std::apply([&](const auto&... f) { (encodeField(w, v.*(f.member)), ...); }, kFields);
    }
    static R decode(Reader& r) {
        R v{};
        decodeInto(r, v);
        return v;
    }
    // Into a value-initialised record (a list's new item), saving a move of every field.
    static void decodeInto(Reader& r, R& v) {
        // The comma fold runs left to right, so fields are read in wire order.
        std::apply([&](const auto&... f) { (decodeInPlace(r, v.*(f.member)), ...); }, kFields);
    }

  private:
    template <typename T>
    static void encodeField(Writer& w, const T& value) {
        Wire<T>::encode(w, value);
    }
};

template <typename T>
void encode(Writer& w, const T& value) {
    Wire<T>::encode(w, value);
}

template <typename T>
T decode(Reader& r) {
    return Wire<T>::decode(r);
}

// One value encoded into a byte vector of its own.
template <typename T>
std::vector<std::uint8_t> toBytes(const T& value) {
    std::vector<std::uint8_t> bytes(16);
    Writer w(
        bytes.data(), 16,
        [](void* context, std::uint8_t*, std::int32_t, std::int32_t capacity) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(context);
            v->resize(static_cast<std::size_t>(capacity));
            return v->data();
        },
        &bytes);
    encode(w, value);
    bytes.resize(static_cast<std::size_t>(w.length()));
    return bytes;
}

template <typename T>
T fromBytes(const std::vector<std::uint8_t>& bytes) {
    Reader r(bytes.data(), bytes.size());
    return decode<T>(r);
}

// Field-wise equality and exclusive-or hashing for records.
template <Record R>
bool recordEquals(const R& a, const R& b) {
    return std::apply([&](const auto&... f) { return ((a.*(f.member) == b.*(f.member)) && ...); },
                      fieldsOf(static_cast<R*>(nullptr)));
}

template <Record R>
std::size_t recordHash(const R& v) {
    return std::apply([&](const auto&... f) { return (std::size_t{0} ^ ... ^ hashOf(v.*(f.member))); },
                      fieldsOf(static_cast<R*>(nullptr)));
}

}  // namespace tarvex::wire
