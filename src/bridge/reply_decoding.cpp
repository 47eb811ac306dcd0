/*
 * Turns a reply frame that is not a success into an exception chosen by its action byte, and
 * prints raw bytes for the error case without a decoder.
 */
#include "reply_decoding.h"

namespace tarvex {

std::string describeBytes(const std::uint8_t* data, std::size_t length) {
    std::string out = "[";
    for (std::size_t i = 0; i < length; ++i) {
        if (i) out += ", ";
        out += std::to_string(data[i]);
    }
    return out + "]";
}

void throwReplyFailure(std::uint8_t action, wire::Reader& r, bool hasErrorType, const std::uint8_t* data,
                       std::size_t length) {
    switch (action) {
        case wire::abi::kError:
            if (hasErrorType) throw CoreError(wire::decode<std::string>(r));
            // decodeReply passes the whole frame as data, so the printed list begins with the
            // action byte that r has already consumed.
            throw CoreGenericError("error reply for an operation that has no error decoder: " +
                                   describeBytes(data, length));
        case wire::abi::kEndOfStream:
            throw CoreEndOfStreamError();
        case wire::abi::kPanic:
            throw CorePanicError(wire::decode<std::string>(r));
        default:
            throw CoreProtocolError("Unsupported message (action=" + std::to_string(action) + ")");
    }
}

}  // namespace tarvex
