#pragma once
// The phases of a one-to-one call, shared by the call holder and the screens that draw it.

namespace tarvex {

enum class CallStatus { idle, ringing, connecting, active };

inline const char* callStatusName(CallStatus status) {
    switch (status) {
        case CallStatus::idle:
            return "CallStatus.idle";
        case CallStatus::ringing:
            return "CallStatus.ringing";
        case CallStatus::connecting:
            return "CallStatus.connecting";
        case CallStatus::active:
            return "CallStatus.active";
    }
    return "CallStatus.idle";
}

}  // namespace tarvex
