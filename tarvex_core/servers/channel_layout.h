#pragma once
// A server's channel layout, the order its members' sidebars show: a JSON array of entries, each
// exactly one of {"type":"category","name":text}, {"type":"channel","channel_id":text} and
// {"type":"separator"}. What the application sends (its own edits, or what a server template
// brings) and what a peer's layout operation carries is read strictly: a value of the wrong type,
// an unknown type or key, an empty or too long text, or more than 1000 entries is refused with an
// error naming the entry. An empty text is no layout. The entries' shape is the shared rule of
// tarvex/channel_layout_shape.h, which the server template reader follows too.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tarvex/channel_layout_shape.h"

namespace tarvex::corelib {

struct ChannelLayoutEntry {
    using Kind = ::tarvex::channel_layout::EntryKind;
    Kind kind = Kind::separator;
    std::string text;  // the category's name or the channel's id

    bool operator==(const ChannelLayoutEntry&) const = default;
};

inline constexpr std::size_t kMaxChannelLayoutEntries = ::tarvex::channel_layout::kMaxEntries;

// The entries of `text`; throws CoreFailure saying what is wrong.
std::vector<ChannelLayoutEntry> readChannelLayout(std::string_view text);

}  // namespace tarvex::corelib
