/*
 * Turns an audio file into a row of bar heights for display. ffmpeg decodes the file to mono
 * 16-bit samples at 8 kHz, and its output is fed in as it arrives to an accumulator that keeps
 * only the energy and sample count of successive windows. Once the process has ended well, the
 * windows are spread over the requested number of bars, converted to meter values and scaled so
 * that the highest is 1. Results are kept in memory for the life of the process.
 */
#include "app/media/voice_messages/audio_peaks_service.h"

#include <qcoro/qcoroprocess.h>

#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

#include "app/media/voice_messages/audio_transcode_service.h"
#include "app/media/voice_messages/voice_message_recorder.h"
#include "app/services/video_thumbnail_service.h"

namespace tarvex {

void LevelAccumulator::add(const QByteArray& chunk) {
    // Pipe chunks can split a sample. Of 5 bytes, 4 are used and the last waits in `_carry` to
    // lead the next chunk.
    QByteArray data = _carry + chunk;
    const qsizetype whole = data.size() & ~qsizetype(1);
    for (qsizetype i = 0; i < whole; i += 2) {
        qint16 sample;
        std::memcpy(&sample, data.constData() + i, 2);
        // Widened to int first, since the magnitude of -32768 does not fit in 16 bits.
        _loudest = std::max(_loudest, std::abs(int(sample)));
        _current.energy += double(sample) * double(sample);
        if (++_current.samples == _window) closeWindow();
    }
    _carry = data.mid(whole);
}

void LevelAccumulator::closeWindow() {
    _windows.push_back(_current);
    _current = {};
    if (int(_windows.size()) < kMaxWindows) return;
    // Full: pairs become one window of twice the length.
    for (std::size_t i = 0; i < _windows.size() / 2; ++i)
        _windows[i] = {_windows[2 * i].energy + _windows[2 * i + 1].energy,
                       _windows[2 * i].samples + _windows[2 * i + 1].samples};
    _windows.resize(_windows.size() / 2);
    _window *= 2;
}

double LevelAccumulator::loudest() const {
    // A sample of -32768 would give slightly more than 1, hence the cap.
    return std::min(1.0, _loudest / 32767.0);
}

std::vector<double> LevelAccumulator::bars(int count) const {
    std::vector<Window> windows = _windows;
    if (_current.samples > 0) windows.push_back(_current);
    if (windows.empty() || count < 1) return {};
    std::vector<double> out(std::size_t(count), 0.0);
    // With 10 windows and 4 bars, `per` is 2.5 and the bars cover windows 0-1, 2-4, 5-6 and 7-9.
    // With 2 windows and 4 bars it is 0.5; each bar still takes one window, so windows repeat.
    const double per = double(windows.size()) / count;
    for (int bar = 0; bar < count; ++bar) {
        auto from = std::size_t(bar * per);
        auto to = std::max(from + 1, std::size_t((bar + 1) * per));
        from = std::min(from, windows.size() - 1);
        to = std::min(to, windows.size());
        double energy = 0;
        double samples = 0;
        for (std::size_t w = from; w < to; ++w) {
            energy += windows[w].energy;
            samples += windows[w].samples;
        }
        const double rms = std::sqrt(energy / samples) / 32768.0;
        out[std::size_t(bar)] = rms > 0 ? VoiceMessageRecorder::meterValue(20 * std::log10(rms)) : 0.0;
    }
    const double top = *std::max_element(out.begin(), out.end());
    // Silence stays a row of zeros instead of being divided by zero.
    if (top <= 0) return out;
    for (double& v : out) v /= top;
    return out;
}

namespace {

QHash<QString, std::vector<double>>& known() {
    static QHash<QString, std::vector<double>> peaks;
    return peaks;
}

}  // namespace

QCoro::Task<std::optional<std::vector<double>>> AudioPeaksService::peaksOf(QString path, int count) {
    const QFileInfo file(path);
    const auto tool = VideoThumbnailService::findFfmpegBinary();
    if (!tool || !file.isFile() || count < 1) co_return std::nullopt;
    // The modification time makes a rewritten file decode again, and the count is included because
    // bars of another number are different values.
    const QString key =
        QStringLiteral("%1|%2|%3").arg(path).arg(file.lastModified().toMSecsSinceEpoch()).arg(count);
    if (const auto found = known().constFind(key); found != known().constEnd()) co_return *found;

    QProcess process;
    process.setProgram(*tool);
    process.setArguments({"-hide_banner", "-loglevel", "error", "-i", path, "-t",
                          QString::number(AudioTranscodeService::kMaxPlayableSeconds), "-vn", "-ac", "1",
                          "-ar", "8000", "-f", "s16le", "pipe:1"});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    LevelAccumulator peaks;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [&] { peaks.add(process.readAllStandardOutput()); });
    process.start();
    auto running = qCoro(process);
    if (!co_await running.waitForStarted()) co_return std::nullopt;
    if (!co_await running.waitForFinished(std::chrono::milliseconds(kTimeLimit))) {
        // The process is killed and given up to a second to end before the QProcess goes out of
        // scope.
        process.kill();
        process.waitForFinished(1000);
        co_return std::nullopt;
    }
    peaks.add(process.readAllStandardOutput());
    // A failed decode may have delivered some samples; they are dropped and nothing is cached, so
    // a later call tries again.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) co_return std::nullopt;
    std::vector<double> bars = peaks.bars(count);
    if (bars.empty()) co_return std::nullopt;
    known().insert(key, bars);
    co_return bars;
}

}  // namespace tarvex
