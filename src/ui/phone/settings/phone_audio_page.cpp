/*
 * Builds a page of cards whose controls mirror preference holders in AppState. A tap or drag
 * writes to a holder, and the holder's change then redraws the control, so the stored preference
 * decides what is shown. Each card builder ties its redraw to its own box, and the closures hold
 * raw pointers to widgets inside that box. Blocks that do not apply at the moment are disabled and
 * veiled through fadeDim. The state must outlive the page, since the closures keep a pointer to
 * it.
 */
#include "ui/phone/settings/phone_audio_page.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <algorithm>

#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/user_settings/ringtone_clip_editor.h"
#include "ui/user_settings/section_support.h"
#include "ui/user_settings/settings_controls.h"
#include "ui/user_settings/voice_controls.h"

namespace tarvex {

namespace {

// A veil of the card's colour over a dimmed block, so that the block shows at 40 %. Not an
// opacity effect: a widget under one, inside the page's scrolling list, is drawn blank where a
// scroll uncovers it.
class DimVeil : public QWidget {
  public:
    // Alpha of the veil over a dimmed block: 0.6 of the surface colour leaves 1 - 0.6 = 0.4 of the
    // block's own colours.
    static constexpr double kDimmed = 0.6;

    // The veil is a child of the block and is deleted with it. fadeDim finds it again by its
    // object name.
    explicit DimVeil(QWidget* block) : QWidget(block) {
        setObjectName(QStringLiteral("dimVeil"));
        // Presses pass through to the block. It is enabled again as soon as the veil starts to
        // fade out, and would otherwise miss taps during the fade.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        block->installEventFilter(this);
        setGeometry(block->rect());
        raise();
    }
    double amount() const { return _amount; }
    void setAmount(double amount) {
        _amount = amount;
        setVisible(amount > 0);
        update();
    }

  protected:
    // Keeps the veil over the whole block. The block may be laid out long after the veil was made,
    // so a resize copies its geometry again, and a child added later would be stacked above the
    // veil and look undimmed without the raise().
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() &&
            (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor veil = TarvexTheme::of(this).surface;
        veil.setAlphaF(_amount);
        p.fillRect(rect(), veil);
    }

  private:
    double _amount = 0;
};

// Disabled and drawn at 40 % while `dimmed`, fading between 40 % and 100 % in 150 ms.
void fadeDim(QWidget* widget, bool dimmed) {
    widget->setEnabled(!dimmed);
    // Searches direct children alone, because a veil deeper inside belongs to a nested block.
    auto* veil = widget->findChild<DimVeil*>(QStringLiteral("dimVeil"), Qt::FindDirectChildrenOnly);
    const double target = dimmed ? DimVeil::kDimmed : 0.0;
    // The first call for a widget sets the final strength without a fade, so a page opens with its
    // blocks already in the right state. Later calls animate.
    if (!veil) {
        veil = new DimVeil(widget);
        veil->setAmount(target);
        return;
    }
    // qFuzzyCompare does not work against zero, so both sides are moved up by 1: amounts 0 and 0
    // compare as 1 and 1, and no fade starts. Refreshes call this even when the dimming has not
    // changed.
    if (qFuzzyCompare(1 + veil->amount(), 1 + target)) return;
    auto* fade = new QVariantAnimation(veil);
    fade->setDuration(150);
    // Starts from the amount now on screen. Dimming from 0 to 0.6 with the default linear easing
    // puts the veil at 0.3 after 75 ms.
    fade->setStartValue(veil->amount());
    fade->setEndValue(target);
    QObject::connect(fade, &QVariantAnimation::valueChanged, veil,
                     [veil](const QVariant& v) { veil->setAmount(v.toDouble()); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// A label with its value at the right, over a slider.
struct PhoneValueSlider {
    QWidget* block;
    SettingsSlider* slider;
    SettingsText* value;
};

// The value text starts empty and the slider at `min`; the caller connects realValueChanged and
// fills both from its holder. The name "micGain" gives the objects "block:micGain",
// "value:micGain" and "slider:micGain".
PhoneValueSlider phoneValueSlider(const QString& label, const QString& name, double min, double max,
                                  int divisions) {
    auto* block = new QWidget();
    block->setObjectName(QStringLiteral("block:") + name);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* value = new SettingsText(QString(), 12, SettingsInk::accent, 600, false);
    value->setObjectName(QStringLiteral("value:") + name);
    column->addWidget(settingsRow({settingsBody(label), settingsStretch(), value}));
    auto* slider = new SettingsSlider(min, max, divisions, min);
    slider->setObjectName(QStringLiteral("slider:") + name);
    column->addWidget(slider);
    return {block, slider, value};
}

// Stacks widgets, each paired with the gap in pixels above it. The layout's own spacing is 0, so
// {a, 0}, {b, 12} leaves exactly 12 px between a and b.
QWidget* column(const std::vector<std::pair<QWidget*, int>>& widgets) {
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const auto& [widget, gapBefore] : widgets) {
        if (gapBefore > 0) layout->addSpacing(gapBefore);
        layout->addWidget(widget);
    }
    return box;
}

PhoneSettingsCard* cardOf(QWidget* content) {
    auto* card = new PhoneSettingsCard();
    card->column()->addWidget(content);
    return card;
}

// Three chips, one per preset, the current one filled, and the current one's caption.
QWidget* qualityPicker(AppState& state) {
    AppState* s = &state;
    auto* chips = new QWidget();
    auto* row = new QHBoxLayout(chips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* caption = settingsCaption(QString(), 11);
    caption->setObjectName(QStringLiteral("qualityCaption"));
    QWidget* box = column({{settingsBody(QStringLiteral("Audio quality")), 0}, {chips, 8}, {caption, 6}});
    box->setObjectName(QStringLiteral("audioQuality"));
    state.audioQualityProvider().observe(box, [s, row, caption](const AsyncValue<AudioQualityPreset>& v) {
        // Voice stands in when the holder has no value to give, so one chip is still filled.
        const AudioQualityPreset current = v.valueOr(AudioQualityPreset::voice);
        // A chip's own tap may lead here: the old chips go once their event is over.
        while (QLayoutItem* item = row->takeAt(0)) {
            // takeAt() hands over the layout item but does not delete the widget in it, so the two
            // are freed separately. The trailing stretch is an item without a widget.
            if (QWidget* old = item->widget()) {
                // Hidden at once, because deleteLater() leaves the old chip a child of the row
                // until the event loop runs again, and it would show among the new ones.
                old->hide();
                old->deleteLater();
            }
            delete item;
        }
        for (auto [preset, label] :
             {std::pair{AudioQualityPreset::voice, "Voice"}, std::pair{AudioQualityPreset::music, "Music"},
              std::pair{AudioQualityPreset::hifi, "Hi-Fi"}}) {
            const AudioQualityPreset p = preset;
            // A tap does not restyle the chip. It writes the preset, and the observer then
            // rebuilds the row with the new one filled.
            auto* chip = new TarvexButton(
                QString::fromUtf8(label),
                preset == current ? TarvexButtonVariant::filled : TarvexButtonVariant::outline,
                [s, p] { applySetting(s->audioQualityProvider().setPreset(p)); });
            chip->setObjectName(QStringLiteral("chip:") + QString::fromUtf8(label));
            chip->setCompact(true);
            row->addWidget(chip);
        }
        row->addStretch(1);
        caption->setText(audioQualityCaption(current));
    });
    return box;
}

// The gain, the voice enhancement with its dynamic mode and strength, and AI noise suppression
// (which says why it cannot be switched on here).
QWidget* voiceControls(AppState& state) {
    AppState* s = &state;
    // The range over 83 divisions gives steps of (4.0 - 0.68) / 83 = 0.04. The clamp in refresh
    // repeats both limits, so they must change together.
    auto gain = phoneValueSlider(QStringLiteral("Microphone gain"), QStringLiteral("micGain"), 0.68, 4.0, 83);
    QObject::connect(gain.slider, &SettingsSlider::realValueChanged, gain.slider,
                     [s](double v) { applySetting(s->micGainProvider().setGain(v)); });
    auto* gainBlock =
        column({{gain.block, 0},
                {settingsCaption(QStringLiteral("Boosts your outgoing voice (applies live during "
                                                "calls). A limiter prevents clipping."),
                                 11),
                 4}});
    // The `true` here and on the dynamic row is a starting value that refresh() replaces before
    // this function returns.
    auto* enhance = new SettingsToggleRow(
        KitIcon::microphone, QStringLiteral("Voice enhancement"),
        QStringLiteral("Studio EQ + compressor for a fuller, louder voice. Switches live mid-call."), true,
        [s](bool on) { applySetting(s->voiceEnhanceProvider().setEnabled(on)); });
    auto* dynamic = new SettingsToggleRow(
        KitIcon::microphone, QStringLiteral("Dynamic mode"),
        QStringLiteral("Continuously balances your mic level for you. Any microphone lands at the same "
                       "natural loudness."),
        true, [s](bool on) { applySetting(s->voiceEnhanceDynamicProvider().setEnabled(on)); });
    // Steps of 150 / 30 = 5.
    auto strength = phoneValueSlider(QStringLiteral("Strength"), QStringLiteral("strength"), 0, 150, 30);
    QObject::connect(strength.slider, &SettingsSlider::realValueChanged, strength.slider,
                     [s](double v) { applySetting(s->voiceEnhanceStrengthProvider().setStrength(v)); });
    SettingsToggleRow* ai = aiNoiseSuppressionRow(*s);
    QWidget* box = column({{gainBlock, 0}, {enhance, 12}, {dynamic, 8}, {strength.block, 12}, {ai, 8}});
    // Redraws the whole card from one view, whichever holder changed, because one setting affects
    // several controls: switching enhancement off also dims the dynamic row. The captured widget
    // pointers are not owned; they belong to `box`.
    const auto refresh = [s, gain, gainBlock, enhance, dynamic, strength] {
        const VoiceProcessingView view = voiceProcessingView(*s);
        // A stored gain beyond the slider's range is drawn at the nearer end: 5 puts the handle at
        // 4.0.
        gain.slider->setRealValue(std::clamp(view.gain, 0.68, 4.0));
        gain.value->setText(view.gainText);
        fadeDim(gainBlock, !view.gainMovable());
        enhance->setValue(view.enhance);
        dynamic->setValue(view.dynamic);
        fadeDim(dynamic, !view.enhance);
        strength.slider->setRealValue(std::clamp(view.strength, 0.0, 150.0));
        strength.value->setText(view.strengthText);
        fadeDim(strength.block, !view.strengthMovable());
    };
    // `box` is the receiver, so Qt drops these connections when the page is deleted. The holders
    // live on in the state and would otherwise call into freed widgets.
    for (StateHolder* h : std::initializer_list<StateHolder*>{
             &state.voiceEnhanceProvider(), &state.voiceEnhanceDynamicProvider(), &state.micGainProvider(),
             &state.voiceEnhanceStrengthProvider()})
        QObject::connect(h, &StateHolder::changed, box, refresh);
    // The reads follow the connections so that a change they bring about is not missed. The
    // refresh() after them draws whatever the holders have by then.
    state.voiceEnhanceProvider().read();
    state.voiceEnhanceDynamicProvider().read();
    state.micGainProvider().read();
    state.voiceEnhanceStrengthProvider().read();
    refresh();
    return box;
}

// What every call applies whatever the settings: a fixed note.
QWidget* processingInfo() {
    std::vector<std::pair<QWidget*, int>> rows{{settingsBody(QStringLiteral("Audio processing")), 0}};
    for (const char* name : {"Echo cancellation", "Noise suppression", "Auto gain control"}) {
        auto* autoText = new SettingsText(QStringLiteral("Auto"), 12, SettingsInk::success, 600, false);
        rows.emplace_back(settingsRow({settingsCaption(QString::fromUtf8(name), 12), settingsStretch(),
                                       new SettingsIcon(KitIcon::check, 14, SettingsInk::success), autoText},
                                      4),
                          6);
    }
    QWidget* box = column(rows);
    box->setObjectName(QStringLiteral("audioProcessingInfo"));
    return box;
}

// The ringtone's name, its remove and trim actions while a file is set, and the choice of a file.
QWidget* ringtonePicker(AppState& state) {
    AppState* s = &state;
    auto* name = new SettingsText(QString(), 12, SettingsInk::secondary, 400, false);
    name->setObjectName(QStringLiteral("ringtone:name"));
    auto* remove = new TarvexButton(QString(), TarvexButtonVariant::ghost,
                                    [s] { applySetting(s->ringtonePathProvider().setPath(std::nullopt)); });
    remove->setIcon(KitIcon::close);
    remove->setCompact(true);
    remove->setObjectName(QStringLiteral("ringtone:remove"));
    remove->setAccessibleName(QStringLiteral("Remove ringtone"));
    // Trim and Choose start without an action: theirs need the finished box as the dialogs'
    // parent, and the box is built from these buttons.
    auto* trim = new TarvexButton(QStringLiteral("Trim"), TarvexButtonVariant::ghost, {});
    trim->setObjectName(QStringLiteral("ringtone:trim"));
    trim->setCompact(true);
    auto* choose = new TarvexButton(QStringLiteral("Choose"), TarvexButtonVariant::ghost, {});
    choose->setObjectName(QStringLiteral("ringtone:choose"));
    choose->setCompact(true);
    QWidget* box = settingsRow({column({{settingsBody(QStringLiteral("Ringtone")), 0}, {name, 2}}),
                                settingsStretch(), remove, trim, choose},
                               4);
    box->setObjectName(QStringLiteral("ringtonePicker"));
    // Turns null when the box is deleted, so the handlers do not pass on a dangling parent.
    QPointer<QWidget> where(box);
    trim->setOnPress([s, where] {
        // The path is looked up at the press, so the editor opens on the ringtone set now and not
        // on the one set when the button appeared.
        const auto path = s->ringtonePathProvider().valueOr(std::nullopt);
        if (path && where)
            startDetached(showRingtoneClipEditor(where, *s, QString::fromStdString(*path)),
                          logs::app(u"Ringtone editor failed: "));
    });
    choose->setOnPress([s, where] {
        if (const std::optional<QString> path = chooseRingtoneFile(where))
            startDetached(useRingtone(s, *path), logs::app(u"Ringtone could not be stored: "));
    });
    state.ringtonePathProvider().observe(
        box, [name, trim, remove](const AsyncValue<std::optional<std::string>>& v) {
            const auto path = v.valueOr(std::nullopt);
            // An empty path counts as no custom ringtone, just like an absent one.
            const bool custom = path && !path->empty();
            name->setText(shortRingtoneName(path));
            trim->setVisible(custom);
            remove->setVisible(custom);
        });
    return box;
}

QWidget* ringtoneVolume(AppState& state) {
    AppState* s = &state;
    auto volume =
        phoneValueSlider(QStringLiteral("Ringtone volume"), QStringLiteral("ringtoneVolume"), 0, 1, 20);
    QObject::connect(volume.slider, &SettingsSlider::realValueChanged, volume.slider,
                     [s](double v) { applySetting(s->ringtoneVolumeProvider().setVolume(v)); });
    state.ringtoneVolumeProvider().observe(volume.block, [volume](const AsyncValue<double>& v) {
        // Without a value from the holder, the handle and the text both use 0.5, the middle of the
        // range.
        volume.slider->setRealValue(std::clamp(v.valueOr(0.5), 0.0, 1.0));
        volume.value->setText(wholePercent(v.valueOr(0.5)));
    });
    return volume.block;
}

QWidget* soundEffects(AppState& state) {
    AppState* s = &state;
    auto* enabled = new SettingsToggleRow(
        KitIcon::info, QStringLiteral("Play sound effects"),
        QStringLiteral("Voice channel joins and leaves, screen shares, mute, notifications."),
        state.soundEffectsEnabledProvider().state(), [s](bool on) { setSoundEffectsEnabled(*s, on); });
    auto volume =
        phoneValueSlider(QStringLiteral("Effects volume"), QStringLiteral("effectsVolume"), 0, 1, 20);
    QObject::connect(volume.slider, &SettingsSlider::realValueChanged, volume.slider,
                     [s](double v) { applySetting(s->soundEffectsVolumeProvider().setVolume(v)); });
    // Played on release and not on each value change, so a drag through many of the 0.05 steps is
    // heard once, at its end.
    QObject::connect(volume.slider, &QSlider::sliderReleased, volume.slider, playEffectsVolumeSample);
    QWidget* box = column({{enabled, 0}, {volume.block, 8}});
    // Both holders give plain values through state(), so no fallback is needed. With effects off
    // the volume is dimmed but still shows its stored value.
    const auto refresh = [s, enabled, volume] {
        const bool on = s->soundEffectsEnabledProvider().state();
        enabled->setValue(on);
        fadeDim(volume.block, !on);
        volume.slider->setRealValue(std::clamp(s->soundEffectsVolumeProvider().state(), 0.0, 1.0));
        volume.value->setText(wholePercent(s->soundEffectsVolumeProvider().state()));
    };
    QObject::connect(&state.soundEffectsEnabledProvider(), &StateHolder::changed, box, refresh);
    QObject::connect(&state.soundEffectsVolumeProvider(), &StateHolder::changed, box, refresh);
    refresh();
    return box;
}

}  // namespace

QWidget* buildPhoneAudioPage(AppState& state) {
    // The cards for these three observe them without calling read() themselves, so the reads are
    // made here, before the cards are built. voiceControls reads its own four holders.
    state.audioQualityProvider().read();
    state.ringtonePathProvider().read();
    state.ringtoneVolumeProvider().read();
    QWidget* page = phoneSettingsList(
        {phoneSettingsSection(QStringLiteral("Voice & Audio"), column({{cardOf(qualityPicker(state)), 0},
                                                                       {cardOf(voiceControls(state)), 12},
                                                                       {cardOf(processingInfo()), 12}})),
         phoneSettingsSection(QStringLiteral("Ringtone"),
                              cardOf(column({{ringtonePicker(state), 0}, {ringtoneVolume(state), 12}}))),
         phoneSettingsSection(QStringLiteral("Sound Effects"), cardOf(soundEffects(state)))});
    page->setObjectName(QStringLiteral("phoneAudioPage"));
    return page;
}

}  // namespace tarvex
