/*
 * Lets the user pick a stretch of an audio file as ringtone, hear it in a loop and save its start
 * and end. showRingtoneClipEditor reads the stored values, repairs them with RingtoneClip::loaded
 * and opens a dialog around a ClipEditor. The editor's step buttons change its RingtoneClip, whose
 * setters keep the limits, and refresh then copies the result to the labels and the waveform.
 * During a preview a timer drives the same refresh, so the play position moves too. Edits stay in
 * the editor until Save writes them to the settings.
 */
#include "ringtone_clip_editor.h"

#include <qcoro/qcorosignal.h>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/media/voice_messages/audio_peaks_service.h"
#include "ui/chat/clip_waveform_painter.h"
#include "section_support.h"
#include "settings_controls.h"
#include "settings_dialogs.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"

namespace tarvex {

// The order of repairs matters: the end is cut to the duration first, since that can leave it at
// or before the start. With start 70, end 90 and duration 60, the end becomes 60, the start falls
// back to 0, and the length limit is applied to that new range. A duration of zero or less is
// replaced by 60 seconds.
RingtoneClip RingtoneClip::loaded(double start, double end, double storedDuration) {
    RingtoneClip c;
    c.duration = storedDuration > 0 ? storedDuration : 60;
    c.start = start;
    c.end = end;
    if (c.end > c.duration) c.end = c.duration;
    if (c.end <= c.start) c.start = 0;
    if (c.end - c.start > kMaxLength) c.end = c.start + kMaxLength;
    return c;
}

// The start is held back so it cannot come closer to the end than kMinLength; with the end at 40,
// asking for 45 gives 40 - kMinLength. If the clip grows too long instead, the end follows the
// start. std::clamp needs a duration that is not negative, which loaded() provides.
void RingtoneClip::setStart(double v) {
    start = std::clamp(v, 0.0, duration);
    if (start > end - kMinLength) start = std::clamp(end - kMinLength, 0.0, duration);
    if (end - start > kMaxLength) end = start + kMaxLength;
}

// Mirrors setStart: the end stops kMinLength after the start, or at the duration if that comes
// sooner, and a clip that grows too long drags the start along.
void RingtoneClip::setEnd(double v) {
    end = std::clamp(v, 0.0, duration);
    if (end < start + kMinLength) end = std::clamp(start + kMinLength, 0.0, duration);
    if (end - start > kMaxLength) start = end - kMaxLength;
}

// Shifts both ends together and keeps the length. With duration 60 and a clip from 33 to 58,
// nudge(5) is limited to a start of 35, giving 35 to 60 instead of a shortened clip.
void RingtoneClip::nudge(double delta) {
    const double len = end - start;
    const double next = std::max(0.0, std::clamp(start + delta, 0.0, std::max(0.0, duration - len)));
    start = next;
    end = next + len;
}

// The result is clamped for display and can differ from end - start, for example when the audio is
// shorter than kMinLength.
double RingtoneClip::length() const {
    return std::clamp(end - start, kMinLength, kMaxLength);
}

// Rounds down to tenths, so 75.5 becomes "01:15.5". Minutes are not split into hours.
QString formatClipTime(double s) {
    const long long whole = static_cast<long long>(std::floor(s));
    const int tenths = static_cast<int>(std::floor((s - whole) * 10));
    return QStringLiteral("%1:%2.%3")
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths);
}

// The generator is seeded from the path, so reopening the same file in one run gives the same
// placeholder shape. The sine envelope rises from 0.35 at the first bar to 1.0 at bar 32, and the
// random factor never drops below 0.15, so no bar vanishes.
std::vector<double> ringtoneBars(const QString& path) {
    QRandomGenerator random(static_cast<quint32>(qHash(path)));
    std::vector<double> bars;
    for (int i = 0; i < 64; ++i) {
        const double envelope = std::sin(i / 64.0 * M_PI) * 0.65 + 0.35;
        bars.push_back((random.generateDouble() * 0.85 + 0.15) * envelope);
    }
    return bars;
}

QCoro::Task<std::optional<double>> measureAudioSeconds(QString path) {
    auto player = std::make_unique<QMediaPlayer>();
    QTimer timeout;
    timeout.setSingleShot(true);
    // On timeout the signal is emitted by hand to wake the co_await below, which otherwise could
    // wait forever on a file that never reports a duration. The value is then normally still 0 and
    // the result is nullopt.
    QObject::connect(&timeout, &QTimer::timeout, player.get(),
                     [p = player.get()] { emit p->durationChanged(p->duration()); });
    player->setSource(QUrl::fromLocalFile(path));
    timeout.start(5000);
    // The duration is read before waiting, because a signal sent during setSource would already
    // have been missed.
    qint64 ms = player->duration();
    if (ms <= 0) ms = co_await qCoro(player.get(), &QMediaPlayer::durationChanged);
    if (ms <= 0) co_return std::nullopt;
    co_return ms / 1000.0;
}

namespace {

// The clip's peak bars with the selection and the play position over them, 64 pixels high.
class WaveformView : public QWidget {
  public:
    explicit WaveformView(std::vector<double> bars) {
        _painter.peaks = std::move(bars);
        setFixedHeight(64);
    }
    // Must call update() itself: show() starts from a copy of the painter, so it would see no
    // difference in the peaks.
    void setPeaks(std::vector<double> peaks) {
        _painter.peaks = std::move(peaks);
        update();
    }
    // Hides QWidget::show() for this type. The new state is built as a copy and compared with the
    // current one, so a tick that changes nothing visible causes no repaint.
    void show(const RingtoneClip& clip, std::optional<double> position) {
        ClipWaveformPainter next = _painter;
        next.totalSeconds = clip.duration;
        next.startSeconds = clip.start;
        next.endSeconds = clip.end;
        next.positionSeconds = position;
        const bool repaint = next.shouldRepaint(_painter);
        _painter = std::move(next);
        if (repaint) update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& t = TarvexTheme::of(this);
        // Colours are fetched on each paint, so a theme change takes effect at the next repaint.
        _painter.selectedColor = t.accent;
        _painter.otherColor = t.border;
        QPainter p(this);
        _painter.paint(p, QSizeF(size()));
    }

  private:
    ClipWaveformPainter _painter;
};

class ClipEditor : public QWidget {
  public:
    ClipEditor(AppState& state, QString path, RingtoneClip clip)
        : _state(state), _path(std::move(path)), _clip(clip) {
        setObjectName(QStringLiteral("ringtoneClipEditor"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(settingsCaption(
            QFileInfo(_path).fileName() + QStringLiteral("  ") + formatClipTime(_clip.duration), 11));
        column->addWidget(
            settingsBody(QStringLiteral("Drag the highlighted region (max 30s)"), SettingsInk::secondary));
        _wave = new WaveformView(ringtoneBars(_path));
        column->addWidget(_wave);
        // The clip's own peaks replace the placeholder bars once they are measured.
        startDetached([](QPointer<WaveformView> wave, QString path) -> QCoro::Task<void> {
            auto measuring = AudioPeaksService::peaksOf(path, 64);
            const auto peaks = co_await measuring;
            if (wave && peaks) wave->setPeaks(*peaks);
        }(QPointer<WaveformView>(_wave), _path));
        _startText = settingsBody(QString());
        _startText->setObjectName(QStringLiteral("clip:start"));
        _endText = settingsBody(QString());
        _endText->setObjectName(QStringLiteral("clip:end"));
        _lengthText = new SettingsText(QString(), 14, SettingsInk::accent, 700, false);
        _lengthText->setObjectName(QStringLiteral("clip:length"));
        // The label also chooses the sign and serves as accessible and object name, so rewording
        // it can flip a minus to a plus. Each click refreshes after the change.
        const auto step = [this](const QString& label, std::function<void()> act) {
            auto* b = new TarvexButton(
                label.startsWith(QLatin1String("Decrease")) || label.contains(QLatin1String("left"))
                    ? QStringLiteral("−")
                    : QStringLiteral("+"),
                TarvexButtonVariant::ghost, [this, act] {
                    act();
                    refresh();
                });
            b->setCompact(true);
            b->setAccessibleName(label);
            b->setObjectName(label);
            return b;
        };
        column->addWidget(settingsRow(
            {settingsCaption(QStringLiteral("Start"), 11),
             step(QStringLiteral("Decrease Start"), [this] { _clip.setStart(_clip.start - 0.5); }),
             _startText,
             step(QStringLiteral("Increase Start"), [this] { _clip.setStart(_clip.start + 0.5); }),
             settingsStretch(), _lengthText, settingsCaption(QStringLiteral("clip"), 11), settingsStretch(),
             settingsCaption(QStringLiteral("End"), 11),
             step(QStringLiteral("Decrease End"), [this] { _clip.setEnd(_clip.end - 0.5); }), _endText,
             step(QStringLiteral("Increase End"), [this] { _clip.setEnd(_clip.end + 0.5); })}));
        column->addWidget(
            settingsRow({settingsCaption(QStringLiteral("Move window"), 11),
                         step(QStringLiteral("Move window left 5 seconds"), [this] { _clip.nudge(-5); }),
                         step(QStringLiteral("Move window left 1 second"), [this] { _clip.nudge(-1); }),
                         step(QStringLiteral("Move window right 1 second"), [this] { _clip.nudge(1); }),
                         step(QStringLiteral("Move window right 5 seconds"), [this] { _clip.nudge(5); }),
                         settingsStretch()}));
        _stopAt.setSingleShot(false);
        _stopAt.setInterval(100);
        // A repeating tick, not a single stop: once playback reaches the clip's end it jumps back
        // to the start. Both are read afresh, so edits during a preview apply at once, and
        // playback can overrun the end by about one interval.
        connect(&_stopAt, &QTimer::timeout, this, [this] {
            if (_player && _player->position() / 1000.0 >= _clip.end)
                _player->setPosition(static_cast<qint64>(_clip.start * 1000));
            refresh();
        });
        refresh();
    }

    const RingtoneClip& clip() const { return _clip; }

    void togglePreview() {
        // The existence of _player is the playing state, so a second press stops the preview. The
        // volume is read once per preview.
        if (_player) {
            stopPreview();
            return;
        }
        _output = std::make_unique<QAudioOutput>();
        _output->setVolume(static_cast<float>(_state.ringtoneVolumeProvider().valueOr(0.5)));
        _player = std::make_unique<QMediaPlayer>();
        _player->setAudioOutput(_output.get());
        _player->setSource(QUrl::fromLocalFile(_path));
        _player->setPosition(static_cast<qint64>(_clip.start * 1000));
        _player->play();
        _stopAt.start();
    }
    // The player goes before the output because it holds a plain pointer to it. The refresh comes
    // last, when _player is null, so the position marker disappears.
    void stopPreview() {
        _stopAt.stop();
        if (_player) _player->stop();
        _player.reset();
        _output.reset();
        if (_wave) refresh();
    }
    // Runs while the labels and waveform still exist, since QWidget deletes its children later;
    // stopPreview can therefore still refresh them.
    ~ClipEditor() override { stopPreview(); }

  private:
    void refresh() {
        _startText->setText(formatClipTime(_clip.start));
        _endText->setText(formatClipTime(_clip.end));
        _lengthText->setText(QString::number(_clip.length(), 'f', 1) + QStringLiteral("s"));
        _wave->show(_clip, _player ? std::optional(_player->position() / 1000.0) : std::nullopt);
    }

    AppState& _state;
    QString _path;
    RingtoneClip _clip;
    WaveformView* _wave = nullptr;
    SettingsText* _startText;
    SettingsText* _endText;
    SettingsText* _lengthText;
    std::unique_ptr<QMediaPlayer> _player;
    std::unique_ptr<QAudioOutput> _output;
    QTimer _stopAt;
};

}  // namespace

// The path is taken by value because the coroutine outlives the caller's expression. The state is
// kept as a plain pointer, also by the Save button, and must outlive the dialog.
QCoro::Task<void> showRingtoneClipEditor(QWidget* context, AppState& state, QString path) {
    QPointer<QWidget> where(context);
    AppState* s = &state;
    auto startReading = s->ringtoneStartProvider().first();
    const double start = co_await startReading;
    auto endReading = s->ringtoneEndProvider().first();
    const double end = co_await endReading;
    auto durationReading = s->ringtoneDurationProvider().first();
    const double duration = co_await durationReading;
    // The widget may have been destroyed during the three reads; then no dialog opens.
    if (!where) co_return;
    const RingtoneClip clip = RingtoneClip::loaded(start, end, duration);
    showTarvexDialog(
        [=](TarvexDialogRoute* r) {
            QPointer<TarvexDialogRoute> guard(r);
            auto* editor = new ClipEditor(*s, path, clip);
            QPointer<ClipEditor> ref(editor);
            auto* preview = new TarvexButton(QStringLiteral("Preview"), TarvexButtonVariant::ghost, [ref] {
                if (ref) ref->togglePreview();
            });
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* save =
                new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled, [guard, ref, s] {
                    // Start and end are read from the live editor, so without it nothing is saved.
                    // The stored duration is left as it was. Closing with true tells a save apart
                    // from Cancel, which passes an empty value.
                    if (!ref) return;
                    applySetting(s->ringtoneStartProvider().setStart(ref->clip().start));
                    applySetting(s->ringtoneEndProvider().setEnd(ref->clip().end));
                    ref->stopPreview();
                    if (guard) guard->close(QVariant(true));
                });
            save->setObjectName(QStringLiteral("clip:save"));
            return new TarvexDialog(QStringLiteral("Trim Ringtone"), editor, {preview, cancel, save});
        },
        where);
}

}  // namespace tarvex
