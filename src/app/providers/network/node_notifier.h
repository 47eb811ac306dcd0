#pragma once
// Starts and stops the core's peer-to-peer node; starting it gives the own peer id and opens the
// event hub's subscription.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/models/node_status.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

class EventStreamNotifier;
class IdentityNotifier;

struct NodeState {
    NodeStatus status = NodeStatus::loading;
    std::optional<QString> error{};

    // The error is replaced, not kept: a status change without one clears it.
    NodeState copyWith(std::optional<NodeStatus> nextStatus,
                       std::optional<QString> nextError = std::nullopt) const {
        return NodeState{nextStatus.value_or(status), std::move(nextError)};
    }
    bool operator==(const NodeState&) const = default;
};

class NodeNotifier : public StateNotifier<NodeState> {
    Q_OBJECT
  public:
    NodeNotifier(IdentityNotifier& identity, EventStreamNotifier& events, QObject* parent = nullptr);

    // Never fail; the outcome is in the state.
    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    // The core's error event: the status stays.
    void reportError(const QString& message) { setState(state().copyWith(std::nullopt, message)); }

  private:
    IdentityNotifier& _identity;
    EventStreamNotifier& _events;
};

}  // namespace tarvex
