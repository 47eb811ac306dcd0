#pragma once
// A read-only UTF-8 text that shares the bytes of the reply it was decoded from.
//
// A page of stored messages is thousands of records with several long texts each; a heap block
// per text (and a reference count bumped per text) cost more than everything else the decoder
// does. A `SharedText` decoded from a reply points into that reply's bytes, which one
// reference-counted `TextBlock` holds, so decoding allocates nothing per text. The block lives as
// long as any text from it:
//
// - a text outside a list (a copy, a record decoded on its own) holds a reference of its own;
// - a text inside the items of a decoded list holds none: the list's storage holds the block for
//   all of them, and a list hands out its items read-only, so a text can leave it only as a copy,
//   which takes its own reference.
//
// A text built from a string copies it into a block of its own. Texts convert to
// `std::string_view` (no copy) and to `std::string` (a copy) implicitly.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvex::wire {

// Bytes shared by texts: a whole reply taken over without a copy, or one text's own bytes (which
// follow the header in the same allocation).
class TextBlock {
  public:
    static TextBlock* adopt(std::vector<std::uint8_t> bytes) {
        auto* block = new (::operator new(sizeof(TextBlock))) TextBlock();
        block->_reply = std::move(bytes);
        return block;
    }
    static TextBlock* copyOf(const char* data, std::size_t size) {
        auto* block = new (::operator new(sizeof(TextBlock) + size)) TextBlock();
        if (size) std::memcpy(reinterpret_cast<char*>(block) + sizeof(TextBlock), data, size);
        return block;
    }

    const std::uint8_t* data() const {
        return _reply.empty() ? reinterpret_cast<const std::uint8_t*>(this + 1) : _reply.data();
    }
    std::size_t size() const { return _reply.size(); }  // of a reply's block

    void retain() noexcept { _refs.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept {
        if (_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~TextBlock();
            ::operator delete(this);
        }
    }

  private:
    TextBlock() = default;
    std::atomic<std::size_t> _refs{1};
    std::vector<std::uint8_t> _reply;
};

// An owning handle on a block.
class TextBlockRef {
  public:
    TextBlockRef() = default;
    // Takes over the reference `block` was made with.
    static TextBlockRef adopt(TextBlock* block) {
        TextBlockRef ref;
        ref._block = block;
        return ref;
    }
    static TextBlockRef share(TextBlock* block) {
        if (block) block->retain();
        return adopt(block);
    }
    TextBlockRef(const TextBlockRef& other) : _block(other._block) {
        if (_block) _block->retain();
    }
    TextBlockRef(TextBlockRef&& other) noexcept : _block(std::exchange(other._block, nullptr)) {}
    TextBlockRef& operator=(TextBlockRef other) noexcept {
        std::swap(_block, other._block);
        return *this;
    }
    ~TextBlockRef() {
        if (_block) _block->release();
    }
    TextBlock* get() const { return _block; }

  private:
    TextBlock* _block = nullptr;
};

template <typename T, typename>
struct Wire;

// Throws WireError where `text` is not UTF-8 (utf8.cpp).
void checkUtf8(std::string_view text);
// The same for a long run of texts: it goes to the block check at once.
void checkUtf8Run(std::string_view texts);

class SharedText {
  public:
    SharedText() noexcept = default;
    SharedText(std::string_view text) {
        if (text.empty()) return;
        auto* block = TextBlock::copyOf(text.data(), text.size());
        _data = reinterpret_cast<const char*>(block->data());
        _size = text.size();
        _block = reinterpret_cast<std::uintptr_t>(block);
    }
    SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
    SharedText(const char* text) : SharedText(std::string_view(text)) {}

    SharedText(const SharedText& other) noexcept : _data(other._data), _size(other._size) {
        if (TextBlock* block = other.block()) {
            block->retain();
            _block = reinterpret_cast<std::uintptr_t>(block);
        }
    }
    // A move keeps the source's standing: it happens only from the source's own place (a
    // decoded list's storage moves its items only into that same storage).
    SharedText(SharedText&& other) noexcept
        : _data(std::exchange(other._data, "")),
          _size(std::exchange(other._size, 0)),
          _block(std::exchange(other._block, 0)) {}
    SharedText& operator=(const SharedText& other) noexcept {
        if (this != &other) *this = SharedText(other);
        return *this;
    }
    SharedText& operator=(SharedText&& other) noexcept {
        if (this != &other) {
            drop();
            _data = std::exchange(other._data, "");
            _size = std::exchange(other._size, 0);
            _block = std::exchange(other._block, 0);
        }
        return *this;
    }
    ~SharedText() { drop(); }

    const char* data() const noexcept { return _data; }
    std::size_t size() const noexcept { return _size; }
    bool empty() const noexcept { return _size == 0; }
    const char* begin() const noexcept { return _data; }
    const char* end() const noexcept { return _data + _size; }
    char operator[](std::size_t i) const noexcept { return _data[i]; }

    std::string_view view() const noexcept { return {_data, _size}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(_data, _size); }
    // Where a `std::string` is wanted, a copy is made, as it was when records held strings.
    operator std::string() const { return str(); }

    friend bool operator==(const SharedText& a, const SharedText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const SharedText& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }

    std::size_t hash() const noexcept { return std::hash<std::string_view>{}(view()); }

  private:
    template <typename T, typename>
    friend struct Wire;
    friend class Reader;
    static constexpr std::uintptr_t kBorrowed = 1;  // held by the storage of the list it sits in

    // Makes an empty text bytes of the block in `tag` (see `_block`), holding a reference of its
    // own unless the tag says borrowed.
    void pointInto(std::uintptr_t tag, std::string_view text) noexcept {
        _data = text.data();
        _size = text.size();
        _block = tag;
        if (!(tag & kBorrowed)) block()->retain();
    }
    // The same for a tag known to have kBorrowed set.
    void borrowFrom(std::uintptr_t tag, std::string_view text) noexcept {
        _data = text.data();
        _size = text.size();
        _block = tag;
    }

    // Makes an empty text a copy of `text`, in a block of its own, and checks it as UTF-8 (as
    // `Wire` does, after placing) unless it was checked before. Out of line: decoding calls it
    // only where there is no reply block to point into.
    [[gnu::noinline]] void copyIn(std::string_view text, bool check) {
        *this = SharedText(text);
        if (check) checkUtf8(text);
    }

    TextBlock* block() const noexcept { return reinterpret_cast<TextBlock*>(_block & ~kBorrowed); }
    // Kept small enough to inline: destroying a page runs it for every text, nearly all borrowed.
    void drop() noexcept {
        if (_block && !(_block & kBorrowed)) reinterpret_cast<TextBlock*>(_block)->release();
    }

    const char* _data = "";
    std::size_t _size = 0;
    std::uintptr_t _block = 0;  // the block, with kBorrowed set when this text holds no reference
};

}  // namespace tarvex::wire

template <>
struct std::hash<tarvex::wire::SharedText> {
    std::size_t operator()(const tarvex::wire::SharedText& text) const noexcept { return text.hash(); }
};
