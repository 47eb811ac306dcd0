#include "ui/chat/composer/voice_recorder_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/reduce_motion_controller.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/composer/composer_glyph.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr double kDotRest = 0.35;

// The recording dot: a circle in the danger colour at the pulse's opacity.
class RecordingDot : public QWidget {
  public:
    RecordingDot(std::function<double()> opacity, QWidget* parent)
        : QWidget(parent), _opacity(std::move(opacity)) {
        setFixedSize(10, 10);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(TarvexTheme::of(this).danger, _opacity()));
        p.drawEllipse(QRectF(rect()));
    }

  private:
    std::function<double()> _opacity;
};

// The live waveform, a widget of its own so that the ten updates a second repaint only it.
class LevelWaveform : public QWidget {
  public:
    LevelWaveform(const std::deque<double>& levels, QWidget* parent) : QWidget(parent), _levels(levels) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Decoration only: the elapsed time says what a screen reader needs.
        setAccessibleName(QString());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (_levels.empty()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(TarvexTheme::of(this).accent, 2, Qt::SolidLine, Qt::RoundCap));
        for (const QLineF& line : recorderWaveformLines(_levels, QSizeF(size()))) p.drawLine(line);
    }

  private:
    const std::deque<double>& _levels;
};

// The box that holds the dot, the time and the waveform.
class RecorderBox : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.surfaceAlt);
        p.drawRoundedRect(QRectF(rect()), theme.radiusLg, theme.radiusLg);
    }
};

TarvexPressable* barButton(GlyphView* face, const QString& label, std::optional<QColor> rest,
                           std::function<void()> onTap, QWidget* parent) {
    TarvexPressable::Options options;
    options.onTap = std::move(onTap);
    options.cornerRadius = TarvexTheme::applicationTheme().radiusMd;
    options.padding = QMargins(8, 8, 8, 8);
    options.semanticLabel = label;
    options.restColor = rest;
    if (rest) options.hoverColor = TarvexPressable::hoverLift(*rest);
    return new TarvexPressable(face, options, parent);
}

}  // namespace

QString formatRecordingElapsed(std::chrono::milliseconds elapsed) {
    const long long s = std::max<long long>(0, elapsed.count() / 1000);
    const QString minutesSeconds = QStringLiteral("%1:%2")
                                       .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'))
                                       .arg(s % 60, 2, 10, QLatin1Char('0'));
    if (s < 3600) return minutesSeconds;
    return QString::number(s / 3600) + u':' + minutesSeconds;
}

QString recorderStartFailureText(const std::exception& error) {
    if (dynamic_cast<const RecorderPermissionException*>(&error))
        return QStringLiteral("Microphone permission denied");
    if (dynamic_cast<const RecorderFfmpegMissingException*>(&error))
        return QStringLiteral("Voice encoder unavailable");
    return QStringLiteral("Failed to start recording: ") + QString::fromUtf8(error.what());
}

std::vector<QLineF> recorderWaveformLines(const std::deque<double>& amplitudes, QSizeF area, int slotCount) {
    std::vector<QLineF> lines;
    if (amplitudes.empty() || slotCount < 1) return lines;
    const auto n = int(std::min<std::size_t>(amplitudes.size(), std::size_t(slotCount)));
    const double w = area.width() / slotCount;
    const double mid = area.height() / 2;
    const auto first = amplitudes.size() - std::size_t(n);
    for (int i = 0; i < n; ++i) {
        const double level = std::max(0.05, std::clamp(amplitudes[first + std::size_t(i)], 0.0, 1.0));
        const double half = level * area.height() * 0.9 / 2;
        const double x = (i + slotCount - n) * w + w / 2;
        lines.emplace_back(x, mid - half, x, mid + half);
    }
    return lines;
}

VoiceRecorderBar::VoiceRecorderBar(AppState& state, RecordedAction recorded, CloseAction close,
                                   QWidget* parent, std::shared_ptr<VoiceMessageRecorder> recorder)
    : QWidget(parent),
      _state(state),
      _recorded(std::move(recorded)),
      _close(std::move(close)),
      _recorder(recorder ? std::move(recorder) : VoiceMessageRecorder::create()) {
    setObjectName(QStringLiteral("voiceRecorderBar"));
    _pulse = new QVariantAnimation(this);
    _pulse->setDuration(2 * kPulseMs);
    _pulse->setKeyValueAt(0, kDotRest);
    _pulse->setKeyValueAt(0.5, 1.0);
    _pulse->setKeyValueAt(1, kDotRest);
    _pulse->setLoopCount(-1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _discard = barButton(
        new GlyphView(KitIcon::trash, 20, &TarvexTheme::danger), QStringLiteral("Discard recording"),
        std::nullopt, [this] { startDetached(discard(), logs::app(u"Discarding a recording failed: ")); },
        this);
    row->addWidget(_discard);
    row->addSpacing(4);

    auto* box = new RecorderBox(this);
    box->setFixedHeight(40);
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(12, 0, 12, 0);
    inner->setSpacing(0);
    _dot = new RecordingDot([this] { return dotOpacity(); }, box);
    inner->addWidget(_dot, 0, Qt::AlignVCenter);
    inner->addSpacing(8);
    _time = new QLabel(formatRecordingElapsed(_elapsed), box);
    _time->setObjectName(QStringLiteral("recordingTime"));
    _time->setFont(TarvexTypography::mono().withSize(13).font());
    _time->setFixedWidth(48);
    QPalette palette = _time->palette();
    palette.setColor(QPalette::WindowText, TarvexTheme::of(this).textPrimary);
    _time->setPalette(palette);
    inner->addWidget(_time);
    inner->addSpacing(8);
    _wave = new LevelWaveform(_amplitudes, box);
    inner->addWidget(_wave, 1);
    row->addWidget(box, 1);
    row->addSpacing(8);

    _sendButton = barButton(
        new GlyphView(ComposerGlyph::send, 20, &TarvexTheme::onAccent), QStringLiteral("Send voice message"),
        TarvexTheme::of(this).accent,
        [this] { startDetached(send(), logs::app(u"Sending a recording failed: ")); }, this);
    row->addWidget(_sendButton);

    connect(_pulse, &QVariantAnimation::valueChanged, _dot, [this] { _dot->update(); });
    if (!motionReduced()) _pulse->start();
    QTimer::singleShot(0, this,
                       [this] { startDetached(start(), logs::app(u"Starting a recording failed: ")); });
}

VoiceRecorderBar::~VoiceRecorderBar() {
    unsubscribe();
    _pulse->stop();
    if (_started && !_finished) {
        // Still recording: the partial file goes, then the recorder.
        _recorder->cancelThenDispose();
    } else if (_started || _finished) {
        _recorder->dispose();
    }
    // Not started yet: `start` disposes of it once the start has completed.
}

bool VoiceRecorderBar::isPulsing() const {
    return _pulse->state() == QAbstractAnimation::Running;
}

double VoiceRecorderBar::dotOpacity() const {
    return isPulsing() ? _pulse->currentValue().toDouble() : kDotRest;
}

QString VoiceRecorderBar::elapsedText() const {
    return _time->text();
}

QCoro::Task<void> VoiceRecorderBar::start() {
    QPointer<VoiceRecorderBar> self(this);
    const std::shared_ptr<VoiceMessageRecorder> recorder = _recorder;
    std::optional<QString> device;
    try {
        auto reading = _state.audioInputDeviceProvider().first();
        const std::optional<std::string> chosen = co_await reading;
        if (chosen) device = QString::fromStdString(*chosen);
    } catch (const std::exception&) {
        // An unreadable choice records from the default device.
    }
    // Gone or finished before anything started: nothing to stop.
    if (!self || _finished) {
        recorder->dispose();
        co_return;
    }
    try {
        auto starting = recorder->start(device);
        co_await starting;
    } catch (const std::exception& error) {
        // Whatever got as far as starting goes, the partial file with it.
        recorder->cancelThenDispose();
        if (self) failStart(error);
        co_return;
    }
    if (!self || _finished) {
        // Sent, discarded or closed while the start was under way: leave nothing running.
        recorder->cancelThenDispose();
        co_return;
    }
    _started = true;
    subscribe();
}

void VoiceRecorderBar::subscribe() {
    _amplitudeSubscription = connect(_recorder.get(), &VoiceMessageRecorder::amplitude, this,
                                     [this](double l) { onAmplitude(l); });
    _elapsedSubscription = connect(_recorder.get(), &VoiceMessageRecorder::elapsed, this,
                                   [this](std::chrono::milliseconds e) { onElapsed(e); });
}

void VoiceRecorderBar::unsubscribe() {
    disconnect(_amplitudeSubscription);
    disconnect(_elapsedSubscription);
}

void VoiceRecorderBar::failStart(const std::exception& error) {
    const QString text = recorderStartFailureText(error);
    _finished = true;
    TarvexToast::show(this, text, TarvexToastType::error);
    if (_close) _close();
}

void VoiceRecorderBar::onAmplitude(double level) {
    _amplitudes.push_back(level);
    while (_amplitudes.size() > std::size_t(kSlots)) _amplitudes.pop_front();
    _wave->update();
}

void VoiceRecorderBar::onElapsed(std::chrono::milliseconds elapsed) {
    _elapsed = elapsed;
    _time->setText(formatRecordingElapsed(elapsed));
    if (elapsed >= kLimit) startDetached(send(), logs::app(u"Sending a recording failed: "));
}

QCoro::Task<void> VoiceRecorderBar::send() {
    if (_finished) co_return;
    _finished = true;
    unsubscribe();
    const std::shared_ptr<VoiceMessageRecorder> recorder = _recorder;
    QPointer<VoiceRecorderBar> self(this);
    auto stopping = recorder->stop();
    const std::optional<VoiceRecordingResult> result = co_await stopping;
    if (!self) co_return;
    if (!result) {
        if (_close) _close();
        co_return;
    }
    if (_recorded) _recorded(*result);
}

QCoro::Task<void> VoiceRecorderBar::discard() {
    if (_finished) co_return;
    _finished = true;
    unsubscribe();
    const std::shared_ptr<VoiceMessageRecorder> recorder = _recorder;
    QPointer<VoiceRecorderBar> self(this);
    auto cancelling = recorder->cancel();
    co_await cancelling;
    if (self && _close) _close();
}

}  // namespace tarvex

#include "moc_voice_recorder_bar.cpp"
