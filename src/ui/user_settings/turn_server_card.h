#pragma once
// The "TURN Server" card of the network section, beside the relay: the server calls are relayed
// through where no direct path exists (coturn beside the relay, for one), its username and
// password, and the switch that relays every call. The password field is obscured and never
// filled: the core keeps the password and does not hand it back.

#include <qcoro/qcorotask.h>

#include "settings_controls.h"

namespace tarvex {

class AppState;
class TarvexButton;
class TarvexTextField;

class TurnServerCard : public SettingsCard {
    Q_OBJECT
  public:
    explicit TurnServerCard(AppState& state, QWidget* parent = nullptr);

  private:
    void sync();
    QCoro::Task<void> save();
    QCoro::Task<void> remove();

    AppState& _state;
    SettingsText* _status;
    TarvexTextField* _address;
    TarvexTextField* _username;
    TarvexTextField* _password;
    TarvexButton* _save;
    TarvexButton* _remove;
    bool _saving = false;
};

}  // namespace tarvex
