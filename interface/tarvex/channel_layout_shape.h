#pragma once
// The shape of a server's channel layout entry, one rule for the core's reader (what the
// application sends and what a peer's layout operation carries) and the server template reader
// (which names a channel by its template id instead of its channel id): an entry is exactly one of
// {"type":"category","name":text}, {"type":"channel",<channel key>:text} and {"type":"separator"},
// its text 1 to 100 bytes for a name and 1 to 128 for an id, and a layout holds at most 1000
// entries. A channel's type is "text" or "voice".

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarvex::channel_layout {

inline constexpr std::size_t kMaxEntries = 1000;
inline constexpr std::size_t kMaxNameBytes = 100;
inline constexpr std::size_t kMaxIdBytes = 128;

enum class EntryKind { category, channel, separator };

// The kind a "type" text names; none for any other text.
constexpr std::optional<EntryKind> kindNamed(std::string_view type) {
    if (type == "category") return EntryKind::category;
    if (type == "channel") return EntryKind::channel;
    if (type == "separator") return EntryKind::separator;
    return std::nullopt;
}

// The one member besides "type" an entry of `kind` carries (empty: none); a channel is named by
// `channelKey` ("channel_id" in a server, "template_id" in a template).
constexpr std::string_view textKey(EntryKind kind, std::string_view channelKey = "channel_id") {
    switch (kind) {
        case EntryKind::category:
            return "name";
        case EntryKind::channel:
            return channelKey;
        case EntryKind::separator:
            break;
    }
    return {};
}

constexpr std::size_t maxTextBytes(EntryKind kind) {
    return kind == EntryKind::category ? kMaxNameBytes : kMaxIdBytes;
}

// Whether a text member of `bytes` UTF-8 bytes fits an entry of `kind`.
constexpr bool textFits(EntryKind kind, std::size_t bytes) {
    return bytes >= 1 && bytes <= maxTextBytes(kind);
}

// Whether an entry with `members` members (its "type" among them) has exactly the members of its
// kind; the caller has found the text member, when the kind has one, already.
constexpr bool memberCountFits(EntryKind kind, std::size_t members) {
    return members == (textKey(kind).empty() ? 1u : 2u);
}

constexpr bool knownChannelType(std::string_view type) {
    return type == "text" || type == "voice";
}

}  // namespace tarvex::channel_layout
