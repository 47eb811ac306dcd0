#pragma once
// The node's room budget: how many network rooms (its inbox, presence, servers, voice channels, a
// meeting's room and the device lists it follows) it holds, and the most it may. The core raises
// both whenever they change; the event hub hands them here, and the user bar shows them.

#include <QString>

#include "app/providers/base/state_holder.h"

namespace tarvex {

class AppState;

struct RoomBudget {
    int joined = 0;
    int limit = 2000;
    // From 90 % of a limit of at least 1.
    bool isNearLimit() const { return limit >= 1 && double(joined) / limit >= 0.9; }
    // "1900 / 2000 connections used".
    QString usageText() const;
    bool operator==(const RoomBudget&) const = default;
};

class RoomBudgetNotifier : public StateNotifier<RoomBudget> {
    Q_OBJECT
  public:
    explicit RoomBudgetNotifier(QObject* parent = nullptr) : StateNotifier(RoomBudget{}, parent) {}
    // The hub's room budget event.
    void onBudget(int joined, int limit) { setState(RoomBudget{joined, limit}); }
};

// What a room the core could not join is shown as: "Share", "Inbox" or "Connection" and the
// advice, by the room's name.
QString roomCapHitText(const QString& room);

// The state container's holder (it owns it as a child for its whole life).
RoomBudgetNotifier& roomBudgetProvider(AppState& state);

}  // namespace tarvex
