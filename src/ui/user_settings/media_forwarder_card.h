#pragma once
// The "Media Forwarder" card of the network section, beside the relay and the TURN server: the
// peer id of the installation that carries screen shares to viewers who can reach the sharer
// only through a relay, what the network says about it, and on the forwarder itself a way to
// name this installation. Both layouts show this card; it writes through one holder.

#include <qcoro/qcorotask.h>

#include "settings_controls.h"

namespace tarvex {

class AppState;
class TarvexButton;
class TarvexTextField;

class MediaForwarderCard : public SettingsCard {
    Q_OBJECT
  public:
    explicit MediaForwarderCard(AppState& state, QWidget* parent = nullptr);

    TarvexTextField* field() const { return _field; }

  private:
    void sync();
    void startSave();
    QCoro::Task<void> save();
    QCoro::Task<void> useThisInstallation();

    AppState& _state;
    SettingsText* _status;
    TarvexTextField* _field;
    TarvexButton* _save;
    TarvexButton* _useThis;
    bool _busy = false;
};

}  // namespace tarvex
