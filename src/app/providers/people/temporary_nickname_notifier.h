#pragma once
// The public handle the user claims on the network so friends can add them by it. The core
// claims and releases it; the outcome arrives as events the hub passes on. Nothing is persisted.

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/providers/base/state_holder.h"

namespace tarvex {

enum class NicknameStatus { off, claiming, claimed, failed };

struct TemporaryNicknameState {
    NicknameStatus status = NicknameStatus::off;
    std::optional<QString> nickname;  // while claiming and claimed
    std::optional<QString> error;     // when failed: the core's reason
    bool operator==(const TemporaryNicknameState&) const = default;
};

class TemporaryNicknameNotifier : public StateNotifier<TemporaryNicknameState> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    // The outcome comes as an event. A failing core call leaves the claim failed with the error,
    // not claiming for good, and reaches the caller.
    QCoro::Task<void> claim(QString nickname);
    QCoro::Task<void> release();

    void onClaimed(const QString& nickname) { setState({NicknameStatus::claimed, nickname, std::nullopt}); }
    void onClaimFailed(const QString& error) { setState({NicknameStatus::failed, std::nullopt, error}); }
    void onReleased() { setState({}); }
};

}  // namespace tarvex
