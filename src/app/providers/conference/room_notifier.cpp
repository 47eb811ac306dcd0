/*
 * Turns the user's input into a bare code, asks the core to join that room, and keeps the code as
 * the state once the join has succeeded. A move from one room to another first empties the peer
 * list and the selected peer. An error of the core is logged and reported through the node holder.
 */
#include "room_notifier.h"

#include <QDebug>
#include <QPointer>
#include <exception>

#include "bridge/api/network.h"
#include "app/providers/network/node_notifier.h"
#include "app/providers/people/peers_notifier.h"
#include "ui/chat/text/tarvex_link.h"
#include "tarvex/log_area.h"

namespace tarvex {

RoomNotifier::RoomNotifier(NodeNotifier& node, PeersNotifier& peers,
                           SettableValue<std::optional<QString>>& selectedPeer, QObject* parent)
    : StateNotifier(std::nullopt, parent), _node(node), _peers(peers), _selectedPeer(selectedPeer) {}

// Only a room invite link is unpacked; any other text, even another kind of link, comes back
// trimmed as the code.
QString RoomNotifier::extractRoomCode(const QString& input) {
    const QString text = input.trimmed();
    const std::optional<TarvexLink> link = classifyTarvexLink(text);
    if (link && link->type == TarvexLinkType::roomInvite) return link->id;
    return text;
}

QCoro::Task<void> RoomNotifier::join(QString input) {
    QPointer<RoomNotifier> self(this);
    const QString code = extractRoomCode(input);
    if (code.isEmpty()) co_return;
    if (_node.state().status != NodeStatus::connected) co_return;
    // The peers of the old room go with it.
    if (state() && *state() != code) {
        // Not reached on a first join or when the current code is joined again, so a rejoin keeps
        // the listed peers.
        _peers.clearAll();
        _selectedPeer.set(std::nullopt);
    }
    try {
        auto joining = api::joinRoom(code.toStdString());
        co_await joining;
        if (self) setState(code);
    } catch (const std::exception& e) {
        if (!self) co_return;
        const QString error = QString::fromUtf8(e.what());
        logs::app.info() << QStringLiteral("Join room error: ") + error;
        _node.reportError(error);
    }
}

}  // namespace tarvex

#include "moc_room_notifier.cpp"
