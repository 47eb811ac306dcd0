#pragma once
// The loudness of an audio file, as the bars of its waveform: the file is decoded by the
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

// Folds 16-bit samples into at most `kMaxWindows` windows of their energy (the sum of the squared
// samples), doubling the window whenever they would overflow, and reads them out as any number of
// bars of loudness, so speech shows its rise and fall rather than one peak per bar.
class LevelAccumulator {
  public:
    static constexpr int kMaxWindows = 8192;
    static constexpr int kFirstWindow = 80;  // 10 ms at 8 kHz

    // Little-endian signed 16-bit samples; an odd trailing byte waits for the next chunk.
    void add(const QByteArray& chunk);
    // `count` bars from 0 to 1: the average loudness (root mean square) of each share of the clip
    // on the meter's scale (-60 dBFS and below is 0, full scale 1), scaled so the loudest bar is 1
    // (all 0 for silence). Empty without samples.
    std::vector<double> bars(int count) const;
    // The loudest sample seen, 0 to 1.
    double loudest() const;

  private:
    struct Window {
        double energy = 0;
        int samples = 0;
    };
    void closeWindow();

    std::vector<Window> _windows;
    int _window = kFirstWindow;
    Window _current;
    int _loudest = 0;
    QByteArray _carry;
};

class AudioPeaksService {
  public:
    static constexpr std::chrono::seconds kTimeLimit{30};

    // `count` bars, or none when the tool or the file is missing or decoding failed.
    static QCoro::Task<std::optional<std::vector<double>>> peaksOf(QString path, int count);
};

}  // namespace tarvex
