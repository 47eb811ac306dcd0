/*
 * Supplies the texts for the room budget and finds or creates its one holder under the application
 * state.
 */
#include "app/providers/network/room_budget_notifier.h"

#include "app/providers/app_state.h"

namespace tarvex {

QString RoomBudget::usageText() const {
    return QStringLiteral("%1 / %2 connections used").arg(joined).arg(limit);
}

// The prefix match is case-sensitive: "share:x" gives "Share", and a name with neither prefix
// gives "Connection".
QString roomCapHitText(const QString& room) {
    const QString kind = room.startsWith(QLatin1String("share:"))   ? QStringLiteral("Share")
                         : room.startsWith(QLatin1String("inbox:")) ? QStringLiteral("Inbox")
                                                                    : QStringLiteral("Connection");
    return kind + QStringLiteral(" limit reached. Try leaving unused servers or stopping share seeds.");
}

RoomBudgetNotifier& roomBudgetProvider(AppState& state) {
    // The holder made on the first call becomes a direct child of `state`, so later calls find it
    // here.
    auto* holder = state.findChild<RoomBudgetNotifier*>(QString(), Qt::FindDirectChildrenOnly);
    return holder ? *holder : *new RoomBudgetNotifier(&state);
}

}  // namespace tarvex

#include "moc_room_budget_notifier.cpp"
