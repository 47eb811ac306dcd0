#pragma once
// The one order of a conversation's messages (a channel's or a direct conversation's). Every
// member computes it alike from what the messages carry, so members holding the same messages
// show, page and resume them the same way, however and in whatever order they arrived:
//
//   1. the time in milliseconds;
//   2. the message id, byte by byte as UTF-8 (SQLite's BINARY collation); a message without an id
//      comes before every message with one in the same millisecond;
//   3. the local row id, which only ever separates messages without an id (rows kept from before
//      messages had ids): a conversation holds each id once.
//
// The core's store says the same in SQL (ORDER BY timestamp, message_id, id, where NULL sorts
// first); the history sync and the application's holders compare through `compare` below.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvex::message_order {

// UTF-8 text in byte order: `char_traits<char>` compares as unsigned char, as memcmp does.
constexpr std::strong_ordering compareIds(std::string_view a, std::string_view b) {
    return a <=> b;
}

// UTF-16 text (the application's strings) in the order of its UTF-8 form, which is code point
// order. Code units already compare so, except that a surrogate (half of a code point above
// U+FFFF) must rank above U+E000..U+FFFF.
constexpr std::strong_ordering compareIds(std::u16string_view a, std::u16string_view b) {
    constexpr auto rank = [](char16_t c) -> std::uint32_t {
        if (c < 0xD800) return c;
        return c < 0xE000 ? c + 0x2000u : c - 0x800u;
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return rank(a[i]) <=> rank(b[i]);
    return a.size() <=> b.size();
}

// Where a message stands in its conversation. `Id` is `std::string_view` (UTF-8) or
// `std::u16string_view` (UTF-16). `Time` is the time in ms, or a time type whose `<` orders
// instants to the millisecond (the application's QDateTime, which compares far faster than it
// converts to ms).
template <typename Id, typename Time = std::int64_t>
struct Place {
    Time time{};
    std::optional<Id> messageId;  // absent for a message without an id
    std::int64_t rowId = 0;       // the local row, where there is one; 0 elsewhere
};

template <typename Id, typename Time>
constexpr std::strong_ordering compare(const Place<Id, Time>& a, const Place<Id, Time>& b) {
    if (a.time < b.time) return std::strong_ordering::less;
    if (b.time < a.time) return std::strong_ordering::greater;
    if (a.messageId.has_value() != b.messageId.has_value())
        return a.messageId.has_value() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (a.messageId)
        if (const auto c = compareIds(*a.messageId, *b.messageId); c != 0) return c;
    return a.rowId <=> b.rowId;
}

template <typename Id, typename Time>
constexpr bool before(const Place<Id, Time>& a, const Place<Id, Time>& b) {
    return compare(a, b) < 0;
}

static_assert(compareIds(std::string_view("\x7f"), std::string_view("\x80")) < 0);
// U+FFFD (EF BF BD) before U+1F600 (F0 9F 98 80) in UTF-8; in UTF-16 FFFD before D83D DE00.
static_assert(compareIds(std::string_view("\xEF\xBF\xBD"), std::string_view("\xF0\x9F\x98\x80")) < 0);
static_assert(compareIds(std::u16string_view(u"\uFFFD"), std::u16string_view(u"\U0001F600")) < 0);
static_assert(compareIds(std::u16string_view(u"ab"), std::u16string_view(u"abc")) < 0);

}  // namespace tarvex::message_order
