/*
 * Plays the short effects and the ringback through SoundPlayer objects made by the factory. An
 * effect goes from play(), which applies the switch and the repeat guard, to playNow(), which
 * makes that sound's player once and keeps it. The ringback instead gets a new player at each
 * start and drops it at the stop. Player errors come back through onError and end in writeLog().
 */
#include "sound_service.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

#include "sound_player.h"
#include "tarvex/log_area.h"
#include "tarvex/program_files.h"

namespace tarvex {

namespace {

struct SoundInfo {
    TarvexSound sound;
    const char* name;
    const char* asset;
};

constexpr SoundInfo kSounds[] = {
    {TarvexSound::joinVoice, "joinVoice", "sounds/join_voice.wav"},
    {TarvexSound::leaveVoice, "leaveVoice", "sounds/leave_voice.wav"},
    {TarvexSound::joinStream, "joinStream", "sounds/join_stream.wav"},
    {TarvexSound::leaveStream, "leaveStream", "sounds/leave_stream.wav"},
    {TarvexSound::toggle, "toggle", "sounds/mute_un_cam.wav"},
    {TarvexSound::notification, "notification", "sounds/notification.wav"},
};

// A value without a row gets the first row, so callers always have a valid name and file.
const SoundInfo& infoOf(TarvexSound sound) {
    for (const auto& info : kSounds)
        if (info.sound == sound) return info;
    return kSounds[0];
}

}  // namespace

SoundService::SoundService(PlayerFactory factory, QString assetsDir, QObject* parent)
    : QObject(parent),
      _factory(factory ? std::move(factory) : PlayerFactory([](const QString& id) {
          return std::make_unique<GstSoundPlayer>(id);
      })),
      _assetsDir(std::move(assetsDir)) {
    _clock.start();
}

SoundService::~SoundService() = default;

SoundService& SoundService::instance() {
    static SoundService service;
    return service;
}

QString SoundService::name(TarvexSound sound) {
    return QString::fromLatin1(infoOf(sound).name);
}

QString SoundService::assetOf(TarvexSound sound) {
    return QString::fromLatin1(infoOf(sound).asset);
}

QString SoundService::pathOf(const QString& asset) const {
    const QString dir = _assetsDir.isEmpty() ? program_files::assetsFolder() : _assetsDir;
    return QDir(dir).filePath(asset);
}

void SoundService::writeLog(const QString& line) const {
    if (log)
        log(line);
    else
        qDebug().noquote() << line;
}

void SoundService::play(TarvexSound sound) {
    if (!effectsEnabled) return;
    const std::int64_t now = clockUs ? clockUs() : _clock.nsecsElapsed() / 1000;
    const auto last = _lastStarts.find(sound);
    // An ignored request does not move the stored start: with starts asked for at 0, 100000 and
    // 160000 µs, the first and the third play. Each sound has its own guard, so two different
    // sounds may overlap.
    if (last != _lastStarts.end() && now - last->second < kRepeatGuardUs) return;
    _lastStarts[sound] = now;
    playNow(sound);
}

void SoundService::playNow(TarvexSound sound) {
    auto& player = _players[sound];
    if (!player) {
        player = _factory(QStringLiteral("tarvex-sfx-") + name(sound));
        player->onError = [this, sound](const QString& error) {
            writeLog(logs::sfx(u"%1 failed: %2").arg(name(sound), error));
        };
    }
    // A sound that is still playing is cut off and starts again.
    player->stop();
    player->play(pathOf(assetOf(sound)), effectsVolume, false);
}

void SoundService::startRingback() {
    if (_ringbackActive) return;
    // The flag follows the request, not the audio: if playback fails it stays set, and
    // startRingback() does nothing until stopRingback() is called.
    _ringbackActive = true;
    _ringback = _factory(QStringLiteral("tarvex-ringback"));
    _ringback->onError = [this](const QString& error) { writeLog(logs::sfx(u"ringback failed: ") + error); };
    _ringback->play(pathOf(kRingbackAsset), ringtoneVolume, true);
}

void SoundService::stopRingback() {
    if (!_ringbackActive) return;
    _ringbackActive = false;
    // The player is moved out, so it is destroyed when this block ends. Its handler is cleared
    // first so that stopping cannot log a failure.
    if (auto player = std::move(_ringback)) {
        player->onError = nullptr;
        player->stop();
    }
}

}  // namespace tarvex

#include "moc_sound_service.cpp"
