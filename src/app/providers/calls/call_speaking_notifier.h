#pragma once
// Who speaks in the running call: this user and the peer. The call media is its only writer.

#include "call_state.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

class CallSpeakingNotifier : public StateNotifier<CallSpeaking> {
  public:
    using StateNotifier::StateNotifier;
    // Announces only a change of either flag.
    void set(bool local, bool remote) { setState(CallSpeaking{local, remote}); }
};

}  // namespace tarvex
