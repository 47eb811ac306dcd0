#pragma once
// The phone's Security page: always relaying calls, the application lock (a password the core
// seals the identity with; set with a confirmation, removed with the secret of its kind, a PIN or
// a password), device protection, the recovery phrase in its dialog, and the proof checker. The
// status comes from the core when the page opens (a spinner until then) and after each change;
// the changes are the ones the settings window's section makes.

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tarvex {

class AppState;

// The secret the lock dialog asks for: typed as it is, a PIN of at most 8 digits or a password.
// With `confirm` it is asked twice and both must match. None when cancelled.
QCoro::Task<std::optional<QString>> askPhoneLockSecret(QWidget* context, bool pin, bool confirm);

class PhoneSecurityPage : public QWidget {
    Q_OBJECT
  public:
    explicit PhoneSecurityPage(AppState& state, QWidget* parent = nullptr);

    bool loading() const { return _loading; }

  private:
    void rebuild();
    QWidget* appLockCard();
    QWidget* deviceProtectionCard();
    QCoro::Task<void> loadStatus();
    QCoro::Task<void> changeAppLock(bool enable);
    QCoro::Task<void> changeDeviceProtection(bool on);
    QCoro::Task<void> showRecoveryPhrase();

    AppState& _state;
    QWidget* _cards = nullptr;
    bool _lockEnabled = false;
    bool _deviceProtected = false;
    bool _loading = true;
    bool _busy = false;
    std::optional<QString> _lockType;
};

}  // namespace tarvex
