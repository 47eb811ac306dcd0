/*
 * Drives the state of the claimed nickname: a call sets the expected state at once, then waits for
 * the core, and the event handlers later set the outcome.
 */
#include "app/providers/people/temporary_nickname_notifier.h"

#include <QPointer>
#include <exception>

#include "bridge/api/network.h"

namespace tarvex {

QCoro::Task<void> TemporaryNicknameNotifier::claim(QString nickname) {
    QPointer<TemporaryNicknameNotifier> self(this);
    setState({NicknameStatus::claiming, nickname, std::nullopt});
    try {
        auto claiming = api::claimNickname(nickname.toStdString());
        co_await claiming;
    } catch (const std::exception& e) {
        // Only this claim's own pending state gives way; a later claim or event stands.
        if (self &&
            self->state() == TemporaryNicknameState{NicknameStatus::claiming, nickname, std::nullopt}) {
            // If "b" is claimed while "a" still waits, a failure of "a" finds "b" in the state and
            // leaves it alone.
            self->onClaimFailed(QString::fromUtf8(e.what()));
        }
        throw;
    }
}

QCoro::Task<void> TemporaryNicknameNotifier::release() {
    // Shown as off before the core answers; an error reaches the caller and the state stays off.
    setState({});
    auto releasing = api::releaseNickname();
    co_await releasing;
}

}  // namespace tarvex

#include "moc_temporary_nickname_notifier.cpp"
