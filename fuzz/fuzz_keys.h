#pragma once
// Fixed keys of the fuzz targets, so seeds can be sealed to them ahead of time.

#include <array>
#include <cstdint>

#include "identity/identity_key_pair.h"

namespace tarvex::corelib::fuzzing {

inline const IdentityKeyPair& keysFrom(std::uint8_t fill) {
    static const auto make = [](std::uint8_t f) {
        std::array<std::uint8_t, 32> seed{};
        seed.fill(f);
        return IdentityKeyPair::fromSeed(seed);
    };
    static const IdentityKeyPair receiver = make(1), sender = make(2), device = make(3);
    return fill == 1 ? receiver : fill == 2 ? sender : device;
}
// Who the envelope target opens envelopes as.
inline const IdentityKeyPair& receiverKeys() {
    return keysFrom(1);
}
// Who the seeds come from, and a device the sender lists.
inline const IdentityKeyPair& senderKeys() {
    return keysFrom(2);
}
inline const IdentityKeyPair& deviceKeys() {
    return keysFrom(3);
}

}  // namespace tarvex::corelib::fuzzing
