#pragma once
// The peak levels of an audio file, as the bars of its waveform: the file is decoded by the
// external media tool to 8 kHz mono samples on a pipe and reduced on the way, so memory stays
// small however long the file is. Received files are outside input: only the first
// `AudioTranscodeService::kMaxPlayableSeconds` are read and the tool gets `kTimeLimit`; a file
// that takes longer gets no waveform. Results are remembered per path and modification time.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace tarvex {

// Folds 16-bit samples into at most `kMaxWindows` windows of their loudest sample, doubling the
// window whenever they would overflow, and reads them out as any number of bars.
class PeakAccumulator {
  public:
    static constexpr int kMaxWindows = 8192;
    static constexpr int kFirstWindow = 80;  // 10 ms at 8 kHz

    // Little-endian signed 16-bit samples; an odd trailing byte waits for the next chunk.
    void add(const QByteArray& chunk);
    // `count` bars from 0 to 1, each the loudest window in its share of the clip, scaled so the
    // loudest bar is 1 (all 0 for silence). Empty without samples.
    std::vector<double> bars(int count) const;
    // The loudest sample seen, 0 to 1.
    double loudest() const;

  private:
    void closeWindow();

    std::vector<int> _windows;
    int _window = kFirstWindow;
    int _inWindow = 0;
    int _current = 0;
    QByteArray _carry;
};

class AudioPeaksService {
  public:
    static constexpr std::chrono::seconds kTimeLimit{30};

    // `count` bars, or none when the tool or the file is missing or decoding failed.
    static QCoro::Task<std::optional<std::vector<double>>> peaksOf(QString path, int count);
};

}  // namespace tarvex
