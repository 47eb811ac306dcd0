#pragma once
// Choosing which stretch of a custom ringtone plays when a call rings: a window of 0.1 to 30
// seconds inside the file, nudged by its edges or moved whole, previewed in a loop and saved.

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace tarvex {

class AppState;

struct RingtoneClip {
    static constexpr double kMinLength = 0.1;
    static constexpr double kMaxLength = 30;

    double duration = 60;
    double start = 0;
    double end = 30;

    // The stored values with the loading corrections (a stored duration of 0 keeps 60).
    static RingtoneClip loaded(double start, double end, double storedDuration);
    void setStart(double v);
    void setEnd(double v);
    void nudge(double delta);
    double length() const;
};

// "mm:ss.t": 0 gives 00:00.0, 75.5 gives 01:15.5, 3725 gives 62:05.0.
QString formatClipTime(double seconds);
// 64 decorative bar heights in 0..1, the same for the same path.
std::vector<double> ringtoneBars(const QString& path);

// The length of an audio file, or none when it cannot be read in a few seconds.
QCoro::Task<std::optional<double>> measureAudioSeconds(QString path);

QCoro::Task<void> showRingtoneClipEditor(QWidget* context, AppState& state, QString path);

}  // namespace tarvex
