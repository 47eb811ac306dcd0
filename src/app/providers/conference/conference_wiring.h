#pragma once
// Fills the conference holder's seams from the state container: who the user is, names and
// friends, the call that blocks a meeting, and the tab switch.

namespace tarvex {

class AppState;

void wireConference(AppState& app);

}  // namespace tarvex
