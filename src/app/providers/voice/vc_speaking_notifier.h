#pragma once
// Who speaks in the joined voice channel: the members (`VcSpeakingNotifier`) and this user
// (`VcLocalSpeakingNotifier`). The voice channel holder is their only writer.

#include "app/providers/base/state_holder.h"
#include "app/models/ordered_map.h"

namespace tarvex {

class VcSpeakingNotifier : public StateNotifier<PeerSet> {
  public:
    using StateNotifier::StateNotifier;
    // Announces only a change of members; their order does not count.
    void set(const PeerSet& ids) {
        if (!ids.sameMembers(state())) setState(ids);
    }
    void reset() { set({}); }
};

class VcLocalSpeakingNotifier : public StateNotifier<bool> {
  public:
    VcLocalSpeakingNotifier() : StateNotifier(false) {}
    void set(bool speaking) { setState(speaking); }
    void reset() { set(false); }
};

}  // namespace tarvex
