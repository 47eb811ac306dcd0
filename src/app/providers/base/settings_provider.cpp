/*
 * Loads and saves two accessibility preferences and mirrors each into process-wide state. A load
 * converts the stored text, hands the value to the reduce-motion controller or the transparency
 * flag, and then returns it. A setter saves first, then updates the process-wide copy, then
 * publishes to its own observers, so a save that throws leaves both as they were.
 */
#include "app/providers/base/settings_provider.h"
#include "app/providers/base/setting_writes.h"

namespace tarvex {

std::string reduceMotionModeName(ReduceMotionMode mode) {
    switch (mode) {
        case ReduceMotionMode::on:
            return "on";
        case ReduceMotionMode::off:
            return "off";
        case ReduceMotionMode::automatic:
            break;
    }
    // "auto" has no branch of its own in modeFromStored; it reads back as automatic through the
    // default there, as does unknown text.
    return "auto";
}

namespace {

ReduceMotionMode modeFromStored(const std::string& text) {
    if (text == "on") return ReduceMotionMode::on;
    if (text == "off") return ReduceMotionMode::off;
    return ReduceMotionMode::automatic;
}

}  // namespace

ReduceMotionNotifier::ReduceMotionNotifier(QObject* parent)
    : AsyncPreferenceNotifier<ReduceMotionMode>(
          "reduce_motion_mode",
          [](const prefs::StoredText& text) { return modeFromStored(text.value_or(std::string())); },
          parent) {}

QCoro::Task<ReduceMotionMode> ReduceMotionNotifier::loadFromStore() {
    const std::string modeKey = key();
    const prefs::StoredText text = co_await api::loadSetting(modeKey);
    ReduceMotionMode mode;
    if (!prefs::isBlank(text)) {
        mode = modeFromStored(*text);
    } else {
        const prefs::StoredText legacy = co_await api::loadSetting(std::string(kLegacyKey));
        // The old switch can only give on or automatic: a legacy "false" does not become off.
        mode = prefs::readDefaultOffSwitch(legacy) ? ReduceMotionMode::on : ReduceMotionMode::automatic;
        // Storing the result makes the next load find text under the new key and skip the legacy
        // one.
        co_await saveSettingInOrder(modeKey, reduceMotionModeName(mode));
    }
    ReduceMotionController::instance().setMode(mode);
    co_return mode;
}

QCoro::Task<void> ReduceMotionNotifier::setMode(ReduceMotionMode mode) {
    QPointer<ReduceMotionNotifier> self(this);
    co_await save(reduceMotionModeName(mode));
    ReduceMotionController::instance().setMode(mode);
    // The notifier may be destroyed while the save is suspended. The controller still gets the
    // mode, and only the publish depends on `self`.
    if (self) self->publish(mode);
}

SettableValue<bool>& reduceTransparencyFlag() {
    // Created on the first call and false until a load or a setter changes it.
    static SettableValue<bool> flag(false);
    return flag;
}

ReduceTransparencyNotifier::ReduceTransparencyNotifier(QObject* parent)
    : AsyncPreferenceNotifier<bool>("reduce_transparency", prefs::readDefaultOffSwitch, parent) {}

QCoro::Task<bool> ReduceTransparencyNotifier::loadFromStore() {
    const bool on = co_await AsyncPreferenceNotifier<bool>::loadFromStore();
    reduceTransparencyFlag().set(on);
    co_return on;
}

QCoro::Task<void> ReduceTransparencyNotifier::setEnabled(bool on) {
    QPointer<ReduceTransparencyNotifier> self(this);
    co_await save(prefs::switchText(on));
    // Set without checking `self`, since the flag does not belong to the notifier and the text is
    // already saved.
    reduceTransparencyFlag().set(on);
    if (self) self->publish(on);
}

}  // namespace tarvex
