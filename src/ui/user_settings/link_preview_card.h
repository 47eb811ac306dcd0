#pragma once
// The "Link Previews" card of the network section: whether the user's device fetches previews
// of the links it sends, and under "Advanced" an optional proxy for social-site lookups. Both
// values live in their holders; the card edits a buffer, saves through the setters and reports.

#include "settings_controls.h"

namespace tarvex {

class AppState;
class TarvexButton;
class TarvexTextField;

class LinkPreviewSettingsCard : public SettingsCard {
    Q_OBJECT
  public:
    explicit LinkPreviewSettingsCard(AppState& state, QWidget* parent = nullptr);
    bool advancedOpen() const { return _advancedOpen; }

  private:
    void sync();
    void saveProxy(QString text);

    AppState& _state;
    bool _savingSwitch = false;
    bool _savingProxy = false;
    bool _advancedOpen = false;
    SettingsToggleRow* _switch = nullptr;
    TarvexButton* _advancedLink = nullptr;
    QWidget* _advanced = nullptr;
    TarvexTextField* _proxyField = nullptr;
    TarvexButton* _save = nullptr;
    TarvexButton* _remove = nullptr;
};

}  // namespace tarvex
