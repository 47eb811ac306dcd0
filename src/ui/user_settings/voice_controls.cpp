/*
 * Holds the rules behind the audio settings: functions that turn preference values into texts and
 * flags, and functions that write new values back. voiceProcessingView() and the noise suppression
 * row take a default while a provider has no value. The row both writes its provider on a switch
 * and observes it, so a change made elsewhere reaches it too.
 */
#include "voice_controls.h"

#include <algorithm>
#include <cmath>

#include "app/providers/app_state.h"
#include "app/services/sound_service.h"
#include "ringtone_clip_editor.h"
#include "section_support.h"
#include "settings_controls.h"
#include "settings_io.h"
#include "ui/components/file_dialogs.h"
#include "ui/components/tarvex_toggle.h"

namespace tarvex {

QString wholePercent(double fraction) {
    // Rounds to the nearest whole, halves away from zero: 0.125 gives 12.5 and shows as "13%".
    return QStringLiteral("%1%").arg(std::lround(fraction * 100));
}

SettingsToggleRow* aiNoiseSuppressionRow(AppState& state) {
    AppState* s = &state;
    const bool available = NoiseSuppressAiNotifier::kAvailable;
    auto* row =
        new SettingsToggleRow(KitIcon::microphone, QStringLiteral("AI noise suppression"),
                              available ? QStringLiteral("Removes keyboard, fan and background noise.")
                                        : QString::fromUtf8(kAiNoiseSuppressionMissing),
                              state.noiseSuppressAiProvider().valueOr(false),
                              [s](bool on) { applySetting(s->noiseSuppressAiProvider().setEnabled(on)); });
    row->setObjectName(QStringLiteral("aiNoiseSuppression"));
    row->toggle()->setEnabled(available);
    state.noiseSuppressAiProvider().observe(
        row, [row](const AsyncValue<bool>& v) { row->setValue(v.valueOr(false)); });
    return row;
}

VoiceProcessingView voiceProcessingView(AppState& state) {
    VoiceProcessingView view;
    view.enhance = state.voiceEnhanceProvider().valueOr(true);
    // Dynamic counts only under enhancement. With enhancement off, a stored dynamic value of true
    // still gives false here, so automaticGain is false too: the gain can be moved, the strength
    // cannot.
    view.dynamic = view.enhance && state.voiceEnhanceDynamicProvider().valueOr(true);
    view.automaticGain = view.enhance && view.dynamic;
    view.gain = state.micGainProvider().valueOr(MicGainNotifier::kDefault);
    view.strength = state.voiceEnhanceStrengthProvider().valueOr(VoiceEnhanceStrengthNotifier::kDefault);
    view.gainText = view.automaticGain ? QStringLiteral("Auto") : wholePercent(view.gain / 2);
    view.strengthText = view.automaticGain ? QStringLiteral("Auto") : wholePercent(view.strength / 100);
    return view;
}

QString audioQualityCaption(AudioQualityPreset preset) {
    switch (preset) {
        case AudioQualityPreset::voice:
            return QStringLiteral("32 kbps mono, speech");
        case AudioQualityPreset::music:
            return QStringLiteral("128 kbps stereo, music");
        case AudioQualityPreset::hifi:
            return QStringLiteral("256 kbps stereo, lossless");
    }
    return {};
}

std::optional<QString> chooseRingtoneFile(QWidget* context) {
    // A path from takeNextChosenFile() stands in for the dialog; an empty one counts as cancelled,
    // just as an empty dialog result does.
    if (auto chosen = takeNextChosenFile()) return chosen->isEmpty() ? std::nullopt : chosen;
    const QString path = chooseOpenFile(context, QStringLiteral("Select ringtone"),
                                        QStringLiteral("Audio (*.mp3 *.wav *.ogg *.flac *.m4a)"));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

QCoro::Task<void> useRingtone(AppState* s, QString path) {
    co_await s->ringtonePathProvider().setPath(path.toStdString());
    co_await s->ringtoneStartProvider().setStart(0);
    co_await s->ringtoneEndProvider().setEnd(30);
    // The measured length narrows the end: 12.5 s sets the end to 12.5, 180 s leaves it at 30.
    // With no measurement, or one under a millisecond, the end of 30 written above stays.
    const std::optional<double> seconds = co_await measureAudioSeconds(path);
    if (seconds && *seconds >= 0.001) {
        co_await s->ringtoneDurationProvider().setDuration(*seconds);
        co_await s->ringtoneEndProvider().setEnd(std::clamp(*seconds, 0.0, 30.0));
    }
}

QString shortRingtoneName(const std::optional<std::string>& path) {
    if (!path || path->empty()) return QStringLiteral("Default");
    const QString whole = QString::fromStdString(*path);
    // Both separators are looked for, and the later one wins. Without either, both searches give
    // -1, so mid(0) keeps the whole text. A name of 31 characters becomes 27 plus three dots, 30
    // in all.
    const qsizetype cut = std::max(whole.lastIndexOf(u'/'), whole.lastIndexOf(u'\\'));
    const QString name = whole.mid(cut + 1);
    return name.size() > 30 ? name.left(27) + QStringLiteral("...") : name;
}

void setSoundEffectsEnabled(AppState& state, bool on) {
    applySetting(state.soundEffectsEnabledProvider().setEnabled(on));
    if (on) SoundService::instance().play(TarvexSound::notification);
}

void playEffectsVolumeSample() {
    SoundService::instance().play(TarvexSound::joinVoice);
}

}  // namespace tarvex
