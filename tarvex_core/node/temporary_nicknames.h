#pragma once
// Temporary nicknames: a public name under which others find this user for a friend request. A
// claim is a record signed by the claiming device, put in the DHT under the key
// "tarvex-nickname:" + the nickname in lower case and announced while the node runs; it lapses
// 24 hours after it was made (or when the node stops announcing it). Releasing puts a signed
// release record of the same user, which wins over its earlier claims.
//
// Record (JSON): {"v": 1, "nick", "identity", "device", "at" (ms), "expiresAt" (ms), "released",
// "sig"}: "sig" is the device's Ed25519 signature (hex) of "tarvex-nickname\n" and the fields
// joined by "\n". A record counts only when its signature holds, it names the key's nickname, it
// has not expired, it is not dated ahead of this clock by more than a few minutes, and its device
// is the identity itself or one of the identity's known devices. A nickname held by more than one
// user is not resolved to either.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvex::corelib {

class Dispatcher;

namespace nicknames {

inline constexpr std::int64_t kLifetimeMs = 24LL * 3600 * 1000;

struct Record {
    std::string nick;  // lower case
    std::string identity;
    std::string device;
    std::int64_t at = 0;
    std::int64_t expiresAt = 0;
    bool released = false;
};

// The nickname in lower case, or absent when it is not 3 to 32 letters, digits, '.', '_' or '-'.
std::optional<std::string> normalised(const std::string& nickname);
std::vector<std::uint8_t> signedBytes(const Record& record);
std::vector<std::uint8_t> encode(const Record& record, std::span<const std::uint8_t, 64> signature);
// The record when it is well formed and its device's signature holds.
std::optional<Record> decode(std::span<const std::uint8_t> bytes);
// Among the valid records under a nickname's key, the identity that holds it: absent when nobody
// does; the empty text when more than one user does.
std::optional<std::string> holderOf(const std::string& nick, const std::vector<Record>& records,
                                    std::int64_t nowMs);

}  // namespace nicknames

void registerNicknameOperations(Dispatcher& dispatcher);

}  // namespace tarvex::corelib
