#pragma once
// The frame key of a voice channel as one member hands it to another (`voice.key`), a wire record
// read whole or not at all.

#include <cstdint>
#include <string>

#include "tarvex/wire/wire_codec.h"

namespace tarvex::corelib::voice {

inline constexpr const char* kKeyRequestKind = "voice.key-request";
inline constexpr const char* kKeyKind = "voice.key";
inline constexpr std::size_t kKeyBytes = 32;

struct KeyBody {
    std::string serverId;
    std::string channelId;
    std::uint64_t epoch = 0;
    wire::Bytes key;
};

constexpr auto fieldsOf(KeyBody*) {
    using K = KeyBody;
    return std::tuple{wire::Field<K, std::string>{"serverId", &K::serverId},
                      wire::Field<K, std::string>{"channelId", &K::channelId},
                      wire::Field<K, std::uint64_t>{"epoch", &K::epoch},
                      wire::Field<K, wire::Bytes>{"key", &K::key}};
}

// Whether epoch `a` comes after `b`. Epochs count on past the largest value and start again at
// zero, so no epoch is the last: `a` is later when it lies less than half the range ahead of `b`.
constexpr bool epochAfter(std::uint64_t a, std::uint64_t b) {
    return a != b && a - b < (std::uint64_t{1} << 63);
}

}  // namespace tarvex::corelib::voice
