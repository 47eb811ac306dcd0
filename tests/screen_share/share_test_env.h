#pragma once
// What a screen share between two legs of this process needs around it: a private X server with
// a window owned by this process, a private sound server with a null sink, a tone played from
// this process, and this process's media engine on loopback. Shared by the tests and the
// benchmark.

#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <thread>

struct _XDisplay;

namespace tarvex::testing {

class ShareDisplay {
  public:
    ShareDisplay(int width = 640, int height = 480);
    ~ShareDisplay();
    bool ready() const { return _display != nullptr; }
    // A mapped window listed as a client, its _NET_WM_PID set to `pid`.
    unsigned long window(unsigned long pid, int width, int height);
    // Paints `value` into the window as 16 black or white blocks in one row, left bit first.
    void paintBits(unsigned long window, unsigned value, int width, int height);

  private:
    QProcess _xvfb;
    _XDisplay* _display = nullptr;
};

// Reads what `paintBits` painted from a received frame of the window.
unsigned readBits(const class QImage& frame);

class ShareSoundServer {
  public:
    ShareSoundServer();
    ~ShareSoundServer();
    bool ready() const { return _ready; }

  private:
    QTemporaryDir _dir;
    QProcess _daemon;
    bool _ready = false;
};

// Plays a tone of `hz` from this process until destroyed.
class Tone {
  public:
    explicit Tone(double hz = 1000);
    ~Tone();

  private:
    std::atomic<bool> _running{true};
    std::thread _thread;
};

// The audio_sidecar children of this process that still run.
QList<qint64> runningHelpers();

// This process's media engine, started once, candidates on 127.0.0.1 only.
void startShareEngine();

}  // namespace tarvex::testing
