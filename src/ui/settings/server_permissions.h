#pragma once
// The permission bits of a server member's mask, as the core gives them.

#include <cstdint>

namespace tarvex::perm {

inline constexpr std::uint32_t manageServer = 1;
inline constexpr std::uint32_t manageChannels = 2;
inline constexpr std::uint32_t manageRoles = 4;
inline constexpr std::uint32_t kickMembers = 16;
inline constexpr std::uint32_t manageEmotes = 128;

}  // namespace tarvex::perm
