// The Audio & Video category: devices, voice processing, call quality, the microphone test, the
// ringtone and sound effects; and the Voice card: input mode, push-to-talk key and delay, and the
// mute and deafen hotkeys.

#include <QAudioDevice>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QFileInfo>
#include <QMediaDevices>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/providers/app_state.h"
#include "app/providers/calls/call_state.h"
#include "app/providers/voice/voice_channel_notifier.h"
#include "binding/media_device_native.h"
#include "binding/native_audio_management.h"
#include "microphone_test.h"
#include "ringtone_clip_editor.h"
#include "section_support.h"
#include "settings_controls.h"
#include "settings_sections.h"
#include "shortcuts_section.h"
#include "voice_controls.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/components/flow_layout.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// One shape for microphones, speakers and cameras, so that resolveDevice and bindDevice serve all
// three. The id is what gets stored and compared; the name is for display and may be empty;
// isDefault decides what is shown when the stored id is not in the list.
struct DeviceEntry {
    QString id;
    QString name;
    bool isDefault = false;
};

// The stored microphone's name in quotes, for the test's messages.
QString microphoneName(AppState& state) {
    // Two kinds of absence fold into one empty string here: the setting has not been read yet, or
    // it holds no device. The empty id then matches nothing in the loop.
    const std::string id = state.audioInputDeviceProvider().valueOr(std::nullopt).value_or(std::string());
    for (const QAudioDevice& d : QMediaDevices::audioInputs())
        if (!id.empty() && d.id() == QByteArray::fromStdString(id)) return u'"' + d.description() + u'"';
    // Also reached when a device is stored but is not among the present inputs, for example after
    // it was unplugged.
    return QStringLiteral("the selected microphone");
}

QString shownDeviceName(const DeviceEntry& d, const QString& prefix) {
    // A device without a name is told apart by the first eight characters of its id: with the
    // prefix "Camera " and the id "abcdef012345" it shows as "Camera abcdef01".
    return d.name.isEmpty() ? prefix + d.id.left(8) : d.name;
}

// The stored id when it is listed, else the default entry, else the first; none when nothing is
// stored or the list is empty. Only what the list shows; nothing is written back.
std::optional<QString> resolveDevice(const std::optional<std::string>& stored,
                                     const std::vector<DeviceEntry>& list) {
    if (!stored || list.empty()) return std::nullopt;
    // An exact match comes before the default. With "usb" stored and only "hdmi" and the default
    // "builtin" listed, this loop finds nothing and the next one returns "builtin", while "usb"
    // stays stored.
    for (const DeviceEntry& d : list)
        if (d.id.toStdString() == *stored) return d.id;
    for (const DeviceEntry& d : list)
        if (d.isDefault) return d.id;
    return list.front().id;
}

QComboBox* deviceCombo(const QString& name) {
    auto* combo = new QComboBox();
    combo->setObjectName(name);
    combo->setMinimumHeight(32);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A long device name is cut in the closed box rather than widening the card past a phone's width
    // or the settings window's at the smallest desktop window; the box takes the row's width.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The closed box asks for room for six characters at least; the expanding size policy above
    // lets it grow from there.
    combo->setMinimumContentsLength(6);
    return combo;
}

// The name at the start of a row. Its column is 80 px wide, or as wide as the widest name of the
// card (see alignNames), so that no name is cut by the control beside it and every row's control
// starts at the same place.
SettingsText* rowName(const QString& label, double size) {
    auto* text = new SettingsText(label, size, SettingsInk::secondary, 400, false);
    // The mark by which alignNames finds row names among the card's other texts, such as captions
    // and values, whose widths must stay their own.
    text->setProperty("rowName", true);
    // A label needing 50 px gets 80, one needing 95 gets 95. In the second case alignNames later
    // widens the other names to 95.
    text->setFixedWidth(std::max(80, text->sizeHint().width()));
    return text;
}

// Gives every row name under `card` the width of the widest.
void alignNames(QWidget* card) {
    // Two passes are needed, because the widest name is known only after all have been seen. Names
    // are found at any depth under the card, hidden rows included.
    QList<SettingsText*> names;
    int widest = 0;
    for (SettingsText* text : card->findChildren<SettingsText*>()) {
        if (!text->property("rowName").toBool()) continue;
        names << text;
        widest = std::max(widest, text->width());
    }
    for (SettingsText* text : names) text->setFixedWidth(widest);
}

QWidget* labelled(const QString& label, QWidget* control) {
    return settingsRow({rowName(label, 13), control});
}

// A device choice bound to its holder: shows the resolved entry, stores a choice.
void bindDevice(QComboBox* combo, DeviceNotifier& holder, const std::vector<DeviceEntry>& list,
                const QString& prefix, std::function<void(const QString&)> afterChoice = {}) {
    // The name is what the user reads, and the id travels along as item data. Both showing and
    // storing go through the id, so the order of the entries carries no meaning.
    combo->clear();
    for (const DeviceEntry& d : list) combo->addItem(shownDeviceName(d, prefix), d.id);
    DeviceNotifier* h = &holder;
    // The list is copied into the lambda because the caller's list may be gone by the time the
    // setting next changes. Device changes made after that copy are not seen by it.
    const auto show = [combo, list](const AsyncValue<std::optional<std::string>>& v) {
        // A setting that has not been read yet is treated like one with nothing stored: no entry
        // resolves and index -1 leaves the box blank, rather than showing a device that was not
        // chosen.
        const auto resolved = resolveDevice(v.hasData() ? *v.value : std::nullopt, list);
        // Keeps the box silent while the stored value is put on show, so that displaying a value
        // is not taken for a new choice.
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(resolved ? combo->findData(*resolved) : -1);
    };
    holder.observe(combo, show);
    // Qt sends activated for a choice made by the user, not for setCurrentIndex. Filling the list
    // or following the provider therefore stores nothing through this handler.
    QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo, [combo, h, afterChoice](int index) {
        const QString id = combo->itemData(index).toString();
        // An item without an id, or an index outside the list, gives an empty string, which must
        // not be stored as a device.
        if (id.isEmpty()) return;
        applySetting(h->setDevice(id.toStdString()));
        if (afterChoice) afterChoice(id);
    });
    // First start: the system default (else the first) is stored once the list is known.
    if (!list.empty()) {
        // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
        // into the coroutine and survive its suspension, while captures would vanish with the
        // temporary lambda object. The holder is passed as a bare pointer and must outlive the
        // task.
        startDetached(
            [](DeviceNotifier* h, std::vector<DeviceEntry> list) -> QCoro::Task<void> {
                auto reading = h->first();
                const std::optional<std::string> stored = co_await reading;
                // Anything already stored is left alone, even when that device is not in the list
                // now, so a headset that is merely unplugged keeps its place as the user's choice.
                if (stored) co_return;
                // The list is not empty here, as checked before the task was started, so there is
                // a first entry to fall back on. The loop replaces it with the first one marked as
                // default.
                QString pick = list.front().id;
                for (const DeviceEntry& d : list)
                    if (d.isDefault) {
                        pick = d.id;
                        break;
                    }
                co_await h->setDevice(pick.toStdString());
            }(h, list),
            logs::app(u"Default device could not be stored: "));
    }
}

// A small selectable chip with a hint.
TarvexButton* chip(const QString& label, const QString& hint, bool selected, std::function<void()> onTap) {
    // The object name is built from the label alone, so changing the hint does not change how the
    // chip is found. Whether it is selected is fixed at creation; a new selection needs a new
    // chip.
    auto* button = new TarvexButton(label + QStringLiteral("  ") + hint,
                                    selected ? TarvexButtonVariant::filled : TarvexButtonVariant::outline,
                                    std::move(onTap));
    button->setCompact(true);
    button->setObjectName(QStringLiteral("chip:") + label);
    return button;
}

// A slider row with its value text at the end.
struct ValueSlider {
    // Bare pointers that own nothing, so the struct can be copied freely into lambdas. Such a
    // lambda has to be tied to a widget that does not outlive these three.
    QWidget* row;
    SettingsSlider* slider;
    SettingsText* value;
};

ValueSlider valueSlider(const QString& label, double min, double max, int divisions, double value) {
    auto* slider = new SettingsSlider(min, max, divisions, value);
    // Named after its label, so two sliders with the same label in one section need a name of
    // their own, as the two called "Volume" get below.
    slider->setObjectName(QStringLiteral("slider:") + label);
    auto* text = new SettingsText(QString(), 11, SettingsInk::accent, 600, false);
    // A fixed width keeps the slider from changing length as the text beside it grows or shrinks.
    // The text starts empty, and the caller has to fill it whenever the value changes.
    text->setFixedWidth(52);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return {settingsRow({rowName(label, 12), slider, text}), slider, text};
}

void dim(QWidget* w, bool dimmed) {
    w->setEnabled(!dimmed);
    // Only a dimmed control carries an effect: one idle at full opacity would sit inside the
    // effects of whatever fades the settings window, which Qt cannot draw.
    if (!dimmed) {
        if (w->graphicsEffect()) w->setGraphicsEffect(nullptr);
        return;
    }
    // An effect that is already there is used again, so calling this on every refresh does not
    // pile up objects. The cast gives null both for no effect and for one of another kind; setting
    // the new one then replaces it.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(0.4);
}

// The controls are built once, in the constructor, and from then on follow their providers.
// Handlers write a setting, and a refresh or observer callback puts the result back on the
// controls. The microphone test keeps its own state and reports through signals.
class DevicesCard : public SettingsCard {
  public:
    explicit DevicesCard(AppState& state) : SettingsCard(QStringLiteral("Devices")), _state(state) {
        // Must exist before build, which hands the pointer to the handlers of the test row.
        _test = new MicrophoneTest(this);
        build();
    }

  private:
    void build() {
        AppState* s = &_state;
        std::vector<DeviceEntry> inputs, outputs;
        // The defaults are looked up once and compared by id below, which marks the matching
        // entry. The lists describe the devices present while the card is being built.
        const QAudioDevice defaultIn = QMediaDevices::defaultAudioInput();
        const QAudioDevice defaultOut = QMediaDevices::defaultAudioOutput();
        for (const QAudioDevice& d : QMediaDevices::audioInputs())
            inputs.push_back({QString::fromUtf8(d.id()), d.description(), d.id() == defaultIn.id()});
        for (const QAudioDevice& d : QMediaDevices::audioOutputs())
            outputs.push_back({QString::fromUtf8(d.id()), d.description(), d.id() == defaultOut.id()});

        auto* mic = deviceCombo(QStringLiteral("device:microphone"));
        bindDevice(mic, _state.audioInputDeviceProvider(), inputs, QStringLiteral("Device "));
        add(labelled(QStringLiteral("Microphone"), mic));
        // With no input the box above stays empty, and bindDevice does not store a default either,
        // so the card explains the silence in words.
        if (inputs.empty()) {
            // Calls still connect; the engine sends silence instead of a microphone.
            auto* none = settingsCaption(
                QStringLiteral("No microphone found. Others hear silence from you until you connect one."));
            none->setObjectName(QStringLiteral("noMicrophoneNotice"));
            add(none);
        }

        // Voice processing under the microphone.
        auto gain = valueSlider(QStringLiteral("Gain"), 0.68, 4.0, 83, 1.0);
        // The slider covers 0.68 to 4.0, a span of 3.32, which 83 divisions split into steps of
        // 0.04. The starting 1.0 is replaced by the refresh below.
        QObject::connect(gain.slider, &SettingsSlider::realValueChanged, gain.slider,
                         [s](double v) { applySetting(s->micGainProvider().setGain(v)); });
        add(gain.row);
        add(settingsCaption(QStringLiteral(
            "Boosts your outgoing voice (applies live during calls). A limiter prevents clipping.")));
        auto* enhance = new SettingsToggleRow(
            KitIcon::microphone, QStringLiteral("Voice enhancement"),
            QStringLiteral("Studio EQ + compressor for a fuller, louder voice. Switches live mid-call."),
            true, [s](bool on) { applySetting(s->voiceEnhanceProvider().setEnabled(on)); });
        add(enhance);
        auto* dynamic =
            new SettingsToggleRow(KitIcon::microphone, QStringLiteral("Dynamic mode"),
                                  QStringLiteral("Continuously balances your mic level for you. Any "
                                                 "microphone lands at the same natural loudness."),
                                  true, [s](bool on) {
                                      // Dynamic mode belongs to voice enhancement, so a switch of
                                      // it is dropped while enhancement is off. The setting is
                                      // looked up at the moment of the tap, and counts as on while
                                      // it has not been read.
                                      if (s->voiceEnhanceProvider().valueOr(true))
                                          applySetting(s->voiceEnhanceDynamicProvider().setEnabled(on));
                                  });
        add(dynamic);
        auto strength = valueSlider(QStringLiteral("Strength"), 0, 150, 30, 30);
        // The range 0 to 150 in 30 divisions moves in steps of 5.
        QObject::connect(strength.slider, &SettingsSlider::realValueChanged, strength.slider,
                         [s](double v) { applySetting(s->voiceEnhanceStrengthProvider().setStrength(v)); });
        add(strength.row);
        add(aiNoiseSuppressionRow(*s));

        // One function redraws all four controls, because they depend on each other: turning
        // enhancement off also dims the dynamic switch, and the view decides whether gain and
        // strength can be moved. Everything is captured by value, as the locals here are gone when
        // it next runs.
        const auto refresh = [=] {
            const VoiceProcessingView view = voiceProcessingView(*s);
            enhance->setValue(view.enhance);
            dynamic->setValue(view.dynamic);
            dim(dynamic, !view.enhance);
            gain.slider->setRealValue(view.gain);
            dim(gain.slider, !view.gainMovable());
            gain.value->setText(view.gainText);
            strength.slider->setRealValue(view.strength);
            dim(strength.slider, !view.strengthMovable());
            strength.value->setText(view.strengthText);
        };
        // A change in any of the four settings redraws the whole group. With the card as context,
        // Qt drops these connections when the card is destroyed.
        for (StateHolder* h : std::initializer_list<StateHolder*>{
                 &_state.voiceEnhanceProvider(), &_state.voiceEnhanceDynamicProvider(),
                 &_state.micGainProvider(), &_state.voiceEnhanceStrengthProvider()}) {
            connect(h, &StateHolder::changed, this, refresh);
        }
        // The reads come after the connections, so a value that arrives through the changed signal
        // is not missed. The refresh that follows draws whatever is known by then.
        _state.voiceEnhanceProvider().read();
        _state.voiceEnhanceDynamicProvider().read();
        _state.micGainProvider().read();
        _state.voiceEnhanceStrengthProvider().read();
        refresh();

        auto* speaker = deviceCombo(QStringLiteral("device:speaker"));
        bindDevice(speaker, _state.audioOutputDeviceProvider(), outputs, QStringLiteral("Device "));
        add(labelled(QStringLiteral("Speaker"), speaker));
        // The cameras are those of the media engine's device list, the one the camera is opened
        // from: a camera chosen here is one a call can film with. The row shows once one is listed.
        auto* camera = deviceCombo(QStringLiteral("device:camera"));
        QWidget* cameraRow = labelled(QStringLiteral("Camera"), camera);
        cameraRow->hide();
        add(cameraRow);
        // The device list arrives later, when the settings may already be closed. The box and its
        // row are therefore passed as QPointers, which turn null when the widgets are deleted, and
        // the lambda has parameters in place of captures so that they outlast the wait.
        startDetached(
            [](AppState* s, QPointer<QComboBox> combo, QPointer<QWidget> row) -> QCoro::Task<void> {
                auto listing = media::MediaDeviceNative::instance().enumerateDevices();
                const QList<media::MediaDeviceInfo> devices = co_await listing;
                std::vector<DeviceEntry> cameras;
                // The engine's list holds other kinds of device as well. The first camera kept
                // becomes the default, because cameras.empty() is evaluated before the entry is
                // added: true for the first, false for those after it.
                for (const media::MediaDeviceInfo& d : devices)
                    if (d.kind == QLatin1String("videoinput"))
                        cameras.push_back({d.deviceId, d.label, cameras.empty()});
                // Has to come after the wait and before any use of the widgets. With no camera the
                // row stays hidden and no default is stored.
                if (!combo || !row || cameras.empty()) co_return;
                bindDevice(combo, s->cameraDeviceProvider(), cameras, QStringLiteral("Camera "));
                row->show();
            }(s, camera, cameraRow),
            logs::app(u"The camera list could not be read: "));
        auto* quality = deviceCombo(QStringLiteral("device:quality"));
        // Each entry carries the preset's name as data, and both directions go by that name, so
        // the entries can be reordered without changing what is stored.
        for (auto [preset, label] :
             {std::pair{AudioQualityPreset::voice, "Voice"}, std::pair{AudioQualityPreset::music, "Music"},
              std::pair{AudioQualityPreset::hifi, "Hi-Fi"}}) {
            quality->addItem(QString::fromUtf8(label),
                             QString::fromStdString(audioQualityPresetName(preset)));
        }
        _state.audioQualityProvider().observe(quality, [quality](const AsyncValue<AudioQualityPreset>& v) {
            const QSignalBlocker block(quality);
            quality->setCurrentIndex(quality->findData(
                QString::fromStdString(audioQualityPresetName(v.valueOr(AudioQualityPreset::voice)))));
        });
        connect(quality, qOverload<int>(&QComboBox::activated), quality, [s, quality](int index) {
            // A name that matches no preset falls back to voice, the same preset shown while the
            // setting has not been read.
            const auto preset = audioQualityPresetFromName(quality->itemData(index).toString().toStdString());
            applySetting(s->audioQualityProvider().setPreset(preset.value_or(AudioQualityPreset::voice)));
        });
        add(labelled(QStringLiteral("Audio quality"), quality));

        addGap(8);
        add(micTestRow());
        addGap(12);
        add(ringtoneGroup());
        addGap(12);
        add(soundEffectsGroup());
        // Must stay last, since it reaches only the names that exist by now, including those of
        // the ringtone and sound effect groups. The hidden camera row is measured too, so it lines
        // up when it appears later.
        alignNames(this);
    }

    // All the buttons and texts of the test are made up front in one row. The refresh at the end
    // shows those that fit the present stage: idle, recording, processing or review. Handlers only
    // tell the test what to do, and its changed signal brings the row up to date.
    QWidget* micTestRow() {
        auto* box = new QWidget();
        box->setObjectName(QStringLiteral("micTest"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        const auto button = [box](const QString& label, const char* name) {
            // The press handlers are left empty here and set further down, once the functions they
            // share have been defined.
            auto* b = new TarvexButton(label, TarvexButtonVariant::ghost, {}, box);
            b->setObjectName(QString::fromLatin1(name));
            return b;
        };
        auto* record = button(QStringLiteral("Test microphone"), "micTest:record");
        auto* stop = button(QStringLiteral("Stop & review"), "micTest:stop");
        auto* processed = button(QStringLiteral("Play processed"), "micTest:playProcessed");
        auto* raw = button(QStringLiteral("Play raw"), "micTest:playRaw");
        auto* again = button(QStringLiteral("Re-record"), "micTest:again");
        auto* done = button(QStringLiteral("Done"), "micTest:done");
        SettingsText* status = settingsCaption(QString(), 12);
        status->setObjectName(QStringLiteral("micTest:status"));
        auto* meter = new LevelMeter();
        meter->setObjectName(QStringLiteral("micTest:level"));
        column->addWidget(settingsRow({record, stop, status, meter, processed, raw, again, done}));
        SettingsText* hint = settingsCaption(QString(), 10, SettingsInk::muted);
        hint->setObjectName(QStringLiteral("micTest:hint"));
        column->addWidget(hint);
        AppState* s = &_state;
        MicrophoneTest* test = _test;
        // The test calls this with the raw recording's path and the path to write to. Strength is
        // converted from its 0 to 150 scale by 12/100, so 30 is passed as 3.6 and 150 as 18.
        test->setRenderer([s](QString rawPath, QString processedPath) -> QCoro::Task<bool> {
            // The processing a call applies, with the settings as they are now.
            auto rendering = media::NativeAudioManagement::renderVoiceWav(
                rawPath, processedPath, s->micGainProvider().valueOr(MicGainNotifier::kDefault),
                s->voiceEnhanceProvider().valueOr(true),
                s->voiceEnhanceStrengthProvider().valueOr(VoiceEnhanceStrengthNotifier::kDefault) * 12.0 /
                    100.0,
                s->voiceEnhanceDynamicProvider().valueOr(true), s->noiseSuppressAiProvider().valueOr(false),
                noiseSuppressEngineToNative(
                    s->noiseSuppressEngineProvider().valueOr(NoiseSuppressEngineNotifier::kDefault)));
            co_return co_await rendering;
        });
        // The toasts need a widget to appear over. The QPointer turns null once the row is
        // deleted, so each handler checks it before showing one.
        QPointer<QWidget> where(box);
        // Shared by the first recording and by "Re-record". The previous recording is dropped
        // first, even when the new one is then refused because of a call.
        const auto begin = [test, s, where] {
            test->discard();
            // Any call status other than idle blocks the test, and so does a joined voice channel.
            if (s->callProvider().state().status != CallStatus::idle ||
                s->voiceChannelProvider().state().isJoined()) {
                if (where)
                    TarvexToast::show(where,
                                      QStringLiteral("Leave the call before running the microphone test."),
                                      TarvexToastType::info);
                return;
            }
            QString error;
            const auto stored = s->audioInputDeviceProvider().valueOr(std::nullopt);
            // The order of the two conditions matters: start has to run in every case, and the
            // widget check only decides whether its error can be shown. An empty id is passed when
            // no microphone is stored.
            if (!test->start(QByteArray::fromStdString(stored.value_or(std::string())), &error) && where)
                TarvexToast::show(where, QStringLiteral("Microphone error: ") + error,
                                  TarvexToastType::error);
        };
        record->setOnPress(begin);
        again->setOnPress(begin);
        stop->setOnPress([test] { test->stop(); });
        done->setOnPress([test] { test->discard(); });
        // One button both starts and stops its file. Pressing "Play processed" while the raw file
        // plays starts the processed one, because the paths differ; pressing it again stops it.
        const auto toggle = [test](bool processedFile) {
            const QString path = processedFile ? test->processedPath() : test->rawPath();
            test->playingPath() == path ? test->stopPlayback() : test->play(path);
        };
        processed->setOnPress([toggle] { toggle(true); });
        raw->setOnPress([toggle] { toggle(false); });
        connect(test, &MicrophoneTest::noAudio, box, [s, where] {
            if (where)
                TarvexToast::show(where,
                                  QStringLiteral("No audio arrived from ") + microphoneName(*s) +
                                      QStringLiteral(". Check the Input device selected above."),
                                  TarvexToastType::error);
        });
        connect(test, &MicrophoneTest::processingFailed, box, [where] {
            if (where)
                TarvexToast::show(
                    where, QStringLiteral("Voice processing failed. Only the raw recording is available."),
                    TarvexToastType::error);
        });
        const auto refresh = [test, record, stop, processed, raw, again, done, status, meter, hint] {
            const MicTestView view = micTestView(test->recording(), test->processing(), test->hasRecording());
            record->setVisible(view == MicTestView::idle);
            stop->setVisible(view == MicTestView::recording);
            meter->setVisible(view == MicTestView::recording);
            // Outside a recording the meter is set to -100, below its range, so no old level shows
            // when the next recording begins.
            meter->setLevel(test->recording() ? test->level() : -100);
            status->setVisible(view == MicTestView::recording || view == MicTestView::processing);
            status->setText(view == MicTestView::processing ? QStringLiteral("Applying voice processing…")
                                                            : QStringLiteral("Recording…"));
            for (TarvexButton* b : {processed, raw, again, done}) b->setVisible(view == MicTestView::review);
            // When processing gave no file the button stays visible in the review but cannot be
            // pressed, and the raw recording can still be played.
            processed->setEnabled(test->processedAvailable());
            processed->setLabel(test->playing() && test->playingPath() == test->processedPath()
                                    ? QStringLiteral("Stop")
                                    : QStringLiteral("Play processed"));
            raw->setLabel(test->playing() && test->playingPath() == test->rawPath()
                              ? QStringLiteral("Stop")
                              : QStringLiteral("Play raw"));
            // A stage without a hint gives an empty text, and the label is then hidden so that it
            // takes no room under the row.
            hint->setText(micTestHint(view));
            hint->setVisible(!hint->text().isEmpty());
        };
        connect(test, &MicrophoneTest::changed, box, refresh);
        refresh();
        return box;
    }

    QWidget* ringtoneGroup() {
        AppState* s = &_state;
        auto* box = new QWidget();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(settingsSectionLabel(QStringLiteral("RINGTONE")));
        auto* name = settingsBody(QString());
        name->setObjectName(QStringLiteral("ringtone:name"));
        auto* browse = new TarvexButton(QStringLiteral("Browse"), TarvexButtonVariant::ghost, {});
        auto* trim = new TarvexButton(QStringLiteral("Trim"), TarvexButtonVariant::ghost, {});
        // Removing stores no path at all, which the observer below shows as the default ringtone.
        auto* remove = new TarvexButton(QStringLiteral("Remove ringtone"), TarvexButtonVariant::ghost, [s] {
            applySetting(s->ringtonePathProvider().setPath(std::nullopt));
        });
        remove->setIcon(KitIcon::trash);
        QPointer<QWidget> where(box);
        browse->setOnPress([s, where] {
            // Nothing is stored when the file choice returns no path, so the present ringtone
            // stays.
            if (const std::optional<QString> path = chooseRingtoneFile(where))
                startDetached(useRingtone(s, *path), logs::app(u"Ringtone could not be stored: "));
        });
        trim->setOnPress([s, where] {
            // The path is read at the press and not captured when the button is built, so the
            // editor opens the ringtone in use at that moment.
            const auto path = s->ringtonePathProvider().valueOr(std::nullopt);
            if (path)
                startDetached(showRingtoneClipEditor(where, *s, QString::fromStdString(*path)),
                              logs::app(u"Ringtone editor failed: "));
        });
        column->addWidget(settingsRow({name, settingsStretch(), browse, trim, remove}));
        // The stored path decides the whole row: with one, the file's name without its folders is
        // shown along with the trim and remove buttons; without one, or before it has been read,
        // both buttons are hidden.
        _state.ringtonePathProvider().observe(
            box, [name, trim, remove](const AsyncValue<std::optional<std::string>>& v) {
                const auto path = v.valueOr(std::nullopt);
                name->setText(path ? QFileInfo(QString::fromStdString(*path)).fileName()
                                   : QStringLiteral("Default ringtone"));
                name->setInk(path ? SettingsInk::primary : SettingsInk::secondary);
                trim->setVisible(path.has_value());
                remove->setVisible(path.has_value());
            });
        auto volume = valueSlider(QStringLiteral("Volume"), 0, 1, 0, 0.5);
        // Replaces the name made from the label, which the sound effects' volume slider would
        // otherwise share.
        volume.slider->setObjectName(QStringLiteral("slider:ringtoneVolume"));
        QObject::connect(volume.slider, &SettingsSlider::realValueChanged, volume.slider,
                         [s](double v) { applySetting(s->ringtoneVolumeProvider().setVolume(v)); });
        // Until the stored volume has been read, both the slider and its text stand at 0.5, the
        // slider's starting value.
        _state.ringtoneVolumeProvider().observe(volume.slider, [volume](const AsyncValue<double>& v) {
            volume.slider->setRealValue(v.valueOr(0.5));
            volume.value->setText(wholePercent(v.valueOr(0.5)));
        });
        column->addWidget(volume.row);
        column->addWidget(
            settingsCaption(QStringLiteral("Ringtone plays for up to 30 seconds during incoming calls, and "
                                           "while you wait for someone to pick up.")));
        return box;
    }

    QWidget* soundEffectsGroup() {
        AppState* s = &_state;
        auto* box = new QWidget();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(settingsSectionLabel(QStringLiteral("SOUND EFFECTS")));
        auto* enabled = new SettingsToggleRow(
            KitIcon::info, QStringLiteral("Play sound effects"),
            QStringLiteral("Voice channel joins and leaves, screen shares, mute, notifications"),
            _state.soundEffectsEnabledProvider().state(), [s](bool on) { setSoundEffectsEnabled(*s, on); });
        column->addWidget(enabled);
        auto volume =
            valueSlider(QStringLiteral("Volume"), 0, 1, 0, _state.soundEffectsVolumeProvider().state());
        volume.slider->setObjectName(QStringLiteral("slider:effectsVolume"));
        QObject::connect(volume.slider, &SettingsSlider::realValueChanged, volume.slider,
                         [s](double v) { applySetting(s->soundEffectsVolumeProvider().setVolume(v)); });
        // The sample is tied to letting go of the handle, so dragging across many values does not
        // set off a sound for each of them.
        QObject::connect(volume.slider, &QSlider::sliderReleased, volume.slider, playEffectsVolumeSample);
        column->addWidget(volume.row);
        // The switch and the volume are redrawn together, since turning the effects off dims the
        // whole volume row, label and value included. The volume itself is kept and shown while
        // the row is dimmed.
        const auto refresh = [s, enabled, volume] {
            const bool on = s->soundEffectsEnabledProvider().state();
            enabled->setValue(on);
            dim(volume.row, !on);
            volume.slider->setRealValue(s->soundEffectsVolumeProvider().state());
            volume.value->setText(wholePercent(s->soundEffectsVolumeProvider().state()));
        };
        connect(&_state.soundEffectsEnabledProvider(), &StateHolder::changed, box, refresh);
        connect(&_state.soundEffectsVolumeProvider(), &StateHolder::changed, box, refresh);
        refresh();
        return box;
    }

    // A bar of the microphone's level, -60 to 0 dBFS.
    class LevelMeter : public QWidget {
      public:
        LevelMeter() {
            setFixedSize(120, 8);
            setAccessibleName(QStringLiteral("Microphone level"));
        }
        void setLevel(double dbfs) {
            _level = dbfs;
            update();
        }
        double level() const { return _level; }

      protected:
        void paintEvent(QPaintEvent*) override {
            const TarvexTheme& t = TarvexTheme::of(this);
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(t.border);
            p.drawRoundedRect(QRectF(rect()), 4, 4);
            // Maps -60 to 0, -30 to 0.5 and 0 to 1. Levels outside that range are clamped, so the
            // resting -100 draws no bar and anything above 0 fills it.
            const double fraction = std::clamp((_level + 60) / 60, 0.0, 1.0);
            // The colour changes above 0.9 of the range, which is above -6 dBFS.
            p.setBrush(fraction > 0.9 ? t.danger : t.success);
            p.drawRoundedRect(QRectF(0, 0, width() * fraction, height()), 4, 4);
        }

      private:
        double _level = -100;
    };

    AppState& _state;
    // A child of the card in Qt's sense, so it is deleted along with it and needs no clean-up
    // here.
    MicrophoneTest* _test;
};

// Input mode, push-to-talk key and release delay, mute and deafen hotkeys.
QWidget* voiceInputSettings(AppState& state) {
    AppState* s = &state;
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(settingsCaption(QStringLiteral("Input mode"), 11));
    auto* modes = new QWidget();
    // The two choices wrap under each other where the card is narrow.
    auto* modesLayout = new FlowLayout(modes, 8, 8);
    modesLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(modes);
    // The key and its release delay sit in a box of their own so that both can be dimmed at once.
    // The mute and deafen rows are added outside it and stay usable in either input mode.
    auto* ptt = new QWidget();
    auto* pttColumn = new QVBoxLayout(ptt);
    pttColumn->setContentsMargins(0, 0, 0, 0);
    pttColumn->addWidget(
        voiceShortcutRow(state, state.pttKeybindProvider(), QStringLiteral("Push to talk (hold)")));
    auto delay = valueSlider(QStringLiteral("Release delay"), 0, 1000, 20, 200);
    // The slider works in doubles and the setting in whole milliseconds, hence the rounding.
    // Twenty divisions of 0 to 1000 are 50 ms each.
    QObject::connect(delay.slider, &SettingsSlider::realValueChanged, delay.slider,
                     [s](double v) { applySetting(s->pttReleaseDelayProvider().setDelay(std::llround(v))); });
    state.pttReleaseDelayProvider().observe(delay.slider, [delay](const AsyncValue<long long>& v) {
        const long long ms = v.valueOr(200);
        // The slider is held to its range while the text gives the stored value: with 1500 stored,
        // the handle stands at 1000 and the text reads "1500 ms".
        delay.slider->setRealValue(static_cast<double>(std::clamp<long long>(ms, 0, 1000)));
        delay.value->setText(QStringLiteral("%1 ms").arg(ms));
    });
    pttColumn->addWidget(delay.row);
    column->addWidget(ptt);
    column->addWidget(voiceShortcutRow(state, state.muteKeybindProvider(), QStringLiteral("Toggle mute")));
    column->addWidget(
        voiceShortcutRow(state, state.deafenKeybindProvider(), QStringLiteral("Toggle deafen")));
    column->addWidget(settingsCaption(
        QStringLiteral(
            "Hotkeys are active while you are in a call. They work system-wide on X11; on Wayland they work "
            "while "
            "Tarvex is focused. Ctrl+Shift+M now toggles mute. The member panel moved to Ctrl+Shift+P."),
        11, SettingsInk::muted));
    state.voiceInputModeProvider().observe(box, [s, modesLayout, ptt](const AsyncValue<std::string>& v) {
        // Anything other than "ptt" counts as voice activity, including a setting that has not
        // been read yet.
        const bool isPtt = v.valueOr(std::string("activity")) == "ptt";
        // The chips are made anew for each mode, as their look is fixed at creation. takeAt hands
        // over the layout item, which has to be deleted here, and its widget is not deleted with
        // it. The widget goes through deleteLater because the mode may have been changed by a tap
        // on that very chip, whose handler could still be running.
        while (QLayoutItem* item = modesLayout->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        modesLayout->addWidget(chip(QStringLiteral("Voice activity"), QStringLiteral("always on"), !isPtt,
                                    [s] { applySetting(s->voiceInputModeProvider().setMode("activity")); }));
        modesLayout->addWidget(chip(QStringLiteral("Push to talk"), QStringLiteral("hold a key"), isPtt,
                                    [s] { applySetting(s->voiceInputModeProvider().setMode("ptt")); }));
        dim(ptt, !isPtt);
    });
    return box;
}

}  // namespace

// The device card keeps itself up to date, while the voice card is a plain card around a box whose
// observers do that work. The state is held by both and has to outlive them.
QWidget* buildAudioVideoSection(AppState& state) {
    return settingsCardList(
        {new DevicesCard(state), new SettingsCard(QStringLiteral("Voice"), {voiceInputSettings(state)})});
}

}  // namespace tarvex
