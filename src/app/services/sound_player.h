#pragma once
// Plays one sound file through GStreamer's playbin to the system's normal output, mixing with
// other programs' audio; looping restarts the file at its end.

#include <memory>

#include "sound_service.h"

namespace tarvex {

class GstSoundPlayer : public SoundPlayer {
  public:
    // `audioSink` names the GStreamer sink element ("autoaudiosink" plays; "fakesink" for tests).
    explicit GstSoundPlayer(QString playerId, QString audioSink = QStringLiteral("autoaudiosink"));
    ~GstSoundPlayer() override;

    void play(const QString& filePath, double volume, bool loop) override;
    void stop() override;

    const QString& playerId() const { return _playerId; }
    bool playing() const;
    // Times the file has reached its end since the last play.
    int completions() const { return _completions; }

  private:
    struct Pipeline;
    void pollBus();

    QString _playerId;
    QString _audioSink;
    std::unique_ptr<Pipeline> _pipeline;
    bool _loop = false;
    int _completions = 0;
};

}  // namespace tarvex
