/*
 * Converts voice preferences between stored text and the values held in memory. Loading maps
 * unknown text to a default, and the setters hand the base class both the value to hold and the
 * text to save.
 */
#include "app/providers/media/voice_settings_provider.h"

namespace tarvex {

namespace {

// Used for both loading and setting, so the held mode is one of two texts; "PTT" in capitals or an
// empty string gives "activity".
std::string pickMode(const std::string& mode) {
    return mode == "ptt" ? "ptt" : VoiceInputModeNotifier::kDefault;
}

}  // namespace

NoiseSuppressEngineNotifier::NoiseSuppressEngineNotifier(QObject* parent)
    : AsyncPreferenceNotifier<std::string>(
          "noise_suppress_engine",
          [](const prefs::StoredText& text) {
              return text && *text == "dfn3" ? std::string("dfn3") : std::string(kDefault);
          },
          parent) {}

QCoro::Task<void> NoiseSuppressEngineNotifier::setEngine(std::string engine) {
    // The copy is taken before the move, since the value and its stored text are separate
    // arguments.
    std::string stored = engine;
    return store(std::move(engine), std::move(stored));
}

int noiseSuppressEngineToNative(const std::string& engine) {
    return engine == "dfn3" ? 1 : 0;
}

std::string audioQualityPresetName(AudioQualityPreset preset) {
    switch (preset) {
        case AudioQualityPreset::music:
            return "music";
        case AudioQualityPreset::hifi:
            return "hifi";
        // Leaves the switch for the final return, which also gives a value outside the enumerators
        // a valid name.
        case AudioQualityPreset::voice:
            break;
    }
    return "voice";
}

// Inverse of audioQualityPresetName; a new preset needs a line in both, or its saved name won't
// read back. Matching is case-sensitive.
std::optional<AudioQualityPreset> audioQualityPresetFromName(const std::string& name) {
    if (name == "voice") return AudioQualityPreset::voice;
    if (name == "music") return AudioQualityPreset::music;
    if (name == "hifi") return AudioQualityPreset::hifi;
    return std::nullopt;
}

AudioQualityNotifier::AudioQualityNotifier(QObject* parent)
    : EnumPreferenceNotifier<AudioQualityPreset>("audio_quality", AudioQualityPreset::voice,
                                                 audioQualityPresetName, audioQualityPresetFromName, parent) {
}

VoiceInputModeNotifier::VoiceInputModeNotifier(QObject* parent)
    : AsyncPreferenceNotifier<std::string>(
          "voice_input_mode",
          [](const prefs::StoredText& text) { return pickMode(text.value_or(std::string())); }, parent) {}

QCoro::Task<void> VoiceInputModeNotifier::setMode(std::string mode) {
    std::string picked = pickMode(mode);
    std::string stored = picked;
    return store(std::move(picked), std::move(stored));
}

}  // namespace tarvex
