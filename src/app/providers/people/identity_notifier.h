#pragma once
// Who the user is: the local identity's peer id, the recovery phrase right after the core created
// the identity, and whether the identity and the message store are loaded.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/providers/base/state_holder.h"

namespace tarvex {

struct IdentityState {
    std::optional<QString> peerId{};
    std::optional<QString> mnemonic{};
    bool isLoaded = false;
    std::optional<QString> error{};

    struct Changes {
        std::optional<QString> peerId{};
        std::optional<QString> mnemonic{};
        std::optional<bool> isLoaded{};
        // Not kept: a copy that names no error has none.
        std::optional<QString> error{};
    };
    IdentityState copyWith(const Changes& changes) const {
        IdentityState copy = *this;
        if (changes.peerId) copy.peerId = changes.peerId;
        if (changes.mnemonic) copy.mnemonic = changes.mnemonic;
        if (changes.isLoaded) copy.isLoaded = *changes.isLoaded;
        copy.error = changes.error;
        return copy;
    }
    // The own peer id, or an empty text before the identity is known.
    QString ownId() const { return peerId.value_or(QString()); }

    bool operator==(const IdentityState&) const = default;
};

class IdentityNotifier : public StateNotifier<IdentityState> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    // Loads (or creates) the identity and opens the message store; never fails, the outcome is in
    // the state.
    QCoro::Task<void> load();
    // The node's own peer id once it runs; clears an earlier load error.
    void setPeerId(const QString& peerId) { setState(state().copyWith({.peerId = peerId})); }
};

}  // namespace tarvex
