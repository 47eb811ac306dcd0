#pragma once
// Safety numbers: 60 digits that two people compare to know that they hold each other's real
// identity keys. Each key gives 30 digits from an iterated SHA-512; the two halves are put in the
// order of the keys' bytes, so both sides compute the same number.

#include <string>
#include <string_view>

#include "identity/peer_id.h"

namespace tarvex::corelib {

inline constexpr std::size_t kSafetyNumberDigits = 60;
inline constexpr std::size_t kSafetyNumberGroup = 5;

std::string safetyNumber(const Ed25519PublicKey& ownKey, const Ed25519PublicKey& peerKey);

// The number's characters, white space dropped, in groups of five separated by single blanks.
std::string formatSafetyNumber(std::string_view number);

// Whether the entered text is the own number, ignoring all white space.
bool safetyNumbersMatch(std::string_view ownNumber, std::string_view entered);

}  // namespace tarvex::corelib
