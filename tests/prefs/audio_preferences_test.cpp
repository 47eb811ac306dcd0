/*
 * Checks how audio, call and ringtone settings are read from stored text, limited, saved and
 * passed on. The first tests feed raw text to single holders and compare the value after defaults
 * and clamping; later ones use a whole AppState to test setters, failures and overlapping loads.
 * Most holders here expose an asynchronous state with loading, data or error, and keep the old
 * value when a save fails. The sound effect holders instead hold a plain value, publish before
 * saving and push it to a registered sink.
 */
#include <optional>
#include <string>

#include "app/providers/app_state.h"
#include "prefs_fixture.h"

namespace tarvex {
namespace audio_preferences_test {

using testing::awaitTask;
using Text = std::optional<std::string>;

class AudioPreferences : public testing::PrefsTest {};

struct RealCase {
    Text stored;
    double expected;
};

TEST_F(AudioPreferences, RealsLoadWithDefaultAndClamp) {
    // Gain is limited to 0.68 through 4.0. Infinity and NaN count as unusable text and give the
    // default 1.0; they are not clamped to a limit.
    const RealCase micGain[] = {{"0.5", 0.68},  {"9", 4.0},   {"abc", 1.0}, {"", 1.0},   {std::nullopt, 1.0},
                                {" 2.5 ", 2.5}, {"1e0", 1.0}, {"inf", 1.0}, {"nan", 1.0}};
    for (const auto& c : micGain) {
        EXPECT_DOUBLE_EQ(firstValueWith<MicGainNotifier>("mic_gain_v2", c.stored), c.expected)
            << c.stored.value_or("<absent>");
    }
    // The range is 0 to 150 with a default of 30. Loading keeps a fraction such as 12.6, although
    // the setter writes whole numbers.
    const RealCase strength[] = {{"-4", 0.0}, {"151", 150.0}, {"x", 30.0}, {"12.6", 12.6}};
    for (const auto& c : strength) {
        EXPECT_DOUBLE_EQ(firstValueWith<VoiceEnhanceStrengthNotifier>("voice_enhance_strength", c.stored),
                         c.expected);
    }
    const RealCase shareVolume[] = {{"250", 200.0}, {"-1", 0.0}, {std::nullopt, 100.0}};
    for (const auto& c : shareVolume) {
        EXPECT_DOUBLE_EQ(firstValueWith<ShareAudioVolumeNotifier>("share_audio_volume", c.stored),
                         c.expected);
    }
    // The ringtone values take any number; only unparsable text falls back.
    EXPECT_DOUBLE_EQ(firstValueWith<RingtoneEndNotifier>("ringtone_end", "-3"), -3.0);
    EXPECT_DOUBLE_EQ(firstValueWith<RingtoneEndNotifier>("ringtone_end", "later"), 30.0);
    EXPECT_DOUBLE_EQ(firstValueWith<RingtoneVolumeNotifier>("ringtone_volume", "7"), 7.0);
    EXPECT_DOUBLE_EQ(firstValueWith<RingtoneStartNotifier>("ringtone_start", std::nullopt), 0.0);
    EXPECT_DOUBLE_EQ(firstValueWith<RingtoneDurationNotifier>("ringtone_duration", ""), 0.0);
}

TEST_F(AudioPreferences, SwitchesCompareExactly) {
    struct Case {
        Text stored;
        bool defaultOn;
        bool defaultOff;
    };
    // A switch that defaults to on is turned off only by the exact text "false", and one that
    // defaults to off is turned on only by the exact text "true". Any other text, including
    // another letter case, gives the default.
    const Case cases[] = {{std::nullopt, true, false}, {"", true, false},    {"false", false, false},
                          {"False", true, false},      {"true", true, true}, {"TRUE", true, false},
                          {"yes", true, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(firstValueWith<VoiceEnhanceNotifier>("voice_enhance", c.stored), c.defaultOn);
        EXPECT_EQ(firstValueWith<ShareAudioDuckNotifier>("share_audio_duck", c.stored), c.defaultOn);
        // No neural suppressor is there to switch on: whatever is stored, the switch reads off.
        EXPECT_EQ(firstValueWith<NoiseSuppressAiNotifier>("noise_suppress_ai", c.stored),
                  NoiseSuppressAiNotifier::kAvailable && c.defaultOff);
    }
}

TEST_F(AudioPreferences, TextsAndChoicesFallBack) {
    // Names must match in case too: "DFN3" falls back to the default engine while "dfn3" is
    // accepted. The two calls below fix the numbers passed to native code for each name.
    EXPECT_EQ(firstValueWith<NoiseSuppressEngineNotifier>("noise_suppress_engine", "DFN3"), "rnnoise");
    EXPECT_EQ(firstValueWith<NoiseSuppressEngineNotifier>("noise_suppress_engine", "dfn3"), "dfn3");
    EXPECT_EQ(noiseSuppressEngineToNative("rnnoise"), 0);
    EXPECT_EQ(noiseSuppressEngineToNative("dfn3"), 1);
    EXPECT_EQ(firstValueWith<VoiceInputModeNotifier>("voice_input_mode", "PTT"), "activity");
    EXPECT_EQ(firstValueWith<VoiceInputModeNotifier>("voice_input_mode", "ptt"), "ptt");
    EXPECT_EQ(firstValueWith<AudioQualityNotifier>("audio_quality", "hifi"), AudioQualityPreset::hifi);
    EXPECT_EQ(firstValueWith<AudioQualityNotifier>("audio_quality", "Music"), AudioQualityPreset::voice);
    // Empty text means that no device was picked, so readers get nullopt and not an empty name.
    EXPECT_EQ(firstValueWith<AudioInputDeviceNotifier>("audio_input_device", ""), std::nullopt);
    EXPECT_EQ(firstValueWith<CameraDeviceNotifier>("camera_device", "cam-2"), Text("cam-2"));
    EXPECT_EQ(firstValueWith<RingtonePathNotifier>("ringtone_path", std::nullopt), std::nullopt);

    struct IntCase {
        Text stored;
        long long expected;
    };
    // Whole numbers are limited to 0 through 1000, so "1500" gives 1000 and "-5" gives 0. A plus
    // sign is allowed, but a fraction or trailing letters make the whole text unusable, and the
    // default 200 applies.
    const IntCase delays[] = {{"1500", 1000}, {"-5", 0}, {"12.5", 200}, {"", 200}, {"+40", 40}, {"4x", 200}};
    for (const auto& c : delays)
        EXPECT_EQ(firstValueWith<PttReleaseDelayNotifier>("ptt_release_ms", c.stored), c.expected);
}

TEST_F(AudioPreferences, KeybindsKeepAnyNonEmptyText) {
    // Only empty or absent text falls back to the built-in binding. These holders do not check
    // that the text is a hotkey, so code that uses it must be ready for text that does not parse.
    store->stored = {{"ptt_keybind", ""}, {"mute_keybind", "not a hotkey"}};
    AppState state;
    EXPECT_EQ(awaitTask(state.pttKeybindProvider().first()), "ctrl+space");
    EXPECT_EQ(awaitTask(state.muteKeybindProvider().first()), "not a hotkey");
    EXPECT_EQ(awaitTask(state.deafenKeybindProvider().first()), "ctrl+shift+d");
    awaitTask(state.deafenKeybindProvider().setBinding("alt+f9"));
    EXPECT_EQ(store->lastSave("deafen_keybind"), Text("alt+f9"));
}

TEST_F(AudioPreferences, SettersClampThenSaveTheStoredForm) {
    AppState state;
    awaitTask(state.shareAudioVolumeProvider().setVolume(250));
    EXPECT_EQ(state.shareAudioVolumeProvider().state().value, 200.0);
    EXPECT_EQ(store->lastSave("share_audio_volume"), Text("200"));

    // The computed value is published, not the stored text read back.
    awaitTask(state.shareAudioVolumeProvider().setVolume(33.3));
    EXPECT_EQ(state.shareAudioVolumeProvider().state().value, 33.3);
    EXPECT_EQ(store->lastSave("share_audio_volume"), Text("33"));

    awaitTask(state.micGainProvider().setGain(1.0));
    EXPECT_EQ(store->lastSave("mic_gain_v2"), Text("1.00"));
    awaitTask(state.pttReleaseDelayProvider().setDelay(-1));
    EXPECT_EQ(store->lastSave("ptt_release_ms"), Text("0"));
    // The setter applies the same fallback as loading: an unknown mode is replaced before it is
    // published and saved, so the store never receives "PTT".
    awaitTask(state.voiceInputModeProvider().setMode("PTT"));
    EXPECT_EQ(state.voiceInputModeProvider().state().value, Text("activity"));
    EXPECT_EQ(store->lastSave("voice_input_mode"), Text("activity"));
    awaitTask(state.audioQualityProvider().setPreset(AudioQualityPreset::music));
    EXPECT_EQ(store->lastSave("audio_quality"), Text("music"));
    // Clearing the path saves empty text and does not remove the key.
    awaitTask(state.ringtonePathProvider().setPath(std::nullopt));
    EXPECT_EQ(store->lastSave("ringtone_path"), Text(""));
    awaitTask(state.audioOutputDeviceProvider().setDevice("speakers-1"));
    EXPECT_EQ(store->lastSave("audio_output_device"), Text("speakers-1"));
    awaitTask(state.voiceEnhanceProvider().setEnabled(false));
    EXPECT_EQ(store->lastSave("voice_enhance"), Text("false"));
}

TEST_F(AudioPreferences, FailedLoadIsAnErrorAndFailedSaveKeepsThePreviousValue) {
    store->stored["mic_gain_v2"] = "2.00";
    // A load failure and a save failure are set up on different keys, so each holder meets just
    // one of them.
    store->failingLoads.insert("ptt_release_ms");
    store->failingSaves.insert("mic_gain_v2");
    AppState state;

    auto& delay = state.pttReleaseDelayProvider();
    EXPECT_THROW(awaitTask(delay.first()), CoreError);
    EXPECT_TRUE(delay.state().hasError());
    // After a failed load the caller's fallback is used, so a reader can go on with 200 while the
    // error stays in the state.
    EXPECT_EQ(delay.valueOr(PttReleaseDelayNotifier::kDefault), 200);

    auto& gain = state.micGainProvider();
    EXPECT_DOUBLE_EQ(awaitTask(gain.first()), 2.0);
    EXPECT_THROW(awaitTask(gain.setGain(3.0)), CoreError);
    // The gain is saved before it is published, so the failed save of 3.0 leaves the loaded 2.0 in
    // place.
    EXPECT_EQ(gain.state().value, 2.0);
}

TEST_F(AudioPreferences, ReadingStartsOneLoadAndASetterOutrunsIt) {
    store->stored["voice_enhance_strength"] = "80";
    // Deferred loads stay pending after the call returns, which makes the loading state visible
    // and lets the second read() arrive while the first load is running.
    store->deferLoads = true;
    AppState state;
    auto& strength = state.voiceEnhanceStrengthProvider();
    EXPECT_TRUE(strength.read().isLoading());
    strength.read();
    ASSERT_TRUE(testing::waitUntil([&] { return strength.state().hasData(); }));
    // Other holders read their own settings when the state is built; this one is read once.
    EXPECT_EQ(store->loadsOf["voice_enhance_strength"], 1);
    EXPECT_EQ(strength.state().value, 80.0);

    // A load still in flight when a setter publishes must not overwrite the new value.
    auto reloading = strength.reload();
    awaitTask(strength.setStrength(12.6));
    awaitTask(std::move(reloading));
    EXPECT_EQ(strength.state().value, 12.6);
    EXPECT_EQ(store->lastSave("voice_enhance_strength"), Text("13"));
}

TEST_F(AudioPreferences, SoundEffectsPublishFirstAndFeedTheirSideCopies) {
    AppState state;
    auto& enabled = state.soundEffectsEnabledProvider();
    auto& volume = state.soundEffectsVolumeProvider();
    std::optional<bool> effectsOn;
    std::optional<double> effectsVolume;
    // Each sink receives the value the holder settles on, after defaults and limits, so the tests
    // compare it with the state.
    enabled.setEffectsEnabledSink([&](bool on) { effectsOn = on; });
    volume.setEffectsVolumeSink([&](double v) { effectsVolume = v; });

    // Nothing stored: on, and the volume keeps its built-in 0.5; both side copies are set.
    awaitTask(enabled.load());
    awaitTask(volume.load());
    EXPECT_TRUE(enabled.state());
    EXPECT_EQ(effectsOn, true);
    EXPECT_EQ(volume.state(), 0.5);
    EXPECT_EQ(effectsVolume, 0.5);

    store->stored["sound_effects_volume"] = "2";
    // Unlike the ringtone volume, this one is limited on load as well as on set, with 1.0 as the
    // top.
    awaitTask(volume.load());
    EXPECT_EQ(volume.state(), 1.0);

    awaitTask(volume.setVolume(1.5));
    EXPECT_EQ(effectsVolume, 1.0);
    EXPECT_EQ(store->lastSave("sound_effects_volume"), Text("1.00"));

    // A failed load keeps the value and still updates the side copy; a failed save keeps the
    // published value.
    store->failingLoads.insert("sound_effects_enabled");
    awaitTask(enabled.setEnabled(false));
    // Emptying the copy first means that only the failing load can set it to false again.
    effectsOn.reset();
    awaitTask(enabled.load());
    EXPECT_FALSE(enabled.state());
    EXPECT_EQ(effectsOn, false);
    store->failingSaves.insert("sound_effects_volume");
    EXPECT_THROW(awaitTask(volume.setVolume(0.25)), CoreError);
    EXPECT_EQ(volume.state(), 0.25);
}

TEST_F(AudioPreferences, RingtoneVolumeFeedsTheRingbackPlayer) {
    store->stored["ringtone_volume"] = "0.8";
    AppState state;
    std::optional<double> ringback;
    // The sink is registered before the value is awaited, so it must receive the loaded 0.8 as
    // well as later changes.
    state.ringtoneVolumeProvider().setRingbackVolumeSink([&](double v) { ringback = v; });
    EXPECT_DOUBLE_EQ(awaitTask(state.ringtoneVolumeProvider().first()), 0.8);
    EXPECT_EQ(ringback, 0.8);
    awaitTask(state.ringtoneVolumeProvider().setVolume(0.3));
    EXPECT_EQ(ringback, 0.3);
    EXPECT_EQ(store->lastSave("ringtone_volume"), Text("0.30"));
}

}  // namespace audio_preferences_test
}  // namespace tarvex
