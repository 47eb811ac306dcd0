#pragma once
// The capture-side audio controls of the process: mute at the source, gain, the voice enhancer
// (make-up gain and an optional compressor), the standard noise suppressor and echo canceller where
// webrtcdsp exists, and the live capture level. Every microphone source of the engine runs through one filter
// made here; the filters read the settings when they are changed and measure what passes.

#include <QString>
#include <QVariantMap>

#include <mutex>
#include <vector>

typedef struct _GstElement GstElement;

namespace tarvex::media {

struct VoiceProcessing {
    double gain = 1.0;
    bool enhance = false;
    double makeupDb = 0.0;
    bool dynamic = false;
    bool noiseSuppression = true;
};

class AudioControls {
  public:
    static AudioControls& instance();

    void setCaptureMuted(bool muted);
    void setCaptureGain(double gain);
    void setVoiceEnhance(bool enabled, double makeupDb, bool dynamic);
    // The neural suppressor is not part of this engine: the request is kept, and the query answers
    // that it is not available, so callers keep the standard suppressor.
    void setNoiseSuppressAi(bool enabled, int engine);
    QVariantMap noiseSuppressAiActive() const;

    // {"levelDb", "vad"} of the newest capture block; -100 dB and 0 before any capture.
    QVariantMap captureLevel() const;

    VoiceProcessing processing() const;
    bool captureMuted() const;

    // A new filter bin (one "sink" and one "src" pad, raw audio in and out) for one microphone
    // source; `echoCancel` takes the speakers' sound (the echo reference) out of it. Called from
    // the engine's capture code.
    GstElement* makeCaptureFilter(bool echoCancel);

    // Renders a WAV (or any file GStreamer decodes) through the same processing into a WAV file.
    // Returns false with the reason in *error.
    static bool renderVoiceWav(const QString& inPath, const QString& outPath,
                               const VoiceProcessing& processing, QString* error);

    // Fed by the filters' meters.
    void noteLevel(double levelDb);

  private:
    AudioControls() = default;
    void applyToFilters();

    mutable std::mutex _mutex;
    bool _muted = false;
    VoiceProcessing _processing;
    bool _aiRequested = false;
    int _aiEngine = 0;
    double _levelDb = -100.0;
    std::vector<void*> _filters;  // GWeakRef* per live filter
};

}  // namespace tarvex::media
