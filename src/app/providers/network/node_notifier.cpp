/*
 * Drives the core's node and mirrors it in `NodeState`: starting, then connected or error, and
 * loading again after a stop. The event subscription opens last on start and closes first on stop.
 * Exceptions from the core are logged and go no further.
 */
#include "app/providers/network/node_notifier.h"

#include <QDebug>
#include <QPointer>
#include <exception>

#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "app/providers/events/event_stream_notifier.h"
#include "app/providers/people/identity_notifier.h"
#include "tarvex/log_area.h"

namespace tarvex {

NodeNotifier::NodeNotifier(IdentityNotifier& identity, EventStreamNotifier& events, QObject* parent)
    : StateNotifier(NodeState{}, parent), _identity(identity), _events(events) {}

QCoro::Task<void> NodeNotifier::start() {
    QPointer<NodeNotifier> self(this);
    setState(state().copyWith(NodeStatus::starting));
    try {
        auto starting = api::startNode();
        const std::string peerId = co_await starting;
        if (!self) co_return;
        // Handed over before connected is published, so whoever reacts to that status comes after
        // the peer id.
        _identity.setPeerId(QString::fromStdString(peerId));
        setState(state().copyWith(NodeStatus::connected));
        // Has its own try: in the outer one, a failed reset would mark a running node as error and
        // skip the event subscription.
        try {
            auto resetting = api::resetStaleFiles();
            const std::uint32_t reset = co_await resetting;
            if (reset > 0)
                logs::app.info() << "Reset " + QString::number(reset) + " stale file paths for re-download";
        } catch (const std::exception& e) {
            logs::app.warning() << "Failed to reset stale files: " + QString::fromUtf8(e.what());
        }
        if (!self) co_return;
        _events.start();
    } catch (const std::exception& e) {
        logs::app.warning() << "Node start error: " + QString::fromUtf8(e.what());
        if (self) setState(state().copyWith(NodeStatus::error, QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> NodeNotifier::stop() {
    QPointer<NodeNotifier> self(this);
    _events.stop();
    try {
        auto stopping = api::stopNode();
        co_await stopping;
    } catch (const std::exception& e) {
        logs::app.warning() << "Node stop error: " + QString::fromUtf8(e.what());
    }
    // Reached after a failed stop too; `copyWith` without an error also clears an earlier one.
    if (self) setState(state().copyWith(NodeStatus::loading));
}

}  // namespace tarvex

#include "moc_node_notifier.cpp"
