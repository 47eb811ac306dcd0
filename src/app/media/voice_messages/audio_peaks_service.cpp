#include "app/media/voice_messages/audio_peaks_service.h"

#include <qcoro/qcoroprocess.h>

#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "app/media/voice_messages/audio_transcode_service.h"
#include "app/services/video_thumbnail_service.h"

namespace tarvex {

void PeakAccumulator::add(const QByteArray& chunk) {
    QByteArray data = _carry + chunk;
    const qsizetype whole = data.size() & ~qsizetype(1);
    for (qsizetype i = 0; i < whole; i += 2) {
        qint16 sample;
        std::memcpy(&sample, data.constData() + i, 2);
        _current = std::max(_current, std::abs(int(sample)));
        if (++_inWindow == _window) closeWindow();
    }
    _carry = data.mid(whole);
}

void PeakAccumulator::closeWindow() {
    _windows.push_back(_current);
    _current = 0;
    _inWindow = 0;
    if (int(_windows.size()) < kMaxWindows) return;
    // Full: pairs become one window of twice the length.
    for (std::size_t i = 0; i < _windows.size() / 2; ++i)
        _windows[i] = std::max(_windows[2 * i], _windows[2 * i + 1]);
    _windows.resize(_windows.size() / 2);
    _window *= 2;
}

double PeakAccumulator::loudest() const {
    int loudest = _current;
    for (const int w : _windows) loudest = std::max(loudest, w);
    return std::min(1.0, loudest / 32767.0);
}

std::vector<double> PeakAccumulator::bars(int count) const {
    std::vector<int> windows = _windows;
    if (_inWindow > 0) windows.push_back(_current);
    if (windows.empty() || count < 1) return {};
    std::vector<double> out(std::size_t(count), 0.0);
    const double per = double(windows.size()) / count;
    for (int bar = 0; bar < count; ++bar) {
        auto from = std::size_t(bar * per);
        auto to = std::max(from + 1, std::size_t((bar + 1) * per));
        from = std::min(from, windows.size() - 1);
        to = std::min(to, windows.size());
        out[std::size_t(bar)] =
            *std::max_element(windows.begin() + qsizetype(from), windows.begin() + qsizetype(to));
    }
    const double top = *std::max_element(out.begin(), out.end());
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
    PeakAccumulator peaks;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [&] { peaks.add(process.readAllStandardOutput()); });
    process.start();
    auto running = qCoro(process);
    if (!co_await running.waitForStarted()) co_return std::nullopt;
    if (!co_await running.waitForFinished(std::chrono::milliseconds(kTimeLimit))) {
        process.kill();
        process.waitForFinished(1000);
        co_return std::nullopt;
    }
    peaks.add(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) co_return std::nullopt;
    std::vector<double> bars = peaks.bars(count);
    if (bars.empty()) co_return std::nullopt;
    known().insert(key, bars);
    co_return bars;
}

}  // namespace tarvex
