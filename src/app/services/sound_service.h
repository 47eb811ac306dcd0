#pragma once
// The short interface sounds of calls and voice channels and the looping ringback tone the caller
// hears while an outgoing call rings. One process-wide object; the sound settings holders hand it
// the user's switch and volumes. Every call returns at once; playback failures only log.

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace tarvex {

enum class TarvexSound { joinVoice, leaveVoice, joinStream, leaveStream, toggle, notification };

// One player of one packaged sound file.
class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    // Plays the file from its start at the volume (0 to 1), once or looping; failures go to `onError`.
    virtual void play(const QString& filePath, double volume, bool loop) = 0;
    virtual void stop() = 0;
    std::function<void(const QString& error)> onError;
};

class SoundService : public QObject {
    Q_OBJECT
  public:
    using PlayerFactory = std::function<std::unique_ptr<SoundPlayer>(const QString& playerId)>;
    static constexpr std::int64_t kRepeatGuardUs = 150000;
    static inline const QString kRingbackAsset = QStringLiteral("sounds/default_ringtone.wav");

    // Players come from `factory` (GStreamer's by default); assets are read under `assetsDir`
    // (the "assets" folder beside the executable by default).
    explicit SoundService(PlayerFactory factory = {}, QString assetsDir = {}, QObject* parent = nullptr);
    ~SoundService() override;

    static SoundService& instance();

    static QString name(TarvexSound sound);
    static QString assetOf(TarvexSound sound);

    void play(TarvexSound sound);
    void startRingback();
    void stopRingback();

    // Written by the sound settings holders and read at each play.
    bool effectsEnabled = true;
    double effectsVolume = 0.5;
    double ringtoneVolume = 0.5;

    bool ringbackActive() const { return _ringbackActive; }
    std::size_t effectPlayerCount() const { return _players.size(); }
    // Monotonic microseconds, for the repeat guard.
    std::function<std::int64_t()> clockUs;
    // Where failure lines go (the debug console by default).
    std::function<void(const QString& line)> log;

  private:
    void playNow(TarvexSound sound);
    QString pathOf(const QString& asset) const;
    void writeLog(const QString& line) const;

    PlayerFactory _factory;
    QString _assetsDir;
    std::map<TarvexSound, std::unique_ptr<SoundPlayer>> _players;
    std::map<TarvexSound, std::int64_t> _lastStarts;
    std::unique_ptr<SoundPlayer> _ringback;
    bool _ringbackActive = false;
    QElapsedTimer _clock;
};

}  // namespace tarvex
