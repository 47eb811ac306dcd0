#pragma once
// The two bottom sheets of the phone call page: the audio route sheet (a long press on the route
// control) and the screen-share sheet (the share control), which asks whether the device's sound
// goes with the share. Both rise over the page on the surface colour with a grab handle, and close
// on "Cancel", a tap outside, Escape or a drag down.

#include <QWidget>
#include <functional>
#include <optional>

#include "ui/common/frame/shell_glyph.h"

namespace tarvex {

class AppState;
struct AudioRoute;

// The glyph of the audio route control and of the route sheet's header.
ShellGlyph audioRouteIcon();

struct MobileScreenShareChoice {
    bool shareDeviceAudio = true;
};

// A modal sheet over the window of `over`: a scrim, and the content at the bottom.
class MobileCallSheet : public QWidget {
    Q_OBJECT
  public:
    MobileCallSheet(QWidget* over, QWidget* content);
    QWidget* panel() const { return _panel; }
    // Closes the sheet; `onClosed` runs once, after which the sheet goes.
    void dismiss();
    std::function<void()> onClosed;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void place();

    QWidget* _panel;
    double _dragFrom = -1;
    bool _closed = false;
};

// The route sheet: routes are looked for once it shows; this system has none, so it says so and
// lists nothing, and `onSelect` is never called.
MobileCallSheet* showMobileAudioRouteSheet(QWidget* over, AppState& state,
                                           std::function<void(const AudioRoute&)> onSelect);

// The share sheet; `done` receives the choice, or none when the sheet was cancelled or dismissed.
MobileCallSheet* showMobileScreenShareSheet(QWidget* over,
                                            std::function<void(std::optional<MobileScreenShareChoice>)> done);

}  // namespace tarvex
