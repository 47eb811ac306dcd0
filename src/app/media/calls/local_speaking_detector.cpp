/*
 * Turns level reports from an asynchronous source into a yes or no, remembering the last answer
 * for polls that cannot decide.
 */
#include "app/media/calls/local_speaking_detector.h"

#include <exception>

#include "binding/native_audio_management.h"

namespace tarvex {

namespace {

std::optional<double> number(const QVariantMap& report, const QString& key) {
    const auto it = report.constFind(key);
    if (it == report.constEnd()) return std::nullopt;
    switch (it->typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return it->toDouble();
        default:
            return std::nullopt;
    }
}

}  // namespace

LocalSpeakingDetector::LocalSpeakingDetector(LevelSource source)
    : _source(source ? std::move(source)
                     : LevelSource([] { return media::NativeAudioManagement::getCaptureLevel(); })) {}

std::optional<bool> LocalSpeakingDetector::decide(const QVariantMap& report) {
    const auto level = number(report, QStringLiteral("levelDb"));
    if (!level || *level <= kNoLevelDb) return std::nullopt;
    const double score = number(report, QStringLiteral("vad")).value_or(-1);
    // A score needs the level as well: -40 dB with a score of 0.5 is silence, while -40 dB without
    // a score is speech, being above -45.
    if (score >= 0) return score >= kSpeechScore && *level > kSpeechLevelDb;
    return *level > kSpeechLevelDb;
}

QCoro::Task<bool> LocalSpeakingDetector::poll(bool muted) {
    if (muted) {
        // Forgets earlier speech, so an undecidable poll after unmuting answers false.
        _last = false;
        co_return false;
    }
    // The detector may be destroyed during the await; this copy lives in the coroutine and is
    // checked before any member is touched again.
    const std::weak_ptr<int> alive = _alive;
    QVariantMap report;
    try {
        report = co_await _source();
    } catch (const std::exception&) {
        co_return alive.expired() ? false : _last;
    }
    if (alive.expired()) co_return false;
    const auto decision = decide(report);
    if (!decision) co_return _last;
    _nativeLevelSeen = true;
    _last = *decision;
    co_return _last;
}

}  // namespace tarvex
