#pragma once
// "identity.device" in the data folder: this installation's own Ed25519 key, made once when the
// installation first holds an identity and kept across password changes and restores. It names
// the device, not the person, so it is not derived from the recovery phrase; it is readable by
// its owner only.
//
// Layout: "TVXD", version 1, the 32-byte Ed25519 seed.

#include <filesystem>
#include <string_view>

#include "identity/identity_key_pair.h"

namespace tarvex::corelib {

class DeviceKey {
  public:
    static constexpr std::string_view kFileName = "identity.device";

    // The device key of that folder, made now when there is none. A damaged file fails with a
    // text naming the device key, unless replaceDamaged is set (a restore from the recovery phrase
    // starts this installation over).
    static IdentityKeyPair loadOrCreate(const std::filesystem::path& folder, bool replaceDamaged = false);
};

}  // namespace tarvex::corelib
