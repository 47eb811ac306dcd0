#pragma once
// Accessibility switches: the reduce-motion mode and reduce transparency. Both are asynchronous:
// their first value is read when first needed, and their setters save before anything changes.

#include "app/providers/base/preference_notifier.h"
#include "app/reduce_motion_controller.h"

namespace tarvex {

std::string reduceMotionModeName(ReduceMotionMode mode);

// Also hands the mode to the process-wide reduce-motion controller, which turns it into the flag
// every animation reads. An installation from before the mode existed migrates its old
// "disable animations" switch once.
class ReduceMotionNotifier : public AsyncPreferenceNotifier<ReduceMotionMode> {
  public:
    static constexpr const char* kLegacyKey = "disable_animations";
    explicit ReduceMotionNotifier(QObject* parent = nullptr);
    QCoro::Task<void> setMode(ReduceMotionMode mode);

  protected:
    QCoro::Task<ReduceMotionMode> loadFromStore() override;
};

// The process-wide copy of the reduce-transparency switch, for views drawn outside the container.
SettableValue<bool>& reduceTransparencyFlag();

class ReduceTransparencyNotifier : public AsyncPreferenceNotifier<bool> {
  public:
    explicit ReduceTransparencyNotifier(QObject* parent = nullptr);
    QCoro::Task<void> setEnabled(bool on);

  protected:
    QCoro::Task<bool> loadFromStore() override;
};

}  // namespace tarvex
