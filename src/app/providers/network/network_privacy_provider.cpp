#include "app/providers/network/network_privacy_provider.h"

#include "bridge/api/network.h"
#include "tarvex/log_area.h"

namespace tarvex {

QCoro::Task<void> AlwaysRelayCallsNotifier::load() {
    return loadStored(
        [](const prefs::StoredText& text) { return std::optional(prefs::readDefaultOffSwitch(text)); },
        "alwaysRelayCalls.load() failed: ");
}

QCoro::Task<void> AlwaysRelayCallsNotifier::setEnabled(bool on) {
    publish(on);
    return save(prefs::switchText(on));
}

QCoro::Task<void> PeerForwardingNotifier::load() {
    return loadStored(
        [](const prefs::StoredText& text) { return std::optional(prefs::readDefaultOnSwitch(text)); },
        "peerForwarding.load() failed: ");
}

QCoro::Task<void> PeerForwardingNotifier::setEnabled(bool on) {
    QPointer<PeerForwardingNotifier> self(this);
    publish(on);
    co_await save(prefs::switchText(on));
    if (self) co_await self->pushToNode();
}

QCoro::Task<void> PeerForwardingNotifier::pushToNode() {
    const bool on = state();
    try {
        co_await api::setPeerForwardingEnabled(on);
    } catch (const std::exception& e) {
        logPreferenceFailure("peerForwarding.pushToNode() failed: ", e);
    }
}

QCoro::Task<void> InvisibleModeNotifier::load() {
    QPointer<InvisibleModeNotifier> self(this);
    try {
        const prefs::StoredText text = co_await readStored();
        const bool invisible = prefs::readDefaultOffSwitch(text);
        logs::app.debug() << QString("invisibleMode.load() → raw=\"%1\" → %2")
                                 .arg(QString::fromStdString(text.value_or(std::string())),
                                      invisible ? "true" : "false");
        if (!self) co_return;
        self->publish(invisible);
        // The node knows only what it is told: a stored choice must reach it, before it starts
        // announcing where possible, or friends see the user online again after every start.
        co_await api::setInvisible(invisible);
    } catch (const std::exception& e) {
        logPreferenceFailure("invisibleMode.load() failed: ", e);
    }
}

QCoro::Task<void> InvisibleModeNotifier::setInvisible(bool invisible) {
    logs::app.debug() << QString("invisibleMode.setInvisible(%1)").arg(invisible ? "true" : "false");
    publish(invisible);
    co_await save(prefs::switchText(invisible));
    try {
        co_await api::setInvisible(invisible);
    } catch (const std::exception&) {
        // The node is told again on the next change; the stored value is what counts.
    }
}

}  // namespace tarvex
