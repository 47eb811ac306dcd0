#pragma once
// Microphone gain and voice processing, noise suppression, call audio quality and how the voice
// is sent (voice activity or push-to-talk). The call and voice-channel state listen to these and
// apply each value to the media engine; these holders talk to nothing but the settings store.

#include <optional>
#include <string>

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

class MicGainNotifier : public RealPreferenceNotifier {
  public:
    static constexpr double kDefault = 1.0;
    explicit MicGainNotifier(QObject* parent = nullptr)
        : RealPreferenceNotifier("mic_gain_v2", kDefault, Range{0.68, 4.0}, 2, parent) {}
    QCoro::Task<void> setGain(double gain) { return setReal(gain); }
};

class VoiceEnhanceNotifier : public SwitchPreferenceNotifier {
  public:
    explicit VoiceEnhanceNotifier(QObject* parent = nullptr)
        : SwitchPreferenceNotifier("voice_enhance", Default::on, parent) {}
};

class VoiceEnhanceDynamicNotifier : public SwitchPreferenceNotifier {
  public:
    explicit VoiceEnhanceDynamicNotifier(QObject* parent = nullptr)
        : SwitchPreferenceNotifier("voice_enhance_dynamic", Default::on, parent) {}
};

class VoiceEnhanceStrengthNotifier : public RealPreferenceNotifier {
  public:
    static constexpr double kDefault = 30.0;
    explicit VoiceEnhanceStrengthNotifier(QObject* parent = nullptr)
        : RealPreferenceNotifier("voice_enhance_strength", kDefault, Range{0.0, 150.0}, 0, parent) {}
    QCoro::Task<void> setStrength(double strength) { return setReal(strength); }
};

// Neural noise suppression needs a suppressor library that this system does not package, so the
// switch is off whatever is stored (a value kept from elsewhere must not turn the standard
// suppressor off in its favour) and cannot be turned on; the settings rows say so.
class NoiseSuppressAiNotifier : public AsyncPreferenceNotifier<bool> {
  public:
    static constexpr bool kAvailable = false;
    explicit NoiseSuppressAiNotifier(QObject* parent = nullptr)
        : AsyncPreferenceNotifier<bool>(
              "noise_suppress_ai",
              [](const prefs::StoredText& text) { return kAvailable && prefs::readDefaultOffSwitch(text); },
              parent) {}
    QCoro::Task<void> setEnabled(bool on) {
        on = on && kAvailable;
        return store(on, prefs::switchText(on));
    }
};

// "dfn3" or "rnnoise"; anything stored but exactly "dfn3" reads as "rnnoise".
class NoiseSuppressEngineNotifier : public AsyncPreferenceNotifier<std::string> {
  public:
    static constexpr const char* kDefault = "rnnoise";
    explicit NoiseSuppressEngineNotifier(QObject* parent = nullptr);
    QCoro::Task<void> setEngine(std::string engine);
};

// The engine number the media engine's noise-suppression call takes: 1 for "dfn3", else 0.
int noiseSuppressEngineToNative(const std::string& engine);

enum class AudioQualityPreset { voice, music, hifi };
std::string audioQualityPresetName(AudioQualityPreset preset);
std::optional<AudioQualityPreset> audioQualityPresetFromName(const std::string& name);

class AudioQualityNotifier : public EnumPreferenceNotifier<AudioQualityPreset> {
  public:
    explicit AudioQualityNotifier(QObject* parent = nullptr);
    QCoro::Task<void> setPreset(AudioQualityPreset preset) { return setEnum(preset); }
};

// "ptt" or "activity"; any text but exactly "ptt" means voice activity.
class VoiceInputModeNotifier : public AsyncPreferenceNotifier<std::string> {
  public:
    static constexpr const char* kDefault = "activity";
    explicit VoiceInputModeNotifier(QObject* parent = nullptr);
    QCoro::Task<void> setMode(std::string mode);
};

class PttReleaseDelayNotifier : public IntegerPreferenceNotifier {
  public:
    static constexpr long long kDefault = 200;
    explicit PttReleaseDelayNotifier(QObject* parent = nullptr)
        : IntegerPreferenceNotifier("ptt_release_ms", kDefault, 0, 1000, parent) {}
    QCoro::Task<void> setDelay(long long milliseconds) { return setInteger(milliseconds); }
};

}  // namespace tarvex
