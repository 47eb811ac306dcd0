#pragma once

namespace tarvex {

// Where the local node is in its life; only equality carries meaning, not the order.
enum class NodeStatus { starting, loading, connected, error };

}  // namespace tarvex
