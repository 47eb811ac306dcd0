#pragma once
// The dialog in which the user picks what a screen share carries: one screen or one window, what
// to optimise for, the resolution, the frame rate and whether the source's sound goes with it.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "binding/desktop_capturer_source_native.h"
#include "app/providers/calls/call_screen_share.h"
#include "app/media/screen_share/screen_share_quality.h"

class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace tarvex {

class SelectorPill;
class TarvexButton;
class TarvexToggle;

// Where the picker reads the capturable sources; the engine's desktop capturer by default.
struct ScreenSourceLister {
    std::function<QCoro::Task<QList<media::DesktopCapturerSourcePtr>>()> list;
    // Asks for a refresh and answers the current table.
    std::function<QCoro::Task<QList<media::DesktopCapturerSourcePtr>>()> refresh;
    static ScreenSourceLister engine();
};

class ScreenSharePicker : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRefreshMs = 3000;

    ScreenSharePicker(QList<QSize> displays, ScreenSourceLister lister, QWidget* parent = nullptr);
    ~ScreenSharePicker() override;

    // ---- read-outs and actions, also for tests ----
    bool loading() const { return _loading; }
    bool windowsTab() const { return _windowsTab; }
    const QList<ScreenShareResolution>& offered() const { return _offered; }
    ScreenShareResolution resolution() const { return _resolution; }
    ScreenShareFps fps() const { return _fps; }
    ScreenContentProfile profile() const { return _profile; }
    bool shareAudio() const { return _shareAudio; }
    std::optional<QString> selectedId() const { return _selected; }
    bool canShare() const { return _selected.has_value(); }
    QStringList visibleSourceIds() const;
    TarvexButton* shareButton() const { return _share; }
    TarvexToggle* audioToggle() const { return _audioToggle; }

    void showWindowsTab(bool windows);
    void selectSource(const QString& id);
    void chooseProfile(ScreenContentProfile profile);
    void chooseResolution(ScreenShareResolution resolution);
    void chooseFps(ScreenShareFps fps);
    void setShareAudio(bool on);
    // The record "Share" closes with; none without a selection.
    std::optional<ScreenShareSelection> selection() const;

    std::function<void(std::optional<ScreenShareSelection>)> onDone;

  private:
    QCoro::Task<void> load();
    QCoro::Task<void> tick();
    void store(const QList<media::DesktopCapturerSourcePtr>& sources, bool replaceAll);
    void rebuild();
    void rebuildGrid();
    QWidget* tile(const media::DesktopCapturerSourcePtr& source, QWidget* parent);
    QWidget* pillRow(QWidget* parent);

    ScreenSourceLister _lister;
    std::vector<media::DesktopCapturerSourcePtr> _sources;  // insertion order, one per id
    std::optional<QString> _selected;
    bool _windowsTab = false;
    bool _loading = true;
    QList<ScreenShareResolution> _offered;
    ScreenShareResolution _resolution;
    ScreenShareFps _fps = ScreenShareFps::fps60;
    ScreenContentProfile _profile = ScreenContentProfile::motion;
    bool _shareAudio = false;
    QTimer _refresh;
    bool _tickInFlight = false;

    QVBoxLayout* _column;
    QWidget* _tabs = nullptr;
    QWidget* _gridHost = nullptr;
    QWidget* _pills = nullptr;
    TarvexButton* _share = nullptr;
    TarvexToggle* _audioToggle = nullptr;
};

// Opens the picker over the window of `context`; `onDone` gets the choice, or none after
// "Cancel" or a click outside.
void showScreenShareDialog(QWidget* context, std::function<void(std::optional<ScreenShareSelection>)> onDone);

}  // namespace tarvex
