#pragma once
// Turns the reduce-motion preference (follow the system, always, never) into one effective flag
// that every animation reads to drop its duration to zero, and that stops the shared clock.

#include <QObject>
#include <functional>
#include <memory>

#include "app/providers/base/state_holder.h"

namespace tarvex {

enum class ReduceMotionMode { automatic, on, off };

// Where the desktop keeps its "no animations" flag; reports changes through `onChange`.
class SystemMotionSetting {
  public:
    virtual ~SystemMotionSetting() = default;
    virtual bool animationsDisabled() const = 0;
    virtual void watch(std::function<void()> onChange) = 0;
};

// The freedesktop settings portal's "org.gnome.desktop.interface enable-animations"; reads as
// "animations on" where there is no session bus or portal.
std::unique_ptr<SystemMotionSetting> makeDesktopMotionSetting();

class ReduceMotionController : public StateNotifier<bool> {
    Q_OBJECT
  public:
    static ReduceMotionController& instance();
    ReduceMotionController();

    bool isReduced() const { return state(); }
    ReduceMotionMode mode() const { return _mode; }
    void setMode(ReduceMotionMode mode);

    // Reads the system flag and follows its changes; only the first call does anything.
    void initFromOs(std::unique_ptr<SystemMotionSetting> setting = makeDesktopMotionSetting());

    // Scales an animation duration: zero while motion is reduced.
    static int duration(int milliseconds);

  private:
    void recompute();

    ReduceMotionMode _mode = ReduceMotionMode::automatic;
    bool _systemFlag = false;
    std::unique_ptr<SystemMotionSetting> _setting;
};

// Mirrors the effective flag for code that reads no holders; false until the first recompute.
bool motionReduced();

}  // namespace tarvex
