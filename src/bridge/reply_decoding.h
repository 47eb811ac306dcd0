#pragma once
// Framing of the core's replies: the action byte, then a result, an error text, nothing (end of
// stream) or a panic text.

#include <cstdint>
#include <string>
#include <vector>

#include "core_errors.h"
#include "tarvex/wire/core_abi.h"
#include "tarvex/wire/wire_codec.h"

namespace tarvex {

// "[1, 4, 0, 0, 0]": how the generic error shows a reply it could not decode.
std::string describeBytes(const std::uint8_t* data, std::size_t length);

// Throws the failure that a non-success frame stands for. `r` is positioned after the action byte.
[[noreturn]] void throwReplyFailure(std::uint8_t action, wire::Reader& r, bool hasErrorType,
                                    const std::uint8_t* data, std::size_t length);

template <typename Result, bool kHasError>
Result decodeReply(wire::Reader& r, const std::uint8_t* data, std::size_t length) {
    const auto action = r.get<std::uint8_t>();
    if (action == wire::abi::kSuccess) return wire::decode<Result>(r);
    throwReplyFailure(action, r, kHasError, data, length);
}

// A reply in memory the core still owns, decoded in place: its texts copy their bytes.
template <typename Result, bool kHasError>
Result decodeReply(const std::uint8_t* data, std::size_t length) {
    wire::Reader r(data, length);
    return decodeReply<Result, kHasError>(r, data, length);
}

// A reply delivered to this side: a result with shared texts keeps the reply's bytes as their
// block instead of copying each text out.
template <typename Result, bool kHasError>
Result decodeReply(std::vector<std::uint8_t> message) {
    if constexpr (wire::HoldsSharedText<Result>::value) {
        const auto block = wire::TextBlockRef::adopt(wire::TextBlock::adopt(std::move(message)));
        wire::Reader r(*block.get());
        return decodeReply<Result, kHasError>(r, block.get()->data(), block.get()->size());
    } else {
        return decodeReply<Result, kHasError>(message.data(), message.size());
    }
}

}  // namespace tarvex
