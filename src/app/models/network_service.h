#pragma once

namespace tarvex {

// Marks a dependency on the core's network operations: a holder reads this handle from the state
// container right before it calls one of them. It carries no data and no operations.
class NetworkService {};

}  // namespace tarvex
