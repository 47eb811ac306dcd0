#pragma once
// Enters a room of the network (a named group of peers reached by its code) for the user, from a
// bare code or a room invite link, and remembers the current room. Nothing is stored.

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "app/providers/base/preference_notifier.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

class NodeNotifier;
class PeersNotifier;

class RoomNotifier : public StateNotifier<std::optional<QString>> {
    Q_OBJECT
  public:
    RoomNotifier(NodeNotifier& node, PeersNotifier& peers,
                 SettableValue<std::optional<QString>>& selectedPeer, QObject* parent = nullptr);

    // A code or a room invite link, in any surrounding white space; never fails.
    QCoro::Task<void> join(QString input);

    static QString extractRoomCode(const QString& input);

  private:
    NodeNotifier& _node;
    PeersNotifier& _peers;
    SettableValue<std::optional<QString>>& _selectedPeer;
};

}  // namespace tarvex
