#pragma once
// Records the desktop with the sound of the call (what the user hears and says) into a file
// under the user's videos folder, "Tarvex Recordings". The media engine does the recording; this
// service picks the file, starts and stops the engine and checks that a usable file came out.

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tarvex {

class RecordingException : public std::runtime_error {
  public:
    explicit RecordingException(const QString& message)
        : std::runtime_error(("RecordingException: " + message).toStdString()) {}
};

struct RecordingResult {
    QString path;
    bool operator==(const RecordingResult&) const = default;
};

class RecordingService {
  public:
    static constexpr qint64 kMinimumBytes = 1024;

    static RecordingService& instance();

    // The recordings folder (created when missing): the XDG videos folder, else ~/Videos.
    static QString recordingsFolder();
    // "Tarvex_2025-02-03_09-05-07.webm" for that local time.
    static QString fileNameFor(const QDateTime& at);

    QCoro::Task<void> start(std::optional<QString> captureDeviceId, std::optional<QString> renderDeviceId);
    // None when nothing records; fails when the file is missing or too small (and removes it).
    QCoro::Task<std::optional<RecordingResult>> stop();

    bool recording() const { return _recording; }
    const std::optional<QString>& outputPath() const { return _outputPath; }

    // The engine's method channel; the media engine by default (tests replace it).
    std::function<QCoro::Task<QVariant>(QString method, QVariant arguments)> invoke;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

  private:
    bool _recording = false;
    std::optional<QString> _outputPath;
    std::optional<QDateTime> _startedAt;
};

}  // namespace tarvex
