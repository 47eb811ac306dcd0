#pragma once
// Makes an audio attachment playable: Ogg and Opus files (voice messages above all) get a 16 kHz
// mono 16-bit WAV copy made once by the external media tool in the data folder's "audio_cache",
// named by the source's path and modification time, so a changed file gets a new copy. Received
// files are outside input: the copy holds at most the first `kMaxPlayableSeconds` of a file and
// the tool gets `kConversionTimeLimit` for it.

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <optional>

namespace tarvex {

class AudioTranscodeService {
  public:
    static constexpr int kMaxPlayableSeconds = 4 * 3600;
    static constexpr std::chrono::seconds kConversionTimeLimit{120};

    // The same path when it needs no conversion, the WAV copy's path, or none when the tool or
    // the file is missing or the conversion failed. Throws when the tool cannot be started.
    static QCoro::Task<std::optional<QString>> ensurePlayable(QString path);
    // "ogg" and "opus", compared in lower case.
    static bool needsConversion(const QString& path);
    // The copy's file name for a source path and its modification time (ms since the epoch):
    // a 29-bit hash of path "|" time in 8 hex digits, "_", the time in hex, ".wav".
    static QString copyNameFor(const QString& path, qint64 modifiedMs);
    // The folder of the copies; the data folder's "audio_cache" unless a test moves it.
    static QString cacheFolder();
    static void setCacheFolder(const QString& folder);
};

}  // namespace tarvex
