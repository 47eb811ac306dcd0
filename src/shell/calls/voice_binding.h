#pragma once
// The voice channels in the desktop shell: who sits in each voice channel of the selected server
// (and who speaks) for the sidebar's tiles, the user bar's voice panel while joined (and the dock
// layout's one under the main area while no sidebar shows), and the controls of those panels and
// of the tiles (a click on a voice channel joins it).

#include <QObject>

#include <memory>

class QWidget;

namespace tarvex {

class AppState;
class HotkeyController;
class TarvexShell;
class VoiceChannelPanel;
struct ShellViewState;

// Writes the sidebar's voice rows and the voice panel of the view from the voice channel holder.
void fillVoiceView(AppState& state, ShellViewState& view);

class VoiceBinding : public QObject {
    Q_OBJECT
  public:
    VoiceBinding(AppState& state, TarvexShell* shell, QObject* parent = nullptr);
    ~VoiceBinding() override;

    HotkeyController& hotkeys() const { return *_hotkeys; }

  private:
    // The panel's controls act on the joined channel.
    void bindPanel(VoiceChannelPanel* panel);

    AppState& _state;
    std::unique_ptr<HotkeyController> _hotkeys;
};

}  // namespace tarvex
